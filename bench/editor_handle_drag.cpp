// Dragging a square's corner handle over 200 pointer events on a page with 500 annotations,
// in a 1536 x 2048 px window. Each event is what one main-thread turn does for it: the handle
// moves, the rectangle is written, the handles are placed again, the border layer takes a new
// drawer, and the editing layer (the square and its border layers) is painted into a bitmap of
// the editing layer's size.
//   HandleDrag   the 200 events through the shape editor on the live page view; counters: the
//                longest event (goal 8 ms at most) and the mean time of the editing layer's
//                redraw alone;
//   DrawerAlone  the peer: the same square drawn 200 times by its drawer into a bitmap of the
//                same size, each with the rectangle of the matching event.
// Compare HandleDrag's redraw_ms with DrawerAlone's draw_ms (goal 1.5x at most).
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
    double longest = 0, redraws = 0;
    int count = 0;
    for (auto _ : state) {
        auto* handle = s.editor->controlPoint(4);
        const graphics::Point start = handle->center();
        s.editor->controlPointBegan(*handle);
        const auto began = Clock::now();
        for (int i = 0; i < 200; ++i) {
            const auto t0 = Clock::now();
            s.editor->controlPointMoved(*handle, target(start, i));
            const auto t1 = Clock::now();
            auto bitmap = graphics::Context::makeBitmap(size, layer->contentsScale());
            layer->renderInContext(*bitmap);
            const auto t2 = Clock::now();
            longest = std::max(longest, std::chrono::duration<double>(t2 - t0).count());
            redraws += std::chrono::duration<double>(t2 - t1).count();
            ++count;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
        s.editor->controlPointEnded(*handle);
        s.editor->updateControlPointLocation();
    }
    state.counters["longest_event_ms"] = longest * 1000;
    state.counters["redraw_ms"] = redraws * 1000 / std::max(count, 1);
}
BENCHMARK(BM_HandleDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DrawerAlone(benchmark::State& state) {
    setUpScreen();
    auto& s = scene();
    const auto layer = s.shown.view->imageView()->editingLayer();
    const graphics::Size size = layer->bounds().size;
    const auto copy = s.square->copyAnnotation();
    const graphics::Rect rect = ZELRectFromPDFArray(foundation::cast<foundation::Array>(copy->objectForKey("Rect")));
    const auto ctm = layer->overlayCTM();
    double draws = 0;
    int count = 0;
    for (auto _ : state) {
        const auto began = Clock::now();
        for (int i = 0; i < 200; ++i) {
            const graphics::Point shift = target({0, 0}, i);
            copy->setObject(ZELPDFArrayFromRect({rect.minX() + shift.x, rect.minY() - shift.y, rect.width(), rect.height()}), "Rect");
            const auto t0 = Clock::now();
            auto drawer = ZELDrawerFactory::drawerForAnnot(copy);
            drawer->setDrawBorder(true);
            auto bitmap = graphics::Context::makeBitmap(size, layer->contentsScale());
            bitmap->concatCTM(ctm);
            drawer->drawInContext(*bitmap);
            draws += std::chrono::duration<double>(Clock::now() - t0).count();
            ++count;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    }
    state.counters["draw_ms"] = draws * 1000 / std::max(count, 1);
}
BENCHMARK(BM_DrawerAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
