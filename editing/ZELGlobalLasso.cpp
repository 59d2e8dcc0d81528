/*
 * Lets the user draw a closed outline over the page's ink and then move or scale the strokes that
 * lie wholly within it. A drag gathers the outline in page space. When it ends, the strokes of
 * each annotation are split into an inside and an outside list, and after a short pause the
 * drawing of the ink passes from the page to the editing layers. From then on each drag or handle
 * step transforms the outline and the inside strokes alike, writes the result back into the
 * annotations and refreshes those layers. Starting elsewhere, finishing, cancelling or restoring a
 * snapshot gives the drawing back to the page.
 */
#include "editing/ZELGlobalLasso.h"

#include <cmath>
#include <mutex>

#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELEightControlPointAnnotationEditor.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "platform/foundation/Number.h"
#include "platform/graphics/Path.h"

namespace {

constexpr double kPrepareDelay = 0.1;
// In view units, as the handles are: the least width and height a handle drag leaves the box.
constexpr float kLeastHandleSpan = 5;

// The edges count as inside, so a point on the border of the box still goes on to the exact test
// against the path.
bool insideInclusive(graphics::Rect r, graphics::Point p) {
    return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

foundation::ArrayPtr arrayOf(const std::vector<foundation::ObjectPtr>& items) { return foundation::Array::make(items); }

}  // namespace

// Empties the split only, not the annotation. Until the next split both halves are empty, and a
// refill in that state would write an empty "InkList".
void ZELLassoElement::resetData() {
    insideLassoInkVertices.clear();
    insideLassoInkWidthList.clear();
    outsideLassoInkVertices.clear();
    outsideLassoInkWidthList.clear();
}

void ZELLassoDrawer::drawInContext(graphics::Context& context) {
    // Fewer than four points draw nothing, so setting an emptied outline also wipes the old one
    // from the layer.
    if (lassoPoints.size() < 4) return;
    const graphics::AffineTransform m = context.ctm();
    // The context's scale is taken out of the line width to keep the outline equally thick at any
    // zoom: at a scale of 4 the width is 0.5, which shows as 2. A scale of 0 falls back to a plain
    // 2 instead of dividing by it.
    const float scale = std::sqrt(m.a * m.a + m.c * m.c);
    context.saveGState();
    context.setLineDash(0, {8, 4});
    context.setLineWidth(scale > 0 ? 2 / scale : 2);
    context.setStrokeColor(graphics::Color::rgb(25 / 255.0f, 123 / 255.0f, 206 / 255.0f, 1));
    context.setAlpha(0.7f);
    context.beginPath();
    context.moveToPoint(lassoPoints.front().x, lassoPoints.front().y);
    for (std::size_t i = 1; i < lassoPoints.size(); ++i) context.addLineToPoint(lassoPoints[i].x, lassoPoints[i].y);
    context.closePath();
    context.strokePath();
    context.restoreGState();
}

void ZELGroupDrawers::drawInContext(graphics::Context& context) {
    for (const auto& drawer : drawers_)
        if (drawer) drawer->drawInContext(context);
}

// Maps points from one box to another, measuring each from the nearer edge so that points on an
// edge land on the new edge without rounding drift. From x 0..100 to 50..250 the factor is 2: x =
// 10 gives 50 + 20 = 70, and x = 90 gives 250 - 20 = 230.
std::vector<graphics::Point> ZELTransformLassoPoints(const std::vector<graphics::Point>& points, graphics::Rect from,
                                                     graphics::Rect to) {
    // A box without width or height has no ratio, so 1 stands in. Its points are equally far from
    // both edges and all go to the far edge of the new box.
    const float sx = from.width() != 0 ? to.width() / from.width() : 1;
    const float sy = from.height() != 0 ? to.height() / from.height() : 1;
    std::vector<graphics::Point> out;
    out.reserve(points.size());
    for (const graphics::Point p : points) {
        const float x = p.x - from.minX() < from.maxX() - p.x ? to.minX() + sx * (p.x - from.minX())
                                                              : to.maxX() - sx * (from.maxX() - p.x);
        const float y = p.y - from.minY() < from.maxY() - p.y ? to.minY() + sy * (p.y - from.minY())
                                                              : to.maxY() - sy * (from.maxY() - p.y);
        out.push_back({x, y});
    }
    return out;
}

ZELGlobalLasso::ZELGlobalLasso(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView,
                               bool isNew)
    : ZELPageInkEditor(frame, std::move(annotation), pageView, isNew) {
    lassoPoints_.reserve(100);
    // A virtual call made while the base class is being constructed does not reach this class's
    // override, so the elements are built here.
    if (pageView_) didCollectInk();
}

ZELGlobalLasso::~ZELGlobalLasso() {
    if (pending_) pending_->invalidate();
}

// Makes one element per ink annotation, in the same order, with nothing selected. The inside
// drawers are matched to elements by index, so they cannot outlive the old list.
void ZELGlobalLasso::didCollectInk() {
    elements_.clear();
    elements_.reserve(inkAnnotations_.size());
    for (const auto& annotation : inkAnnotations_) elements_.emplace_back(annotation);
    insideDrawers_.clear();
}

ZELControlPoint* ZELGlobalLasso::lassoControlPoint(int index) const {
    return hasControlPoints_ && index >= 0 && index < 8 ? controlPoints_[size_t(index)].get() : nullptr;
}

// The outline in page space, closed from the last point back to the first; null while there is no
// lasso.
std::shared_ptr<graphics::Path> ZELGlobalLasso::lassoPath() const {
    if (lassoPoints_.empty()) return nullptr;
    auto path = std::make_shared<graphics::Path>();
    path->moveToPoint(lassoPoints_.front().x, lassoPoints_.front().y);
    for (std::size_t i = 1; i < lassoPoints_.size(); ++i) path->addLineToPoint(lassoPoints_[i].x, lassoPoints_[i].y);
    path->closeSubpath();
    return path;
}

// Hands out the same drawer each time with a fresh copy of the points. A change to the lasso shows
// only after this has been called again, which showOutline does.
std::shared_ptr<ZELLassoDrawer> ZELGlobalLasso::lassoDrawer() {
    if (!lassoDrawer_) lassoDrawer_ = std::make_shared<ZELLassoDrawer>();
    lassoDrawer_->lassoPoints = lassoPoints_;
    return lassoDrawer_;
}

bool ZELGlobalLasso::checkPointInsideLassoShape(graphics::Point pagePoint) const {
    const auto path = lassoPath();
    return path && path->containsPoint(pagePoint);
}

void ZELGlobalLasso::dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point) {
    processInkLasso(state, location);
}

void ZELGlobalLasso::processInkLasso(ui::GestureRecognizerState state, graphics::Point location) {
    if (!ZELIsFinitePoint(location) || !page()) return;
    const graphics::Point p = convertToPagePoint(location);
    using S = ui::GestureRecognizerState;
    // Moves by the distance since the last touch, not since the start, so the touch point is
    // updated last. Touches at x = 10, 13 and 17 give steps of 3 and 4, together 7.
    const auto move = [&] {
        if (lassoPoints_.empty()) return;
        const graphics::Point d{p.x - lassoMoveTouchPoint_.x, p.y - lassoMoveTouchPoint_.y};
        moveLassoPathByDeltaDistance(d);
        moveInkVerticesInsideLassoPathByDeltaDistance(d);
        updateLassoControlPoint();
        lassoMoveTouchPoint_ = p;
    };
    switch (state) {
    case S::Began:
        // Where the touch lands decides the whole gesture: inside the present lasso it drags the
        // selection, elsewhere it starts a new one.
        if (checkPointInsideLassoShape(p)) {
            isMoveLasso_ = true;
            // Recorded before the first step changes any ink, so that one undo takes back the
            // whole drag.
            registerDataForUndo(true);
            lassoMoveTouchPoint_ = p;
        } else {
            // Clears the old outline and its selection, so it has to run before the new first
            // point is added.
            stopLassoMode();
            isMoveLasso_ = false;
            lassoPoints_.push_back(p);
        }
        break;
    case S::Changed:
        if (isMoveLasso_) {
            move();
        } else {
            lassoPoints_.push_back(p);
            showOutline();
        }
        break;
    case S::Ended:
        // The end of a drag does not split the ink again: the same strokes stay selected, whatever
        // else the lasso now lies over.
        if (isMoveLasso_) {
            move();
            break;
        }
        lassoPoints_.push_back(p);
        isMoveLasso_ = true;
        showOutline();
        showLassoControlPoint();
        calculateInterceptLassoAndInk();
        if (const auto path = lassoPath()) startActivity(convertFromPageRect(path->boundingBox()));
        if (pending_) pending_->invalidate();
        {
            // The weak reference lets the editor go away during the pause. The timer is forgotten
            // before the work starts, so pending_ is set only while a preparation is still to
            // come.
            std::weak_ptr<ui::View> weak = shared_from_this();
            pending_ = foundation::Timer::scheduledTimerWithTimeInterval(kPrepareDelay, false, [weak](foundation::Timer&) {
                if (const auto self = std::static_pointer_cast<ZELGlobalLasso>(weak.lock())) {
                    self->pending_.reset();
                    self->beginMoveLasso();
                }
            });
        }
        break;
    default: break;
    }
}

// Sorts whole strokes into the two halves and never cuts one: a single point beyond the outline
// keeps the stroke out. With a square lasso of 0..50, a stroke through (10, 10), (20, 10) and (90,
// 10) stays outside because of its last point.
void ZELGlobalLasso::calculateInterceptLassoAndInk() {
    const auto path = lassoPath();
    if (!path) return;
    const graphics::Rect bounds = path->boundingBox();
    const auto target = page();
    std::unique_lock<std::recursive_mutex> lock;
    // Held over the refill too, which empties the lists before filling them again; other holders
    // of the page lock never meet them half full.
    if (target) lock = std::unique_lock(target->pageLock());
    for (auto& element : elements_) {
        const auto ink = foundation::cast<foundation::Array>(element.annotation->objectForKey("InkList"));
        if (!ink || ink->empty()) continue;
        const auto widths = foundation::cast<foundation::Array>(element.annotation->objectForKey("InkWidthList"));
        element.resetData();
        for (std::size_t i = 0; i < ink->count(); ++i) {
            const auto stroke = ink->objectAtIndexAs<foundation::Array>(i);
            bool inside = true;
            // Coordinates come in pairs, so an odd number at the end is ignored. The scan stops at
            // the first point outside, and the cheap box test spares most distant points the path
            // test.
            for (std::size_t k = 0; stroke && inside && k + 1 < stroke->count(); k += 2) {
                const auto x = stroke->objectAtIndexAs<foundation::Number>(k);
                const auto y = stroke->objectAtIndexAs<foundation::Number>(k + 1);
                const graphics::Point q{x ? x->floatValue() : 0.0f, y ? y->floatValue() : 0.0f};
                inside = insideInclusive(bounds, q) && path->containsPoint(q);
            }
            const auto width = widths && i < widths->count() ? widths->objectAtIndex(i) : nullptr;
            (inside ? element.insideLassoInkVertices : element.outsideLassoInkVertices).push_back(ink->objectAtIndex(i));
            if (width) (inside ? element.insideLassoInkWidthList : element.outsideLassoInkWidthList).push_back(width);
        }
        if (!element.insideLassoInkVertices.empty()) refill(element);
    }
}

// Writes both halves back into the annotation's own arrays, which are emptied first, so the halves
// must together hold every stroke. Callers skip elements with nothing selected, and those that
// have a page hold its lock.
void ZELGlobalLasso::refill(ZELLassoElement& element) {
    const auto& annotation = element.annotation;
    const auto ink = foundation::cast<foundation::Array>(annotation->objectForKey("InkList"));
    if (!ink) return;
    ink->removeAllObjects();
    // The selected strokes go to the end of the list: strokes 0, 1, 2 with 1 selected become 0, 2,
    // 1. The width lists are written in the same order to stay with their strokes.
    for (const auto& stroke : element.outsideLassoInkVertices) ink->addObject(stroke);
    for (const auto& stroke : element.insideLassoInkVertices) ink->addObject(stroke);
    if (const auto widths = foundation::cast<foundation::Array>(annotation->objectForKey("InkWidthList"))) {
        widths->removeAllObjects();
        for (const auto& list : element.outsideLassoInkWidthList) widths->addObject(list);
        for (const auto& list : element.insideLassoInkWidthList) widths->addObject(list);
    }
    // Measured only now, because the drawer reads the strokes from the annotation that has just
    // been refilled.
    annotation->setObject(ZELPDFArrayFromRect(ZELInkDrawer(annotation).drawBoundingBox()), "Rect");
    annotation->setHasChange(true);
}

// Moves the drawing of the ink to the editing layers: the unselected strokes as one group that
// stays put, the selected ones as border drawers that are refreshed on every step.
void ZELGlobalLasso::beginMoveLasso() {
    stopActivity();
    if (!pageView_) return;
    needRedrawWhenCancel_ = true;
    std::vector<std::shared_ptr<ZELAnnotationDrawer>> outside;
    insideDrawers_.clear();
    for (const auto& element : elements_) {
        // Builds a drawer for one half of an element's strokes. A width list is set only where the
        // annotation has one, so that ink of one width is not given one.
        const auto copyWith = [&](const std::vector<foundation::ObjectPtr>& ink,
                                  const std::vector<foundation::ObjectPtr>& widths) {
            auto copy = element.annotation->copyAnnotation();
            if (!copy) copy = element.annotation;
            copy->setObject(arrayOf(ink), "InkList");
            if (element.annotation->objectForKey("InkWidthList")) copy->setObject(arrayOf(widths), "InkWidthList");
            return std::make_shared<ZELInkDrawer>(copy);
        };
        // Elements with nothing selected are included as well: the graphic layer leaves out all
        // the ink, so their strokes have to be drawn here. The inside drawers need them too, to
        // keep their indexes in step with the elements.
        outside.push_back(copyWith(element.outsideLassoInkVertices, element.outsideLassoInkWidthList));
        insideDrawers_.push_back(copyWith(element.insideLassoInkVertices, element.insideLassoInkWidthList));
    }
    // The group carries the lasso's own annotation: the graphic layer then leaves out the ink.
    pageView_->setEditingDrawer(std::make_shared<ZELGroupDrawers>(annotation_, std::move(outside)));
    pageView_->redrawEditingAnnotation();
    // Has to be set before updateBorderLayers, which does nothing for a selection that is not
    // prepared.
    selectionPrepared_ = true;
    updateBorderLayers();
    pageView_->redrawGraphicAnnots();
}

void ZELGlobalLasso::updateBorderLayers() {
    if (!pageView_ || !selectionPrepared_) return;
    std::vector<std::shared_ptr<ZELAnnotationDrawer>> drawers;
    for (std::size_t i = 0; i < insideDrawers_.size() && i < elements_.size(); ++i) {
        // A move or resize replaces the element's list of strokes, so each drawer is given the
        // current one. The outside drawers need no such refresh, as their strokes do not change.
        insideDrawers_[i]->setInkList(arrayOf(elements_[i].insideLassoInkVertices));
        drawers.push_back(insideDrawers_[i]);
    }
    pageView_->setEditingBorderDrawers(std::move(drawers), lassoDrawer());
}

void ZELGlobalLasso::showOutline() {
    setNeedsDisplay();
    if (!pageView_) return;
    // Once prepared, the editing drawer is the group of unselected strokes. Putting the outline in
    // its place would make those strokes vanish, so the outline travels with the border layers
    // instead.
    if (selectionPrepared_) {
        updateBorderLayers();
        return;
    }
    pageView_->setEditingDrawer(lassoDrawer());
    pageView_->redrawEditingAnnotation();
}

void ZELGlobalLasso::moveLassoPathByDeltaDistance(graphics::Point d) {
    for (auto& p : lassoPoints_) p = {p.x + d.x, p.y + d.y};
    setNeedsDisplay();
}

// Shifts the selected strokes by d in page space, under the page lock, and redraws once the lock
// is released.
void ZELGlobalLasso::moveInkVerticesInsideLassoPathByDeltaDistance(graphics::Point d) {
    const auto target = page();
    {
        std::unique_lock<std::recursive_mutex> lock;
        if (target) lock = std::unique_lock(target->pageLock());
        for (auto& element : elements_) {
            if (element.insideLassoInkVertices.empty()) continue;
            // Two boxes of equal size make the general transform a plain shift: with d = (3, -2)
            // the unit box goes to (3, -2, 1, 1) and the scale stays 1.
            const graphics::Rect from{0, 0, 1, 1};
            const auto moved = ZELTransformInkList(arrayOf(element.insideLassoInkVertices), from, from.offset(d.x, d.y));
            element.insideLassoInkVertices = moved->items();
            refill(element);
        }
    }
    showOutline();
}

void ZELGlobalLasso::cancelPreparation() {
    if (pending_) {
        pending_->invalidate();
        pending_.reset();
    }
    stopActivity();
}

// Ends the selection without touching the ink: refill has already written each step into the
// annotations, so dropping the split loses nothing.
void ZELGlobalLasso::stopLassoMode() {
    // A selection still being prepared is dropped: prepared now, it would hand the page's ink
    // to the lasso's layers with every stroke list emptied. A prepared one gives the ink back to
    // the page, which draws every stroke where it now is.
    if (selectionPrepared_) handBackInk();
    cancelPreparation();
    lassoPoints_.clear();
    lassoMoveTouchPoint_ = {0, 0};
    for (auto& element : elements_) element.resetData();
    hideLassoControlPoint();
    // The outline is empty and the selection no longer prepared, so this puts a drawer that paints
    // nothing in place of the old outline.
    showOutline();
}

void ZELGlobalLasso::layoutSubviews() {
    ZELPageInkEditor::layoutSubviews();
    updateLassoControlPoint();
}

// Brings the eight handles in line with the lasso: removes them when it is empty, creates them
// hidden on first need, and otherwise only places them. The box is converted from page space each
// time, so a new layout puts them right again.
void ZELGlobalLasso::updateLassoControlPoint() {
    if (lassoPoints_.empty()) {
        for (auto& point : controlPoints_)
            if (point) point->removeFromSuperview();
        controlPoints_ = {};
        hasControlPoints_ = false;
        return;
    }
    const graphics::Rect r = convertFromPageRect(ZELBoundingRectOfPointValues(lassoPoints_));
    if (!hasControlPoints_) {
        for (auto& point : controlPoints_) {
            point = std::make_shared<ZELControlPoint>();
            point->setHidden(true);
            point->setDelegate(this);
            addSubview(point);
        }
        hasControlPoints_ = true;
    }
    for (int i = 0; i < 8; ++i) controlPoints_[size_t(i)]->setPoint(ZELEightHandlePosition(r, i));
}

void ZELGlobalLasso::showLassoControlPoint() {
    updateLassoControlPoint();
    if (!hasControlPoints_) return;
    for (auto& point : controlPoints_) point->setHidden(false);
}

void ZELGlobalLasso::hideLassoControlPoint() {
    if (!hasControlPoints_) return;
    for (auto& point : controlPoints_) point->setHidden(true);
}

// One undo step for the whole handle drag, recorded before the first move.
void ZELGlobalLasso::controlPointBegan(ZELControlPoint&) {
    if (hasControlPoints_) registerDataForUndo(true);
}

void ZELGlobalLasso::controlPointMoved(ZELControlPoint& handle, graphics::Point t) {
    if (!hasControlPoints_ || !ZELIsFinitePoint(t)) return;
    // The handle is looked up by identity on every move, since the swaps below can change its slot
    // in the middle of a drag.
    int index = -1;
    for (int i = 0; i < 8; ++i)
        if (controlPoints_[size_t(i)].get() == &handle) index = i;
    if (index < 0) return;
    // Handles 0 and 4 are opposite corners, so their centres give the whole box, here as it was
    // before this step.
    const graphics::Rect r0 = ZELRectFromTwoPoints(controlPoints_[0]->center(), controlPoints_[4]->center());
    ZELMoveCornerHandles(index, *controlPoints_[0], *controlPoints_[4], t);
    // When an edge is dragged past the opposite one, the handles trade slots in mirrored pairs and
    // are then placed by their new slots further down. The finger goes on holding the same handle,
    // which now stands for the other side.
    if (controlPoints_[0]->center().y > controlPoints_[4]->center().y) {
        std::swap(controlPoints_[4], controlPoints_[6]);
        std::swap(controlPoints_[0], controlPoints_[2]);
        std::swap(controlPoints_[3], controlPoints_[7]);
    }
    if (controlPoints_[0]->center().x > controlPoints_[4]->center().x) {
        std::swap(controlPoints_[0], controlPoints_[6]);
        std::swap(controlPoints_[2], controlPoints_[4]);
        std::swap(controlPoints_[1], controlPoints_[5]);
    }
    graphics::Rect r1 = ZELRectFromTwoPoints(controlPoints_[0]->center(), controlPoints_[4]->center());
    // Keeps the box from collapsing, as its size is the divisor of the next step's scale. The
    // origin stays where it is: a width of 2 becomes 5 by moving the right edge.
    r1.size.width = std::max(r1.width(), kLeastHandleSpan);
    r1.size.height = std::max(r1.height(), kLeastHandleSpan);
    const graphics::Rect from = convertToPageRect(r0);
    const graphics::Rect to = convertToPageRect(r1);
    // The outline and the ink go through the same pair of page boxes, so they stay together. Each
    // step scales what the last one left: widths of 100, 120 and 150 scale by 1.2 and then 1.25,
    // 1.5 in all.
    lassoPoints_ = ZELTransformLassoPoints(lassoPoints_, from, to);
    for (int i = 0; i < 8; ++i) controlPoints_[size_t(i)]->setPoint(ZELEightHandlePosition(r1, i));
    setNeedsDisplay();
    const auto target = page();
    {
        std::unique_lock<std::recursive_mutex> lock;
        if (target) lock = std::unique_lock(target->pageLock());
        for (auto& element : elements_) {
            if (element.insideLassoInkVertices.empty()) continue;
            element.insideLassoInkVertices = ZELTransformInkList(arrayOf(element.insideLassoInkVertices), from, to)->items();
            refill(element);
        }
    }
    showOutline();
}

// Undoes beginMoveLasso. The waiting timer is stopped first, or it would take the ink over again.
// The strokes need no copying back, since the annotations already hold them as moved, so clearing
// the editing layers and redrawing is enough.
void ZELGlobalLasso::handBackInk() {
    cancelPreparation();
    selectionPrepared_ = false;
    insideDrawers_.clear();
    if (!pageView_) return;
    pageView_->setEditingDrawer(nullptr);
    pageView_->setEditingBorderDrawers({}, nullptr);
    pageView_->redrawGraphicAnnots();
    pageView_->redrawEditingAnnotation();
}

void ZELGlobalLasso::didRestoreSnapshot(int action) {
    // The split still holds strokes from before the restore, and the next refill would write them
    // over the restored ink, so it is discarded first.
    didCollectInk();
    editorDidUpdateAnnotation(*this, annotation_, action);
}

void ZELGlobalLasso::editorDidUpdateAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&, int) {
    handBackInk();
    isRedrawGraphicsLayer_ = true;
}

void ZELGlobalLasso::editorDidFinishEditing(ZELAnnotationEditor& editor) {
    // The page takes its ink back before the base class goes on to finish, so the editing layers
    // are already empty by then.
    handBackInk();
    ZELPageInkEditor::editorDidFinishEditing(editor);
}

void ZELGlobalLasso::editorDidCancel(ZELAnnotationEditor& editor) {
    handBackInk();
    ZELPageInkEditor::editorDidCancel(editor);
}
