#include "viewer/base/ZELAppPreferences.h"

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"

ZELAppPreferences& ZELAppPreferences::defaultPreferences() {
    static ZELAppPreferences preferences;
    return preferences;
}

int64_t ZELAppPreferences::getPageTurningType() const {
    return foundation::UserDefaults::standardUserDefaults().integerForKey(settings::kZELSettingPageTurning);
}

void ZELAppPreferences::setPageTurningType(int64_t type) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setInteger(type, settings::kZELSettingPageTurning);
    defaults.synchronize();
}

int64_t ZELAppPreferences::pageViewType() const {
    return foundation::UserDefaults::standardUserDefaults().integerForKey(settings::kZELSettingPageView);
}
