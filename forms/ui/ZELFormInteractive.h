#pragma once
// Fills a document's interactive form in place on its pages: selects the tapped widget, puts an
// input exactly over a text widget at the page's zoom (or opens the choice list or the
// rich-text editor), toggles check boxes and radio buttons, runs push-button actions, runs the
// key-stroke and commit sequence of text fields, moves between widgets (across pages while
// scrolling continuously), keeps the selected widget above the keyboard with the keyboard tool
// bar (Previous, Next, "Reset Field", Done). Every committed change (Return, Tab, another widget,
// a tap outside, a box ticked, a choice, a reset, a calculation, a push button's script) is
// stored before the call that made it returns, and posts "ZELFormFieldValueChanged" with the
// widget, so the form's calculations run. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/ui/ZELFormChoiceController.h"
#include "forms/ui/ZELFormRichTextController.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

class ZELFormInteractiveHost;
class ZELFormWidget;
class ZELFormWidgetText;
class ZELLinkAction;
class ZELLinkActionResetForm;
class ZELPDFFormWidgetProtocol;
class ZELPDFPageView;
class ZELScrollView;
namespace ui {
class ScrollView;
class SegmentedControl;
class Toolbar;
class AlertView;
}  // namespace ui

class ZELFormInteractive : public std::enable_shared_from_this<ZELFormInteractive>,
                           public ZELFormChoiceControllerDelegate,
                           public ZELFormRichTextControllerDelegate,
                           public ui::PopoverControllerDelegate,
                           public ui::TextFieldDelegate,
                           public ui::TextViewDelegate {
public:
    static constexpr float kToolbarHeight = 44;
    // Delay between a push button's highlight and its action.
    static constexpr double kPushButtonDelay = 0.1;

    static std::shared_ptr<ZELFormInteractive> make(ZELFormInteractiveHost& host);
    explicit ZELFormInteractive(ZELFormInteractiveHost& host);
    ~ZELFormInteractive() override;
    ZELFormInteractive(const ZELFormInteractive&) = delete;
    ZELFormInteractive& operator=(const ZELFormInteractive&) = delete;

    // --- called by the document screen ---
    void pageViewDidTapWidget(ZELPDFPageView& pageView, const std::shared_ptr<ZELPDFFormWidgetProtocol>& widget);
    void deselectWidgetAndHideKeyboardInActivePageView();
    void formWillBeginZooming();
    void formDidEndZooming();
    void correctScrollViewContentSize();
    void scrollPageViewToSelectedWidget(bool animated = true);
    // The page view scrolled, turned or zoomed: a selected widget now wholly out of the part of
    // the pages the user sees (below the tab bar, above the form bar and the keyboard, beside the
    // side panel, not under the right tool bar) ends its filling, as a key that moves the page
    // does, so that typing goes into no field the user cannot see. A move still animating is
    // judged where it stops.
    void visibleAreaDidChange();
    // Every field that is not read-only back to its default.
    void doResetAllField();
    // Tab and Shift+Tab step as Next and Previous while filling; a key that moves the page
    // ends the filling first, whatever the widget, and goes on.
    bool handleKey(ui::Key key);
    // Commits what the inline input holds, as ending it would, and stores every change; the
    // input keeps the keyboard and filling goes on. For whatever reads the store next (an export).
    void storePendingChanges();

    bool isActive() const { return activePageView_ != nullptr; }
    ZELPDFPageView* activePageView() const { return activePageView_.get(); }
    ZELFormWidget* selectedWidget() const { return selectedWidget_.get(); }
    ui::View* activeText() const { return activeText_.get(); }
    ui::ScrollView* textViewHolder() const { return textViewHolder_.get(); }
    ui::Toolbar* widgetToolBar() const { return widgetToolBar_.get(); }
    ui::SegmentedControl* segmentControl() const { return segment_.get(); }
    ui::PopoverController* popoverController() const { return popoverController_.get(); }
    bool hilightFormFields() const { return hilightFormFields_; }
    float keyboardHeight() const { return keyboardHeight_; }
    ZELFormInteractiveHost& host() const { return host_; }

    // --- the tool bar ---
    // Previous (YES) or next (NO).
    void changeField(bool previous);
    void keyboardToolBarDoResetField();
    void keyboardToolBarDoCancel();

    // --- the popovers ---
    void ZELFormChoiceControllerDidUpdateValue(ZELFormWidgetChoice& widget) override;
    bool ZELFormChoiceControllerMayTakeKey() override { return selectedMayTakeKey(); }
    void ZELFormRichTextControllerDidFinishEditTextFrom() override;
    bool popoverControllerShouldDismissPopover(ui::PopoverController&) override { return true; }
    void popoverControllerDidDismissPopover(ui::PopoverController&) override {}

    // --- the inline inputs ---
    void textFieldDidBeginEditing(ui::TextField& field) override;
    bool textFieldShouldChangeCharactersInRange(ui::TextField& field, ui::Range range,
                                                const std::string& replacement) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    bool textViewShouldBeginEditing(ui::TextView&) override { return true; }
    bool textViewShouldChangeTextInRange(ui::TextView& view, ui::Range range, const std::string& replacement) override;
    void textViewDidChange(ui::TextView& view) override;
    void textViewDidEndEditing(ui::TextView& view) override;

private:
    void processWidget(const std::shared_ptr<ZELFormWidget>& widget, ZELPDFPageView& pageView);
    void processWidgetText(const std::shared_ptr<ZELFormWidget>& widget, ZELPDFPageView& pageView);
    void processWidgetChoice(const std::shared_ptr<ZELFormWidget>& widget, ZELPDFPageView& pageView);
    void processWidgetButton(const std::shared_ptr<ZELFormWidget>& widget, ZELPDFPageView& pageView);
    void runPushButtonAction(const std::shared_ptr<ZELFormWidget>& widget);
    void doResetForm(const std::shared_ptr<ZELLinkActionResetForm>& action);
    // What a reset-form button asks before it resets, naming the fields; none when it would reset nothing.
    std::optional<std::string> resetQuestion(const ZELLinkActionResetForm& action) const;
    void showWidgetToolbar();
    void removeTextInputField();
    void adjustFontSizeActiveTextField();
    void placeHolderOverWidget();
    graphics::Rect widgetRectInPageView() const;
    // Selects the widget of the page view as Tab, Return, Next and Previous do, without acting on
    // it as a tap would: filling on another page view ends, a text widget gets its input (a
    // rich-text one its editor), any other holds the keys through the page's overlay; the widget
    // is then scrolled into sight.
    void moveSelectionTo(ZELPDFPageView& pageView, const std::shared_ptr<ZELFormWidget>& widget);
    // The first (last) widget not read-only of the next (previous) page's loaded view, selected so.
    bool startFillNextFormPage();
    bool startFillPrevFormPage();
    // Scrolls the least that brings `rect` (in the page view) into the part of the pages the
    // user sees, up, down or sideways, within the scrolling range.
    void scrollPageViewToVisibleRect(graphics::Rect rect, bool animated = true);
    // That move of the scroller's content for a rectangle in the host view: into the area, and
    // out from under what covers it the least way the scroller allows.
    graphics::Point moveIntoSight(graphics::Rect rect, const ZELScrollView& scroller) const;
    // The part of the pages the user sees, in the host view: the host's less the form bar.
    graphics::Rect visibleArea() const;
    // The selected widget in the host view, and the part of it (or of a rectangle in the host
    // view) the user sees.
    graphics::Rect selectedRectInHost() const;
    graphics::Rect seenPart(graphics::Rect rect) const;
    graphics::Rect seenPartOfSelected() const;
    // Where a key acts on the selected widget, in the host view: in a text input where the text
    // goes (a square of the caret's line height about the caret, within the input's visible box),
    // else the whole widget; within its page. In sight: as much of it as the area holds, and
    // nothing the screen lays over the pages on it.
    graphics::Rect keySpotInHost() const;
    bool keySpotInSight() const;
    // Before a key changes the selected widget's value (typing, Return, Space, a pick in its
    // list): a widget whose key spot is not in sight is first scrolled wholly into sight where it
    // fits, and so that the spot is; one that nothing brings into sight ends its filling, its
    // value kept, and the key is refused.
    bool selectedMayTakeKey();
    void textFieldDidEndOnExit();
    void didTapWidgetByKeyboard();
    void fieldDidFinishCalculate();
    void keyboardWillShow(const foundation::Dictionary* info);
    void keyboardWillHide(const foundation::Dictionary* info);
    void dismissPopover(bool animated);
    // The text the inline input shows again after a reset.
    void showContentInInput();
    void redrawOverlay();
    void overlayTakesKeyboard();
    bool inputHoldsKeyboard() const;
    // The inline input or the page's widget overlay has the keyboard.
    bool formHoldsKeyboard() const;
    void postValueChanged(ZELFormWidget* widget);
    // The input's text as the field's value: the commit sequence of a text field, a text view's text.
    void commitInput(ui::View& input);
    // Writes the changed widgets of the loaded pages, and the form when a field of another page changed.
    void storeChanges();
    ui::View* overlay() const;

    ZELFormInteractiveHost& host_;
    bool hilightFormFields_ = true;
    std::shared_ptr<ui::Toolbar> widgetToolBar_;
    std::shared_ptr<ui::SegmentedControl> segment_;
    std::shared_ptr<ZELLinkActionResetForm> actionResetForm_;
    std::shared_ptr<ZELFormWidget> selectedWidget_;
    std::shared_ptr<ui::PopoverController> popoverController_;
    std::shared_ptr<ZELPDFPageView> activePageView_;
    std::shared_ptr<ui::View> activeText_;
    // An input whose filling ended while it was taking a key, kept until another is made.
    std::shared_ptr<ui::View> retiredInput_;
    // The text widget the inline input edits.
    std::shared_ptr<ZELFormWidgetText> inputWidget_;
    std::shared_ptr<ui::ScrollView> textViewHolder_;
    std::shared_ptr<ui::AlertView> alert_;
    float keyboardHeight_ = 0;
    bool needToHideWidgetToolbarWhenKeyboardDissmised_ = false;
    // Above zero while a widget is selected or the filling ends: the page moves that causes are its own.
    int busy_ = 0;
    std::vector<foundation::NotificationToken> observers_;
};
