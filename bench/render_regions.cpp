// Page regions rendered through ZELDisplayEngine at zoom 1, 2 and 4, and the same regions
// rendered by pdftocairo and mutool draw for comparison. The document (100 pages of text
// and vector art) is generated at start-up.
//
// Output pixels are zoom x screen scale (2) per point, so the resolutions are 144, 288
// and 576 dpi. Each region is what a 768 x 1024 point screen shows of the page: the whole
// page at zoom 1, a 384 x 512 and a 192 x 256 page-space region at zoom 2 and 4. The
// external tools render a copy of the document whose crop box is the region; they run
// once per batch of pages and write PNG files (mutool can also render without output).
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "PDFEngines/ZELDisplayEngine.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Screen.h"

namespace {

constexpr int kPages = 100;
constexpr int kBatch = 20;  // pages per run of an external tool

graphics::Rect regionForZoom(int zoom) {
    if (zoom == 1) return {0, 0, 612, 792};
    const float w = 768.0f / zoom, h = 1024.0f / zoom;
    return {100, 792 - 100 - h, w, h};
}

void drawPage(cairo_t* cr, int page) {
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    for (int line = 0; line < 58; ++line) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Page %d line %d: the quick brown fox jumps over the lazy dog, then rests by the river.",
                      page + 1, line + 1);
        cairo_move_to(cr, 54, 60 + line * 12);
        cairo_show_text(cr, text);
    }
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 18);
    cairo_move_to(cr, 54, 40);
    cairo_show_text(cr, "Region rendering benchmark");

    cairo_set_line_width(cr, 1.5);
    for (int i = 0; i < 40; ++i) {
        const double x = 60 + (i * 37 + page * 11) % 480, y = 120 + (i * 53 + page * 7) % 600;
        cairo_move_to(cr, x, y);
        cairo_curve_to(cr, x + 40, y - 60, x + 90, y + 60, x + 130, y);
        cairo_set_source_rgba(cr, (i % 5) / 5.0, (i % 3) / 3.0, 0.6, 0.8);
        cairo_stroke(cr);
    }
    for (int i = 0; i < 12; ++i) {
        cairo_rectangle(cr, 70 + i * 40, 700 - (i % 4) * 30, 30, 20);
        cairo_set_source_rgba(cr, 0.2, 0.5, (i % 4) / 4.0, 0.5);
        cairo_fill(cr);
    }
    cairo_arc(cr, 480, 160, 50, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.9, 0.4, 0.1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
}

std::string run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0 ? "" : command;
}

struct Documents {
    std::filesystem::path dir;
    std::string original;
    std::string cropped[5];  // by zoom 1, 2, 4
    std::unique_ptr<ZELDisplayEngine> engine;

    Documents() {
        dir = std::filesystem::temp_directory_path() / ("lumora-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        original = (dir / "doc.pdf").string();
        cairo_surface_t* surface = cairo_pdf_surface_create(original.c_str(), 612, 792);
        cairo_t* cr = cairo_create(surface);
        for (int page = 0; page < kPages; ++page) {
            drawPage(cr, page);
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);

        // Copies whose crop box is the region, for the tools that cannot clip.
        std::ifstream in(original, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int zoom : {1, 2, 4}) {
            const graphics::Rect r = regionForZoom(zoom);
            std::ostringstream box;
            box << "/MediaBox [ 0 0 612 792 ] /CropBox [ " << r.minX() << " " << r.minY() << " " << r.maxX() << " "
                << r.maxY() << " ]";
            std::string edited = bytes;
            for (size_t at = 0; (at = edited.find("/MediaBox [ 0 0 612 792 ]", at)) != std::string::npos;) {
                edited.replace(at, 25, box.str());
                at += box.str().size();
            }
            const std::string raw = (dir / ("raw" + std::to_string(zoom) + ".pdf")).string();
            cropped[zoom] = (dir / ("crop" + std::to_string(zoom) + ".pdf")).string();
            std::ofstream(raw, std::ios::binary) << edited;
            std::system(("qpdf '" + raw + "' '" + cropped[zoom] + "' >/dev/null 2>&1").c_str());
        }
        engine = std::make_unique<ZELDisplayEngine>(original);
    }
    ~Documents() {
        if (!std::getenv("LUMORA_BENCH_KEEP")) std::filesystem::remove_all(dir);
    }
};

Documents& documents() {
    static Documents docs;
    return docs;
}

void BM_DisplayEngineRegion(benchmark::State& state) {
    const int zoom = int(state.range(0));
    auto& engine = *documents().engine;
    const graphics::Rect region = regionForZoom(zoom);
    // LUMORA_BENCH_KEEP=1 keeps the documents and one rendered region per zoom for a look.
    if (std::getenv("LUMORA_BENCH_KEEP")) {
        auto image = engine.newTileImageWithPageNo(0, region, float(zoom), 0);
        if (image) image->writePNG((documents().dir / ("engine" + std::to_string(zoom) + ".png")).string());
    }
    int page = 0;
    for (auto _ : state) {
        auto image = engine.newTileImageWithPageNo(page, region, float(zoom), 0);
        if (!image) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(image);
        page = (page + 1) % kPages;
    }
    state.counters["px"] = double(region.width() * region.height() * zoom * zoom * 4);
}
BENCHMARK(BM_DisplayEngineRegion)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// One external run renders kBatch pages; the reported time is per page.
void runBatches(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!run(command).empty()) state.SkipWithError(command.c_str());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / kBatch);
    }
}

void BM_PdftocairoRegion(benchmark::State& state) {
    const int zoom = int(state.range(0));
    const auto& docs = documents();
    runBatches(state, "pdftocairo -png -cropbox -r " + std::to_string(144 * zoom) + " -f 1 -l " + std::to_string(kBatch) +
                          " '" + docs.cropped[zoom] + "' '" + (docs.dir / "pc").string() + "'");
}
BENCHMARK(BM_PdftocairoRegion)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MutoolRegion(benchmark::State& state) {
    const int zoom = int(state.range(0));
    const auto& docs = documents();
    runBatches(state, "mutool draw -q -r " + std::to_string(144 * zoom) + " -o '" + (docs.dir / "mu%d.png").string() +
                          "' '" + docs.cropped[zoom] + "' 1-" + std::to_string(kBatch));
}
BENCHMARK(BM_MutoolRegion)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Without an output file mutool renders and discards the pixels, like the engine's tile.
void BM_MutoolRegionNoOutput(benchmark::State& state) {
    const int zoom = int(state.range(0));
    const auto& docs = documents();
    runBatches(state, "mutool draw -q -r " + std::to_string(144 * zoom) + " '" + docs.cropped[zoom] + "' 1-" +
                          std::to_string(kBatch));
}
BENCHMARK(BM_MutoolRegionNoOutput)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
