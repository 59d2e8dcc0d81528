// The stamp picker opened on a library holding 200 custom stamps (512 x 256 PNG pictures with
// transparency), in one warm process: from the turn that makes the picker and shows its
// "Custom" tab until the first screen of cells holds its pictures and the window has been drawn
// once, against libpng alone decoding all 200 files into RGBA buffers on one thread. Counters:
// the pair, the main run loop's longest turn while the picker opens and fills (wall time, and
// an upper bound of its CPU time), and the cells of the first screen.
#include <benchmark/benchmark.h>
#include <png.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tools/stamps/ZELStampStyleController.h"

namespace {

constexpr int kStamps = 200;

const std::filesystem::path& folder() {
    static const auto path = bench::folder("stamps");
    return path;
}

// 200 different pictures: a coloured rounded badge with its number on a transparent ground.
std::vector<std::string> writeStamps() {
    const auto directory = folder() / "stamps";
    std::filesystem::create_directories(directory);
    std::vector<std::string> paths;
    for (int i = 0; i < kStamps; ++i) {
        auto context = graphics::Context::makeBitmap({512, 256}, 1);
        context->setFillColor(graphics::Color::rgb((i % 7) / 7.0f, (i % 11) / 11.0f, 0.6f, 0.85f));
        context->fillRect({16, 16, 480, 224});
        context->setFillColor(graphics::Color::rgb(1, 1, 1, 1));
        context->fillRect({40.0f + float(i % 50), 60, 300, 40});
        context->setFillColor(graphics::Color::rgb(0, 0, 0, 1));
        context->drawString("Stamp " + std::to_string(i + 1), {48, 120, 400, 80}, graphics::Font("Helvetica", 48),
                            graphics::TextAlignment::Left);
        char name[32];
        std::snprintf(name, sizeof name, "stamp_%03d.png", i);
        const auto path = (directory / name).string();
        const auto bytes = context->makeImage()->pngData();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return {};
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        paths.push_back(path);
    }
    return paths;
}

double threadCPUSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The peer: every file decoded to RGBA by libpng's simplified reader, one after another.
bool decodeAllWithLibpng(const std::vector<std::string>& paths) {
    std::size_t bytes = 0;
    for (const auto& path : paths) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
        image.format = PNG_FORMAT_RGBA;
        std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
        const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        png_image_free(&image);
        if (!ok) return false;
        bytes += pixels.size();
    }
    benchmark::DoNotOptimize(bytes);
    return true;
}

// Ours: the picker made and its "Custom" tab shown in one posted turn, the loop run until every
// cell of the first screen holds its picture, then the window drawn in a turn of its own.
// Afterwards (untimed) the decodes still running are let finish, so the peer runs alone.
struct Opening {
    bool ok = false;
    int firstScreen = 0;
    double seconds = 0, cpuSeconds = 0;  // until the first screen was drawn
};

Opening openPicker(const std::shared_ptr<ui::Window>& window, ui::HeadlessHost& host) {
    Opening result;
    const double cpu = bench::processCPUSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<ZELStampStyleController> picker;
    auto& loop = foundation::RunLoop::main();
    bool opened = false, drawn = false;
    foundation::dispatchAsync(foundation::mainQueue(), [&] {
        picker = std::make_shared<ZELStampStyleController>((folder() / "stamps").string());
        window->addSubview(std::static_pointer_cast<ui::View>(picker->view()->shared_from_this()));
        picker->didChangeSegmentControl(1);
        opened = true;
    });
    auto firstScreenShown = [&] {
        if (!opened) return false;
        auto* grid = picker->gridView();
        const auto visible = grid->visibleItems();
        if (visible.empty() || grid->cellCount() != kStamps) return false;
        for (int i : visible)
            if (!grid->cellContent(i)->image()) return false;
        result.firstScreen = int(visible.size());
        return true;
    };
    loop.runUntil(firstScreenShown, 30);
    if (!firstScreenShown()) return result;
    foundation::dispatchAsync(foundation::mainQueue(), [&] { drawn = host.render() != nullptr; });
    loop.runUntil([&] { return drawn; }, 30);
    result.ok = drawn;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpuSeconds = bench::processCPUSeconds() - cpu;
    // Untimed from here (the turns still watched): the rest decoded before the picker goes.
    loop.runUntil([&] { return picker->pendingDecodes() == 0; }, 60);
    picker->view()->removeFromSuperview();
    return result;
}

void BM_StampPickerFirstScreenVsLibpng(benchmark::State& state) {
    setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1);
    setenv("LUMORA_HOME", (folder() / "home").c_str(), 1);
    ui::Screen::mainScreen().setScale(2);
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    const auto paths = writeStamps();
    if (int(paths.size()) != kStamps) {
        state.SkipWithError("no stamps written");
        return;
    }
    auto window = std::make_shared<ui::Window>(graphics::Rect{0, 0, 320, 460});
    ui::HeadlessHost host(window);
    double longest = 0, longestCPU = 0;
    int firstScreen = 0;
    for (auto _ : state) {
        bench::Series ours, peer;
        const auto oursOnce = [&](bench::Series* into) {
            auto& loop = foundation::RunLoop::main();
            // The main thread's CPU time since the previous turn ended bounds each turn's CPU
            // time from above: on a loaded machine the wall time of a turn includes waiting.
            double lastCPU = threadCPUSeconds();
            if (into)
                loop.setTurnObserver([&](double seconds) {
                    const double cpuNow = threadCPUSeconds();
                    longest = std::max(longest, seconds);
                    longestCPU = std::max(longestCPU, cpuNow - lastCPU);
                    lastCPU = cpuNow;
                });
            const Opening opening = openPicker(window, host);
            loop.setTurnObserver(nullptr);
            if (!opening.ok) return false;
            if (into) {
                into->wall.push_back(opening.seconds);
                into->cpu.push_back(opening.cpuSeconds);
            }
            firstScreen = opening.firstScreen;
            return true;
        };
        const auto peerOnce = [&](bench::Series* into) {
            const double cpu = bench::processCPUSeconds();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = decodeAllWithLibpng(paths);
            if (into) {
                into->wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                into->cpu.push_back(bench::processCPUSeconds() - cpu);
            }
            return ok;
        };
        bench::inTurn(state, oursOnce, peerOnce, "libpng");
    }
    state.counters["ours_longest_turn_ms"] = longest * 1000;
    state.counters["ours_longest_turn_cpu_ms"] = longestCPU * 1000;
    state.counters["first_screen_cells"] = firstScreen;
    state.counters["stamps"] = kStamps;
}

}  // namespace

BENCHMARK(BM_StampPickerFirstScreenVsLibpng)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, folder()); }
