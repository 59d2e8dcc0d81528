// Realistic ink and the page-wide eraser.
//   InkStroke   a 2,000-point stroke drawn with the ink editor in realistic ink on a live page
//               view, pushed as finger moves through the window (0.01 s apart); each move is one
//               main-thread turn: the editor appends the point and its width, and the window is
//               painted as the desktop host paints it (the editing layer adding only the newest
//               points to its kept picture, the window composited within the changed rectangle
//               into a bitmap of the window's size).
//               Turn counters: median, p90, longest (goal 8 ms at most) and the mean of the first
//               and last 200 moves (no growth with the stroke's length). The pair: the editing
//               layer's redraws of 100 moves against cairo stroking the same newest segments at
//               the same widths into a bitmap of the same size, 20 runs (goal 2x at most).
//   ErasePass   ZELEraseInkStrokes, what calculateAndEraseInk runs for each annotation, over a
//               page of 1,000 Ink annotations (200 points, a width per point) for one swipe,
//               against a plain loop over the same strokes as vectors doing the same hit tests
//               (each stroke's drawn line against the whole swipe, within 4 points of the line's
//               edge) and rebuilding the same stroke and width lists, 20 runs
//               each (goal 1.5x at most); wall and CPU time over the pass alone, the page built
//               before it.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "EditorBench.h"
#include "PageViewBench.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELGlobalErase.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "editing/ZELPDFPageViewEditorHost.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "pageview/layers/ZELEditingOverlayLayer.h"
#include "platform/foundation/Number.h"

namespace {

using namespace pageviewbench;
using Clock = std::chrono::steady_clock;

constexpr int kPoints = 2000;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("ink-editor");
    return path;
}

const std::string& pagePDF() {
    static const std::string path = textPagesPDF((benchFolder() / "page.pdf").string(), 1, 55, 20, 20, 20, 0);
    return path;
}

struct Host : ZELEditorDocumentController {
    explicit Host(ui::View& root, ZELEditorPageView* page) : root(root), page(page) {}
    ui::View& view() override { return root; }
    ui::View* canvas() override { return nullptr; }
    float tabBarVisibleHeight() const override { return 0; }
    std::vector<ZELEditorPageView*> loadedEditorPageViews() override { return {page}; }
    void pageViewDoRecordAudio(ZELAnnotationEditor&) override {}
    void editorDidCommitAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&, bool, const foundation::DataPtr&) override {}
    void endEditingAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&) override {}
    ui::View& root;
    ZELEditorPageView* page;
};

// The i-th finger position of the stroke (window points): a slow spiral over the page.
graphics::Point strokePoint(int i) {
    const double a = i * 0.01;
    const double r = 40 + i * 0.1;
    return {float(300 + r * std::cos(a)), float(400 + r * std::sin(a))};
}

struct Scene {
    Scene() : package(pagePDF(), benchFolder() / "pkg"), shown(package.document->loadPage(0)) {
        spinUntil([&] { return settled(*shown.view); });
        host = std::make_unique<ZELPDFPageViewEditorHost>(shown.view);
        desk = std::make_unique<Host>(*shown.window, host.get());
    }
    Package package;
    PageInWindow shown;
    std::unique_ptr<ZELPDFPageViewEditorHost> host;
    std::unique_ptr<Host> desk;
};

Scene& scene() {
    static Scene made;
    return made;
}

// The peer's work for move i: the newest segment at the width of 2 points times the move's factor.
double cairoSegment(int i, graphics::Size size, double scale, float factor) {
    const graphics::Point a = strokePoint(i - 1), b = strokePoint(i);
    const auto t0 = Clock::now();
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 2 * factor);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// 20 runs of 100 moves each side, alternating which side goes first.
void BM_InkStroke(benchmark::State& state) {
    setUpScreen();
    auto& s = scene();
    // The editing layer exists once the editor draws; its size is the peer's bitmap size.
    graphics::Size size{0, 0};
    double scale = 1;
    for (auto _ : state) {
        auto ink = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 0, 1), 2);
        ink->setIsEmpty(true);
        auto editor = std::dynamic_pointer_cast<ZELInkAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(ink, s.shown.view->bounds(), nullptr, true));
        editor->setRealisticMode(true);
        editor->presentEditorInDocument(s.desk.get());
        s.shown.window->addSubview(editor);
        editor->setFrame(s.shown.window->bounds());
        double time = 1000;
        const auto fingers = s.shown.host.touchesDown({strokePoint(0)}, time);
        bench::Series ours, peer;
        std::vector<double> turns;
        // The width factor of every move from the finger's speed, as the editor computes it.
        std::vector<float> factors;
        for (int i = 1; i <= kPoints; ++i) {
            const graphics::Point a = strokePoint(i - 1), b = strokePoint(i);
            const float speed = std::hypot(b.x - a.x, b.y - a.y) / 0.01f;
            factors.push_back(ZELInkWidthFactor(speed, false, factors.empty() ? 0.7f : factors.back()));
        }
        int moved = 0;
        uint64_t seen = 0;
        int whole = 0;
        editorbench::repaintChanged(*s.shown.window, seen, editorbench::editingArea(*s.shown.view, *s.shown.window));
        const auto oursRun = [&] {
            double redraw = 0;
            const double cpu0 = bench::processCPUSeconds();
            for (int k = 0; k < 100; ++k) {
                ++moved;
                time += 0.01;
                const auto t0 = Clock::now();
                s.shown.host.touchesMove(fingers, {strokePoint(moved)}, time);
                const auto t1 = Clock::now();
                whole += editorbench::repaintChanged(*s.shown.window, seen, editorbench::editingArea(*s.shown.view, *s.shown.window));
                if (const auto layer = s.shown.view->imageView()->editingLayer()) {
                    size = layer->bounds().size;
                    scale = layer->contentsScale();
                }
                const auto t2 = Clock::now();
                turns.push_back(std::chrono::duration<double>(t2 - t0).count());
                redraw += std::chrono::duration<double>(t2 - t1).count();
            }
            ours.wall.push_back(redraw);
            ours.cpu.push_back(bench::processCPUSeconds() - cpu0);
        };
        const auto peerRun = [&](int from) {
            double draw = 0;
            const double cpu0 = bench::processCPUSeconds();
            for (int k = 0; k < 100; ++k) draw += cairoSegment(from + k, size, scale, factors[size_t(from + k - 1)]);
            peer.wall.push_back(draw);
            peer.cpu.push_back(bench::processCPUSeconds() - cpu0);
        };
        for (int run = 0; run < kPoints / 100; ++run) {
            const int from = moved + 1;
            if (run % 2) peerRun(from), oursRun();
            else oursRun(), peerRun(from);
        }
        s.shown.host.touchesUp(fingers, time);
        editor->doCancel();
        drainQueue();
        bench::reportPair(state, ours, peer, "cairo");
        const auto all = bench::figures(turns);
        double first = 0, last = 0;
        for (int i = 0; i < 200; ++i) first += turns[size_t(i)], last += turns[turns.size() - 1 - size_t(i)];
        state.counters["turn_median_ms"] = all.median * 1000;
        state.counters["turn_p90_ms"] = all.p90 * 1000;
        state.counters["turn_max_ms"] = all.max * 1000;
        state.counters["first200_turn_ms"] = first * 1000 / 200;
        state.counters["last200_turn_ms"] = last * 1000 / 200;
        state.counters["whole_window_turns"] = whole;
        state.SetIterationTime(bench::figures(ours.wall).median);
    }
}
BENCHMARK(BM_InkStroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// --- the eraser ---

struct Stroke {
    std::vector<float> points;
    std::vector<float> widths;
};

// 1,000 random-walk strokes of 200 points from a fixed seed, page space.
const std::vector<Stroke>& strokes() {
    static const std::vector<Stroke> made = [] {
        std::vector<Stroke> out;
        uint64_t seed = 12345;
        auto rnd = [&] {
            seed = (seed * 1103515245 + 12345) % 2147483648ULL;
            return double(seed) / 2147483648.0;
        };
        for (int n = 0; n < 1000; ++n) {
            Stroke s;
            double x = 40 + rnd() * 530, y = 40 + rnd() * 710, angle = rnd() * 6.283;
            for (int i = 0; i < 200; ++i) {
                angle += (rnd() - 0.5) * 0.6;
                x = std::min(600.0, std::max(12.0, x + std::cos(angle) * 1.5));
                y = std::min(780.0, std::max(12.0, y + std::sin(angle) * 1.5));
                s.points.push_back(float(x));
                s.points.push_back(float(y));
                s.widths.push_back(float(0.5 + rnd()));
            }
            out.push_back(std::move(s));
        }
        return out;
    }();
    return made;
}

// A swipe across the page's middle, page space.
const std::vector<graphics::Point>& swipePath() {
    static const std::vector<graphics::Point> path = [] {
        std::vector<graphics::Point> out;
        for (int i = 0; i <= 100; ++i) out.push_back({float(50 + i * 5), float(300 + 100 * std::sin(i * 0.1))});
        return out;
    }();
    return path;
}

graphics::Rect swipeBounds() {
    graphics::Rect bounds = graphics::Rect::null();
    for (const auto p : swipePath()) bounds = bounds.unionWith({p.x, p.y, 1, 1});
    return bounds;
}

std::vector<ZELPDFAnnotationPtr> inkAnnotations() {
    std::vector<ZELPDFAnnotationPtr> out;
    for (const Stroke& s : strokes()) {
        auto ink = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 1, 1), 2);
        auto points = foundation::Array::make();
        for (float v : s.points) points->addObject(foundation::Number::numberWithFloat(v));
        auto widths = foundation::Array::make();
        for (float v : s.widths) widths->addObject(foundation::Number::numberWithFloat(v));
        ink->setObject(foundation::Array::make({points}), "InkList");
        ink->setObject(foundation::Array::make({widths}), "InkWidthList");
        out.push_back(std::move(ink));
    }
    return out;
}

// Wall and CPU seconds of `work`, what is built before it left out.
struct Timed {
    double wall = 0;
    double cpu = 0;
};
template <class Work>
Timed timed(Work work) {
    const double cpu0 = bench::processCPUSeconds();
    const auto t0 = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - t0).count(), bench::processCPUSeconds() - cpu0};
}

Timed erasePass(const graphics::Rect& bounds, int& erased) {
    auto list = inkAnnotations();
    return timed([&] {
        erased = 0;
        for (const auto& annotation : list) erased += ZELEraseInkStrokes(annotation, swipePath(), bounds);
    });
}

float distanceToSegment(graphics::Point p, graphics::Point a, graphics::Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    const float t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// The drawn line of a realistic stroke: from the middle of its first segment, curving towards
// each inner point, to the middle of its last, in chords within a quarter point of the curves.
std::vector<graphics::Point> drawnLine(const std::vector<float>& points) {
    std::vector<graphics::Point> p, out;
    for (size_t i = 0; i + 1 < points.size(); i += 2) p.push_back({points[i], points[i + 1]});
    if (p.size() <= 2) return p;
    graphics::Point from = ZELMidPoint(p[0], p[1]);
    out.push_back(from);
    for (size_t k = 1; k + 1 < p.size(); ++k) {
        const graphics::Point c = p[k], to = ZELMidPoint(p[k], p[k + 1]);
        const int m = std::clamp(int(std::ceil(std::sqrt(std::hypot(from.x - 2 * c.x + to.x, from.y - 2 * c.y + to.y)))), 1, 64);
        for (int i = 1; i <= m; ++i) {
            const float t = float(i) / float(m), u = 1 - t;
            out.push_back({u * u * from.x + 2 * t * u * c.x + t * t * to.x, u * u * from.y + 2 * t * u * c.y + t * t * to.y});
        }
        from = to;
    }
    return out;
}

// The same hit test as a plain loop: a stroke whose points' box, grown by the reach, meets the
// swipe's box has every piece of its drawn line tested against every segment of the swipe; it
// is hit within 4 points of the line's edge (line width 2 times the stroke's largest factor).
Timed plainErase(const graphics::Rect& bounds, int& erased) {
    std::vector<std::vector<Stroke>> pages;
    for (const Stroke& s : strokes()) pages.push_back({s});
    const auto& path = swipePath();
    const Timed t = timed([&] {
        erased = 0;
        for (auto& annotation : pages) {
            std::vector<Stroke> kept;
            for (const Stroke& s : annotation) {
                const float reach = 4 + *std::max_element(s.widths.begin(), s.widths.end());
                graphics::Rect box = graphics::Rect::null();
                for (size_t i = 0; i + 1 < s.points.size(); i += 2) box = box.unionWith({s.points[i], s.points[i + 1], 0, 0});
                bool hit = false;
                if (box.inset(-reach, -reach).intersects(bounds)) {
                    const auto line = drawnLine(s.points);
                    for (size_t i = 1; i < line.size() && !hit; ++i)
                        for (size_t k = 1; k < path.size() && !hit; ++k) {
                            const graphics::Point a = line[i - 1], b = line[i], c = path[k - 1], d = path[k];
                            hit = ZELSegmentsIntersect(a, b, c, d) ||
                                  std::min({distanceToSegment(a, c, d), distanceToSegment(b, c, d),
                                            distanceToSegment(c, a, b), distanceToSegment(d, a, b)}) <= reach;
                        }
                }
                if (!hit) kept.push_back(s);
            }
            if (kept.size() != annotation.size()) {
                ++erased;
                annotation = std::move(kept);
            }
        }
    });
    benchmark::DoNotOptimize(pages.data());
    return t;
}

void BM_ErasePass(benchmark::State& state) {
    const auto bounds = swipeBounds();
    for (auto _ : state) {
        bench::Series ours, peer;
        int changed = 0, plainChanged = 0;
        const auto side = [](bench::Series& series, auto work) {
            const Timed t = work();
            series.wall.push_back(t.wall);
            series.cpu.push_back(t.cpu);
        };
        for (int run = 0; run < 20; ++run) {
            const auto a = [&] { side(ours, [&] { return erasePass(bounds, changed); }); };
            const auto b = [&] { side(peer, [&] { return plainErase(bounds, plainChanged); }); };
            if (run % 2) b(), a();
            else a(), b();
        }
        bench::reportPair(state, ours, peer, "plain");
        state.counters["annotations_changed"] = changed;
        state.counters["plain_changed"] = plainChanged;
        state.SetIterationTime(bench::figures(ours.wall).median);
    }
}
BENCHMARK(BM_ErasePass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
