// A page's text read and laid out by the renderer (a fresh Document, `textParser`) against
// poppler's own text device (a fresh PDFDoc, TextOutputDev as pdftotext reads, no output written)
// on the same page, in one warm process, in turn. Both read the page whole and lay it out in one
// piece; ours counts the layout's processor time against its bound and builds the glyph list.
//   ScatteredWords  60,000 words of 3 pt type each at a place of its own: poppler reads it in a
//                   fraction of the bound, so ours must read it whole (`cut_short_runs` 0).
//   LongPage        2,540 strings of 4 pt words in two columns, as generators write a long page.
//   ProsePages      20 pages of prose (24 lines each), the common case: laid out on the reading
//                   thread.
#include <benchmark/benchmark.h>

#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "components/pdfrenderer/Document.h"
#include "tests/components/pdfrenderer/TestPDF.h"

namespace {

const std::filesystem::path& folder() {
    static const auto path = bench::folder("page-text");
    return path;
}

std::string write(const std::string& name, const std::vector<testpdf::Page>& pages) {
    const std::string path = (folder() / name).string();
    testpdf::write(path, testpdf::build(pages));
    return path;
}

std::string prose(int page) {
    static const char* lines[] = {"The quick brown fox jumps over the lazy dog near the river bank.",
                                  "Reading a long document is easier with the search panel at hand.",
                                  "Other words fill this line so that not every line holds a match.",
                                  "Then the walk goes on through the pages of the whole document."};
    std::ostringstream s;
    s << "BT /F1 11 Tf";
    for (int line = 0; line < 24; ++line)
        s << " 1 0 0 1 72 " << 720 - 26 * line << " Tm (" << lines[(page + line) % 4] << ") Tj";
    s << " ET";
    return s.str();
}

void compare(benchmark::State& state, const std::string& path, int pages) {
    int cutShort = 0;
    const auto ours = [&] {
        auto document = pdfrenderer::Document::open(path);
        for (int page = 0; page < pages; ++page) {
            bool cut = false;
            if (!document->textParser(page, &cut)) return false;
            cutShort += cut;
        }
        return true;
    };
    const auto poppler = [&] {
        PDFDoc doc(std::make_unique<GooString>(path));
        if (!doc.isOk()) return false;
        for (int page = 1; page <= pages; ++page) {
            TextOutputDev device(nullptr, false, 0, false, false);
            if (!device.isOk()) return false;
            doc.displayPageSlice(&device, page, 72, 72, 0, false, true, false, -1, -1, -1, -1);
        }
        return true;
    };
    for (auto _ : state) bench::compareInProcess(state, ours, poppler, "poppler_text");
    state.counters["cut_short_runs"] = cutShort;
}

void BM_ScatteredWords(benchmark::State& state) {
    compare(state, write("scattered.pdf", {testpdf::scatteredWords(60000)}), 1);
}
void BM_LongPage(benchmark::State& state) {
    compare(state, write("long.pdf", {testpdf::manyStrings(2540, {}, 0.75f)}), 1);
}
void BM_ProsePages(benchmark::State& state) {
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < 20; ++i) pages.push_back({.content = prose(i)});
    compare(state, write("prose.pdf", pages), 20);
}

BENCHMARK(BM_ScatteredWords)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProsePages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, folder()); }
