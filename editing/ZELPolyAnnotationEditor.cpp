#include "editing/ZELPolyAnnotationEditor.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "PDFEngines/ZELPDFPage.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/NumberReading.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Values.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {
constexpr float kSnapDistance = 20;
}

ZELPolyAnnotationEditor::ZELPolyAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation,
                                                 ZELEditorPageView* pageView, bool isNew)
    : ZELAnnotationEditor(frame, std::move(annotation), pageView, isNew) {
    // Double taps are swallowed: the single tap waits until a second tap is ruled out.
    auto doubleTap = std::make_shared<ui::TapGestureRecognizer>([](ui::GestureRecognizer&) {});
    doubleTap->setNumberOfTapsRequired(2);
    for (const auto& recognizer : gestureRecognizers())
        if (dynamic_cast<ui::TapGestureRecognizer*>(recognizer.get())) recognizer->requireGestureRecognizerToFail(doubleTap);
    addGestureRecognizer(doubleTap);
}

std::shared_ptr<ZELControlPoint> ZELPolyAnnotationEditor::makeHandle() {
    auto handle = std::make_shared<ZELControlPoint>();
    handle->setDelegate(this);
    addSubview(handle);
    return handle;
}

std::vector<graphics::Point> ZELPolyAnnotationEditor::storedVertices() const {
    std::vector<graphics::Point> vertices;
    const auto list = annotation_ ? foundation::cast<foundation::Array>(annotation_->objectForKey("Vertices")) : nullptr;
    if (!list) return vertices;
    for (std::size_t i = 0; i + 1 < list->count(); i += 2) {
        const graphics::Point p{values_detail::floatAt(*list, i), values_detail::floatAt(*list, i + 1)};
        if (ZELIsFinitePoint(p)) vertices.push_back(p);
    }
    return vertices;
}

void ZELPolyAnnotationEditor::writeCreatingVertices() {
    if (!annotation_) return;
    const auto target = page();
    std::unique_lock<std::recursive_mutex> lock;
    if (target) lock = std::unique_lock(target->pageLock());
    if (pointsList_.empty()) {
        annotation_->removeObjectForKey("Vertices");
        annotation_->removeObjectForKey("Rect");
        return;
    }
    auto vertices = foundation::Array::make();
    for (float v : pointsList_) vertices->addObject(foundation::real(v));
    annotation_->setObject(vertices, "Vertices");
    const auto drawer = ZELDrawerFactory::drawerForAnnot(annotation_);
    if (drawer) annotation_->setObject(ZELPDFArrayFromRect(drawer->drawBoundingBox()), "Rect");
}

void ZELPolyAnnotationEditor::addVertex(graphics::Point pagePoint) {
    if (!annotation_ || !ZELIsFinitePoint(pagePoint)) return;
    lastPoint_ = pagePoint;
    redoList_.clear();
    if (delegate_) delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(false);
    const bool first = pointsList_.empty();
    pointsList_.push_back(lastPoint_.x);
    pointsList_.push_back(lastPoint_.y);
    auto handle = makeHandle();
    handle->setPoint(convertFromPagePoint(lastPoint_));
    if (!isLocked_) handle->setHidden(false);
    controlPoints_.push_back(std::move(handle));
    writeCreatingVertices();
    if (!delegate_) return;
    if (first) {
        delegate_->editorDidCreateAnnotation(*this, annotation_);
        delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionCreated);
        isCreated_ = true;
    } else {
        delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionAdded);
    }
}

void ZELPolyAnnotationEditor::onTap(graphics::Point location) {
    if (!ZELIsFinitePoint(location)) return;
    if (editorState_ != 0) {
        ZELAnnotationEditor::onTap(location);
        return;
    }
    if (!page()) return;
    addVertex(convertToPagePoint(location));
    if (delegate_ && !pointsList_.empty()) delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(true);
}

void ZELPolyAnnotationEditor::finishCreating() {
    // Vertex undo ends with creation: a later undo never throws away vertex moves.
    editorState_ = 1;
    redoList_.clear();
    if (delegate_) {
        delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(false);
        delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(false);
    }
}

void ZELPolyAnnotationEditor::dragging(ui::GestureRecognizerState state, graphics::Point location,
                                       graphics::Point translation) {
    if (isLocked_ || !annotation_) return;
    using S = ui::GestureRecognizerState;
    const bool ends = state == S::Ended || state == S::Cancelled || state == S::Failed;
    if (editorState_ == 0) {
        if (state == S::Began) {
            if (!ZELIsFinitePoint(location) || !page()) return;
            addVertex(convertToPagePoint(location));
            if (delegate_) delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(true);
        } else if (ends && !pointsList_.empty()) {
            finishCreating();
        }
        return;
    }
    if (state == S::Began) {
        if (!ZELIsFinitePoint(location)) return;
        if (controlPoints_.empty()) updateControlPointLocation();
        points_.clear();
        for (const auto& handle : controlPoints_) points_.push_back(handle->center());
        moving_ = true;
        beginResizeOrMoving();
        return;
    }
    if (!moving_) return;
    if (ends) {
        moving_ = false;
        endResizeOrMoving();
        return;
    }
    if (!ZELIsFinitePoint(translation)) return;
    for (std::size_t i = 0; i < controlPoints_.size() && i < points_.size(); ++i)
        controlPoints_[i]->setPoint({points_[i].x + translation.x, points_[i].y + translation.y});
    resizeOrMovingAnnotation(false);
}

void ZELPolyAnnotationEditor::createControlPoint() {
    if (!controlPoints_.empty()) return;
    for (std::size_t i = 0; i < storedVertices().size(); ++i) controlPoints_.push_back(makeHandle());
    showControlPoint();
}

void ZELPolyAnnotationEditor::updateControlPointLocation() {
    if (!annotation_) return;
    if (editorState_ == 1) {
        createControlPoint();
        const auto vertices = storedVertices();
        for (std::size_t i = 0; i < vertices.size() && i < controlPoints_.size(); ++i)
            controlPoints_[i]->setPoint(convertFromPagePoint(vertices[i]));
        return;
    }
    for (std::size_t i = 0; i < controlPoints_.size() && 2 * i + 1 < pointsList_.size(); ++i)
        controlPoints_[i]->setPoint(convertFromPagePoint({pointsList_[2 * i], pointsList_[2 * i + 1]}));
}

void ZELPolyAnnotationEditor::showControlPoint() {
    if (isLocked_) return;
    for (const auto& handle : controlPoints_) handle->setHidden(false);
}

void ZELPolyAnnotationEditor::hideControlPoint() {
    for (const auto& handle : controlPoints_) handle->setHidden(true);
}

void ZELPolyAnnotationEditor::updateAnnotationData() {
    if (!annotation_) return;
    if (editorState_ == 0) {
        writeCreatingVertices();
        return;
    }
    const auto target = page();
    if (!target || controlPoints_.empty()) return;
    std::vector<graphics::Point> vertices;
    auto list = foundation::Array::make();
    for (const auto& handle : controlPoints_) {
        const graphics::Point p = convertToPagePoint(handle->center());
        if (!ZELIsFinitePoint(p)) return;
        vertices.push_back(p);
        list->addObject(foundation::real(p.x));
        list->addObject(foundation::real(p.y));
    }
    // Only the rectangle is kept on the page; the vertices follow the finger.
    graphics::Rect b = ZELBoundingRectOfPoints(vertices);
    const graphics::Rect m = target->pageMediabox();
    float x = b.minX(), y = b.minY(), w = std::min(b.width(), m.width()), h = std::min(b.height(), m.height());
    if (x < m.minX()) x = m.minX();
    else if (x + w > m.maxX()) x = m.maxX() - w;
    if (y < m.minY()) y = m.minY();
    else if (y + h > m.maxY()) y = m.maxY() - h;
    {
        std::unique_lock<std::recursive_mutex> lock(target->pageLock());
        annotation_->setObject(list, "Vertices");
    }
    updateAnnotationRect({x, y, w, h});
}

void ZELPolyAnnotationEditor::updateAnnotationRect(graphics::Rect rect) {
    if (!annotation_) return;
    graphics::Size least{0, 0};
    const auto handle = ZELBundleImage("ControlPoint");
    const float zoom = scale();
    if (handle && zoom > 0) least = {handle->size().width / zoom, handle->size().height / zoom};
    const graphics::Rect grown{rect.minX(), rect.minY(), std::max(rect.width(), least.width),
                               std::max(rect.height(), least.height)};
    const auto target = page();
    std::unique_lock<std::recursive_mutex> lock;
    if (target) lock = std::unique_lock(target->pageLock());
    annotation_->setObject(ZELPDFArrayFromRect(grown), "Rect");
}

void ZELPolyAnnotationEditor::updateAnnotationCGRectWhenFinish(graphics::Rect rect) {
    if (!annotation_) return;
    {
        const auto target = page();
        std::unique_lock<std::recursive_mutex> lock;
        if (target) lock = std::unique_lock(target->pageLock());
        annotation_->setObject(ZELPDFArrayFromRect(rect), "Rect");
    }
    if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
}

void ZELPolyAnnotationEditor::doUndo() {
    if (editorState_ != 0 || pointsList_.size() < 2 || !annotation_) return;
    const float y = pointsList_.back();
    pointsList_.pop_back();
    const float x = pointsList_.back();
    pointsList_.pop_back();
    redoList_.push_back(x);
    redoList_.push_back(y);
    if (delegate_) delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(true);
    if (!controlPoints_.empty()) {
        controlPoints_.back()->removeFromSuperview();
        controlPoints_.pop_back();
    }
    writeCreatingVertices();
    if (pointsList_.empty()) {
        // Nothing left: Done commits nothing, and the next vertex creates the shape again.
        annotation_->setIsEmpty(true);
        shouldAddAnnotationWhenDone_ = false;
        isCreated_ = false;
    }
    if (delegate_) {
        delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionUndo);
        if (pointsList_.empty()) delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(false);
    }
}

void ZELPolyAnnotationEditor::doRedo() {
    if (editorState_ != 0 || redoList_.size() < 2 || !annotation_) return;
    const bool wasEmpty = pointsList_.empty();
    const float y = redoList_.back();
    redoList_.pop_back();
    const float x = redoList_.back();
    redoList_.pop_back();
    pointsList_.push_back(x);
    pointsList_.push_back(y);
    if (delegate_) delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(true);
    auto handle = makeHandle();
    handle->setPoint(convertFromPagePoint({x, y}));
    if (!isLocked_) handle->setHidden(false);
    controlPoints_.push_back(std::move(handle));
    writeCreatingVertices();
    if (wasEmpty) {
        isCreated_ = true;
        if (delegate_) delegate_->editorDidCreateAnnotation(*this, annotation_);
    }
    if (delegate_) {
        delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionRedo);
        if (redoList_.empty()) delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(false);
    }
}

graphics::Point ZELPolyAnnotationEditor::adjustSnapDirectionHelperPoint(graphics::Point neighbour,
                                                                        graphics::Point target) {
    if (std::fabs(target.x - neighbour.x) < kSnapDistance) target.x = neighbour.x;
    if (std::fabs(target.y - neighbour.y) < kSnapDistance) target.y = neighbour.y;
    return target;
}

void ZELPolyAnnotationEditor::controlPointBegan(ZELControlPoint&) {
    if (editorState_ == 1) beginResizeOrMoving();
}

void ZELPolyAnnotationEditor::controlPointEnded(ZELControlPoint&) {
    if (editorState_ == 1) endResizeOrMoving();
}

void ZELPolyAnnotationEditor::controlPointMoved(ZELControlPoint& point, graphics::Point target) {
    if (editorState_ == 0 || isLocked_ || !ZELIsFinitePoint(target)) return;
    const auto it = std::find_if(controlPoints_.begin(), controlPoints_.end(),
                                 [&](const auto& handle) { return handle.get() == &point; });
    if (it == controlPoints_.end()) return;
    const std::size_t index = std::size_t(it - controlPoints_.begin());
    for (const auto& other : controlPoints_) {
        if (other.get() == &point) continue;
        const graphics::Point c = other->center();
        const float dx = c.x - target.x, dy = c.y - target.y;
        if (dx * dx + dy * dy < kSnapDistance * kSnapDistance) {
            point.setPoint(c);
            resizeOrMovingAnnotation(false);
            return;
        }
    }
    if (index > 0) target = adjustSnapDirectionHelperPoint(controlPoints_[index - 1]->center(), target);
    if (index + 1 < controlPoints_.size()) target = adjustSnapDirectionHelperPoint(controlPoints_[index + 1]->center(), target);
    point.setPoint(target);
    resizeOrMovingAnnotation(false);
}
