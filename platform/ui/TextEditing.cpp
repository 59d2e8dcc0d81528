#include "platform/ui/TextEditing.h"

#include "platform/ui/Pasteboard.h"

namespace ui {

void TextEditing::setText(std::string text) {
    text_ = std::move(text);
    selection_ = {length(), 0};
}

void TextEditing::setSelectedRange(Range range) {
    range = clampRange(text_, range);
    if (range == selection_) return;
    selection_ = range;
    client_.selectionDidChange();
}

bool TextEditing::replaceRange(Range range, const std::string& text) {
    range = clampRange(text_, range);
    if (!client_.textShouldChange(range, text)) return false;
    text_ = replacingRange(text_, range, text);
    selection_ = {range.location + utf16Length(text), 0};
    client_.textDidChange();
    client_.selectionDidChange();
    return true;
}

bool TextEditing::replaceSelection(const std::string& text) { return replaceRange(selection_, text); }

bool TextEditing::deleteBackward() {
    Range range = selection_;
    if (range.length == 0) {
        std::size_t n = utf16LengthOfCharacterBefore(text_, range.location);
        if (n == 0) return false;
        range = {range.location - n, n};
    }
    return replaceRange(range, "");
}

bool TextEditing::canPerformEditAction(std::string_view action, bool secure) const {
    bool hasSelection = selection_.length > 0;
    if (action == "cut:" || action == "copy:") return hasSelection && !secure;
    if (action == "delete:") return hasSelection;
    if (action == "paste:") return Pasteboard::generalPasteboard().hasStrings();
    if (action == "select:") return !hasSelection && !text_.empty() && !secure;
    if (action == "selectAll:") return !text_.empty() && selection_.length < length();
    return false;
}

void TextEditing::registerActions(Responder& responder, const bool* secure) {
    auto& board = Pasteboard::generalPasteboard();
    responder.setAction("copy:", [this, secure, &board](Responder*) {
        if (!*secure && selection_.length) board.setString(selectedText());
    });
    responder.setAction("cut:", [this, secure, &board](Responder*) {
        if (*secure || !selection_.length) return;
        std::string cut = selectedText();
        if (replaceSelection("")) board.setString(cut);
    });
    responder.setAction("delete:", [this](Responder*) {
        if (selection_.length) replaceSelection("");
    });
    responder.setAction("paste:", [this, &board](Responder*) {
        if (auto s = board.string()) replaceSelection(*s);
    });
    responder.setAction("select:", [this](Responder*) {
        // The word before or around the caret.
        std::size_t at = utf8Offset(text_, selection_.location);
        std::size_t from = at, to = at;
        auto isWord = [](char c) { return c != ' ' && c != '\n' && c != '\t'; };
        while (from > 0 && isWord(text_[from - 1])) --from;
        while (to < text_.size() && isWord(text_[to])) ++to;
        std::size_t a = utf16Offset(text_, from), b = utf16Offset(text_, to);
        setSelectedRange({a, b - a});
    });
    responder.setAction("selectAll:", [this](Responder*) { setSelectedRange({0, length()}); });
}

}  // namespace ui
