#pragma once
// File-system helpers over paths in UTF-8. Each call is independent and thread-safe;
// failures are false, nullopt or an empty result, never an exception.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// True when something exists at the path (symbolic links followed).
bool fileExistsAtPath(const std::string& path);
// True when the path names a directory (symbolic links followed).
bool isDirectoryAtPath(const std::string& path);

// Creates the directory and, with intermediates, every missing parent. True when the directory
// exists afterwards; without intermediates an existing directory is a failure, as it was not made.
bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories = true);

// Removes a file, link or whole directory tree (links are not followed). False when nothing
// was there or something could not be removed.
bool removeItemAtPath(const std::string& path);

// What a move did. True when the item is at its destination.
struct MoveResult {
    bool placed = false;
    // Placed across file systems, but part of the source could not be removed: it is still there.
    bool sourceLeft = false;
    explicit operator bool() const { return placed; }
};
// Moves or renames an item, across file systems too (a copy, then the source removed). Not
// placed when the destination exists; a move not placed leaves both sides as they were.
MoveResult moveItemAtPath(const std::string& path, const std::string& toPath);

// Renames an item on its file system, never over something already at `toPath` (false, errno
// EEXIST). Where the file system refuses renameat2's RENAME_NOREPLACE (network file systems
// answer EINVAL), `toPath` is checked to be free and then renamed to: not one step there.
bool renameNoReplace(const std::string& path, const std::string& toPath);
// For tests: what renameNoReplace calls for renameat2 (nullptr: the system's), to play a file
// system that refuses the flag.
using RenameAt2Call = int (*)(int, const char*, int, const char*, unsigned int);
void setRenameAt2ForTesting(RenameAt2Call call);

// Copies a file or directory tree, whole or not at all. False when the destination exists;
// nothing is ever replaced or left behind there.
bool copyItemAtPath(const std::string& path, const std::string& toPath);

// Names of the items in a directory (not "." or ".."), sorted; nullopt when it cannot be listed.
std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path);

// Size in bytes of the item (of the link itself for a symbolic link); nullopt when it cannot be read.
std::optional<uint64_t> fileSizeAtPath(const std::string& path);

// Bytes an unprivileged writer may still add to the file system holding the path; nullopt when
// that cannot be read.
std::optional<uint64_t> availableBytesAtPath(const std::string& path);

// The whole content of a file; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> contentsOfFileAtPath(const std::string& path);

// Writes the bytes to a temporary file beside the target, flushes it to disk (unless `flush` is
// false, for files that are cheap to make again) and renames it over the target, so readers see
// the old or the new content, never a part.
bool writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes, bool flush = true);
// The mode a new file is given: 0644 less the process's umask (read once).
unsigned newFileMode();
// Takes group and other access away from the folder `root` and, when it had any, from
// everything below it (links left alone): folders 0700, files 0600 at most.
void makeTreePrivate(const std::string& root);

// The application's bundled resources: $LUMORA_RESOURCES when set, else "resources" beside
// the executable.
std::string resourcesDirectory();

// True for a name that stays inside the folder it is joined to: not empty, no "/" and no NUL,
// not "." or "..". File names read from stored data pass this before they are resolved.
bool isPlainFileName(std::string_view name);

// --- Paths inside a folder whose contents are outside input (a package from another device):
// nothing below `base` is followed through a symbolic link.

// True when `path` is `base` or lies below it (`base` + "/" + components, none "." or ".."), and
// every component below `base`, `path` itself included, is a directory and not a link.
bool isDirectoryBelowWithoutLinks(const std::string& base, const std::string& path);
// True when the path's last component is a regular file, not a link.
bool isRegularFileNoFollow(const std::string& path);
// True when the file opens for reading as a regular file without waiting (a FIFO or device
// handed over in its place is refused at once).
bool isReadableRegularFile(const std::string& path);
// Removes everything inside the directory, never following a link: the directory itself must
// not be one, each entry is opened relative to its folder, a link found is removed as a link,
// and folders nested deeper than 64 are left. False when something could not be removed.
bool removeContentsOfDirectoryNoFollow(const std::string& path);

}  // namespace foundation
