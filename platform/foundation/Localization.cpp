/*
 * Looks up display texts in one process-wide table guarded by a mutex. localizedString fills it
 * from the default file on first use, while loadLocalizationTable replaces it from a given file;
 * both parse through readTable.
 */
#include "platform/foundation/Localization.h"

#include <map>
#include <mutex>

#include "platform/foundation/Dictionary.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/JSON.h"

namespace foundation {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

struct State {
    std::mutex mutex;
    bool loaded = false;
    Table table;
};

State& state() {
    static State s;
    return s;
}

// Texts that are not strings are left out; an unreadable file gives nullopt.
std::optional<Table> readTable(const std::string& path) {
    auto bytes = contentsOfFileAtPath(path);
    if (!bytes) return std::nullopt;
    auto dictionary = cast<Dictionary>(
        jsonObjectFromString({reinterpret_cast<const char*>(bytes->data()), bytes->size()}));
    if (!dictionary) return std::nullopt;
    Table table;
    for (const auto& [key, value] : *dictionary) {
        if (const std::string* text = textOf(value)) table.emplace(key, *text);
    }
    return table;
}

}  // namespace

std::string withArgument(std::string text, std::string_view value) {
    // "Delete %@?" with "3 files" gives "Delete 3 files?"; a text without the marker comes back
    // unchanged.
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

std::string localizedString(std::string_view key) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.loaded) {
        // Read under the lock, so concurrent first callers wait for the table instead of loading
        // it twice.
        s.table = readTable(resourcesDirectory() + "/Localizable.json").value_or(Table{});
        s.loaded = true;
    }
    auto it = s.table.find(key);
    return it != s.table.end() ? it->second : std::string(key);
}

bool loadLocalizationTable(const std::string& path) {
    auto table = readTable(path);
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.table = table.value_or(Table{});
    // Set even after a failed read, so localizedString keeps the empty table and does not load the
    // default file.
    s.loaded = true;
    return table.has_value();
}

}  // namespace foundation
