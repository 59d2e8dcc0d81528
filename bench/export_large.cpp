// Exporting a generated 200 MB, 2,000-page file with annotations on 100 pages and its pages in
// reverse order, against copying the same file with cp followed by syncing the copy (the export
// syncs its file before renaming it over the target), both as whole processes in the same run:
// ours reopens the document on its database and exports it. In one warm process, with the document
// already open as when a user exports it, the export is also compared with copying the file and
// syncing the copy. The second engine parses the bytes the document's engine already read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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

std::string databasePath() { return (benchFolder() / "Document.sqlite").string(); }

// The document with a square on every 20th page and its pages reversed, stored in its database
// once and closed again.
const std::string& prepared() {
    static const std::string pdf = [] {
        const std::string made = writeLargePDF();
        auto context = data::Context::makeWithStore(data::PersistentStore::open(databasePath(), store::documentModel()));
        auto document = ZELPDFDocument::make(made, context);
        for (int i = 0; i < kPages; i += kPages / 100) {
            auto page = document->loadPage(i);
            auto square = ZELPDFAnnotation::makeWithSubtype("Square");
            square->setObject(ZELPDFArrayFromRect({100, 100, 200, 150}), "Rect");
            square->setObject(foundation::Array::make({foundation::real(1), foundation::real(0), foundation::real(0)}), "C");
            page->addAnnotation(square);
        }
        auto order = document->pageArray();
        std::reverse(order.begin(), order.end());
        document->setPageArray(order);
        document->updatePageArrayInDatabase();
        document->databaseAccessor()->saveContext();
        return made;
    }();
    return pdf;
}

std::string target() { return (benchFolder() / "Exported.pdf").string(); }

// Ours as a small program: the document reopened on its database and exported with every
// stored change (the export syncs its file before renaming it over the target).
bool exportDocument(const std::string& pdf, const std::string& database, const std::string& out) {
    auto context = data::Context::makeWithStore(data::PersistentStore::open(database, store::documentModel()));
    auto document = ZELPDFDocument::make(pdf, context);
    return document && document->pageCount() == kPages && document->saveAs(out, false);
}

// Whole processes from start to exit, the target removed untimed before each run: the export
// against `cp` of the file followed by `sync` of the copy, as durable as the export's.
void BM_ExportVsCpAndSync(benchmark::State& state) {
    const std::string& pdf = prepared();
    for (auto _ : state)
        if (bench::comparePair(state, {bench::child("export", {pdf, databasePath(), target()})},
                               {{"cp", pdf, target()}, {"sync", target()}}, "cp_sync",
                               [] { std::filesystem::remove(target()); }))
            state.SetBytesProcessed(int64_t(std::filesystem::file_size(pdf)));
}
BENCHMARK(BM_ExportVsCpAndSync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The file copied and synced as cp and sync do it, in this process; false when it failed.
bool copyAndSync(const std::string& from, const std::string& to) {
    std::error_code error;
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error)) return false;
    const int fd = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return synced;
}

// Both in this warm process, the document already open as it is when a user exports it: its
// export against copying the file and syncing the copy, in turn after one untimed run each,
// the target removed untimed before each run.
void BM_InProcessExportVsCopyAndSync(benchmark::State& state) {
    const std::string& pdf = prepared();
    auto context = data::Context::makeWithStore(data::PersistentStore::open(databasePath(), store::documentModel()));
    auto document = ZELPDFDocument::make(pdf, context);
    bool ok = document && document->pageCount() == kPages;
    const auto time = [&](const std::function<bool()>& write, bench::Series* into) {
        std::filesystem::remove(target());
        const double cpu = bench::processCPUSeconds();
        const auto start = std::chrono::steady_clock::now();
        ok = ok && write();
        if (into) {
            into->wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            into->cpu.push_back(bench::processCPUSeconds() - cpu);
        }
    };
    const auto exportIt = [&] { return document->saveAs(target(), false); };
    const auto copyIt = [&] { return copyAndSync(pdf, target()); };
    for (auto _ : state) {
        bench::Series ours, peer;
        time(exportIt, nullptr);
        time(copyIt, nullptr);
        for (int run = 0; ok && run < bench::pairedRuns(); ++run) {
            if (run % 2) time(copyIt, &peer);
            time(exportIt, &ours);
            if (run % 2 == 0) time(copyIt, &peer);
        }
        if (!ok) {
            state.SkipWithError("a write failed");
            return;
        }
        bench::reportPair(state, ours, peer, "copy_fsync");
        state.SetIterationTime(bench::figures(ours.wall).median);
    }
}
BENCHMARK(BM_InProcessExportVsCopyAndSync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    const int status = bench::childMain(argc, argv, {
        {"export", [](const std::vector<std::string>& a) { return a.size() == 3 && exportDocument(a[0], a[1], a[2]); }},
    });
    return status >= 0 ? status : bench::runThenRemove(argc, argv, benchFolder());
}
