// Launching the application with a 1,000-page document until its first page is drawn in the
// window, against mutool drawing page 1 at the window's size; both are whole processes timed
// from start to exit, and both end by writing that picture as a PNG. Ours is
// programs/viewer_open_ours (linking what the application links: the application's delegate in
// an SDL window under the offscreen driver, handed the file as at launch, ending as soon as
// page 1's own picture shows, uncovered, without the settling pause of the application's
// --screenshot) on a home
// copied afresh before each run from one the application was launched on once (its first-run
// set-up done), so every run is a first open: the document is imported, its database made and
// no snapshot is stored. The peer is `mutool draw -w W -h H -o out.png doc.pdf 1` with the
// window's size in pixels (read from our picture beforehand).
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"

namespace {

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("viewer-open");
    return path;
}

// Letter pages with a line of text and a box each.
std::string document(int pages) {
    const std::string path = (benchFolder() / "Thousand.pdf").string();
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < pages; ++i) {
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.9);
        cairo_rectangle(cr, 72, 200 + (i % 400), 220, 160);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 24);
        cairo_move_to(cr, 72, 100);
        const std::string text = "Page " + std::to_string(i + 1);
        cairo_show_text(cr, text.c_str());
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return path;
}

// Width and height of a PNG file from its header; zeros when it is not one.
std::pair<int, int> pngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[1] != 'P' || header[2] != 'N') return {0, 0};
    const auto big = [&](int at) {
        return int(std::uint32_t(header[at]) << 24 | std::uint32_t(header[at + 1]) << 16 |
                   std::uint32_t(header[at + 2]) << 8 | std::uint32_t(header[at + 3]));
    };
    return {big(16), big(20)};
}

void BM_FirstOpenUntilFirstPageDrawn(benchmark::State& state) {
    const std::string pdf = document(1000);
    const std::string home = (benchFolder() / "home").string();
    const std::string ours = (benchFolder() / "ours.png").string(), peer = (benchFolder() / "peer.png").string();
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("LUMORA_HOME", home.c_str(), 1);
    const std::string launched = (benchFolder() / "launched").string();
    const auto freshHome = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        std::filesystem::copy(launched, home, std::filesystem::copy_options::recursive, ignored);
    };
    double wall = 0, cpu = 0;
    std::filesystem::create_directories(home);
    if (!bench::runProcesses({{LUMORA_APP, "--screenshot", ours}}, wall, cpu)) {
        state.SkipWithError("the application did not start");
        return;
    }
    std::filesystem::rename(home, launched);
    const bench::Command app = {OPEN_OURS, pdf, ours};
    freshHome();
    if (!bench::runProcesses({app}, wall, cpu)) {
        state.SkipWithError("the application did not open the document");
        return;
    }
    const auto [width, height] = pngSize(ours);
    if (width <= 0 || height <= 0) {
        state.SkipWithError("no picture from the application");
        return;
    }
    const bench::Command mutool = {"mutool", "draw", "-q", "-w", std::to_string(width), "-h", std::to_string(height),
                                   "-o", peer, pdf, "1"};
    for (auto _ : state) bench::comparePair(state, {app}, {mutool}, "mutool", freshHome);
    state.counters["window_w"] = width;
    state.counters["window_h"] = height;
}
BENCHMARK(BM_FirstOpenUntilFirstPageDrawn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
