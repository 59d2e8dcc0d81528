#pragma once
// Usage analytics: sessions, events and errors, recorded in the service log. The account key is
// kept in memory only.
#include <string>

#include "app/services/ZELServiceLog.h"

class ZELAnalyticsClient {
public:
    static void startSession(const std::string& key) {
        sessionKey() = key;
        ZELServiceLog::shared().record("analytics startSession");
    }
    static bool hasSession() { return !sessionKey().empty(); }
    static void logEvent(const std::string& name) { ZELServiceLog::shared().record("analytics event " + name); }
    static void logError(const std::string& name, const std::string& message, const std::string& exception) {
        ZELServiceLog::shared().record("analytics error " + name + " " + message +
                                       (exception.empty() ? "" : " " + exception));
    }
    // The same line as logError(name, message, "") through write(2) alone.
    static void logErrorSignalSafe(const char* line, std::size_t length) noexcept {
        ZELServiceLog::shared().recordSignalSafe(line, length);
    }

private:
    static std::string& sessionKey() {
        static std::string key;
        return key;
    }
};
