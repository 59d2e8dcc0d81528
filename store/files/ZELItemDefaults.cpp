/*
 * Carries a move or a deletion of library items into the stored values that name them by path. A
 * Change function, built by moving or removing, decides for one path at a time; changeList applies
 * it to a list's entries, and changeDefaults to the stored lists, the path keys and the import
 * folder. The function holds its moves or item by reference, so it must not outlive them.
 */
#include "store/files/ZELItemDefaults.h"

#include <functional>
#include <optional>

#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/String.h"

namespace ZELItemDefaults {

namespace {

constexpr const char* kPathKey = "Path";
constexpr const char* kPathLists[] = {settings::kRecentDocumentsArray, settings::kCloudRecentDocumentsArray,
                                      settings::kRecentOpenTabsArray};

// A path's new form: nullopt to keep it, "" to drop what holds it.
using Change = std::function<std::optional<std::string>(const std::string&)>;

Change moving(const Moves& moves) {
    return [&moves](const std::string& path) -> std::optional<std::string> {
        std::optional<std::string> out;
        for (const auto& [from, to] : moves) {
            // Each move works on the result of those before it: with /a to /b and then /b/x to /c,
            // the path /a/x/1 becomes /b/x/1 and then /c/1.
            const std::string& now = out ? *out : path;
            // An empty source would match every path that starts with '/'. The tail kept by substr
            // begins with its slash, or is empty when the item itself moved.
            if (!from.empty() && from != to && names(now, from)) out = to + now.substr(from.size());
        }
        return out;
    };
}

Change removing(const std::string& item) {
    return [&item](const std::string& path) -> std::optional<std::string> {
        if (names(path, item)) return std::string();
        return std::nullopt;
    };
}

bool changeList(foundation::Array& list, const Change& change) {
    bool changed = false;
    // Runs from the end, so that removing an entry doesn't shift those still to be visited.
    for (std::size_t i = list.count(); i-- > 0;) {
        auto entry = list.objectAtIndexAs<foundation::Dictionary>(i);
        const std::string* path = entry ? entry->textForKey(kPathKey) : nullptr;
        const auto now = path ? change(*path) : std::nullopt;
        if (!now) continue;
        changed = true;
        if (now->empty()) {
            list.removeObjectAtIndex(i);
            continue;
        }
        auto moved = foundation::cast<foundation::Dictionary>(entry->copy());
        moved->setObject(foundation::str(*now), kPathKey);
        list.replaceObjectAtIndex(i, moved);
    }
    return changed;
}

void changeDefaults(foundation::UserDefaults& defaults, const Change& change) {
    for (const char* key : kPathLists)
        if (auto list = defaults.arrayForKey(key); list && changeList(*list, change)) defaults.setObject(list, key);
    // The last pages: keys that are documents' paths.
    const auto all = defaults.dictionaryRepresentation();
    for (const auto& [key, value] : *all) {
        const auto now = key.starts_with('/') ? change(key) : std::nullopt;
        if (!now) continue;
        // The old key goes first: if the moves lead back to the same path, removing it afterwards
        // would delete the value just written.
        defaults.removeObjectForKey(key);
        if (!now->empty()) defaults.setObject(value, *now);
    }
    if (auto folder = defaults.stringForKey(settings::kParentID))
        if (const auto now = change(folder->value())) {
            if (now->empty()) defaults.removeObjectForKey(settings::kParentID);
            else defaults.setObject(foundation::str(*now), settings::kParentID);
        }
}

}  // namespace

bool names(const std::string& path, const std::string& item) {
    // The slash test keeps siblings apart: /a/Doc covers /a/Doc/1 but not /a/Doc2, where the next
    // character is '2'.
    return path.starts_with(item) && (path.size() == item.size() || path[item.size()] == '/');
}

bool followMoves(foundation::Array& list, const Moves& moves) { return changeList(list, moving(moves)); }

bool dropItem(foundation::Array& list, const std::string& item) { return changeList(list, removing(item)); }

void itemsMoved(foundation::UserDefaults& defaults, const Moves& moves) { changeDefaults(defaults, moving(moves)); }

void itemRemoved(foundation::UserDefaults& defaults, const std::string& item) {
    // With an empty item, names would match every key that starts with '/', and all the page keys
    // would go.
    if (!item.empty()) changeDefaults(defaults, removing(item));
}

}  // namespace ZELItemDefaults
