// The thumbnails strip scrolled one slot per step through a 1,000-page document while its
// pictures are made and loaded, in one warm process, against the same scroll script on a plain
// scroll view holding one image view per page with a picture already made (a fixed tree). Each
// step sets the offset and runs the main run loop until the step's pictures have arrived (ours)
// or the loop is idle (the peer). Counters: the longest main-thread turn on each side, and
// ours' most bitmap bytes alive at the end of a turn until the first screen is at rest (every
// view of the ring, the shown pages and the prefetch margin, holding its picture), and after,
// with the ring's full size (one picture per view) for a bound.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/DocumentModel.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "viewer/panels/ZELThumbnailScrollView.h"

namespace {

constexpr int kPages = 1000;
constexpr float kSlot = 200;

const std::filesystem::path& folder() {
    static const auto path = bench::folder("strip");
    return path;
}

std::string makePDF() {
    std::string out = (folder() / "Document.pdf").string();
    cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_size(cr, 36);
    for (int i = 0; i < kPages; ++i) {
        cairo_set_source_rgb(cr, (i % 7) / 7.0, 0.5, 0.8);
        cairo_rectangle(cr, 100, 200, 400, 300);
        cairo_fill(cr);
        cairo_move_to(cr, 100, 150);
        cairo_show_text(cr, std::to_string(i + 1).c_str());
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

// The longest main-thread turn, and the most bitmap bytes alive at the end of any turn.
struct Turns {
    double longest = 0;
    std::int64_t bytes = 0;
    void attach() {
        foundation::RunLoop::main().setTurnObserver([this](double s) {
            longest = std::max(longest, s);
            bytes = std::max(bytes, graphics::liveBitmapBytes());
        });
    }
    static void detach() { foundation::RunLoop::main().setTurnObserver({}); }
};

void BM_ThumbnailStripScrollVsFixedTree(benchmark::State& state) {
    ui::Screen::mainScreen().setScale(2);
    const std::string pdf = makePDF();
    auto context = data::Context::makeWithStore(
        data::PersistentStore::open((folder() / "Document.sqlite").string(), store::documentModel()));
    auto document = ZELPDFDocument::make(pdf, context);
    if (!document) {
        state.SkipWithError("no document");
        return;
    }
    bench::Series ours, peer;
    double oursLongest = 0, peerLongest = 0;
    std::int64_t firstScreen = 0, highest = 0, ringBytes = 0;
    for (auto _ : state) {
        for (int run = 0; run < std::max(1, bench::pairedRuns() / 4); ++run) {
            // Ours: a fresh cache each run, so the pictures are made while scrolling.
            std::filesystem::remove_all(folder() / "Thumbnails");
            document->setAlternativeThumbnailPath((folder() / "Thumbnails").string());
            auto manager = ZELPageThumbnailManager::make(document);
            document->setPageThumbManager(manager.get());
            auto window = std::make_shared<ui::Window>();
            auto strip = std::make_shared<ZELThumbnailScrollView>(graphics::Rect(30, 44, 205, 960));
            strip->setThumbnailSize({150, kSlot});
            strip->setDocument(document);
            strip->setPagesCount(kPages);
            window->addSubview(strip);
            strip->layoutIfNeeded();
            strip->start();
            auto shown = [&] {
                for (const auto& view : strip->thumbnailViews())
                    if (view->position() < strip->page() + 4 && !view->thumbnailImage()) return false;
                return true;
            };
            Turns turns;
            turns.attach();
            const double cpu0 = bench::processCPUSeconds();
            const auto start = std::chrono::steady_clock::now();
            const auto ringFull = [&] {
                for (const auto& view : strip->thumbnailViews())
                    if (!view->thumbnailImage()) return false;
                return true;
            };
            foundation::RunLoop::main().runUntil(ringFull, 30);
            firstScreen = std::max({firstScreen, turns.bytes, graphics::liveBitmapBytes()});
            // The ring's full size: every view holding one picture.
            for (const auto& view : strip->thumbnailViews())
                if (const auto& image = view->thumbnailImage())
                    ringBytes = std::int64_t(strip->thumbnailCount()) * image->pixelWidth() * image->pixelHeight() * 4;
            turns.bytes = 0;
            for (int slot = 1; slot < kPages - 4; ++slot) {
                strip->scrollView()->setContentOffset({0, slot * kSlot}, false);
                foundation::RunLoop::main().runUntil(shown, 30);
                highest = std::max(highest, graphics::liveBitmapBytes());
            }
            highest = std::max(highest, turns.bytes);
            ours.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ours.cpu.push_back(bench::processCPUSeconds() - cpu0);
            Turns::detach();
            oursLongest = std::max(oursLongest, turns.longest);
            strip->stop();
            document->setPageThumbManager(nullptr);

            // The peer: a fixed tree of image views with their picture, scrolled by the same script.
            auto picture = ZELThumbnailImageOfPage(*document, 0, {150, kSlot});
            auto plain = std::make_shared<ui::ScrollView>(graphics::Rect(30, 44, 205, 960));
            for (int i = 0; i < kPages; ++i) {
                auto view = std::make_shared<ui::ImageView>(graphics::Rect(27, i * kSlot, 150, kSlot));
                view->setImage(picture);
                plain->addSubview(view);
            }
            plain->setContentSize({205, 960 + kSlot * (kPages - 1)});
            window->addSubview(plain);
            Turns peerTurns;
            peerTurns.attach();
            const double cpu1 = bench::processCPUSeconds();
            const auto start2 = std::chrono::steady_clock::now();
            for (int slot = 1; slot < kPages - 4; ++slot) {
                plain->setContentOffset({0, slot * kSlot}, false);
                foundation::RunLoop::main().runUntil([] { return true; }, 1);
            }
            peer.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start2).count());
            peer.cpu.push_back(bench::processCPUSeconds() - cpu1);
            Turns::detach();
            peerLongest = std::max(peerLongest, peerTurns.longest);
        }
        bench::reportPair(state, ours, peer, "fixed_tree");
        state.SetIterationTime(bench::figures(ours.wall).median);
    }
    state.counters["ours_longest_turn_ms"] = oursLongest * 1000;
    state.counters["fixed_tree_longest_turn_ms"] = peerLongest * 1000;
    state.counters["bitmap_bytes_first_screen"] = static_cast<double>(firstScreen);
    state.counters["bitmap_bytes_highest"] = static_cast<double>(highest);
    state.counters["bitmap_bytes_ring"] = static_cast<double>(ringBytes);
    state.counters["pages"] = kPages;
}

}  // namespace

BENCHMARK(BM_ThumbnailStripScrollVsFixedTree)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, folder()); }
