/*
 * Runs zoom-in writing on a document screen: a focus box over the page picks an area, a pad near
 * the bottom shows it enlarged, and a toolbar sits on top of the pad with a palm rest below. Two
 * values tie them together: focusPoint_, the box origin in page coordinates, and scale_, the pad
 * size over the box size. Box changes update both and reach the pad as a view port; a new layout
 * rebuilds box and pad from them. showZoomInToolbar comes first, since the pad does not open
 * without the toolbar; removeZoomInToolbar saves the state and takes everything down.
 */
#include "tools/zoomin/ZELZoomInManager.h"

#include "viewer/bars/ZELToolbarViews.h"

#include <algorithm>
#include <atomic>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "app/services/ZELAnalyticsClient.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/glyphs/ZELNamedImage.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"

namespace {

// Shared by all managers in the process, so the tip appears once per run and not once per
// document.
std::atomic<bool> gTipShown{false};

constexpr int kContinuous = 2;

}  // namespace

void ZELZoomInManager::resetTipForTesting() { gTipShown = false; }

ZELZoomInManager::ZELZoomInManager(ZELZoomInDocumentController& controller) : controller_(&controller) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    isRTL_ = defaults.boolForKey(settings::kZELUseRTLWriting);
    bEnableTips_ = !defaults.boolForKey(settings::kZELDisablePopupTips);
    isPad_ = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    if (auto* editor = controller.zoomInActiveEditor()) addLongPress(*editor);
}

ZELZoomInManager::~ZELZoomInManager() {
    *alive_ = false;
    // A superview or a running animation can hold these views a little longer than the manager, so
    // their pointers back to it are cleared here.
    if (zoomView_) zoomView_->setDelegate(nullptr);
    if (focusView_) focusView_->setDelegate(nullptr);
}

// The page view is held weakly, so this gives null once it is gone, and the returned pointer keeps
// nothing alive: ask again instead of storing it. The cast relies on setPageView storing nothing
// but a ZELPDFPageView.
ZELPDFPageView* ZELZoomInManager::pageView() const {
    return static_cast<ZELPDFPageView*>(pageView_.lock().get());
}

void ZELZoomInManager::setPageView(ZELPDFPageView* view) {
    pageView_ = view ? view->shared_from_this() : std::shared_ptr<ui::View>();
}

// The recogniser belongs to the given view and can outlive the manager, so its handler holds
// alive_ weakly and does nothing once that has expired. Reacting to Began alone gives one action
// per press, however long the finger stays.
void ZELZoomInManager::addLongPress(ui::View& view) {
    std::weak_ptr<bool> alive = alive_;
    auto press = std::make_shared<ui::LongPressGestureRecognizer>([this, alive](ui::GestureRecognizer& g) {
        if (alive.expired() || g.state() != ui::GestureRecognizerState::Began) return;
        onLongPressAtPoint(g.locationInView(&controller_->zoomInView()));
    });
    view.addGestureRecognizer(press);
}

bool ZELZoomInManager::continuous() const { return controller_->zoomInPageTurningType() == kContinuous; }
float ZELZoomInManager::viewWidth() const { return controller_->zoomInView().bounds().size.width; }
float ZELZoomInManager::viewHeight() const { return controller_->zoomInView().bounds().maxY(); }

// Null while there is no toolbar, and for the PalmRest and Handle tags outside the Pad idiom,
// where those buttons are not made.
ui::Button* ZELZoomInManager::toolbarButton(int tag) const {
    if (!zoomToolbar_) return nullptr;
    return dynamic_cast<ui::Button*>(zoomToolbar_->viewWithTag(tag));
}

float ZELZoomInManager::palmRestHeight() const {
    return transparentView_ ? transparentView_->frame().size.height : 0;
}

// --- geometry ---

graphics::Size ZELZoomInManager::sizeOfZoomInView() const { return {viewWidth(), kPadHeight}; }

// The place at the very bottom, as if there were no palm rest; the opening animation then moves
// the pad to its real position.
graphics::Rect ZELZoomInManager::zoomedOverlayFrame() const {
    return graphics::Rect(0, viewHeight() - kPadHeight, viewWidth(), kPadHeight);
}

// The box is the pad's shape shrunk by s: a pad 768 wide at scale 4 gives a box 192 wide, so a
// larger scale means a smaller box. The origin goes from the page to the image view at the real
// zoom and, once the box view exists, on into its coordinates. The result is empty without a page
// or when s is zero or less.
graphics::Rect ZELZoomInManager::focusRectAtScale(float s) const {
    ZELPDFPageView* view = pageView();
    if (!view || !view->page() || s <= 0) return {};
    graphics::Point origin = view->page()->convertFromPagePoint(focusPoint_, view->realZoom());
    if (focusView_ && view->imageView()) origin = view->imageView()->convertPointToView(origin, focusView_.get());
    const graphics::Size pad = sizeOfZoomInView();
    return graphics::Rect(origin, {pad.width / s, pad.height / s});
}

// The way back from focusRectAtScale: box view to image view, then to page units at the same real
// zoom. The two have to mirror each other, or the pad would show a different area from the one the
// box marks.
graphics::Rect ZELZoomInManager::boxToPage(graphics::Rect rect) const {
    ZELPDFPageView* view = pageView();
    if (!view || !view->page()) return {};
    if (focusView_ && view->imageView()) rect = focusView_->convertRectToView(rect, view->imageView().get());
    return view->page()->convertToPageRect(rect, view->realZoom());
}

graphics::Point ZELZoomInManager::boxPointToPage(graphics::Point point) const {
    ZELPDFPageView* view = pageView();
    if (!view || !view->page()) return {};
    if (focusView_ && view->imageView()) point = focusView_->convertPointToView(point, view->imageView().get());
    return view->page()->convertToPagePoint(point, view->realZoom());
}

// The part of the page the pad shows; empty until inkEditor_ is set.
graphics::Rect ZELZoomInManager::tileRect() const {
    if (!inkEditor_) return {};
    return boxToPage(focusRectAtScale(scale_));
}

// Pad points per page point. The page is already drawn at its real zoom and the pad enlarges that
// by scale_, so a scale of 4 at zoom 1.5 gives 6.
float ZELZoomInManager::scaleWithPage() const {
    ZELPDFPageView* view = pageView();
    return scale_ * (view ? view->realZoom() : 1);
}

// --- toolbar ---

void ZELZoomInManager::showZoomInToolbar() {
    ui::View& root = controller_->zoomInView();
    const float w = viewWidth(), h = viewHeight();
    // The bar starts at the bottom edge, which leaves the palm rest below it with height 0 until
    // the stack is moved up.
    zoomToolbar_ = std::make_shared<ui::View>(graphics::Rect(w - kToolbarWidth, h - kToolbarHeight, kToolbarWidth, kToolbarHeight));
    zoomToolbar_->setClipsToBounds(true);
    auto background =
        std::make_shared<ZELToolbarBackgroundView>(graphics::Rect(10, 10, kToolbarWidth + 10, kToolbarHeight + 10));
    background->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    zoomToolbar_->addSubview(background);

    struct Item { int tag; const char* image; void (ZELZoomInManager::*action)(); };
    std::vector<Item> items = {{GoLeft, "arrow_left_button", &ZELZoomInManager::doGoLeft},
                               {GoRight, "arrow_right_button", &ZELZoomInManager::doGoRight},
                               {GoDown, "arrow_down_button", &ZELZoomInManager::doGoDown},
                               {Undo, "undo-emboss", &ZELZoomInManager::doUndo},
                               {Redo, "redo-emboss", &ZELZoomInManager::doRedo},
                               {ZoomView, "ink_zoom", &ZELZoomInManager::doShowZoomInkView}};
    if (isPad_) items.push_back({PalmRest, "cursor_drag_hand", &ZELZoomInManager::doTuneOnOffPalmRest});
    std::weak_ptr<bool> alive = alive_;
    auto make = [&](const Item& item, graphics::Rect frame) {
        auto button = std::make_shared<ui::Button>(frame);
        button->setTag(item.tag);
        ZELSetButtonImage(*button, item.image);
        button->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        // The handler outlives item, which is a list entry of this method or a temporary, so the
        // member pointer is copied out of it.
        const auto action = item.action;
        button->addHandler([this, alive, action](ui::Control&) {
            if (!alive.expired()) (this->*action)();
        }, ui::ControlEventTouchUpInside);
        zoomToolbar_->addSubview(button);
        return button;
    };
    for (size_t i = 0; i < items.size(); ++i) make(items[i], graphics::Rect(15 + 45.0f * i, 15, 35, 35));
    // Both stay off until the pad reports through zoomedViewUndoEnable and zoomedViewRedoEnable.
    toolbarButton(Undo)->setEnabled(false);
    toolbarButton(Redo)->setEnabled(false);
    if (isPad_) {
        auto handle = make({Handle, "drag_handle", &ZELZoomInManager::doTurnOnOffZoomView},
                           graphics::Rect(kToolbarWidth - 40, 15, 35, 35));
        auto drag = std::make_shared<ui::PanGestureRecognizer>([this, alive](ui::GestureRecognizer& g) {
            if (alive.expired()) return;
            auto& pan = static_cast<ui::PanGestureRecognizer&>(g);
            const float dy = pan.translationInView(zoomToolbar_.get()).y;
            // Reset on each event, so dy is the step since the last one and not the whole drag.
            pan.setTranslation({0, 0}, zoomToolbar_.get());
            if (pan.state() == ui::GestureRecognizerState::Began || pan.state() == ui::GestureRecognizerState::Changed)
                onHandleDragging(dy, false);
            else if (pan.state() == ui::GestureRecognizerState::Ended)
                onHandleDragging(dy, true);
        });
        handle->addGestureRecognizer(drag);
    } else {
        graphics::Rect f = zoomToolbar_->frame();
        zoomToolbar_->setFrame(graphics::Rect(w - 300, f.minY(), 300, f.size.height));
    }
    zoomToolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleTopMargin);
    root.addSubview(zoomToolbar_);

    const float top = zoomToolbar_->frame().maxY();
    transparentView_ = std::make_shared<ui::View>(graphics::Rect(0, top, w, h - top));
    transparentView_->setBackgroundColor(graphics::Color::gray(0, 0.3f));
    transparentView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleRightMargin |
                                          ui::ViewAutoresizingFlexibleTopMargin);
    root.addSubview(transparentView_);

    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Held for the length of this method, so that the opening animation can place the pad directly
    // above the restored palm rest.
    savedPalmRestHeight_ = defaults.floatForKey(settings::kPalmRestHeight);
    const bool zoomInMode = defaults.boolForKey(settings::kZoomInMode);
    setToolBarViewMode(false);
    if (zoomInMode) {
        doShowZoomInkView();
    } else if (savedPalmRestHeight_ > 0) {
        // doTuneOnOffPalmRest raises the stack by previousPalmRestHeight_, so the saved height is
        // handed to it that way.
        previousPalmRestHeight_ = savedPalmRestHeight_;
        doTuneOnOffPalmRest();
    } else {
        savedPalmRestHeight_ = 0;
        return;
    }
    validateZoomInArea();
    savedPalmRestHeight_ = 0;
}

void ZELZoomInManager::setToolBarViewMode(bool mode) {
    if (!zoomToolbar_) return;
    for (int tag : {GoLeft, GoRight, GoDown})
        if (auto* b = toolbarButton(tag)) b->setHidden(!mode);
    if (auto* b = toolbarButton(ZoomView))
        ZELSetButtonImage(*b, mode ? "ink_zoomout" : "ink_zoom");
    // The bar is cut to start 15 points left of the anchor: a bar 300 wide with the anchor at 240
    // becomes 75 wide. With the pad closed the anchor is ZoomView, so undo and redo, which lie
    // left of it, are clipped away without being hidden.
    ui::Button* anchor = toolbarButton(mode ? GoLeft : ZoomView);
    if (!anchor) return;
    const float width = zoomToolbar_->bounds().maxX() - anchor->frame().minX() + 15;
    const graphics::Rect f = zoomToolbar_->frame();
    zoomToolbar_->setFrame(graphics::Rect(viewWidth() - width, f.minY(), width, f.size.height));
}

void ZELZoomInManager::doShowZoomInkView() {
    const bool shown = zoomView_ != nullptr;
    if (shown) updateToolbarAndHideZoomView();
    else updateToolbarAndShowZoomView();
    // Records the state before this tap; doTurnOnOffZoomView reads it to decide whether to bring
    // the pad back.
    previousZoomViewVisible_ = shown;
}

// Opens the pad in a fixed order: settle the page and the first box position, lock the page at
// zoom 1, hand over the editor, build box and pad, then animate. It returns early when the pad is
// already open, there is no toolbar or no page view can be found.
void ZELZoomInManager::updateToolbarAndShowZoomView() {
    if (zoomView_ || !zoomToolbar_) return;
    // Only pen ink writes through the pad; with another editor nothing changes.
    auto* ink = dynamic_cast<ZELInkAnnotationEditor*>(controller_->zoomInActiveEditor());
    if (!ink) return;
    // The page the editor is already on wins, then the page used last, then the most visible one.
    ZELPDFPageView* view = nullptr;
    if (auto* host = ink->pageView()) view = dynamic_cast<ZELPDFPageView*>(&host->pageView());
    if (!view) {
        view = pageView();
        if (!view) view = controller_->zoomInMostVisiblePageView();
        if (!view) return;
        // The editor writes on the page the box is on.
        if (auto* host = controller_->zoomInEditorPageView(*view)) ink->changePageView(host);
    }
    setPageView(view);
    // A zero focusPoint_ means that no position has been chosen yet; otherwise the box reopens at
    // the page coordinates where it was left.
    if (focusPoint_ == graphics::Point{0, 0} && view->page()) {
        const auto page = view->page();
        if (!isRTL_) {
            focusPoint_ = page->convertToPagePoint({2, 20}, 1);
        } else {
            // The box's right edge 2 points in from the page's right edge.
            const graphics::Rect media = page->convertFromPageRect(page->pageMediabox(), 1);
            // This is the box width at zoom 1, because the conversion below uses 1: a pad 768 wide
            // at scale 4 and real zoom 1.5 gives 128, which on a page 612 wide puts the left edge
            // at 482. The floor of 0.01 keeps a zero zoom out of the division.
            const float boxWidth = sizeOfZoomInView().width / scale_ / std::max(view->realZoom(), 0.01f);
            focusPoint_ = page->convertToPagePoint({media.size.width - 2 - boxWidth, 20}, 1);
        }
    }
    if (continuous()) {
        ZELScrollView* canvas = controller_->zoomInCanvas();
        controller_->zoomInSetKeepPageViewState(true);
        if (canvas) {
            canvas->setZoomScale(1.0f, true);
            canvas->setLockZoom(true);
        }
        controller_->zoomInGotoPage(view->pageNumber(), true);
        controller_->zoomInSetKeepPageViewState(false);
    } else {
        view->setZoomScale(1.0f, true);
        view->setContentOffset({0, 0});
        view->layoutSubviews();
        view->setLockZoom(true);
        if (auto* canvas = controller_->zoomInCanvas()) canvas->setScrollEnabled(false);
    }
    // Set before the pad is built, since tileRect is empty without an editor.
    inkEditor_ = ink;
    ink->setZoomMode(true);
    showFocusView();
    showZoomInView();

    // The pad rises from the palm rest's top to its place above it.
    const float rest = palmRestHeight();
    const float h = viewHeight();
    graphics::Rect pad = zoomView_->frame();
    pad.origin.y = h - rest;
    zoomView_->setFrame(pad);
    const float saved = savedPalmRestHeight_;
    ui::View::animate(kAnimation, [&] {
        graphics::Rect p = zoomView_->frame();
        // When the saved state is being restored, rest is still 0 and saved carries the height:
        // with 200 saved, the pad stops 200 points above the bottom.
        p.origin.y = h - kPadHeight - rest - saved;
        zoomView_->setFrame(p);
        graphics::Rect t = zoomToolbar_->frame();
        t.origin.y = p.minY() - t.size.height;
        zoomToolbar_->setFrame(t);
        transparentView_->setFrame(graphics::Rect(0, p.maxY(), viewWidth(), h - p.maxY()));
    }, [this, alive = std::weak_ptr<bool>(alive_)](bool) {
        // The pad can be removed before the animation ends, for instance by removeZoomInToolbar.
        if (alive.expired() || !zoomView_) return;
        updatePageContentSize();
        setToolBarViewMode(true);
        ZELAnalyticsClient::logEvent("ActiveZoomInMode");
        showTip();
    });
    // Cleared so that a later opening, when rest already includes the palm rest, does not add it
    // twice.
    savedPalmRestHeight_ = 0;
}

void ZELZoomInManager::showTip() {
    // The exchange reads the old mark and sets the new one in one step, so just one caller gets
    // through. With tips turned off the test stops earlier and the mark stays unset.
    if (!bEnableTips_ || gTipShown.exchange(true)) return;
    controller_->zoomInShowToast(foundation::localizedString(
        "Touch the Focus Box & drag to move. Use Pinch-To-Zoom to resize it. Touch & Drag outside the Focus Box to "
        "scroll the document."));
}

void ZELZoomInManager::showFocusView() {
    ZELPDFPageView* view = pageView();
    if (!view || !view->imageView()) return;
    // In continuous scrolling the box view becomes a sibling of the page view and takes its frame;
    // otherwise it goes inside the page view, over the image.
    focusView_ = std::make_shared<ZELFocusedView>(continuous() ? view->frame() : view->imageView()->frame());
    focusView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight | ui::ViewAutoresizingFlexibleTopMargin |
                                    ui::ViewAutoresizingFlexibleBottomMargin);
    focusView_->setDelegate(this);
    if (continuous() && view->superview()) view->superview()->addSubview(focusView_);
    else view->addSubview(focusView_);
    // The limits run opposite to the scale: 10 gives the lowest box and 3 the tallest. A pad 240
    // high would allow boxes from 24 to 80 points.
    focusView_->setMinHeight(focusRectAtScale(10).size.height);
    focusView_->setMaxHeight(focusRectAtScale(3).size.height);
    addLongPress(*focusView_);
    // This does not call the delegate, so scale_ and focusPoint_ keep their values.
    focusView_->setFocusRect(focusRectAtScale(scale_));
}

void ZELZoomInManager::showZoomInView() {
    zoomView_ = std::make_shared<ZELZoomedView>(zoomedOverlayFrame(), pageView(), isRTL_);
    zoomView_->layer().setBorderColor(graphics::Color::gray(236 / 255.0f));
    zoomView_->layer().setBorderWidth(2);
    zoomView_->setBackgroundColor(graphics::Color::white());
    zoomView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleRightMargin |
                                   ui::ViewAutoresizingFlexibleTopMargin);
    zoomView_->setInkEditor(inkEditor_);
    // View port and zoom scale have to describe the same box, so they are set together here, in
    // updateLayout and on each box change.
    zoomView_->setViewPort(tileRect());
    zoomView_->setZoomScale(scaleWithPage());
    zoomView_->setDelegate(this);
    controller_->zoomInView().addSubview(zoomView_);
    zoomView_->refreshView();
}

// Undoes what opening the pad did to the page: the canvas zoom lock in continuous scrolling,
// otherwise the page view's lock and content size and the canvas scrolling. A closing pad runs it
// twice, at the start of the animation and at its end, so it has to stay repeatable.
void ZELZoomInManager::unlockPage() {
    if (continuous()) {
        if (auto* canvas = controller_->zoomInCanvas()) canvas->setLockZoom(false);
        return;
    }
    if (ZELPDFPageView* view = pageView()) {
        view->setLockZoom(false);
        if (view->imageView()) view->setContentSize(view->imageView()->frame().size);
    }
    if (auto* canvas = controller_->zoomInCanvas()) canvas->setScrollEnabled(true);
}

// Slides the pad down to the top of the palm rest while it fades with the box. Zoom mode and the
// page lock are released at once, but zoomView_ stays set until the animation ends, so code that
// runs in between still sees a pad.
void ZELZoomInManager::updateToolbarAndHideZoomView() {
    if (!zoomView_) return;
    const float h = viewHeight();
    const float rest = palmRestHeight();
    auto pad = zoomView_;
    ui::View::animate(kAnimation, [&] {
        graphics::Rect p = pad->frame();
        p.origin.y = h - rest;
        pad->setFrame(p);
        pad->setAlpha(0);
        graphics::Rect t = zoomToolbar_->frame();
        t.origin.y = h - rest - t.size.height;
        zoomToolbar_->setFrame(t);
        transparentView_->setFrame(graphics::Rect(0, t.maxY(), viewWidth(), h - t.maxY()));
        if (focusView_) focusView_->setAlpha(0);
    }, [this, alive = std::weak_ptr<bool>(alive_), pad](bool) {
        // A pad that was replaced meanwhile is left alone.
        if (alive.expired() || zoomView_ != pad) return;
        hideZoomViewAndFocusView();
        setToolBarViewMode(false);
    });
    if (inkEditor_) inkEditor_->setZoomMode(false);
    unlockPage();
}

void ZELZoomInManager::removePadAndBox() {
    if (zoomView_) {
        // The delegate goes first, so a view on its way out can no longer call the manager.
        zoomView_->setDelegate(nullptr);
        zoomView_->removeFromSuperview();
        zoomView_.reset();
    }
    if (focusView_) {
        focusView_->setDelegate(nullptr);
        focusView_->removeFromSuperview();
        focusView_.reset();
    }
}

// Closes without animation. The closing animation ends here, and removeZoomInToolbar calls it
// directly.
void ZELZoomInManager::hideZoomViewAndFocusView() {
    unlockPage();
    if (!continuous())
        if (ZELPDFPageView* view = pageView()) view->loadTile();
    removePadAndBox();
}

// Moves toolbar, pad and palm rest as one stack; a negative delta goes up. The pad follows the
// toolbar's lower edge and the palm rest takes what is left: in a view 1000 high, a toolbar ending
// at 700 and a pad 240 high leave 60. The rest stops at zero when a drag pushes the stack past the
// bottom.
void ZELZoomInManager::moveZoomArea(float delta, bool animated) {
    if (!zoomToolbar_) return;
    const float h = viewHeight();
    auto change = [&] {
        graphics::Rect t = zoomToolbar_->frame();
        t.origin.y += delta;
        zoomToolbar_->setFrame(t);
        const float padHeight = zoomView_ ? zoomView_->frame().size.height : 0;
        if (zoomView_) {
            graphics::Rect p = zoomView_->frame();
            p.origin.y = t.maxY();
            zoomView_->setFrame(p);
        }
        const float top = t.maxY() + padHeight;
        transparentView_->setFrame(graphics::Rect(0, top, viewWidth(), std::max(0.0f, h - top)));
    };
    if (animated) ui::View::animate(kAnimation, change);
    else ui::View::performWithoutAnimation(change);
}

// Closing lowers the stack by the whole palm rest and remembers its height; opening raises it by
// the remembered height, or by 200 if there is none. The height is read before the move, because
// the move changes it.
void ZELZoomInManager::doTuneOnOffPalmRest() {
    const float rest = palmRestHeight();
    if (rest > 0) {
        moveZoomArea(rest, true);
        previousPalmRestHeight_ = rest;
    } else {
        const float height = previousPalmRestHeight_ == 0 ? 200 : previousPalmRestHeight_;
        moveZoomArea(-height, true);
        previousPalmRestHeight_ = 0;
    }
    if (!zoomView_) previousZoomViewVisible_ = false;
    updatePageContentSize();
}

// Folds pad and palm rest away together and brings them back on the next tap. With the pad open
// over a rest of 150, the first tap lowers the stack by 150, stores that height, closes the pad
// and records it as visible; the second raises the stack by 150 and opens the pad again. With
// neither to bring back, a 200-point palm rest opens alone.
void ZELZoomInManager::doTurnOnOffZoomView() {
    const bool shown = zoomView_ != nullptr;
    if (shown && previousZoomViewVisible_) previousZoomViewVisible_ = false;
    const float rest = palmRestHeight();
    if (rest > 0) {
        previousZoomViewVisible_ = false;
        moveZoomArea(rest, true);
        previousPalmRestHeight_ = rest;
    } else if (zoomView_) {
        previousPalmRestHeight_ = 0;
    } else {
        float height = previousPalmRestHeight_;
        if (height == 0 && !previousZoomViewVisible_) height = previousPalmRestHeight_ = 200;
        moveZoomArea(-height, true);
    }
    if (previousZoomViewVisible_) updateToolbarAndShowZoomView();
    else updateToolbarAndHideZoomView();
    previousZoomViewVisible_ = shown;
}

// Steps during the drag move the stack freely and without animation; it is brought back into range
// when the drag ends.
void ZELZoomInManager::onHandleDragging(float dy, bool ended) {
    if (!zoomToolbar_) return;
    if (dy != 0) moveZoomArea(dy, false);
    if (!ended) return;
    const bool landscape = ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation());
    // The greatest distance from the toolbar's top to the bottom of the view, less the pad's
    // height when there is no pad. In landscape with the pad open and a view 768 high, the top may
    // go up to 768 - 640 = 128; released at 100, the stack slides down by 28.
    float limit = landscape ? 640 : 896;
    if (!zoomView_) limit -= kPadHeight;
    const float h = viewHeight();
    const float padHeight = zoomView_ ? zoomView_->frame().size.height : 0;
    const graphics::Rect t = zoomToolbar_->frame();
    if (t.maxY() + padHeight > h) moveZoomArea(h - (t.maxY() + padHeight), true);
    else if (t.minY() < h - limit) moveZoomArea(h - limit - t.minY(), true);
    updatePageContentSize();
    if (zoomView_) scrollPageToVisibleForcusRect();
}

void ZELZoomInManager::updatePageContentSize() {
    if (continuous() || !zoomToolbar_) return;
    if (!(palmRestHeight() > 0 || (zoomView_ && zoomView_->frame().size.height != 0))) return;
    ZELPDFPageView* view = pageView();
    if (!view || !view->imageView()) return;
    graphics::Size size = view->imageView()->frame().size;
    // Adds the height that the stack covers, so the end of the page can still be scrolled clear of
    // it: a toolbar top at 650 in a view 1000 high adds 350.
    size.height += viewHeight() - zoomToolbar_->frame().minY();
    view->setContentSize(size);
}

void ZELZoomInManager::removeZoomInToolbar() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Saved before the teardown, which drops the views these values are read from;
    // showZoomInToolbar restores from both keys.
    defaults.setFloat(palmRestHeight(), settings::kPalmRestHeight);
    defaults.setBool(zoomView_ != nullptr, settings::kZoomInMode);
    defaults.synchronize();
    // Runs while pageView_ is still set, since unlocking and reloading the page go through it.
    if (zoomView_ || focusView_) hideZoomViewAndFocusView();
    if (inkEditor_) inkEditor_->setZoomMode(false);
    if (zoomToolbar_) zoomToolbar_->removeFromSuperview();
    if (transparentView_) transparentView_->removeFromSuperview();
    zoomToolbar_.reset();
    transparentView_.reset();
    pageView_.reset();
    inkEditor_ = nullptr;
}

void ZELZoomInManager::changeInkEditor(ZELInkAnnotationEditor* editor) {
    inkEditor_ = editor;
    if (zoomView_) zoomView_->setInkEditor(editor);
    if (auto* b = toolbarButton(Undo)) b->setEnabled(false);
    if (auto* b = toolbarButton(Redo)) b->setEnabled(false);
}

void ZELZoomInManager::doUndo() {
    if (zoomView_) zoomView_->doUndo();
}

void ZELZoomInManager::doRedo() {
    if (zoomView_) zoomView_->doRedo();
}

// Box and pad are rebuilt from focusPoint_ and scale_, so the box keeps its origin on the page.
// Its height in points stays the same while its width follows the view: at scale 4, going from 768
// to 1024 wide takes it from 192 to 256.
void ZELZoomInManager::updateLayout() {
    ZELPDFPageView* view = pageView();
    if (focusView_ && view && view->imageView()) {
        // Frame and layout come before the box, because focusRectAtScale converts between the
        // current positions of the image view and the box view.
        focusView_->setFrame(continuous() ? view->frame() : view->imageView()->frame());
        view->layoutSubviews();
        focusView_->setFocusRect(focusRectAtScale(scale_));
    }
    if (zoomView_) {
        zoomView_->setZoomScale(scaleWithPage());
        zoomView_->setViewPort(tileRect());
        zoomView_->refreshView();
    }
    updatePageContentSize();
    scrollPageToVisibleForcusRect();
    validateZoomInArea();
}

// --- box changes ---

void ZELZoomInManager::focusedViewWillChangeFocusRect(ZELFocusedView&) {
    // Stays on while the box is being changed; the finish callback turns it off and refreshes the
    // pad.
    if (zoomView_) zoomView_->setUsePageViewImage(true);
}

void ZELZoomInManager::focusedViewDidChangeFocusRect(ZELFocusedView&, graphics::Rect rect) {
    if (rect.size.height <= 0) return;
    const graphics::Rect pageRect = boxToPage(rect);
    // The reverse of focusRectAtScale: with a pad 240 high, a box pinched from 60 to 40 takes the
    // scale from 4 to 6. It is set before scaleWithPage below, which reads it.
    if (zoomView_) scale_ = zoomView_->bounds().size.height / rect.size.height;
    focusPoint_ = boxPointToPage(rect.origin);
    if (!zoomView_) return;
    zoomView_->setViewPort(pageRect);
    zoomView_->setZoomScale(scaleWithPage());
    zoomView_->refreshView();
}

void ZELZoomInManager::focusedViewDidFinishChangeFocusRect(ZELFocusedView&) {
    if (!zoomView_) return;
    zoomView_->setUsePageViewImage(false);
    zoomView_->refreshView();
    // Left until the gesture ends instead of running on each change.
    scrollPageToVisibleForcusRect();
}

void ZELZoomInManager::zoomedViewUndoEnable(ZELZoomedView&, bool enable) {
    // Without a toolbar there is no button, and the report is dropped.
    if (auto* b = toolbarButton(Undo)) b->setEnabled(enable);
}

void ZELZoomInManager::zoomedViewRedoEnable(ZELZoomedView&, bool enable) {
    if (auto* b = toolbarButton(Redo)) b->setEnabled(enable);
}
