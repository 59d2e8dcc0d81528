#include "library/filehelper/ZELFileHelper.h"

#include <unordered_set>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UUID.h"

bool ZELFileHelper::createIfNeededDirectory(const std::string& path) {
    if (foundation::fileExistsAtPath(path)) return true;
    return foundation::createDirectoryAtPath(path, true);
}

std::string ZELFileHelper::randomFileNameWithExtension(const std::string& extension) {
    std::string name = foundation::newUUIDString();
    if (!extension.empty()) name += "." + extension;
    return name;
}

std::string ZELFileHelper::renameFileWithName(const std::string& name, const std::vector<std::string>& taken) {
    std::unordered_set<std::string> names(taken.begin(), taken.end());
    if (!names.contains(name)) return name;
    // The extension is what follows the last "." of the last path component, as the platform
    // splits it; a name without one gets no trailing ".".
    std::string stem = name, extension;
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.find('/', dot) == std::string::npos) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    // At most taken.size() + 1 candidates can be tried before one is free.
    for (std::size_t n = 1;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
        if (!names.contains(candidate)) return candidate;
    }
}
