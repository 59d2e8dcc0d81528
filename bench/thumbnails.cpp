// Thumbnails of every page of a generated 1,000-page PDF (a line of text and a box per page),
// each written as a PNG file: the page thumbnail manager's walk (154 x 200 pixels: 77 x 100
// points at scale 2) against pdftocairo -png -scale-to 200 (155 x 200) as a whole process, in
// the same run. Both start from the file: ours reopens the document (its page list is cached
// in its database), then walks; the cache folder is emptied before each round.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "BenchSupport.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "store/DocumentModel.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"

namespace {

constexpr int kPages = 1000;

const std::filesystem::path& folder() {
    static const auto path = [] {
        auto p = std::filesystem::temp_directory_path() / ("lumora-bench-thumbs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

const std::string& pdfPath() {
    static const std::string path = [] {
        std::string out = (folder() / "Document.pdf").string();
        cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), 612, 792);
        cairo_t* cr = cairo_create(surface);
        cairo_select_font_face(cr, "Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 24);
        for (int i = 0; i < kPages; ++i) {
            cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
            cairo_rectangle(cr, 72, 200 + (i % 300), 300, 150);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, 72, 100);
            cairo_show_text(cr, ("Page " + std::to_string(i + 1) + " of the benchmark document").c_str());
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return out;
    }();
    return path;
}

std::shared_ptr<data::Context> openStore() {
    return data::Context::makeWithStore(
        data::PersistentStore::open((folder() / "Document.sqlite").string(), store::documentModel()));
}

void BM_ThumbnailManagerWalk(benchmark::State& state) {
    ui::Screen::mainScreen().setScale(2);
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    { auto warm = ZELPDFDocument::make(pdfPath(), openStore()); }  // the first open caches the page list
    const std::string thumbs = (folder() / "Thumbnails").string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(thumbs);
        state.ResumeTiming();
        auto context = openStore();
        auto document = ZELPDFDocument::make(pdfPath(), context);
        document->setAlternativeThumbnailPath(thumbs);
        auto manager = ZELPageThumbnailManager::make(document);
        manager->setThumbSize({77, 100});
        manager->start();
        foundation::RunLoop::main().runUntil([&] { return !manager->isWalkRunning(); }, 600);
        state.PauseTiming();
        const auto made = std::distance(std::filesystem::directory_iterator(thumbs + "/PageThumbs"),
                                        std::filesystem::directory_iterator());
        if (made != kPages) state.SkipWithError("walk did not make every thumbnail");
        if (auto first = graphics::Image::fromFile(manager->cacheImagePathForPageNo(0, {77, 100})))
            state.counters["width"] = first->pixelWidth();
        state.ResumeTiming();
    }
    state.counters["pages"] = kPages;
}

void BM_Pdftocairo(benchmark::State& state) {
    const std::string out = (folder() / "cairo").string();
    const std::string command = "pdftocairo -png -scale-to 200 " + pdfPath() + " " + out + "/page >/dev/null 2>&1";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("pdftocairo failed");
    }
    state.counters["pages"] = kPages;
}

}  // namespace

BENCHMARK(BM_ThumbnailManagerWalk)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Pdftocairo)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, folder()); }
