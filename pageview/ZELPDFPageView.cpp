#include "pageview/ZELPDFPageView.h"

#include <algorithm>
#include <cmath>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

ZELPDFPageView::ZELPDFPageView(graphics::Rect frame, std::shared_ptr<ZELPDFPage> page,
                               ZELPageViewDocumentController* documentController)
    : ZELScrollView(frame),
      documentController_(documentController),
      pageTurningType_(documentController ? documentController->pageTurningType() : 0),
      pageViewType_(documentController ? documentController->pageViewType() : 0),
      page_(std::move(page)),
      imageView_(std::make_shared<ZELTiledView>()),
      loadingView_(std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray)),
      document_(page_ ? page_->document() : nullptr) {
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setDecelerationRate(decelerationRateFast);
    setDelegate(this);
    setDirectionalLockEnabled(true);
    setBouncesZoom(false);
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
}

ZELPDFPageView::~ZELPDFPageView() {
    cancel_ = true;
    setDelegate(nullptr);
}

float ZELPDFPageView::scaleBetweenSize(graphics::Size size, graphics::Size target) const {
    return pageViewType_ == 1 ? ZELScaleToFitSize(size, target) : ZELScaleToFitWidth(size, target);
}

float ZELPDFPageView::realZoom() const {
    const graphics::Size size = page_ ? page_->convertFromPageRect(page_->pageMediabox(), 1.0f).size : graphics::Size{};
    return scaleBetweenSize(size, bounds().size);
}

float ZELPDFPageView::virtualZoom() const {
    return pageDelegate_ ? realZoom() * pageDelegate_->tileScaleForPageView(const_cast<ZELPDFPageView&>(*this)) : 0;
}

graphics::Rect ZELPDFPageView::pageViewFrame() const {
    return page_ ? page_->convertFromPageRect(page_->pageMediabox(), realZoom()) : graphics::Rect();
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
    return page_->convertToPagePoint(convertPointToView(point, imageView_.get()), realZoom());
}

graphics::Rect ZELPDFPageView::convertToPageRect(graphics::Rect rect) const {
    if (!page_) return {};
    return page_->convertToPageRect(convertRectToView(rect, imageView_.get()), realZoom());
}

graphics::Rect ZELPDFPageView::convertPageRectToScreenRect(graphics::Rect rect) const {
    if (!page_) return {};
    return convertRectFromView(page_->convertFromPageRect(rect, realZoom()), imageView_.get());
}

void ZELPDFPageView::clearTileRequest() {
    tileFrame_ = {};
    tileScale_ = 0;
}

void ZELPDFPageView::resetZoomAnimated(bool animated) {
    if (isLockZoom()) return;
    setMinimumZoomScale(1.0f);
    setMaximumZoomScale(10.0f);
    if (zoomScale() == 1.0f) return;
    clearTileRequest();
    setZoomScale(1.0f, animated);
    // Reported once the queue has run everything queued before.
    auto self = std::static_pointer_cast<ZELPDFPageView>(shared_from_this());
    ZELOperationQueue::queueHighPriorityBlock([self] {
        foundation::dispatchAsync(foundation::mainQueue(), [self] {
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
    if (pageDelegate_) pageDelegate_->pageViewDidZoom(*this);
}

void ZELPDFPageView::scrollViewDidEndZooming(ui::ScrollView&, ui::View*, float scale) {
    setContentSize({contentSize().width, contentSize().height + delta_});
    const ui::Screen& screen = window() ? window()->screen() : ui::Screen::mainScreen();
    imageView_->setTileScaleFactor(scale * screen.scale());
    if (pageDelegate_) pageDelegate_->pageViewDidEndZooming(*this);
}

void ZELPDFPageView::layoutSubviews() {
    ZELScrollView::layoutSubviews();
    const graphics::Size bounds = this->bounds().size;
    loadingView_->setCenter({bounds.width / 2, bounds.height / 2});
    graphics::Rect frame = imageView_->frame();
    frame.origin.x = bounds.width > frame.size.width ? std::floor((bounds.width - frame.size.width) / 2) : 0;
    frame.origin.y = bounds.height > frame.size.height ? std::floor((bounds.height - frame.size.height) / 2) : 0;
    imageView_->setFrame(frame);
}

void ZELPDFPageView::removeFromSuperview() {
    cancel_ = true;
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
    return annotation.isMarkupAnnotation() || annotation.isInkHighlighterAnnotation();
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
    {
        std::lock_guard lock(page_->pageLock());
        markup = page_->copiesForDrawing(page_->markupAnnotations());
    }
    Drawables drawables;
    drawables.reserve(markup.size());
    addDrawers(drawables, markup, [&](const ZELPDFAnnotation& a) { return editing.matches(a); });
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
        return editing.matches(a) || (lasso && a.type() == ZELPDFAnnotationTypeInk);
    });
    addDrawers(drawables, links, [&](const ZELPDFAnnotation& a) { return editing.matches(a); });
    return drawables;
}

void ZELPDFPageView::redrawTextMarkupAnnots(bool background) {
    imageView_->setTextMarkupDrawable(markupDrawables(editingKey()));
    if (background)
        imageView_->drawToCacheLayerType(ZELOverlayLayerTypeMarkup);
    else
        imageView_->redrawMarkupOverlay();
}

void ZELPDFPageView::redrawGraphicAnnots(bool background) {
    imageView_->setGraphicDrawable(graphicDrawables(editingKey()));
    if (background)
        imageView_->drawToCacheLayerType(ZELOverlayLayerTypeGraphic);
    else
        imageView_->redrawGraphicOverlay();
}

void ZELPDFPageView::redrawWidgetAnnots() {
    Drawables widgets;
    if (auto list = page_->getPageWidget()) widgets.assign(list->begin(), list->end());
    imageView_->setWidgetDrawable(std::move(widgets));
    imageView_->redrawWidgetOverlay();
}

void ZELPDFPageView::redrawAnnotation(const ZELPDFAnnotationPtr& annotation) {
    dirty_ = false;
    if (!annotation) {
        redrawTextMarkupAnnots();
        redrawGraphicAnnots();
        redrawWidgetAnnots();
    } else if (isMarkupLayer(*annotation)) {
        redrawTextMarkupAnnots();
    } else {
        redrawGraphicAnnots();
    }
    redrawEditingAnnotation();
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
    const graphics::Rect frame = imageView_->bounds().integral();
    if (!overlayView_) overlayView_ = std::make_shared<ZELPageOverlayView>(frame);
    overlayView_->setOverlayCTM(imageView_->pageCTM());
    overlayView_->setDrawables(std::move(drawables));
    overlayView_->setFrame(frame);
    imageView_->addSubview(overlayView_);
    imageView_->bringSubviewToFront(overlayView_.get());
    overlayView_->setNeedsDisplay();
}

void ZELPDFPageView::redrawAnnotationInBackground(const ZELPDFAnnotationPtr& annotation) {
    dirty_ = false;
    if (!editingDrawer_) {
        imageView_->setEditingDrawable(nullptr);
        imageView_->redrawEditingOverlay();
    }
    renderingInBackground_ = true;
    runBackgroundRedraw(annotation);
}

void ZELPDFPageView::runBackgroundRedraw(const ZELPDFAnnotationPtr& annotation) {
    struct Job {
        std::shared_ptr<ZELPDFPageView> view;
        std::shared_ptr<ZELPDFDocument> document;
        graphics::Rect tileRect;
        float tileScale = 0;
        bool full = true;
        bool markup = false;
    };
    auto job = std::make_shared<Job>();
    job->view = std::static_pointer_cast<ZELPDFPageView>(shared_from_this());
    job->document = page_->document();
    job->tileRect = imageView_->tileRect();
    job->tileScale = imageView_->tileScaleFactor();
    job->full = !annotation;
    job->markup = annotation && isMarkupLayer(*annotation);

    ZELOperationQueue::queueHighPriorityBlock([job] {
        ZELPDFPageView& view = *job->view;
        // On the main thread: whether the view still shows the tile the redraw is for.
        auto stillWanted = [&view, &job](EditingKey* editing) {
            bool wanted = false;
            foundation::dispatchSync(foundation::mainQueue(), [&] {
                if (view.cancel_) return;
                wanted = ZELRectEqualToRectWithTolerance(view.imageView_->tileRect(), job->tileRect, 1.0f) &&
                         view.imageView_->tileScaleFactor() == job->tileScale;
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
            painted = stillWanted(nullptr) && (view.page_->loadAnnotations(), stillWanted(nullptr)) &&
                      (view.page_->getPageWidget(), paint(true)) && paint(false);
        } else {
            painted = paint(job->markup);
        }
        if (painted) {
            foundation::dispatchSync(foundation::mainQueue(), [&] {
                if (view.cancel_) return;
                const bool valid =
                    ZELRectEqualToRectWithTolerance(view.imageView_->tileRect(), job->tileRect, 1.0f) &&
                    view.imageView_->tileScaleFactor() == job->tileScale;
                view.renderingInBackground_ = false;
                if (!valid) return;
                // The lists shown become the tiled view's; the worker is done with them.
                if (job->full || job->markup) {
                    view.imageView_->setTextMarkupDrawable(std::move(markup));
                    view.imageView_->displayFromCacheLayerType(ZELOverlayLayerTypeMarkup);
                }
                if (job->full || !job->markup) {
                    view.imageView_->setGraphicDrawable(std::move(graphic));
                    view.imageView_->displayFromCacheLayerType(ZELOverlayLayerTypeGraphic);
                }
                if (job->full) view.redrawWidgetAnnots();
                view.redrawEditingAnnotation();
                if (!view.firstTimeRenderAnnotation_) {
                    view.loadingView_->stopAnimating();
                    view.loadingView_->removeFromSuperview();
                    view.firstTimeRenderAnnotation_ = true;
                }
            });
        }
        // The view and document are let go on the main thread.
        foundation::dispatchAsync(foundation::mainQueue(), [job] { job->view.reset(); job->document.reset(); });
    });
}
