// The annotation list's scan of a 2,000-page document holding 10,000 annotations (per page two
// highlights, an underline, a square with a comment and a note), from a fresh process until
// the list is final, against `qpdf --json` listing the same annotations followed by
// `pdftotext -bbox` of the pages (every page holds text markup), both whole processes from
// start to exit in the same run. Ours also reports the time to the first screen of entries
// and the longest main-thread turn of the scan.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"
#include "store/DocumentModel.h"
#include "tests/components/pdfrenderer/TestPDF.h"
#include "tools/annotlist/ZELAnnotationController.h"

namespace {

// Builds a marked-up PDF once, then has a child process load it through the annotation panel while
// the parent compares that run with the command-line tools. The same executable plays both parts:
// main first offers its arguments to childMain, and goes on to the benchmarks when the status is
// negative. The child gets the PDF, database and report paths as arguments, so it never builds the
// document itself. Its two inner timings come back to the parent through the report file, which
// the parent reads and deletes.
constexpr int kPages = 2000;
// Four words, because the markup below uses word boxes 0 to 3; a shorter line would leave some of
// it on the fallback box.
const std::string kLine = "alpha beta gamma delta";

const std::filesystem::path& folder() {
    static const auto path = bench::folder("annotlist");
    return path;
}

// Takes the lower left and upper right corners in PDF space, y up. The quad's points go top left,
// top right, bottom left, bottom right, while the rectangle keeps the order of the arguments.
std::string quad(float x0, float y0, float x1, float y1) {
    std::ostringstream s;
    s << "/QuadPoints [" << x0 << " " << y1 << " " << x1 << " " << y1 << " " << x0 << " " << y0 << " " << x1 << " " << y0
      << "] /Rect [" << x0 << " " << y0 << " " << x1 << " " << y1 << "]";
    return s.str();
}

const std::string& pdfPath() {
    static const std::string path = [] {
        // The words' boxes from one page, as pdftotext sees them.
        const std::string probe = (folder() / "probe.pdf").string();
        // The probe page has the same text at the same position as the real pages, so boxes
        // measured once here fit all of them.
        testpdf::write(probe, testpdf::build({{.content = testpdf::textAt(72, 700, kLine)}}));
        std::string html;
        if (FILE* pipe = popen(("pdftotext -bbox '" + probe + "' -").c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) html.append(buffer, n);
            pclose(pipe);
        }
        std::vector<std::array<float, 4>> boxes;
        // The raw string needs its own delimiter: the pattern contains a parenthesis followed by a
        // quote, which would end a plain one.
        const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re");
        // pdftotext measures y down from the top, so the edges are flipped on a height of 792 and
        // swap roles: yMin 80 and yMax 92 become a bottom of 700 and a top of 712.
        for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
            boxes.push_back({std::stof((*it)[1]), 792 - std::stof((*it)[4]), std::stof((*it)[3]), 792 - std::stof((*it)[2])});
        while (boxes.size() < 4) boxes.push_back({72, 700, 120, 724});
        std::vector<testpdf::Page> pages;
        for (int i = 0; i < kPages; ++i) {
            testpdf::Page page{.content = testpdf::textAt(72, 700, kLine)};
            // Months cycle with the page index and are padded to two digits: index 8 gives
            // 20240901120000, index 9 gives 20241001120000.
            const std::string date = " /CreationDate (D:2024" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "01120000Z)";
            // The first highlight runs from the left of word 0 to the right of word 1; the second
            // and the underline cover one word each. The second highlight and the square carry no
            // creation date. Changing the number of entries means changing the factor 5 in scan
            // and in the counters.
            page.annots = {
                "<< /Type /Annot /Subtype /Highlight " + quad(boxes[0][0], boxes[0][1], boxes[1][2], boxes[1][3]) + date + " >>",
                "<< /Type /Annot /Subtype /Highlight " + quad(boxes[2][0], boxes[2][1], boxes[2][2], boxes[2][3]) + " >>",
                "<< /Type /Annot /Subtype /Underline " + quad(boxes[3][0], boxes[3][1], boxes[3][2], boxes[3][3]) + date + " >>",
                "<< /Type /Annot /Subtype /Square /Rect [100 100 300 300] /T (Ann) /Contents (Look at this) >>",
                "<< /Type /Annot /Subtype /Text /Rect [400 400 420 420] /T (Bob) /Contents (A note on page " +
                    std::to_string(i + 1) + ")" + date + " >>",
            };
            pages.push_back(std::move(page));
        }
        const std::string out = (folder() / "Document.pdf").string();
        testpdf::write(out, testpdf::build(pages));
        return out;
    }();
    return path;
}

std::string databasePath() { return (folder() / "Document.sqlite").string(); }

// Ours: the document opened, the panel's scan run to its end; the time to the first entries
// and the longest main-thread turn written to `report`; false when the list is not complete.
bool scan(const std::string& pdf, const std::string& database, const std::string& report) {
    auto context = data::Context::makeWithStore(data::PersistentStore::open(database, store::documentModel()));
    auto document = ZELPDFDocument::make(pdf, context);
    if (!document) return false;
    double longest = 0;
    // The observer holds a reference to a local, so it has to be cleared before this function
    // returns.
    foundation::RunLoop::main().setTurnObserver([&](double seconds) { longest = std::max(longest, seconds); });
    auto window = std::make_shared<ui::Window>();
    // The clock starts after the document is open, so the time to the first entries covers the
    // panel's creation and loading, not the opening.
    const auto start = std::chrono::steady_clock::now();
    auto panel = std::make_shared<ZELAnnotationController>(document);
    window->addSubview(panel->view()->shared_from_this());
    double first = -1;
    foundation::RunLoop::main().runUntil(
        [&] {
            // Only the first sighting of entries is recorded; -1 remains if none were ever seen.
            if (first < 0 && !panel->data().empty())
                first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return !panel->isLoadingData();
        },
        600);
    foundation::RunLoop::main().setTurnObserver(nullptr);
    std::ofstream(report) << first << " " << longest << " " << panel->allAnnotationDataByDate().size() << "\n";
    // The wait's own result is not used: a scan cut off after 600 seconds shows up here as a count
    // other than 10,000.
    return panel->allAnnotationDataByDate().size() == std::size_t(kPages) * 5;
}

void BM_AnnotationListScanVsQpdfPdftotext(benchmark::State& state) {
    { auto warm = ZELPDFDocument::make(pdfPath(), data::Context::makeWithStore(data::PersistentStore::open(databasePath(), store::documentModel()))); }
    const std::string report = (folder() / "report.txt").string();
    // The shell is needed for the redirection and the &&, which starts pdftotext only if qpdf
    // succeeded.
    const std::string peer = "qpdf --json '" + pdfPath() + "' > /dev/null && pdftotext -bbox '" + pdfPath() + "' /dev/null";
    std::vector<double> firsts, turns;
    for (auto _ : state) {
        bench::comparePair(state, {bench::child("scan", {pdfPath(), databasePath(), report})}, {{"sh", "-c", peer}},
                           "qpdf_pdftotext", [&] {
                               double first = -1, turn = 0;
                               std::size_t count = 0;
                               // The figures count only if all three values can be read, so a
                               // missing or cut-short report adds nothing.
                               if (std::ifstream in(report); in >> first >> turn >> count) {
                                   firsts.push_back(first);
                                   turns.push_back(turn);
                               }
                               // Removed once read, so that one run's figures cannot be taken
                               // again for another.
                               std::filesystem::remove(report);
                           });
    }
    // With no report read there are no medians to give, and the timing counters are left out. The
    // figures are in seconds, so 0.25 is shown as 250 ms.
    if (!firsts.empty()) {
        const auto f = bench::figures(firsts);
        state.counters["first_screen_median_ms"] = f.median * 1000;
        state.counters["first_screen_p90_ms"] = f.p90 * 1000;
        const auto t = bench::figures(turns);
        state.counters["longest_turn_median_ms"] = t.median * 1000;
        state.counters["longest_turn_max_ms"] = t.max * 1000;
    }
    state.counters["pages"] = kPages;
    state.counters["annotations"] = kPages * 5;
}

}  // namespace

// Manual time makes the benchmark report the time set through the state instead of the loop's own
// duration.
BENCHMARK(BM_AnnotationListScanVsQpdfPdftotext)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

int main(int argc, char** argv) {
    // The size is checked before the arguments are indexed; their order must match the list given
    // to bench::child.
    const int status = bench::childMain(argc, argv, {
        {"scan", [](const std::vector<std::string>& a) { return a.size() == 3 && scan(a[0], a[1], a[2]); }},
    });
    return status >= 0 ? status : bench::runThenRemove(argc, argv, folder());
}
