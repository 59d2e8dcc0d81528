// A page whose file annotations' appearances each take minutes to draw, opened by a fresh process
// as the viewer opens it: the page drawn, then every annotation drawn alone by its own appearance
// into the page's picture, by the viewer's document and again by a second document of the file
// (a thumbnail's). Ours: ten inks on the page; the peer: one such ink, the same page otherwise.
// A page's appearances have one bound as a whole and an appearance given up is given up for
// every document of the file, so the ratio stays near 1 (ten bounds, and twenty with the second
// document, were the bound per appearance and per document).
//   SharedAppearance  the ten inks share one appearance (a form nested 24 deep).
//   OwnAppearances    each ink has an appearance of its own, drawing that form.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchSupport.h"
#include "components/pdfrenderer/Document.h"
#include "platform/graphics/Context.h"
#include "tests/components/pdfrenderer/TestPDF.h"

namespace {

const std::filesystem::path& folder() {
    static const auto path = bench::folder("page-appearances");
    return path;
}

std::string write(const std::string& name, int inks, bool shared) {
    const std::string path = (folder() / name).string();
    testpdf::write(path, testpdf::slowAppearances(inks, shared));
    return path;
}

// The child: the page and its annotations drawn by two documents of the file.
bool openPage(const std::vector<std::string>& args) {
    if (args.size() != 1) return false;
    for (int document = 0; document < 2; ++document) {
        auto opened = pdfrenderer::Document::open(args[0]);
        if (!opened->isValid()) return false;
        if (!opened->renderPage(0, {612, 792}, {0, 0, 612, 792}, 1)) return false;
        auto picture = graphics::Context::makeBitmap({612, 792}, 1);
        for (const auto& annotation : opened->fileAnnotations(0)) annotation.draw(*picture);
    }
    return true;
}

void compare(benchmark::State& state, bool shared) {
    const std::string ten = write(shared ? "ten-shared.pdf" : "ten-own.pdf", 10, shared);
    const std::string one = write(shared ? "one-shared.pdf" : "one-own.pdf", 1, shared);
    for (auto _ : state)
        bench::comparePair(state, {bench::child("open", {ten})}, {bench::child("open", {one})}, "one_appearance");
}

void BM_SharedAppearance(benchmark::State& state) { compare(state, true); }
void BM_OwnAppearances(benchmark::State& state) { compare(state, false); }

BENCHMARK(BM_SharedAppearance)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnAppearances)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (const int status = bench::childMain(argc, argv, {{"open", &openPage}}); status >= 0) return status;
    return bench::runThenRemove(argc, argv, folder());
}
