// Every page of a document drawn once at 150 dpi, ours through ZELDisplayEngine (opened on the
// file, every page drawn as one tile), against
//   WholeProcessVsMutool        `mutool draw -r 150` of the same file, both whole processes,
//   WholeProcessVsPopplerGlib   plain poppler_page_render of the same pages, both whole processes
//                               (this program started again for each side),
//   InProcessVsPopplerGlib      the same two in this warm process, in turn; it also counts the
//                               pages whose pixels differ from poppler-glib's (pdftocairo's device).
// Each run opens the document and draws every page; each pair reports median, p90 and ratio
// over 20 runs a side. PeakMemory runs the Engine and
// PopplerGlib loops once each in a fresh process and reports its peak resident size above its
// size before the loop. SoftMaskInPattern draws one page whose tiling pattern paints
// through a soft mask 1,000 times and reports the resident size after 10 and after 1,000 draws.
//
// Documents: text pages, vector art and a scanned image per page (generated at start-up with
// cairo), 1,000 and 10,000 trivial pages, and a typeset manual with embedded Type1 fonts from a Debian
// documentation package when one is installed.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PDFEngines/ZELDisplayEngine.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Screen.h"

namespace {

constexpr double kDPI = 150;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("pages");
    return path;
}

void drawText(cairo_t* cr, int page) {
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
}

void drawVector(cairo_t* cr, int page) {
    cairo_set_line_width(cr, 1.5);
    for (int i = 0; i < 300; ++i) {
        const double x = 40 + (i * 37 + page * 11) % 500, y = 60 + (i * 53 + page * 7) % 680;
        cairo_move_to(cr, x, y);
        cairo_curve_to(cr, x + 40, y - 60, x + 90, y + 60, x + 130, y);
        cairo_set_source_rgba(cr, (i % 5) / 5.0, (i % 3) / 3.0, 0.6, 0.8);
        cairo_stroke(cr);
    }
    for (int i = 0; i < 60; ++i) {
        cairo_arc(cr, 60 + (i * 83) % 500, 80 + (i * 131) % 640, 10 + i % 30, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 0.9, 0.4, (i % 7) / 7.0, 0.5);
        cairo_fill(cr);
    }
}

// A 150 dpi greyscale "scan" as a JPEG, as scanners write them.
void drawScan(cairo_t* cr, int page) {
    static const std::vector<std::uint8_t> jpeg = [] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1275, 1650);
        cairo_t* c = cairo_create(s);
        cairo_set_source_rgb(c, 0.95, 0.94, 0.9);
        cairo_paint(c);
        drawText(c, 0);
        cairo_destroy(c);
        auto image = graphics::Image::adopt(s);
        return image->jpegData(0.75f);
    }();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1275, 1650);
    auto* copy = new std::vector<std::uint8_t>(jpeg);
    cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, copy->data(), copy->size(),
                                [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, copy);
    cairo_save(cr);
    cairo_scale(cr, 72 / kDPI, 72 / kDPI);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
    (void)page;
}

void drawTrivial(cairo_t* cr, int page) {
    cairo_rectangle(cr, 72, 72 + page % 600, 200, 100);
    cairo_fill(cr);
}

std::string generate(const char* name, int pages, void (*draw)(cairo_t*, int)) {
    const std::string file = (benchFolder() / name).string();
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < pages; ++i) {
        draw(cr, i);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return file;
}

enum Kind { kText, kVector, kScanned, kTrivial, kManyTrivial, kTypeset, kKinds };
const char* const kKindNames[kKinds] = {"text", "vector", "scanned", "trivial-1000", "trivial-10000", "typeset"};

const std::string& documentOf(int kind) {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> out(kKinds);
        out[kText] = generate("text.pdf", 50, drawText);
        out[kVector] = generate("vector.pdf", 50, drawVector);
        out[kScanned] = generate("scanned.pdf", 20, drawScan);
        out[kTrivial] = generate("trivial.pdf", 1000, drawTrivial);
        out[kManyTrivial] = generate("trivial-10000.pdf", 10000, drawTrivial);
        for (const char* manual : {"/usr/share/doc/libtasn1-doc/libtasn1.pdf",
                                   "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"})
            if (std::filesystem::exists(manual)) {
                out[kTypeset] = manual;
                break;
            }
        return out;
    }();
    return paths[kind];
}

void drawEveryPageWithEngine(const std::string& path) {
    ZELDisplayEngine engine(path);
    const float zoom = float(kDPI / 72 / graphics::Screen::scale());
    for (int page = 0; page < engine.pageCount(); ++page) {
        const graphics::Rect box = engine.pageMediaBox(page);
        benchmark::DoNotOptimize(engine.newTileImageWithPageNo(page, {0, 0, box.width(), box.height()}, zoom, 0));
    }
}

// Pixels covering `length`, rounded up as the engine rounds them (so 792 points at 150 dpi give
// 1,650 rows, not one more from the arithmetic's error).
int pixels(double length) { return int(std::ceil(length - 1e-3)); }

// A page drawn by poppler-glib at 150 dpi on white, as pdftocairo draws it.
cairo_surface_t* popplerPageImage(PopplerDocument* doc, int index) {
    const double scale = kDPI / 72;
    PopplerPage* page = poppler_document_get_page(doc, index);
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels(w * scale), pixels(h * scale));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    g_object_unref(page);
    return surface;
}

void drawEveryPageWithPoppler(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (!doc) return;
    for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) cairo_surface_destroy(popplerPageImage(doc, i));
    g_object_unref(doc);
}

bool skipMissing(benchmark::State& state, const std::string& path) {
    if (!path.empty()) return false;
    state.SkipWithError("no such document on this machine");
    return true;
}

// Whole processes from start to exit: ours (this program drawing every page through the
// engine) against `mutool draw` of the same pages at the same resolution, single-threaded,
// writing nothing.
void BM_WholeProcessVsMutool(benchmark::State& state) {
    const std::string& path = documentOf(int(state.range(0)));
    if (skipMissing(state, path)) return;
    state.SetLabel(kKindNames[state.range(0)]);
    for (auto _ : state)
        bench::comparePair(state, {bench::child("engine", {path})},
                           {{"mutool", "draw", "-q", "-r", std::to_string(int(kDPI)), path}}, "mutool");
}

// The same against this program drawing every page with plain poppler-glib.
void BM_WholeProcessVsPopplerGlib(benchmark::State& state) {
    const std::string& path = documentOf(int(state.range(0)));
    if (skipMissing(state, path)) return;
    state.SetLabel(kKindNames[state.range(0)]);
    for (auto _ : state)
        bench::comparePair(state, {bench::child("engine", {path})}, {bench::child("poppler", {path})}, "poppler_glib");
}

// Pages whose pixels differ between the engine and poppler-glib's own drawing (the device
// pdftocairo draws with), every page at 150 dpi on white.
int pagesDifferingFromPoppler(const std::string& path) {
    ZELDisplayEngine engine(path);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (!doc) return -1;
    const float zoom = float(kDPI / 72 / graphics::Screen::scale());
    int differing = 0;
    for (int i = 0; i < engine.pageCount(); ++i) {
        const graphics::Rect box = engine.pageMediaBox(i);
        const auto ours = engine.newTileImageWithPageNo(i, {0, 0, box.width(), box.height()}, zoom, 0);
        cairo_surface_t* theirs = popplerPageImage(doc, i);
        const int width = cairo_image_surface_get_width(theirs), height = cairo_image_surface_get_height(theirs);
        cairo_surface_t* mine = ours ? ours->cairoSurface() : nullptr;
        bool same = mine && cairo_image_surface_get_width(mine) == width && cairo_image_surface_get_height(mine) == height;
        for (int y = 0; same && y < height; ++y)
            same = std::memcmp(cairo_image_surface_get_data(mine) + y * cairo_image_surface_get_stride(mine),
                               cairo_image_surface_get_data(theirs) + y * cairo_image_surface_get_stride(theirs),
                               std::size_t(width) * 4) == 0;
        differing += !same;
        cairo_surface_destroy(theirs);
    }
    g_object_unref(doc);
    return differing;
}

// Both in this warm process after one untimed pass each: each run opens the document and draws
// every page, the two sides in turn; CPU time is the process's over each side's run.
void BM_InProcessVsPopplerGlib(benchmark::State& state) {
    const std::string& path = documentOf(int(state.range(0)));
    if (skipMissing(state, path)) return;
    state.SetLabel(kKindNames[state.range(0)]);
    for (auto _ : state)
        bench::compareInProcess(
            state, [&] { return drawEveryPageWithEngine(path), true; },
            [&] { return drawEveryPageWithPoppler(path), true; }, "poppler_glib");
    state.counters["pages_differing_from_poppler"] = pagesDifferingFromPoppler(path);
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long statusKiB(const char* field) {
    long value = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, length) == 0) value = std::atol(line + length);
        std::fclose(f);
    }
    return value;
}

// The peak resident size of a fresh process running `work`, above its size when it started:
// this program started again with kPeakFlag, so no heap left over from earlier benchmarks hides
// the allocations. The child resets its peak first (clear_refs 5) and prints the difference.
constexpr const char* kPeakFlag = "--peak-of";

long peakAboveStartKiB(void (*work)(const std::string&), const std::string& path) {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const long before = statusKiB("VmRSS:");
    work(path);
    return statusKiB("VmHWM:") - before;
}

double childPeakMiB(const char* which, const std::string& path) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        ::execl("/proc/self/exe", "bench_render_pages", kPeakFlag, which, path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char text[64] = {};
    const ssize_t n = pid < 0 ? -1 : ::read(fds[0], text, sizeof text - 1);
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return n > 0 ? std::atof(text) / 1024 : -1;
}

void BM_PeakMemory(benchmark::State& state) {
    const std::string& path = documentOf(int(state.range(0)));
    if (skipMissing(state, path)) return;
    state.SetLabel(kKindNames[state.range(0)]);
    double engine = 0, poppler = 0;
    for (auto _ : state) {
        engine = childPeakMiB("engine", path);
        poppler = childPeakMiB("poppler", path);
    }
    state.counters["engine_MiB"] = engine;
    state.counters["poppler_MiB"] = poppler;
    state.counters["ratio"] = poppler > 0 ? engine / poppler : 0;
}

// One page filled with a tiling pattern whose cell paints through a luminosity soft mask.
std::string softMaskInPatternPDF() {
    const std::string cell = "/G1 gs 1 0 0 rg 0 0 100 100 re f";
    const std::string mask = "0.3 g 0 0 50 100 re f 0.9 g 50 0 50 100 re f";
    const std::string page = "/Pattern cs /P1 scn 0 0 612 792 re f";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Pattern << /P1 5 0 R >> >> >>",
        pdfobjects::stream("", page),
        pdfobjects::stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] /XStep 100 "
                           "/YStep 100 /Resources << /ExtGState << /G1 << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>",
                           cell),
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >>",
                           mask)};
    const std::string out = pdfobjects::assemble(objects);
    const std::string path = (benchFolder() / "softmask.pdf").string();
    std::ofstream(path, std::ios::binary) << out;
    return path;
}

void BM_SoftMaskInPattern(benchmark::State& state) {
    ZELDisplayEngine engine(softMaskInPatternPDF());
    const float zoom = float(kDPI / 72 / graphics::Screen::scale());
    long after10 = 0, after1000 = 0;
    for (auto _ : state) {
        for (int i = 1; i <= 1000; ++i) {
            benchmark::DoNotOptimize(engine.newTileImageWithPageNo(0, {0, 0, 612, 792}, zoom, 0));
            if (i == 10) after10 = residentKiB();
        }
        after1000 = residentKiB();
    }
    state.counters["rss_after_10_MiB"] = double(after10) / 1024;
    state.counters["rss_after_1000_MiB"] = double(after1000) / 1024;
}

void kinds(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < kKinds; ++kind) b->Arg(kind);
    b->Unit(benchmark::kMillisecond);
}

// The page kinds, without the documents of many trivial pages (their cost is opening, which
// document_open measures).
void pageKinds(benchmark::internal::Benchmark* b) {
    for (int kind : {kTypeset, kText, kVector, kScanned}) b->Arg(kind);
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

BENCHMARK(BM_WholeProcessVsMutool)->Apply(pageKinds);
BENCHMARK(BM_WholeProcessVsPopplerGlib)->Apply(pageKinds);
BENCHMARK(BM_InProcessVsPopplerGlib)->Apply(pageKinds)->Arg(kTrivial);
BENCHMARK(BM_PeakMemory)->Apply(kinds)->Iterations(1);
BENCHMARK(BM_SoftMaskInPattern)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int status = bench::childMain(argc, argv, {
        {"engine", [](const std::vector<std::string>& args) { return args.size() == 1 && (drawEveryPageWithEngine(args[0]), true); }},
        {"poppler", [](const std::vector<std::string>& args) { return args.size() == 1 && (drawEveryPageWithPoppler(args[0]), true); }},
    });
    if (status >= 0) return status;
    if (argc == 4 && std::strcmp(argv[1], kPeakFlag) == 0) {
        const bool engine = std::strcmp(argv[2], "engine") == 0;
        std::printf("%ld\n", peakAboveStartKiB(engine ? drawEveryPageWithEngine : drawEveryPageWithPoppler, argv[3]));
        return 0;
    }
    return bench::runThenRemove(argc, argv, benchFolder());
}
