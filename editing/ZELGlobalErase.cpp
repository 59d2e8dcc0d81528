#include "editing/ZELGlobalErase.h"

#include <mutex>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "platform/foundation/Number.h"
#include "platform/graphics/Context.h"

namespace {

constexpr float kTolerance = 8.0f;
constexpr double kEraseDelay = 0.1;

graphics::Rect unitSquare(graphics::Point p) { return {p.x, p.y, 1, 1}; }

graphics::Point pointAt(const foundation::Array& stroke, std::size_t i) {
    const auto x = stroke.objectAtIndexAs<foundation::Number>(2 * i);
    const auto y = stroke.objectAtIndexAs<foundation::Number>(2 * i + 1);
    return {x ? x->floatValue() : 0.0f, y ? y->floatValue() : 0.0f};
}

bool strokeIsHit(const foundation::Array& stroke, const std::vector<graphics::Point>& path, graphics::Rect bounds) {
    const std::size_t n = stroke.count() / 2;
    if (n == 0) return false;
    graphics::Point q = pointAt(stroke, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const graphics::Point p = pointAt(stroke, i);
        if (bounds.contains(p) && ZELSegmentHitsPolyline(q, p, path, kTolerance)) return true;
        q = p;
    }
    return false;
}

}  // namespace

bool ZELEraseInkStrokes(const ZELPDFAnnotationPtr& annotation, const std::vector<graphics::Point>& erasePoints,
                        graphics::Rect bounds) {
    if (!annotation || erasePoints.empty()) return false;
    const auto ink = foundation::cast<foundation::Array>(annotation->objectForKey("InkList"));
    if (!ink) return false;
    const auto widths = foundation::cast<foundation::Array>(annotation->objectForKey("InkWidthList"));
    std::vector<foundation::ObjectPtr> keptInk;
    std::vector<foundation::ObjectPtr> keptWidths;
    keptInk.reserve(ink->count());
    bool dropped = false;
    for (std::size_t i = 0; i < ink->count(); ++i) {
        const auto stroke = ink->objectAtIndexAs<foundation::Array>(i);
        if (stroke && strokeIsHit(*stroke, erasePoints, bounds)) {
            dropped = true;
            continue;
        }
        keptInk.push_back(ink->objectAtIndex(i));
        if (widths && i < widths->count()) keptWidths.push_back(widths->objectAtIndex(i));
    }
    if (!dropped) return false;
    ink->removeAllObjects();
    for (auto& stroke : keptInk) ink->addObject(std::move(stroke));
    if (widths) {
        widths->removeAllObjects();
        for (auto& list : keptWidths) widths->addObject(std::move(list));
    }
    annotation->setObject(ZELPDFArrayFromRect(ZELInkDrawer(annotation).drawBoundingBox()), "Rect");
    annotation->setHasChange(true);
    return true;
}

ZELGlobalErase::ZELGlobalErase(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView,
                               bool isNew)
    : ZELPageInkEditor(frame, std::move(annotation), pageView, isNew) {}

ZELGlobalErase::~ZELGlobalErase() {
    if (pending_) pending_->invalidate();
}

void ZELGlobalErase::didCollectInk() {
    if (annotation_) annotation_->setIsEmpty(false);
}

void ZELGlobalErase::dropPath() {
    erasePoints_.reset();
    eraseBoundingBox_ = graphics::Rect::zero();
    prevPoint_ = prevPoint2_ = {0, 0};
}

void ZELGlobalErase::changePageView(ZELEditorPageView* pageView) {
    if (pageView == pageView_) return;
    if (pending_) {
        pending_->invalidate();
        pending_.reset();
    }
    ZELPageInkEditor::changePageView(pageView);
    dropPath();
}

void ZELGlobalErase::dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point) {
    processInkErase(state, location);
}

void ZELGlobalErase::processInkErase(ui::GestureRecognizerState state, graphics::Point p) {
    if (!ZELIsFinitePoint(p) || !page()) return;
    using S = ui::GestureRecognizerState;
    switch (state) {
    case S::Began:
        if (pending_) return;  // the previous swipe is still being applied
        erasePoints_.emplace();
        erasePoints_->reserve(100);
        erasePoints_->push_back(p);
        eraseBoundingBox_ = unitSquare(p);
        break;
    case S::Changed:
        if (!erasePoints_) return;
        erasePoints_->push_back(p);
        eraseBoundingBox_ = eraseBoundingBox_.unionWith(unitSquare(p));
        setNeedsDisplayInRect(unitSquare(prevPoint_).unionWith(unitSquare(p)).inset(-8, -8));
        break;
    case S::Ended: {
        if (!erasePoints_) return;
        erasePoints_->push_back(p);
        eraseBoundingBox_ = eraseBoundingBox_.unionWith(unitSquare(p));
        // A short pause lets the trail show before the page's ink is searched.
        std::weak_ptr<ui::View> weak = shared_from_this();
        pending_ = foundation::Timer::scheduledTimerWithTimeInterval(kEraseDelay, false, [weak, p](foundation::Timer&) {
            if (const auto self = std::static_pointer_cast<ZELGlobalErase>(weak.lock())) {
                self->pending_.reset();
                self->eraseNow(p);
            }
        });
        break;
    }
    default:
        dropPath();
        setNeedsDisplay();
        return;
    }
    prevPoint2_ = prevPoint_;
    prevPoint_ = p;
}

void ZELGlobalErase::eraseNow(graphics::Point end) {
    setNeedsDisplayInRect(graphics::Rect(prevPoint_.x, prevPoint_.y, 8, 8).unionWith({end.x, end.y, 8, 8}));
    if (calculateAndEraseInk()) {
        updateAnnotationData();
        if (pageView_) pageView_->redrawGraphicAnnots();
        needRedrawWhenCancel_ = true;
    }
    dropPath();
    setNeedsDisplay();
}

bool ZELGlobalErase::calculateAndEraseInk() {
    if (!erasePoints_ || !page()) return false;
    std::vector<graphics::Point> onPage;
    onPage.reserve(erasePoints_->size());
    graphics::Rect bounds = graphics::Rect::null();
    for (const graphics::Point p : *erasePoints_) {
        onPage.push_back(convertToPagePoint(p));
        bounds = bounds.unionWith(unitSquare(onPage.back()));
    }
    registerDataForUndo(true);
    const auto target = page();
    std::lock_guard lock(target->pageLock());
    bool changed = false;
    for (const auto& annotation : inkAnnotations_)
        changed = ZELEraseInkStrokes(annotation, onPage, bounds) || changed;
    return changed;
}

void ZELGlobalErase::drawRect(graphics::Context& context, graphics::Rect) {
    if (!erasePoints_ || erasePoints_->size() < 2) return;
    context.saveGState();
    context.setLineWidth(1);
    context.setLineJoin(graphics::LineJoin::Round);
    context.setLineCap(graphics::LineCap::Round);
    context.setLineDash(0, {8, 4});
    context.setAlpha(0.7f);
    context.setStrokeColor(graphics::Color::rgb(25 / 255.0f, 123 / 255.0f, 206 / 255.0f, 1));
    context.beginPath();
    context.moveToPoint(erasePoints_->front().x, erasePoints_->front().y);
    for (std::size_t i = 1; i < erasePoints_->size(); ++i)
        context.addLineToPoint((*erasePoints_)[i].x, (*erasePoints_)[i].y);
    context.strokePath();
    context.restoreGState();
}
