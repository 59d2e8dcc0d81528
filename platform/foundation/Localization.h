#pragma once
// User-visible texts by key. Thread-safe.
#include <string>
#include <string_view>

namespace foundation {

// The text for the key from the localisation table, or the key itself when the table has none.
// The table is read on first use from "Localizable.json" (a JSON object of key -> text) in
// resourcesDirectory(); a missing or unreadable file gives an empty table.
std::string localizedString(std::string_view key);

// The text with its first "%@" replaced by `value`.
std::string withArgument(std::string text, std::string_view value);

// Replaces the table with the one in the file at path (empty when it cannot be read).
// False when the file could not be read as a table.
bool loadLocalizationTable(const std::string& path);

}  // namespace foundation
