#include "app/settings/SettingsReaders.h"

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"

namespace settings {

namespace {

bool boolOrYes(const char* key) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    return defaults.objectForKey(key) ? defaults.boolForKey(key) : true;
}

}  // namespace

bool highlightLinks() { return boolOrYes(kZELHighlightLinks); }

bool highlightFormFields() { return boolOrYes(kZELHighlightFormFields); }

}  // namespace settings
