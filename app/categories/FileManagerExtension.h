#pragma once
// Clearing and moving folder contents, and file sizes. Callable from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace ZELExtension {

// Removes every item in the folder; items that cannot be removed, and a folder that cannot be
// listed, are passed over silently.
void removeAllContentsOfDirectoryAtPath(const std::string& path);

// The same for the items whose names begin with the prefix; other items stay.
void removeAllContentsOfDirectoryAtPath(const std::string& path, std::string_view nameStartWith);

// Size of the item in bytes; 0 when it cannot be read.
uint64_t fileSizeAtPath(const std::string& path);

// Moves every item of the source folder into the destination folder under the same name.
// An item that cannot be moved is skipped and the others are still moved; the answer is false
// when any item could not be moved or the source could not be listed.
bool moveContentOfDirectoryAtPath(const std::string& path, const std::string& toPath);

}  // namespace ZELExtension
