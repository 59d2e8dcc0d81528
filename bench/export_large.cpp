// Exporting a generated 200 MB, 2,000-page file with annotations on 100 pages and its pages in
// reverse order, against copying the same file with cp in the same run, and against cp followed
// by syncing the copy (the export syncs its file before renaming it over the target). The
// second engine parses the bytes the document's engine already read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Values.h"
#include "store/DocumentModel.h"
#include "store/ZELDatabaseAccessor.h"

namespace {

constexpr int kPages = 2000;
constexpr std::size_t kContentBytes = 100 * 1024;

std::filesystem::path benchFolder() {
    static const auto folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("lumora-bench-export-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// 2,000 pages, each with a text line and about 100 KB of content.
std::string writeLargePDF() {
    const std::string path = (benchFolder() / "Document.pdf").string();
    std::ofstream out(path, std::ios::binary);
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    const auto object = [&](const std::string& body) {
        offsets.push_back(at);
        const std::string text = std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
        out << text;
        at += text.size();
    };
    std::string filler;
    while (filler.size() < kContentBytes) filler += "0.5 0 0 0.5 0 0 cm 1 0 0 1 0 0 cm\n";
    const std::string head = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    out << head;
    at = head.size();
    object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < kPages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < kPages; ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        const std::string content = "q " + filler + "Q BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    const std::size_t xref = at;
    out << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out << line;
    }
    out << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    return path;
}

struct Prepared {
    std::string pdf;
    std::shared_ptr<data::Context> context;
    std::shared_ptr<ZELPDFDocument> document;
};

// The document with a square on every 20th page and its pages reversed, made once.
Prepared& prepared() {
    static Prepared shared = [] {
        Prepared made;
        made.pdf = writeLargePDF();
        made.context = data::Context::makeWithStore(
            data::PersistentStore::open((benchFolder() / "Document.sqlite").string(), store::documentModel()));
        made.document = ZELPDFDocument::make(made.pdf, made.context);
        for (int i = 0; i < kPages; i += kPages / 100) {
            auto page = made.document->loadPage(i);
            auto square = ZELPDFAnnotation::makeWithSubtype("Square");
            square->setObject(ZELPDFArrayFromRect({100, 100, 200, 150}), "Rect");
            square->setObject(foundation::Array::make({foundation::real(1), foundation::real(0), foundation::real(0)}), "C");
            page->addAnnotation(square);
        }
        auto order = made.document->pageArray();
        std::reverse(order.begin(), order.end());
        made.document->setPageArray(order);
        made.document->updatePageArrayInDatabase();
        made.document->databaseAccessor()->saveContext();
        return made;
    }();
    return shared;
}

std::string target() { return (benchFolder() / "Exported.pdf").string(); }

// Times `make` writing the target from the prepared document, the target removed between runs
// untimed; `make` answers false when it failed.
void timeWrites(benchmark::State& state, const std::function<bool(Prepared&)>& make) {
    auto& setup = prepared();
    for (auto _ : state) {
        if (!make(setup)) state.SkipWithError("the write failed");
        state.PauseTiming();
        std::filesystem::remove(target());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(setup.pdf)));
}

void BM_ExportLarge(benchmark::State& state) {
    timeWrites(state, [](Prepared& setup) { return setup.document->saveAs(target(), false); });
}
BENCHMARK(BM_ExportLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CopyWithCp(benchmark::State& state) {
    timeWrites(state, [](Prepared& setup) { return std::system(("cp " + setup.pdf + " " + target()).c_str()) == 0; });
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The export syncs its file before renaming it; this peer makes its copy as durable.
void BM_CopyWithCpAndSync(benchmark::State& state) {
    timeWrites(state, [](Prepared& setup) {
        return std::system(("cp " + setup.pdf + " " + target() + " && sync " + target()).c_str()) == 0;
    });
}
BENCHMARK(BM_CopyWithCpAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Prints the export's time as a multiple of the copy's after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name().substr(0, run.benchmark_name().find('/'))] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto exported = times_.find("BM_ExportLarge");
        if (exported == times_.end()) return;
        for (const char* peer : {"BM_CopyWithCp", "BM_CopyWithCpAndSync"})
            if (const auto copied = times_.find(peer); copied != times_.end() && copied->second > 0)
                std::printf("export / %s: %.2f\n", peer + 3, exported->second / copied->second);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    return bench::runThenRemove(argc, argv, benchFolder(), &reporter);
}
