// Dragging a square's corner handle over 200 pointer events on a page with 500 annotations,
// in a 1536 x 2048 px window. Each event is what one main-thread turn does for it: the handle
// moves, the rectangle is written, the handles are placed again, the border layer takes a new
// drawer, and the window is painted as the desktop host paints it: the layers drawn again where
// they changed, and the window composited within the changed rectangle into the window's
// picture, kept from event to event as the host keeps it.
//   HandleDrag   20 runs of 10 events each side, alternating which goes first. Ours: the
//                redraw of each event (everything after the editor's own work); the peer: the
//                same square drawn by its drawer into a bitmap of the editing layer's size,
//                each with the rectangle of the matching event (goal 1.5x at most). Counters:
//                the pair, the longest event (goal 8 ms at most), the median and p90 event,
//                the mean time of the layers' drawing alone (before compositing), the press's
//                and the release's turns apart (the handle taken; the square taken out of the
//                graphic layer; goal 8 ms at most too), and how many turns painted the whole
//                window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "EditorBench.h"
#include "PageViewBench.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELEightControlPointAnnotationEditor.h"
#include "editing/ZELPDFPageViewEditorHost.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "pageview/layers/ZELEditingOverlayLayer.h"

namespace {

using namespace pageviewbench;
using Clock = std::chrono::steady_clock;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("handle-drag");
    return path;
}

const std::string& pagePDF() {
    static const std::string path = textPagesPDF((benchFolder() / "page.pdf").string(), 1, 55, 100, 300, 100, 0);
    return path;
}

using Host = editorbench::Host;

// The i-th of 200 targets for the handle: a circle around where it started.
graphics::Point target(graphics::Point start, int i) {
    const double a = 2 * M_PI * i / 200.0;
    return {float(start.x + 40 * std::sin(a)), float(start.y + 30 * (1 - std::cos(a)))};
}

struct Scene {
    Scene() : package(pagePDF(), benchFolder() / "pkg"), shown(package.document->loadPage(0)) {
        spinUntil([&] { return settled(*shown.view); });
        host = std::make_unique<ZELPDFPageViewEditorHost>(shown.view);
        for (const auto& a : shown.view->page()->annotations())
            if (a->subtype() == "Square") square = a;
        desk = std::make_unique<Host>(*shown.window);
        editor = std::dynamic_pointer_cast<ZELShapeAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(square, shown.view->bounds(), host.get(), false));
        editor->presentEditorInDocument(desk.get());
        editor->updateControlPointLocation();
    }
    Package package;
    PageInWindow shown;
    std::unique_ptr<ZELPDFPageViewEditorHost> host;
    std::unique_ptr<Host> desk;
    ZELPDFAnnotationPtr square;
    std::shared_ptr<ZELShapeAnnotationEditor> editor;
};

Scene& scene() {
    static Scene made;
    return made;
}

void BM_HandleDrag(benchmark::State& state) {
    setUpScreen();
    auto& s = scene();
    const auto layer = s.shown.view->imageView()->editingLayer();
    const graphics::Size size = layer->bounds().size;
    const auto copy = s.square->copyAnnotation();
    const graphics::Rect rect = ZELRectFromPDFArray(foundation::cast<foundation::Array>(copy->objectForKey("Rect")));
    const auto ctm = layer->overlayCTM();
    uint64_t seen = 0;
    editorbench::WindowPicture picture;  // kept across turns, as the host keeps it
    editorbench::repaintChanged(*s.shown.window, seen, editorbench::editingArea(*s.shown.view, *s.shown.window), nullptr, &picture);
    for (auto _ : state) {
        bench::Series ours, peer;
        std::vector<double> events;
        int whole = 0;
        double displayed = 0;
        auto* handle = s.editor->controlPoint(4);
        const graphics::Point start = handle->center();
        const auto press = Clock::now();
        s.editor->controlPointBegan(*handle);
        whole += editorbench::repaintChanged(*s.shown.window, seen, editorbench::editingArea(*s.shown.view, *s.shown.window),
                                             nullptr, &picture);
        const double pressed = std::chrono::duration<double>(Clock::now() - press).count();
        const auto oursRun = [&](int from) {
            double redraw = 0;
            const double cpu0 = bench::processCPUSeconds();
            for (int i = from; i < from + 10; ++i) {
                const auto t0 = Clock::now();
                s.editor->controlPointMoved(*handle, target(start, i));
                const auto t1 = Clock::now();
                whole += editorbench::repaintChanged(*s.shown.window, seen, editorbench::editingArea(*s.shown.view, *s.shown.window),
                                                     &displayed, &picture);
                const auto t2 = Clock::now();
                events.push_back(std::chrono::duration<double>(t2 - t0).count());
                redraw += std::chrono::duration<double>(t2 - t1).count();
            }
            ours.wall.push_back(redraw);
            ours.cpu.push_back(bench::processCPUSeconds() - cpu0);
        };
        const auto peerRun = [&](int from) {
            double draw = 0;
            const double cpu0 = bench::processCPUSeconds();
            for (int i = from; i < from + 10; ++i) {
                const graphics::Point shift = target({0, 0}, i);
                copy->setObject(ZELPDFArrayFromRect({rect.minX() + shift.x, rect.minY() - shift.y, rect.width(), rect.height()}), "Rect");
                const auto t0 = Clock::now();
                auto drawer = ZELDrawerFactory::drawerForAnnot(copy);
                drawer->setDrawBorder(true);
                auto bitmap = graphics::Context::makeBitmap(size, layer->contentsScale());
                bitmap->concatCTM(ctm);
                drawer->drawInContext(*bitmap);
                draw += std::chrono::duration<double>(Clock::now() - t0).count();
            }
            peer.wall.push_back(draw);
            peer.cpu.push_back(bench::processCPUSeconds() - cpu0);
        };
        for (int run = 0; run < 20; ++run) {
            if (run % 2) peerRun(run * 10), oursRun(run * 10);
            else oursRun(run * 10), peerRun(run * 10);
        }
        const auto release = Clock::now();
        s.editor->controlPointEnded(*handle);
        s.editor->updateControlPointLocation();
        whole += editorbench::repaintChanged(*s.shown.window, seen, editorbench::editingArea(*s.shown.view, *s.shown.window),
                                             nullptr, &picture);
        const double released = std::chrono::duration<double>(Clock::now() - release).count();
        bench::reportPair(state, ours, peer, "drawer");
        const auto f = bench::figures(events);
        state.counters["event_median_ms"] = f.median * 1000;
        state.counters["event_p90_ms"] = f.p90 * 1000;
        state.counters["longest_event_ms"] = f.max * 1000;
        state.counters["press_event_ms"] = pressed * 1000;
        state.counters["release_event_ms"] = released * 1000;
        state.counters["whole_window_events"] = whole;
        state.counters["layers_display_ms"] = displayed * 1000 / double(events.size());
        state.SetIterationTime(bench::figures(ours.wall).median);
    }
}
BENCHMARK(BM_HandleDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
