// The search panel's walk over a generated 2,000-page text document for a word, from a fresh
// process until "%d Matches Found", against `mutool draw -F txt` of the document piped to
// `grep -o -i WORD | wc -l`, both whole processes from start to exit in the same run. Ours also
// reports the time from pressing Search to the first hit in the list.
#include <benchmark/benchmark.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"
#include "store/DocumentModel.h"
#include "viewer/panels/ZELSearchViewController.h"

namespace {

constexpr int kPages = 2000;
constexpr const char* kWord = "the";

const std::filesystem::path& folder() {
    static const auto path = bench::folder("search");
    return path;
}

// Pages of prose: a few lines each, "the" among other words.
const std::string& pdfPath() {
    static const std::string path = [] {
        std::string out = (folder() / "Document.pdf").string();
        cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), 612, 792);
        cairo_t* cr = cairo_create(surface);
        cairo_select_font_face(cr, "Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 11);
        const char* lines[] = {"The quick brown fox jumps over the lazy dog near the river bank.",
                               "Reading a long document is easier with the search panel at hand.",
                               "Other words fill this line so that not every line holds a match.",
                               "Then the walk goes on through the pages of the whole document."};
        for (int i = 0; i < kPages; ++i) {
            for (int line = 0; line < 24; ++line) {
                cairo_move_to(cr, 72, 72 + line * 26);
                cairo_show_text(cr, lines[(i + line) % 4]);
            }
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return out;
    }();
    return path;
}

std::string databasePath() { return (folder() / "Document.sqlite").string(); }

// Ours as a small program: the document opened, the panel's search run to its end; the time
// to the first hit written to `report`; false when nothing was found.
bool search(const std::string& pdf, const std::string& database, const std::string& report) {
    auto context = data::Context::makeWithStore(data::PersistentStore::open(database, store::documentModel()));
    auto document = ZELPDFDocument::make(pdf, context);
    if (!document) return false;
    auto window = std::make_shared<ui::Window>();
    auto panel = std::make_shared<ZELSearchViewController>(document);
    window->addSubview(panel->view()->shared_from_this());
    panel->searchBar()->setText(kWord);
    const auto start = std::chrono::steady_clock::now();
    panel->searchBarSearchButtonClicked(*panel->searchBar());
    double firstHit = -1;
    foundation::RunLoop::main().runUntil(
        [&] {
            if (firstHit < 0 && !panel->searchResult().empty())
                firstHit = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return !panel->isSearching();
        },
        600);
    std::ofstream(report) << firstHit << " " << panel->searchResult().size() << "\n";
    return !panel->searchResult().empty();
}

void BM_SearchPanelVsMutoolGrep(benchmark::State& state) {
    { auto warm = ZELPDFDocument::make(pdfPath(), data::Context::makeWithStore(data::PersistentStore::open(databasePath(), store::documentModel()))); }
    const std::string report = (folder() / "report.txt").string();
    const std::string pipeline = std::string("mutool draw -q -F txt -o - '") + pdfPath() + "' | grep -o -i " + kWord + " | wc -l";
    std::vector<double> firstHits;
    std::size_t hits = 0;
    for (auto _ : state) {
        bench::comparePair(state, {bench::child("search", {pdfPath(), databasePath(), report})}, {{"sh", "-c", pipeline}},
                           "mutool_grep", [&] {
                               double first = -1;
                               std::size_t count = 0;
                               if (std::ifstream in(report); in >> first >> count) {
                                   firstHits.push_back(first);
                                   hits = count;
                               }
                               std::filesystem::remove(report);
                           });
    }
    if (!firstHits.empty()) {
        const auto f = bench::figures(firstHits);
        state.counters["first_hit_median_ms"] = f.median * 1000;
        state.counters["first_hit_p90_ms"] = f.p90 * 1000;
        state.counters["first_hit_max_ms"] = f.max * 1000;
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["pages"] = kPages;
}

}  // namespace

BENCHMARK(BM_SearchPanelVsMutoolGrep)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    const int status = bench::childMain(argc, argv, {
        {"search", [](const std::vector<std::string>& a) { return a.size() == 3 && search(a[0], a[1], a[2]); }},
    });
    return status >= 0 ? status : bench::runThenRemove(argc, argv, folder());
}
