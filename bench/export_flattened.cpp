// The flattened export of a library document of 200 pages, each with text, a square, an ink
// line and a note (markers and notes pages included), against `pdftocairo -pdf` of the same file
// (poppler drawing the pages and their annotations into a cairo PDF surface), both as whole
// processes from start to exit, in turn after one untimed run of each, the outputs removed
// untimed before every run. The document is imported into the library once, untimed. Ours is
// this program started again (`--child flatten`): it opens the library, makes the flattened
// export of the imported package (the annotated export first, whose file is synced, then the
// pages drawn into a new PDF, renamed over the target) and exits. The peer is pdftocairo run
// without a shell, followed by `sync` of its output, as our export syncs a file it writes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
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

fs::path benchFolder() {
    static const auto path = bench::folder("export-flattened");
    return path;
}

// Ours as a small program: the library opened, the item at `itemPath` exported flattened to
// `out`, the export on a thread of its own while the main run loop turns, as the export sheet
// runs it.
bool flatten(const std::string& itemPath, const std::string& out) {
    auto manager = ZELFileManager::make();
    std::atomic<bool> finished = false;
    int status = 0;
    std::thread worker([&] {
        status = ZELFileManagerExport::exportFlatenPDFFileWithID(*manager, itemPath, out, {}, nullptr);
        finished = true;
    });
    foundation::RunLoop::main().runUntil([&] { return finished.load(); }, 600);
    worker.join();
    return status == ZELFileManagerExport::kWritten;
}

// The document imported once; the stored item's path, empty when the import failed.
std::string importedItem(const std::string& source) {
    auto manager = ZELFileManager::make();
    ZELEntityFilePtr item;
    bool imported = false;
    manager->importFileFromPath(source, nullptr, [&](ZELEntityFilePtr file) {
        item = file;
        imported = true;
    });
    foundation::RunLoop::main().runUntil([&] { return imported; }, 600);
    return item ? item->path() : std::string();
}

void BM_ExportFlattenedAgainstPdftocairo(benchmark::State& state) {
    const fs::path folder = benchFolder();
    const std::string source = writeAnnotatedPDF(folder);
    const std::string item = importedItem(source);
    if (item.empty()) {
        state.SkipWithError("import failed");
        return;
    }
    const std::string ours = (folder / "Flat.pdf").string(), peer = (folder / "Peer.pdf").string();
    for (auto _ : state)
        bench::comparePair(state, {bench::child("flatten", {item, ours})},
                           {{"pdftocairo", "-pdf", source, peer}, {"sync", peer}}, "pdftocairo_sync", [&] {
                               fs::remove(ours);
                               fs::remove(peer);
                           });
}
BENCHMARK(BM_ExportFlattenedAgainstPdftocairo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // The child inherits the library's folder.
    const int status = bench::childMain(argc, argv, {
        {"flatten", [](const std::vector<std::string>& a) { return a.size() == 2 && flatten(a[0], a[1]); }},
    });
    if (status >= 0) return status;
    ::setenv("LUMORA_HOME", (benchFolder() / "home").c_str(), 1);
    ::unsetenv("LUMORA_CLOUD");
    return bench::runThenRemove(argc, argv, benchFolder());
}
