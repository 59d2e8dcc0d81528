/*
 * Turns a finger's movement on the pad into ink on the page and keeps the magnified picture under
 * it current. Viewport and zoom give one page-to-pad transform, shared by the ink overlay, the
 * stroke mapping and the point conversions. Setting either does not redraw: set both, then call
 * refreshView, which puts up a snapshot of the page view and normally queues a tile to replace it.
 * Pan events go to the ink editor and show in the overlay; a stroke reaching the margin starts a
 * timer that asks the delegate to move the box. A generation counter discards outdated tiles.
 */
#include "tools/zoomin/ZELZoomedView.h"

#include <algorithm>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "app/settings/UserDefaultsKeys.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "pageview/layers/ZELEditingOverlayLayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"

namespace {
constexpr const char* kUpdateZoomInWriting = "UpdateZoomInWriting";
double now() { return foundation::RunLoop::main().now(); }

// The margin marker reports where the finger is while it drags.
class MarginMarker : public ui::Button {
public:
    using ui::Button::Button;
    std::function<void(const ui::Touch&)> onDrag;
    // The base class decides whether tracking goes on. The callback runs either way, so the
    // position that ends the tracking is reported too.
    bool continueTrackingWithTouch(const ui::Touch& touch, const ui::Event& event) override {
        const bool go = ui::Button::continueTrackingWithTouch(touch, event);
        if (onDrag) onDrag(touch);
        return go;
    }
};
}  // namespace

void SignificantPanGestureRecognizer::touchesBegan(const ui::TouchList& touches, const ui::Event& event) {
    ui::PanGestureRecognizer::touchesBegan(touches, event);
    // Both counts are needed: a second finger landing later also arrives as a single new touch,
    // but by then two touches are active and no stroke may begin.
    if (state() == ui::GestureRecognizerState::Possible && touches.size() == 1 && activeTouches().size() == 1)
        setState(ui::GestureRecognizerState::Began);
}

graphics::Point ZELPanGestureProxy::locationInEditor(graphics::Point padPoint, const ZELInkAnnotationEditor& editor) const {
    // ctm_ has to be the inverse of the pad's tileCTM(); setViewPort and setZoomScale renew it.
    return editor.convertFromPagePoint(ctm_.apply(padPoint));
}

ZELZoomedView::ZELZoomedView(graphics::Rect frame, ZELPDFPageView* pageView, bool rtl)
    : ui::View(frame), page_(pageView ? pageView->page() : nullptr), rtl_(rtl) {
    // shared_from_this needs a page view that is already owned by a shared_ptr. The pad holds it
    // weakly but shares ownership of the page.
    if (pageView) pageView_ = pageView->shared_from_this();
    setClipsToBounds(true);
    setOpaque(true);
    const graphics::Rect local(0, 0, frame.size.width, frame.size.height);
    pageImageView_ = std::make_shared<ui::ImageView>(local);
    addSubview(pageImageView_);
    inkLayer_ = std::make_shared<ZELEditingOverlayLayer>();
    inkLayer_->setFrame(local, ui::Screen::mainScreen().scale(), graphics::AffineTransform());
    layer().addSublayer(inkLayer_);

    panGesture_ = std::make_shared<SignificantPanGestureRecognizer>([this](ui::GestureRecognizer& g) {
        auto& pan = static_cast<ui::PanGestureRecognizer&>(g);
        onDragging(pan.state(), pan.locationInView(this), pan.translationInView(this), pan.velocityInView(this));
    });
    panGesture_->setDelegate(this);
    panGesture_->setMaximumNumberOfTouches(1);
    addGestureRecognizer(panGesture_);

    float m = foundation::UserDefaults::standardUserDefaults().floatForKey(settings::kAutoAdvanceWidth);
    // With no usable stored width the margin is a sixth of the pad, 128 on a 768 wide one. The cap
    // below covers a width saved on a wider pad.
    if (m <= 0) m = frame.size.width / 6;
    m = std::min(m, frame.size.width);
    marginView_ = std::make_shared<ui::View>(rtl ? graphics::Rect(0, 0, m, frame.size.height)
                                                 : graphics::Rect(frame.size.width - m, 0, m, frame.size.height));
    marginView_->setBackgroundColor(graphics::Color::rgb(0, 0.5f, 1.0f, 0.2f));
    marginView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleWidth);
    addSubview(marginView_);

    // The margin's inner edge, on which the 50 wide marker is centred: with width 768 and margin
    // 128 the edge is at 640 and the marker spans 615 to 665.
    const float edge = rtl ? m : frame.size.width - m;
    auto marker = std::make_shared<MarginMarker>(graphics::Rect(edge - 25, 0, 50, 40));
    marker->onDrag = [this](const ui::Touch& touch) { draggedOut(touch.locationInView(this).x); };
    draggableButton_ = marker;
    if (auto image = ZELBundleImage("slider-handle")) draggableButton_->setImage(image, ui::ControlStateNormal);
    draggableButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin);
    draggableButton_->addHandler([this](ui::Control&) { draggedEnter(); }, ui::ControlEventTouchDown);
    draggableButton_->addHandler([this](ui::Control&) { draggedExit(); },
                                 ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside);
    addSubview(draggableButton_);

    // The handler holds a bare pointer to this pad, so the destructor has to remove the observer.
    foundation::NotificationCenter::defaultCenter().addObserver(this, kUpdateZoomInWriting, nullptr,
                                                               [this](const foundation::Notification&) { refreshView(); });
}

ZELZoomedView::~ZELZoomedView() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    cancelAutoAdvance();
    bumpGeneration();  // a render in flight shows nothing
    // panGesture() hands out shared ownership, so the recognizer can outlive the pad and must not
    // keep it as delegate.
    panGesture_->setDelegate(nullptr);
}

// --- geometry ---

graphics::AffineTransform ZELZoomedView::tileCTM() const {
    if (!page_) return {};
    const graphics::AffineTransform ctm = page_->pageCTM(zoomScale_, 0);
    // The viewport's corner after scaling is subtracted from every result: if it lands at (200,
    // 300), that spot becomes pad point (0, 0).
    const graphics::Point corner = ctm.apply(viewPort_).origin;
    return ctm.concat(graphics::AffineTransform::makeTranslation(-corner.x, -corner.y));
}

graphics::Point ZELZoomedView::convertToPagePoint(graphics::Point padPoint) const {
    return tileCTM().invert().apply(padPoint);
}

graphics::Point ZELZoomedView::leftMostDrawPointOnPage() const {
    // Tested before converting, because pad (0, 0) would map to the viewport's corner on the page
    // and callers could no longer tell it from real ink.
    if (leftMostDrawPoint_ == graphics::Point{0, 0}) return {0, 0};
    return convertToPagePoint(leftMostDrawPoint_);
}

graphics::Point ZELZoomedView::rightMostDrawPointOnPage() const {
    if (rightMostDrawPoint_ == graphics::Point{0, 0}) return {0, 0};
    return convertToPagePoint(rightMostDrawPoint_);
}

void ZELZoomedView::setViewPort(graphics::Rect rect) {
    viewPort_ = rect;
    // A tile still being rendered for the old viewport must not appear over the new one.
    bumpGeneration();
    if (page_) {
        const graphics::Rect shown = page_->convertFromPageRect(rect, 1);
        const float h = bounds().size.height;
        if (shown.size.height > 0) {
            graphics::Rect frame = pageImageView_->frame();
            // Keeps the pad's height and takes the width from the viewport's proportions: 300 by
            // 100 on a 250 high pad gives 750 by 250. A zero height would divide by zero, so the
            // old frame then stays.
            frame.size = {h * shown.size.width / shown.size.height, h};
            pageImageView_->setFrame(frame);
        }
    }
    // The proxy keeps its own copy of the inverse, so it has to be renewed whenever viewport or
    // zoom changes; otherwise strokes would land at the old place.
    draggingProxy_.setCtm(tileCTM().invert());
}

void ZELZoomedView::setZoomScale(float scale) {
    zoomScale_ = scale;
    bumpGeneration();
    draggingProxy_.setCtm(tileCTM().invert());
}

// --- rendering ---

graphics::ImagePtr ZELZoomedView::imageFromImageView() const {
    auto pageView = std::static_pointer_cast<ZELPDFPageView>(pageView_.lock());
    // A null result is passed to setImage by refreshView, so without a page view, an editor or an
    // image view there is no preview.
    if (!pageView || !inkEditor_ || !pageView->imageView()) return nullptr;
    ui::View& imageView = *pageView->imageView();
    const graphics::Rect inEditor = inkEditor_->convertFromPageRect(viewPort_);
    const graphics::Rect r = inkEditor_->convertRectToView(inEditor, &imageView);
    if (r.isEmpty()) return nullptr;
    auto context = graphics::Context::makeBitmap(r.size, ui::Screen::mainScreen().scale());
    if (!context) return nullptr;
    context->setFillColor(graphics::Color::white());
    // White goes in before the shift, while the origin is still the bitmap's own, so parts the
    // layer leaves unpainted look like paper.
    context->fillRect(graphics::Rect({0, 0}, r.size));
    context->translateCTM(-r.origin.x, -r.origin.y);
    imageView.layer().renderInContext(*context);
    return graphics::Context::takeImage(std::move(context));
}

void ZELZoomedView::refreshView() {
    // Clearing the extremes also disarms a waiting auto-advance, since moveFocusviewToPagePoint
    // gives up when the right one is zero.
    rightMostDrawPoint_ = leftMostDrawPoint_ = {0, 0};
    inkLayer_->setOverlayCTM(tileCTM());
    // In this mode the snapshot is all there is: no tile is queued and the ink overlay is hidden.
    if (usePageViewImage_) {
        pageImageView_->setImage(imageFromImageView());
        inkLayer_->setHidden(true);
    } else {
        pageImageView_->setImage(imageFromImageView());
        inkLayer_->setDrawable(nullptr);
        inkLayer_->setNeedsDisplay();
        if (page_) {
            // The render owns what it uses: the page, a copy of the annotation and the state
            // it shares with the pad; it never reaches the pad itself.
            const unsigned generation = state_->generation.load();
            std::weak_ptr<RenderState> weakState = state_;
            std::weak_ptr<ui::View> weakImageView = pageImageView_;
            auto page = page_;
            // Later strokes change the live annotation on the main thread while the tile is drawn
            // on the queue, hence the copy.
            auto copy = inkEditor_ && inkEditor_->annotation() ? inkEditor_->annotation()->copyAnnotation() : nullptr;
            const graphics::Rect viewPort = viewPort_;
            const float zoom = zoomScale_;
            ZELOperationQueue::queueHighPriorityBlock([=]() {
                auto stale = [&] {
                    auto s = weakState.lock();
                    return !s || s->generation.load() != generation;
                };
                // Checked before the render to save the work and again after it, as the viewport
                // may have changed meanwhile. Queued at generation 4, a tile is dropped once
                // setViewPort has made it 5.
                if (stale()) return;
                ZELPDFPage::AnnotationList extra;
                if (copy) extra.push_back(copy);
                auto tile = page->newTileImage(viewPort, zoom, true, &extra);
                if (!tile || stale()) return;
                auto image = tile->image();
                foundation::dispatchAsync(foundation::mainQueue(), [weakState, weakImageView, generation, image] {
                    auto s = weakState.lock();
                    auto view = std::static_pointer_cast<ui::ImageView>(weakImageView.lock());
                    // The generation can still move on while this block waits in the main queue,
                    // so it is compared a last time where the image is set.
                    if (!s || !view || s->generation.load() != generation) return;
                    view->setImage(image);
                    // Touched on the main queue alone, so a plain int will do, unlike the
                    // generation, which the render reads from its own thread.
                    ++s->shown;
                });
            });
        }
        if (inkEditor_ && inkEditor_->annotation())
            inkLayer_->setDrawable(std::make_shared<ZELInkDrawer>(inkEditor_->annotation()));
        inkLayer_->setHidden(false);
    }
    if (delegate_ && inkEditor_) {
        delegate_->zoomedViewUndoEnable(*this, inkEditor_->canUndo());
        delegate_->zoomedViewRedoEnable(*this, inkEditor_->canRedo());
    }
}

void ZELZoomedView::updatePageOverlayContinuous() {
    if (!inkEditor_ || !inkEditor_->annotation()) return;
    const auto& annotation = inkEditor_->annotation();
    auto drawer = std::make_shared<ZELInkDrawer>(annotation);
    // Highlighter ink, and translucent ink without an InkWidthList, is redrawn whole on each move,
    // because pieces painted over each other would darken where they overlap. Opacity 0.5 without
    // the list means everything; opacity 1 means the last points.
    const bool full = annotation->isInkHighlighterAnnotation() ||
                      (!annotation->objectForKey("InkWidthList") && annotation->opacity() != 1);
    drawer->setDrawMode(full ? ZELInkDrawModeAll : ZELInkDrawModeLastPoints);
    inkLayer_->setDrawable(drawer);
    // The rectangle is in page space and goes through the overlay's transform to reach the layer.
    // An empty one redraws the whole layer.
    const graphics::Rect dirty = drawer->rectForNeedDisplayInRect();
    if (dirty.isEmpty()) inkLayer_->setNeedsDisplay();
    else inkLayer_->setNeedsDisplayInRect(inkLayer_->overlayCTM().apply(dirty));
}

void ZELZoomedView::redrawLastLineInk() {
    if (!inkEditor_) return;
    auto drawer = inkEditor_->editingDrawer();
    // Hands the finished stroke to the page view's own drawing. A drawer of another kind is passed
    // on with its mode unchanged.
    if (auto ink = std::dynamic_pointer_cast<ZELInkDrawer>(drawer)) ink->setDrawMode(ZELInkDrawModeLastStroke);
    if (auto* host = inkEditor_->pageView()) {
        host->setEditingDrawer(drawer);
        host->redrawEditingAnnotation();
    }
}

// --- strokes ---

void ZELZoomedView::forward(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation,
                            graphics::Point velocity) {
    if (!inkEditor_) return;
    // The velocity is set first so that the editor has it when it handles the point. Translation
    // and velocity stay in pad points; the location alone is mapped.
    inkEditor_->setDragVelocity(velocity);
    inkEditor_->dragging(state, draggingProxy_.locationInEditor(location, *inkEditor_), translation);
    updatePageOverlayContinuous();
}

void ZELZoomedView::onDragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation,
                               graphics::Point velocity) {
    using S = ui::GestureRecognizerState;
    switch (state) {
    case S::Began:
        if (delegate_) {
            // The buttons switch at touch down, without asking the editor: a new stroke leaves
            // nothing to redo and something to undo.
            delegate_->zoomedViewRedoEnable(*this, false);
            delegate_->zoomedViewUndoEnable(*this, true);
        }
        forward(state, location, translation, velocity);
        lastTouchTime_ = now();
        rightMostDrawPoint_ = leftMostDrawPoint_ = location;
        // A stroke begun within the 0.6 second delay keeps the box where it is.
        cancelAutoAdvance();
        break;
    case S::Ended:
        forward(state, location, translation, velocity);
        redrawLastLineInk();
        // On a 768 wide pad with a 128 margin the limit is x = 640: ink that reached 650 starts
        // the timer, ink up to 630 stops it. The farthest point counts, not where the finger
        // lifted.
        if (!rtl_ && rightMostDrawPoint_.x > marginView_->frame().minX()) scheduleAutoAdvance(rightMostDrawPoint_);
        else if (rtl_ && leftMostDrawPoint_.x < marginView_->frame().maxX()) scheduleAutoAdvance(leftMostDrawPoint_);
        else cancelAutoAdvance();
        break;
    case S::Cancelled:
    case S::Failed:
        // The stroke still ends in the editor; no auto-advance for it.
        forward(state, location, translation, velocity);
        redrawLastLineInk();
        cancelAutoAdvance();
        break;
    default:
        // Moves closer than 0.03 s to the last forwarded one are dropped, and do not widen the
        // extremes either. After a touch at 0.00 a move at 0.02 is skipped and one at 0.04 goes
        // through. Begin and end bypass this.
        if (now() - lastTouchTime_ < kForwardInterval) return;
        lastTouchTime_ = now();
        forward(state, location, translation, velocity);
        if (location.x < leftMostDrawPoint_.x) leftMostDrawPoint_ = location;
        if (location.x > rightMostDrawPoint_.x) rightMostDrawPoint_ = location;
        break;
    }
}

bool ZELZoomedView::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    // A touch on the marker drags the margin and must not start a stroke.
    if (&recognizer == panGesture_.get()) return !draggableButton_->frame().contains(recognizer.locationInView(this));
    return true;
}

// --- auto-advance ---

void ZELZoomedView::scheduleAutoAdvance(graphics::Point padPoint) {
    cancelAutoAdvance();
    // Converted now, while the viewport is still the one the stroke was written in; the same pad
    // point would mean another page point after a move.
    const graphics::Point pagePoint = convertToPagePoint(padPoint);
    std::weak_ptr<ui::View> weak = std::static_pointer_cast<ui::View>(shared_from_this());
    autoAdvance_ = foundation::Timer::scheduledTimerWithTimeInterval(kAutoAdvanceDelay, false, [weak, pagePoint](foundation::Timer&) {
        if (auto self = std::static_pointer_cast<ZELZoomedView>(weak.lock())) {
            // Cleared first, so that hasPendingAutoAdvance() is already false while the delegate
            // moves the box.
            self->autoAdvance_.reset();
            self->moveFocusviewToPagePoint(pagePoint);
        }
    });
}

void ZELZoomedView::cancelAutoAdvance() {
    // Letting go of our reference alone might not stop a timer that the run loop still holds.
    if (autoAdvance_) autoAdvance_->invalidate();
    autoAdvance_.reset();
}

void ZELZoomedView::moveFocusviewToPagePoint(graphics::Point pagePoint) {
    // A refresh since the stroke (the box moved) drops the request.
    if (rightMostDrawPoint_.x == 0) return;
    if (delegate_) delegate_->zoomedViewNeedMoveFocusViewToPagePoint(*this, pagePoint);
}

// --- margin marker ---

void ZELZoomedView::draggedEnter() { panGesture_->setEnabled(false); }

void ZELZoomedView::draggedOut(float x) {
    const float w = bounds().size.width;
    graphics::Rect margin = marginView_->frame();
    // On a 768 wide pad x must lie between 384 and 738, which keeps the margin between 30 and 384
    // wide; right-to-left mirrors this. Outside the range margin and marker stay at the last
    // accepted place.
    if (!rtl_ && w * 0.5f < x && x < w - 30) {
        margin = graphics::Rect(x, margin.minY(), w - x, margin.size.height);
    } else if (rtl_ && 30 < x && x < w * 0.5f) {
        margin = graphics::Rect(0, margin.minY(), x, margin.size.height);
    } else {
        return;
    }
    marginView_->setFrame(margin);
    graphics::Point c = draggableButton_->center();
    draggableButton_->setCenter({x, c.y});
}

// Saves the width once per drag, on release; the constructor of the next pad reads it.
void ZELZoomedView::draggedExit() {
    panGesture_->setEnabled(true);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setFloat(marginView_->frame().size.width, settings::kAutoAdvanceWidth);
    defaults.synchronize();
}

// --- undo ---

void ZELZoomedView::doUndo() { step(true); }

void ZELZoomedView::doRedo() { step(false); }

void ZELZoomedView::step(bool undo) {
    if (!inkEditor_) return;
    if (undo) inkEditor_->doUndo();
    else inkEditor_->doRedo();
    if (delegate_) {
        // The other way is open now; this way only while the editor has more.
        if (undo) delegate_->zoomedViewRedoEnable(*this, true);
        else delegate_->zoomedViewUndoEnable(*this, true);
        // Asked after the step, so undoing the sole stroke turns redo on and undo off.
        const bool more = undo ? inkEditor_->canUndo() : inkEditor_->canRedo();
        if (!more) {
            if (undo) delegate_->zoomedViewUndoEnable(*this, false);
            else delegate_->zoomedViewRedoEnable(*this, false);
        }
    }
    // Runs without a delegate too, so that the pad shows the ink as the step left it.
    refreshView();
}
