/*
 * Lays out the text view and the bar in loadView(), then lets the keyboard notifications move them
 * on the phone. tapOutsidePopover_ is the switch for the way out: loadView() turns it on, and
 * whichever of done() and cancel() runs first turns it off, so a later call returns at once.
 * Closing the popover takes the same path through viewWillDisappear(). The editor must be set
 * before the view is made, as its text is read only there.
 */
#include "tools/notetext/ZELTextEditorController.h"

#include <utility>

#include "editing/ZELAnnotationEditorHosts.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Toolbar.h"

namespace {
constexpr float kBarHeight = 44;
constexpr float kFontSize = 16;
constexpr double kKeyboardAnimation = 0.05;
constexpr graphics::Size kPadSize{500, 200};
// The pad's views are laid out at kPadSize first; the root then grows to this size and the
// autoresizing masks carry the text view and the bar along.
constexpr graphics::Size kPopoverSize{500, 250};
constexpr const char* kFontKey = "ZELStickyNoteFont";

graphics::Font noteFont() {
    // A missing or empty setting gives Helvetica; the size is 16 either way.
    const auto name = foundation::UserDefaults::standardUserDefaults().stringForKey(kFontKey);
    // An unknown family falls back to the text system's default sans face when drawn.
    return graphics::Font(name && !name->value().empty() ? name->value() : "Helvetica", kFontSize);
}
}  // namespace

ZELTextEditorController::ZELTextEditorController(float topPadding) : topPadding_(topPadding) {}

ZELTextEditorController::~ZELTextEditorController() {
    // The observers' callbacks capture this, so they are removed before anything else is torn
    // down.
    didShow_.remove();
    didHide_.remove();
    // Going away is no Done: the view leaving its window below tells nobody.
    tapOutsidePopover_ = false;
    delegate_ = nullptr;
    editor_ = nullptr;
    if (isViewLoaded()) view()->removeFromSuperview();
}

// With no owner given there is nothing to lock in done() and cancel(), and the caller must keep
// the editor valid itself.
void ZELTextEditorController::setEditor(ZELNoteTextEditorDelegate* editor, std::weak_ptr<void> owner) {
    editor_ = editor;
    editorOwner_ = std::move(owner);
}

bool ZELTextEditorController::isPad() const {
    return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
}

void ZELTextEditorController::loadView() {
    tapOutsidePopover_ = true;
    const bool pad = isPad();
    // The pad takes the fixed size and drops the padding; the phone fills the application frame
    // from topPadding_ down.
    graphics::Size size = kPadSize;
    if (pad) topPadding_ = 0;
    else size = ui::Application::sharedApplication().applicationFrame().size;

    auto root = std::make_shared<ui::View>(graphics::Rect{0, topPadding_, size.width, size.height - topPadding_});
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    const graphics::Rect bounds = root->bounds();

    textView_ = std::make_shared<ui::TextView>(bounds);
    textView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    textView_->setTextViewDelegate(this);
    textView_->setTextColor(graphics::Color::gray(1.0f / 3));
    textView_->setFont(noteFont());
    if (editor_) textView_->setText(editor_->getCurrentText());
    root->addSubview(textView_);

    // The bar starts hidden, just below the visible area. The phone shows it with the keyboard;
    // the pad moves it into view at the end of this method.
    toolbar_ = std::make_shared<ui::Toolbar>(graphics::Rect{0, bounds.height(), bounds.width(), kBarHeight});
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    toolbar_->setTintColor(graphics::Color::rgb(236 / 255.0f, 236 / 255.0f, 236 / 255.0f, 1));
    auto cancelItem = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Cancel"), ui::BarButtonItemStyle::Bordered);
    cancelItem->setHandler([this](ui::BarButtonItem&) { cancel(); });
    auto doneItem = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Done"), ui::BarButtonItemStyle::Done);
    doneItem->setHandler([this](ui::BarButtonItem&) { done(); });
    toolbar_->setItems({cancelItem, std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace), doneItem});
    toolbar_->setHidden(true);
    root->addSubview(toolbar_);
    setView(root);

    if (!pad) {
        auto& center = foundation::NotificationCenter::defaultCenter();
        // The handlers are bound to the did-show and did-hide notifications, so despite their
        // names they run once the keyboard has finished moving.
        didShow_ = center.addObserverForName(ui::KeyboardDidShowNotification, nullptr, [this](const foundation::Notification& n) {
            keyboardWillShow(ui::Keyboard::rectFromUserInfo(n.userInfo().get(), ui::KeyboardFrameEndUserInfoKey));
        });
        didHide_ = center.addObserverForName(ui::KeyboardDidHideNotification, nullptr,
                                             [this](const foundation::Notification&) { keyboardWillHide(); });
        return;
    }
    // Only the pad gets here. In the 200-point layout the bar moves up from y 200 to 156 and the
    // text view shrinks to 156. Growing the root to 250 then stretches the text view to 206 and
    // takes the bar to y 206, so that it ends at the panel's bottom.
    graphics::Rect bar = toolbar_->frame();
    bar.origin.y -= kBarHeight;
    toolbar_->setFrame(bar);
    toolbar_->setHidden(false);
    graphics::Rect text = textView_->frame();
    text.size.height -= kBarHeight;
    textView_->setFrame(text);
    setContentSizeForViewInPopover(kPopoverSize);
    root->setFrame({0, 0, kPopoverSize.width, kPopoverSize.height});
}

void ZELTextEditorController::viewDidLoad() {
    // The phone asks for the keyboard at once, whatever showKeyboardWhenVisible_ says; the pad
    // waits for viewDidAppear() and obeys the flag.
    if (!isPad() && textView_) textView_->becomeFirstResponder();
}

void ZELTextEditorController::viewDidAppear(bool) {
    if (showKeyboardWhenVisible_ && textView_) textView_->becomeFirstResponder();
}

// After Done or Cancel the flag is already off, so the closing that follows them is not counted a
// second time.
void ZELTextEditorController::viewWillDisappear(bool) {
    // Closed by a tap outside the popover: as Done.
    if (isPad() && tapOutsidePopover_) done();
}

void ZELTextEditorController::done() {
    if (!tapOutsidePopover_) return;
    tapOutsidePopover_ = false;
    // The delegate may release this screen and the editor may go with it: both are held here.
    auto keep = shared_from_this();
    auto owner = editorOwner_.lock();
    // The pointer and the text are copied before the delegate is told, since closing the screen
    // may clear or release what the members refer to.
    ZELNoteTextEditorDelegate* editor = editor_;
    const std::string text = textView_ ? textView_->text() : std::string();
    if (delegate_) delegate_->textViewEditingFinish();
    if (editor) editor->updateTextContentForAnnotation(text, std::string());
}

// Keeps the order and the holds of done(), but does not read the typed text: the editor hears only
// that the edit was given up.
void ZELTextEditorController::cancel() {
    if (!tapOutsidePopover_) return;
    tapOutsidePopover_ = false;
    auto keep = shared_from_this();
    auto owner = editorOwner_.lock();
    ZELNoteTextEditorDelegate* editor = editor_;
    if (delegate_) delegate_->textViewEditingFinish();
    if (editor) editor->textEditingCancelled();
}

void ZELTextEditorController::keyboardWillShow(graphics::Rect keyboardEndFrame) {
    if (!isViewLoaded() || !textView_ || !toolbar_) return;
    const bool portrait = ui::isPortrait(ui::Application::sharedApplication().statusBarOrientation());
    // The height left above the bar. In portrait a view 460 high and a keyboard 216 high give 460
    // - (216 + 44) = 200: the text view fills 0 to 200 and the bar 200 to 244. In landscape the
    // keyboard's width is taken from a fixed 300 instead.
    const float available = portrait ? view()->bounds().height() - (keyboardEndFrame.height() + kBarHeight)
                                     : 300 - (keyboardEndFrame.width() + kBarHeight);
    toolbar_->setHidden(false);
    ui::View::animate(kKeyboardAnimation, [this, available] {
        graphics::Rect bar = toolbar_->frame();
        bar.origin.y = available;
        toolbar_->setFrame(bar);
        graphics::Rect text = textView_->frame();
        text.size.height = available;
        textView_->setFrame(text);
    });
}

void ZELTextEditorController::keyboardWillHide() {
    if (!isViewLoaded() || !textView_ || !toolbar_) return;
    // The bar returns to just below the view's bottom edge without being hidden again, and the
    // text view gets the full height back.
    const float height = view()->bounds().height();
    ui::View::animate(kKeyboardAnimation, [this, height] {
        graphics::Rect bar = toolbar_->frame();
        bar.origin.y = height;
        toolbar_->setFrame(bar);
        graphics::Rect text = textView_->frame();
        text.size.height = height;
        textView_->setFrame(text);
    });
}
