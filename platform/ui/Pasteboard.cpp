#include "platform/ui/Pasteboard.h"

namespace ui {

Pasteboard& Pasteboard::generalPasteboard() {
    static Pasteboard board;
    return board;
}

std::optional<std::string> Pasteboard::string() const {
    if (read_) return read_();
    return text_;
}

void Pasteboard::setString(std::string text) {
    data_.clear();
    if (write_) write_(text);
    text_ = std::move(text);
    ++changeCount_;
}

void Pasteboard::setData(std::vector<std::uint8_t> data, const std::string& type) {
    data_.clear();
    text_.reset();
    data_[type] = std::move(data);
    ++changeCount_;
}

std::optional<std::vector<std::uint8_t>> Pasteboard::dataForPasteboardType(const std::string& type) const {
    auto it = data_.find(type);
    if (it == data_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
    std::vector<std::string> out;
    for (auto& [type, data] : data_) out.push_back(type);
    return out;
}

bool Pasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
    for (auto& t : types)
        if (data_.count(t)) return true;
    return false;
}

void Pasteboard::setTextBridge(std::function<std::optional<std::string>()> read,
                               std::function<void(const std::string&)> write) {
    read_ = std::move(read);
    write_ = std::move(write);
}

void Pasteboard::clear() {
    text_.reset();
    data_.clear();
    ++changeCount_;
}

}  // namespace ui
