#include "editing/ZELGlobalErase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <typeinfo>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Number.h"
#include "platform/graphics/Context.h"

namespace {

constexpr float kTolerance = 8.0f;
constexpr double kEraseDelay = 0.1;

graphics::Rect unitSquare(graphics::Point p) { return {p.x, p.y, 1, 1}; }

// The number an item holds, as the generic cast reads it, without touching reference counts
// for the usual case of a number held directly.
float numberAt(const foundation::ObjectPtr& item) {
    if (const foundation::Object* raw = item.get(); raw && typeid(*raw) == typeid(foundation::Number))
        return static_cast<const foundation::Number*>(raw)->floatValue();
    const auto number = foundation::cast<foundation::Number>(item);
    return number ? number->floatValue() : 0.0f;
}

// Rect::contains with the edges worked out once.
struct Box {
    explicit Box(graphics::Rect r) : x0(r.minX()), x1(r.maxX()), y0(r.minY()), y1(r.maxY()) {}
    bool contains(graphics::Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
    float x0, x1, y0, y1;
};

// The stretch of the eraser path that can touch a stroke lying within [x0, x1] x [y0, y1]:
// every path point near it and every path segment whose box meets it, with the point before
// the first of them, so that the segment ending there is still tested. The margin is the whole
// tolerance, twice what the squares reach, so rounding never leaves out a test that could hit.
struct Stretch {
    const graphics::Point* points = nullptr;
    std::size_t count = 0;
};
Stretch pathNear(const std::vector<graphics::Point>& path, float x0, float x1, float y0, float y1) {
    x0 -= kTolerance, x1 += kTolerance, y0 -= kTolerance, y1 += kTolerance;
    const auto near = [&](graphics::Point p) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; };
    const auto meets = [&](graphics::Point a, graphics::Point b) {
        return std::max(a.x, b.x) >= x0 && std::min(a.x, b.x) <= x1 && std::max(a.y, b.y) >= y0 &&
               std::min(a.y, b.y) <= y1;
    };
    std::size_t first = path.size(), last = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (near(path[i]) || (i > 0 && meets(path[i - 1], path[i]))) {
            first = std::min(first, i);
            last = i;
        }
    if (first == path.size()) return {};
    if (first > 0) --first;
    return {path.data() + first, last - first + 1};
}

// `points` holds the stroke's points (scratch space, reused between strokes).
bool strokeIsHit(const foundation::Array& stroke, const std::vector<graphics::Point>& path, const Box& box,
                 std::vector<graphics::Point>& points) {
    const auto& items = stroke.items();
    const std::size_t n = items.size() / 2;
    points.clear();
    bool inside = false;
    float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (std::size_t i = 0; i < n; ++i) {
        const graphics::Point p{numberAt(items[2 * i]), numberAt(items[2 * i + 1])};
        points.push_back(p);
        if (!box.contains(p)) continue;
        inside = true;
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // Only a point inside the box can hit, together with the point before it.
    if (!inside) return false;
    bool unbounded = false;
    for (std::size_t i = 1; i < n; ++i)
        if (box.contains(points[i])) {
            const graphics::Point q = points[i - 1];
            unbounded = unbounded || !std::isfinite(q.x) || !std::isfinite(q.y);
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
    const Stretch near = unbounded ? Stretch{path.data(), path.size()} : pathNear(path, x0, x1, y0, y1);
    if (near.count == 0) return false;
    graphics::Point q = points[0];
    for (const graphics::Point p : points) {
        if (box.contains(p) && ZELSegmentHitsPolyline(q, p, near.points, near.count, kTolerance)) return true;
        q = p;
    }
    return false;
}

std::vector<foundation::ObjectPtr> strokesOf(const ZELPDFAnnotationPtr& annotation) {
    const auto ink = annotation ? foundation::cast<foundation::Array>(annotation->objectForKey("InkList")) : nullptr;
    return ink ? ink->items() : std::vector<foundation::ObjectPtr>{};
}

}  // namespace

std::vector<std::size_t> ZELInkStrokesHit(const std::vector<foundation::ObjectPtr>& strokes,
                                          const std::vector<graphics::Point>& erasePoints, graphics::Rect bounds) {
    std::vector<std::size_t> hit;
    if (erasePoints.empty() || bounds.isEmpty()) return hit;
    const Box box(bounds);
    std::vector<graphics::Point> points;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const auto* stroke = dynamic_cast<const foundation::Array*>(strokes[i].get());
        const auto forwarded = stroke ? nullptr : foundation::cast<foundation::Array>(strokes[i]);
        if (forwarded) stroke = forwarded.get();
        if (stroke && strokeIsHit(*stroke, erasePoints, box, points)) hit.push_back(i);
    }
    return hit;
}

bool ZELDropInkStrokes(const ZELPDFAnnotationPtr& annotation, const std::vector<std::size_t>& hit) {
    if (!annotation || hit.empty()) return false;
    const auto ink = foundation::cast<foundation::Array>(annotation->objectForKey("InkList"));
    if (!ink) return false;
    const auto widths = foundation::cast<foundation::Array>(annotation->objectForKey("InkWidthList"));
    std::vector<foundation::ObjectPtr> keptInk;
    std::vector<foundation::ObjectPtr> keptWidths;
    keptInk.reserve(ink->count());
    std::size_t next = 0;
    for (std::size_t i = 0; i < ink->count(); ++i) {
        if (next < hit.size() && hit[next] == i) {
            ++next;
            continue;
        }
        keptInk.push_back(ink->objectAtIndex(i));
        if (widths && i < widths->count()) keptWidths.push_back(widths->objectAtIndex(i));
    }
    if (keptInk.size() == ink->count()) return false;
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

bool ZELEraseInkStrokes(const ZELPDFAnnotationPtr& annotation, const std::vector<graphics::Point>& erasePoints,
                        graphics::Rect bounds) {
    if (!annotation || erasePoints.empty()) return false;
    const auto ink = foundation::cast<foundation::Array>(annotation->objectForKey("InkList"));
    if (!ink) return false;
    return ZELDropInkStrokes(annotation, ZELInkStrokesHit(ink->items(), erasePoints, bounds));
}

// A finished swipe in page space and, per annotation of the page, the strokes it is tested on.
struct ZELGlobalErase::Pass {
    std::vector<graphics::Point> points;
    graphics::Rect bounds = graphics::Rect::null();
    std::vector<ZELPDFAnnotationPtr> annotations;
    std::vector<std::vector<foundation::ObjectPtr>> strokes;
    std::size_t pointCount = 0;

    std::vector<std::vector<std::size_t>> hits() const {
        std::vector<std::vector<std::size_t>> out;
        out.reserve(strokes.size());
        for (const auto& list : strokes) out.push_back(ZELInkStrokesHit(list, points, bounds));
        return out;
    }
};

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
        willChangeInk();  // a swipe still waiting is applied along its own path first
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
        startActivity(eraseBoundingBox_);
        if (pending_) pending_->invalidate();
        // A short pause lets the trail and the spinner show before the page's ink is searched.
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
    if (pending_) {
        pending_->invalidate();
        pending_.reset();
    }
    if (inFlight_) return;
    setNeedsDisplayInRect(graphics::Rect(prevPoint_.x, prevPoint_.y, 8, 8).unionWith({end.x, end.y, 8, 8}));
    const auto pass = makePass();
    if (!pass || pass->pointCount < kBackgroundPoints) {
        finishSwipe(pass && applyPass(*pass, pass->hits()));
        return;
    }
    // Much ink: the search runs off the main thread; the strokes it reads are the pass's own
    // references, and the result is applied only if the swipe is still waiting for it.
    inFlight_ = pass;
    std::weak_ptr<ui::View> weak = shared_from_this();
    // The pass, with its annotations, is handed back so that the main thread lets it go.
    foundation::dispatchAsync(foundation::globalQueue(), [weak, pass]() mutable {
        auto hit = pass->hits();
        foundation::dispatchAsync(foundation::mainQueue(), [weak, pass = std::move(pass), hit = std::move(hit)] {
            const auto self = std::static_pointer_cast<ZELGlobalErase>(weak.lock());
            if (!self || self->inFlight_ != pass) return;
            self->inFlight_.reset();
            self->finishSwipe(self->applyPass(*pass, hit));
        });
    });
}

std::shared_ptr<const ZELGlobalErase::Pass> ZELGlobalErase::makePass() const {
    const auto target = page();
    if (!erasePoints_ || !target) return nullptr;
    auto pass = std::make_shared<Pass>();
    pass->points.reserve(erasePoints_->size());
    for (const graphics::Point p : *erasePoints_) {
        pass->points.push_back(convertToPagePoint(p));
        pass->bounds = pass->bounds.unionWith(unitSquare(pass->points.back()));
    }
    pass->annotations = inkAnnotations_;
    std::lock_guard lock(target->pageLock());
    for (const auto& annotation : inkAnnotations_) {
        pass->strokes.push_back(strokesOf(annotation));
        for (const auto& stroke : pass->strokes.back())
            if (const auto* numbers = dynamic_cast<const foundation::Array*>(stroke.get()))
                pass->pointCount += numbers->count() / 2;
    }
    return pass;
}

bool ZELGlobalErase::calculateAndEraseInk() {
    const auto pass = makePass();
    return pass && applyPass(*pass, pass->hits());
}

bool ZELGlobalErase::applyPass(const Pass& pass, const std::vector<std::vector<std::size_t>>& hit) {
    registerDataForUndo(true);
    const auto target = page();
    if (!target) return false;
    std::lock_guard lock(target->pageLock());
    bool changed = false;
    for (std::size_t i = 0; i < pass.annotations.size() && i < hit.size(); ++i) {
        if (hit[i].empty()) continue;
        const auto& annotation = pass.annotations[i];
        // Strokes changed since the search (not expected): search this annotation again.
        const bool same = strokesOf(annotation) == pass.strokes[i];
        changed = (same ? ZELDropInkStrokes(annotation, hit[i]) : ZELEraseInkStrokes(annotation, pass.points, pass.bounds)) ||
                  changed;
    }
    return changed;
}

void ZELGlobalErase::finishSwipe(bool changed) {
    if (changed) {
        updateAnnotationData();
        if (pageView_) pageView_->redrawGraphicAnnots();
        needRedrawWhenCancel_ = true;
    }
    dropPath();
    setNeedsDisplay();
    stopActivity();
}

bool ZELGlobalErase::dropWaitingSwipe() {
    const bool waiting = pending_ || inFlight_;
    if (pending_) pending_->invalidate();
    pending_.reset();
    inFlight_.reset();
    return waiting;
}

void ZELGlobalErase::willChangeInk() {
    // Undo, redo, Done, another page or the next swipe: the swipe the user finished is applied
    // first, here.
    if (dropWaitingSwipe()) finishSwipe(calculateAndEraseInk());
}

void ZELGlobalErase::doCancel() {
    if (dropWaitingSwipe()) finishSwipe(false);
    ZELPageInkEditor::doCancel();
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
