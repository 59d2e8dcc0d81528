#pragma once
// The editing surface of the rich-text editor: a view of our UI layer over an editable rich
// text. The runs and pictures are laid out with pango (one layout, lines at "\n", pictures as
// shapes of their size); a touch places the caret and a drag selects; typed text, Backspace and
// the arrow keys edit while it is first responder. `evaluateScript` answers the editing page's
// fixed scripts (see RichTextEditing). Main thread only.
#include <memory>
#include <string>
#include <string_view>

#include "components/richtextview/RichTextEditing.h"
#include "platform/ui/View.h"

typedef struct _PangoLayout PangoLayout;

namespace richtext {

class ZELRichTextWebView : public ui::View, public ui::KeyInput {
public:
    explicit ZELRichTextWebView(graphics::Rect frame = {});
    ~ZELRichTextWebView() override;

    // Starts over on `html` (read through the rich-text subset); the undo history is cleared.
    void loadHTMLString(std::string_view html);
    std::string evaluateScript(std::string_view script);
    RichTextEditing& editing() { return editing_; }
    // The caret (or the selection's start) in the view's coordinates.
    graphics::Rect caretRect() const;
    // The byte offset under a point of the view.
    std::size_t offsetAtPoint(graphics::Point point) const;
    // The laid-out text's height at the view's width.
    float contentHeight() const;

    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool hasText() const override { return !editing_.model().text().empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    bool keyPressed(ui::Key key) override;
    void touchesBegan(const ui::TouchList& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchList& touches, const ui::Event& event) override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

    static constexpr float kInset = 8;

private:
    // The layout of the model at the view's width, made again after a change.
    PangoLayout* layout() const;
    void changed();

    RichTextEditing editing_;
    mutable PangoLayout* layout_ = nullptr;
    mutable float layoutWidth_ = -1;
    std::size_t anchor_ = 0;
};

}  // namespace richtext
