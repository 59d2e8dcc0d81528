// Cost of opening a PDF of 1,000, 10,000 and 20,000 trivial pages: the first open walks the page
// tree and writes one page row per page and the page list in one transaction; a later open only
// reads the list back. Peers in the same run: poppler-glib opening the file and loading every
// page (for the first open), and poppler opening the file and counting its pages (for reopening).
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <PDFDoc.h>
#include <GlobalParams.h>
#include <goo/GooString.h>
#include <poppler.h>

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

// A first open into a new database; false when it fails.
bool firstOpen(const std::string& pdf, int pages, benchmark::State* state) {
    if (state) state->PauseTiming();
    const std::string database = newDatabasePath();
    auto context = openStore(database);
    if (state) state->ResumeTiming();
    auto document = ZELPDFDocument::make(pdf, context);
    const bool opened = document && document->pageCount() == pages && !document->databaseSaveFailed();
    if (state) state->PauseTiming();
    document.reset();
    context.reset();
    std::filesystem::remove(database);
    if (state) state->ResumeTiming();
    return opened;
}

void BM_FirstOpen(benchmark::State& state) {
    const int kPages = int(state.range(0));
    const std::string& pdf = pagesPDF(kPages);
    // One untimed open first, so the file is as warm as for the peer, which reads it often.
    firstOpen(pdf, kPages, nullptr);
    for (auto _ : state)
        if (!firstOpen(pdf, kPages, &state)) state.SkipWithError("first open failed");
}
BENCHMARK(BM_FirstOpen)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_GlibOpenLoadingEveryPage(benchmark::State& state) {
    const std::string& pdf = pagesPDF(int(state.range(0)));
    gchar* uri = g_filename_to_uri(pdf.c_str(), nullptr, nullptr);
    for (auto _ : state) {
        PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
        for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) g_object_unref(poppler_document_get_page(doc, i));
        g_object_unref(doc);
    }
    g_free(uri);
}
BENCHMARK(BM_GlibOpenLoadingEveryPage)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_ReopenCached(benchmark::State& state) {
    const int kPages = int(state.range(0));
    const std::string& pdf = pagesPDF(kPages);
    const std::string database = newDatabasePath();
    ZELPDFDocument::make(pdf, openStore(database));
    for (auto _ : state) {
        auto document = ZELPDFDocument::make(pdf, openStore(database));
        if (!document || document->pageCount() != kPages) state.SkipWithError("reopen failed");
    }
}
BENCHMARK(BM_ReopenCached)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_PopplerOpenCountingPages(benchmark::State& state) {
    static GlobalParamsIniter initer([](ErrorCategory, Goffset, const char*) {});
    const std::string& pdf = pagesPDF(int(state.range(0)));
    for (auto _ : state) {
        PDFDoc doc(std::make_unique<GooString>(pdf));
        benchmark::DoNotOptimize(doc.getNumPages());
    }
}
BENCHMARK(BM_PopplerOpenCountingPages)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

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

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
