#include "pageview/ZELPDFPageView.h"

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "platform/foundation/Dispatch.h"

ZELPDFPageView::ZELPDFPageView(graphics::Rect frame, std::shared_ptr<ZELPDFPage> page)
    : ZELScrollView(frame),
      page_(std::move(page)),
      imageView_(std::make_shared<ZELTiledView>(graphics::Rect({0, 0}, frame.size))),
      loadingView_(std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray)) {
    addSubview(imageView_);
    loadingView_->setCenter({frame.size.width / 2, frame.size.height / 2});
    addSubview(loadingView_);
    loadingView_->startAnimating();
}

ZELPDFPageView::~ZELPDFPageView() { cancel_ = true; }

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
