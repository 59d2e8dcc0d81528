// The Open-In export run (annotated form) of 20 library documents of 10 MB each, one at a time
// on the shared operation queue with its hand-offs to the main run loop, against the same
// 20 annotated exports called directly one after another on one thread, and against `cp` of
// the 20 stored files. The ratios run / direct and run / cp follow the table. A fourth case
// cancels the run during its first document and counts what it still wrote.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

void BM_OpenInExportRun(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state)
        if (runExport(lib, false) != lib.items.size()) state.SkipWithError("not every document was written");
    state.SetBytesProcessed(int64_t(state.iterations()) * kDocuments * int64_t(kBytes));
}
BENCHMARK(BM_OpenInExportRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// The same exports called straight from one thread, into one folder.
void BM_DirectAnnotatedExports(benchmark::State& state) {
    auto& lib = library();
    const fs::path out = scratch() / "direct";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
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
        if (failures) state.SkipWithError("an export failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDocuments * int64_t(kBytes));
}
BENCHMARK(BM_DirectAnnotatedExports)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_CpOfTheStoredFiles(benchmark::State& state) {
    auto& lib = library();
    const fs::path out = scratch() / "cp";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        // The stored files all have one name: each goes to a numbered copy.
        std::string command;
        for (std::size_t i = 0; i < lib.items.size(); ++i)
            command += "cp '" + lib.items[i]->pdfFilePath() + "' '" + (out / ("Doc" + std::to_string(i) + ".pdf")).string() + "';";
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDocuments * int64_t(kBytes));
}
BENCHMARK(BM_CpOfTheStoredFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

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

// After the table: each case's median and 90th percentile over its repetitions, and the
// ratios of the medians.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration) {
                const std::string name = run.benchmark_name();
                times_[name.substr(0, name.find('/'))].push_back(run.GetAdjustedRealTime());
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::map<std::string, double> medians;
        for (auto& [name, times] : times_) {
            std::sort(times.begin(), times.end());
            medians[name] = times[times.size() / 2];
            const double p90 = times[std::min(times.size() - 1, std::size_t(0.9 * double(times.size())))];
            std::printf("%s: median %.0f ms, p90 %.0f ms over %zu\n", name.c_str(), medians[name], p90, times.size());
        }
        const double run = medians["BM_OpenInExportRun"], direct = medians["BM_DirectAnnotatedExports"],
                     cp = medians["BM_CpOfTheStoredFiles"];
        if (run > 0 && direct > 0) std::printf("export run / direct exports: %.3f\n", run / direct);
        if (run > 0 && cp > 0) std::printf("export run / cp: %.2f\n", run / cp);
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return bench::runThenRemove(argc, argv, scratch(), &reporter);
}
