/*
 * Holds one copy at a time, as text, typed data or both, and decides whether the typed data or the
 * desktop's text is newer. It has no clock for this: setData and setStringAndData remember the
 * desktop's text in shadowed_, and the data counts as current while read_ still answers the same
 * text.
 */
#include "platform/ui/Pasteboard.h"

namespace ui {

Pasteboard& Pasteboard::generalPasteboard() {
    static Pasteboard board;
    return board;
}

std::optional<std::string> Pasteboard::string() const {
    if (!read_) return text_;
    // If the desktop held "a" when data came, this answers nothing until the desktop changes; once
    // it reads "b", "b" is returned and the data is no longer current.
    auto desktop = read_();
    // Typed data put here after the desktop's text was copied is the newer content.
    if (!data_.empty() && desktop == shadowed_ && !textWithData_) return std::nullopt;
    return desktop;
}

bool Pasteboard::dataIsCurrent() const { return !data_.empty() && (!read_ || read_() == shadowed_); }

void Pasteboard::setString(std::string text) {
    data_.clear();
    textWithData_ = false;
    // The bridge gets the text before the move below empties it.
    if (write_) write_(text);
    text_ = std::move(text);
    ++changeCount_;
}

void Pasteboard::setData(std::vector<std::uint8_t> data, const std::string& type) {
    setData(std::map<std::string, std::vector<std::uint8_t>>{{type, std::move(data)}});
}

void Pasteboard::setData(std::map<std::string, std::vector<std::uint8_t>> data) {
    text_.reset();
    textWithData_ = false;
    if (read_) shadowed_ = read_();
    data_ = std::move(data);
    ++changeCount_;
}

void Pasteboard::setStringAndData(std::string text, std::map<std::string, std::vector<std::uint8_t>> data) {
    // Writing comes before reading back; otherwise shadowed_ would hold the previous text and the
    // new data would look out of date at once.
    if (write_) write_(text);
    // What the desktop holds now, as it reads it back.
    if (read_) shadowed_ = read_();
    text_ = std::move(text);
    data_ = std::move(data);
    // With an empty map this is a plain text copy.
    textWithData_ = !data_.empty();
    ++changeCount_;
}

std::optional<std::vector<std::uint8_t>> Pasteboard::dataForPasteboardType(const std::string& type) const {
    auto it = data_.find(type);
    if (it == data_.end() || !dataIsCurrent()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
    std::vector<std::string> out;
    if (!dataIsCurrent()) return out;
    for (auto& [type, data] : data_) out.push_back(type);
    return out;
}

bool Pasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
    if (!dataIsCurrent()) return false;
    for (auto& t : types)
        if (data_.count(t)) return true;
    return false;
}

void Pasteboard::setTextBridge(std::function<std::optional<std::string>()> read,
                               std::function<void(const std::string&)> write) {
    // With an empty `read`, string() answers text_ and typed data is current whenever there is
    // some.
    read_ = std::move(read);
    write_ = std::move(write);
}

void Pasteboard::clear() {
    text_.reset();
    data_.clear();
    textWithData_ = false;
    ++changeCount_;
}

}  // namespace ui
