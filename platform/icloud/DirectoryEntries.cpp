/*
 * Collects the names first and calls the block only after the folder is closed, so the block may
 * add or remove entries without disturbing the listing.
 */
#include "platform/icloud/DirectoryEntries.h"

#include <dirent.h>

#include <vector>

namespace icloud {

bool forEachEntry(const std::string& folder, const EntryBlock& block) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    for (const auto& name : names) {
        const std::string path = folder + "/" + name;
        struct stat status;
        // An entry that vanished since the listing is skipped, and the result stays true.
        if (::lstat(path.c_str(), &status) == 0) block(name, path, status);
    }
    return true;
}

}  // namespace icloud
