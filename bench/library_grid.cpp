// The library grid over a folder of 5,000 documents.
// - First screen, as whole processes on both sides: ours is a small program of this benchmark's
//   (`--child first-screen`) that starts the store, shows the Documents grid at the root, enters
//   the folder as a tap does (listed in the background) and runs the main run loop until every
//   cell on the first screen shows its cover, then draws the window once; the peer is `find`
//   and `ls -l` over the same folder and `djpeg` of the same first-screen previews (one process
//   each). Ours also writes its main thread's longest turn, reported as a counter.
// - Scrolling, in one warm process: the grid scrolled a row at a time through the 5,000 covers,
//   each step until the covers on screen have arrived, against the same script on a plain grid
//   whose cells decode the same previews in the turn that shows them. Counters: the preview cache's bytes and entries
//   at most, the live bitmap bytes when the cache first reached its bound and their growth after
//   it, and the longest main-thread turn on each side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "library/grid/ZELImageCache.h"
#include "library/grid/ZELLibraryThumbItemView.h"
#include "library/grid/ZELThumbView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Device.h"
#include "platform/ui/GridView.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 5000;
constexpr const char* kFolder = "Big.folder";
const graphics::Rect kListFrame{0, 64, 768, 960};

fs::path scratch() { return bench::folder("library-grid"); }
fs::path home() { return scratch() / "home"; }
fs::path folderPath() { return home() / "Library" / "Documents" / kFolder; }

std::string packageName(int i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08X", 0x10000000 + i);
    return "Document " + std::to_string(i) + "." + suffix + ".zel";
}

void setUpScreen() {
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    ui::Screen::mainScreen().setScale(2);
}

// A preview as the store writes one: the first page at the pad's preview size, scale 2.
graphics::ImagePtr coverPicture() {
    const graphics::Size size = ZELManagedDocument::previewSize();
    auto context = graphics::Context::makeBitmap(size, 2, true);
    context->setFillColor(graphics::Color::white());
    context->fillRect({0, 0, size.width, size.height});
    context->setFillColor(graphics::Color::rgb(0.2f, 0.4f, 0.8f));
    context->fillRect({20, 60, size.width - 40, 50});
    context->setFillColor(graphics::Color::gray(0.3f));
    for (float y = 130; y < size.height - 20; y += 8) context->fillRect({20, y, size.width - 40, 3});
    return graphics::Context::takeImage(std::move(context));
}

// 5,000 packages in one folder, each with a one-page PDF and its preview.
void makeLibrary() {
    if (fs::exists(folderPath())) return;
    setUpScreen();
    const std::string pdf = bench::writeNumberedPagesPDF((scratch() / "one.pdf").string(), 1, "Page ", "");
    const std::string jpeg = (scratch() / "preview.jpg").string();
    coverPicture()->writeJPEG(jpeg, 0.8f);
    for (int i = 0; i < kDocuments; ++i) {
        const fs::path package = folderPath() / packageName(i);
        fs::create_directories(package / "Resources");
        fs::create_directories(package / "Thumbnails.nosync");
        fs::copy_file(pdf, package / "Document.pdf");
        fs::copy_file(jpeg, ZELManagedDocument::previewPathForFileURL(package.string()));
    }
}

std::shared_ptr<ZELFileManager> openStore(const std::string& homePath) {
    setenv("LUMORA_HOME", homePath.c_str(), 1);
    unsetenv("LUMORA_CLOUD");
    auto manager = ZELFileManager::make();
    ZELFileManager::setDefaultManager(manager);
    return manager;
}

// Every loaded cell of the grid shows its cover.
bool coversShown(ZELThumbView& list) {
    if (list.isLoadingData() || list.getCountOfFiles() != kDocuments) return false;
    auto* grid = list.gridView();
    const auto loaded = grid->loadedIndexes();
    if (loaded.empty()) return false;
    for (int index : loaded) {
        auto* cell = grid->cellForItemAtIndex(index);
        auto* content = cell ? dynamic_cast<ZELLibraryThumbItemView*>(cell->contentView().get()) : nullptr;
        if (!content || !content->hasCover()) return false;
    }
    return true;
}

// The main thread's longest turn, in wall time and in the thread's own CPU time (the CPU used
// between the ends of two turns: waiting for work uses next to none), which a loaded machine's
// preemption does not lengthen.
struct Turns {
    double longest = 0, longestCPU = 0;
    double lastCPU = 0;
    static double threadCPU() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    void attach() {
        lastCPU = threadCPU();
        foundation::RunLoop::main().setTurnObserver([this](double s) {
            const double cpu = threadCPU();
            longest = std::max(longest, s);
            longestCPU = std::max(longestCPU, cpu - lastCPU);
            lastCPU = cpu;
        });
    }
    static void detach() { foundation::RunLoop::main().setTurnObserver({}); }
};

// The Documents grid at the root of a fresh store, in a window, entered into the big folder as a
// tap does, the run loop turned until the first screen's covers are in.
struct OpenedGrid {
    std::shared_ptr<ZELFileManager> manager;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ZELThumbView> list;
    bool ok = false;

    explicit OpenedGrid(const std::string& homePath, Turns* turns = nullptr) {
        setUpScreen();
        manager = openStore(homePath);
        if (!manager) return;
        window = std::make_shared<ui::Window>();
        list = ZELThumbView::make(kListFrame, ZELLibraryListDocuments);
        window->addSubview(list);
        if (turns) turns->attach();
        const std::string folder = manager->rootPath() + "/" + kFolder;
        auto* shown = list.get();
        foundation::RunLoop::main().addTimer(0, 0, [shown, folder] { shown->goNextDocumentListWithRootID(folder, "Big"); });
        ok = foundation::RunLoop::main().runUntil([this] { return coversShown(*list); }, 60);
        if (turns) Turns::detach();
    }
};

// args: home, the file the longest turn (ms) and the draw (ms) are appended to, and optionally a
// file the first screen's preview paths are written to.
bool firstScreenChild(const std::vector<std::string>& args) {
    if (args.size() < 2) return false;
    Turns turns;
    OpenedGrid opened(args[0], &turns);
    if (!opened.ok) return false;
    ui::HeadlessHost host(opened.window);
    const auto start = std::chrono::steady_clock::now();
    if (!host.render(2)) return false;
    const double draw = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ofstream(args[1], std::ios::app) << turns.longest * 1000 << " " << turns.longestCPU * 1000 << " " << draw * 1000
                                          << "\n";
    if (args.size() > 2) {
        std::ofstream paths(args[2]);
        for (int index : opened.list->gridView()->loadedIndexes())
            paths << ZELManagedDocument::previewPathForFileURL(opened.list->data()[static_cast<std::size_t>(index)]->path())
                  << "\n";
    }
    return true;
}

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

void BM_FirstScreenOfCovers(benchmark::State& state) {
    makeLibrary();
    const fs::path turnsFile = scratch() / "turns.txt", pathsFile = scratch() / "first-screen.txt";
    // One untimed run names the previews the first screen shows.
    double wall = 0, cpu = 0;
    if (!bench::runProcesses({bench::child("first-screen", {home().string(), (scratch() / "probe.txt").string(),
                                                            pathsFile.string()})},
                             wall, cpu)) {
        state.SkipWithError("the grid did not show its first screen");
        return;
    }
    std::vector<bench::Command> peer = {{"find", folderPath().string()}, {"ls", "-l", folderPath().string()}};
    const auto previews = lines(pathsFile);
    for (const auto& path : previews) peer.push_back({"djpeg", "-outfile", "/dev/null", path});
    fs::remove(turnsFile);
    for (auto _ : state)
        bench::comparePair(state, {bench::child("first-screen", {home().string(), turnsFile.string()})}, peer,
                           "find_ls_djpeg");
    std::vector<double> longest, longestCPU, draws;
    for (const auto& line : lines(turnsFile)) {
        double turn = 0, cpu = 0, draw = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &turn, &cpu, &draw) == 3) {
            longest.push_back(turn);
            longestCPU.push_back(cpu);
            draws.push_back(draw);
        }
    }
    state.counters["covers"] = double(previews.size());
    state.counters["longest_turn_median_ms"] = bench::figures(longest).median;
    state.counters["longest_turn_max_ms"] = bench::figures(longest).max;
    state.counters["longest_turn_cpu_median_ms"] = bench::figures(longestCPU).median;
    state.counters["longest_turn_cpu_max_ms"] = bench::figures(longestCPU).max;
    state.counters["draw_median_ms"] = bench::figures(draws).median;
    state.counters["documents"] = kDocuments;
}
BENCHMARK(BM_FirstScreenOfCovers)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The scroll's peer: a plain grid whose cells decode the same preview files in the turn that
// shows them (libturbojpeg, at the same scale), with no cache and no other thread.
class DecodingCells : public ui::GridViewDataSource {
public:
    explicit DecodingCells(std::vector<std::string> previews) : previews_(std::move(previews)) {}
    int numberOfItemsInGridView(ui::GridView&) override { return static_cast<int>(previews_.size()); }
    graphics::Size sizeForItemsInGridView(ui::GridView&) override { return ZELThumbView::itemSize(); }
    std::shared_ptr<ui::GridViewCell> cellForItemAtIndex(ui::GridView& grid, int index) override {
        auto cell = grid.dequeueReusableCellWithIdentifier("decoding");
        if (!cell) {
            cell = std::make_shared<ui::GridViewCell>("decoding");
            const graphics::Size size = ZELThumbView::itemSize();
            auto image = std::make_shared<ui::ImageView>(graphics::Rect{0, 0, size.width, size.height});
            image->setContentMode(ui::ViewContentModeScaleAspectFit);
            cell->setContentView(image);
        }
        static_cast<ui::ImageView*>(cell->contentView().get())
            ->setImage(graphics::Image::fromFile(previews_[static_cast<std::size_t>(index)], ui::Screen::mainScreen().scale()));
        return cell;
    }

private:
    std::vector<std::string> previews_;
};

// Scrolls `grid` a row at a time to the end, each step a task of the main run loop, which then
// turns until `settled` answers true.
bool scrollThrough(ui::GridView& grid, const std::function<bool()>& settled, const std::function<void()>& afterStep) {
    const float row = ZELThumbView::itemSize().height;
    const float end = grid.contentSize().height - grid.bounds().size.height;
    for (float y = row; y < end + row; y += row) {
        bool stepped = false;
        foundation::RunLoop::main().addTimer(0, 0, [&grid, &stepped, offset = std::min(y, end)] {
            grid.setContentOffset({0, offset}, false);
            grid.layoutIfNeeded();
            stepped = true;
        });
        if (!foundation::RunLoop::main().runUntil([&] { return stepped && settled(); }, 30)) return false;
        afterStep();
    }
    return true;
}

void BM_ScrollThroughCovers(benchmark::State& state) {
    makeLibrary();
    bench::Series ours, peer;
    double oursLongest = 0, oursLongestCPU = 0, peerLongest = 0;
    std::int64_t cacheBytesHighest = 0, atCap = -1, afterCapHighest = 0;
    std::size_t cacheEntriesHighest = 0;
    bool ok = true;
    for (auto _ : state) {
        for (int run = 0; ok && run < std::max(1, bench::pairedRuns() / 4); ++run) {
            auto cache = ZELImageCache::shareCache();
            cache->removeAllObjects();
            OpenedGrid opened(home().string());
            if (!opened.ok) {
                ok = false;
                break;
            }
            Turns turns;
            turns.attach();
            const double cpu0 = bench::processCPUSeconds();
            const auto start = std::chrono::steady_clock::now();
            ok = scrollThrough(
                     *opened.list->gridView(), [&] { return coversShown(*opened.list); },
                     [&] {
                         cacheBytesHighest = std::max(cacheBytesHighest, cache->byteCount());
                         cacheEntriesHighest = std::max(cacheEntriesHighest, cache->count());
                         const bool capped = cache->count() >= cache->maxEntries() ||
                                             cache->byteCount() + ZELImageCache::kDefaultMaxBytes / 100 >= cache->maxBytes();
                         if (capped && atCap < 0) atCap = graphics::liveBitmapBytes();
                         if (atCap >= 0) afterCapHighest = std::max(afterCapHighest, graphics::liveBitmapBytes());
                     }) && ok;
            ours.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ours.cpu.push_back(bench::processCPUSeconds() - cpu0);
            Turns::detach();
            oursLongest = std::max(oursLongest, turns.longest);
            oursLongestCPU = std::max(oursLongestCPU, turns.longestCPU);

            std::vector<std::string> previews;
            for (const auto& item : opened.list->data())
                previews.push_back(ZELManagedDocument::previewPathForFileURL(item->path()));
            DecodingCells cells(std::move(previews));
            auto grid = std::make_shared<ui::GridView>(opened.list->bounds());
            grid->setItemSpacing(0);
            grid->setCenterGrid(false);
            grid->setMinEdgeInsets(ZELThumbView::edgeInsetsForOrientation(ui::InterfaceOrientation::Portrait));
            grid->setDataSource(&cells);
            opened.window->addSubview(grid);
            grid->reloadData();
            Turns peerTurns;
            peerTurns.attach();
            const double cpu1 = bench::processCPUSeconds();
            const auto start2 = std::chrono::steady_clock::now();
            ok = scrollThrough(*grid, [] { return true; }, [] {}) && ok;
            peer.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start2).count());
            peer.cpu.push_back(bench::processCPUSeconds() - cpu1);
            Turns::detach();
            peerLongest = std::max(peerLongest, peerTurns.longest);
            grid->setDataSource(nullptr);
            ZELFileManager::setDefaultManager(nullptr);
        }
        if (!ok) {
            state.SkipWithError("the covers did not arrive");
            return;
        }
        bench::reportPair(state, ours, peer, "decoding_grid");
        state.SetIterationTime(bench::figures(ours.wall).median);
    }
    auto cache = ZELImageCache::shareCache();
    state.counters["cache_bytes_highest"] = double(cacheBytesHighest);
    state.counters["cache_bytes_bound"] = double(cache->maxBytes());
    state.counters["cache_entries_highest"] = double(cacheEntriesHighest);
    state.counters["cache_entries_bound"] = double(cache->maxEntries());
    state.counters["bitmap_bytes_at_cap"] = double(atCap);
    state.counters["bitmap_growth_after_cap"] = double(afterCapHighest - atCap);
    state.counters["ours_longest_turn_ms"] = oursLongest * 1000;
    state.counters["ours_longest_turn_cpu_ms"] = oursLongestCPU * 1000;
    state.counters["decoding_grid_longest_turn_ms"] = peerLongest * 1000;
}
BENCHMARK(BM_ScrollThroughCovers)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int child = bench::childMain(argc, argv, {{"first-screen", firstScreenChild}});
    if (child >= 0) return child;
    return bench::runThenRemove(argc, argv, scratch());
}
