#include "pageview/ZELPDFPageView.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>

#include "PDFEngines/ZELOperationQueue.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "pageview/selection/ZELHitView.h"
#include "ZUDLib/Common/ZUDExtra.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchThreadPool.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Screen.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

ZELPDFPageView::ZELPDFPageView(graphics::Rect frame, std::shared_ptr<ZELPDFPage> page,
                               ZELPageViewDocumentController* documentController)
    : ZELScrollView(frame),
      documentController_(documentController),
      pageTurningType_(documentController ? documentController->pageTurningType() : 0),
      pageViewType_(documentController ? documentController->pageViewType() : 0),
      page_(std::move(page)),
      pageTransform_(page_ ? page_->pageCTM(1.0f, 0) : graphics::AffineTransform()),
      pageBox_(page_ ? page_->pageMediabox() : graphics::Rect()),
      imageView_(std::make_shared<ZELTiledView>()),
      loadingView_(std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray)),
      document_(page_ ? page_->document() : nullptr) {
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setDecelerationRate(decelerationRateFast);
    setDelegate(this);
    setDirectionalLockEnabled(true);
    setBouncesZoom(false);
    realZoom();
    resetZoomAnimated(false);

    imageView_->setOpaque(true);
    imageView_->setFrame(pageViewFrame());
    imageView_->setBackgroundColor(graphics::Color::white());
    setContentOffset({0, 0});
    setContentSize(imageView_->frame().size);
    addSubview(imageView_);
    loadingView_->setHidesWhenStopped(true);
    addSubview(loadingView_);
    layoutSubviews();

    auto& center = foundation::NotificationCenter::defaultCenter();
    selectionObserver_ = center.addObserverForName(
        ZELPDFDocument::kSelectionChangeNotification, document_.get(),
        [this](const foundation::Notification& notification) { textSelectionChange(notification); });
    menuObserver_ = center.addObserverForName(
        ui::MenuControllerDidHideMenuNotification, nullptr,
        [this](const foundation::Notification& notification) { menuControllerDidHide(notification); });

    longPressRecogniser_ = std::make_shared<ui::LongPressGestureRecognizer>(
        [this](ui::GestureRecognizer& recognizer) { onLongPress(recognizer); });
    tapRecogniser_ = std::make_shared<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer& recognizer) { onTap(recognizer); });
    doubleTapRecogniser_ = std::make_shared<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer& recognizer) { onDoubleTap(recognizer); });
    doubleTapRecogniser_->setNumberOfTapsRequired(2);
    tapRecogniser_->requireGestureRecognizerToFail(doubleTapRecogniser_);
    for (const std::shared_ptr<ui::GestureRecognizer>& recognizer :
         {std::static_pointer_cast<ui::GestureRecognizer>(longPressRecogniser_),
          std::static_pointer_cast<ui::GestureRecognizer>(tapRecogniser_),
          std::static_pointer_cast<ui::GestureRecognizer>(doubleTapRecogniser_)}) {
        recognizer->setDelegate(this);
        addGestureRecognizer(recognizer);
    }
}

ZELPDFPageView::~ZELPDFPageView() {
    pageDelegate_ = nullptr;
    documentController_ = nullptr;
    selectionObserver_.remove();
    menuObserver_.remove();
    cancel_ = true;
    stopDrawingAtLength(-1);
    setDelegate(nullptr);
}

float ZELPDFPageView::scaleBetweenSize(graphics::Size size, graphics::Size target) const {
    return pageViewType_ == 1 ? ZELScaleToFitSize(size, target) : ZELScaleToFitWidth(size, target);
}

float ZELPDFPageView::realZoom() const {
    if (!foundation::RunLoop::isMainThread()) return fitZoom_;
    const graphics::Size size = page_ ? pageTransform_.apply(pageBox_).size : graphics::Size{};
    const float zoom = scaleBetweenSize(size, bounds().size);
    fitZoom_ = zoom;
    return zoom;
}

float ZELPDFPageView::virtualZoom() const {
    if (!foundation::RunLoop::isMainThread()) return lastVirtualZoom_;
    const float zoom =
        pageDelegate_ ? realZoom() * pageDelegate_->tileScaleForPageView(const_cast<ZELPDFPageView&>(*this)) : 0;
    lastVirtualZoom_ = zoom;
    return zoom;
}

graphics::AffineTransform ZELPDFPageView::pageTransform(float zoom) const {
    // The page transform scales linearly with the zoom.
    return pageTransform_.concat(graphics::AffineTransform::makeScale(zoom, zoom));
}

graphics::Rect ZELPDFPageView::pageViewFrame() const {
    return page_ ? pageTransform(realZoom()).apply(pageBox_) : graphics::Rect();
}

graphics::Rect ZELPDFPageView::tileViewFrame() const {
    return pageDelegate_ ? pageDelegate_->tileViewFrameForPageView(const_cast<ZELPDFPageView&>(*this))
                         : graphics::Rect();
}

graphics::Rect ZELPDFPageView::tileImageFrame() const {
    return pageDelegate_ ? pageDelegate_->tileImageFrameForPageView(const_cast<ZELPDFPageView&>(*this))
                         : graphics::Rect();
}

graphics::Rect ZELPDFPageView::zoomRectForScale(float scale, graphics::Point center) const {
    const graphics::Size size{frame().size.width / scale, frame().size.height / scale};
    return {{center.x - size.width / 2, center.y - size.height / 2}, size};
}

graphics::Point ZELPDFPageView::convertToPagePoint(graphics::Point point) const {
    if (!page_) return {};
    return pageTransform(realZoom()).invert().apply(convertPointToView(point, imageView_.get()));
}

graphics::Rect ZELPDFPageView::convertToPageRect(graphics::Rect rect) const {
    if (!page_) return {};
    return pageTransform(realZoom()).invert().apply(convertRectToView(rect, imageView_.get()));
}

graphics::Rect ZELPDFPageView::convertPageRectToScreenRect(graphics::Rect rect) const {
    if (!page_) return {};
    return convertRectFromView(pageTransform(realZoom()).apply(rect), imageView_.get());
}

void ZELPDFPageView::clearTileRequest() {
    tileFrame_ = {};
    tileScale_ = 0;
    stopDrawingAtLength(1);
}

void ZELPDFPageView::resetZoomAnimated(bool animated) {
    if (isLockZoom()) return;
    setMinimumZoomScale(1.0f);
    setMaximumZoomScale(10.0f);
    if (zoomScale() == 1.0f) return;
    clearTileRequest();
    setZoomScale(1.0f, animated);
    // Reported once the queue has run everything queued before; the view is let go on the main thread.
    auto self = std::static_pointer_cast<ZELPDFPageView>(shared_from_this());
    ZELOperationQueue::queueHighPriorityBlock([self = std::move(self)]() mutable {
        foundation::dispatchAsync(foundation::mainQueue(), [self = std::move(self)] {
            if (!self->cancel_) self->scrollViewDidEndZooming(*self, self->imageView_.get(), 1.0f);
        });
    });
}

void ZELPDFPageView::scrollViewWillBeginZooming(ui::ScrollView&, ui::View*) {
    delta_ = std::max(0.0f, contentSize().height - imageView_->frame().size.height);
    clearTileRequest();
    if (pageDelegate_) pageDelegate_->pageViewWillBeginZooming(*this);
}

void ZELPDFPageView::scrollViewDidZoom(ui::ScrollView&) {
    placeLoadingView();
    if (pageDelegate_) pageDelegate_->pageViewDidZoom(*this);
}

void ZELPDFPageView::scrollViewDidEndZooming(ui::ScrollView&, ui::View*, float scale) {
    setContentSize({contentSize().width, contentSize().height + delta_});
    const ui::Screen& screen = window() ? window()->screen() : ui::Screen::mainScreen();
    // The tile asked for next is at the new scale.
    imageView_->setTileScaleFactor(scale * screen.scale());
    if (!isDragging_) {
        loadTile();
        showActionMenuInSelectionArea();
    }
    if (pageDelegate_) pageDelegate_->pageViewDidEndZooming(*this);
}

void ZELPDFPageView::scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) {
    if (decelerate) return;
    isDragging_ = false;
    loadTile();
    showActionMenuInSelectionArea();
    setNeedsLayout();
}

void ZELPDFPageView::scrollViewDidEndDecelerating(ui::ScrollView&) {
    isDragging_ = false;
    loadTile();
    showActionMenuInSelectionArea();
    setNeedsLayout();
}

void ZELPDFPageView::scrollViewDidEndScrollingAnimation(ui::ScrollView&) {
    loadTile();
    showActionMenuInSelectionArea();
    if (pageDelegate_) pageDelegate_->pageViewDidScroll(*this);
}

void ZELPDFPageView::scrollViewDidScroll(ui::ScrollView&) {
    placeLoadingView();
    if (pageDelegate_) pageDelegate_->pageViewDidScroll(*this);
}

void ZELPDFPageView::scrollViewDidScrollToTop(ui::ScrollView&) {
    loadTile();
    showActionMenuInSelectionArea();
}

namespace {

std::atomic<int> gDrawingsAtLength{0};
std::atomic<double> gFirstTryBound{pdfrenderer::kDrawingBoundSeconds};

// The page views' drawings at length: at most ZELPDFPageView::kDrawingsAtLengthAtOnce draw at
// once, the others wait their turn in the order asked without holding a thread. Each draws on a
// pool worker counted as blocked, so the pool starts a stand-in and keeps its full width for
// every other piece of work.
class DrawingsAtLength {
public:
    static DrawingsAtLength& shared() {
        static auto* drawings = new DrawingsAtLength;  // never destroyed, like the pool
        return *drawings;
    }
    void add(std::function<void()> drawing) {
        {
            std::lock_guard lock(mutex_);
            if (running_ == ZELPDFPageView::kDrawingsAtLengthAtOnce) {
                waiting_.push_back(std::move(drawing));
                return;
            }
            ++running_;
        }
        start(std::move(drawing));
    }

private:
    void start(std::function<void()> drawing) {
        foundation::DispatchQueue::globalQueue()->async([this, drawing = std::move(drawing)]() mutable {
            {
                const foundation::DispatchThreadPool::BlockingScope heldForLong;
                drawing();
                drawing = nullptr;
            }
            std::function<void()> next;
            {
                std::lock_guard lock(mutex_);
                if (waiting_.empty()) {
                    --running_;
                    return;
                }
                next = std::move(waiting_.front());
                waiting_.pop_front();
            }
            start(std::move(next));
        });
    }

    std::mutex mutex_;
    int running_ = 0;
    std::deque<std::function<void()>> waiting_;
};

// The rectangle lies within the other, give or take a point.
bool within(graphics::Rect inner, graphics::Rect outer) {
    return inner.minX() >= outer.minX() - 1 && inner.minY() >= outer.minY() - 1 && inner.maxX() <= outer.maxX() + 1 &&
           inner.maxY() <= outer.maxY() + 1;
}

// Lets the view and document go on the main thread once a queued step is done with them.
void releaseOnMain(std::shared_ptr<ZELPDFPageView>& view, std::shared_ptr<ZELPDFDocument>& document) {
    foundation::dispatchAsync(foundation::mainQueue(),
                              [view = std::move(view), document = std::move(document)]() mutable {
                                  view.reset();
                                  document.reset();
                              });
}

}  // namespace

std::shared_ptr<ZELTileImage> ZELPDFPageView::renderImageWithPageTileFrame(graphics::Rect rect, float zoom) {
    return renderImage(rect, zoom, zoom == realZoom());
}

std::shared_ptr<ZELTileImage> ZELPDFPageView::renderImage(graphics::Rect rect, float zoom, bool pageImage,
                                                          bool* atLength,
                                                          std::shared_ptr<const pdfrenderer::DrawingStop> stop) {
    auto& cache = pageImage ? pageImageCache_ : tileImageCache_;
    {
        std::lock_guard lock(cacheLock_);
        // Pictures rendered before the screen's scale changed are not reused.
        const float screenScale = graphics::Screen::scale();
        auto fits = [&](const std::shared_ptr<ZELTileImage>& image) {
            return image && image->isEqualWithRect(rect, zoom) && image->scale() == screenScale;
        };
        if (fits(cache)) return cache;
        // A tile over the whole page at the page image's zoom (a page at rest, not zoomed in)
        // is the page image already rendered; a tile of a part of it is cut from it.
        if (!pageImage && fits(pageImageCache_)) return pageImageCache_;
        if (!pageImage && pageImageCache_ && pageImageCache_->zoomScale() == zoom &&
            pageImageCache_->scale() == screenScale && within(rect, pageImageCache_->tileRect()))
            if (auto part = ZUDExtra::imageByCroppingToRect(pageImageCache_->image(), pageTransform(zoom).apply(rect)))
                return ZELTileImage::tileImageWithImage(std::move(part), rect, zoom);
        if (cancel_) return nullptr;
        if (foundation::RunLoop::isMainThread()) return cache;
        // Already drawn at length (a tile within the page: by the page image's drawing, which it
        // is cut from once drawn).
        if (drawnAtLengthLocked(rect, zoom, pageImage)) {
            if (atLength) *atLength = true;
            return nullptr;
        }
    }
    std::shared_ptr<ZELTileImage> image;
    bool timedOut = false;
    {
        const pdfrenderer::DrawingBound bound(gFirstTryBound.load(), std::move(stop));
        image = page_ ? page_->newTileImage(rect, zoom) : nullptr;
        timedOut = bound.timedOut();
    }
    if (cancel_) return nullptr;
    if (timedOut) {
        drawAtLength(rect, zoom, pageImage);
        if (atLength) *atLength = true;
        return nullptr;
    }
    if (!image) return nullptr;
    std::lock_guard lock(cacheLock_);
    cache = std::move(image);
    return cache;
}

bool ZELPDFPageView::drawnAtLengthLocked(graphics::Rect rect, float zoom, bool pageImage) const {
    const LongDrawing& page = longDrawings_[0];
    if (page.stop && page.zoom == zoom &&
        (pageImage ? ZELRectEqualToRectWithTolerance(page.rect, rect, 1.0f) : within(rect, page.rect)))
        return true;
    const LongDrawing& tile = longDrawings_[1];
    return !pageImage && tile.stop && tile.zoom == zoom && ZELRectEqualToRectWithTolerance(tile.rect, rect, 1.0f);
}

// In its turn among the drawings at length, with a document of its own (the engine's rule for a
// bound without a time), so the operation queue and the viewer's document stay free meanwhile.
void ZELPDFPageView::drawAtLength(graphics::Rect rect, float zoom, bool pageImage) {
    const int kind = pageImage ? 0 : 1;
    auto stop = std::make_shared<pdfrenderer::DrawingStop>();
    {
        std::lock_guard lock(cacheLock_);
        if (drawnAtLengthLocked(rect, zoom, pageImage)) return;
        LongDrawing& drawing = longDrawings_[kind];
        if (drawing.stop) drawing.stop->stop();
        drawing = {rect, zoom, stop};
        // A tile within the page at the same zoom is cut from the page image once drawn.
        LongDrawing& tile = longDrawings_[1];
        if (pageImage && tile.stop && tile.zoom == zoom && within(tile.rect, rect)) {
            tile.stop->stop();
            tile = {};
        }
    }
    if (cancel_) stop->stop();  // cancelled meanwhile: its stop may have missed this one
    // The view is held weakly, so that a view let go without being removed still stops it.
    std::weak_ptr<ZELPDFPageView> weak = std::static_pointer_cast<ZELPDFPageView>(shared_from_this());
    DrawingsAtLength::shared().add([weak, page = page_, document = document_, rect, zoom, kind, stop]() mutable {
        std::shared_ptr<ZELTileImage> image;
        if (!stop->stopped()) {
            ++gDrawingsAtLength;
            const pdfrenderer::DrawingBound bound(std::nullopt, stop);
            image = page->newTileImage(rect, zoom);
            if (bound.abandoned()) image = nullptr;
            --gDrawingsAtLength;
        }
        if (stop->stopped()) image = nullptr;
        // A page image that cannot be drawn at all shows as blank paper, not cached.
        auto blank = !image && !stop->stopped() && kind == 0 ? page->newBlankTileImage(rect, zoom) : nullptr;
        // The view is only ever held on the main thread, where it goes.
        foundation::dispatchAsync(foundation::mainQueue(), [weak, page = std::move(page), document = std::move(document),
                                                            image = std::move(image), blank, kind, stop]() mutable {
            if (auto view = weak.lock()) {
                const bool drawn = image != nullptr;
                {
                    std::lock_guard lock(view->cacheLock_);
                    LongDrawing& drawing = view->longDrawings_[kind];
                    if (drawing.stop == stop) drawing = {};
                    if (drawn) (kind == 0 ? view->pageImageCache_ : view->tileImageCache_) = std::move(image);
                }
                if (!view->cancel_) {
                    if (blank) view->displayImage(blank);
                    else if (drawn && kind == 0) view->loadPage(true);
                    else if (drawn) view->loadTile();
                    view->drawingAtLengthShown();
                }
            }
            page.reset();
            document.reset();
        });
    });
}

void ZELPDFPageView::stopDrawingAtLength(int kind) {
    std::lock_guard lock(cacheLock_);
    for (int i = 0; i < 2; ++i) {
        if (kind != -1 && kind != i) continue;
        if (longDrawings_[i].stop) longDrawings_[i].stop->stop();
        longDrawings_[i] = {};
    }
    if (kind != 0 && tileTry_) {
        tileTry_->stop();
        tileTry_ = nullptr;
    }
}

int ZELPDFPageView::drawingsAtLength() { return gDrawingsAtLength; }

void ZELPDFPageView::setFirstTryBoundForTesting(double seconds) { gFirstTryBound = seconds; }

bool ZELPDFPageView::isDrawingAtLength() const {
    std::lock_guard lock(cacheLock_);
    return longDrawings_[0].stop || longDrawings_[1].stop;
}

void ZELPDFPageView::showDrawingAtLength() {
    if (!isDrawingAtLength()) return;
    if (loadingView_->superview() != this) addSubview(loadingView_);
    bringSubviewToFront(loadingView_.get());
    loadingView_->startAnimating();
    placeLoadingView();
    // The page is open and drawing: the reader goes on as with its page shown.
    if (!std::exchange(pageIsLoaded_, true) && pageDelegate_) pageDelegate_->pageDidLoaded(*this);
}

void ZELPDFPageView::drawingAtLengthShown() {
    if (!firstTimeRenderAnnotation_ || isDrawingAtLength() || !loadingView_->superview()) return;
    loadingView_->stopAnimating();
    loadingView_->removeFromSuperview();
}

void ZELPDFPageView::loadPage(bool withTile) {
    if (!page_) return;
    // A page not shown yet spins until its picture comes.
    if (!imageView_->backgroundImage() && !cancel_) {
        if (loadingView_->superview() != this) addSubview(loadingView_);
        bringSubviewToFront(loadingView_.get());
        loadingView_->startAnimating();
        placeLoadingView();
    }
    auto view = std::static_pointer_cast<ZELPDFPageView>(shared_from_this());
    ZELOperationQueue::queueHighPriorityBlock(
        [view, document = document_, zoom = realZoom(), box = pageBox_, withTile]() mutable {
            if (!view->cancel_) {
                // The page's first annotation load and form build happen here, before the page
                // shows, so that nothing the main thread does with the shown page waits for them.
                view->page_->loadAnnotations();
                if (!view->cancel_) view->page_->getPageWidget();
                bool atLength = false;
                auto image = view->renderImage(box, zoom, true, &atLength);
                // A page that could not be drawn shows as blank paper, not cached; one drawn at
                // length shows the spinner until it comes.
                if (!image && !atLength && !view->cancel_) image = view->page_->newBlankTileImage(box, zoom);
                foundation::dispatchSync(foundation::mainQueue(), [&] {
                    if (!view->cancel_ && atLength) view->showDrawingAtLength();
                    if (view->cancel_ || !image) return;
                    // Laid out at the fit zoom of now, which a resize since may have changed.
                    view->displayImage(image);
                    // The page image is the tile only at its own zoom; after a pinch the tile asked
                    // for at the pinch's end comes instead.
                    if (!withTile || zoom != view->virtualZoom()) return;
                    const graphics::Rect tile = view->tileImageFrame();
                    view->imageView_->setTileRect(tile);
                    view->imageView_->setTiledImage(ZUDExtra::imageByCroppingToRect(image->image(), tile));
                    view->redrawAnnotationInBackground();
                });
            }
            releaseOnMain(view, document);
        });
}

void ZELPDFPageView::displayImage(const std::shared_ptr<ZELTileImage>& image) {
    if (firstTimeRenderAnnotation_ && loadingView_->superview()) {
        loadingView_->stopAnimating();
        loadingView_->removeFromSuperview();
    }
    if (!pageIsLoaded_) {
        pageIsLoaded_ = true;
        if (pageDelegate_) pageDelegate_->pageDidLoaded(*this);
        if (loadingView_->superview()) {
            loadingView_->startAnimating();
            placeLoadingView();
        }
    }
    imageView_->setBackgroundImage(image->image());
    const graphics::Size size = image->size();
    imageView_->setFrame(graphics::Rect(imageView_->frame().origin,
                                        {size.width * zoomScale(), size.height * zoomScale()})
                             .integral());
    if (hitView_) {
        hitView_->setFrame(imageView_->bounds());
        hitView_->refresh();
        updateTextThumbAtSelectionArea(true);
    }
    resizeImage();
}

void ZELPDFPageView::resizeImage() {
    const auto& background = imageView_->backgroundImage();
    const graphics::Size size = background ? background->size() : graphics::Size{};
    const float s = scaleBetweenSize(size, bounds().size);
    const float stretch = std::fabs(s - 1) > 0.1f ? s : 1.0f;
    imageView_->setFrame(graphics::Rect(imageView_->frame().origin, {stretch * size.width * zoomScale(),
                                                                     stretch * size.height * zoomScale()})
                             .integral());
    // Tiles, annotation layers and widgets are drawn through the page transform of the frame
    // laid out now, not that of the image shown, which may be of a size before a resize.
    imageView_->setPageCTM(pageTransform(realZoom()));
    placeOverlay();
    if (stretch != 1.0f) {
        // Rendered again behind everything queued before, if still off by more than 1 %.
        auto view = std::static_pointer_cast<ZELPDFPageView>(shared_from_this());
        ZELOperationQueue::queueHighPriorityBlock([view = std::move(view)]() mutable {
            foundation::dispatchAsync(foundation::mainQueue(), [view = std::move(view)] {
                if (view->cancel_) return;
                const auto& shown = view->imageView_->backgroundImage();
                const graphics::Size size = shown ? shown->size() : graphics::Size{};
                if (std::fabs(view->scaleBetweenSize(size, view->bounds().size) - 1) > 0.01f) view->loadPage();
            });
        });
    }
    setContentSize(imageView_->frame().size);
    setNeedsLayout();
    layoutIfNeeded();
    // Once laid out, with its top inset.
    if (wantScrollBottomWhenPageLoaded_) {
        scrollsToBottom();
        wantScrollBottomWhenPageLoaded_ = false;
    }
}

bool ZELPDFPageView::matchesTileRequest(graphics::Rect frame, float scale) const {
    return ZELRectEqualToRectWithTolerance(frame, tileFrame_, 1.0f) && scale == tileScale_;
}

void ZELPDFPageView::loadTile() {
    tileFrame_ = tileViewFrame();
    tileScale_ = pageDelegate_ ? pageDelegate_->tileScaleForPageView(*this) : 0;
    const graphics::Rect imageFrame = tileImageFrame();
    const graphics::Rect inTiled = convertRectToView(tileFrame_, imageView_.get());
    // At rest at zoom 1 a finished tile within 2 points stays; the tiled view's rectangle alone is
    // the one last asked for, whose tile or layers may never have come (a zoom or a reset since).
    if (tileScale_ < 1.01f && ZELRectEqualToRectWithTolerance(inTiled, imageView_->tileRect(), 2.0f) &&
        imageView_->isRenderedTile())
        return;
    imageView_->setTileRect(inTiled);
    if (imageView_->isRenderedTile()) return;
    if (!page_) return;

    struct Request {
        graphics::Rect frame;
        float scale;
        float zoom;
        graphics::Rect pageRect;
    };
    const float zoom = virtualZoom();
    const Request request{tileFrame_, tileScale_, zoom, pageTransform(zoom).invert().apply(imageFrame)};
    {
        // A tile drawn at length for another place or zoom is no longer wanted.
        std::lock_guard lock(cacheLock_);
        LongDrawing& drawing = longDrawings_[1];
        if (drawing.stop &&
            !(drawing.zoom == zoom && ZELRectEqualToRectWithTolerance(drawing.rect, request.pageRect, 1.0f))) {
            drawing.stop->stop();
            drawing = {};
        }
    }
    auto view = std::static_pointer_cast<ZELPDFPageView>(shared_from_this());
    const unsigned serial = ++tileRequests_;
    auto tryStop = std::make_shared<pdfrenderer::DrawingStop>();
    {
        // The first try of an earlier tile is no longer wanted.
        std::lock_guard lock(cacheLock_);
        if (tileTry_) tileTry_->stop();
        tileTry_ = tryStop;
    }
    ZELOperationQueue::queueHighPriorityBlock([view, document = document_, request, serial, tryStop]() mutable {
        // The annotation layers are painted here along with the tile when nothing is edited and
        // the annotations are loaded, for the tile's rectangle, scale and page transform read
        // on the main thread; they show with the tile if no redraw was asked for meanwhile.
        struct Layers {
            bool paint = false;
            graphics::Rect tileRect;
            float scale = 0;
            graphics::AffineTransform pageCTM;
            unsigned redraws = 0;
        };
        Layers layers;
        bool valid = false;
        foundation::dispatchSync(foundation::mainQueue(), [&] {
            ZELPDFPageView& v = *view;
            valid = !v.cancel_ && v.matchesTileRequest(request.frame, request.scale) && !v.imageView_->isRenderedTile();
            if (!valid) return;
            layers.paint = !v.editingDrawer_ && !v.dirty_ && v.annotationsReady();
            layers.tileRect = v.convertRectToView(request.frame, v.imageView_.get());
            layers.scale = v.imageView_->tileScaleFactor();
            layers.pageCTM = v.imageView_->pageCTM();
            layers.redraws = v.redraws_;
        });
        if (valid) {
            bool atLength = false;
            auto image = view->renderImage(request.pageRect, request.zoom, false, &atLength, tryStop);
            Drawables markup, graphic;
            ZELTiledView::Picture markupPicture, graphicPicture;
            // Not while the main thread holds the page (an editor changing an annotation): the
            // tile then shows first and the layers follow in a redraw of their own.
            std::unique_lock pageLock(view->page_->pageLock(), std::defer_lock);
            // Nor once a later tile was asked for: this one will not show.
            auto superseded = [&] { return view->cancel_ || view->tileRequests_ != serial; };
            if (image && layers.paint && !superseded() && pageLock.try_lock()) {
                const EditingKey none;
                markup = view->markupDrawables(none);
                graphic = view->graphicDrawables(none);
                pageLock.unlock();
                view->page_->getPageWidget();
                if (!superseded())
                    markupPicture = ZELTiledView::paintForTile(ZELOverlayLayerTypeMarkup, markup, image->image(),
                                                               layers.tileRect, layers.scale, layers.pageCTM);
                if (markupPicture.drawer && !superseded())
                    graphicPicture = ZELTiledView::paintForTile(ZELOverlayLayerTypeGraphic, graphic, nullptr,
                                                                layers.tileRect, layers.scale, layers.pageCTM);
            }
            foundation::dispatchSync(foundation::mainQueue(), [&] {
                ZELPDFPageView& v = *view;
                if (!v.cancel_ && atLength) v.showDrawingAtLength();
                if (v.cancel_ || !image || !v.matchesTileRequest(request.frame, request.scale) || v.isZooming() ||
                    v.isZoomBouncing())
                    return;
                v.clearTileRequest();
                v.imageView_->setTileRect(v.convertRectToView(request.frame, v.imageView_.get()));
                v.imageView_->setTiledImage(image->image());
                v.drawingAtLengthShown();
                if (v.editingDrawer_) v.editingDrawer_->reset();
                const bool current = graphicPicture.drawer && !v.editingDrawer_ && !v.dirty_ &&
                                     v.redraws_ == layers.redraws && v.imageView_->pageCTM() == layers.pageCTM;
                if (current && v.imageView_->showPicture(ZELOverlayLayerTypeMarkup, std::move(markupPicture)) &&
                    v.imageView_->showPicture(ZELOverlayLayerTypeGraphic, std::move(graphicPicture))) {
                    v.imageView_->setTextMarkupDrawable(std::move(markup));
                    v.imageView_->setGraphicDrawable(std::move(graphic));
                    v.layersShown(true);
                } else {
                    v.redrawAnnotationInBackground();
                }
            });
        }
        releaseOnMain(view, document);
    });
}

void ZELPDFPageView::updateLayoutToFrame(graphics::Rect frame, double animationDuration, bool renderAnnotation) {
    const graphics::Point offset = contentOffset();
    const float oldZoom = realZoom();
    setFrame(frame);
    clearTileRequest();
    imageView_->clearTiled();
    // The tile follows the screen's scale, which a resized window may have changed.
    const float screenScale = window() ? window()->screen().scale() : ui::Screen::mainScreen().scale();
    imageView_->setTileScaleFactor(screenScale * (pageDelegate_ ? pageDelegate_->tileScaleForPageView(*this) : zoomScale()));
    resizeImage();
    const auto& shown = imageView_->backgroundImage();
    if (shown && shown->scale() != screenScale) loadPage();

    const float k = oldZoom > 0 ? realZoom() / oldZoom : 1.0f;
    graphics::Point scaled{offset.x * k, offset.y * k};
    const graphics::Size size = bounds().size;
    const graphics::Rect tiled = imageView_->frame();
    scaled.x -= std::max(0.0f, scaled.x + size.width - tiled.maxX());
    scaled.y -= std::max(0.0f, scaled.y + size.height - tiled.maxY());
    if (scaled.x < 0) scaled.x = 0;
    if (scaled.y < 0 || tiled.size.height < size.height) scaled.y = 0;
    if (scaled.y == 0) scaled.y = minimumContentOffset().y;
    setContentOffset(scaled);

    if (!renderAnnotation) return;
    // A main run-loop timer, so that nothing holds the shared queue through the animation.
    std::weak_ptr<ZELPDFPageView> weak = std::static_pointer_cast<ZELPDFPageView>(shared_from_this());
    foundation::RunLoop::main().addTimer(std::max(0.0, animationDuration), 0, [weak] {
        auto view = weak.lock();
        if (!view || view->cancel_) return;
        view->scrollViewDidEndDragging(*view, false);  // the tile, then the menu
    });
}

void ZELPDFPageView::scrollsToBottom() {
    const float bottom = maximumContentOffset().y;
    if (contentOffset().y != bottom) setContentOffset({contentOffset().x, bottom});
}

void ZELPDFPageView::scrollsToTop() {
    const float top = minimumContentOffset().y;
    if (contentOffset().y != top) setContentOffset({contentOffset().x, top});
}

void ZELPDFPageView::setTopInset(float inset) {
    if (inset == topInset_) return;
    topInset_ = inset;
    setNeedsLayout();
    layoutIfNeeded();
}

void ZELPDFPageView::layoutSubviews() {
    ZELScrollView::layoutSubviews();
    const graphics::Size bounds = this->bounds().size;
    graphics::Rect frame = imageView_->frame();
    // The room below the bar at the top, where a page that fits is centred.
    const float room = isScrollEnabled() ? bounds.height - topInset_ : bounds.height;
    frame.origin.x = bounds.width > frame.size.width ? std::floor((bounds.width - frame.size.width) / 2) : 0;
    frame.origin.y = room >= frame.size.height ? bounds.height - room + std::floor((room - frame.size.height) / 2) : 0;
    imageView_->setFrame(frame);
    // Taller than that room: starts below the top inset and scrolls up under it; a view at its
    // top stays there.
    ui::EdgeInsets inset = contentInset();
    const float top = isScrollEnabled() && room < frame.size.height ? topInset_ : 0;
    if (inset.top != top) {
        const bool atTop = contentOffset().y <= -inset.top;
        inset.top = top;
        setContentInset(inset);
        if (atTop) setContentOffset({contentOffset().x, -top});
        else if (contentOffset().y < -top) setContentOffset({contentOffset().x, -top});
    }
    placeLoadingView();
    if (hitView_ && !thumbMoving_) updateTextThumbAtSelectionArea(true);
    if (pageTurningType_ != 2 && documentController_) documentController_->updateActiveAnnotationEditorFrame();
}

void ZELPDFPageView::placeLoadingView() {
    if (loadingView_->superview() != this || !loadingView_->isAnimating()) return;
    // What shows of the page: its part within this view and every clipping view around it (a
    // zoomed canvas's), and the window.
    graphics::Rect shown = bounds().intersection(imageView_->frame());
    for (const ui::View* v = superview(); v && !shown.isEmpty(); v = v->superview())
        if (v->clipsToBounds() || !v->superview()) shown = shown.intersection(v->convertRectToView(v->bounds(), this));
    if (shown.isEmpty()) shown = imageView_->frame();
    // The spinner's own size on screen whatever the zoom of the views around it, its centre on a
    // whole point there so that it draws sharp.
    const graphics::Point origin = convertPointToView({0, 0}, nullptr), unit = convertPointToView({1, 0}, nullptr);
    const float scale = std::hypot(unit.x - origin.x, unit.y - origin.y);
    loadingView_->setTransform(scale > 0 ? graphics::AffineTransform::makeScale(1 / scale, 1 / scale)
                                         : graphics::AffineTransform());
    graphics::Point centre = convertPointToView({shown.midX(), shown.midY()}, nullptr);
    centre = {std::round(centre.x), std::round(centre.y)};
    loadingView_->setCenter(convertPointFromView(centre, nullptr));
}

void ZELPDFPageView::setFrame(graphics::Rect frame) {
    ZELScrollView::setFrame(frame);
    realZoom();
}

void ZELPDFPageView::setBounds(graphics::Rect bounds) {
    ZELScrollView::setBounds(bounds);
    realZoom();
}

void ZELPDFPageView::removeFromSuperview() {
    cancel_ = true;
    stopDrawingAtLength(-1);
    wantShowMenuWhenHide_ = false;
    setDelegate(nullptr);
    ui::MenuController::sharedMenuController().setMenuVisible(false);
    ZELScrollView::removeFromSuperview();
}

bool ZELPDFPageView::EditingKey::matches(const ZELPDFAnnotation& annotation) const {
    if (!set) return false;
    if (!objectID.empty()) return annotation.objectID() == objectID;
    return annotation.num() == num && annotation.gen() == gen;
}

ZELPDFPageView::EditingKey ZELPDFPageView::editingKey() const {
    EditingKey key;
    const auto annotation = editingDrawer_ ? editingDrawer_->annotation() : nullptr;
    if (!annotation) return key;
    key.set = true;
    key.objectID = annotation->objectID();
    key.num = annotation->num();
    key.gen = annotation->gen();
    key.type = annotation->type();
    return key;
}

bool ZELPDFPageView::isMarkupLayer(const ZELPDFAnnotation& annotation) {
    return annotation.isMarkupAnnotation() || annotation.isInkHighlighterAnnotation() || annotation.blendsWithPage();
}

namespace {

// Adds the annotations' drawers, with their comment indicators, skipping those left out.
template <typename Skip>
void addDrawers(ZELPDFPageView::Drawables& into, const ZELPDFPage::AnnotationList& annotations, Skip skip) {
    for (const auto& annotation : annotations) {
        if (skip(*annotation)) continue;
        auto drawer = ZELDrawerFactory::drawerForAnnot(annotation);
        if (!drawer) continue;
        drawer->setDrawCommentIndicator(true);
        into.push_back(std::move(drawer));
    }
}

}  // namespace

ZELPDFPageView::Drawables ZELPDFPageView::markupDrawables(const EditingKey& editing) const {
    ZELPDFPage::AnnotationList markup;
    ZELPDFPage::AnnotationList blending;  // other kinds the file draws with blend modes, in page order
    {
        std::lock_guard lock(page_->pageLock());
        markup = page_->copiesForDrawing(page_->markupAnnotations());
        ZELPDFPage::AnnotationList graphic = page_->orderedGraphicAnnots();
        std::erase_if(graphic, [](const auto& a) { return !a || !a->blendsWithPage(); });
        blending = page_->copiesForDrawing(graphic);
    }
    Drawables drawables;
    drawables.reserve(markup.size() + blending.size());
    addDrawers(drawables, markup, [&](const ZELPDFAnnotation& a) { return editing.matches(a); });
    addDrawers(drawables, blending, [&](const ZELPDFAnnotation& a) { return editing.matches(a); });
    return drawables;
}

ZELPDFPageView::Drawables ZELPDFPageView::graphicDrawables(const EditingKey& editing) const {
    ZELPDFPage::AnnotationList graphic;
    ZELPDFPage::AnnotationList links;
    {
        std::lock_guard lock(page_->pageLock());
        graphic = page_->copiesForDrawing(page_->orderedGraphicAnnots());
        links = page_->copiesForDrawing(page_->linkAnnotations());
    }
    // The lasso draws the ink it moves itself.
    const bool lasso = editing.set && editing.type == ZELPDFAnnotationTypeLassoInk;
    Drawables drawables;
    drawables.reserve(graphic.size() + links.size());
    addDrawers(drawables, graphic, [&](const ZELPDFAnnotation& a) {
        return editing.matches(a) || (lasso && a.type() == ZELPDFAnnotationTypeInk) || a.blendsWithPage();
    });
    addDrawers(drawables, links, [&](const ZELPDFAnnotation& a) { return editing.matches(a); });
    return drawables;
}

bool ZELPDFPageView::annotationsReady() const {
    return page_ && page_->isAnnotationsLoaded();
}

void ZELPDFPageView::redrawTextMarkupAnnots(bool background) {
    ++redraws_;
    // Before the first load (done off the main thread) there is nothing to draw yet.
    if (!annotationsReady()) return;
    imageView_->setTextMarkupDrawable(markupDrawables(editingKey()));
    if (background)
        imageView_->drawToCacheLayerType(ZELOverlayLayerTypeMarkup);
    else
        imageView_->redrawMarkupOverlay();
}

void ZELPDFPageView::redrawGraphicAnnots(bool background) {
    ++redraws_;
    if (!annotationsReady()) return;
    imageView_->setGraphicDrawable(graphicDrawables(editingKey()));
    if (background)
        imageView_->drawToCacheLayerType(ZELOverlayLayerTypeGraphic);
    else
        imageView_->redrawGraphicOverlay();
}

void ZELPDFPageView::redrawWidgetAnnots() {
    Drawables widgets;
    // Only widgets built off the main thread; the page's first redraw builds them.
    if (auto list = page_->builtPageWidget()) widgets.assign(list->begin(), list->end());
    imageView_->setWidgetDrawable(std::move(widgets));
    imageView_->redrawWidgetOverlay();
}

void ZELPDFPageView::redrawAnnotation(const ZELPDFAnnotationPtr& annotation) {
    ++redraws_;
    dirty_ = false;
    if (!annotation) {
        redrawTextMarkupAnnots();
        redrawGraphicAnnots();
        redrawWidgetAnnots();
    } else if (!takeOutEditedAnnotation(*annotation)) {
        // One drawn by a file's appearance that blends may have moved between the layers.
        const bool both = annotation->fileAppearanceBlends();
        const bool markup = isMarkupLayer(*annotation);
        if (markup || both) redrawTextMarkupAnnots();
        if (!markup || both) redrawGraphicAnnots();
    }
    redrawEditingAnnotation();
}

bool ZELPDFPageView::takeOutEditedAnnotation(const ZELPDFAnnotation& annotation) {
    const EditingKey editing = editingKey();
    // The lasso takes every ink annotation out.
    if (!editing.matches(annotation) || editing.type == ZELPDFAnnotationTypeLassoInk) return false;
    const auto leaving = [&editing](const ZELDrawable& drawable) {
        const auto* drawer = dynamic_cast<const ZELAnnotationDrawer*>(&drawable);
        return drawer && drawer->annotation() && editing.matches(*drawer->annotation());
    };
    // One drawn by a file's appearance that blends may be in either layer.
    if (annotation.fileAppearanceBlends())
        return imageView_->takeOutOfLayer(ZELOverlayLayerTypeMarkup, leaving) &&
               imageView_->takeOutOfLayer(ZELOverlayLayerTypeGraphic, leaving);
    return imageView_->takeOutOfLayer(isMarkupLayer(annotation) ? ZELOverlayLayerTypeMarkup : ZELOverlayLayerTypeGraphic,
                                      leaving);
}

void ZELPDFPageView::redrawEditingAnnotation() {
    if (editingDrawer_) {
        redrawEditingAnnotation(false);
        return;
    }
    imageView_->setEditingDrawable(nullptr);
    imageView_->redrawEditingOverlay();
}

void ZELPDFPageView::redrawEditingAnnotation(bool borderOnly) {
    imageView_->setEditingDrawable(editingDrawer_);
    imageView_->redrawEditingOverlay(borderOnly);
}

void ZELPDFPageView::flushEditingData() {
    if (formFilling_) page_->updateFormChangeIntoDatabase();
}

void ZELPDFPageView::displayOverlay(Drawables drawables) {
    if (!overlayView_) overlayView_ = std::make_shared<ZELPageOverlayView>(imageView_->bounds().integral());
    overlayView_->setDrawables(std::move(drawables));
    imageView_->addSubview(overlayView_);
    imageView_->bringSubviewToFront(overlayView_.get());
    placeOverlay();
}

void ZELPDFPageView::placeOverlay() {
    if (!overlayView_) return;
    // The page transform at the fit zoom of now: the tiled view's own is the identity before the
    // page's first layout and follows a frame set without one only at the next.
    overlayView_->setOverlayCTM(pageTransform(realZoom()));
    overlayView_->setFrame(imageView_->bounds().integral());
    overlayView_->setNeedsDisplay();
}

void ZELPDFPageView::redrawAnnotationInBackground(const ZELPDFAnnotationPtr& annotation) {
    ++redraws_;
    dirty_ = false;
    if (!editingDrawer_) {
        imageView_->setEditingDrawable(nullptr);
        imageView_->redrawEditingOverlay();
    }
    renderingInBackground_ = true;
    runBackgroundRedraw(annotation);
}

void ZELPDFPageView::layersShown(bool full) {
    if (full) redrawWidgetAnnots();
    redrawEditingAnnotation();
    if (!firstTimeRenderAnnotation_) {
        loadingView_->stopAnimating();
        loadingView_->removeFromSuperview();
        firstTimeRenderAnnotation_ = true;
    }
}

void ZELPDFPageView::runBackgroundRedraw(const ZELPDFAnnotationPtr& annotation) {
    struct Job {
        std::shared_ptr<ZELPDFPageView> view;
        std::shared_ptr<ZELPDFDocument> document;
        graphics::Rect tileRect;
        float tileScale = 0;
        bool full = true;
        bool markup = true, graphic = true;  // the layers painted
    };
    auto job = std::make_shared<Job>();
    job->view = std::static_pointer_cast<ZELPDFPageView>(shared_from_this());
    job->document = page_->document();
    job->tileRect = imageView_->tileRect();
    job->tileScale = imageView_->tileScaleFactor();
    job->full = !annotation;
    if (annotation && !annotation->fileAppearanceBlends()) {
        // One drawn by a file's appearance that blends may have moved between the layers: both.
        job->markup = isMarkupLayer(*annotation);
        job->graphic = !job->markup;
    }

    ZELOperationQueue::queueHighPriorityBlock([job] {
        ZELPDFPageView& view = *job->view;
        // Main thread: the tiled view still shows the tile the redraw is for.
        auto showsTile = [&view, &job] {
            return ZELRectEqualToRectWithTolerance(view.imageView_->tileRect(), job->tileRect, 1.0f) &&
                   view.imageView_->tileScaleFactor() == job->tileScale;
        };
        // Asks the main thread whether the redraw is still wanted (and then who is edited).
        auto stillWanted = [&view, &showsTile](EditingKey* editing) {
            bool wanted = false;
            foundation::dispatchSync(foundation::mainQueue(), [&] {
                if (view.cancel_) return;
                wanted = showsTile();
                if (!wanted) view.renderingInBackground_ = false;
                if (wanted && editing) *editing = view.editingKey();
            });
            return wanted;
        };
        EditingKey editing;
        Drawables markup;
        Drawables graphic;
        auto paint = [&](bool markupLayer) {
            if (!stillWanted(&editing)) return false;
            if (markupLayer) {
                markup = view.markupDrawables(editing);
                view.imageView_->drawToCacheLayerType(ZELOverlayLayerTypeMarkup, markup);
            } else {
                graphic = view.graphicDrawables(editing);
                view.imageView_->drawToCacheLayerType(ZELOverlayLayerTypeGraphic, graphic);
            }
            return true;
        };
        bool painted = false;
        if (job->full) {
            // The page's first load goes behind checks that the redraw is still wanted; once
            // loaded (every zoom after the first), the paint's own check follows at once.
            const bool loaded = view.page_->isAnnotationsLoaded();
            painted = (loaded || (stillWanted(nullptr) && (view.page_->loadAnnotations(), stillWanted(nullptr)))) &&
                      (view.page_->getPageWidget(), paint(true)) && paint(false);
        } else {
            painted = (!job->markup || paint(true)) && (!job->graphic || paint(false));
        }
        if (painted) {
            foundation::dispatchSync(foundation::mainQueue(), [&] {
                if (view.cancel_) return;
                const bool valid = showsTile();
                view.renderingInBackground_ = false;
                if (!valid) return;
                // The lists shown become the tiled view's; the worker is done with them.
                if (job->markup) {
                    view.imageView_->setTextMarkupDrawable(std::move(markup));
                    view.imageView_->displayFromCacheLayerType(ZELOverlayLayerTypeMarkup);
                }
                if (job->graphic) {
                    view.imageView_->setGraphicDrawable(std::move(graphic));
                    view.imageView_->displayFromCacheLayerType(ZELOverlayLayerTypeGraphic);
                }
                view.layersShown(job->full);
            });
        }
        releaseOnMain(job->view, job->document);
    });
}
