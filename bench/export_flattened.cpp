// The flattened export of a library document of 200 pages, each with text, a square, an ink
// line and a note (markers and notes pages included), against `pdftocairo -pdf` of the same file
// (poppler drawing the pages and their annotations into a cairo PDF surface) in the same run.
// The two take turns; the counters are the medians of each side and their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "tests/components/pdfrenderer/TestPDF.h"
#include "platform/foundation/RunLoop.h"
#include "store/export/ZELFileManagerExport.h"
#include "store/library/ZELFileManager.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 200;

std::string writeAnnotatedPDF(const fs::path& folder) {
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < kPages; ++i) {
        std::string content;
        for (int line = 0; line < 30; ++line)
            content += testpdf::textAt(72, 740 - 20 * line, "Page " + std::to_string(i + 1) + " line " +
                                                                std::to_string(line) + " of generated text") +
                       "\n";
        pages.push_back(
            {.content = content,
             .annots = {"<< /Type /Annot /Subtype /Square /Rect [100 500 300 650] /C [1 0 0] /IC [0 0 1] >>",
                        "<< /Type /Annot /Subtype /Ink /Rect [90 90 400 300] /C [0 0.6 0] /BS << /W 3 >> "
                        "/InkList [[100 100 200 250 390 120]] >>",
                        "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /T (Reviewer) /Contents "
                        "(Look at this page) /CreationDate (D:20240102030405Z) >>"}});
    }
    const std::string path = (folder / "Annotated.pdf").string();
    testpdf::write(path, testpdf::build(pages));
    return path;
}

void BM_ExportFlattenedAgainstPdftocairo(benchmark::State& state) {
    const fs::path folder = bench::folder("export-flattened");
    setenv("LUMORA_HOME", (folder / "home").c_str(), 1);
    unsetenv("LUMORA_CLOUD");
    auto manager = ZELFileManager::make();
    const std::string source = writeAnnotatedPDF(folder);
    ZELEntityFilePtr item;
    bool imported = false;
    manager->importFileFromPath(source, nullptr, [&](ZELEntityFilePtr file) {
        item = file;
        imported = true;
    });
    foundation::RunLoop::main().runUntil([&] { return imported; }, 600);
    if (!item) {
        state.SkipWithError("import failed");
        return;
    }
    const std::string ours = (folder / "Flat.pdf").string(), peer = (folder / "Peer.pdf").string();
    auto flatten = [&] {
        std::atomic<bool> finished = false;
        int status = 0;
        std::thread worker([&] {
            status = ZELFileManagerExport::exportFlatenPDFFileWithID(*manager, item->path(), ours, {}, nullptr);
            finished = true;
        });
        foundation::RunLoop::main().runUntil([&] { return finished.load(); }, 600);
        worker.join();
        return status == ZELFileManagerExport::kWritten;
    };
    auto pdftocairo = [&] { return std::system(("pdftocairo -pdf '" + source + "' '" + peer + "'").c_str()) == 0; };
    auto seconds = [](auto work) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return ok ? elapsed.count() : -1.0;
    };
    flatten();  // once untimed: fonts and the PDF library's set-up
    std::vector<double> flattened, peers;
    for (auto _ : state) {
        const double a = seconds(flatten);
        const double b = seconds(pdftocairo);
        if (a < 0 || b < 0) state.SkipWithError("export or pdftocairo failed");
        state.SetIterationTime(a);
        flattened.push_back(a);
        peers.push_back(b);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["flattened_ms"] = median(flattened) * 1000;
    state.counters["pdftocairo_ms"] = median(peers) * 1000;
    state.counters["ratio"] = median(peers) > 0 ? median(flattened) / median(peers) : 0;
    manager.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_ExportFlattenedAgainstPdftocairo)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
