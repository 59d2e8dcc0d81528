// The main run loop's longest turn while tiles render during a scripted pinch and scroll, in a
// 1536 x 2048 px window (768 x 1024 points at scale 2), without compositing (the window is not
// drawn). The script's touches are timers of the main run loop at 60 a second, so that every
// piece of main-thread work happens inside a turn: pinch to 2x, drag up, pinch to 4x, drag
// left, pinch back to 1x, twice over, with pauses between; each zoom's and drag's end asks the
// page view for a tile and its annotation layers, rendered on the operation queue and shown on
// the main thread. A turn observer on the main run loop records each turn from the script's
// start until the queue is idle and the last tile shows.
//   PageView   the script on a page view of a text page with highlights, squares, ink and notes;
//   Peer       the same script on a zooming scroll view holding a plain image view of the same
//              page's picture at the fit zoom (made once beforehand): the same touches, gestures,
//              zooms and layout with no page view and nothing rendered while it runs.
// Counters: the longest turn in ms (goal 8 at most for the page view), the turns over 8 ms, the
// turns and the new tiles shown per run, and the highest zoom reached. The iteration time is
// one run of the script.
//   FormFirstPageLoad  a 500-field form's first page loading in a page view (its annotations
//              read and stored, its form built and formatted) while the user taps every 1/60 s,
//              asks for an immediate redraw every 1/60 s until the page shows and adds an
//              annotation once it shows, against the same ticks on the plain image view; the
//              longest turn per run (median, p90, maximum, with the main thread's CPU in it) and
//              the 90th percentile of all turns, for each side (goal: 8 ms at most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include "PageViewBench.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "forms/ZELForm.h"
#include "pageview/ZELScrollView.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Values.h"
#include "platform/ui/ImageView.h"

namespace {

using namespace pageviewbench;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("turns");
    return path;
}

const std::string& pagePDF() {
    static const std::string path = textPagesPDF((benchFolder() / "page.pdf").string(), 1, 55, 40, 10, 20, 4);
    return path;
}

constexpr double kStep = 1.0 / 60;

// The script's touches as (seconds from the start, event), and its length.
struct Script {
    std::vector<std::pair<double, std::function<void()>>> events;
    double end = 0;

    void pause(double seconds) { end += seconds; }
    void pinch(ui::HeadlessHost& host, graphics::Point centre, float from, float to, double seconds) {
        auto fingers = std::make_shared<std::vector<int>>();
        auto at = [centre](float d) {
            return std::vector<graphics::Point>{{centre.x - d / 2, centre.y}, {centre.x + d / 2, centre.y}};
        };
        events.emplace_back(end, [&host, fingers, at, from] { *fingers = host.touchesDown(at(from)); });
        const int steps = int(seconds / kStep);
        for (int i = 1; i <= steps; ++i) {
            const float d = from + (to - from) * float(i) / float(steps);
            events.emplace_back(end + i * kStep, [&host, fingers, at, d] { host.touchesMove(*fingers, at(d)); });
        }
        end += steps * kStep;
        events.emplace_back(end, [&host, fingers] { host.touchesUp(*fingers); });
    }
    void drag(ui::HeadlessHost& host, graphics::Point from, graphics::Point to, double seconds) {
        auto finger = std::make_shared<int>(0);
        events.emplace_back(end, [&host, finger, from] { *finger = host.touchDown(from); });
        const int steps = int(seconds / kStep);
        for (int i = 1; i <= steps; ++i) {
            const float k = float(i) / float(steps);
            const graphics::Point p{from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k};
            events.emplace_back(end + i * kStep, [&host, finger, p] { host.touchMove(*finger, p); });
        }
        end += steps * kStep;
        events.emplace_back(end, [&host, finger] { host.touchUp(*finger); });
    }
};

Script pinchAndScroll(ui::HeadlessHost& host) {
    Script script;
    for (int round = 0; round < 2; ++round) {
        script.pinch(host, {384, 512}, 200, 400, 0.5);  // to 2x
        script.pause(0.2);
        script.drag(host, {384, 800}, {384, 300}, 0.4);
        script.pause(0.3);
        script.pinch(host, {300, 400}, 200, 400, 0.5);  // to 4x
        script.pause(0.2);
        script.drag(host, {600, 512}, {200, 512}, 0.4);
        script.pause(0.3);
        script.pinch(host, {384, 512}, 480, 100, 0.5);  // back to 1x
        script.pause(0.3);
    }
    return script;
}

struct Turns {
    double longest = 0;
    int count = 0;
    int over8ms = 0;
    int tiles = 0;  // new tiles shown
    float maxZoom = 0;
};

// Runs the script on the main run loop with a turn observer, until it has ended and `idle`
// holds; the turns seen. `afterTurn` looks at the view after each turn.
Turns runScript(ui::HeadlessHost& host, const std::function<bool()>& idle,
                const std::function<void(Turns&)>& afterTurn) {
    Turns turns;
    auto& loop = foundation::RunLoop::main();
    const Script script = pinchAndScroll(host);
    bool ended = false;
    loop.setTurnObserver([&](double seconds) {
        turns.longest = std::max(turns.longest, seconds);
        ++turns.count;
        if (seconds > 0.008) ++turns.over8ms;
        afterTurn(turns);
    });
    for (const auto& [at, event] : script.events) loop.addTimer(at, 0, event);
    loop.addTimer(script.end, 0, [&] { ended = true; });
    spinUntil([&] { return ended && idle(); }, 60);
    loop.setTurnObserver(nullptr);
    return turns;
}

void report(benchmark::State& state, const std::vector<Turns>& runs) {
    Turns worst;
    double count = 0, tiles = 0;
    for (const auto& run : runs) {
        worst.longest = std::max(worst.longest, run.longest);
        worst.over8ms = std::max(worst.over8ms, run.over8ms);
        worst.maxZoom = std::max(worst.maxZoom, run.maxZoom);
        count += run.count;
        tiles += run.tiles;
    }
    const double n = runs.empty() ? 1 : double(runs.size());
    state.counters["longest_turn_ms"] = worst.longest * 1000;
    state.counters["turns_over_8ms"] = worst.over8ms;
    state.counters["turns_per_run"] = count / n;
    state.counters["tiles_shown_per_run"] = tiles / n;
    state.counters["max_zoom"] = worst.maxZoom;
}

void BM_PageViewTurns(benchmark::State& state) {
    setUpScreen();
    Package package(pagePDF(), benchFolder() / "package");
    if (!package.document) {
        state.SkipWithError("the document did not open");
        return;
    }
    PageInWindow inWindow(package.document->loadPage(0));
    auto& view = inWindow.view;
    drainQueue();
    spinUntil([&] { return settled(*view); });
    // The queue idle (its last step has reached the main thread) and the last tile shown.
    auto idle = [&] {
        auto done = std::make_shared<std::atomic<bool>>(false);
        ZELOperationQueue::queueLowPriorityBlock([done] { foundation::RunLoop::main().post([done] { *done = true; }); });
        return spinUntil([&] { return done->load(); }) && !foundation::RunLoop::main().hasPostedTasks() &&
               settled(*view) && view->tileFrame() == graphics::Rect();
    };
    std::vector<Turns> runs;
    for (auto _ : state) {
        runs.push_back(runScript(inWindow.host, idle, [&, shown = view->imageView()->tiledImage()](Turns& turns) mutable {
            turns.maxZoom = std::max(turns.maxZoom, view->zoomScale());
            if (view->imageView()->tiledImage() == shown) return;
            shown = view->imageView()->tiledImage();
            ++turns.tiles;
        }));
        state.PauseTiming();
        if (view->zoomScale() != 1.0f) state.SkipWithError("the script did not end at 1x");
        view->setContentOffset({0, 0});
        drainQueue();
        state.ResumeTiming();
    }
    view->removeFromSuperview();
    drainQueue();
    report(state, runs);
}

// A zooming scroll view over a plain image view.
class ImageScroller : public ui::ScrollViewDelegate {
public:
    explicit ImageScroller(graphics::Rect frame, graphics::ImagePtr picture)
        : scroll(std::make_shared<ZELScrollView>(frame)), image(std::make_shared<ui::ImageView>(std::move(picture))) {
        scroll->setMinimumZoomScale(1);
        scroll->setMaximumZoomScale(10);
        scroll->setBouncesZoom(false);
        scroll->setContentSize(image->frame().size);
        scroll->addSubview(image);
        scroll->setDelegate(this);
    }
    ~ImageScroller() { scroll->setDelegate(nullptr); }
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return image.get(); }
    std::shared_ptr<ZELScrollView> scroll;
    std::shared_ptr<ui::ImageView> image;
};

void BM_PeerImageScrollerTurns(benchmark::State& state) {
    setUpScreen();
    Package package(pagePDF(), benchFolder() / "package-peer");
    auto page = package.document ? package.document->loadPage(0) : nullptr;
    auto window = std::make_shared<ui::Window>();
    ui::HeadlessHost host(window);
    // The page's picture at the fit zoom, as the page view shows it before any tile.
    const float fit = window->bounds().size.width / 612;
    auto picture = page ? page->newTileImage(page->pageMediabox(), fit, true) : nullptr;
    if (!picture) {
        state.SkipWithError("the page did not render");
        return;
    }
    ImageScroller scroller(window->bounds(), picture->image());
    window->addSubview(scroller.scroll);
    std::vector<Turns> runs;
    for (auto _ : state) {
        runs.push_back(runScript(host, [] { return true; }, [&](Turns& turns) {
            turns.maxZoom = std::max(turns.maxZoom, scroller.scroll->zoomScale());
        }));
        state.PauseTiming();
        if (scroller.scroll->zoomScale() != 1.0f) state.SkipWithError("the script did not end at 1x");
        scroller.scroll->setContentOffset({0, 0});
        state.ResumeTiming();
    }
    scroller.scroll->removeFromSuperview();
    report(state, runs);
}

// A form's first page while it loads: a letter page of 500 text fields (50 rows of 10), each
// with a number formatted by AFNumber_Format, and a second plain page.
const std::string& formPDF() {
    static const std::string path = [] {
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
                                            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "", "",
                                            "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                            pdfobjects::stream("", "BT /F1 18 Tf 40 760 Td (Order form) Tj ET")};
        std::string fields;
        for (int i = 0; i < 500; ++i) {
            const int x = 20 + (i % 10) * 58, y = 730 - (i / 10) * 14;
            fields += std::to_string(objects.size() + 1) + " 0 R ";
            objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) + ") /V (" +
                              std::to_string(1000 + i * 7) + ".5) /Rect [" + std::to_string(x) + " " +
                              std::to_string(y) + " " + std::to_string(x + 55) + " " + std::to_string(y + 12) +
                              "] /DA (/Helv 8 Tf 0 g) /P 3 0 R /AA << /F << /S /JavaScript /JS "
                              "(AFNumber_Format\\(2, 0, 0, 0, \"$\", true\\);) >> >> >>");
        }
        objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
                     "/Contents 7 0 R /Annots [" + fields + "] >>";
        objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
        objects[4] = "<< /Fields [" + fields + "] /DA (/Helv 8 Tf 0 g) >>";
        const std::string file = (benchFolder() / "form.pdf").string();
        std::ofstream(file, std::ios::binary) << pdfobjects::assemble(objects);
        return file;
    }();
    return path;
}

// Main-run-loop turns while a page loads, with a tap and an immediate redraw of the page's
// annotations every 1/60 s, and one annotation added once the page shows.
struct LoadTurns {
    std::vector<double> turns;
    std::vector<double> cpu;  // the main thread's CPU time per turn
    int ticks = 0;
};

// The user's ticks on `tick` until `done` holds (or `ticks` have run when given).
LoadTurns runTicks(const std::function<void()>& start, const std::function<void(int)>& tick,
                   const std::function<bool()>& done, int ticks = -1) {
    LoadTurns run;
    auto& loop = foundation::RunLoop::main();
    // The main thread's CPU time between two turns' ends is the later turn's (waiting takes none).
    double cpuBefore = 0;
    loop.setTurnObserver([&](double seconds) {
        const double now = bench::threadCPUSeconds();
        run.turns.push_back(seconds);
        run.cpu.push_back(std::min(seconds, now - cpuBefore));
        cpuBefore = now;
    });
    start();
    cpuBefore = bench::threadCPUSeconds();
    bool finished = false;
    std::function<void()> next = [&] {
        tick(run.ticks++);
        if ((ticks >= 0 && run.ticks >= ticks) || (ticks < 0 && done())) {
            finished = true;
            return;
        }
        loop.addTimer(kStep, 0, next);
    };
    loop.addTimer(kStep, 0, next);
    spinUntil([&] { return finished; }, 60);
    loop.setTurnObserver(nullptr);
    return run;
}

void reportLoads(benchmark::State& state, const std::vector<LoadTurns>& ours, const std::vector<LoadTurns>& peer) {
    auto put = [&](const std::string& side, const std::vector<LoadTurns>& runs) {
        std::vector<double> longest, all, longestCPU;
        for (const auto& run : runs) {
            longest.push_back(run.turns.empty() ? 0 : *std::max_element(run.turns.begin(), run.turns.end()));
            longestCPU.push_back(run.cpu.empty() ? 0 : *std::max_element(run.cpu.begin(), run.cpu.end()));
            all.insert(all.end(), run.turns.begin(), run.turns.end());
        }
        const bench::Figures perRun = bench::figures(longest), turns = bench::figures(all);
        const bench::Figures cpu = bench::figures(longestCPU);
        state.counters[side + "_longest_cpu_median_ms"] = cpu.median * 1000;
        state.counters[side + "_longest_cpu_max_ms"] = cpu.max * 1000;
        state.counters[side + "_longest_median_ms"] = perRun.median * 1000;
        state.counters[side + "_longest_p90_ms"] = perRun.p90 * 1000;
        state.counters[side + "_longest_max_ms"] = perRun.max * 1000;
        state.counters[side + "_turn_p90_ms"] = turns.p90 * 1000;
        state.counters[side + "_turns_over_8ms"] =
            double(std::count_if(all.begin(), all.end(), [](double t) { return t > 0.008; }));
        std::printf("  %s: longest turn per run median %.2f ms, p90 %.2f, max %.2f (main-thread CPU median %.2f, max "
                    "%.2f); all turns p90 %.2f ms (%zu turns)\n",
                    side.c_str(), perRun.median * 1000, perRun.p90 * 1000, perRun.max * 1000, cpu.median * 1000,
                    cpu.max * 1000, turns.p90 * 1000, all.size());
        return perRun;
    };
    const auto a = put("ours", ours), b = put("peer", peer);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ours.size(), peer.size()); ++i) {
        const double x = ours[i].turns.empty() ? 0 : *std::max_element(ours[i].turns.begin(), ours[i].turns.end());
        const double y = peer[i].turns.empty() ? 0 : *std::max_element(peer[i].turns.begin(), peer[i].turns.end());
        if (y > 0) ratios.push_back(x / y);
    }
    state.counters["ratio"] = bench::figures(ratios).median;
    state.counters["ratio_p90"] = bench::figures(ratios).p90;
    state.counters["runs"] = double(ours.size());
    std::printf("  longest turn ratio ours / peer: median %.2f, p90 %.2f (goal: ours at most 8 ms)\n",
                bench::figures(ratios).median, bench::figures(ratios).p90);
    (void)a;
    (void)b;
}

// The form's first page in a page view, from a fresh package and document each run (the page's
// first annotation load, the form's build and its first formatting all happen in the run),
// against the same ticks on a plain zooming image view of the page's picture, as many as ours
// took. The page view's run ends once the page shows with its annotations drawn and the queue
// is idle. Each side's first run is a warm-up, not counted.
void BM_FormFirstPageLoadTurns(benchmark::State& state) {
    setUpScreen();
    ZELForm::installFactory();
    const int runs = bench::pairedRuns();
    std::vector<LoadTurns> ours, peer;
    for (auto _ : state) {
        for (int run = 0; run <= runs; ++run) {
            const auto folder = benchFolder() / ("form-" + std::to_string(run));
            std::filesystem::remove_all(folder);
            Package package(formPDF(), folder);
            auto page = package.document ? package.document->loadPage(0) : nullptr;
            if (!page) {
                state.SkipWithError("the form did not open");
                return;
            }
            std::unique_ptr<PageInWindow> shown;
            bool added = false;
            int finger = 0;
            auto ourRun = runTicks(
                [&] { shown = std::make_unique<PageInWindow>(page); },
                [&](int tick) {
                    auto& view = *shown->view;
                    if (tick % 2 == 0) finger = shown->host.touchDown({300, 400});
                    else shown->host.touchUp(finger);
                    // An immediate redraw while the page loads (once it shows, one paints the layers).
                    if (!view.pageIsLoaded()) view.redrawAnnotation(nullptr);
                    if (!added && view.pageIsLoaded()) {
                        auto square = ZELPDFAnnotation::makeWithSubtype("Square");
                        square->setObject(foundation::Array::make({foundation::integer(20), foundation::integer(20),
                                                                   foundation::integer(80), foundation::integer(60)}),
                                          "Rect");
                        page->addAnnotation(square);
                        added = true;
                    }
                },
                [&, probe = std::shared_ptr<std::atomic<bool>>()]() mutable {
                    // Settled, then a probe through the queue came back with nothing posted behind.
                    if (!settled(*shown->view) || !added) return false;
                    if (probe && *probe && !foundation::RunLoop::main().hasPostedTasks()) return true;
                    if (!probe || *probe) {
                        probe = std::make_shared<std::atomic<bool>>(false);
                        ZELOperationQueue::queueLowPriorityBlock([probe] { *probe = true; });
                    }
                    return false;
                });
            shown->view->removeFromSuperview();
            drainQueue();
            shown.reset();

            // The peer: the page's picture in a zooming image view, tapped as often.
            auto window = std::make_shared<ui::Window>();
            ui::HeadlessHost host(window);
            const float fit = window->bounds().size.width / 612;
            auto picture = page->newTileImage(page->pageMediabox(), fit, true);
            ImageScroller scroller(window->bounds(), picture->image());
            auto peerRun = runTicks([&] { window->addSubview(scroller.scroll); },
                                    [&](int tick) {
                                        if (tick % 2 == 0) finger = host.touchDown({300, 400});
                                        else host.touchUp(finger);
                                        scroller.image->setNeedsDisplay();
                                    },
                                    [] { return true; }, ourRun.ticks);
            scroller.scroll->removeFromSuperview();
            if (run == 0) continue;  // warm-up
            ours.push_back(std::move(ourRun));
            peer.push_back(std::move(peerRun));
        }
    }
    reportLoads(state, ours, peer);
}

BENCHMARK(BM_PageViewTurns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerImageScrollerTurns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FormFirstPageLoadTurns)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
