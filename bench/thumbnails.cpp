// Thumbnails of every page of a generated 1,000-page PDF (a line of text and a box per page),
// each written as a PNG file: the page thumbnail manager's walk (154 x 200 pixels: 77 x 100
// points at scale 2) against pdftocairo -png -scale-to 200 (155 x 200), both whole processes
// from start to exit in the same run. Both start from the file: ours reopens the document (its
// page list is cached in its database), then walks; the output folders are emptied before each run.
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
    static const std::string path =
        bench::writeNumberedPagesPDF((folder() / "Document.pdf").string(), kPages, "Page ", " of the benchmark document");
    return path;
}

std::string databasePath() { return (folder() / "Document.sqlite").string(); }

std::shared_ptr<data::Context> openStore() {
    return data::Context::makeWithStore(data::PersistentStore::open(databasePath(), store::documentModel()));
}

// Ours as a small program: the document reopened (its page list cached in its database), the
// thumbnail manager's walk run until it ends; false unless every page's thumbnail was written.
bool walk(const std::string& pdf, const std::string& database, const std::string& thumbs) {
    ui::Screen::mainScreen().setScale(2);
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    auto context = data::Context::makeWithStore(data::PersistentStore::open(database, store::documentModel()));
    auto document = ZELPDFDocument::make(pdf, context);
    if (!document) return false;
    document->setAlternativeThumbnailPath(thumbs);
    auto manager = ZELPageThumbnailManager::make(document);
    manager->setThumbSize({77, 100});
    manager->start();
    foundation::RunLoop::main().runUntil([&] { return !manager->isWalkRunning(); }, 600);
    std::error_code error;
    const auto made = std::distance(std::filesystem::directory_iterator(thumbs + "/PageThumbs", error),
                                    std::filesystem::directory_iterator());
    return made == document->pageCount();
}

// Whole processes from start to exit, the output folders emptied untimed before each run.
void BM_ThumbnailWalkVsPdftocairo(benchmark::State& state) {
    { auto warm = ZELPDFDocument::make(pdfPath(), openStore()); }  // the first open caches the page list
    const std::string thumbs = (folder() / "Thumbnails").string();
    const std::string out = (folder() / "cairo").string();
    for (auto _ : state)
        bench::comparePair(state, {bench::child("walk", {pdfPath(), databasePath(), thumbs})},
                           {{"pdftocairo", "-png", "-scale-to", "200", pdfPath(), out + "/page"}}, "pdftocairo", [&] {
                               std::filesystem::remove_all(thumbs);
                               std::filesystem::remove_all(out);
                               std::filesystem::create_directories(out);
                           });
    state.counters["pages"] = kPages;
    // The width of a thumbnail the last run wrote.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(thumbs + "/PageThumbs", error))
        if (auto image = graphics::Image::fromFile(entry.path().string())) {
            state.counters["width"] = image->pixelWidth();
            break;
        }
}

}  // namespace

BENCHMARK(BM_ThumbnailWalkVsPdftocairo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    const int status = bench::childMain(argc, argv, {
        {"walk", [](const std::vector<std::string>& a) { return a.size() == 3 && walk(a[0], a[1], a[2]); }},
    });
    return status >= 0 ? status : bench::runThenRemove(argc, argv, folder());
}
