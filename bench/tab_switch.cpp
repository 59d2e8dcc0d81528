// The tabbed document window with generated 500-page documents (a line of text and a box per
// page) in a 768 x 1024 point window, headless, at scale 1.
// - Switching: two open documents (at pages 251 and 261), twenty switches between their tabs;
//   each timed from the tap on the tab until the switched-to page is sharp (its page picture
//   and its tile shown), the main run loop spinning. Peer: pdftocairo drawing that page at the
//   page's size in the window as a whole process (the comparison the window's users make:
//   switching back against opening the page anew), run alternately with ours.
// - Memory: a fresh process opens ten documents in tabs and shows each in turn, back to the
//   first; against a fresh process that opens one. Counters: the resident memory at the end
//   and at its peak, and the live bitmap bytes, for each side (background readers hold no pages).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/library/ZELFileManager.h"
#include "viewer/window/ZELDocumentTabBarController.h"
#include "viewer/window/ZELRecentTabs.h"

namespace {

constexpr int kPages = 500;
constexpr int kTabs = 10;

// The generated PDFs, the library's home, pdftocairo's picture and the child's figures all go
// below this one folder, which main hands to runThenRemove once no child role was asked for.
const std::filesystem::path& folder() {
    static const auto path = bench::folder("tabs");
    return path;
}

std::string homePath() { return (folder() / "home").string(); }

// Runs in the parent, through packages(), and again in each child, through openTabs, so both sides
// of a measurement see the same screen, idiom and defaults. LUMORA_HOME is set before the defaults
// and the file manager are asked for; keep it first, so that nothing here is made while another
// home is in force.
void setUpProcess(const std::string& home) {
    setenv("LUMORA_HOME", home.c_str(), 1);
    ui::Screen::mainScreen().setPortraitSize({768, 1024});
    ui::Screen::mainScreen().setScale(1);
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setInteger(1, "TutorialLongPressToolbar");
    defaults.setBool(true, "kZELDisablePopupTips");
    ZELFileManager::setDefaultManager(ZELFileManager::make());
}

// The library of the benchmark's home: ten packages of the same kind (made once).
const std::vector<std::string>& packages() {
    // The initialiser runs once per process, on the first call, and also sets the process up. A
    // benchmark in the parent therefore has to call packages() before it makes a window.
    static const std::vector<std::string> list = [] {
        setUpProcess(homePath());
        auto manager = ZELFileManager::defaultManager();
        std::vector<std::string> out;
        for (int i = 0; i < kTabs; ++i) {
            // BM_SwitchTabsUntilSharp builds the names Doc0.pdf and Doc1.pdf again for pdftocairo,
            // so the naming here and there must change together.
            const std::string pdf = bench::writeNumberedPagesPDF((folder() / ("Doc" + std::to_string(i) + ".pdf")).string(), kPages,
                                                                 "Doc " + std::to_string(i) + " page ", "");
            bool done = false;
            // The completion sets done for a null file too, so a failed import ends the wait at
            // once and merely leaves the list shorter. Callers check the list's size for that
            // reason.
            manager->importFileFromPath(pdf, nullptr, [&](ZELEntityFilePtr file) {
                if (file) out.push_back(file->path());
                done = true;
            });
            foundation::RunLoop::main().runUntil([&] { return done; }, 120);
        }
        return out;
    }();
    return list;
}

// Polled while the loop runs, so a missing reader or page view counts as not sharp yet rather than
// as an error.
bool sharp(ZELDocumentTabBarController& tabs) {
    ZELDocumentController* reader = tabs.selectedDocument();
    ZELPDFPageView* view = reader ? reader->currentPageView() : nullptr;
    return view && view->imageView()->backgroundImage() && view->imageView()->tiledImage();
}

// One open tabbed window, from construction until its tear-down has run. The tab controller is
// handed just the first path; the others are passed through the saved recent-tabs list, so that
// list has to be saved before the controller is made. The list of paths must not be empty, because
// front() is taken from it.
struct Window {
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::unique_ptr<ui::HeadlessHost> host;
    std::shared_ptr<ZELDocumentTabBarController> tabs;
    explicit Window(const std::vector<std::string>& open) {
        window->makeKeyAndVisible();
        window->setRootViewController(root);
        host = std::make_unique<ui::HeadlessHost>(window);
        std::vector<recenttabs::Entry> list;
        for (const auto& path : open) list.push_back({path, 0});
        recenttabs::save(list);
        tabs = std::make_shared<ZELDocumentTabBarController>(open.front());
        root->presentViewController(tabs, false);
    }
    // Spins the main loop until the selected tab is sharp or the limit of 60 is reached. The
    // result is false in the second case, which callers turn into a skipped benchmark or a failed
    // child.
    bool waitSharp() { return foundation::RunLoop::main().runUntil([&] { return sharp(*tabs); }, 60); }
    // Goes through the tab view's own tap handler and does not wait; follow it with waitSharp. The
    // index is not checked, so it must be below the number of tabs.
    void select(int index) { tabs->tabsContainerView()->didTapTabView(*tabs->tabsContainerView()->tabViews()[index]); }
    // The predicate never holds, so the loop runs for the full 0.5 and work deferred by closing
    // gets its turn while the window, root and host still exist. The members are destroyed only
    // after this body.
    ~Window() {
        tabs->doReturnLibrary();
        foundation::RunLoop::main().runUntil([] { return false; }, 0.5);
    }
};

void BM_SwitchTabsUntilSharp(benchmark::State& state) {
    const auto& list = packages();
    if (list.size() < 2) {
        state.SkipWithError("import failed");
        return;
    }
    // Page indexes count from zero here: 250 is page 251. They are stored before the window is
    // made, so that the documents open there, and must agree with the pages array used for the
    // peer.
    recenttabs::setLastPage(list[0], 250);
    recenttabs::setLastPage(list[1], 260);
    const int pages[2] = {250, 260};
    for (auto _ : state) {
        Window window({list[0], list[1]});
        if (!window.waitSharp()) {
            state.SkipWithError("first page never sharp");
            return;
        }
        // Shows the second document once before timing starts, so the timed switches return to
        // documents already shown. It also leaves tab 1 selected, which makes run 0, aimed at tab
        // 0, a real switch.
        window.select(1);
        window.waitSharp();
        foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
        const ZELPDFPageView* view = window.tabs->selectedDocument()->currentPageView();
        // Taken from the second document's page and used for both peers' pictures.
        const graphics::Size size = view->imageView()->bounds().size;
        bench::Series ours, peer;
        double wall = 0, cpu = 0;
        const std::string out = (folder() / "cairo").string();
        // Turns a zero-based page into pdftocairo's one-based range of a single page: 250 gives -f
        // 251 -l 251 and picks Doc0.pdf, 260 gives 261 and Doc1.pdf. Each run writes to the same
        // output name.
        auto pdftocairo = [&](int page) {
            return bench::Command{"pdftocairo", "-png", "-singlefile", "-f", std::to_string(page + 1), "-l",
                                  std::to_string(page + 1), "-scale-to-x", std::to_string(int(size.width)),
                                  "-scale-to-y", std::to_string(int(size.height)),
                                  (folder() / ("Doc" + std::to_string(page == pages[0] ? 0 : 1) + ".pdf")).string(), out};
        };
        for (int run = 0; run < std::max(20, bench::pairedRuns()); ++run) {
            const int target = run % 2;  // tab 0, then 1, ...
            const auto begin = std::chrono::steady_clock::now();
            const double cpuBegin = bench::processCPUSeconds();
            window.select(target);
            if (!window.waitSharp()) {
                state.SkipWithError("switched page never sharp");
                return;
            }
            // Both figures are read before the idle spell below, so the earlier reader's tear-down
            // is not charged to the switch.
            ours.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
            ours.cpu.push_back(bench::processCPUSeconds() - cpuBegin);
            // The earlier reader's deferred tear-down runs before the next switch.
            foundation::RunLoop::main().runUntil([] { return false; }, 0.25);
            if (!bench::runProcesses({pdftocairo(pages[target])}, wall, cpu)) {
                state.SkipWithError("pdftocairo failed");
                return;
            }
            peer.wall.push_back(wall);
            peer.cpu.push_back(cpu);
        }
        bench::reportPair(state, ours, peer, "pdftocairo");
        state.SetIterationTime(bench::figures(ours.wall).median);
        state.counters["width"] = size.width;
        state.counters["height"] = size.height;
    }
}

long residentKB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    // The second field of statm counts pages. With 4096-byte pages the factor is 4, so 1000 pages
    // give 4000 KB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Child: in the home's library, opens `count` documents in tabs, shows each, then the first again; writes resident
// and peak memory (KB) and live bitmap bytes to `out`.
bool openTabs(const std::string& home, int count, const std::string& out) {
    setUpProcess(home);
    std::vector<std::string> open;
    auto manager = ZELFileManager::defaultManager();
    auto files = manager->listFiles(manager->rootPath(), 1, 0);
    if (!files) return false;
    for (const auto& file : *files)
        if (static_cast<int>(open.size()) < count) open.push_back(file->path());
    // Fails the child rather than measuring fewer tabs than asked for.
    if (static_cast<int>(open.size()) != count) return false;
    for (const auto& path : open) recenttabs::setLastPage(path, 100);
    long resident = 0;
    int64_t bitmaps = 0;
    {
        Window window(open);
        if (!window.waitSharp()) return false;
        // Starts at 1 because the window already opened on the first document.
        for (int i = 1; i < count; ++i) {
            window.select(i);
            if (!window.waitSharp()) return false;
        }
        if (count > 1) {
            window.select(0);
            if (!window.waitSharp()) return false;
        }
        foundation::RunLoop::main().runUntil([] { return false; }, 0.5);
        // Read while the window is still open; after this block its tabs are closed and the
        // figures would miss what they hold.
        resident = residentKB();
        bitmaps = graphics::liveBitmapBytes();
    }
    rusage usage{};
    // ru_maxrss is a high-water mark in KB on Linux, so reading it after the window has closed
    // still gives the peak.
    getrusage(RUSAGE_SELF, &usage);
    // The order resident, peak, bitmaps is what BM_TenTabsMemoryAgainstOne reads back.
    std::ofstream(out) << resident << " " << usage.ru_maxrss << " " << bitmaps << "\n";
    return true;
}

void BM_TenTabsMemoryAgainstOne(benchmark::State& state) {
    if (packages().size() < kTabs) {
        state.SkipWithError("import failed");
        return;
    }
    const std::string out = (folder() / "memory.txt").string();
    for (auto _ : state) {
        std::vector<double> resident[2], peak[2], bitmaps[2];
        double wall = 0, cpu = 0;
        // A quarter of the paired runs but at least five: 40 gives 10, 12 gives 5.
        const int runs = std::max(5, bench::pairedRuns() / 4);
        for (int run = 0; run < runs; ++run)
            for (int side : run % 2 ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
                const int count = side == 0 ? kTabs : 1;
                // A new process per sample keeps one side's peak and leftover heap out of the
                // other's. The sides swap order on odd runs. Both write the same file, so it is
                // read before the next child starts.
                if (!bench::runProcesses({bench::child("tabs", {homePath(), std::to_string(count), out})}, wall, cpu)) {
                    state.SkipWithError("a child failed");
                    return;
                }
                std::ifstream in(out);
                double r = 0, p = 0, b = 0;
                in >> r >> p >> b;
                resident[side].push_back(r / 1024);
                peak[side].push_back(p / 1024);
                // Bitmaps arrive in bytes, the other two in KB, hence the different divisors for
                // MB.
                bitmaps[side].push_back(b / (1024 * 1024));
            }
        const char* names[2] = {"ten", "one"};
        for (int side = 0; side < 2; ++side) {
            state.counters[std::string(names[side]) + "_resident_mb"] = bench::figures(resident[side]).median;
            state.counters[std::string(names[side]) + "_peak_mb"] = bench::figures(peak[side]).median;
            state.counters[std::string(names[side]) + "_bitmaps_mb"] = bench::figures(bitmaps[side]).median;
        }
        state.counters["resident_ratio"] = bench::figures(resident[0]).median / bench::figures(resident[1]).median;
        state.counters["peak_ratio"] = bench::figures(peak[0]).median / bench::figures(peak[1]).median;
        state.counters["runs"] = runs;
        std::printf("  ten tabs %.1f MB resident (peak %.1f) vs one %.1f MB (peak %.1f): ratio %.2f (peak %.2f)\n",
                    bench::figures(resident[0]).median, bench::figures(peak[0]).median, bench::figures(resident[1]).median,
                    bench::figures(peak[1]).median, state.counters["resident_ratio"].value, state.counters["peak_ratio"].value);
        // Manual timing needs some value; the results of this benchmark are its counters, not this
        // time.
        state.SetIterationTime(1);
    }
}

}  // namespace

BENCHMARK(BM_SwitchTabsUntilSharp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_TenTabsMemoryAgainstOne)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    // A status of zero or more means this process was a child and ends with that status; a
    // negative one lets the benchmarks run. The three arguments match those given to bench::child:
    // home, count, output file.
    const int status = bench::childMain(argc, argv, {
        {"tabs", [](const std::vector<std::string>& a) { return a.size() == 3 && openTabs(a[0], std::stoi(a[1]), a[2]); }},
    });
    return status >= 0 ? status : bench::runThenRemove(argc, argv, folder());
}
