// The end of a zoom to 2x until the tile and its annotation layers show, on a text page with
// highlights, squares, ink and notes, in a 1536 x 2048 px window (768 x 1024 points at scale 2).
// Each iteration takes the next of 12 regions spread over the page: the page view, back at 1x
// with the queue idle, zooms to 2x about the region without animation, and the time runs from
// the zoom's end (scrollViewDidEndZooming, as the scroll view or the viewer calls it) until the
// new tile is shown with its annotation layers painted and shown, the main run loop spinning.
// Peer, in the same iteration: poppler_page_render of the same page region at the same scale
// (annotations included) into a white bitmap of the tile's pixel size, on poppler-glib's own
// document of the same file. Counters: each side's median, p90 and maximum in ms and its CPU
// time (every thread of this process while that side ran: the page view's includes the
// operation queue's), the ratio of each pair's times (goals: p90 at most 1.3, every zoom under
// 33 ms; the budget is 16 ms); for the record, the page view's median until the tile alone
// showed and poppler's without the annotations. The iteration time is the page view's.
#include <benchmark/benchmark.h>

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
    bench::Series ours, peer;
    std::vector<double> tiles, peerBare;
    size_t next = 0;
    // One zoom about the next region: the seconds until the tile and layers show, -1 if never.
    auto zoom = [&](graphics::Rect& pageRect) {
        view->resetZoomAnimated(false);
        drainQueue();
        if (!spinUntil([&] { return settled(*view); })) return -1.0;
        view->zoomToRect(places[next++ % places.size()], false);
        pageRect = view->page()->convertToPageRect(view->tileImageFrame(), view->virtualZoom());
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
            return -1.0;
        const double seconds = secondsSince(start);
        tiles.push_back(tileShown);
        ours.cpu.push_back(bench::processCPUSeconds() - cpu);
        return seconds;
    };
    graphics::Rect pageRect;
    zoom(pageRect);  // fonts and caches warmed on both sides
    for (auto _ : state) {
        const double seconds = zoom(pageRect);
        const auto image = tiled.tiledImage();
        if (seconds < 0 || !image || view->zoomScale() != 2.0f) {
            state.SkipWithError("the tile or its layers never showed");
            break;
        }
        const int width = image->pixelWidth(), height = image->pixelHeight();
        const double cpu = bench::processCPUSeconds();
        const auto start = std::chrono::steady_clock::now();
        cairo_surface_t* surface = popplerRegion(peerPage, pageRect, width / pageRect.width(), width, height);
        peer.wall.push_back(secondsSince(start));
        peer.cpu.push_back(bench::processCPUSeconds() - cpu);
        cairo_surface_destroy(surface);
        const auto bare = std::chrono::steady_clock::now();
        cairo_surface_destroy(popplerRegion(peerPage, pageRect, width / pageRect.width(), width, height, false));
        peerBare.push_back(secondsSince(bare));
        ours.wall.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    view->removeFromSuperview();
    drainQueue();
    g_object_unref(peerPage);
    g_object_unref(peerDocument);
    if (ours.cpu.size() > ours.wall.size()) ours.cpu.erase(ours.cpu.begin());  // the warm-up's
    bench::reportPair(state, ours, peer, "poppler");
    state.counters["regions"] = double(places.size());
    state.counters["tile_shown_median_ms"] = median(tiles) * 1000;
    state.counters["poppler_without_annotations_median_ms"] = median(peerBare) * 1000;
    state.counters["budget_ms"] = 16;
}

BENCHMARK(BM_ZoomEndUntilTileAndLayersShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(36);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
