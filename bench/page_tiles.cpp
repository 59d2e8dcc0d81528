// Tiles of 512 x 512 pixels of one page with 100 ink strokes and 50 highlights, with their
// annotations, at zoom 1 and 2, every region of the page once per run:
//   WholeProcessVsMutool       ours: this program started again, opening the document package
//                              and drawing every region through ZELPDFPage::newTileImage with
//                              annotations; the peer: `mutool draw` of a copy of the file whose
//                              pages are the same page cut to each region (shared content and
//                              annotations) at the same resolution, single-threaded, writing
//                              nothing. Both whole processes, start to exit.
//   InProcessVsPopplerGlib     in this warm process, in turn: a new page object drawing every
//                              region (its annotations read from the database once), against a
//                              new poppler-glib page drawing the same regions with annotations
//                              into surfaces of the same size.
// Each pair reports median, p90, CPU and ratio over 20 runs a side, and the time per tile.
#include <benchmark/benchmark.h>
#include <poppler.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/graphics/Screen.h"
#include "store/DocumentModel.h"

namespace {

constexpr float kTilePixels = 512;

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("tiles");
    return path;
}

bool runScript(const std::string& script, const std::string& output) {
    const std::string file = (benchFolder() / "script.js").string();
    std::ofstream(file) << script;
    return std::system(("mutool run '" + file + "' '" + output + "' >/dev/null 2>&1").c_str()) == 0;
}

// A page of text and shapes with 100 ink strokes and 50 highlights made by mutool (with their
// appearance streams). Its coordinates are mutool's: y down from the top of the page.
const std::string& annotatedPDF() {
    static const std::string path = [] {
        const std::string out = (benchFolder() / "Document.pdf").string();
        const bool made = runScript(R"(
var doc = new PDFDocument();
var res = doc.newDictionary(); res.Font = doc.newDictionary();
res.Font.F1 = doc.addSimpleFont(new Font("Times-Roman"));
var content = "0 0 0.6 rg 60 60 200 120 re f 0.2 0.5 0.2 RG 3 w 40 40 m 570 750 l S BT /F1 11 Tf 13 TL 54 760 Td ";
for (var l = 0; l < 55; ++l) content += "(Line " + l + " of the page: the quick brown fox jumps over the lazy dog) ' ";
content += "ET";
doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, res, content));
var page = doc.loadPage(0);
for (var i = 0; i < 100; ++i) {
  var points = [], x = 30 + (i * 37) % 500, y = 40 + (i * 53) % 700;
  for (var k = 0; k < 12; ++k) points.push([x + k * 6, y + ((k * 13 + i) % 20) - 10]);
  var ink = page.createAnnotation("Ink");
  ink.setInkList([points]);
  ink.setColor([(i % 5) / 5, (i % 3) / 3, 0.7]);
  ink.setBorder(1 + i % 4);
  ink.update();
}
for (var j = 0; j < 50; ++j) {
  var top = 30 + 13 * j, left = 54 + (j * 29) % 200;
  var hl = page.createAnnotation("Highlight");
  hl.setQuadPoints([[left, top, left + 220, top, left, top + 12, left + 220, top + 12]]);
  hl.setColor([1, 1, 0]);
  hl.update();
}
page.update();
doc.save(scriptArgs[0]);
)", out);
        return made ? out : std::string();
    }();
    return path;
}

// Regions of kTilePixels square at the zoom, in page space, spread evenly over the whole page.
std::vector<graphics::Rect> regions(float zoom) {
    const float side = kTilePixels / (zoom * graphics::Screen::scale());
    const int across = int(std::ceil(612 / side)), down = int(std::ceil(792 / side));
    std::vector<graphics::Rect> out;
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < across; ++i)
            out.push_back({across > 1 ? i * (612 - side) / float(across - 1) : 0,
                           down > 1 ? j * (792 - side) / float(down - 1) : 0, side, side});
    return out;
}

// The file's page repeated, each copy cut to one region.
std::string regionsPDF(float zoom) {
    std::string boxes;
    for (const auto& r : regions(zoom))
        boxes += "[" + std::to_string(r.minX()) + "," + std::to_string(r.minY()) + "," + std::to_string(r.maxX()) +
                 "," + std::to_string(r.maxY()) + "],";
    const std::string out = (benchFolder() / ("regions-" + std::to_string(int(zoom)) + ".pdf")).string();
    const bool made = runScript("var doc = new PDFDocument('" + annotatedPDF() + R"(');
var page = doc.findPage(0), boxes = [)" + boxes + R"(];
for (var i = 0; i < boxes.length; ++i) {
  var copy = doc.newDictionary();
  copy.Type = doc.newName("Page"); copy.MediaBox = boxes[i];
  copy.Resources = page.Resources; copy.Contents = page.Contents; copy.Annots = page.Annots;
  doc.insertPage(-1, doc.addObject(copy));
}
doc.deletePage(0);
doc.save(scriptArgs[0]);
)", out);
    return made ? out : std::string();
}

const std::string& packageFolder() {
    static const std::string path = (benchFolder() / "package").string();
    return path;
}

std::shared_ptr<ZELPDFDocument> openPackage(const std::string& package) {
    return ZELPDFDocument::make(package + "/Document.pdf",
                                data::Context::makeWithStore(data::PersistentStore::open(
                                    package + "/Document.sqlite", store::documentModel())));
}

// A package on the annotated page, opened once so that its rows exist; empty when it failed.
const std::string& package() {
    static const std::string made = [] {
        if (annotatedPDF().empty()) return std::string();
        std::filesystem::create_directories(packageFolder());
        std::filesystem::copy_file(annotatedPDF(), packageFolder() + "/Document.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
        auto document = openPackage(packageFolder());
        auto page = document ? document->loadPage(0) : nullptr;
        if (!page) return std::string();
        page->loadAnnotations();
        return packageFolder();
    }();
    return made;
}

// Every region through a new page object of the open document; false when a tile is missing.
bool drawTiles(ZELPDFDocument& document, float zoom) {
    auto page = document.loadPage(0);
    if (!page) return false;
    for (const auto& tile : regions(zoom)) {
        auto image = page->newTileImage(tile, zoom, true);
        if (!image || image->image()->pixelWidth() != int(kTilePixels)) return false;
        benchmark::DoNotOptimize(image);
    }
    return true;
}

// The same regions through a new poppler-glib page, annotations included, on white.
bool drawPopplerTiles(PopplerDocument* document, float zoom) {
    PopplerPage* page = poppler_document_get_page(document, 0);
    if (!page) return false;
    const double scale = zoom * graphics::Screen::scale();
    for (const auto& tile : regions(zoom)) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kTilePixels), int(kTilePixels));
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
        cairo_translate(cr, -tile.minX(), -(792 - tile.maxY()));
        poppler_page_render(page, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
    g_object_unref(page);
    return true;
}

std::string zoomArgument(float zoom) { return std::to_string(int(zoom)); }

void BM_WholeProcessVsMutool(benchmark::State& state) {
    const float zoom = float(state.range(0));
    const std::string peer = package().empty() ? std::string() : regionsPDF(zoom);
    if (peer.empty()) {
        state.SkipWithError("mutool could not make the documents");
        return;
    }
    const int dpi = int(std::lround(72.0 * zoom * graphics::Screen::scale()));
    for (auto _ : state)
        bench::comparePair(state, {bench::child("tiles", {package(), zoomArgument(zoom)})},
                           {{"mutool", "draw", "-q", "-r", std::to_string(dpi), peer}}, "mutool");
    state.counters["tiles"] = double(regions(zoom).size());
}

void BM_InProcessVsPopplerGlib(benchmark::State& state) {
    const float zoom = float(state.range(0));
    auto document = package().empty() ? nullptr : openPackage(package());
    gchar* uri = g_filename_to_uri((package() + "/Document.pdf").c_str(), nullptr, nullptr);
    PopplerDocument* poppler = document && uri ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
    g_free(uri);
    if (!poppler) {
        state.SkipWithError("documents did not open");
        return;
    }
    for (auto _ : state)
        bench::compareInProcess(
            state, [&] { return drawTiles(*document, zoom); }, [&] { return drawPopplerTiles(poppler, zoom); },
            "poppler_glib");
    const double tiles = double(regions(zoom).size());
    state.counters["tiles"] = tiles;
    state.counters["ours_ms_per_tile"] = state.counters["ours_median_ms"] / tiles;
    state.counters["poppler_glib_ms_per_tile"] = state.counters["poppler_glib_median_ms"] / tiles;
    g_object_unref(poppler);
}

void cases(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_WholeProcessVsMutool)->Apply(cases);
BENCHMARK(BM_InProcessVsPopplerGlib)->Apply(cases);

}  // namespace

int main(int argc, char** argv) {
    using Args = std::vector<std::string>;
    const int status = bench::childMain(argc, argv, {
        {"tiles", [](const Args& a) {
             auto document = a.size() == 2 ? openPackage(a[0]) : nullptr;
             return document && drawTiles(*document, float(std::atoi(a[1].c_str())));
         }},
    });
    return status >= 0 ? status : bench::runThenRemove(argc, argv, benchFolder());
}
