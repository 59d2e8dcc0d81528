#pragma once
// The general pasteboard: text, and data of named types. Typed data stays in the process;
// the text follows the desktop clipboard when a host connects one (setTextBridge). The newest
// copy wins: typed data hides the desktop text copied before it, and text copied on the
// desktop afterwards hides the typed data. One copy may carry both (setStringAndData): its
// text goes to the desktop and its data stays current while the desktop holds that text.
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Pasteboard {
public:
    static Pasteboard& generalPasteboard();

    std::optional<std::string> string() const;
    void setString(std::string text);
    bool hasStrings() const { return string().has_value(); }

    // Data of a type ("com.example.annotation"); replaces what the pasteboard held.
    void setData(std::vector<std::uint8_t> data, const std::string& forPasteboardType);
    // Data of several types of one copy (an item and where it came from, say), the same way.
    void setData(std::map<std::string, std::vector<std::uint8_t>> data);
    std::optional<std::vector<std::uint8_t>> dataForPasteboardType(const std::string& type) const;
    // Text and typed data of one copy (a richer form of the same content, say).
    void setStringAndData(std::string text, std::map<std::string, std::vector<std::uint8_t>> data);
    std::vector<std::string> pasteboardTypes() const;
    bool containsPasteboardTypes(const std::vector<std::string>& types) const;
    // Rises with each change.
    int changeCount() const { return changeCount_; }

    // The desktop clipboard's text: `read` answers it (nothing when empty), `write` replaces it.
    void setTextBridge(std::function<std::optional<std::string>()> read, std::function<void(const std::string&)> write);
    void clear();

private:
    Pasteboard() = default;
    bool dataIsCurrent() const;

    std::optional<std::string> text_;
    std::map<std::string, std::vector<std::uint8_t>> data_;
    std::function<std::optional<std::string>()> read_;
    std::function<void(const std::string&)> write_;
    std::optional<std::string> shadowed_;  // the desktop's text when the typed data came
    bool textWithData_ = false;             // that text came with the data
    int changeCount_ = 0;
};

}  // namespace ui
