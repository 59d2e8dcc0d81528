// Paging through 200 pages with the mouse wheel in the application's window (SDL's offscreen
// driver, or the one LUMORA_BENCH_VIDEODRIVER names, e.g. x11 on the server DISPLAY names; the
// vertical paging mode), one notch a page, in one process:
//   - every main-thread turn (one pass of the window's loop: events, the main run loop's due
//     work and the redraw) is timed; the longest is the figure (goal 8 ms at most);
//   - per page, the time from the canvas coming to rest on it until its sharp tile is shown,
//     against poppler_page_render of the same page at the tile's scale into an image surface of
//     the tile's size, in the same process, each page rendered by the peer right after ours
//     showed it, so both sides meet the same machine (goal 1.2x at most). The time from the
//     notch to the sharp tile, glide included, is reported beside it.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PageViewBench.h"
#include "app/delegate/ZELAppDelegate.h"
#include "app/settings/UserDefaultsKeys.h"
#include "library/ZELHomeVC.h"
#include "pageview/ZELPDFPageView.h"
#include "pageview/ZELScrollView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLEncoding.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/host/SDLHost.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/window/ZELDocumentTabBarController.h"

namespace {

constexpr int kPages = 200;
using Clock = std::chrono::steady_clock;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("viewer-paging");
    return path;
}

// Letter pages of text with a filled box, one more than the walk turns to.
std::string document() {
    const std::string path = (benchFolder() / "Pages.pdf").string();
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    for (int i = 0; i <= kPages; ++i) {
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.9);
        cairo_rectangle(cr, 72, 600 - (i % 300), 220, 120);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int line = 0; line < 50; ++line) {
            cairo_move_to(cr, 54, 60 + 13 * line);
            const std::string text = "Page " + std::to_string(i + 1) + ", line " + std::to_string(line + 1) +
                                     ": the quick brown fox jumps over the lazy dog by the river bank";
            cairo_show_text(cr, text.c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return path;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void pushWheelDown(host::SDLHost& sdl) {
    const graphics::Rect screen = ui::Screen::mainScreen().bounds();
    const graphics::Point at = sdl.windowPosition({screen.size.width / 3, screen.size.height / 2});
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(sdl.sdlWindow());
    e.wheel.y = -1;
    e.wheel.preciseY = -1;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = int(std::lround(at.x));
    e.wheel.mouseY = int(std::lround(at.y));
    SDL_PushEvent(&e);
}

// The calling thread's CPU time, in seconds.
double threadCPU() {
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Walk {
    double longestTurn = 0;
    // The main thread's own CPU time in its longest turn: on a loaded machine a turn's wall
    // time also holds the time other processes had the core.
    double longestTurnCPU = 0;
    int longestTurnCPUPage = 0;
    int turnsOver8ms = 0, turnsOver8msCPU = 0, turns = 0;
    std::vector<double> restToSharp, notchToSharp;
    std::vector<std::pair<int, int>> tileSizes;  // pixels, per page
};

void BM_WheelPagingInTheWindow(benchmark::State& state) {
    const std::string pdf = document();
    const std::string home = (benchFolder() / "home").string(), bundle = (benchFolder() / "bundle").string();
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(bundle + "/PDFs");
    const char* driver = std::getenv("LUMORA_BENCH_VIDEODRIVER");
    ::setenv("SDL_VIDEODRIVER", driver && *driver ? driver : "offscreen", 1);
    ::setenv("LUMORA_HOME", home.c_str(), 1);
    ::setenv("LUMORA_RESOURCES", bundle.c_str(), 1);
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setInteger(1, settings::kZELSettingPageTurning);
    defaults.setInteger(1, settings::kTutorialLongPressToolbar);
    defaults.setBool(true, settings::kZELDisablePopupTips);

    auto sdl = host::SDLHost::open(1);
    if (!sdl) {
        state.SkipWithError("no window");
        return;
    }
    auto delegate = std::make_unique<ZELAppDelegate>();
    delegate->setLaunchURLs({"file://" + foundation::urlEncodedString(pdf, "/")});
    auto& app = ui::Application::sharedApplication();
    app.setDelegate(delegate.get());
    app.finishLaunching();
    const auto reader = [&]() -> ZELDocumentController* {
        auto* homeVC = delegate->homeVC();
        auto* host = homeVC ? homeVC->documentController() : nullptr;
        return host && host->hasPage() ? host->selectedDocument() : nullptr;
    };
    const auto start = Clock::now();
    while (!reader() && since(start) < 60) sdl->runOnce(0.01);
    if (!reader()) {
        state.SkipWithError("the document did not open");
        return;
    }
    ZELDocumentController& document = *reader();

    // The peer: the same page at the same size, rendered in turn with ours.
    GError* error = nullptr;
    const std::string uri = "file://" + pdf;
    PopplerDocument* poppler = poppler_document_new_from_file(uri.c_str(), nullptr, &error);
    if (!poppler) {
        if (error) g_error_free(error);
        state.SkipWithError("poppler cannot open the document");
        return;
    }
    std::vector<double> peer;
    const auto peerRender = [&](int page, int width, int height) {
        const auto begin = Clock::now();
        PopplerPage* p = poppler_document_get_page(poppler, page);
        double w = 0, h = 0;
        poppler_page_get_size(p, &w, &h);
        cairo_surface_t* surface = pageviewbench::popplerRegion(p, {0, 0, float(w), float(h)}, width / w, width, height);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
        g_object_unref(p);
        peer.push_back(since(begin));
    };
    const auto sharp = [&](int page) {
        ZELPDFPageView* view = document.pageViewForPageNumber(page);
        return view && view->imageView()->tiledImage() ? view : nullptr;
    };
    while (!sharp(0) && since(start) < 60) sdl->runOnce(0.01);

    Walk walk;
    int walkedPage = 0;
    const auto turn = [&] {
        const auto begin = Clock::now();
        const double cpuBegin = threadCPU();
        sdl->runOnce(0);
        const double seconds = since(begin), cpu = threadCPU() - cpuBegin;
        walk.longestTurn = std::max(walk.longestTurn, seconds);
        walk.turnsOver8ms += seconds > 0.008;
        walk.turnsOver8msCPU += cpu > 0.008;
        if (cpu > walk.longestTurnCPU) {
            walk.longestTurnCPU = cpu;
            walk.longestTurnCPUPage = walkedPage;
        }
        ++walk.turns;
        ::usleep(500);  // the workers' time; not part of a turn
    };
    for (auto _ : state) {
        for (int page = 1; page <= kPages; ++page) {
            walkedPage = page;
            pushWheelDown(*sdl);
            const auto notch = Clock::now();
            const float pageHeight = document.canvas()->bounds().size.height;
            const auto atRest = [&] {
                return document.currentPage() == page && !document.canvas()->isDecelerating() &&
                       std::abs(document.canvas()->contentOffset().y - page * pageHeight) < 0.5f;
            };
            while (!atRest() && since(notch) < 10) turn();
            const auto rest = Clock::now();
            ZELPDFPageView* view = nullptr;
            while (!(view = sharp(page)) && since(notch) < 20) turn();
            if (!view) {
                state.SkipWithError(("page " + std::to_string(page + 1) + " never became sharp").c_str());
                break;
            }
            walk.restToSharp.push_back(since(rest));
            walk.notchToSharp.push_back(since(notch));
            const auto tile = view->imageView()->tiledImage();
            walk.tileSizes.emplace_back(tile->pixelWidth(), tile->pixelHeight());
            peerRender(page, tile->pixelWidth(), tile->pixelHeight());
        }
        state.SetIterationTime(since(start));
    }
    sdl->input()->closed();
    app.setDelegate(nullptr);
    delegate.reset();
    g_object_unref(poppler);
    if (walk.tileSizes.size() != std::size_t(kPages)) return;

    bench::Series ours{walk.restToSharp, {}}, popplerSide{peer, {}};
    bench::reportPair(state, ours, popplerSide, "poppler");
    const bench::Figures glide = bench::figures(walk.notchToSharp);
    state.counters["notch_to_sharp_median_ms"] = glide.median * 1000;
    state.counters["notch_to_sharp_p90_ms"] = glide.p90 * 1000;
    state.counters["longest_turn_ms"] = walk.longestTurn * 1000;
    state.counters["turns_over_8ms"] = walk.turnsOver8ms;
    state.counters["turns"] = walk.turns;
    state.counters["longest_turn_cpu_ms"] = walk.longestTurnCPU * 1000;
    state.counters["turns_over_8ms_cpu"] = walk.turnsOver8msCPU;
    std::printf("  longest main-thread turn %.1f ms (%d of %d over 8 ms); notch to sharp %.1f ms (p90 %.1f)\n",
                walk.longestTurn * 1000, walk.turnsOver8ms, walk.turns, glide.median * 1000, glide.p90 * 1000);
    std::printf("  longest main-thread turn in its own CPU time %.1f ms, paging to page %d (%d turns over 8 ms)\n",
                walk.longestTurnCPU * 1000, walk.longestTurnCPUPage + 1, walk.turnsOver8msCPU);
}
BENCHMARK(BM_WheelPagingInTheWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
