#include "editing/ZELGlobalErase.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <typeinfo>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELDrawerValues.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Number.h"
#include "platform/graphics/Context.h"

namespace {

// The side of the eraser's square: it reaches half of it beyond its path.
constexpr float kTolerance = 8.0f;
// How far the flattened curves of the hit test may stray from the drawn ones.
constexpr float kFlatness = 0.25f;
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

const foundation::Array* arrayAt(const foundation::ObjectPtr& item, foundation::ArrayPtr& forwarded) {
    if (const auto* array = dynamic_cast<const foundation::Array*>(item.get())) return array;
    forwarded = foundation::cast<foundation::Array>(item);
    return forwarded.get();
}

// A box with its edges worked out once.
struct Box {
    Box(float x0, float x1, float y0, float y1) : x0(x0), x1(x1), y0(y0), y1(y1) {}
    explicit Box(graphics::Rect r) : Box(r.minX(), r.maxX(), r.minY(), r.maxY()) {}
    static Box of(graphics::Point a, graphics::Point b) {
        return {std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
    }
    Box grown(float d) const { return {x0 - d, x1 + d, y0 - d, y1 + d}; }
    bool meets(const Box& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    float x0, x1, y0, y1;
};

// The squared distance from p to the segment a-b.
float distance2(graphics::Point p, graphics::Point a, graphics::Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    const float t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    const float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return ex * ex + ey * ey;
}

// Segments a-b and c-d cross or come within the root of `reach2` of each other.
bool segmentsWithin(graphics::Point a, graphics::Point b, graphics::Point c, graphics::Point d, float reach2) {
    return ZELSegmentsIntersect(a, b, c, d) || distance2(a, c, d) <= reach2 || distance2(b, c, d) <= reach2 ||
           distance2(c, a, b) <= reach2 || distance2(d, a, b) <= reach2;
}

// The stretch of the eraser path that can come within `reach` of a stroke lying in `box`:
// every path point near it and every path segment whose box meets it, with the point before
// the first of them, so that the segment ending there is still tested.
struct Stretch {
    const graphics::Point* points = nullptr;
    std::size_t count = 0;
};
Stretch pathNear(const std::vector<graphics::Point>& path, const Box& box, float reach) {
    const Box near = box.grown(reach);
    std::size_t first = path.size(), last = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (near.meets(Box::of(i > 0 ? path[i - 1] : path[i], path[i]))) {
            first = std::min(first, i);
            last = i;
        }
    if (first == path.size()) return {};
    if (first > 0) --first;
    return {path.data() + first, last - first + 1};
}

// The line the ink drawer draws through a stroke's points, flattened: straight through two
// points or fewer, and through all of them for ink shown by the file's own appearance, as
// readers draw an ink's points; otherwise from the middle of the first segment, curving towards
// each inner point, to the middle of the last, led in straight from the first point and on to
// the last for ink of one width.
void drawnLine(const std::vector<graphics::Point>& p, const ZELInkLine& line, std::vector<graphics::Point>& out) {
    out.clear();
    const std::size_t n = p.size();
    if (n <= 2 || line.fileAppearance) {
        out = p;
        return;
    }
    const bool realistic = !line.widths.empty();
    if (!realistic) out.push_back(p[0]);
    graphics::Point from = ZELMidPoint(p[0], p[1]);
    out.push_back(from);
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const graphics::Point c = p[k], to = ZELMidPoint(p[k], p[k + 1]);
        // A quadratic's chords of 1/m of its parameter stray at most |from - 2c + to| / (4 m^2).
        const float bend = std::hypot(from.x - 2 * c.x + to.x, from.y - 2 * c.y + to.y);
        const int m = std::clamp(int(std::ceil(std::sqrt(bend / (4 * kFlatness)))), 1, 64);
        for (int i = 1; i <= m; ++i) {
            const float t = float(i) / float(m), u = 1 - t;
            out.push_back({u * u * from.x + 2 * t * u * c.x + t * t * to.x, u * u * from.y + 2 * t * u * c.y + t * t * to.y});
        }
        from = to;
    }
    if (!realistic) out.push_back(p[n - 1]);
}

// Half the width of the line drawn for stroke `index`: the line width, times the largest width
// factor of the stroke for realistic ink, as the drawer limits them.
float halfWidth(const ZELInkLine& line, std::size_t index) {
    float factor = 1;
    if (index < line.widths.size()) {
        foundation::ArrayPtr forwarded;
        factor = 0;
        if (const auto* list = arrayAt(line.widths[index], forwarded))
            for (const auto& item : list->items()) {
                const float f = numberAt(item);
                factor = std::max(factor, std::isfinite(f) && f >= 0 ? std::min(f, drawer_detail::kMaxWidth) : 1.0f);
            }
    }
    const float width = line.lineWidth * factor;
    return std::isfinite(width) ? std::min(width, drawer_detail::kMaxWidth) / 2 : 0.5f;
}

// Scratch space reused between strokes.
struct Scratch {
    std::vector<graphics::Point> points, drawn;
};

bool strokeIsHit(const foundation::Array& stroke, const ZELInkLine& line, std::size_t index,
                 const std::vector<graphics::Point>& path, const Box& swipe, Scratch& scratch) {
    const auto& items = stroke.items();
    auto& points = scratch.points;
    points.clear();
    Box box(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        const graphics::Point p{numberAt(items[i]), numberAt(items[i + 1])};
        // The drawer leaves out a point it cannot place.
        if (!drawer_detail::isUsableCoordinate(p.x) || !drawer_detail::isUsableCoordinate(p.y)) continue;
        points.push_back(p);
        box = {std::min(box.x0, p.x), std::max(box.x1, p.x), std::min(box.y0, p.y), std::max(box.y1, p.y)};
    }
    if (points.empty()) return false;
    // The drawn line keeps within its points' box.
    const float reach = kTolerance / 2 + halfWidth(line, index);
    if (!box.grown(reach).meets(swipe)) return false;
    const Stretch near = pathNear(path, box, reach);
    if (near.count == 0) return false;
    drawnLine(points, line, scratch.drawn);
    const auto& drawn = scratch.drawn;
    const float reach2 = reach * reach;
    // A single point is drawn as a dot: a segment of no length.
    for (std::size_t i = drawn.size() > 1 ? 1 : 0; i < drawn.size(); ++i) {
        const graphics::Point a = drawn[i > 0 ? i - 1 : 0], b = drawn[i];
        const Box piece = Box::of(a, b).grown(reach);
        if (!piece.meets(swipe)) continue;
        if (near.count == 1) {
            if (distance2(near.points[0], a, b) <= reach2) return true;
            continue;
        }
        for (std::size_t k = 1; k < near.count; ++k) {
            const graphics::Point c = near.points[k - 1], d = near.points[k];
            if (piece.meets(Box::of(c, d)) && segmentsWithin(a, b, c, d, reach2)) return true;
        }
    }
    return false;
}

std::vector<foundation::ObjectPtr> strokesOf(const ZELPDFAnnotationPtr& annotation) {
    const auto ink = annotation ? foundation::cast<foundation::Array>(annotation->objectForKey("InkList")) : nullptr;
    return ink ? ink->items() : std::vector<foundation::ObjectPtr>{};
}

}  // namespace

ZELInkLine ZELInkLineOf(const ZELPDFAnnotationPtr& annotation) {
    ZELInkLine line;
    if (!annotation) return line;
    line.lineWidth = ZELAnnotationDrawer(annotation).lineWidth();
    line.fileAppearance = ZELInkDrawer::showsFileAppearance(*annotation);
    if (const auto widths = foundation::cast<foundation::Array>(annotation->objectForKey("InkWidthList")))
        line.widths = widths->items();
    return line;
}

std::vector<std::size_t> ZELInkStrokesHit(const std::vector<foundation::ObjectPtr>& strokes, const ZELInkLine& line,
                                          const std::vector<graphics::Point>& erasePoints, graphics::Rect bounds) {
    std::vector<std::size_t> hit;
    if (erasePoints.empty() || bounds.isNull()) return hit;
    const Box swipe(bounds);
    Scratch scratch;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        foundation::ArrayPtr forwarded;
        const auto* stroke = arrayAt(strokes[i], forwarded);
        if (stroke && strokeIsHit(*stroke, line, i, erasePoints, swipe, scratch)) hit.push_back(i);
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
    return ZELDropInkStrokes(annotation, ZELInkStrokesHit(ink->items(), ZELInkLineOf(annotation), erasePoints, bounds));
}

// A finished swipe in page space and, per annotation of the page, the strokes it is tested on
// and how they are drawn.
struct ZELGlobalErase::Pass {
    std::vector<graphics::Point> points;
    graphics::Rect bounds = graphics::Rect::null();
    std::vector<ZELPDFAnnotationPtr> annotations;
    std::vector<std::vector<foundation::ObjectPtr>> strokes;
    std::vector<ZELInkLine> lines;
    std::size_t pointCount = 0;

    std::vector<std::vector<std::size_t>> hits() const {
        std::vector<std::vector<std::size_t>> out;
        out.reserve(strokes.size());
        for (std::size_t i = 0; i < strokes.size(); ++i) out.push_back(ZELInkStrokesHit(strokes[i], lines[i], points, bounds));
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
    // Ink taken off the page by an earlier swipe is not there to be erased.
    const auto shown = target->graphicAnnotations();
    for (const auto& annotation : inkAnnotations_)
        if (std::find(shown.begin(), shown.end(), annotation) != shown.end()) pass->annotations.push_back(annotation);
    std::lock_guard lock(target->pageLock());
    for (const auto& annotation : pass->annotations) {
        pass->strokes.push_back(strokesOf(annotation));
        pass->lines.push_back(ZELInkLineOf(annotation));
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
    const auto target = page();
    if (!target) return false;
    std::vector<ZELPDFAnnotationPtr> emptied;
    bool changed = false;
    {
        std::lock_guard lock(target->pageLock());
        // What goes from each annotation: the search's answer, or the strokes searched again when
        // they changed since (not expected).
        std::vector<std::vector<std::size_t>> drop(pass.annotations.size());
        bool any = false;
        for (std::size_t i = 0; i < pass.annotations.size(); ++i) {
            const auto& annotation = pass.annotations[i];
            const auto strokes = strokesOf(annotation);
            if (strokes != pass.strokes[i])
                drop[i] = ZELInkStrokesHit(strokes, ZELInkLineOf(annotation), pass.points, pass.bounds);
            else if (i < hit.size())
                drop[i] = hit[i];
            any = any || !drop[i].empty();
        }
        // A swipe that takes nothing leaves undo and redo as they were.
        if (!any) return false;
        registerDataForUndo(true);
        for (std::size_t i = 0; i < pass.annotations.size(); ++i) {
            // An annotation that would keep no stroke goes whole, its strokes kept for undo.
            if (!drop[i].empty() && drop[i].size() == strokesOf(pass.annotations[i]).size())
                emptied.push_back(pass.annotations[i]);
            else
                changed = ZELDropInkStrokes(pass.annotations[i], drop[i]) || changed;
        }
    }
    for (const auto& annotation : emptied) takeOffPage(annotation);
    return changed || !emptied.empty();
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
