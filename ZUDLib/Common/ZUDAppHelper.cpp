#include "ZUDLib/Common/ZUDAppHelper.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"

#ifndef LUMORA_BUNDLE_VERSION
#define LUMORA_BUNDLE_VERSION "1.0"
#endif

std::string ZUDAppHelper::currentVersion() { return LUMORA_BUNDLE_VERSION; }

std::string ZUDAppHelper::documentPath() {
    const std::string path = foundation::documentsDirectory();
    return foundation::isDirectoryAtPath(path) ? path : std::string();
}

std::string ZUDAppHelper::pathForResource(const std::string& name, const std::string& type) {
    if (name.empty()) return {};
    const std::string path = foundation::resourcesDirectory() + "/" + name + (type.empty() ? "" : "." + type);
    return foundation::fileExistsAtPath(path) && !foundation::isDirectoryAtPath(path) ? path : std::string();
}
