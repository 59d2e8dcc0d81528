// The flattened export against other programs that flatten a file, each side a whole process
// from start to exit, in turn after one untimed run of each, the outputs removed untimed before
// every run. A document is imported into the library once, untimed. Ours is this program started
// again (`--child flatten`): it opens the library, makes the flattened export of the imported
// package (the annotated export first, whose file is synced, then the pages drawn into a new PDF,
// renamed over the target) and exits. Each peer runs without a shell, followed by `sync` of its
// output, as our export syncs a file it writes. Besides the times, each pair reports the size of
// each side's output (`ours_bytes`, `<peer>_bytes`, `size_ratio` ours / peer, `source_bytes`) and
// each side's peak resident memory (`ours_peak_mb`, `<peer>_peak_mb`).
//
// - BM_ExportFlattenedAgainstPdftocairo: 200 pages, each with text, a square, an ink line and a
//   note (markers and notes pages included), against `pdftocairo -pdf` (poppler drawing the pages
//   and their annotations into a cairo PDF surface).
// - BM_PicturedFormAgainstMutool: 240 pages of text that all show the file's one JPEG (960 × 640
//   pixels), each with two inks, two filled text fields and a caret, against `mutool draw -F pdf`.
// - BM_Scanned...: 100 pages that are one JPEG each (a 150 dpi page of text), against
//   `mutool draw -F pdf` (MuPDF drawing the pages into a new PDF) and `qpdf
//   --flatten-annotations=all` (the annotations' appearances merged into the page content).
// - BM_Book...: a book of 352 pages of text with links to other pages and to the web on every
//   page and an outline of its chapters, against the same two.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "tests/components/pdfrenderer/TestPDF.h"
#include "tests/support/PicturedPDF.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "store/export/ZELFileManagerExport.h"
#include "store/library/ZELFileManager.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 200;

// 100 pages, each one JPEG of its own: a page of text scanned at 150 dpi.
std::string writeScannedPDF(const fs::path& folder) {
    constexpr int kScannedPages = 100;
    const std::string path = (folder / "Scanned.pdf").string();
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < kScannedPages; ++i) {
        cairo_surface_t* scan = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1275, 1650);
        cairo_t* c = cairo_create(scan);
        cairo_set_source_rgb(c, 0.95, 0.94, 0.9);
        cairo_paint(c);
        cairo_set_source_rgb(c, 0.1, 0.1, 0.1);
        cairo_select_font_face(c, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(c, 21);
        for (int line = 0; line < 58; ++line) {
            const std::string text = "Scanned page " + std::to_string(i + 1) + " line " + std::to_string(line + 1) +
                                     ": the quick brown fox jumps over the lazy dog by the river.";
            cairo_move_to(c, 112, 125 + line * 25);
            cairo_show_text(c, text.c_str());
        }
        cairo_destroy(c);
        auto* jpeg = new std::vector<std::uint8_t>(graphics::Image::adopt(cairo_surface_reference(scan))->jpegData(0.75f));
        cairo_surface_set_mime_data(scan, CAIRO_MIME_TYPE_JPEG, jpeg->data(), jpeg->size(),
                                    [](void* data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, jpeg);
        cairo_save(cr);
        cairo_scale(cr, 72.0 / 150, 72.0 / 150);
        cairo_set_source_surface(cr, scan, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(scan);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return path;
}

// A book of 352 pages of 46 lines of serif text, each page with links to two other pages and to
// a web page, and an outline of 22 chapters of 16 pages.
std::string writeBookPDF(const fs::path& folder) {
    constexpr int kBookPages = 352, kChapterPages = 16, kChapters = kBookPages / kChapterPages;
    // 1 catalog, 2 page tree, 3 font, 4 outline root, 5.. chapters, then five objects a page: the
    // page, its content and its three links.
    const int firstPage = 5 + kChapters;
    const auto pageRef = [&](int page) { return std::to_string(firstPage + 5 * page) + " 0 R"; };
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R /PageMode /UseOutlines >>", "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
        "<< /Type /Outlines /First 5 0 R /Last " + std::to_string(4 + kChapters) + " 0 R /Count " +
            std::to_string(kChapters) + " >>"};
    for (int c = 0; c < kChapters; ++c)
        objects.push_back("<< /Title (Chapter " + std::to_string(c + 1) + ") /Parent 4 0 R" +
                          (c > 0 ? " /Prev " + std::to_string(4 + c) + " 0 R" : std::string()) +
                          (c + 1 < kChapters ? " /Next " + std::to_string(6 + c) + " 0 R" : std::string()) +
                          " /Dest [" + pageRef(c * kChapterPages) + " /Fit] >>");
    std::string kids;
    for (int i = 0; i < kBookPages; ++i) {
        const int number = firstPage + 5 * i;
        std::string content = "BT /F1 9.5 Tf 12 TL 54 600 Td";
        for (int line = 0; line < 46; ++line)
            content += " (Page " + std::to_string(i + 1) + ", line " + std::to_string(line + 1) +
                       ": it was the best of times, it was the worst of times, it was the age of) '";
        const int back = (i + kBookPages - 1) % kBookPages, on = (i + 17) % kBookPages;
        content += " ET BT /F1 9.5 Tf 0 0 0.8 rg 54 38 Td (See page " + std::to_string(back + 1) +
                   ") Tj 0 -12 Td (Continued on page " + std::to_string(on + 1) + ") Tj 0 -12 Td (Notes online) Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 432 648] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " + std::to_string(number + 1) + " 0 R /Annots [" + std::to_string(number + 2) +
                          " 0 R " + std::to_string(number + 3) + " 0 R " + std::to_string(number + 4) + " 0 R] >>");
        objects.push_back(pdfobjects::stream("", content));
        objects.push_back("<< /Type /Annot /Subtype /Link /Rect [54 36 140 46] /Border [0 0 0] /Dest [" + pageRef(back) +
                          " /Fit] >>");
        objects.push_back("<< /Type /Annot /Subtype /Link /Rect [54 24 160 34] /Border [0 0 0] /Dest [" + pageRef(on) +
                          " /Fit] >>");
        objects.push_back("<< /Type /Annot /Subtype /Link /Rect [54 12 120 22] /Border [0 0 0] /A << /S /URI /URI "
                          "(https://example.com/notes/" + std::to_string(i + 1) + ") >> >>");
        kids += pageRef(i) + " ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kBookPages) + " >>";
    const std::string path = (folder / "Book.pdf").string();
    std::ofstream(path, std::ios::binary) << pdfobjects::assemble(objects);
    return path;
}

std::string writePicturedFormPDF(const fs::path& folder) {
    const std::string path = (folder / "Form.pdf").string();
    std::ofstream(path, std::ios::binary) << picturedpdf::form(240, picturedpdf::photoJPEG(960, 640), 960, 640);
    return path;
}

std::string writeAnnotatedPDF(const fs::path& folder) {
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < kPages; ++i) {
        std::string content;
        for (int line = 0; line < 30; ++line)
            content += testpdf::textAt(72, 740 - 20 * line, "Page " + std::to_string(i + 1) + " line " +
                                                                std::to_string(line) + " of generated text") +
                       "\n";
        pages.push_back(
            {.content = content,
             .annots = {"<< /Type /Annot /Subtype /Square /Rect [100 500 300 650] /C [1 0 0] /IC [0 0 1] >>",
                        "<< /Type /Annot /Subtype /Ink /Rect [90 90 400 300] /C [0 0.6 0] /BS << /W 3 >> "
                        "/InkList [[100 100 200 250 390 120]] >>",
                        "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /T (Reviewer) /Contents "
                        "(Look at this page) /CreationDate (D:20240102030405Z) >>"}});
    }
    const std::string path = (folder / "Annotated.pdf").string();
    testpdf::write(path, testpdf::build(pages));
    return path;
}

fs::path benchFolder() {
    static const auto path = bench::folder("export-flattened");
    return path;
}

// Ours as a small program: the library opened, the item at `itemPath` exported flattened to
// `out`, the export on a thread of its own while the main run loop turns, as the export sheet
// runs it.
bool flatten(const std::string& itemPath, const std::string& out) {
    auto manager = ZELFileManager::make();
    std::atomic<bool> finished = false;
    int status = 0;
    std::thread worker([&] {
        status = ZELFileManagerExport::exportFlatenPDFFileWithID(*manager, itemPath, out, {}, nullptr);
        finished = true;
    });
    foundation::RunLoop::main().runUntil([&] { return finished.load(); }, 600);
    worker.join();
    return status == ZELFileManagerExport::kWritten;
}

// The document imported once; the stored item's path, empty when the import failed.
std::string importedItem(const std::string& source) {
    auto manager = ZELFileManager::make();
    ZELEntityFilePtr item;
    bool imported = false;
    manager->importFileFromPath(source, nullptr, [&](ZELEntityFilePtr file) {
        item = file;
        imported = true;
    });
    foundation::RunLoop::main().runUntil([&] { return imported; }, 600);
    return item ? item->path() : std::string();
}

// The peer's command on the source, writing the output.
using PeerCommand = bench::Command (*)(const std::string& source, const std::string& out);

bench::Command pdftocairo(const std::string& source, const std::string& out) {
    return {"pdftocairo", "-pdf", source, out};
}
bench::Command mutoolDraw(const std::string& source, const std::string& out) {
    return {"mutool", "draw", "-F", "pdf", "-o", out, source};
}
bench::Command qpdfFlatten(const std::string& source, const std::string& out) {
    return {"qpdf", "--warning-exit-0", "--flatten-annotations=all", source, out};
}

// Our flattened export of `source` (imported once) against the peer's, in turn, and the sizes of
// what both wrote.
void compareFlattening(benchmark::State& state, const std::string& source, PeerCommand command,
                       const std::string& peerName) {
    const fs::path folder = benchFolder();
    const std::string item = importedItem(source);
    if (item.empty()) {
        state.SkipWithError("import failed");
        return;
    }
    const std::string ours = (folder / "Flat.pdf").string(), peer = (folder / "Peer.pdf").string();
    const std::vector<bench::Command> oursCommands = {bench::child("flatten", {item, ours})},
                                      peerCommands = {command(source, peer), {"sync", peer}};
    const auto removeOutputs = [&] {
        fs::remove(ours);
        fs::remove(peer);
    };
    for (auto _ : state)
        if (!bench::comparePair(state, oursCommands, peerCommands, peerName, removeOutputs)) return;
    // Both outputs once more, untimed, to be measured.
    removeOutputs();
    double wall = 0, cpu = 0;
    if (!bench::runProcesses(oursCommands, wall, cpu) || !bench::runProcesses(peerCommands, wall, cpu)) {
        state.SkipWithError("a run failed");
        return;
    }
    const double sourceBytes = double(fs::file_size(source)), oursBytes = double(fs::file_size(ours)),
                 peerBytes = double(fs::file_size(peer));
    state.counters["source_bytes"] = sourceBytes;
    state.counters["ours_bytes"] = oursBytes;
    state.counters[peerName + "_bytes"] = peerBytes;
    state.counters["size_ratio"] = oursBytes / peerBytes;
    std::printf("  sizes: source %.0f bytes, ours %.0f, %s %.0f: ratio %.2f\n", sourceBytes, oursBytes,
                peerName.c_str(), peerBytes, oursBytes / peerBytes);
}

// The document `write` makes, written once in the run.
template <std::string (*write)(const fs::path&)>
const std::string& document() {
    static const std::string path = write(benchFolder());
    return path;
}

void BM_ExportFlattenedAgainstPdftocairo(benchmark::State& state) {
    compareFlattening(state, document<writeAnnotatedPDF>(), &pdftocairo, "pdftocairo_sync");
}
void BM_PicturedFormAgainstMutool(benchmark::State& state) {
    compareFlattening(state, document<writePicturedFormPDF>(), &mutoolDraw, "mutool_sync");
}
void BM_ScannedAgainstMutool(benchmark::State& state) {
    compareFlattening(state, document<writeScannedPDF>(), &mutoolDraw, "mutool_sync");
}
void BM_ScannedAgainstQpdf(benchmark::State& state) {
    compareFlattening(state, document<writeScannedPDF>(), &qpdfFlatten, "qpdf_sync");
}
void BM_BookAgainstMutool(benchmark::State& state) { compareFlattening(state, document<writeBookPDF>(), &mutoolDraw, "mutool_sync"); }
void BM_BookAgainstQpdf(benchmark::State& state) { compareFlattening(state, document<writeBookPDF>(), &qpdfFlatten, "qpdf_sync"); }
BENCHMARK(BM_ExportFlattenedAgainstPdftocairo)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PicturedFormAgainstMutool)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ScannedAgainstMutool)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ScannedAgainstQpdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BookAgainstMutool)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BookAgainstQpdf)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // The child inherits the library's folder.
    const int status = bench::childMain(argc, argv, {
        {"flatten", [](const std::vector<std::string>& a) { return a.size() == 2 && flatten(a[0], a[1]); }},
    });
    if (status >= 0) return status;
    ::setenv("LUMORA_HOME", (benchFolder() / "home").c_str(), 1);
    ::unsetenv("LUMORA_CLOUD");
    return bench::runThenRemove(argc, argv, benchFolder());
}
