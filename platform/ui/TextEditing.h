#pragma once
// The editing state shared by text fields and text views: the text, the selection in UTF-16
// units, typing and deletion asked of a client first, and the edit-menu actions ("cut:",
// "copy:", "paste:", "select:", "selectAll:", "delete:") through the pasteboard.
// Main thread only.

#include <string>
#include <string_view>

#include "platform/ui/Responder.h"
#include "platform/ui/TextRange.h"

namespace ui {

class TextEditing {
public:
    class Client {
    public:
        virtual ~Client() = default;
        // May the range become the replacement? (the delegate's question)
        virtual bool textShouldChange(Range range, const std::string& replacement) = 0;
        virtual void textDidChange() = 0;
        virtual void selectionDidChange() {}
    };

    explicit TextEditing(Client& client) : client_(client) {}

    const std::string& text() const { return text_; }
    // Sets the text without asking; the caret goes to the end.
    void setText(std::string text);
    Range selectedRange() const { return selection_; }
    void setSelectedRange(Range range);
    std::string selectedText() const { return substringWithRange(text_, selection_); }
    std::size_t length() const { return utf16Length(text_); }

    // Replaces the selection (caret after the new text); false when the client refused.
    bool replaceSelection(const std::string& text);
    bool replaceRange(Range range, const std::string& text);
    // The selection, or the character before the caret; false when there is nothing.
    bool deleteBackward();

    // Where keys move the caret from: the end a key selection moves, else the selection's end.
    std::size_t caretOffset() const;
    // The character boundaries either side of an offset (UTF-16).
    std::size_t previousOffset(std::size_t offset) const;
    std::size_t nextOffset(std::size_t offset) const;
    // The caret to `offset`; with `extend`, the selection from where the keys began it to there.
    void moveCaretTo(std::size_t offset, bool extend);

    // Registers the edit actions on the responder; `secure` hides the text from copying.
    void registerActions(Responder& responder, const bool* secure);
    bool canPerformEditAction(std::string_view action, bool secure) const;

private:
    Client& client_;
    std::string text_;
    Range selection_;
    // The selection the keys last made and the end they did not move.
    Range keySelection_;
    std::size_t keyAnchor_ = 0;
    bool keySelecting_ = false;
};

}  // namespace ui
