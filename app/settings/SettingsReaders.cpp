#include "app/settings/SettingsReaders.h"

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"

namespace settings {

namespace {

bool boolOrYes(const char* key) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    return defaults.objectForKey(key) ? defaults.boolForKey(key) : true;
}

std::string textOr(const char* key, const char* fallback) {
    auto text = foundation::UserDefaults::standardUserDefaults().stringForKey(key);
    return text && !text->value().empty() ? text->value() : fallback;
}

}  // namespace

bool highlightLinks() { return boolOrYes(kZELHighlightLinks); }

bool highlightFormFields() { return boolOrYes(kZELHighlightFormFields); }

std::string analyticsKey() { return textOr(kZELAnalyticsKey, "LP7Q2M9XK4T8WB3R6ZDN"); }

std::string pushApplicationID() { return textOr(kZELPushApplicationID, "lpAPPd8f3K29xQm7VtR4nB6wYc1ZsH5jLe0uGa2N"); }

std::string pushClientKey() { return textOr(kZELPushClientKey, "lpCLk4Tz8Wq1Nf6Rb3Hy9Xm2Vd7Js5Pg0Lc4Ea8U"); }

std::string appStoreIdentifier() { return textOr(kZELAppStoreIdentifier, "000000000"); }

}  // namespace settings
