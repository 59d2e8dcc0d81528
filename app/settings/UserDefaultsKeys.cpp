#include "app/settings/UserDefaultsKeys.h"

namespace settings {

std::string activeButtonIndexKey(std::string_view group) {
    return "Active" + std::string(group) + "ButtonIndex";
}

std::string toolbarKey(std::string_view annotationSubtype) { return "Toolbar-" + std::string(annotationSubtype); }

std::string serviceKey(std::string_view serviceName) { return "Service" + std::string(serviceName); }

}  // namespace settings
