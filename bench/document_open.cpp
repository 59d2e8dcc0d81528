// Cost of opening a PDF of 1,000, 10,000 and 20,000 trivial pages: the first open walks the page
// tree and writes one page row per page and the page list in one transaction; a later open only
// reads the list back. Both sides are fresh processes timed from start to exit, each a small
// program of its own linking only what its work needs (programs/document_open_*.cpp): poppler-glib
// opening the file and loading every page is the peer of the first open, poppler opening the file
// and counting its pages the peer of reopening.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "store/DocumentModel.h"

namespace {

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("open");
    return path;
}

// A PDF of `pages` pages with a filled box each, written once per run.
const std::string& pagesPDF(int pages) {
    static std::map<int, std::string> paths;
    auto& path = paths[pages];
    if (!path.empty()) return path;
    path = (benchFolder() / ("Document-" + std::to_string(pages) + ".pdf")).string();
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < pages; ++i) {
        cairo_rectangle(cr, 72, 72 + (i % 600), 200, 100);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return path;
}

std::shared_ptr<data::Context> openStore(const std::string& path) {
    return data::Context::makeWithStore(data::PersistentStore::open(path, store::documentModel()));
}

std::string newDatabasePath() {
    static int counter = 0;
    return (benchFolder() / ("Document-" + std::to_string(counter++) + ".sqlite")).string();
}

void removeDatabase(const std::string& database) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(database + suffix);
}

// Opens the PDF on the store at `database` in this process: false when the work failed.
bool openDocument(const std::string& pdf, const std::string& database, int pages) {
    auto context = openStore(database);
    auto document = ZELPDFDocument::make(pdf, context);
    return document && document->pageCount() == pages && !document->databaseSaveFailed();
}

// First open from a fresh process (start to exit, the database made, written and closed, the
// document closed) against a fresh process of poppler-glib opening the file and loading every
// page. Each run of ours starts on a new database.
void BM_FirstOpen(benchmark::State& state) {
    const int kPages = int(state.range(0));
    const std::string& pdf = pagesPDF(kPages);
    const std::string database = newDatabasePath();
    for (auto _ : state)
        bench::comparePair(state, {{OPEN_OURS, pdf, database, std::to_string(kPages)}},
                           {{OPEN_POPPLER_GLIB, pdf}}, "poppler_glib",
                           [&] { removeDatabase(database); });
    removeDatabase(database);
}
BENCHMARK(BM_FirstOpen)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Reopen from a fresh process, the page list read back from the database of a first open,
// against a fresh process of poppler opening the file and counting its pages.
void BM_Reopen(benchmark::State& state) {
    const int kPages = int(state.range(0));
    const std::string& pdf = pagesPDF(kPages);
    const std::string database = newDatabasePath();
    if (!openDocument(pdf, database, kPages)) {
        state.SkipWithError("first open failed");
        return;
    }
    for (auto _ : state)
        bench::comparePair(state, {{OPEN_OURS, pdf, database, std::to_string(kPages)}},
                           {{OPEN_POPPLER, pdf}}, "poppler");
    removeDatabase(database);
}
BENCHMARK(BM_Reopen)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Every display box of the list, built from the page rows on first use.
void BM_DisplayBoxes(benchmark::State& state) {
    const int kPages = int(state.range(0));
    const std::string& pdf = pagesPDF(kPages);
    const std::string database = newDatabasePath();
    ZELPDFDocument::make(pdf, openStore(database));
    for (auto _ : state) {
        state.PauseTiming();
        auto document = ZELPDFDocument::make(pdf, openStore(database));
        state.ResumeTiming();
        benchmark::DoNotOptimize(document->pageMediaBox(kPages - 1));
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DisplayBoxes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The application's folders (the guard's notes among them) inside this run's folder; the
    // small programs inherit it.
    if (!std::getenv("LUMORA_HOME")) ::setenv("LUMORA_HOME", (benchFolder() / "home").c_str(), 1);
    return bench::runThenRemove(argc, argv, benchFolder());
}
