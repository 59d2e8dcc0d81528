#pragma once
// The one-call services of the launch: the tell-a-friend mailer's store identifier, the daily
// update check and the toast notices' position, recorded in the service log.
#include <string>

#include "app/services/ZELServiceLog.h"

namespace ZELServiceCalls {

inline void setMailerAppStoreID(const std::string& identifier) {
    ZELServiceLog::shared().record("mailer appStoreID " + identifier);
}
inline void checkForUpdateDaily() { ZELServiceLog::shared().record("update checkDaily"); }
inline void setToastPositionBottom() { ZELServiceLog::shared().record("toast position bottom"); }

}  // namespace ZELServiceCalls
