// Held bitmap memory while a generated 1,000-page document is scrolled page by page in a
// 1536 x 2048 px window (768 x 1024 points at scale 2), at zoom 1 and 4. As a viewer pages, a
// paging scroll view holds the page views of the current page and its two neighbours: each
// step moves one page on, makes the page view coming into reach (its page image, tile and
// annotation layers loaded) and removes the one leaving it. At zoom 4 the new current page
// view is zoomed to 4x and its tile follows. After each step the queue is idle and every page
// view shows its layers; then the count is taken. Every tenth page, and at page 999, the window
// is rendered first and counted while its picture lives (drawing it at each page would only
// repeat the same picture's size at many times the run's length).
// Counted: held bitmap memory (graphics::liveBitmapBytes() and the freed buffers kept for reuse,
// graphics::keptBitmapBufferBytes()) above its value before the benchmark made anything: the
// highest over the run, at page 10, at page 999 and at page 1,000 (the goal: under 160 MB
// throughout, and no growth from page 10 on; the growth counter compares page 10 with page 999,
// the last with three page views, as page 1,000 has one neighbour only).
// Peer, in the same run: poppler-glib rendering the same three pages at the same scales, each
// page whole at the fit zoom (2 px a point) and, at zoom 4, the current page's window-sized
// region at 4x, held as images while they are in reach: its highest held memory through the
// same count (ratio: ours / the peer's, goal 2 at most). Each page carries text, highlights, a
// square, an ink stroke and a note.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include "PageViewBench.h"
#include "platform/ui/ScrollView.h"

namespace {

using namespace pageviewbench;

constexpr int kPages = 1000;
constexpr double kMB = 1024.0 * 1024.0;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("scroll-memory");
    return path;
}

const std::string& documentPDF() {
    static const std::string path = textPagesPDF((benchFolder() / "pages.pdf").string(), kPages, 40, 3, 1, 1, 1);
    return path;
}

// The pages in reach of `current`.
bool inReach(int page, int current) { return page >= current - 1 && page <= current + 1 && page >= 0 && page < kPages; }

// Held bitmap memory: live bitmaps and the freed buffers kept for reuse.
std::int64_t heldBitmapBytes() { return graphics::liveBitmapBytes() + graphics::keptBitmapBufferBytes(); }

struct Count {
    std::int64_t start = heldBitmapBytes();
    std::int64_t highest = 0;
    std::int64_t now() const { return heldBitmapBytes() - start; }
    std::int64_t take() {
        const std::int64_t bytes = now();
        highest = std::max(highest, bytes);
        return bytes;
    }
};

// The page view side: the highest count, and the counts at page 10, at page 999 (the last with
// both neighbours) and at the last page; false when a step never settled.
bool scrollPageViews(float zoom, Count& count, std::int64_t& atPage10, std::int64_t& atPage999,
                     std::int64_t& atLast) {
    Package package(documentPDF(), benchFolder() / ("package-" + std::to_string(int(zoom))));
    if (!package.document || package.document->pageCount() != kPages) return false;
    auto window = std::make_shared<ui::Window>();
    ui::HeadlessHost host(window);
    const graphics::Rect screen = window->bounds();
    auto pager = std::make_shared<ui::ScrollView>(screen);
    pager->setContentSize({screen.width() * kPages, screen.height()});
    window->addSubview(pager);
    Viewer viewer;
    std::map<int, std::shared_ptr<ZELPDFPageView>> views;
    for (int current = 0; current < kPages; ++current) {
        for (auto it = views.begin(); it != views.end();) {
            if (inReach(it->first, current)) {
                ++it;
                continue;
            }
            it->second->removeFromSuperview();
            it = views.erase(it);
        }
        for (int page = current - 1; page <= current + 1; ++page) {
            if (!inReach(page, current) || views.count(page)) continue;
            auto view = std::make_shared<ZELPDFPageView>(
                graphics::Rect(screen.width() * page, 0, screen.width(), screen.height()), package.document->loadPage(page));
            view->setPageDelegate(&viewer);
            pager->addSubview(view);
            view->loadPage(true);
            views[page] = view;
        }
        pager->setContentOffset({screen.width() * current, 0});
        if (!drainQueue()) return false;
        auto& shown = *views[current];
        if (zoom != 1.0f && shown.zoomScale() != zoom) {
            if (!spinUntil([&] { return settled(shown); })) return false;
            shown.setZoomScale(zoom, false);
            shown.scrollViewDidEndZooming(shown, shown.imageView().get(), zoom);
        }
        const bool ready = spinUntil([&] {
            for (const auto& [page, view] : views)
                if (!settled(*view)) return false;
            return shown.tileFrame() == graphics::Rect() && drainQueue();
        });
        if (!ready) return false;
        // The window is drawn every tenth page and at the pages compared; its picture is the
        // same size each time.
        auto picture = current % 10 == 9 || current == kPages - 2 ? host.render() : nullptr;
        const std::int64_t bytes = count.take();
        picture.reset();
        if (current == 9) atPage10 = bytes;
        if (current == kPages - 2) atPage999 = bytes;
        if (current == kPages - 1) atLast = bytes;
    }
    for (auto& [page, view] : views) view->removeFromSuperview();
    views.clear();
    drainQueue();
    return true;
}

graphics::ImagePtr popplerImage(PopplerDocument* document, int pageNo, graphics::Rect rect, double scale, int width,
                                int height) {
    PopplerPage* page = poppler_document_get_page(document, pageNo);
    if (!page) return nullptr;
    auto image = graphics::Image::adopt(popplerRegion(page, rect, scale, width, height), 2);
    g_object_unref(page);
    return image;
}

// The peer: its highest count.
bool scrollPoppler(float zoom, Count& count) {
    PopplerDocument* document = popplerDocument(documentPDF());
    if (!document) return false;
    const graphics::Size screen = ui::Screen::mainScreen().bounds().size;
    const float pixels = ui::Screen::mainScreen().scale();
    const float fit = screen.width / 612;
    const graphics::Rect whole(0, 0, 612, 792);
    std::map<int, graphics::ImagePtr> pages;
    for (int current = 0; current < kPages; ++current) {
        for (auto it = pages.begin(); it != pages.end();)
            it = inReach(it->first, current) ? std::next(it) : pages.erase(it);
        for (int page = current - 1; page <= current + 1; ++page) {
            if (!inReach(page, current) || pages.count(page)) continue;
            const double scale = fit * pixels;
            pages[page] = popplerImage(document, page, whole, scale, int(std::ceil(612 * scale)),
                                       int(std::ceil(792 * scale)));
            if (!pages[page]) return false;
        }
        graphics::ImagePtr tile;
        if (zoom != 1.0f) {
            const graphics::Size region{screen.width / (fit * zoom), screen.height / (fit * zoom)};
            const graphics::Rect rect((612 - region.width) / 2, (792 - region.height) / 2, region.width, region.height);
            tile = popplerImage(document, current, rect, fit * zoom * pixels, int(screen.width * pixels),
                                int(screen.height * pixels));
        }
        count.take();
    }
    pages.clear();
    g_object_unref(document);
    return true;
}

void BM_ScrollThousandPages(benchmark::State& state) {
    setUpScreen();
    const float zoom = float(state.range(0));
    if (documentPDF().empty()) {
        state.SkipWithError("the document was not written");
        return;
    }
    Count ours, peer;
    std::int64_t atPage10 = 0, atPage999 = 0, atLast = 0;
    for (auto _ : state) {
        if (!scrollPageViews(zoom, ours, atPage10, atPage999, atLast)) {
            state.SkipWithError("a page view never settled");
            return;
        }
        state.PauseTiming();
        peer.start = heldBitmapBytes();
        if (!scrollPoppler(zoom, peer)) state.SkipWithError("poppler could not render a page");
        state.ResumeTiming();
    }
    state.counters["held_MB_highest"] = double(ours.highest) / kMB;
    state.counters["held_MB_at_page_10"] = double(atPage10) / kMB;
    state.counters["held_MB_at_page_999"] = double(atPage999) / kMB;
    state.counters["held_MB_at_page_1000"] = double(atLast) / kMB;
    state.counters["growth_MB_10_to_999"] = double(atPage999 - atPage10) / kMB;
    state.counters["poppler_MB_highest"] = double(peer.highest) / kMB;
    state.counters["ratio"] = peer.highest > 0 ? double(ours.highest) / double(peer.highest) : 0;
    state.counters["limit_MB"] = 160;
    // Of the held memory at the end: the freed tile-sized buffers kept for reuse.
    state.counters["kept_buffers_MB"] = double(graphics::keptBitmapBufferBytes()) / kMB;
}

BENCHMARK(BM_ScrollThousandPages)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
