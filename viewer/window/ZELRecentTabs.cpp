/*
 * Keeps a list of opened documents, newest first, and a separate page number per document, both in
 * the standard user defaults. Each change to the list loads it whole, edits the copy and writes it
 * all back, so overlapping calls could lose an update. The page inside a list entry and the number
 * behind lastPage are independent: setting one leaves the other as it was.
 */
#include "viewer/window/ZELRecentTabs.h"

#include <filesystem>

#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "store/library/ZELFileManager.h"

namespace recenttabs {

namespace {

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

// Both paths are canonicalised first, so symlinks and ".." are resolved before the comparison; an
// error on either counts as outside.
bool isInside(const std::string& path, const std::string& root) {
    std::error_code error;
    const auto p = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    const auto r = std::filesystem::weakly_canonical(root, error);
    if (error) return false;
    const std::string ps = p.string(), rs = r.string();
    // The slash test stops a sibling from matching: with root "/a/lib", "/a/lib/x" passes but
    // "/a/lib2/x" fails. The root itself fails too, as the size must be greater.
    return ps.size() > rs.size() && ps.compare(0, rs.size(), rs) == 0 && ps[rs.size()] == '/';
}

}  // namespace

std::string normalisedPath(const std::string& path) {
    static const std::string mobile = "/var/mobile";
    if (path.compare(0, mobile.size(), mobile) == 0) return "/private" + path;
    return path;
}

std::vector<Entry> load() {
    std::vector<Entry> out;
    auto list = defaults().arrayForKey(kListKey);
    if (!list) return out;
    for (const auto& value : *list) {
        auto entry = foundation::cast<foundation::Dictionary>(value);
        const std::string* path = entry ? entry->textForKey(kPathKey) : nullptr;
        // Malformed entries are skipped singly, so one bad value doesn't cost the rest of the
        // list.
        if (!path || path->empty()) continue;
        auto page = entry->objectForKeyAs<foundation::Number>(kPageKey);
        out.push_back({*path, page ? page->intValue() : 0});
    }
    return out;
}

void save(const std::vector<Entry>& entries) {
    auto list = foundation::Array::make();
    for (const auto& e : entries)
        list->addObject(foundation::Dictionary::make({{kPathKey, foundation::str(e.path)}, {kPageKey, foundation::integer(e.page)}}));
    defaults().setObject(list, kListKey);
    defaults().synchronize();
}

bool isUsablePackage(const std::string& path) {
    auto manager = ZELFileManager::defaultManager();
    if (!manager || !manager->resolveFilePath(path)) return false;
    return isInside(path, manager->rootPath());
}

// Order is kept, and the list is written back even when nothing was dropped.
std::vector<Entry> refresh() {
    std::vector<Entry> kept;
    for (auto& e : load())
        if (isUsablePackage(e.path)) kept.push_back(std::move(e));
    save(kept);
    return kept;
}

std::vector<Entry> add(const std::string& path) {
    const std::string p = normalisedPath(path);
    auto entries = load();
    Entry entry{p, 0};
    // Carries the old page over before erasing; the break is needed because erase invalidates the
    // iterator.
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->path == p) {
            entry.page = it->page;
            entries.erase(it);
            break;
        }
    entries.insert(entries.begin(), entry);
    save(entries);
    return entries;
}

std::vector<Entry> remove(const std::string& path) {
    const std::string p = normalisedPath(path);
    auto entries = load();
    std::erase_if(entries, [&](const Entry& e) { return e.path == p; });
    save(entries);
    return entries;
}

void clearAll() {
    defaults().removeObjectForKey(kListKey);
    defaults().synchronize();
}

// The normalised path is itself the key, so both spellings of a "/var/mobile" path share one
// number.
int lastPage(const std::string& path) {
    return static_cast<int>(defaults().integerForKey(normalisedPath(path)));
}

void setLastPage(const std::string& path, int page) {
    defaults().setInteger(page, normalisedPath(path));
    defaults().synchronize();
}

}  // namespace recenttabs
