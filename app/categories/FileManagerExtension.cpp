/*
 * Works on whole folders through the foundation file functions: the names are listed once up
 * front, then each is joined to the folder path and handled singly, so one failure does not stop
 * the rest.
 */
#include "app/categories/FileManagerExtension.h"

#include "platform/foundation/FileUtilities.h"

namespace ZELExtension {

// An empty prefix matches every name, so the prefix version then removes everything it lists.
void removeAllContentsOfDirectoryAtPath(const std::string& path) { removeAllContentsOfDirectoryAtPath(path, {}); }

void removeAllContentsOfDirectoryAtPath(const std::string& path, std::string_view nameStartWith) {
    auto names = foundation::contentsOfDirectoryAtPath(path);
    if (!names) return;
    for (const auto& name : *names) {
        if (name.starts_with(nameStartWith)) foundation::removeItemAtPath(path + "/" + name);
    }
}

uint64_t fileSizeAtPath(const std::string& path) { return foundation::fileSizeAtPath(path).value_or(0); }

bool moveContentOfDirectoryAtPath(const std::string& path, const std::string& toPath) {
    auto names = foundation::contentsOfDirectoryAtPath(path);
    if (!names) return false;
    bool allMoved = true;
    for (const auto& name : *names) {
        if (!foundation::moveItemAtPath(path + "/" + name, toPath + "/" + name)) allMoved = false;
    }
    return allMoved;
}

}  // namespace ZELExtension
