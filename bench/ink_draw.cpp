// A page of 1,000 Ink annotations of 200 points each (made by `mutool run`, empty content),
// drawn whole at zoom 1 and 4, both sides in this warm process on this thread, in turn:
//   ours   the factory's drawers of every annotation into a white bitmap through the page
//          transform (drawers made anew each run, as the page layers do),
//   peer   poppler_page_render of the same page (its appearance streams) into a white surface
//          of the same size.
// Each run draws the page once; the pair reports median, p90, CPU and ratio over 20 runs a side.
// Ink: the strokes as the ink tool writes them (Bezier smoothing); Realistic: the same strokes
// with an "InkWidthList" of one width factor per point (variable-width ink).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <poppler.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "PDFEngines/model/ZELBaseObject.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/graphics/Context.h"

namespace {

constexpr float kWidth = 612, kHeight = 792;

// Random-walk strokes from a fixed seed; `realistic` adds a width factor per point.
const char* kScript = R"(
var out = scriptArgs[0], realistic = scriptArgs[1] == "1";
var doc = new PDFDocument();
doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, null, ""));
var page = doc.loadPage(0);
var seed = 12345;
function rnd() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; }
for (var n = 0; n < 1000; ++n) {
  var x = 40 + rnd() * 530, y = 40 + rnd() * 710, angle = rnd() * 6.283, stroke = [], widths = doc.newArray();
  for (var i = 0; i < 200; ++i) {
    angle += (rnd() - 0.5) * 0.6;
    x = Math.min(600, Math.max(12, x + Math.cos(angle) * 1.5));
    y = Math.min(780, Math.max(12, y + Math.sin(angle) * 1.5));
    stroke.push([x, 792 - y]);
    widths.push(0.5 + rnd());
  }
  var a = page.createAnnotation("Ink");
  a.setColor([rnd() * 0.5, rnd() * 0.5, 0.4 + rnd() * 0.6]);
  a.setInkList([stroke]);
  var bs = doc.newDictionary(); bs.put("W", 2); a.getObject().put("BS", bs);
  a.update();
  if (realistic) { var list = doc.newArray(); list.push(widths); a.getObject().put("InkWidthList", list); }
}
doc.save(out);
)";

std::filesystem::path benchFolder() {
    static const auto folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("lumora-bench-ink-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::ofstream(path / "ink.js") << kScript;
        return path;
    }();
    return folder;
}

const std::string& inkFile(bool realistic) {
    static std::string paths[2];
    std::string& path = paths[realistic];
    if (path.empty()) {
        const auto folder = benchFolder();
        path = (folder / (realistic ? "realistic.pdf" : "ink.pdf")).string();
        const std::string command = "mutool run " + (folder / "ink.js").string() + " " + path +
                                    (realistic ? " 1" : " 0") + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) path = "/nonexistent";
    }
    return path;
}

// The page's annotations, read once (reading is not what is measured).
const std::vector<ZELPDFAnnotationPtr>& annotations(bool realistic) {
    static std::vector<ZELPDFAnnotationPtr> lists[2];
    static std::unique_ptr<ZELPDFHybridEngine> engines[2];
    auto& list = lists[realistic];
    if (list.empty()) {
        static const bool ready =
            (ZELBaseObject::registerArchivedClasses(), ZELPDFHybridEngine::setupGlobalParams(), true);
        (void)ready;
        engines[realistic] = std::make_unique<ZELPDFHybridEngine>(inkFile(realistic));
        for (const auto& object : engines[realistic]->annotationsFromPage(0))
            list.push_back(ZELPDFAnnotation::makeWithAnnot(object));
    }
    return list;
}

// Ours: every annotation's drawer into a white bitmap of the page at the zoom.
bool drawWithDrawers(const std::vector<ZELPDFAnnotationPtr>& list, float zoom) {
    const auto transform = ZELPageTransform({0, 0, kWidth, kHeight}, 0, 1);
    auto context = graphics::Context::makeBitmap({kWidth, kHeight}, zoom, true);
    if (!context) return false;
    context->setFillColor(graphics::Color::white());
    context->fillRect({0, 0, kWidth, kHeight});
    context->concatCTM(transform);
    for (const auto& annotation : list)
        if (auto drawer = ZELDrawerFactory::drawerForAnnot(annotation)) drawer->drawInContext(*context);
    benchmark::DoNotOptimize(context->data());
    return true;
}

// The peer: poppler-glib's page into a white surface of the same size.
bool drawWithPoppler(PopplerPage* page, double zoom) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(kWidth * zoom)),
                                                          int(std::ceil(kHeight * zoom)));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, zoom, zoom);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

void BM_DrawersVsPopplerGlib(benchmark::State& state) {
    const float zoom = float(state.range(0));
    const bool realistic = state.range(1) != 0;
    const auto& list = annotations(realistic);
    gchar* uri = g_filename_to_uri(inkFile(realistic).c_str(), nullptr, nullptr);
    PopplerDocument* doc = uri ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
    g_free(uri);
    if (list.size() != 1000 || !doc) {
        if (doc) g_object_unref(doc);
        state.SkipWithError("could not make the page with mutool");
        return;
    }
    PopplerPage* page = poppler_document_get_page(doc, 0);
    for (auto _ : state)
        bench::compareInProcess(
            state, [&] { return drawWithDrawers(list, zoom); }, [&] { return drawWithPoppler(page, zoom); },
            "poppler_glib");
    g_object_unref(page);
    g_object_unref(doc);
}

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"zoom", "realistic"});
    for (int realistic : {0, 1})
        for (int zoom : {1, 4}) b->Args({zoom, realistic});
    b->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
}

BENCHMARK(BM_DrawersVsPopplerGlib)->Apply(cases);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
