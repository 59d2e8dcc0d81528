#pragma once
// The screen in which the text of a sticky note is typed: one plain-text view and a bar with
// Cancel and Done. Done hands the text to the note's editor; Cancel abandons the edit. In a
// popover (the pad layout) the bar sits at the bottom of a 500 x 250 panel and closing the
// popover by a tap outside counts as Done; on the phone layout the bar rides on the keyboard.
// Every way out tells the delegate first and the editor second, exactly once. Main thread only.

#include <memory>
#include <string>

#include "platform/foundation/NotificationToken.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Toolbar;
}
class ZELNoteTextEditorDelegate;

class ZELTextEditorController : public ui::ViewController, public ui::TextViewDelegate {
public:
    explicit ZELTextEditorController(float topPadding);
    ~ZELTextEditorController() override;

    // The note's editor receives the text; `owner` keeps it alive through Done and Cancel.
    ZELNoteTextEditorDelegate* editor() const { return editor_; }
    void setEditor(ZELNoteTextEditorDelegate* editor, std::weak_ptr<void> owner = {});
    // Closes the screen (popover or modal); told before the editor. Not owned.
    ZELNoteTextEditorDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELNoteTextEditorDelegate* delegate) { delegate_ = delegate; }
    float topPadding() const { return topPadding_; }
    void setTopPadding(float padding) { topPadding_ = padding; }
    bool showKeyboardWhenVisible() const { return showKeyboardWhenVisible_; }
    void setShowKeyboardWhenVisible(bool show) { showKeyboardWhenVisible_ = show; }
    // True from the view's making until Done or Cancel: the popover closing then counts as Done.
    bool tapOutsidePopover() const { return tapOutsidePopover_; }

    // The bar's actions.
    void done();
    void cancel();

    ui::TextView* textView() const { return textView_.get(); }
    ui::Toolbar* toolbar() const { return toolbar_.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    // The phone's keyboard came or went: the bar and the text view follow it.
    void keyboardWillShow(graphics::Rect keyboardEndFrame);
    void keyboardWillHide();

private:
    bool isPad() const;

    bool tapOutsidePopover_ = false;
    float topPadding_ = 0;
    std::shared_ptr<ui::TextView> textView_;
    ZELNoteTextEditorDelegate* editor_ = nullptr;
    std::weak_ptr<void> editorOwner_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    bool showKeyboardWhenVisible_ = false;
    ZELNoteTextEditorDelegate* delegate_ = nullptr;
    foundation::NotificationToken didShow_;
    foundation::NotificationToken didHide_;
};
