// The Open-In export run (annotated form) of 20 library documents of 10 MB each, one at a time
// on the shared operation queue with its hand-offs to the main run loop, each file synced as the
// annotated export syncs it. The documents are imported into the library once, untimed.
// - Against the same 20 annotated exports called directly one after another on one thread (the
//   main run loop turning meanwhile), both in this warm process, in turn after one untimed run
//   of each. The run writes into a folder of its own, removing the previous run's folder as it
//   starts; the direct exports' folder is emptied untimed before each run.
// - Against `cp` of the 20 stored files, both as whole processes from start to exit, in turn
//   after one untimed run of each. Ours is this program started again (`--child run`): it opens
//   the library, runs the export of the 20 items to its end and exits (its run's folder removed
//   at exit, as the application removes it). The peer is one `cp` per file into a numbered copy
//   (the stored files all have one name), then one `sync` of the 20 copies, as our exports sync
//   their files; the copies' folder is emptied untimed before each run.
// A third case cancels the run during its first document and counts what it still wrote.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "BenchSupport.h"
#include "cloud/ZELSharing.h"
#include "cloud/export/ZELExportRun.h"
#include "platform/foundation/RunLoop.h"
#include "store/export/ZELFileManagerExport.h"
#include "store/library/ZELFileManager.h"
#include "tests/support/PDFObjects.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 20;
constexpr std::size_t kBytes = 10 * 1024 * 1024;

fs::path scratch() { return bench::folder("export-run"); }

struct Library {
    std::shared_ptr<ZELFileManager> manager;
    std::vector<ZELEntityFilePtr> items;
};

// A one-page PDF carried to 10 MB by an unused stream of random bytes.
std::string bigPDF(int seed) {
    std::mt19937_64 random(seed);
    std::string bytes(kBytes, '\0');
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    const std::string content = "BT /F1 24 Tf 72 700 Td (Page) Tj ET";
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font "
        "/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
        pdfobjects::stream("", content),
        pdfobjects::stream("", bytes),
    });
}

Library& library() {
    static Library shared = [] {
        Library made;
        setenv("LUMORA_HOME", (scratch() / "home").c_str(), 1);
        unsetenv("LUMORA_CLOUD");
        made.manager = ZELFileManager::make();
        for (int i = 0; i < kDocuments; ++i) {
            const std::string source = (scratch() / ("Doc" + std::to_string(i) + ".pdf")).string();
            std::ofstream(source, std::ios::binary) << bigPDF(i);
            bool done = false;
            made.manager->importFileFromPath(source, nullptr, [&](ZELEntityFilePtr item) {
                if (item) made.items.push_back(item);
                done = true;
            });
            foundation::RunLoop::main().runUntil([&] { return done; }, 600);
        }
        return made;
    }();
    return shared;
}

// Runs the export run to its end on the main run loop; the files written.
std::size_t runExport(Library& lib, bool cancelEarly, double* cancelToStop = nullptr) {
    bool finished = false;
    std::size_t written = 0;
    std::shared_ptr<ZELExportRun> run;
    std::chrono::steady_clock::time_point cancelledAt;
    ZELExportRun::Host host;
    host.progress = [&](float value) {
        if (cancelEarly && value > 0 && value < 1 && !run->isCancelled()) {
            cancelledAt = std::chrono::steady_clock::now();
            run->cancel();
        }
    };
    host.finished = [&](const std::vector<ZELFileDUPtr>& files, bool) {
        written = files.size();
        finished = true;
    };
    run = ZELExportRun::make(lib.manager, lib.items, ZELSharingOptionAnnotated, host);
    if (!run->start()) return 0;
    foundation::RunLoop::main().runUntil([&] { return finished; }, 3600);
    if (cancelToStop)
        *cancelToStop = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelledAt).count();
    return written;
}

// The 20 exports called straight from one thread into `out`, the main run loop turning until
// they are done; false when one failed.
bool directExports(Library& lib, const fs::path& out) {
    std::atomic<bool> done = false;
    std::atomic<int> failures = 0;
    std::thread worker([&] {
        for (std::size_t i = 0; i < lib.items.size(); ++i)
            if (ZELFileManagerExport::exportPDFFileWithID(*lib.manager, lib.items[i]->path(),
                                                          (out / ("Doc" + std::to_string(i) + ".pdf")).string(),
                                                          std::string(), nullptr) != ZELFileManagerExport::kWritten)
                ++failures;
        done = true;
    });
    foundation::RunLoop::main().runUntil([&] { return done.load(); }, 3600);
    worker.join();
    return failures == 0;
}

void emptyFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

void BM_ExportRunAgainstDirectExports(benchmark::State& state) {
    auto& lib = library();
    const fs::path out = scratch() / "direct";
    for (auto _ : state)
        if (bench::compareInProcess(
                state, [&] { return runExport(lib, false) == lib.items.size(); },
                [&] { return directExports(lib, out); }, "direct_exports", [&] { emptyFolder(out); }))
            state.SetBytesProcessed(int64_t(kDocuments) * int64_t(kBytes));
}
BENCHMARK(BM_ExportRunAgainstDirectExports)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Ours as a small program: the library opened and the export run of the items at `itemPaths`
// run to its end; false unless every one was written.
bool exportRunOfItems(const std::vector<std::string>& itemPaths) {
    Library lib;
    lib.manager = ZELFileManager::make();
    for (const auto& path : itemPaths)
        if (auto item = lib.manager->fileWithPath(path)) lib.items.push_back(item);
    return lib.items.size() == itemPaths.size() && runExport(lib, false) == lib.items.size();
}

void BM_ExportRunAgainstCpAndSync(benchmark::State& state) {
    auto& lib = library();
    const fs::path out = scratch() / "cp";
    std::vector<std::string> itemPaths;
    std::vector<bench::Command> copies;
    bench::Command sync = {"sync"};
    for (std::size_t i = 0; i < lib.items.size(); ++i) {
        itemPaths.push_back(lib.items[i]->path());
        const std::string copy = (out / ("Doc" + std::to_string(i) + ".pdf")).string();
        copies.push_back({"cp", lib.items[i]->pdfFilePath(), copy});
        sync.push_back(copy);
    }
    copies.push_back(sync);
    for (auto _ : state)
        if (bench::comparePair(state, {bench::child("run", itemPaths)}, copies, "cp_sync", [&] { emptyFolder(out); }))
            state.SetBytesProcessed(int64_t(kDocuments) * int64_t(kBytes));
}
BENCHMARK(BM_ExportRunAgainstCpAndSync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Cancel during the first document: what is still written, and how long the stop takes.
void BM_CancelDuringTheFirstDocument(benchmark::State& state) {
    auto& lib = library();
    std::size_t written = 0;
    double stop = 0;
    for (auto _ : state) written = std::max(written, runExport(lib, true, &stop));
    state.counters["written_after_cancel"] = double(written);
    state.counters["cancel_to_stop_ms"] = stop * 1000;
}
BENCHMARK(BM_CancelDuringTheFirstDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // The child inherits the library's folder.
    const int status = bench::childMain(argc, argv, {{"run", exportRunOfItems}});
    return status >= 0 ? status : bench::runThenRemove(argc, argv, scratch());
}
