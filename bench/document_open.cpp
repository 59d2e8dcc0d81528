// Cost of opening a 1,000-page PDF: the first open walks the page tree and writes one page row
// per page and the page list in one transaction; a later open only reads the list back.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "PDFEngines/ZELPDFDocument.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "store/DocumentModel.h"

namespace {

constexpr int kPages = 1000;

std::filesystem::path benchFolder() {
    static const auto folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("lumora-bench-open-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// A PDF of kPages pages with a filled box each, written once per run.
const std::string& thousandPagePDF() {
    static const std::string path = [] {
        const std::string file = (benchFolder() / "Document.pdf").string();
        cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 612, 792);
        cairo_t* cr = cairo_create(surface);
        for (int i = 0; i < kPages; ++i) {
            cairo_rectangle(cr, 72, 72 + (i % 600), 200, 100);
            cairo_fill(cr);
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return file;
    }();
    return path;
}

std::shared_ptr<data::Context> openStore(const std::string& path) {
    return data::Context::makeWithStore(data::PersistentStore::open(path, store::documentModel()));
}

std::string newDatabasePath() {
    static int counter = 0;
    return (benchFolder() / ("Document-" + std::to_string(counter++) + ".sqlite")).string();
}

void BM_FirstOpen1000Pages(benchmark::State& state) {
    const std::string& pdf = thousandPagePDF();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string database = newDatabasePath();
        auto context = openStore(database);
        state.ResumeTiming();
        auto document = ZELPDFDocument::make(pdf, context);
        if (!document || document->pageCount() != kPages || document->databaseSaveFailed())
            state.SkipWithError("first open failed");
        state.PauseTiming();
        document.reset();
        context.reset();
        std::filesystem::remove(database);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstOpen1000Pages)->Unit(benchmark::kMillisecond);

void BM_ReopenCached1000Pages(benchmark::State& state) {
    const std::string& pdf = thousandPagePDF();
    const std::string database = newDatabasePath();
    ZELPDFDocument::make(pdf, openStore(database));
    for (auto _ : state) {
        auto document = ZELPDFDocument::make(pdf, openStore(database));
        if (!document || document->pageCount() != kPages) state.SkipWithError("reopen failed");
    }
}
BENCHMARK(BM_ReopenCached1000Pages)->Unit(benchmark::kMillisecond);

// Every display box of the list, built from the page rows on first use.
void BM_DisplayBoxes1000Pages(benchmark::State& state) {
    const std::string& pdf = thousandPagePDF();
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
BENCHMARK(BM_DisplayBoxes1000Pages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(benchFolder(), ec);
    return 0;
}
