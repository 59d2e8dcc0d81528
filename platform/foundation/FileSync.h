#pragma once
// Flushing files to disk. Thread-safe; failures are false.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace foundation {

// Flushes an item to disk: a file, or a directory (its entries) with, when `withContents`, every
// file and folder below it (links are neither followed nor flushed), each folder after what it
// holds. False when something could not be opened or flushed.
bool syncItemAtPath(const std::string& path, bool withContents = true);

// Flushes several items with their contents, as syncItemAtPath does, but with one flush of the
// whole file system each lies on (which writes out whatever else is unwritten there too), so that
// many small trees cost one wait on the disk. An item on a file system that cannot be flushed
// whole is flushed on its own. Answers per path; a tree must not cross into another file system.
std::vector<bool> syncItemsAtPaths(const std::vector<std::string>& paths);

// Writes the bytes to a new file at `path` (mode 0644 less the umask; failing when something is
// there), unflushed and in place: for a tree no one reads until it is whole and flushed. A file
// left part-written by a failure is removed.
bool writeNewFile(const std::string& path, std::span<const uint8_t> bytes);

// Places the bytes at `path` as a new file, whole or not at all: written and flushed unnamed in
// its folder, then linked in, never over something already there. False when that fails (the
// path taken, or a file system that cannot hold an unnamed file); nothing is left then.
bool placeNewFileWhole(const std::string& path, std::span<const uint8_t> bytes);

// Writes every byte to the descriptor, going on after interruptions; false on an error.
bool writeAllBytes(int fd, std::span<const uint8_t> bytes);
// For tests: what writeAllBytes calls for write(2) (nullptr: the system's), to play a full disk.
using WriteCall = ssize_t (*)(int, const void*, std::size_t);
void setWriteForTesting(WriteCall call);

// Files that replace another whole (exports and copies the application writes) are made as a
// part beside the target: private to the user (0600, whatever the umask), flushed before it is
// renamed over the target and the folder flushed after. A part is named "." + the target's name
// + ".part-" + six characters, so that removeLeftoverParts finds those a process left behind.

// Creates the part for `path` and answers its path; empty when the folder takes no file. With
// `fd`, the part is left open there for writing (the caller closes it).
std::string makePrivatePart(const std::string& path, int* fd = nullptr);
// Makes the finished part 0600, flushes it, renames it over `path` and flushes the folder.
// False when a step fails; the part is removed then.
bool placePrivatePart(const std::string& part, const std::string& path);
// The bytes placed at `path` as a part is.
bool writeFilePrivately(const std::string& path, std::span<const uint8_t> bytes);
// A private copy of the regular file `from` placed over `path` as a part is.
bool copyFilePrivately(const std::string& from, const std::string& path);
// Removes the parts in `folder` (not below it) that a process left behind.
void removeLeftoverParts(const std::string& folder);

}  // namespace foundation
