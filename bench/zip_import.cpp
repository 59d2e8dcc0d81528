// Importing a zip archive of 200 PDFs of 120 pages (about 500 KB each, a small noisy picture on
// every page: about 100 MB unpacked and zipped) from the file-sharing folder: ours is the download run of the file-sharing folder as
// a whole process (unpacking, the library folders, every import with its store, page rows and
// preview, each package flushed to disk before it is reported), against `unzip` of the same
// archive, `cp -r` of its files into a folder and `sync` of every copied file and folder, as
// whole processes (durability alike on both sides). The child also writes the main thread's
// longest turn during the run to a file beside the archive, printed with the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

#include "BenchSupport.h"
#include "cloud/ZELCloudFileEntry.h"
#include "cloud/transfer/ZELDownloadRun.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "store/library/ZELFileManager.h"

namespace {

constexpr int kFiles = 200;

const std::filesystem::path& scratch() {
    static const std::filesystem::path path = bench::folder("zip-import");
    return path;
}

// The archive of 200 PDFs of 120 pages, made once.
std::string archive() {
    const auto zip = scratch() / "papers.zip";
    if (std::filesystem::exists(zip)) return zip;
    const auto source = scratch() / "papers";
    std::filesystem::create_directories(source / "Part 2");
    const std::string one = (scratch() / "one.pdf").string();
    bench::writeNumberedPagesPDF(one, 120, "Page ", "", 34);
    for (int i = 0; i < kFiles; ++i)
        std::filesystem::copy_file(one, source / (i < kFiles / 2 ? "" : "Part 2") / ("paper-" + std::to_string(i) + ".pdf"));
    std::system(("cd '" + source.string() + "' && zip -q -r -1 '" + zip.string() + "' .").c_str());
    return zip;
}

bool importChild(const std::vector<std::string>& args) {
    if (args.size() != 2) return false;
    const std::string home = args[1];
    std::filesystem::create_directories(home + "/Documents");
    setenv("LUMORA_HOME", home.c_str(), 1);
    unsetenv("LUMORA_CLOUD");
    std::filesystem::create_hard_link(args[0], home + "/Documents/papers.zip");
    auto manager = ZELFileManager::make();
    ZELCloudFileFields f;
    f.name = "papers.zip";
    f.type = "zip";
    f.downloadLink = f.identifier = f.path = home + "/Documents/papers.zip";
    bool finished = false;
    bool imported = false;
    ZELDownloadRun::Host host;
    host.askUnzip = [](const std::string&, std::function<void(bool)> answer) { answer(true); };
    host.finished = [&](const std::vector<std::string>& invalid, bool cancelled) {
        finished = true;
        imported = invalid.empty() && !cancelled;
    };
    auto run = ZELDownloadRun::make(manager, nullptr, {makeCloudFileEntry(f)}, manager->rootPath(), host);
    double longest = 0;
    auto& loop = foundation::RunLoop::main();
    loop.setTurnObserver([&](double seconds) { longest = std::max(longest, seconds); });
    if (!run->start()) return false;
    loop.runUntil([&] { return finished; }, 3600);
    loop.setTurnObserver({});
    std::ofstream(home + ".turn") << longest * 1000;
    return finished && imported && ZELDownloadRun::statusOf(*run->records()[0]) == 2;
}

void BM_ZipImport(benchmark::State& state) {
    const std::string zip = archive();
    const std::string home = (scratch() / "home").string();
    const std::string out = (scratch() / "unzipped").string();
    const std::string copy = (scratch() / "copied").string();
    for (auto _ : state) {
        bench::comparePair(state, {bench::child("import", {zip, home})},
                           {{"unzip", "-q", "-o", zip, "-d", out},
                            {"cp", "-r", out + "/.", copy},
                            {"find", copy, "-exec", "sync", "{}", "+"}},
                           "unzip_cp_sync",
                           [&] {
                               // The last run's library goes before the run, untimed, as the peer's copies do.
                               std::filesystem::remove_all(home);
                               std::filesystem::remove_all(out);
                               std::filesystem::remove_all(copy);
                               std::filesystem::create_directories(copy);
                           });
    }
    std::ifstream turn(home + ".turn");
    double longest = 0;
    turn >> longest;
    state.counters["main_longest_turn_ms"] = longest;
    std::printf("  main thread's longest turn in the last run of ours: %.1f ms\n", longest);
}
BENCHMARK(BM_ZipImport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int child = bench::childMain(argc, argv, {{"import", importChild}});
    if (child >= 0) return child;
    return bench::runThenRemove(argc, argv, scratch());
}
