#pragma once
// The open-tabs list ("RecentOpenTabsArray", newest first: {"Path", "Page"}) and the last page
// of each document (a number under the document's path). Paths are package paths under the
// library root; loading drops entries whose package is gone or lies outside the root.
// Main thread, except setLastPage, which may be called from any thread.
#include <string>
#include <vector>

namespace recenttabs {

inline constexpr const char* kListKey = "RecentOpenTabsArray";
inline constexpr const char* kPathKey = "Path";
inline constexpr const char* kPageKey = "Page";

struct Entry {
    std::string path;
    int page = 0;
};

// "/var/mobile..." is stored as "/private/var/mobile..."; any other path unchanged.
std::string normalisedPath(const std::string& path);
// The stored list as it is (empty when absent or malformed entries only).
std::vector<Entry> load();
void save(const std::vector<Entry>& entries);
// Drops entries whose package the library cannot resolve or that lie outside its root, and
// writes the list back.
std::vector<Entry> refresh();
// Moves the path's entry to the front (keeping its page) or inserts it there with page 0.
std::vector<Entry> add(const std::string& path);
// Removes the path's entry.
std::vector<Entry> remove(const std::string& path);
void clearAll();
// Whether the library resolves the package and it lies under the library root.
bool isUsablePackage(const std::string& path);

int lastPage(const std::string& path);
void setLastPage(const std::string& path, int page);

}  // namespace recenttabs
