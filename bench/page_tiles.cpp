// Tiles of 512 x 512 pixels of one page with 100 ink strokes and 50 highlights, with their
// annotations, at zoom 1 and 2. Peers in the same run, on the same regions:
//   Page         ZELPDFPage::newTileImage with annotations (a new page object per pass over
//                the regions, so each pass loads the page's annotations from the database once);
//   MutoolDraw   `mutool draw -s t` of a copy of the file whose pages are the same page cut to
//                each region (shared content and annotations): its own per-page times, summed
//                (start-up and file loading left out).
// Each iteration renders every region once on both sides; the counters give the time per tile
// of each and their ratio (Page / MutoolDraw). The iteration time is the page's.
#include <benchmark/benchmark.h>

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

void BM_PageTiles(benchmark::State& state) {
    const float zoom = float(state.range(0));
    if (annotatedPDF().empty()) {
        state.SkipWithError("mutool could not make the document");
        return;
    }
    const std::string package = (benchFolder() / ("package-" + std::to_string(int(zoom)))).string();
    std::filesystem::create_directories(package);
    const std::string pdf = package + "/Document.pdf";
    std::filesystem::copy_file(annotatedPDF(), pdf, std::filesystem::copy_options::overwrite_existing);
    auto document = ZELPDFDocument::make(
        pdf, data::Context::makeWithStore(data::PersistentStore::open(package + "/Document.sqlite", store::documentModel())));
    const std::string peer = regionsPDF(zoom);
    if (!document || peer.empty()) {
        state.SkipWithError("documents did not open");
        return;
    }
    document->loadPage(0)->loadAnnotations();  // the first open's rows
    const auto tiles = regions(zoom);
    const double dpi = 72.0 * zoom * graphics::Screen::scale();
    double pageSeconds = 0, mutoolTotal = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto page = document->loadPage(0);
        for (const auto& tile : tiles) {
            auto image = page->newTileImage(tile, zoom, true);
            if (!image || image->image()->pixelWidth() != int(kTilePixels)) state.SkipWithError("tile not rendered");
            benchmark::DoNotOptimize(image);
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double mutool = bench::mutoolDrawSeconds(peer, dpi);
        if (mutool < 0) {
            state.SkipWithError("mutool gave no total");
            return;
        }
        pageSeconds += elapsed;
        mutoolTotal += mutool;
        state.SetIterationTime(elapsed);
    }
    const double n = double(tiles.size()) * double(state.iterations());
    state.counters["tiles"] = double(tiles.size());
    state.counters["page_ms_per_tile"] = pageSeconds * 1000 / n;
    state.counters["mutool_ms_per_tile"] = mutoolTotal * 1000 / n;
    state.counters["ratio"] = mutoolTotal > 0 ? pageSeconds / mutoolTotal : 0;
}

BENCHMARK(BM_PageTiles)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
