// Moving and deleting 1,000 selected documents, as whole processes on both sides:
// - ours: a small program of this benchmark's (`--child move` / `--child delete`) that starts the
//   store's file side (ZELFileManagerCore, the part of ZELFileManager the library grid's moves
//   and deletes run through) on the home, lists the folder (the selection) and moves every
//   package into another folder with moveFiles, or deletes each with deleteFileWithFileID; the
//   store's checks and bookkeeping (names, recent entries) included. The program links only that
//   part of the store, as a tool that moves items would;
// - the peer: `mv -t TARGET` and `rm -r` of the same 1,000 package paths.
// Each run starts from the same library, rebuilt or moved back untimed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "store/files/ZELFileManagerCore.h"
#include "tests/support/PDFObjects.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 1000;

fs::path scratch() { return bench::folder("library-move"); }
fs::path home() { return scratch() / "home"; }
fs::path libraryRoot() { return home() / "Library" / "Documents"; }
fs::path source() { return libraryRoot() / "Source.folder"; }
fs::path target() { return libraryRoot() / "Target.folder"; }

std::string packageName(int i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08X", 0x10000000 + i);
    return "Document " + std::to_string(i) + "." + suffix + ".zel";
}

// A package as the store leaves one: the PDF, the store file, and the resource and thumbnail folders.
void makeLibrary() {
    static const std::string pdf = [] {
        const std::string path = (scratch() / "one.pdf").string();
        std::ofstream(path, std::ios::binary) << pdfobjects::assemble(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
        return path;
    }();
    fs::remove_all(home());
    fs::create_directories(source());
    fs::create_directories(target());
    for (int i = 0; i < kDocuments; ++i) {
        const fs::path package = source() / packageName(i);
        fs::create_directories(package / "Resources");
        fs::create_directories(package / "Thumbnails.nosync");
        fs::copy_file(pdf, package / "Document.pdf");
        std::ofstream(package / "Data") << std::string(4096, 'x');
    }
}

std::vector<std::string> packages(const fs::path& folder) {
    std::vector<std::string> out;
    for (int i = 0; i < kDocuments; ++i) out.push_back((folder / packageName(i)).string());
    return out;
}

// Puts the packages back where a run starts, keeping the library otherwise as it is.
void moveBack() {
    for (int i = 0; i < kDocuments; ++i)
        if (fs::exists(target() / packageName(i))) fs::rename(target() / packageName(i), source() / packageName(i));
}

std::shared_ptr<ZELFileManagerCore> openStore(const std::vector<std::string>& args) {
    if (args.empty()) return nullptr;
    setenv("LUMORA_HOME", args[0].c_str(), 1);
    unsetenv("LUMORA_CLOUD");
    return ZELFileManagerCore::make();
}

bool moveChild(const std::vector<std::string>& args) {
    auto manager = openStore(args);
    if (!manager) return false;
    const std::string from = manager->rootPath() + "/Source.folder", to = manager->rootPath() + "/Target.folder";
    auto selection = manager->listFiles(from, ZELSortOrderName);
    return selection && manager->moveFiles(*selection, to) == static_cast<std::size_t>(kDocuments);
}

bool deleteChild(const std::vector<std::string>& args) {
    auto manager = openStore(args);
    if (!manager) return false;
    auto selection = manager->listFiles(manager->rootPath() + "/Source.folder", ZELSortOrderName);
    if (!selection || selection->size() != static_cast<std::size_t>(kDocuments)) return false;
    bool ok = true;
    for (const auto& item : *selection) ok = manager->deleteFileWithFileID(item->path()) && ok;
    return ok;
}

void BM_MoveSelection(benchmark::State& state) {
    makeLibrary();
    bench::Command mv = {"mv", "-t", target().string()};
    for (auto& path : packages(source())) mv.push_back(path);
    for (auto _ : state) bench::comparePair(state, {bench::child("move", {home().string()})}, {mv}, "mv", moveBack);
}
BENCHMARK(BM_MoveSelection)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DeleteSelection(benchmark::State& state) {
    bench::Command rm = {"rm", "-r"};
    for (auto& path : packages(source())) rm.push_back(path);
    for (auto _ : state) bench::comparePair(state, {bench::child("delete", {home().string()})}, {rm}, "rm_r", makeLibrary);
}
BENCHMARK(BM_DeleteSelection)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int child = bench::childMain(argc, argv, {{"move", moveChild}, {"delete", deleteChild}});
    if (child >= 0) return child;
    return bench::runThenRemove(argc, argv, scratch());
}
