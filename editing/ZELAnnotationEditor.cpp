#include "editing/ZELAnnotationEditor.h"

#include <algorithm>

#include "PDFEngines/ZELPDFPage.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Number.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

ZELAnnotationEditor::ZELAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView,
                                         bool isNew)
    : ui::View(frame), annotation_(std::move(annotation)), pageView_(pageView) {
    setOpaque(false);
    backupAnnotation_ = annotation_ ? annotation_->saveAnnotation() : nullptr;
    isNew_ = isNew;
    editorState_ = isNew ? 0 : 1;
    isCreated_ = !isNew;
    const auto lock = annotation_ ? foundation::cast<foundation::Number>(annotation_->objectForKey("Lock")) : nullptr;
    isLocked_ = lock && lock->boolValue();

    auto pan = std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& recognizer) {
        auto& panning = static_cast<ui::PanGestureRecognizer&>(recognizer);
        dragging(panning.state(), panning.locationInView(this), panning.translationInView(this));
    });
    pan->setMaximumNumberOfTouches(1);
    pan->setDelaysTouchesBegan(true);
    pan->setDelaysTouchesEnded(false);
    addGestureRecognizer(pan);
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer& recognizer) { onTap(recognizer.locationInView(this)); }));
}

ZELAnnotationEditor::~ZELAnnotationEditor() = default;

void ZELAnnotationEditor::presentEditorInDocument(ZELEditorDocumentController* documentController) {
    documentController_ = documentController;
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                        ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    ui::View* host = documentController ? documentController->canvas() : nullptr;
    if (!host && pageView_) host = &pageView_->pageView();
    if (host) {
        host->addSubview(shared_from_this());
        setFrame(host->bounds());
    }
    if (editorState_ == 1) {
        if (pageView_) {
            pageView_->setEditingDrawer(editingDrawer());
            pageView_->redrawEditingAnnotation();
        }
        isRedrawGraphicsLayer_ = false;
    } else {
        isRedrawGraphicsLayer_ = true;
    }
}

void ZELAnnotationEditor::dismissEditor() {
    beingDismiss_ = true;
    auto keep = shared_from_this();
    if (documentController_) documentController_->endEditingAnnotation(*this, annotation_);
    documentController_ = nullptr;
    removeFromSuperview();
}

void ZELAnnotationEditor::updateFrame() {
    ui::View* canvas = documentController_ ? documentController_->canvas() : nullptr;
    if (canvas && superview() == canvas) setFrame(canvas->bounds());
    else if (pageView_) setFrame(pageView_->pageView().bounds());
    setNeedsLayout();
}

std::shared_ptr<ZELPDFPage> ZELAnnotationEditor::page() const { return pageView_ ? pageView_->page() : nullptr; }

void ZELAnnotationEditor::setEditorState(int state) {
    editorState_ = state;
    if (state == 1) {
        isCreated_ = true;
        isNew_ = false;
    }
}

// --- coordinates ---

float ZELAnnotationEditor::scale() { return delegate_ ? delegate_->editorPageScale() : 1.0f; }

float ZELAnnotationEditor::pdfScale() const { return pageView_ ? pageView_->virtualZoom() : 1.0f; }

graphics::Point ZELAnnotationEditor::convertToPagePoint(graphics::Point point) const {
    const auto target = page();
    if (!target) return {0, 0};
    const auto inImage = convertPointToView(point, &pageView_->imageView());
    return target->convertToPagePoint(inImage, pageView_->realZoom());
}

graphics::Point ZELAnnotationEditor::convertFromPagePoint(graphics::Point point) const {
    const auto target = page();
    if (!target) return {0, 0};
    const auto inImage = target->convertFromPagePoint(point, pageView_->realZoom());
    return convertPointFromView(inImage, &pageView_->imageView());
}

graphics::Rect ZELAnnotationEditor::convertToPageRect(graphics::Rect rect) const {
    if (!page()) return graphics::Rect::zero();
    const auto a = convertToPagePoint({rect.minX(), rect.minY()});
    const auto b = convertToPagePoint({rect.maxX(), rect.maxY()});
    return graphics::Rect(a.x, a.y, b.x - a.x, b.y - a.y).standardized();
}

graphics::Rect ZELAnnotationEditor::convertFromPageRect(graphics::Rect rect) const {
    if (!page()) return graphics::Rect::zero();
    const auto a = convertFromPagePoint({rect.minX(), rect.minY()});
    const auto b = convertFromPagePoint({rect.maxX(), rect.maxY()});
    return graphics::Rect(a.x, a.y, b.x - a.x, b.y - a.y).standardized();
}

graphics::Rect ZELAnnotationEditor::annotRectOnView() const {
    if (!annotation_) return graphics::Rect::zero();
    const graphics::Rect rect = ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation_->objectForKey("Rect")));
    const float pad = borderPadding();
    return convertFromPageRect({rect.minX() - pad, rect.minY() - pad, rect.width() + 2 * pad, rect.height() + 2 * pad});
}

graphics::Rect ZELAnnotationEditor::rectFromViewBounds(graphics::Rect rect) const {
    const graphics::Rect page = convertToPageRect(rect);
    const float pad = borderPadding();
    return {page.minX() + pad, page.minY() + pad, page.width() - 2 * pad, page.height() - 2 * pad};
}

// --- commands ---

void ZELAnnotationEditor::doDone() {
    if (delegate_) delegate_->editorDidFinishEditing(*this);
}

void ZELAnnotationEditor::doLockAnnotation() {
    isLocked_ = !isLocked_;
    if (annotation_) annotation_->setObject(foundation::Number::numberWithBool(isLocked_), "Lock");
}

// --- hooks ---

std::shared_ptr<ZELAnnotationDrawer> ZELAnnotationEditor::editingDrawer() {
    auto drawer = ZELDrawerFactory::drawerForAnnot(annotation_);
    if (drawer && editorState_ == 1) drawer->setDrawBorder(true);
    return drawer;
}

void ZELAnnotationEditor::onTap(graphics::Point) {
    if (editorState_ != 1 || !annotation_) return;
    // A rectangle smaller than a handle grows to the handle's size at the current zoom.
    const auto handle = ZELBundleImage("ControlPoint");
    const float zoom = scale();
    if (handle && zoom > 0 && page()) {
        const graphics::Size least{handle->size().width / zoom, handle->size().height / zoom};
        const graphics::Rect rect = ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation_->objectForKey("Rect")));
        if (rect.width() < least.width || rect.height() < least.height) {
            const graphics::Rect grown{rect.minX(), rect.minY(), std::max(rect.width(), least.width),
                                       std::max(rect.height(), least.height)};
            annotation_->setObject(ZELPDFArrayFromRect(grown), "Rect");
            updateAnnotationCGRectWhenFinish(grown);
        }
    }
    if (delegate_) delegate_->editorDidFinishEditing(*this);
}

void ZELAnnotationEditor::dragging(ui::GestureRecognizerState, graphics::Point, graphics::Point) {}

// --- move and resize ---

void ZELAnnotationEditor::beginResizeOrMoving() {
    if (pageView_) pageView_->showEditingBorderLayer(graphics::Color::rgb(0, 0.5f, 1.0f, 0.2f));
}

void ZELAnnotationEditor::resizeOrMovingAnnotation(bool updateControlPoints) {
    updateAnnotationData();
    if (updateControlPoints) updateControlPointLocation();
    if (!pageView_) return;
    auto drawer = ZELDrawerFactory::drawerForAnnot(annotation_);
    if (drawer) drawer->setDrawBorder(true);
    pageView_->updateEditingBorderLayer(std::move(drawer));
}

void ZELAnnotationEditor::endResizeOrMoving() {
    if (pageView_) pageView_->hideEditingBorderLayer();
    if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionMoveEnded);
}

// --- delegate ---

float ZELAnnotationEditor::editorPageScale() { return pageView_ ? pageView_->realZoom() : 1.0f; }

void ZELAnnotationEditor::editorDidCreateAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr& annotation) {
    shouldAddAnnotationWhenDone_ = true;
    if (annotation) annotation->setIsEmpty(false);
}

void ZELAnnotationEditor::editorDidUpdateAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr& annotation, int) {
    if (!pageView_) return;
    pageView_->setEditingDrawer(editingDrawer());
    if (isRedrawGraphicsLayer_) {
        pageView_->redrawEditingAnnotation();
    } else {
        pageView_->redrawAnnotation(annotation);
        isRedrawGraphicsLayer_ = true;
    }
}

bool ZELAnnotationEditor::commitAnnotation() {
    const auto target = page();
    if (!annotation_ || annotation_->isEmpty() || !target) return false;
    if (isNew_ && shouldAddAnnotationWhenDone_) {
        target->addAnnotation(annotation_);
        shouldAddAnnotationWhenDone_ = false;
        isNew_ = false;
        if (documentController_) documentController_->editorDidCommitAnnotation(*this, annotation_, true, nullptr);
        return true;
    }
    if (isNew_) return false;
    // An existing annotation: only a real change is written.
    const auto now = annotation_->saveAnnotation();
    if (backupAnnotation_ && now && now->bytes() == backupAnnotation_->bytes()) return false;
    target->updateAnnotation(annotation_);
    if (documentController_) documentController_->editorDidCommitAnnotation(*this, annotation_, false, backupAnnotation_);
    return true;
}

void ZELAnnotationEditor::editorDidFinishEditing(ZELAnnotationEditor&) {
    commitAnnotation();
    if (pageView_) pageView_->setEditingDrawer(nullptr);
    dismissEditor();
}

void ZELAnnotationEditor::editorRecordAudio(ZELAnnotationEditor& editor) {
    if (documentController_) documentController_->pageViewDoRecordAudio(editor);
}

void ZELAnnotationEditor::layoutSubviews() {
    ui::View::layoutSubviews();
    updateControlPointLocation();
}
