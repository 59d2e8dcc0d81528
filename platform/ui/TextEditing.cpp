/*
 * Holds UTF-8 text with a selection counted in UTF-16 units and keeps the two in step. Typing,
 * deletion, cut and paste go through replaceRange, which asks the client, edits, places the caret
 * and then notifies. setText bypasses the client, so its caller has to do any follow-up itself.
 */
#include "platform/ui/TextEditing.h"

#include <algorithm>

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
    // Text and selection are both final before the client hears of either. Replacing {1, 2} in
    // "abcd" with "xyz" gives "axyzd" and the caret at 1 + 3 = 4.
    selection_ = {range.location + utf16Length(text), 0};
    client_.textDidChange();
    client_.selectionDidChange();
    return true;
}

bool TextEditing::replaceSelection(const std::string& text) { return replaceRange(selection_, text); }

bool TextEditing::deleteBackward() {
    Range range = selection_;
    if (range.length == 0) {
        // A character can take two UTF-16 units, so the whole of it is removed instead of a single
        // unit.
        std::size_t n = utf16LengthOfCharacterBefore(text_, range.location);
        if (n == 0) return false;
        range = {range.location - n, n};
    }
    return replaceRange(range, "");
}

std::size_t TextEditing::caretOffset() const {
    // If the selection no longer equals the one the keys made, a touch or an edit has changed it
    // and the remembered anchor is stale.
    if (keySelecting_ && keySelection_ == selection_)
        return keyAnchor_ == selection_.location ? selection_.end() : selection_.location;
    return selection_.end();
}

std::size_t TextEditing::previousOffset(std::size_t offset) const {
    offset = std::min(offset, length());
    return offset - utf16LengthOfCharacterBefore(text_, offset);
}

std::size_t TextEditing::nextOffset(std::size_t offset) const {
    std::size_t byte = utf8Offset(text_, offset);
    if (byte >= text_.size()) return length();
    // Steps past the lead byte and then past continuation bytes (10xxxxxx), so the result never
    // falls inside a code point.
    ++byte;
    while (byte < text_.size() && (static_cast<unsigned char>(text_[byte]) & 0xC0) == 0x80) ++byte;
    return utf16Offset(text_, byte);
}

void TextEditing::moveCaretTo(std::size_t offset, bool extend) {
    offset = std::min(offset, length());
    if (!extend) {
        keySelecting_ = false;
        setSelectedRange({offset, 0});
        return;
    }
    // With the caret at 5, extending left twice keeps the anchor at 5 and selects {4, 1}, then {3,
    // 2}.
    const std::size_t anchor = keySelecting_ && keySelection_ == selection_ ? keyAnchor_ : selection_.location;
    const Range range{std::min(anchor, offset), anchor > offset ? anchor - offset : offset - anchor};
    keySelecting_ = true;
    keyAnchor_ = anchor;
    // Clamped just as setSelectedRange will clamp it, or the later comparison with selection_
    // would fail.
    keySelection_ = clampRange(text_, range);
    setSelectedRange(range);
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

// The secure flag is read through the pointer when an action runs, so it may change later but must
// outlive the actions.
void TextEditing::registerActions(Responder& responder, const bool* secure) {
    auto& board = Pasteboard::generalPasteboard();
    responder.setAction("copy:", [this, secure, &board](Responder*) {
        if (!*secure && selection_.length) board.setString(selectedText());
    });
    responder.setAction("cut:", [this, secure, &board](Responder*) {
        if (*secure || !selection_.length) return;
        // Taken before the replacement empties the selection; the pasteboard stays as it was if
        // the client refuses.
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
        // Scanning bytes works because these separators are ASCII and cannot occur inside a
        // multi-byte character. In "go home" with the caret at 4 the scan yields {3, 4}.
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
