#pragma once
// The entries of one folder with their status (links not followed), "." and ".." left out.
#include <sys/stat.h>

#include <functional>
#include <string>

namespace icloud {

using EntryBlock = std::function<void(const std::string& name, const std::string& path, const struct stat& status)>;

// False when the folder cannot be read.
bool forEachEntry(const std::string& folder, const EntryBlock& block);

}  // namespace icloud
