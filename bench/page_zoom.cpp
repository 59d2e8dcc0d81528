// The end of a zoom to 2x until the tile and its annotation layers show, on a text page with
// highlights, squares, ink and notes, in a 1536 x 2048 px window (768 x 1024 points at scale 2).
// Each run takes the next of 12 regions spread over the page, 120 runs (10 passes over the
// regions; LUMORA_BENCH_RUNS for more) in one iteration: the page view, back at 1x with the
// queue idle, zooms to 2x about the region without animation, and the time runs from
// the zoom's end (scrollViewDidEndZooming, as the scroll view or the viewer calls it) until the
// new tile is shown with its annotation layers painted and shown, the main run loop spinning.
// Peer, in the same run, before or after ours by turns (each region has either side first
// equally often): poppler_page_render of the same page region at the same scale (annotations
// included) into a white bitmap of the tile's pixel size, on poppler-glib's own document of the
// same file. Both sides are warmed by one untimed
// pass over every region. Counters: each side's median, p90 and maximum in ms and its CPU time
// (every thread of this process while that side ran: the page view's includes the operation
// queue's), the ratio of each pair's times, our p90 over the peer's (goals: p90 at most 1.3,
// every zoom under 33 ms; the budget is 16 ms); for the record, the page view's median until the
// tile alone showed and poppler's without the annotations. The iteration time is the page
// view's median. Lines name the region of each side's longest zoom and give each region's
// medians, maxima and median ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "PageViewBench.h"

namespace {

using namespace pageviewbench;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("zoom");
    return path;
}

// Zoom-view rectangles of half the view's size centred on a 3 x 4 grid over the page.
std::vector<graphics::Rect> regions(graphics::Size page, graphics::Size view) {
    std::vector<graphics::Rect> out;
    const graphics::Size half{view.width / 2, view.height / 2};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) {
            const graphics::Point centre{page.width * (column + 0.5f) / 3, page.height * (row + 0.5f) / 4};
            out.push_back({centre.x - half.width / 2, centre.y - half.height / 2, half.width, half.height});
        }
    return out;
}

void BM_ZoomEndUntilTileAndLayersShow(benchmark::State& state) {
    setUpScreen();
    const std::string pdf = textPagesPDF((benchFolder() / "page.pdf").string(), 1, 55, 40, 10, 20, 4);
    Package package(pdf, benchFolder() / "package");
    PopplerDocument* peerDocument = popplerDocument(pdf);
    if (!package.document || !peerDocument) {
        state.SkipWithError("documents did not open");
        return;
    }
    PopplerPage* peerPage = poppler_document_get_page(peerDocument, 0);
    PageInWindow inWindow(package.document->loadPage(0));
    auto& view = inWindow.view;
    auto& tiled = *view->imageView();

    const auto places = regions(tiled.bounds().size, view->bounds().size);
    // What the peer draws for each region: the page rectangle and the pixel size of our tile there.
    struct Drawn {
        graphics::Rect pageRect;
        int width = 0, height = 0;
    };
    std::vector<Drawn> drawn(places.size());
    bench::Series ours, peer;
    std::vector<double> tiles, peerBare;
    // Our zoom about region `index`, from rest at 1x with the queue idle: the seconds from the
    // zoom's end until the tile and its layers show; false if they never did.
    auto zoom = [&](size_t index, bench::Series* into) {
        view->resetZoomAnimated(false);
        // The zoom back ends in a posted turn that queues the tile at 1x: idle once that is done.
        drainQueue();
        drainQueue();
        if (!spinUntil([&] { return settled(*view); })) return false;
        view->zoomToRect(places[index], false);
        drawn[index].pageRect = view->page()->convertToPageRect(view->tileImageFrame(), view->virtualZoom());
        const auto before = tiled.tiledImage();
        const double cpu = bench::processCPUSeconds();
        const auto start = std::chrono::steady_clock::now();
        double tileShown = -1;
        view->scrollViewDidEndZooming(*view, &tiled, view->zoomScale());
        if (!spinUntil(
                [&] {
                    if (tiled.tiledImage() == before) return false;
                    if (tileShown < 0) tileShown = secondsSince(start);
                    return !view->isRenderingInBackground();
                },
                10))
            return false;
        const double seconds = secondsSince(start), used = bench::processCPUSeconds() - cpu;
        const auto image = tiled.tiledImage();
        if (!image || view->zoomScale() != 2.0f) return false;
        drawn[index].width = image->pixelWidth();
        drawn[index].height = image->pixelHeight();
        if (into) {
            into->wall.push_back(seconds);
            into->cpu.push_back(used);
            tiles.push_back(tileShown);
        }
        return true;
    };
    // The peer's drawing of the same region at the same scale into a bitmap of the same size.
    auto draw = [&](size_t index, bench::Series* into) {
        const Drawn& region = drawn[index];
        const double scale = region.width / region.pageRect.width();
        const double cpu = bench::processCPUSeconds();
        const auto start = std::chrono::steady_clock::now();
        cairo_surface_destroy(popplerRegion(peerPage, region.pageRect, scale, region.width, region.height));
        if (into) {
            into->wall.push_back(secondsSince(start));
            into->cpu.push_back(bench::processCPUSeconds() - cpu);
            const auto bare = std::chrono::steady_clock::now();
            cairo_surface_destroy(
                popplerRegion(peerPage, region.pageRect, scale, region.width, region.height, false));
            peerBare.push_back(secondsSince(bare));
        }
        return true;
    };
    // Both sides warmed alike: one untimed pass over every region, which also finds each
    // region's page rectangle and tile size.
    bool ok = true;
    for (size_t index = 0; ok && index < places.size(); ++index) ok = zoom(index, nullptr) && draw(index, nullptr);
    // Whole passes over the regions, at least the runs asked for (120 unless LUMORA_BENCH_RUNS
    // asks otherwise): each region the same number of times.
    const char* asked = std::getenv("LUMORA_BENCH_RUNS");
    const size_t wanted = asked && std::atoi(asked) > 0 ? size_t(std::atoi(asked)) : 120;
    const size_t runs = (wanted + places.size() - 1) / places.size() * places.size();
    for (auto _ : state) {
        for (size_t run = 0; ok && run < runs; ++run) {
            // The same region on both sides; which goes first alternates from run to run and
            // from pass to pass, so every region has each side first equally often. The peer
            // uses the rectangle our zoom drew in the warm-up, our zoom updates it.
            const size_t index = run % places.size();
            ok = (run + run / places.size()) % 2 ? draw(index, &peer) && zoom(index, &ours)
                                                 : zoom(index, &ours) && draw(index, &peer);
        }
        if (ok) state.SetIterationTime(median(ours.wall));
    }
    view->removeFromSuperview();
    drainQueue();
    g_object_unref(peerPage);
    g_object_unref(peerDocument);
    if (!ok) {
        state.SkipWithError("the tile or its layers never showed");
        return;
    }
    bench::reportPair(state, ours, peer, "poppler");
    // The longest zoom of each side, with its region (0-11: left to right, top to bottom).
    const auto longest = [&](const bench::Series& series) {
        const auto at = std::max_element(series.wall.begin(), series.wall.end()) - series.wall.begin();
        return std::make_pair(series.wall[size_t(at)] * 1000, size_t(at) % places.size());
    };
    const auto [oursLongest, oursRegion] = longest(ours);
    const auto [peerLongest, peerRegion] = longest(peer);
    std::printf("  longest: ours %.1f ms (region %zu), poppler %.1f ms (region %zu)\n", oursLongest, oursRegion,
                peerLongest, peerRegion);
    // Each region's medians and maxima, and the median of its paired ratios.
    std::printf("  region: ours median / max, poppler median / max (ms), ratio\n");
    for (size_t region = 0; region < places.size(); ++region) {
        std::vector<double> a, b, ratios;
        for (size_t i = region; i < ours.wall.size() && i < peer.wall.size(); i += places.size()) {
            a.push_back(ours.wall[i] * 1000);
            b.push_back(peer.wall[i] * 1000);
            ratios.push_back(ours.wall[i] / peer.wall[i]);
        }
        const bench::Figures mine = bench::figures(a), theirs = bench::figures(b);
        std::printf("  %6zu: %5.1f / %5.1f, %5.1f / %5.1f, %.2f\n", region, mine.median, mine.max, theirs.median,
                    theirs.max, bench::figures(ratios).median);
    }
    // The goal's own terms: our 90th percentile against the peer's.
    const double peerP90 = bench::figures(peer.wall).p90;
    state.counters["p90_over_poppler_p90"] = peerP90 > 0 ? bench::figures(ours.wall).p90 / peerP90 : 0;
    state.counters["regions"] = double(places.size());
    state.counters["tile_shown_median_ms"] = median(tiles) * 1000;
    state.counters["poppler_without_annotations_median_ms"] = median(peerBare) * 1000;
    state.counters["budget_ms"] = 16;
}

BENCHMARK(BM_ZoomEndUntilTileAndLayersShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
