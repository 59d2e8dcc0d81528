#pragma once
// The push backend: configured with the application id and client key (kept in memory, never
// recorded), device registration and channel subscriptions, recorded in the service log.
#include <cstddef>
#include <string>

#include "app/services/ZELServiceLog.h"

class ZELPushClient {
public:
    enum Type : unsigned { Badge = 1 << 0, Sound = 1 << 1, Alert = 1 << 2 };

    static void setApplicationId(const std::string& applicationID, const std::string& clientKey) {
        configured() = !applicationID.empty() && !clientKey.empty();
        ZELServiceLog::shared().record("push configure");
    }
    static bool isConfigured() { return configured(); }
    static void registerForRemoteNotificationTypes(unsigned types) {
        ZELServiceLog::shared().record("push register " + std::to_string(types));
    }
    static void storeDeviceToken(std::size_t tokenBytes) {
        ZELServiceLog::shared().record("push token " + std::to_string(tokenBytes));
    }
    static void subscribeToChannelInBackground(const std::string& channel) {
        ZELServiceLog::shared().record("push subscribe \"" + channel + "\"");
    }

private:
    static bool& configured() {
        static bool value = false;
        return value;
    }
};
