#include "editing/ZELPDFPageViewEditorHost.h"

#include "pageview/ZELPDFPageView.h"
#include "pageview/layers/ZELEditingOverlayLayer.h"

ZELPDFPageViewEditorHost::ZELPDFPageViewEditorHost(const std::shared_ptr<ZELPDFPageView>& pageView)
    : pageView_(pageView), detached_(std::make_shared<ui::View>(graphics::Rect::zero())) {}

ui::View& ZELPDFPageViewEditorHost::pageView() {
    const auto view = target();
    return view ? static_cast<ui::View&>(*view) : *detached_;
}

ui::View& ZELPDFPageViewEditorHost::imageView() {
    const auto view = target();
    return view && view->imageView() ? static_cast<ui::View&>(*view->imageView()) : *detached_;
}

std::shared_ptr<ZELPDFPage> ZELPDFPageViewEditorHost::page() const {
    const auto view = target();
    return view ? view->page() : nullptr;
}

float ZELPDFPageViewEditorHost::realZoom() const {
    const auto view = target();
    return view ? view->realZoom() : 1.0f;
}

float ZELPDFPageViewEditorHost::virtualZoom() const {
    const auto view = target();
    return view ? view->virtualZoom() : 1.0f;
}

void ZELPDFPageViewEditorHost::setEditingDrawer(std::shared_ptr<ZELAnnotationDrawer> drawer) {
    if (const auto view = target()) view->setEditingDrawer(std::move(drawer));
}

void ZELPDFPageViewEditorHost::redrawAnnotation(const ZELPDFAnnotationPtr& annotation) {
    if (const auto view = target()) view->redrawAnnotation(annotation);
}

void ZELPDFPageViewEditorHost::redrawEditingAnnotation() {
    if (const auto view = target()) view->redrawEditingAnnotation();
}

void ZELPDFPageViewEditorHost::redrawAnnotationInBackground(const ZELPDFAnnotationPtr& annotation) {
    if (const auto view = target()) view->redrawAnnotationInBackground(annotation);
}

bool ZELPDFPageViewEditorHost::isDirty() const {
    const auto view = target();
    return view && view->isDirty();
}

void ZELPDFPageViewEditorHost::setDirty(bool dirty) {
    if (const auto view = target()) view->setDirty(dirty);
}

namespace {
std::shared_ptr<ZELEditingOverlayLayer> editingLayerOf(const std::shared_ptr<ZELPDFPageView>& view) {
    return view && view->imageView() ? view->imageView()->editingLayer() : nullptr;
}
}  // namespace

void ZELPDFPageViewEditorHost::showEditingBorderLayer(graphics::Color fill) {
    const auto layer = editingLayerOf(target());
    if (!layer) return;
    layer->showEditingBorderLayer();
    if (layer->editingBorderLayer()) layer->editingBorderLayer()->setFillBoundingBoxColor(fill);
}

void ZELPDFPageViewEditorHost::updateEditingBorderLayer(std::shared_ptr<ZELAnnotationDrawer> drawer) {
    const auto layer = editingLayerOf(target());
    if (!layer || !layer->editingBorderLayer()) return;
    layer->editingBorderLayer()->setDrawable(std::move(drawer));
    layer->editingBorderLayer()->setNeedsDisplay();
}

void ZELPDFPageViewEditorHost::hideEditingBorderLayer() {
    const auto layer = editingLayerOf(target());
    if (!layer) return;
    layer->hideEditingBorderLayer();
    layer->setTileImage(nullptr);
    layer->borderLayer()->setFillBoundingBoxColor(std::nullopt);
    layer->setNeedsDisplay();
}

void ZELPDFPageViewEditorHost::redrawGraphicAnnots() {
    if (const auto view = target()) view->redrawGraphicAnnots();
}

void ZELPDFPageViewEditorHost::prepareEditingLayer() {
    const auto view = target();
    if (view && view->imageView()) view->imageView()->prepareEditingLayer();
}

void ZELPDFPageViewEditorHost::setEditingBorderDrawers(std::vector<std::shared_ptr<ZELAnnotationDrawer>> drawers,
                                                       std::shared_ptr<ZELAnnotationDrawer> outline) {
    const auto layer = editingLayerOf(target());
    if (!layer) return;
    const bool handBack = drawers.empty() && !outline;
    auto& border = layer->borderLayer();
    border->setUseDrableAsBorder(!handBack);
    border->setDrawable(nullptr);
    border->setDrawables(ZELOverlayLayer::Drawables(drawers.begin(), drawers.end()));
    border->setNeedsDisplay();
    if (handBack) {
        layer->hideEditingBorderLayer();
        return;
    }
    layer->showEditingBorderLayer();
    if (auto& second = layer->editingBorderLayer()) {
        second->setUseDrableAsBorder(true);
        second->setDrawable(std::move(outline));
        second->setNeedsDisplay();
    }
}
