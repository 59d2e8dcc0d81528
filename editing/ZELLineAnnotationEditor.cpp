#include "editing/ZELLineAnnotationEditor.h"

#include <cmath>
#include <mutex>

#include "PDFEngines/ZELPDFPage.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"

namespace {

constexpr float kAxisSnap = 20;
constexpr float kDiagonalSnap = 40;

}  // namespace

graphics::Point ZELSnapLineEnd(graphics::Point f, graphics::Point p) {
    const float dx = std::fabs(p.x - f.x);
    const float dy = std::fabs(p.y - f.y);
    if (dx < kAxisSnap) p.x = f.x;
    if (dy < kAxisSnap) p.y = f.y;
    if (std::fabs(dx - dy) < kDiagonalSnap) p.y = p.y > f.y ? f.y + dx : f.y - dx;
    return p;
}

void ZELLineAnnotationEditor::onTap(graphics::Point location) {
    if (!ZELIsFinitePoint(location)) return;
    // Before any drag the line is empty: the tap closes the editor and adds nothing.
    if (editorState_ == 0) {
        if (delegate_) delegate_->editorDidFinishEditing(*this);
        return;
    }
    ZELAnnotationEditor::onTap(location);
}

void ZELLineAnnotationEditor::createControlPoint() {
    for (auto* handle : {&startControlPoint_, &endControlPoint_}) {
        if (*handle) continue;
        *handle = std::make_shared<ZELControlPoint>();
        (*handle)->setDelegate(this);
        addSubview(*handle);
    }
    if (editorState_ == 1) showControlPoint();
}

void ZELLineAnnotationEditor::updateControlPointLocation() {
    createControlPoint();
    if (!annotation_) return;
    const auto l = foundation::cast<foundation::Array>(annotation_->objectForKey("L"));
    if (!l || l->count() < 4) return;
    float v[4];
    for (size_t i = 0; i < 4; ++i) {
        const auto number = foundation::cast<foundation::Number>(l->objectAtIndex(i));
        v[i] = number ? number->floatValue() : 0;
        if (!std::isfinite(v[i])) return;
    }
    startPoint_ = convertFromPagePoint({v[0], v[1]});
    endPoint_ = convertFromPagePoint({v[2], v[3]});
    startControlPoint_->setPoint(startPoint_);
    endControlPoint_->setPoint(endPoint_);
}

void ZELLineAnnotationEditor::showControlPoint() {
    if (isLocked_ || !startControlPoint_) return;
    startControlPoint_->setHidden(false);
    endControlPoint_->setHidden(false);
}

void ZELLineAnnotationEditor::hideControlPoint() {
    if (!startControlPoint_) return;
    startControlPoint_->setHidden(true);
    endControlPoint_->setHidden(true);
}

void ZELLineAnnotationEditor::updateAnnotationData() {
    if (!annotation_) return;
    createControlPoint();
    startPoint_ = startControlPoint_->center();
    endPoint_ = endControlPoint_->center();
    const graphics::Point a = convertToPagePoint(startPoint_);
    const graphics::Point b = convertToPagePoint(endPoint_);
    const auto target = page();
    std::unique_lock<std::recursive_mutex> lock;
    if (target) lock = std::unique_lock(target->pageLock());
    annotation_->setObject(
        foundation::Array::make({foundation::real(a.x), foundation::real(a.y), foundation::real(b.x), foundation::real(b.y)}),
        "L");
    const auto drawer = ZELDrawerFactory::drawerForAnnot(annotation_);
    if (drawer) annotation_->setObject(ZELPDFArrayFromRect(drawer->drawBoundingBox()), "Rect");
}

void ZELLineAnnotationEditor::controlPointBegan(ZELControlPoint&) { beginResizeOrMoving(); }

void ZELLineAnnotationEditor::controlPointEnded(ZELControlPoint&) { endResizeOrMoving(); }

void ZELLineAnnotationEditor::controlPointMoved(ZELControlPoint& point, graphics::Point target) {
    if (isLocked_ || !startControlPoint_ || !ZELIsFinitePoint(target) || !bounds().contains(target)) return;
    const bool movesStart = &point == startControlPoint_.get();
    ZELControlPoint& moving = movesStart ? *startControlPoint_ : *endControlPoint_;
    const ZELControlPoint& fixed = movesStart ? *endControlPoint_ : *startControlPoint_;
    moving.setPoint(ZELSnapLineEnd(fixed.center(), target));
    resizeOrMovingAnnotation(false);
}

void ZELLineAnnotationEditor::dragging(ui::GestureRecognizerState state, graphics::Point location,
                                       graphics::Point translation) {
    if (isLocked_ || !annotation_) return;
    if (!ZELIsFinitePoint(location) || !ZELIsFinitePoint(translation)) return;
    using S = ui::GestureRecognizerState;
    if (state == S::Began) {
        if (editorState_ == 0) {
            startPoint_ = endPoint_ = location;
            drawing_ = true;
            createControlPoint();
            startControlPoint_->setPoint(startPoint_);
            endControlPoint_->setPoint(endPoint_);
            showControlPoint();
            updateAnnotationData();
            if (delegate_) {
                delegate_->editorDidCreateAnnotation(*this, annotation_);
                delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionCreated);
            }
        } else {
            if (!startControlPoint_) updateControlPointLocation();
            originStartPoint_ = startControlPoint_->center();
            originEndPoint_ = endControlPoint_->center();
            beginResizeOrMoving();
        }
        return;
    }
    if (editorState_ == 0) {
        // While drawing, a touch off the editor is ignored, the end of the drag included: the
        // editor stays in creation and the next drag starts the line anew.
        if (!drawing_ || !startControlPoint_ || !bounds().contains(location)) return;
        endPoint_ = ZELSnapLineEnd(startPoint_, location);
        endControlPoint_->setPoint(endPoint_);
        updateAnnotationData();
        if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
        if (state == S::Changed) return;
    } else if (state == S::Changed) {
        startControlPoint_->setPoint({originStartPoint_.x + translation.x, originStartPoint_.y + translation.y});
        endControlPoint_->setPoint({originEndPoint_.x + translation.x, originEndPoint_.y + translation.y});
        resizeOrMovingAnnotation(false);
        return;
    }
    if (state == S::Ended || state == S::Cancelled) {
        if (editorState_ == 1) endResizeOrMoving();
        drawing_ = false;
        editorState_ = 1;
        showControlPoint();
    }
}
