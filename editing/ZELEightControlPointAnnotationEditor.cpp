/*
 * Edits a rectangular annotation through eight handles, of which slots 0 and 4 hold the working
 * box. A handle drag or a drag on the editor changes those two; updateAnnotationData turns them
 * into a page rectangle and stores it as "Rect", and updateControlPointLocation places all eight
 * again from the annotation. editorState_ splits the drags: 0 draws out a new annotation, 1 moves
 * an existing one. Handles are made on first need, and a locked editor ignores drags and keeps
 * them from being shown.
 */
#include "editing/ZELEightControlPointAnnotationEditor.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"

// Moves only the coordinates that handle `index` governs: a side handle changes one, a corner two.
// Corners 2 and 6 each take one from both ends. With start (10, 10), end (110, 60), index 2 and
// target (0, 80), start becomes (0, 10) and end (110, 80). The other six handles are left for the
// caller to place.
void ZELMoveCornerHandles(int index, ZELControlPoint& start, ZELControlPoint& end, graphics::Point target) {
    const graphics::Point p0 = start.center();
    const graphics::Point p4 = end.center();
    switch (index) {
    case 0: start.setPoint(target); break;
    case 1: start.setPoint({target.x, p0.y}); break;
    case 2:
        start.setPoint({target.x, p0.y});
        end.setPoint({p4.x, target.y});
        break;
    case 3: end.setPoint({p4.x, target.y}); break;
    case 4: end.setPoint(target); break;
    case 5: end.setPoint({target.x, p4.y}); break;
    case 6:
        start.setPoint({p0.x, target.y});
        end.setPoint({target.x, p4.y});
        break;
    case 7: start.setPoint({p0.x, target.y}); break;
    default: break;
    }
}

// Null before the handles exist or for an index outside 0 to 7. The index names a slot, and
// updateAnnotationData can put a different handle object in it.
ZELControlPoint* ZELEightControlPointAnnotationEditor::controlPoint(int index) const {
    return hasControlPoints_ && index >= 0 && index < 8 ? controlPoints_[size_t(index)].get() : nullptr;
}

void ZELEightControlPointAnnotationEditor::createControlPoint() {
    if (hasControlPoints_) return;
    for (auto& point : controlPoints_) {
        point = std::make_shared<ZELControlPoint>();
        point->setDelegate(this);
        addSubview(point);
    }
    hasControlPoints_ = true;
    // New handles start hidden. In state 0 they stay so until dragging has given them a box.
    if (editorState_ == 1) showControlPoint();
}

void ZELEightControlPointAnnotationEditor::updateControlPointLocation() {
    createControlPoint();
    const graphics::Rect r = annotRectOnView();
    for (int i = 0; i < 8; ++i) controlPoints_[size_t(i)]->setPoint(ZELEightHandlePosition(r, i));
}

void ZELEightControlPointAnnotationEditor::showControlPoint() {
    if (isLocked_ || !hasControlPoints_) return;
    for (auto& point : controlPoints_) point->setHidden(false);
}

void ZELEightControlPointAnnotationEditor::hideControlPoint() {
    if (!hasControlPoints_) return;
    for (auto& point : controlPoints_) point->setHidden(true);
}

void ZELEightControlPointAnnotationEditor::updateAnnotationData() {
    createControlPoint();
    const float a = 3.0f * scale();
    const graphics::Point p0 = controlPoints_[0]->center();
    const graphics::Point p4 = controlPoints_[4]->center();
    // Taken before the swaps below, which change the handles in slots 0 and 4 but must not change
    // the box.
    const graphics::Rect r = ZELRectFromTwoPoints(p0, p4);
    // Swaps the minY and maxY slots once the height falls below 6 * scale or turns negative, so a
    // handle dragged past the opposite side takes that side's role. At scale 1, p0.y = 100 and
    // p4.y = 104 give 103 > 101, a swap; p4.y = 110 gives none.
    if (p0.y + a > p4.y - a) {
        std::swap(controlPoints_[4], controlPoints_[6]);
        std::swap(controlPoints_[0], controlPoints_[2]);
        std::swap(controlPoints_[3], controlPoints_[7]);
    }
    // The same for minX and maxX, still testing the centres read before the first swap. When both
    // run, the handle from slot 0 goes through 2 to 4.
    if (p0.x + a > p4.x - a) {
        std::swap(controlPoints_[0], controlPoints_[6]);
        std::swap(controlPoints_[2], controlPoints_[4]);
        std::swap(controlPoints_[1], controlPoints_[5]);
    }
    graphics::Rect rect = rectFromViewBounds(r);
    if (const auto target = page()) {
        // Larger than the page: first cut to the page's size, then moved inside.
        const graphics::Rect box = target->pageMediabox();
        rect.size.width = std::min(rect.width(), box.width());
        rect.size.height = std::min(rect.height(), box.height());
        rect = ZELRectConstrainedToRect(rect, box);
    }
    updateAnnotationRect(rect);
}

void ZELEightControlPointAnnotationEditor::updateAnnotationRect(graphics::Rect rect) {
    if (!annotation_) return;
    const auto target = page();
    // Stays empty when there is no page, and the write then runs unlocked. Otherwise the page is
    // locked until the function returns; the mutex is recursive, so a caller on the same thread
    // may already hold it.
    std::unique_lock<std::recursive_mutex> lock;
    if (target) lock = std::unique_lock(target->pageLock());
    annotation_->setObject(ZELPDFArrayFromRect(rect), "Rect");
}

void ZELEightControlPointAnnotationEditor::updateAnnotationCGRectWhenFinish(graphics::Rect rect) {
    // Stored first, so the delegate finds the new "Rect" when it is told.
    updateAnnotationRect(rect);
    if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
}

// Lets the handles give up the part of their touch margin that lies inside the box.
std::optional<graphics::Rect> ZELEightControlPointAnnotationEditor::controlPointBox() {
    if (!hasControlPoints_) return std::nullopt;
    return ZELRectFromTwoPoints(controlPoints_[0]->center(), controlPoints_[4]->center());
}

void ZELEightControlPointAnnotationEditor::controlPointBegan(ZELControlPoint&) { beginResizeOrMoving(); }

void ZELEightControlPointAnnotationEditor::controlPointEnded(ZELControlPoint&) { endResizeOrMoving(); }

void ZELEightControlPointAnnotationEditor::controlPointMoved(ZELControlPoint& point, graphics::Point target) {
    if (isLocked_ || !hasControlPoints_ || !ZELIsFinitePoint(target)) return;
    int index = -1;
    // Searched on each move because a swap may have put the dragged handle in another slot since
    // the last one.
    for (int i = 0; i < 8; ++i)
        if (controlPoints_[size_t(i)].get() == &point) index = i;
    ZELMoveCornerHandles(index, *controlPoints_[0], *controlPoints_[4], target);
    resizeOrMovingAnnotation();
}

void ZELEightControlPointAnnotationEditor::dragging(ui::GestureRecognizerState state, graphics::Point location,
                                                    graphics::Point translation) {
    if (isLocked_ || !annotation_ || !ZELIsFinitePoint(location) || !ZELIsFinitePoint(translation)) return;
    using S = ui::GestureRecognizerState;
    if (state == S::Began) {
        if (editorState_ == 0) {
            startPoint_ = location;
            // Two units off the start, so the new annotation begins with a small box instead of an
            // empty one.
            endPoint_ = {startPoint_.x - 2, startPoint_.y - 2};
            createControlPoint();
            controlPoints_[0]->setPoint(startPoint_);
            controlPoints_[4]->setPoint(endPoint_);
            updateAnnotationData();
            showControlPoint();
            updateControlPointLocation();
            if (delegate_) {
                delegate_->editorDidCreateAnnotation(*this, annotation_);
                delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionCreated);
            }
        } else {
            // The origins below are read from the handles, so these must exist and stand at the
            // annotation's box.
            if (!hasControlPoints_) updateControlPointLocation();
            originStartPoint_ = controlPoints_[0]->center();
            originEndPoint_ = controlPoints_[4]->center();
            beginResizeOrMoving();
        }
        return;
    }
    if (state == S::Changed) {
        if (editorState_ == 0) {
            endPoint_ = location;
            // Sorted into minimum and maximum, so the drag may go in any direction: start (100,
            // 100) and location (60, 140) put slot 0 at (60, 100) and slot 4 at (100, 140).
            const graphics::Point corners[] = {startPoint_, endPoint_};
            const graphics::Rect r = ZELBoundingRectOfPoints(corners);
            controlPoints_[0]->setPoint({r.minX(), r.minY()});
            controlPoints_[4]->setPoint({r.maxX(), r.maxY()});
            updateAnnotationData();
            updateControlPointLocation();
            if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
        } else {
            // Translation counts from the start of the drag, so it is added to the saved origins,
            // not to the current centres, which would add earlier steps again. Both corners shift
            // equally and the size is kept.
            controlPoints_[0]->setPoint({originStartPoint_.x + translation.x, originStartPoint_.y + translation.y});
            controlPoints_[4]->setPoint({originEndPoint_.x + translation.x, originEndPoint_.y + translation.y});
            resizeOrMovingAnnotation();
        }
        return;
    }
    if (state == S::Ended || state == S::Cancelled) {
        // Tests the state before it becomes 1 below, so the first drag finishes the creation and
        // later ones move the annotation. A cancelled drag ends the same way as a completed one.
        if (editorState_ == 1) endResizeOrMoving();
        else didFinishCreatingAnnotation();
        editorState_ = 1;
        showControlPoint();
    }
}

// Null when the factory has no drawer for the annotation.
std::shared_ptr<ZELAnnotationDrawer> ZELShapeAnnotationEditor::editingDrawer() {
    auto drawer = ZELDrawerFactory::drawerForAnnot(annotation_);
    if (drawer) drawer->setDrawBorder(true);
    return drawer;
}
