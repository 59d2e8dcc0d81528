#pragma once
// The editing surface of the rich-text editor: a scroll view of our UI layer over an editable
// rich text. The runs and pictures are laid out with pango (one layout, lines at "\n", pictures
// as shapes of their size), drawn for the part in sight; a touch places the caret, a
// drag scrolls a text taller than the view, and a drag that starts after the touch has rested
// (or on a text that fits) selects. Typed text, Backspace, the moving keys and the edit actions
// (cut, copy, paste, select, select all, delete) edit while it is first responder, and the caret
// is kept in sight above the bottom inset. A copy puts the plain text on the pasteboard and the
// runs as XHTML under `kRichTextPasteboardType`; a paste takes the runs when they are current,
// else the text. `evaluateScript` answers the editing page's fixed scripts (see
// RichTextEditing). Main thread only.
#include <memory>
#include <string>
#include <string_view>

#include "components/richtextview/RichTextEditing.h"
#include "platform/ui/ScrollView.h"

typedef struct _PangoLayout PangoLayout;

namespace richtext {

// The pasteboard type of copied rich text: XHTML as the editor writes it.
inline constexpr const char* kRichTextPasteboardType = "public.html";

class ZELRichTextWebView : public ui::ScrollView, public ui::KeyInput {
public:
    explicit ZELRichTextWebView(graphics::Rect frame = {});
    ~ZELRichTextWebView() override;

    // Starts over on `html` (read through the rich-text subset); the undo history is cleared.
    void loadHTMLString(std::string_view html);
    std::string evaluateScript(std::string_view script);
    RichTextEditing& editing() { return editing_; }
    // The caret (or the selection's start) in the view's content coordinates.
    graphics::Rect caretRect() const;
    // The rectangle around the selection (the caret when collapsed), in content coordinates.
    graphics::Rect selectionRect() const;
    // The byte offset under a point of the view's content.
    std::size_t offsetAtPoint(graphics::Point point) const;
    // The laid-out text's height at the view's width, insets included.
    float contentHeight() const;
    // Scrolls the least that shows the caret above the bottom content inset.
    void scrollCaretToVisible();
    // The keyboard's frame on the screen (empty: hidden): the part of the view it covers is the
    // bottom content inset, measured again as the view moves, and the caret is brought into sight.
    void setKeyboardFrame(graphics::Rect screenFrame);

    // The edit actions, also reached through the responder chain ("cut:", "copy:", "paste:").
    void cut();
    void copy();
    void paste();

    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool canPerformAction(std::string_view action, ui::Responder* sender) const override;
    bool hasText() const override { return !editing_.model().text().empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // The editing page's own undo and redo, as its Undo and Redo buttons give them.
    bool undoTyping(bool redo) override;
    bool keyPressed(ui::Key key) override;
    void touchesBegan(const ui::TouchList& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchList& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchList& touches, const ui::Event& event) override;
    void touchesCancelled(const ui::TouchList& touches, const ui::Event& event) override;
    void layoutSubviews() override;

    static constexpr float kInset = 8;

private:
    class Content;

    // The layout of the model at the view's width, made again after a change.
    PangoLayout* layout() const;
    // The text or the selection changed: layout, content size and drawing follow; `reveal`
    // scrolls the caret into sight.
    void changed(bool reveal);
    void selectionMoved(std::size_t start, std::size_t end, bool reveal);
    void updateContentSize();
    void placeContent();
    void updateKeyboardInset();
    void registerEditActions();
    void showEditMenu();
    void draw(graphics::Context& context);

    RichTextEditing editing_;
    std::shared_ptr<Content> content_;
    mutable PangoLayout* layout_ = nullptr;
    mutable float layoutWidth_ = -1;
    std::size_t anchor_ = 0;
    graphics::Rect keyboard_ = graphics::Rect::zero();
    // The caret before the touch under way, and whether the touch moved.
    std::size_t caretAtTouch_ = 0;
    bool wasFocused_ = false;
    bool selecting_ = false;
    bool touchMoved_ = false;
};

}  // namespace richtext
