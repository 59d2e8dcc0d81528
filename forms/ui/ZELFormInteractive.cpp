/*
 * Drives the filling of forms: at most one page view and one of its widgets are active, and taps,
 * keys, the tool bar and popovers act on that pair. A tap opens a text input or a choice popover,
 * or works a button; Tab and the tool bar go through changeField to moveSelectionTo. New values
 * are announced first and stored by storeChanges afterwards. A text input commits when it gives up
 * the keyboard, so the code that ends filling makes it resign before the widget or the page view
 * is forgotten.
 */
#include "forms/ui/ZELFormInteractive.h"

#include <algorithm>

#include "app/categories/FontLineHeight.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldButton.h"
#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "forms/ZELFormTextEntry.h"
#include "forms/ZELFormWidgetButton.h"
#include "forms/ZELFormWidgetChoice.h"
#include "forms/ZELFormWidgetText.h"
#include "forms/ZELJSEvent.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkActionJavaScript.h"
#include "forms/links/ZELLinkActionNamed.h"
#include "forms/links/ZELLinkActionResetForm.h"
#include "forms/links/ZELLinkActionSubmitForm.h"
#include "forms/links/ZELLinkActionURI.h"
#include "forms/ZELFormFieldSelection.h"
#include "forms/ui/ZELFormInteractiveHost.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "pageview/ZELPDFPageView.h"
#include "pageview/layers/ZELPageOverlayView.h"
#include "pageview/layers/ZELTiledView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"

namespace {

constexpr const char* kAlertTitle = "Lumora Pro";
// The page turning type in which the host's canvas does the scrolling and carries the text input;
// in the others the page view does both.
constexpr int kContinuous = 2;

std::shared_ptr<ZELPDFPageView> sharedPageView(ZELPDFPageView& view) {
    return std::dynamic_pointer_cast<ZELPDFPageView>(view.shared_from_this());
}

bool isTextWidget(const ZELFormWidget* widget) { return dynamic_cast<const ZELFormWidgetText*>(widget) != nullptr; }

// The page's own order is kept, and changeField uses it as the Tab order. Widgets that are not
// form widgets are left out, and a view without a page gives an empty list.
std::vector<std::shared_ptr<ZELFormWidget>> widgetsOf(ZELPDFPageView& view) {
    std::vector<std::shared_ptr<ZELFormWidget>> widgets;
    if (!view.page()) return widgets;
    if (const auto list = view.page()->getPageWidget())
        for (const auto& widget : *list)
            if (auto form = std::dynamic_pointer_cast<ZELFormWidget>(widget)) widgets.push_back(form);
    return widgets;
}

// Marks work during which visibleAreaDidChange must not end the filling, as when the form scrolls
// by itself. It counts because the calls nest: moveSelectionTo inside changeField raises the count
// to 2, and its return leaves 1, so the outer work stays protected.
struct Busy {
    explicit Busy(int& count) : count_(count) { ++count_; }
    ~Busy() { --count_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    // Refers to the controller's own counter, so the controller must outlive the guard. Functions
    // that also hold `keep` declare it first, since locals are destroyed in reverse order.
    int& count_;
};

}  // namespace

// The observers need a weak pointer to the finished object, which a constructor can't take from
// itself. They are therefore added here, and a controller built directly would hear no
// notifications.
std::shared_ptr<ZELFormInteractive> ZELFormInteractive::make(ZELFormInteractiveHost& host) {
    auto controller = std::make_shared<ZELFormInteractive>(host);
    std::weak_ptr<ZELFormInteractive> weak = controller;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto observe = [&](const char* name, std::function<void(ZELFormInteractive&, const foundation::Notification&)> act) {
        controller->observers_.push_back(
            center.addObserverForName(name, nullptr, [weak, act](const foundation::Notification& notification) {
                // The lock holds the controller for the length of the handler, even if the handler
                // makes its last owner let go.
                if (auto self = weak.lock()) act(*self, notification);
            }));
    };
    observe(ui::KeyboardWillShowNotification,
            [](ZELFormInteractive& self, const foundation::Notification& n) { self.keyboardWillShow(n.userInfo().get()); });
    observe(ui::KeyboardWillHideNotification,
            [](ZELFormInteractive& self, const foundation::Notification& n) { self.keyboardWillHide(n.userInfo().get()); });
    observe(ZELPageOverlayView::kSelectSpaceNotification,
            [](ZELFormInteractive& self, const foundation::Notification&) { self.didTapWidgetByKeyboard(); });
    observe(ZELPageOverlayView::kSelectEnterNotification,
            [](ZELFormInteractive& self, const foundation::Notification&) {
                if (self.isActive()) self.changeField(false);
            });
    observe(ZELForm::kFieldsDidFinishCalculateNotification,
            [](ZELFormInteractive& self, const foundation::Notification&) { self.fieldDidFinishCalculate(); });
    return controller;
}

ZELFormInteractive::ZELFormInteractive(ZELFormInteractiveHost& host) : host_(host) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // A setting that was never stored counts as on, so its presence is checked before its value.
    hilightFormFields_ = defaults.objectForKey("ZELHighlightFormFields") ? defaults.boolForKey("ZELHighlightFormFields") : true;

    ui::View& view = host_.formHostView();
    const graphics::Rect bounds = view.bounds();
    // The bar starts just below the host's bottom edge. Its position tells whether it is out of
    // view: in a host 600 high it is parked at y 600, and showWidgetToolbar tests for that.
    widgetToolBar_ = std::make_shared<ui::Toolbar>(graphics::Rect{0, bounds.height(), bounds.width(), kToolbarHeight});
    widgetToolBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    widgetToolBar_->setBackgroundColor(graphics::Color::rgb(0.82f, 0.84f, 0.87f));
    segment_ = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{
        foundation::localizedString("Previous"), foundation::localizedString("Next")});
    segment_->setMomentary(true);
    segment_->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    segment_->setFrame({0, 0, 150, 30});
    segment_->addHandler(
        [this](ui::Control&) {
            const int index = segment_->selectedSegmentIndex();
            // A negative index means no segment is chosen and is ignored. Index 0 is Previous and
            // 1 is Next.
            if (index >= 0) changeField(index == 0);
        },
        ui::ControlEventValueChanged);
    auto reset = std::make_shared<ui::BarButtonItem>("Reset Field", ui::BarButtonItemStyle::Bordered);
    reset->setHandler([this](ui::BarButtonItem&) { keyboardToolBarDoResetField(); });
    auto done = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Done);
    done->setHandler([this](ui::BarButtonItem&) { keyboardToolBarDoCancel(); });
    widgetToolBar_->setItems({std::make_shared<ui::BarButtonItem>(segment_), reset,
                              std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace), done});
    view.addSubview(widgetToolBar_);
}

ZELFormInteractive::~ZELFormInteractive() {
    // The observers go first, so that no notification starts work on an object being taken apart.
    observers_.clear();
    // No button has the index -1. The alert's handler also finds its weak pointer expired by now
    // and returns at once.
    if (alert_) alert_->dismissWithClickedButtonIndex(-1, false);
    if (popoverController_) {
        popoverController_->setDelegate(nullptr);
        popoverController_->dismissPopoverAnimated(false);
    }
    // The input holds this object as a plain delegate pointer, so the link is cut before its
    // holder is taken off the screen and could report an end of editing.
    if (auto* field = dynamic_cast<ui::TextField*>(activeText_.get())) field->setDelegate(nullptr);
    if (auto* text = dynamic_cast<ui::TextView*>(activeText_.get())) text->setTextViewDelegate(nullptr);
    if (textViewHolder_) textViewHolder_->removeFromSuperview();
    if (widgetToolBar_) widgetToolBar_->removeFromSuperview();
}

// --- helpers ---

ui::View* ZELFormInteractive::overlay() const {
    // The view that stands for the widgets of the page: its widget layer where one exists,
    // otherwise the page view itself. The pointer is borrowed from the active page view and is
    // null without one.
    if (!activePageView_) return nullptr;
    if (const auto& image = activePageView_->imageView())
        if (image->widgetView()) return image->widgetView().get();
    return activePageView_.get();
}

void ZELFormInteractive::redrawOverlay() {
    if (activePageView_) activePageView_->redrawWidgetAnnots();
}

bool ZELFormInteractive::inputHoldsKeyboard() const { return activeText_ && activeText_->isFirstResponder(); }

// True for an open input as well as for a button or choice held through the overlay.
// keyboardWillShow uses it to tell the form's keyboard from another input's.
bool ZELFormInteractive::formHoldsKeyboard() const {
    if (inputHoldsKeyboard()) return true;
    ui::View* target = overlay();
    return target && target->isFirstResponder();
}

void ZELFormInteractive::overlayTakesKeyboard() {
    // Without an overlay there is nothing to hand the keyboard to, and the step below still ends
    // the input.
    if (ui::View* target = overlay()) target->becomeFirstResponder();
    // A text input that would not let go keeps its value out of the field: end it here.
    if (inputHoldsKeyboard()) activeText_->resignFirstResponder();
}

// Null is accepted because a reset may come upon no field that has a widget to announce.
void ZELFormInteractive::postValueChanged(ZELFormWidget* widget) {
    if (!widget) return;
    foundation::NotificationCenter::defaultCenter().postNotificationName(ZELForm::kFieldValueChangedNotification, widget);
}

void ZELFormInteractive::storeChanges() {
    std::vector<ZELPDFPageView*> views = host_.formLoadedPageViews();
    // The active page view may be missing from the host's list, and its changes have to be stored
    // too. It is added only if absent, so no page is stored twice.
    if (activePageView_ && std::find(views.begin(), views.end(), activePageView_.get()) == views.end())
        views.push_back(activePageView_.get());
    bool stored = false;
    // The update stands before the `||` on purpose: the other way round, the first page that
    // stored something would keep the later pages from being asked.
    for (ZELPDFPageView* view : views)
        if (view && view->page()) stored = view->page()->updateFormChangeIntoDatabase() || stored;
    if (stored) return;
    // A field changed only on a page not loaded (a calculation's) reaches the store with the form.
    auto document = host_.formDocument();
    auto form = document ? std::dynamic_pointer_cast<ZELForm>(document->getAcroForm()) : nullptr;
    if (!form) return;
    // Nothing was stored through the pages, so the form is written only if some field is still
    // marked as modified.
    const auto fields = form->allFields();
    if (std::any_of(fields.begin(), fields.end(), [](const auto& field) { return field->isModified(); }))
        document->updateAcroForm();
}

// An open input keeps the keyboard here: its text is committed while editing goes on. commitInput
// ends in storeChanges itself, so both branches store.
void ZELFormInteractive::storePendingChanges() {
    if (inputHoldsKeyboard())
        commitInput(*activeText_);
    else
        storeChanges();
}

void ZELFormInteractive::dismissPopover(bool animated) {
    if (!popoverController_) return;
    // The member is emptied before the dismissal, so a call that comes back in finds no popover
    // and returns. The delegate is cleared as well, so this dismissal is not reported here as one
    // by the user.
    auto popover = std::move(popoverController_);
    popover->setDelegate(nullptr);
    popover->dismissPopoverAnimated(animated);
}

// Page coordinates become coordinates of the active page view, rounded to whole units. Without a
// page view or a selected widget the result is an empty rectangle.
graphics::Rect ZELFormInteractive::widgetRectInPageView() const {
    if (!activePageView_ || !selectedWidget_) return {};
    return activePageView_->convertPageRectToScreenRect(selectedWidget_->Rect()).integral();
}

graphics::Rect ZELFormInteractive::selectedRectInHost() const {
    if (!activePageView_) return {};
    return activePageView_->convertRectToView(widgetRectInPageView(), &host_.formHostView());
}

graphics::Rect ZELFormInteractive::visibleArea() const {
    graphics::Rect area = host_.formVisibleRect();
    // The bar takes its strip from the bottom of the area. With the area from 0 to 600 and the bar
    // at 556 the height becomes 556, while a bar parked at 600 takes nothing. A bar above the
    // area's top leaves a height of 0 instead of a negative one.
    const graphics::Rect bar = widgetToolBar_->frame();
    if (!widgetToolBar_->isHidden() && bar.minY() < area.maxY())
        area.size.height = std::max(0.f, bar.minY() - area.minY());
    return area;
}

// Clips a rectangle in host coordinates to the visible area and to the active page view. Views
// laid over the page are not taken off here; the callers compare those separately.
graphics::Rect ZELFormInteractive::seenPart(graphics::Rect rect) const {
    if (!activePageView_) return {};
    const graphics::Rect page = activePageView_->convertRectToView(activePageView_->bounds(), &host_.formHostView());
    return visibleArea().intersection(page).intersection(rect);
}

graphics::Rect ZELFormInteractive::seenPartOfSelected() const { return seenPart(selectedRectInHost()); }

// The place where a key would show its effect: the surroundings of the caret in an open input,
// otherwise the whole widget. A tall text box may thus be partly hidden and still take keys, as
// long as the line being typed can be seen.
graphics::Rect ZELFormInteractive::keySpotInHost() const {
    if (!activePageView_ || !selectedWidget_) return {};
    ui::View& host = host_.formHostView();
    graphics::Rect spot = selectedRectInHost();
    std::optional<graphics::Rect> caret;
    if (const auto* field = dynamic_cast<const ui::TextField*>(activeText_.get())) caret = field->caretRect();
    if (const auto* view = dynamic_cast<const ui::TextView*>(activeText_.get())) caret = view->caretRect();
    if (caret) {
        // A character's room either side of the caret, on its line, within the input's visible box.
        const float h = caret->height();
        const graphics::Rect box = activeText_->bounds();
        // A caret at x 50 to 52, 20 high, gives a square from x 41 to 61 on its line. If the caret
        // is scrolled out of the input, the intersection is empty and the whole box is used
        // instead.
        const graphics::Rect room = graphics::Rect{caret->midX() - h / 2, caret->minY(), h, h}.intersection(box);
        spot = activeText_->convertRectToView(room.isEmpty() ? box : room, &host);
    }
    // Parts that stick out beyond the page's image are cut off, as no scrolling could be asked to
    // show them.
    if (const auto& image = activePageView_->imageView())
        spot = spot.intersection(image->convertRectToView(image->bounds(), &host));
    return spot;
}

namespace {

// Float rounding left aside where a rectangle is compared with the edges it was moved to.
constexpr float kRounding = 0.01f;

// Rectangles that merely touch do not overlap. moveIntoSight relies on this when it sets a
// rectangle edge to edge with a cover.
bool overlaps(const graphics::Rect& a, const graphics::Rect& b) {
    const graphics::Rect both = a.intersection(b);
    return !both.isNull() && both.width() > kRounding && both.height() > kRounding;
}

// Containment with the same tolerance on all four sides, so a rectangle moved exactly to an edge
// is not rejected for a rounding error.
bool within(const graphics::Rect& rect, const graphics::Rect& area) {
    return rect.minX() >= area.minX() - kRounding && rect.maxX() <= area.maxX() + kRounding &&
           rect.minY() >= area.minY() - kRounding && rect.maxY() <= area.maxY() + kRounding;
}

}  // namespace

// A spot of 20 by 20 has to be seen whole, but one 800 high in an area of 500 passes with 500
// seen, since no scrolling could show more. An empty visible part fails, and so does a cover that
// overlaps the part anywhere.
bool ZELFormInteractive::keySpotInSight() const {
    const graphics::Rect spot = keySpotInHost(), area = visibleArea(), part = seenPart(spot);
    // As much of it as the area holds, and nothing laid over it.
    if (part.isEmpty() || part.width() < std::min(spot.width(), area.width()) - kRounding ||
        part.height() < std::min(spot.height(), area.height()) - kRounding)
        return false;
    const auto covers = host_.formCoveringRects();
    return std::none_of(covers.begin(), covers.end(), [&](const auto& cover) { return overlaps(part, cover); });
}

// Works out how far the content offset has to change and scrolls nothing itself. The rectangle is
// in host coordinates, as are the visible area and the covers. Increasing the offset by d moves
// the rectangle by -d on the screen.
graphics::Point ZELFormInteractive::moveIntoSight(graphics::Rect rect, const ZELScrollView& scroller) const {
    const graphics::Rect area = visibleArea();
    constexpr float kMargin = 10;
    // The least move along one axis that brings [low, high] within [from, to], a margin inside
    // where there is room; what does not fit shows from its start.
    auto move = [](float low, float high, float from, float to) {
        // From 0 to 300 with a rectangle 40 long there is room for both margins, so the range
        // becomes 10 to 290.
        if (to - from > 2 * kMargin + (high - low)) {
            from += kMargin;
            to -= kMargin;
        }
        // In that range a rectangle at -5 to 35 gives -15 and lands at 10 to 50, and one at 280 to
        // 320 gives 30 and ends at 290. One that is longer than the range is lined up by its
        // start.
        if (low < from || high - low > to - from) return low - from;
        return high > to ? high - to : 0.f;
    };
    graphics::Point d{move(rect.minX(), rect.maxX(), area.minX(), area.maxX()),
                      move(rect.minY(), rect.maxY(), area.minY(), area.maxY())};
    // Out from under what covers the pages: beside, above or below it, the least way the
    // scrolling range allows that stays within the area, a margin off it where there is room.
    // The content moves by d, the rectangle by -d.
    const graphics::Point offset = scroller.contentOffset();
    // validateContentOffset returns the nearest offset the scroller allows. A target that comes
    // back unchanged, within rounding, can therefore be scrolled to.
    auto reachable = [&](graphics::Point move) {
        const graphics::Point to{offset.x + move.x, offset.y + move.y}, valid = scroller.validateContentOffset(to);
        return std::abs(valid.x - to.x) <= kRounding && std::abs(valid.y - to.y) <= kRounding;
    };
    // The covers are taken in turn, and d carries over, so each one is judged by where the earlier
    // moves have put the rectangle.
    for (const graphics::Rect& cover : host_.formCoveringRects()) {
        const graphics::Rect at = rect.offset(-d.x, -d.y);
        if (!overlaps(at, cover)) continue;
        std::optional<graphics::Point> best;
        // Standing clear by the margin is preferred. Edge to edge is tried only when none of the
        // four ways works with the margin.
        for (const float margin : {kMargin, 0.f}) {
            // With the rectangle at x 100 to 140 and a cover at 120 to 200, the first way is 120 -
            // 10 - 140 = -30, to the left, and the second 200 + 10 - 100 = 110, to the right. The
            // shorter one wins if it stays in the area and can be scrolled to.
            const graphics::Point ways[] = {{cover.minX() - margin - at.maxX(), 0},
                                            {cover.maxX() + margin - at.minX(), 0},
                                            {0, cover.minY() - margin - at.maxY()},
                                            {0, cover.maxY() + margin - at.minY()}};
            for (const graphics::Point& way : ways)
                if (within(at.offset(way.x, way.y), area) && reachable({d.x - way.x, d.y - way.y}) &&
                    (!best || std::abs(way.x) + std::abs(way.y) < std::abs(best->x) + std::abs(best->y)))
                    best = way;
            if (best) break;
        }
        // A way moves the rectangle and d moves the content, hence the minus sign: a way of -30
        // adds 30 to d. With no way out d stays as it was, and selectedMayTakeKey deals with a
        // spot that is still covered.
        if (best) d = {d.x - best->x, d.y - best->y};
    }
    return d;
}

// --- taps ---

void ZELFormInteractive::pageViewDidTapWidget(ZELPDFPageView& pageView,
                                              const std::shared_ptr<ZELPDFFormWidgetProtocol>& tapped) {
    auto widget = std::dynamic_pointer_cast<ZELFormWidget>(tapped);
    if (!widget) return;
    // Ending an input or running a button's action reaches scripts, listeners and the host, which
    // may drop the last reference to this controller before the function is done.
    auto keep = shared_from_this();
    const Busy busy(busy_);
    auto view = sharedPageView(pageView);
    // Filling on the other page is ended in full before the new page view is noted, because that
    // call clears both the selected widget and the active page view.
    if (activePageView_ && activePageView_ != view) deselectWidgetAndHideKeyboardInActivePageView();
    activePageView_ = view;
    pageView.setFormFilling(true);
    showWidgetToolbar();
    if (selectedWidget_) selectedWidget_->setIsEditing(false);
    if (!isTextWidget(widget.get())) {
        // Held through the page's overlay, as a widget reached by Tab: Space acts on it, Undo and
        // Redo on nothing. Taken before the widget is selected, so the keys' coming scrolls nothing.
        selectedWidget_.reset();
        overlayTakesKeyboard();
    } else if (inputHoldsKeyboard()) {
        // From one text widget to another, the old input hands over the keyboard and so commits
        // while inputWidget_ still names its widget.
        overlayTakesKeyboard();
    }
    removeTextInputField();

    auto* button = dynamic_cast<ZELFormWidgetButton*>(widget.get());
    // A push button is shown pressed for a moment before its action runs. Other kinds of widget
    // need no delay and go on to processWidget.
    if (button && button->btnType() == ZELFormButtonTypePush) {
        selectedWidget_ = widget;
        auto annotation = widget->annot();
        if (annotation) annotation->setObject(foundation::Number::numberWithBool(true), "isHighlight");
        redrawOverlay();
        std::weak_ptr<ZELFormInteractive> weak = keep;
        std::weak_ptr<ZELPDFPageView> tappedIn = view;
        // The widget is held strongly and the other two weakly. The highlight thus comes off the
        // annotation even if the controller or the page view has gone in the meantime.
        foundation::dispatchAfter(kPushButtonDelay, foundation::DispatchQueue::mainQueue(), [weak, tappedIn, widget] {
            auto self = weak.lock();
            if (auto annotation = widget->annot()) annotation->removeObjectForKey("isHighlight");
            auto pageView = tappedIn.lock();
            if (pageView) pageView->redrawWidgetAnnots();
            // The action belongs to the page view it was tapped in, or to none.
            if (self && pageView && self->activePageView_ == pageView) self->processWidgetButton(widget, *pageView);
        });
        return;
    }
    processWidget(widget, pageView);
}

// Picks the handler by the widget's actual class; a widget of another class is left alone.
void ZELFormInteractive::processWidget(const std::shared_ptr<ZELFormWidget>& widget, ZELPDFPageView& pageView) {
    if (dynamic_cast<ZELFormWidgetButton*>(widget.get()))
        processWidgetButton(widget, pageView);
    else if (isTextWidget(widget.get()))
        processWidgetText(widget, pageView);
    else if (dynamic_cast<ZELFormWidgetChoice*>(widget.get()))
        processWidgetChoice(widget, pageView);
}

void ZELFormInteractive::showWidgetToolbar() {
    ui::View& view = host_.formHostView();
    const graphics::Rect bounds = view.bounds();
    // A bar that ends within the host is already up, perhaps raised above the keyboard, and keeps
    // its place. In a host 600 high a parked bar ends beyond 600 and is brought to the bottom.
    if (widgetToolBar_->frame().maxY() <= bounds.height()) return;
    widgetToolBar_->setFrame({0, bounds.height() - kToolbarHeight, bounds.width(), kToolbarHeight});
    widgetToolBar_->setHidden(false);
    view.bringSubviewToFront(widgetToolBar_.get());
}

// --- text widgets ---

void ZELFormInteractive::processWidgetText(const std::shared_ptr<ZELFormWidget>& widget, ZELPDFPageView& pageView) {
    dismissPopover(false);
    widget->setIsEditing(true);
    selectedWidget_ = widget;
    redrawOverlay();
    removeTextInputField();
    // A read-only text widget can be selected, and so reached by Tab, but gets no input.
    if (widget->isReadOnly()) return;
    auto text = std::dynamic_pointer_cast<ZELFormWidgetText>(widget);
    ZELFormFieldText* field = text->textField();

    // Rich text is edited in a controller of its own. Its end comes back through
    // ZELFormRichTextControllerDidFinishEditTextFrom, so no inline input is made.
    if (field->isRichText()) {
        auto editor = std::make_shared<ZELFormRichTextController>(text);
        editor->setFormDelegate(this);
        host_.formPresentModal(std::make_shared<ui::NavigationController>(editor));
        return;
    }

    const graphics::Rect rect = widgetRectInPageView();
    // The holder takes the widget's place and the input fills the holder from its origin. Later
    // moves then need to change only the holder's frame, and the input's resizing mask follows.
    const graphics::Rect inner{0, 0, rect.width(), rect.height()};
    const graphics::Color background = hilightFormFields_ ? graphics::Color::rgb(1, 252 / 255.f, 217 / 255.f)
                                                          : graphics::Color::white();
    // The field's number is limited to 0 to 2 before the cast, so 5 becomes 2 and -1 becomes 0
    // rather than a value the switch of alignments doesn't know.
    const auto alignment = static_cast<graphics::TextAlignment>(std::clamp(field->textAlignment(), 0, 2));
    // What both kinds of input take from the field.
    auto configure = [&](auto& input) {
        input.setSecureTextEntry(field->password());
        input.setTextAlignment(alignment);
        input.setTextColor(widget->fontColor());
        if (field->isNumberField()) input.setKeyboardType(ui::KeyboardType::NumberPad);
        input.setText(field->content());
        input.setBackgroundColor(background);
    };
    if (field->multiline()) {
        auto input = std::make_shared<ui::TextView>(inner);
        input->setContentInset({0, -10, 0, -10});
        input->setTextViewDelegate(this);
        configure(*input);
        activeText_ = input;
    } else {
        auto input = std::make_shared<ui::TextField>(inner);
        input->setReturnKeyType(ui::ReturnKeyType::Next);
        input->setDelegate(this);
        std::weak_ptr<ZELFormInteractive> weak = weak_from_this();
        // The handler is owned by the input and the input by this controller, so it gets a weak
        // pointer rather than making a circle.
        input->addHandler(
            [weak](ui::Control&) {
                if (auto self = weak.lock()) self->textFieldDidEndOnExit();
            },
            ui::ControlEventEditingDidEndOnExit);
        if (field->doNotSpellCheck()) input->setAutocorrectionType(ui::TextAutocorrectionType::No);
        configure(*input);
        activeText_ = input;
    }
    // Set only after the text has been filled in. The delegate methods return early while it is
    // null, so the initial text is not mistaken for typing.
    inputWidget_ = text;
    // An input that selectedMayTakeKey kept alive for the key it was handling is no longer needed
    // once a new one is made.
    retiredInput_.reset();
    activeText_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    textViewHolder_ = std::make_shared<ui::ScrollView>(rect);
    textViewHolder_->addSubview(activeText_);
    // The holder is placed first because the font is fitted to its height. The keyboard comes
    // last, when the input is in the view tree and page view, widget and input are all set for
    // keyboardWillShow.
    placeHolderOverWidget();
    adjustFontSizeActiveTextField();
    activeText_->becomeFirstResponder();
    (void)pageView;
}

// In continuous mode the holder lies on the canvas, so the widget's rectangle is converted to
// canvas coordinates; otherwise it lies on the page view, whose coordinates the rectangle already
// has. It is called again after zooming, and re-parents the holder only if its parent has to
// change.
void ZELFormInteractive::placeHolderOverWidget() {
    if (!textViewHolder_ || !activePageView_) return;
    const graphics::Rect rect = widgetRectInPageView();
    ZELScrollView* canvas = host_.formCanvas();
    if (host_.formPageTurningType() == kContinuous && canvas) {
        textViewHolder_->setFrame(activePageView_->convertRectToView(rect, canvas));
        if (textViewHolder_->superview() != canvas) canvas->addSubview(textViewHolder_);
    } else {
        textViewHolder_->setFrame(rect);
        if (textViewHolder_->superview() != activePageView_.get()) activePageView_->addSubview(textViewHolder_);
    }
}

void ZELFormInteractive::adjustFontSizeActiveTextField() {
    if (!activeText_ || !inputWidget_ || !activePageView_) return;
    // Font sizes are given for the unzoomed page: 10 points at a zoom of 1.5 are shown as 15.
    const float zoom = activePageView_->virtualZoom();
    auto* field = dynamic_cast<ui::TextField*>(activeText_.get());
    auto* view = dynamic_cast<ui::TextView*>(activeText_.get());
    const graphics::Font& widgetFont = inputWidget_->fontName();
    const float height = textViewHolder_ ? textViewHolder_->bounds().height() : 0;
    graphics::Font font;
    if (!widgetFont.fontName().empty()) {
        const float size = widgetFont.pointSize();
        // Size 0 lets the text fit its field. In a single line the font is chosen for the holder's
        // height less 2, which is a screen height already and so is not zoomed again. A multiline
        // input takes 12 times the zoom instead, 24 at a zoom of 2.
        if (field && size == 0)
            font = LineHeight::fontName(widgetFont.fontName(), height - 2);
        else
            font = widgetFont.withSize((size == 0 ? 12 : size) * zoom);
    } else {
        const std::string name = field ? field->font().fontName() : view ? view->font().fontName() : "Helvetica";
        const float size = field ? LineHeight::fontName(name, height - 2).pointSize() : 12;
        font = graphics::Font(name, size * zoom);
    }
    // A very low holder can lead to a size of zero or less, which is replaced by 12.
    if (font.pointSize() <= 0) font = font.withSize(12);
    if (field) field->setFont(font);
    if (view) view->setFont(font);
}

void ZELFormInteractive::removeTextInputField() {
    if (!activeText_) return;
    // The members are emptied before the keyboard is given up, so calls that come back in during
    // the commit see no input and can't remove it twice. The locals keep both views alive until
    // the end.
    auto input = std::move(activeText_);
    auto holder = std::move(textViewHolder_);
    // Ending the input commits it while its widget is still known.
    if (input->isFirstResponder()) input->resignFirstResponder();
    // The delegates are cut after the input has resigned: cut earlier, the end of editing would
    // not be reported and the typed text would be lost.
    if (auto* field = dynamic_cast<ui::TextField*>(input.get())) field->setDelegate(nullptr);
    if (auto* text = dynamic_cast<ui::TextView*>(input.get())) text->setTextViewDelegate(nullptr);
    inputWidget_.reset();
    input->removeFromSuperview();
    if (holder) holder->removeFromSuperview();
}

// Copies the field's value into the open input after a reset. Otherwise the old text would stay
// there and be committed over the reset value when the input ends.
void ZELFormInteractive::showContentInInput() {
    if (!inputWidget_ || !activeText_) return;
    const std::string content = inputWidget_->textField()->content();
    if (auto* field = dynamic_cast<ui::TextField*>(activeText_.get())) field->setText(content);
    if (auto* view = dynamic_cast<ui::TextView*>(activeText_.get())) view->setText(content);
}

// --- the key-stroke chain ---

void ZELFormInteractive::textFieldDidBeginEditing(ui::TextField&) {}

bool ZELFormInteractive::textFieldShouldChangeCharactersInRange(ui::TextField& input, ui::Range range,
                                                                const std::string& replacement) {
    // Asking may itself end the filling and take the input down, which is why a refusal returns
    // before the field is used.
    if (!inputWidget_ || !selectedMayTakeKey()) return false;
    ZELFormFieldText* field = inputWidget_->textField();
    if (replacement == "\n" && !field->multiline()) {
        // Return in a single line moves to the next widget. The keyboard that hides on the way
        // must not take the tool bar along, which keyboardWillHide checks by this flag.
        needToHideWidgetToolbarWhenKeyboardDissmised_ = false;
        return true;
    }
    const std::string& current = input.text();
    const int maxLen = field->maxLen();
    if (maxLen > 0) {
        // With a limit of 5, replacing two units of \"abcd\" by three gives 4 - 2 + 3 = 5 and is
        // allowed, while four would give 6 and be refused. Lengths are UTF-16 units, like the
        // range. The min keeps the unsigned subtraction from wrapping when the range is longer
        // than the text.
        const std::size_t length = ui::utf16Length(current) - std::min(range.length, ui::utf16Length(current)) +
                                   ui::utf16Length(replacement);
        if (length > std::size_t(maxLen)) return false;
    }
    // Without a key-stroke script the input makes the change by itself. With one, the script is
    // given the old text, the replacement and the range it covers, and its answer decides.
    if (field->keyStrokeJS().empty()) return true;
    ZELFormTextEntry entry;
    entry.value = current;
    entry.change = replacement;
    entry.selStart = int(range.location);
    entry.selEnd = int(range.end());
    return ZELFormTextEntry::step(*field, entry, inputWidget_.get());
}

void ZELFormInteractive::textFieldDidEndEditing(ui::TextField& input) { commitInput(input); }

bool ZELFormInteractive::textFieldShouldReturn(ui::TextField&) { return selectedMayTakeKey(); }

bool ZELFormInteractive::textViewShouldChangeTextInRange(ui::TextView&, ui::Range, const std::string&) {
    // Only visibility is asked for here. The length limit of a multiline field is applied after
    // the change, in textViewDidChange.
    return selectedMayTakeKey();
}

// Moves the text of an open or ending input into its field and stores it. The input is passed in
// because removeTextInputField has already emptied activeText_ by then, while inputWidget_ is
// still set.
void ZELFormInteractive::commitInput(ui::View& input) {
    if (!inputWidget_) return;
    // A copy of the pointer keeps the widget alive if a script or listener ends the input during
    // the commit.
    auto widget = inputWidget_;
    if (auto* field = dynamic_cast<ui::TextField*>(&input)) {
        ZELFormTextEntry entry;
        entry.value = field->text();
        entry.willCommit = true;
        // Accepted: the field takes the value and the change is posted; refused: the old value stays.
        if (ZELFormTextEntry::step(*widget->textField(), entry, widget.get())) widget->setModified(true);
    } else if (auto* view = dynamic_cast<ui::TextView*>(&input)) {
        // Multiline text is written to the widget directly, without the commit step of a single
        // line, so the change has to be posted here.
        widget->setContent(view->text());
        postValueChanged(widget.get());
    }
    storeChanges();
    if (activePageView_) activePageView_->redrawWidgetAnnots();
}

void ZELFormInteractive::textFieldDidEndOnExit() {
    if (!activeText_) return;
    // The value is committed before the selection moves, so scripts and listeners have run by the
    // time the next widget is chosen.
    activeText_->resignFirstResponder();
    changeField(false);
}

void ZELFormInteractive::textViewDidChange(ui::TextView& input) {
    if (!inputWidget_) return;
    const int maxLen = inputWidget_->textField()->maxLen();
    if (maxLen <= 0) return;
    const std::string& text = input.text();
    // Text over the limit loses its end: with a limit of 10, 14 pasted units leave the first 10. A
    // limit of 0 or less means none. Setting the shortened text can't start a loop, because it no
    // longer exceeds the limit.
    if (ui::utf16Length(text) > std::size_t(maxLen)) input.setText(ui::substringWithRange(text, {0, std::size_t(maxLen)}));
}

void ZELFormInteractive::textViewDidEndEditing(ui::TextView& input) { commitInput(input); }

// --- choices ---

void ZELFormInteractive::processWidgetChoice(const std::shared_ptr<ZELFormWidget>& widget, ZELPDFPageView& pageView) {
    // The former popover goes before the new one takes its place in popoverController_.
    dismissPopover(true);
    widget->setIsEditing(true);
    selectedWidget_ = widget;
    redrawOverlay();
    auto choice = std::dynamic_pointer_cast<ZELFormWidgetChoice>(widget);
    auto list = std::make_shared<ZELFormChoiceController>(choice);
    list->setDelegate(this);
    popoverController_ = std::make_shared<ui::PopoverController>(list);
    popoverController_->setDelegate(this);
    popoverController_->setPopoverContentSize(list->listSize());
    // Touches on these views get through while the popover is open, so Previous, Next and Done
    // keep working. The bar's subviews and their subviews are listed as well as the bar itself.
    std::vector<std::weak_ptr<ui::View>> passthrough{widgetToolBar_};
    for (const auto& sub : widgetToolBar_->subviews()) {
        passthrough.push_back(sub);
        for (const auto& inner : sub->subviews()) passthrough.push_back(inner);
    }
    popoverController_->setPassthroughViews(std::move(passthrough));
    ui::View& view = host_.formHostView();
    // The popover is shown from the host view, so the widget's rectangle is converted from the
    // page view it was tapped in.
    const graphics::Rect rect = pageView.convertRectToView(widgetRectInPageView(), &view).integral();
    popoverController_->presentPopoverFromRect(rect, &view, ui::PopoverArrowDirectionAny, true);
}

void ZELFormInteractive::ZELFormChoiceControllerDidUpdateValue(ZELFormWidgetChoice& widget) {
    // Closing the popover or a listener's answer to the change may release this controller while
    // it is still at work.
    auto keep = shared_from_this();
    widget.setModified(true);
    // The change is posted before it is stored, so that values which listeners set in answer are
    // stored in the same pass.
    postValueChanged(&widget);
    storeChanges();
    redrawOverlay();
    // One pick settles a single choice. A multiselect list stays open for further picks.
    if (!widget.choiceField()->multiselect()) dismissPopover(true);
}

// --- buttons ---

void ZELFormInteractive::processWidgetButton(const std::shared_ptr<ZELFormWidget>& widget, ZELPDFPageView&) {
    auto keep = shared_from_this();
    widget->setIsEditing(true);
    redrawOverlay();
    selectedWidget_ = widget;
    auto* button = dynamic_cast<ZELFormWidgetButton*>(widget.get());
    if (!button) return;
    // Buttons that are not push buttons hold a state, which a tap flips. A read-only one stays
    // selected for the keys but keeps its state.
    if (button->btnType() != ZELFormButtonTypePush) {
        if (widget->isReadOnly()) return;
        button->setState(!button->isSelected());
        redrawOverlay();
        postValueChanged(widget.get());
        storeChanges();
        return;
    }
    // A push button has no value to edit, so it stops being drawn as edited before its action
    // runs.
    widget->setIsEditing(false);
    redrawOverlay();
    runPushButtonAction(widget);
}

void ZELFormInteractive::runPushButtonAction(const std::shared_ptr<ZELFormWidget>& widget) {
    // A is the key of an annotation's action in PDF. With no annotation or no usable action
    // nothing happens.
    auto annotation = widget->annot();
    const auto action = ZELLinkAction::linkActionFromActionDict(annotation ? annotation->objectForKey("A") : nullptr);
    if (!action) return;
    switch (action->kind()) {
    case ZELLinkActionKind::ResetForm: {
        auto reset = std::static_pointer_cast<ZELLinkActionResetForm>(action);
        const std::optional<std::string> question = resetQuestion(*reset);
        // No question means that there is nothing to reset, so no alert is shown.
        if (!question) break;
        // The action waits here until the alert is answered, since this function returns first.
        actionResetForm_ = std::move(reset);
        std::weak_ptr<ZELFormInteractive> weak = weak_from_this();
        alert_ = ui::AlertView::showWithBlocks(
            kAlertTitle, *question, std::nullopt, {"YES", "NO"},
            [weak](int index) {
                auto self = weak.lock();
                if (!self) return;
                // Both members are emptied before the reset runs, so that it may bring up an alert
                // of its own without having it cleared afterwards. Answers other than YES, at
                // index 0, just drop the action.
                auto reset = std::move(self->actionResetForm_);
                self->alert_.reset();
                if (index == 0 && reset) self->doResetForm(reset);
            },
            nullptr);
        alert_->setDestructiveButtonIndex(0);
        break;
    }
    case ZELLinkActionKind::SubmitForm:
        host_.formSubmit(std::static_pointer_cast<ZELLinkActionSubmitForm>(action));
        break;
    case ZELLinkActionKind::URI:
        if (const auto& uri = std::static_pointer_cast<ZELLinkActionURI>(action)->URI()) host_.openURILink(*uri);
        break;
    case ZELLinkActionKind::GoTo: {
        auto document = host_.formDocument();
        if (!document) break;
        const int page = document->lookupPageNoFromLinkAction(std::static_pointer_cast<ZELLinkActionGoTo>(action));
        // A page no longer in the document (or never found) is not gone to.
        if (page >= 0 && page < document->pageCount()) host_.formGotoPage(page);
        break;
    }
    case ZELLinkActionKind::JavaScript: {
        // PDF allows a script as a text string or as a stream. A stream's data is extracted
        // through the document, and with neither form the script stays empty and isn't run.
        const auto& value = std::static_pointer_cast<ZELLinkActionJavaScript>(action)->javaScript();
        std::string script;
        if (const std::string* text = foundation::textOf(value)) {
            script = *text;
        } else if (auto stream = foundation::cast<ZELStreamObject>(value)) {
            auto document = host_.formDocument();
            if (auto data = document ? document->extractStreamData(stream) : nullptr)
                script.assign(reinterpret_cast<const char*>(data->bytes().data()), data->bytes().size());
        }
        ZELFormField* field = widget->field();
        ZELFormJavaScriptEngine* engine = field ? field->jsEngine() : nullptr;
        if (script.empty() || !engine) break;
        // One unit of work under the engine's time limit and alert cap.
        engine->beginUnit();
        // The event names this field as its target while the script runs, and is committed before
        // the store is updated so that what it brings about is stored too.
        ZELJSEvent::beginEventWithTarget(field);
        engine->run(script);
        ZELJSEvent::commitEvent();
        // What the script set reaches the store at once, as a typed value does, on any page.
        storeChanges();
        redrawOverlay();
        break;
    }
    case ZELLinkActionKind::Named: {
        const std::string* name = std::static_pointer_cast<ZELLinkActionNamed>(action)->namedText();
        if (!name) break;
        std::string lower = *name;
        // The name is compared without regard to case, so Print and PRINT both match. The
        // parameter is unsigned because std::tolower is undefined for negative characters.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (lower == "print") host_.printDocument();
        break;
    }
    default: break;
    }
}

// --- resetting ---

namespace {

// The fully qualified names of the fields that hold values (those without kids), at most a few.
std::string fieldNames(const std::vector<std::shared_ptr<ZELFormField>>& fields) {
    // Ten names give the first eight followed by \"and 2 more\". Fields with kids are dropped
    // before counting, so they use up none of the eight.
    constexpr std::size_t kShown = 8;
    std::vector<std::string> names;
    for (const auto& field : fields)
        if (field->children().empty()) names.push_back(field->fullName());
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > kShown)
        text += " " + foundation::withArgument(foundation::localizedString("and %@ more"), std::to_string(names.size() - kShown));
    return text;
}

}  // namespace

// Returns the text to ask with, or nothing if there is no form or no field to reset. The wording
// follows from comparing what the action chooses with the whole form.
std::optional<std::string> ZELFormInteractive::resetQuestion(const ZELLinkActionResetForm& action) const {
    auto document = host_.formDocument();
    auto form = document ? std::dynamic_pointer_cast<ZELForm>(document->getAcroForm()) : nullptr;
    if (!form) return std::nullopt;
    const auto chosen = ZELCollectFormFields(*form, action.fields(), action.isExclude());
    const auto all = ZELCollectFormFields(*form, nullptr, false);
    // Nothing the action names exists: it would reset nothing.
    if (chosen.empty()) return std::nullopt;
    // The chosen fields are a part of all fields, so equal counts mean that it is every one,
    // however the action listed them.
    if (chosen.size() == all.size()) return std::string("Do you want to reset all fields?");
    if (!action.isExclude())
        return foundation::withArgument(foundation::localizedString("Do you want to reset these fields: %@?"),
                                        fieldNames(chosen));
    // The exceptions are found by collecting the action's list once more without exclusion, as
    // `chosen` holds everything but them.
    return foundation::withArgument(foundation::localizedString("Do you want to reset all fields except %@?"),
                                    fieldNames(ZELCollectFormFields(*form, action.fields(), false)));
}

void ZELFormInteractive::doResetForm(const std::shared_ptr<ZELLinkActionResetForm>& action) {
    auto document = host_.formDocument();
    auto form = document ? std::dynamic_pointer_cast<ZELForm>(document->getAcroForm()) : nullptr;
    if (!form) return;
    // One notification stands for the whole reset, sent for the first reset field that has a
    // widget. Fields without widgets are reset all the same.
    ZELFormWidget* changed = nullptr;
    // Every selected field, descendants included, each once.
    for (const auto& field : ZELCollectFormFields(*form, action->fields(), action->isExclude())) {
        if (field->isReadOnly()) continue;
        field->resetValue();
        if (!changed && field->widgetCount() > 0) changed = field->getWidgetAtIndex(0).get();
    }
    // The open input is brought up to date before listeners run, so that a commit they cause
    // writes the reset value and not the old text.
    showContentInInput();
    postValueChanged(changed);
    storeChanges();
    redrawOverlay();
}

void ZELFormInteractive::keyboardToolBarDoResetField() {
    if (!selectedWidget_) return;
    std::weak_ptr<ZELFormInteractive> weak = weak_from_this();
    alert_ = ui::AlertView::showWithBlocks(
        kAlertTitle, "Do you want to reset this field?", std::nullopt, {"YES", "NO"},
        [weak](int index) {
            auto self = weak.lock();
            if (!self) return;
            self->alert_.reset();
            // The selection is looked up again when the answer comes, as the widget may have been
            // left while the alert was open. Any button but YES changes nothing.
            if (index != 0 || !self->selectedWidget_) return;
            auto widget = self->selectedWidget_;
            if (widget->isReadOnly()) return;
            widget->field()->resetValue();
            self->showContentInInput();
            self->postValueChanged(widget.get());
            self->storeChanges();
            self->redrawOverlay();
        },
        nullptr);
    alert_->setDestructiveButtonIndex(0);
}

void ZELFormInteractive::doResetAllField() {
    auto document = host_.formDocument();
    auto form = document ? std::dynamic_pointer_cast<ZELForm>(document->getAcroForm()) : nullptr;
    if (!form) return;
    // Resets the form without asking. The steps after it match doResetForm: refresh the input,
    // announce one widget, store and redraw.
    form->resetAllFields();
    showContentInInput();
    ZELFormWidget* any = nullptr;
    for (const auto& field : form->allFields())
        if (!any && field->widgetCount() > 0) any = field->getWidgetAtIndex(0).get();
    postValueChanged(any);
    storeChanges();
    redrawOverlay();
}

// --- moving between widgets ---

bool ZELFormInteractive::handleKey(ui::Key key) {
    // Returning false leaves the key to the caller, and true means it was used here. Without an
    // active page and a selected widget the form claims no key.
    if (!isActive() || !selectedWidget_) return false;
    switch (key) {
    case ui::Key::PageUp:
    case ui::Key::PageDown:
    case ui::Key::Home:
    case ui::Key::End:
    case ui::Key::Up:
    case ui::Key::Down:
    case ui::Key::Left:
    case ui::Key::Right:
    case ui::Key::Back:
    case ui::Key::Forward:
        // The page moves on: filling ends first, as with Done, so the field being filled
        // neither goes out of sight with its bar up nor keeps its value from the store, and a
        // key typed while the page still moves reaches no field.
        keyboardToolBarDoCancel();
        return false;
    default: break;
    }
    if (key == ui::Key::Tab) {
        // The input commits while its widget is still the selected one; changeField then works
        // from stored values.
        if (inputHoldsKeyboard()) activeText_->resignFirstResponder();
        changeField(false);
        return true;
    }
    if (key == ui::Key::BackTab) {
        if (inputHoldsKeyboard()) activeText_->resignFirstResponder();
        changeField(true);
        return true;
    }
    return false;
}

void ZELFormInteractive::changeField(bool previous) {
    if (!activePageView_) return;
    auto keep = shared_from_this();
    const Busy busy(busy_);
    if (selectedWidget_) selectedWidget_->setIsEditing(false);
    const auto widgets = widgetsOf(*activePageView_);
    if (widgets.empty()) return;
    const int count = int(widgets.size());
    // If the selected widget isn't on this page the index stays -1: forward then starts at 0, and
    // backward gives -2, which counts as running off the front.
    int index = -1;
    for (int i = 0; i < count; ++i)
        if (widgets[i] == selectedWidget_) index = i;
    int target = previous ? index - 1 : index + 1;
    const bool continuous = host_.formPageTurningType() == kContinuous;
    if (target < 0) {
        // In continuous mode running off the front tries the page before this one. If that has
        // nothing to fill, or isn't loaded, the selection wraps to the last widget; the other end
        // works the same way.
        if (continuous && startFillPrevFormPage()) return;
        target = count - 1;
    } else if (target >= count) {
        if (continuous && startFillNextFormPage()) return;
        target = 0;
    }
    // Read-only widgets are passed over in the direction of travel, up to that end of the list and
    // without wrapping again. With widgets 2 and 3 read-only, going forward from 1 lands on 4. If
    // none is writable the target itself is taken.
    int chosen = target;
    if (previous) {
        for (int i = target; i >= 0; --i)
            if (!widgets[i]->isReadOnly()) {
                chosen = i;
                break;
            }
    } else {
        for (int i = target; i < count; ++i)
            if (!widgets[i]->isReadOnly()) {
                chosen = i;
                break;
            }
    }
    moveSelectionTo(*activePageView_, widgets[chosen]);
}

// Selects a widget without working it: a button isn't flipped and no choice list opens until Space
// is pressed. The page view may differ from the active one, in which case filling on the old page
// ends first.
void ZELFormInteractive::moveSelectionTo(ZELPDFPageView& pageView, const std::shared_ptr<ZELFormWidget>& widget) {
    auto keep = shared_from_this();
    const Busy busy(busy_);
    auto view = sharedPageView(pageView);
    if (activePageView_ != view) {
        if (activePageView_) deselectWidgetAndHideKeyboardInActivePageView();
        activePageView_ = view;
        pageView.setFormFilling(true);
        showWidgetToolbar();
    }
    if (selectedWidget_) selectedWidget_->setIsEditing(false);
    selectedWidget_ = widget;
    widget->setIsEditing(true);
    if (isTextWidget(widget.get())) {
        // A text widget's tap only selects it and opens its input.
        pageViewDidTapWidget(pageView, widget);
    } else {
        // The input is ended through the overlay while its widget is known, then removed. The
        // overlay is made first responder in any case, so that Space reaches a button or a choice.
        if (inputHoldsKeyboard()) overlayTakesKeyboard();
        removeTextInputField();
        if (ui::View* target = overlay(); target && !target->isFirstResponder()) target->becomeFirstResponder();
    }
    // Scrolling comes after the input and the tool bar are in place, because the bar's position
    // decides how much area is visible.
    scrollPageViewToSelectedWidget();
    redrawOverlay();
    dismissPopover(false);
}

// Takes the first writable widget of the following page, provided the host has that page loaded.
// False tells changeField to wrap around within the current page instead. The active page view
// must be set, which the caller has checked.
bool ZELFormInteractive::startFillNextFormPage() {
    const int next = activePageView_->pageNumber() + 1;
    for (ZELPDFPageView* view : host_.formLoadedPageViews()) {
        if (!view || view->pageNumber() != next) continue;
        for (const auto& widget : widgetsOf(*view))
            if (!widget->isReadOnly()) {
                moveSelectionTo(*view, widget);
                return true;
            }
        return false;
    }
    return false;
}

bool ZELFormInteractive::startFillPrevFormPage() {
    const int previous = activePageView_->pageNumber() - 1;
    for (ZELPDFPageView* view : host_.formLoadedPageViews()) {
        if (!view || view->pageNumber() != previous) continue;
        const auto widgets = widgetsOf(*view);
        // Going backward the page is entered at its end, so its widgets are searched from last to
        // first.
        for (auto it = widgets.rbegin(); it != widgets.rend(); ++it)
            if (!(*it)->isReadOnly()) {
                moveSelectionTo(*view, *it);
                return true;
            }
        return false;
    }
    return false;
}

void ZELFormInteractive::didTapWidgetByKeyboard() {
    if (!activePageView_ || !selectedWidget_) return;
    if (isTextWidget(selectedWidget_.get()) && popoverController_ && popoverController_->isPopoverVisible()) return;
    // The widget may have been scrolled away since it was selected. It is brought back into sight
    // first, and if that fails the filling has ended and Space must not act.
    if (!selectedMayTakeKey()) return;
    pageViewDidTapWidget(*activePageView_, selectedWidget_);
}

void ZELFormInteractive::fieldDidFinishCalculate() {
    // A calculation may have set fields on other pages, so the general store is used rather than
    // that of the active page.
    storeChanges();
    redrawOverlay();
}

void ZELFormInteractive::ZELFormRichTextControllerDidFinishEditTextFrom() {
    storeChanges();
    redrawOverlay();
    if (selectedWidget_) selectedWidget_->setIsEditing(true);
    redrawOverlay();
    // The modal editor had the keyboard. Giving it back to the overlay lets Tab and Space go on
    // from the same widget.
    if (ui::View* target = overlay()) target->becomeFirstResponder();
}

// Ends the filling as Done does: the text is committed, the keyboard is let go by input and
// overlay alike, and the deselection stores the page and parks the bar. The commit has to come
// first, since it needs the input, its widget and the page view.
void ZELFormInteractive::keyboardToolBarDoCancel() {
    auto keep = shared_from_this();
    if (selectedWidget_) selectedWidget_->setIsEditing(false);
    // Ending the input commits a text field before it goes.
    if (inputHoldsKeyboard()) activeText_->resignFirstResponder();
    if (ui::View* target = overlay(); target && target->isFirstResponder()) target->resignFirstResponder();
    removeTextInputField();
    redrawOverlay();
    deselectWidgetAndHideKeyboardInActivePageView();
}

void ZELFormInteractive::deselectWidgetAndHideKeyboardInActivePageView() {
    if (!activePageView_) return;
    auto keep = shared_from_this();
    // The local keeps the page view alive to the end, while the calls in between may change the
    // member.
    auto pageView = activePageView_;
    // The input's commit comes before the page's widgets are stored.
    if (inputHoldsKeyboard()) activeText_->resignFirstResponder();
    dismissPopover(false);
    if (pageView->isFormFilling()) {
        if (pageView->page()) pageView->page()->updateFormChangeIntoDatabase();
        pageView->setFormFilling(false);
    }
    if (selectedWidget_) {
        removeTextInputField();
        ui::View& view = host_.formHostView();
        // The bar goes back below the bottom edge at once, without animation, where
        // showWidgetToolbar will find it.
        widgetToolBar_->setFrame({0, view.bounds().height(), view.bounds().width(), kToolbarHeight});
        selectedWidget_->setIsEditing(false);
        selectedWidget_.reset();
        pageView->redrawWidgetAnnots();
        if (ui::View* target = overlay(); target && target->isFirstResponder()) target->resignFirstResponder();
    } else {
        ui::View& view = host_.formHostView();
        widgetToolBar_->setFrame({0, view.bounds().height(), view.bounds().width(), kToolbarHeight});
    }
    // Cleared last: the commit, the redrawing and overlay() all work on the active page view.
    activePageView_.reset();
}

// --- keyboard, zoom and scrolling ---

void ZELFormInteractive::keyboardWillShow(const foundation::Dictionary* info) {
    // Set anew with every keyboard that appears, so the exception made for Return lasts for one
    // hiding at most.
    needToHideWidgetToolbarWhenKeyboardDissmised_ = true;
    // The keyboard came for another input (the search field): the form leaves it alone.
    if (!activePageView_ || host_.formHasActiveAnnotationEditor() || !formHoldsKeyboard()) return;
    ui::View& view = host_.formHostView();
    widgetToolBar_->setHidden(false);
    view.bringSubviewToFront(widgetToolBar_.get());
    const graphics::Rect keyboard = view.convertRectFromView(ui::Keyboard::rectFromUserInfo(info, ui::KeyboardFrameEndUserInfoKey), nullptr);
    // The input is hidden while content size and offset change, and formDidEndZooming shows it
    // again at its new place.
    formWillBeginZooming();
    // The tool bar rides on top of the keyboard, so both heights are lost to the page and both are
    // added to the scrolling range.
    keyboardHeight_ = keyboard.height() + kToolbarHeight;
    correctScrollViewContentSize();
    const graphics::Rect bounds = view.bounds();
    const float keyboardHeight = keyboard.height();
    std::weak_ptr<ZELFormInteractive> weak = weak_from_this();
    ui::View::animate(ui::Keyboard::durationFromUserInfo(info), [weak, bounds, keyboardHeight] {
        auto self = weak.lock();
        if (!self) return;
        self->widgetToolBar_->setFrame(
            {0, bounds.height() - (keyboardHeight + kToolbarHeight), bounds.width(), kToolbarHeight});
        // The bar's new frame is set before these two calls, because the scrolling measures the
        // visible area down to the bar's top.
        self->formDidEndZooming();
        self->scrollPageViewToSelectedWidget();
    });
}

// Lengthens the scrolled content so that widgets at its end can be moved above the keyboard: 1000
// high with 300 taken becomes 1300. In continuous mode that is the canvas. Otherwise it is the
// page view, and the canvas stops scrolling until keyboardWillHide turns it on again.
void ZELFormInteractive::correctScrollViewContentSize() {
    if (!activePageView_) return;
    if (host_.formPageTurningType() == kContinuous) {
        if (ZELScrollView* canvas = host_.formCanvas()) {
            graphics::Size size = canvas->contentSize();
            size.height += keyboardHeight_;
            canvas->setContentSize(size);
        }
    } else {
        if (ZELScrollView* canvas = host_.formCanvas()) canvas->setScrollEnabled(false);
        graphics::Size size = activePageView_->contentSize();
        size.height += keyboardHeight_;
        activePageView_->setContentSize(size);
    }
}

void ZELFormInteractive::keyboardWillHide(const foundation::Dictionary* info) {
    keyboardHeight_ = 0;
    if (!activePageView_) return;
    if (host_.formPageTurningType() == kContinuous) {
        if (ZELScrollView* canvas = host_.formCanvas()) {
            if (ui::View* zooming = host_.formCanvasZoomingView()) {
                // The content goes back to its natural size, and the offset is put back in case
                // the change of size moved it. Only then is it brought into the valid range,
                // animated, so that the page glides instead of jumping.
                const graphics::Point offset = canvas->contentOffset();
                canvas->setContentSize(zooming->frame().size);
                canvas->setContentOffset(offset);
            }
            canvas->invalidateContentOffsetAnimate(true);
        }
    } else {
        if (ZELScrollView* canvas = host_.formCanvas()) canvas->setScrollEnabled(true);
        const graphics::Point offset = activePageView_->contentOffset();
        if (const auto& image = activePageView_->imageView()) activePageView_->setContentSize(image->frame().size);
        activePageView_->setContentOffset(offset);
        activePageView_->invalidateContentOffsetAnimate(true);
    }
    // The bar stays if an annotation editor is active, or if Return hid the keyboard on the way to
    // the next widget.
    if (host_.formHasActiveAnnotationEditor() || !needToHideWidgetToolbarWhenKeyboardDissmised_) return;
    ui::View& view = host_.formHostView();
    const graphics::Rect bounds = view.bounds();
    std::weak_ptr<ZELFormInteractive> weak = weak_from_this();
    ui::View::animate(ui::Keyboard::durationFromUserInfo(info), [weak, bounds] {
        if (auto self = weak.lock())
            self->widgetToolBar_->setFrame({0, bounds.height(), bounds.width(), kToolbarHeight});
    });
}

void ZELFormInteractive::formWillBeginZooming() {
    if (textViewHolder_ && activePageView_) textViewHolder_->setAlpha(0);
}

void ZELFormInteractive::formDidEndZooming() {
    if (!textViewHolder_ || !activeText_) return;
    // The font is fitted twice because it depends on the holder's height: once before the input
    // shows again, and once more after the holder has taken the widget's new size.
    adjustFontSizeActiveTextField();
    textViewHolder_->setAlpha(1);
    placeHolderOverWidget();
    adjustFontSizeActiveTextField();
}

void ZELFormInteractive::scrollPageViewToSelectedWidget(bool animated) {
    if (!activePageView_ || !selectedWidget_) return;
    graphics::Rect rect = widgetRectInPageView();
    // On a phone just the first 100 units of a wide field are brought into sight, so a field 400
    // wide is shown from its start without being treated as too wide for the screen.
    if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone)
        rect.size.width = std::min(rect.size.width, 100.f);
    scrollPageViewToVisibleRect(rect, animated);
}

// Ends the filling when scrolling or a new cover has taken the selected widget out of sight. It
// does nothing while the form itself is moving things, which busy_ tells.
void ZELFormInteractive::visibleAreaDidChange() {
    if (!activePageView_ || !selectedWidget_ || busy_ > 0) return;
    ZELScrollView* canvas = host_.formCanvas();
    if (!canvas || !activePageView_->window()) return;
    // During an animation or a zoom the position isn't final, so nothing is judged from it.
    for (const ZELScrollView* view : {canvas, static_cast<ZELScrollView*>(activePageView_.get())})
        if (view->isScrollAnimating() || view->isZooming()) return;
    const graphics::Rect part = seenPartOfSelected();
    const auto covers = host_.formCoveringRects();
    // The visible part must lie wholly under a single cover to count as hidden. A widget that
    // still shows at an edge stays selected.
    auto covered = [&](const graphics::Rect& cover) { return within(part, cover); };
    if (!part.isEmpty() && std::none_of(covers.begin(), covers.end(), covered)) return;
    // Ending the filling moves the tool bar and may change the visible area once more; the guard
    // keeps that from coming back in here.
    const Busy busy(busy_);
    keyboardToolBarDoCancel();
}

void ZELFormInteractive::scrollPageViewToVisibleRect(graphics::Rect rect, bool animated) {
    if (!activePageView_) return;
    ZELScrollView* scroller = activePageView_.get();
    ZELScrollView* canvas = host_.formCanvas();
    // The view that scrolls depends on the page turning mode, and its limits decide which moves
    // moveIntoSight may pick.
    if (host_.formPageTurningType() == kContinuous && canvas) scroller = canvas;
    const graphics::Point d = moveIntoSight(activePageView_->convertRectToView(rect, &host_.formHostView()), *scroller);
    if (d.x == 0 && d.y == 0) return;
    const graphics::Point offset = scroller->contentOffset();
    // The wanted offset is limited to what the scroller allows. If that leaves the present offset,
    // no scroll is started.
    const graphics::Point target = scroller->validateContentOffset({offset.x + d.x, offset.y + d.y});
    if (target.x != offset.x || target.y != offset.y) scroller->setContentOffset(target, animated);
}

// Decides whether a key may change the selected widget: the user has to see what it does. A spot
// out of sight is scrolled to first, and the key is refused only if that fails. With nothing
// selected, or the page in no window, there is nothing to judge and the key passes.
bool ZELFormInteractive::selectedMayTakeKey() {
    if (!activePageView_ || !selectedWidget_ || !activePageView_->window()) return true;
    if (keySpotInSight()) return true;
    {
        // The whole widget where it fits, and in any case the part the key changes.
        const Busy busy(busy_);
        // Both scrolls are made without animation, because the result is measured right after
        // them.
        scrollPageViewToSelectedWidget(false);
        if (!keySpotInSight()) {
            ui::View& host = host_.formHostView();
            // The second try aims at the caret alone, for a widget too large to show whole. The
            // spot is in host coordinates and is converted back to those of the page view, which
            // the scrolling expects.
            scrollPageViewToVisibleRect(activePageView_->convertRectFromView(keySpotInHost(), &host), false);
        }
    }
    if (keySpotInSight()) return true;
    // Nothing brings it into sight (a side panel or the tool bar covers it): the filling ends,
    // its value stored. The input is still taking the key, so it outlives this call.
    retiredInput_ = activeText_;
    keyboardToolBarDoCancel();
    return false;
}
