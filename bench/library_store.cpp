// The library on disk against the shell tools that do the same file work:
// - importing a 200 MB PDF into a package (store, PDF copy, preview) against `cp` of the file
//   and `sync` of the copy;
// - listing 1,000 packages and searching 5,000 documents, by name and by date, against `find`
//   fetching the same attributes (each item's and each "Document.pdf"'s status).
// Each side is a whole process timed from start to exit: ours is this program started again
// (`--child import|list|search HOME ...`) on the parent's library.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/foundation/RunLoop.h"
#include "store/library/ZELFileManager.h"

namespace {

namespace fs = std::filesystem;

// A fresh home for the run, removed at exit.
struct Home {
    Home() {
        path = fs::temp_directory_path() / ("lumora-bench-library-" + std::to_string(::getpid()));
        fs::create_directories(path);
        setenv("LUMORA_HOME", path.c_str(), 1);
        unsetenv("LUMORA_CLOUD");
    }
    ~Home() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

Home& home() {
    static Home h;
    return h;
}

std::shared_ptr<ZELFileManager> manager() {
    home();
    static auto m = ZELFileManager::make();
    return m;
}

// A one-page PDF whose size comes from an unused stream of random bytes, with a correct table.
std::string writeBigPDF(std::size_t bytes) {
    const std::string path = (home().path / "Big.pdf").string();
    if (fs::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    auto put = [&](const std::string& text) {
        out << text;
        at += text.size();
    };
    put("%PDF-1.7\n");
    const std::string content = "BT /F1 24 Tf 72 700 Td (Big) Tj ET";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font "
        "/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    for (std::size_t i = 0; i < 4; ++i) {
        offsets.push_back(at);
        put(std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n");
    }
    offsets.push_back(at);
    put("5 0 obj\n<< /Length " + std::to_string(bytes) + " >>\nstream\n");
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 16);
    for (std::size_t written = 0; written < bytes;) {
        for (auto& word : block) word = random();
        const std::size_t n = std::min(bytes - written, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
    at += bytes;
    put("\nendstream\nendobj\n");
    const std::size_t xref = at;
    put("xref\n0 6\n0000000000 65535 f \n");
    for (auto offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        put(line);
    }
    put("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
    return path;
}

ZELEntityFilePtr importNow(ZELFileManager& m, const std::string& source) {
    ZELEntityFilePtr item;
    bool done = false;
    m.importFileFromPath(source, nullptr, [&](ZELEntityFilePtr file) {
        item = file;
        done = true;
    });
    foundation::RunLoop::main().runUntil([&] { return done; }, 600);
    return item;
}

constexpr std::size_t kBigPDF = 200u << 20;

// The child's library: the parent's home, handed over by path.
std::shared_ptr<ZELFileManager> childManager(const std::string& homePath) {
    setenv("LUMORA_HOME", homePath.c_str(), 1);
    unsetenv("LUMORA_CLOUD");
    return ZELFileManager::make();
}

// Removes every package an earlier run imported into the library's root.
void removeImports() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(manager()->rootPath(), ec))
        if (entry.path().extension() == ".zel") fs::remove_all(entry.path(), ec);
}

// Whole processes in turn: the import (store, PDF copy, preview; the package flushed before it
// is reported) against `cp` of the file followed by `sync` of the copy. Earlier runs' files are
// removed and the disk flushed, untimed, before each run.
void BM_ImportBigPDFAgainstCpSync(benchmark::State& state) {
    manager();
    const std::string source = writeBigPDF(kBigPDF);
    const std::string target = (home().path / "copy.pdf").string();
    const auto clean = [&] {
        removeImports();
        fs::remove(target);
        ::sync();
    };
    for (auto _ : state)
        if (bench::comparePair(state, {bench::child("import", {home().path.string(), source})},
                               {{"cp", source, target}, {"sync", target}}, "cp_sync", clean))
            state.SetBytesProcessed(int64_t(kBigPDF));
    clean();
}
BENCHMARK(BM_ImportBigPDFAgainstCpSync)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000 packages in one folder; 5,000 in 50 folders of 100 below another.
struct Trees {
    std::string flat, nested;
    Trees() {
        auto m = manager();
        const std::string root = m->rootPath();
        flat = m->addNewFolderWithName("Flat", root)->path();
        nested = m->addNewFolderWithName("Nested", root)->path();
        auto package = [](const std::string& folder, const std::string& name) {
            const std::string path = folder + "/" + name + ".3F2A9C1B.zel";
            fs::create_directory(path);
            std::ofstream(path + "/Document.pdf") << "%PDF-1.7\n";
        };
        for (int i = 0; i < 1000; ++i) package(flat, "Report " + std::to_string(i));
        for (int f = 0; f < 50; ++f) {
            auto folder = m->addNewFolderWithName("Folder " + std::to_string(f), nested)->path();
            for (int i = 0; i < 100; ++i) package(folder, "Doc " + std::to_string(f * 100 + i));
        }
    }
};

const Trees& trees() {
    static Trees t;
    return t;
}

// find reads each item's status and each "Document.pdf"'s, with their dates, as the listing does.
bench::Command find(const std::string& folder, std::vector<std::string> depth) {
    bench::Command args = {"find", folder};
    args.insert(args.end(), depth.begin(), depth.end());
    for (const char* test : {"(", "-name", "*.zel", "-o", "-name", "*.folder", "-o", "-name", "Document.pdf", ")",
                             "-printf", "%T@ %p\n"})
        args.push_back(test);
    return args;
}

// Whole processes in turn: listing the 1,000 packages, sorted by name or by date, against find.
void BM_ListPackagesAgainstFind(benchmark::State& state) {
    const auto& t = trees();
    for (auto _ : state)
        bench::comparePair(state, {bench::child("list", {home().path.string(), t.flat, std::to_string(state.range(0))})},
                           {find(t.flat, {"-mindepth", "1", "-maxdepth", "2"})}, "find");
}
BENCHMARK(BM_ListPackagesAgainstFind)->Arg(ZELSortOrderName)->Arg(ZELSortOrderLastModified)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Whole processes in turn: searching the 5,000 documents, sorted by name or by date, against find.
void BM_SearchDocumentsAgainstFind(benchmark::State& state) {
    const auto& t = trees();
    for (auto _ : state)
        bench::comparePair(state, {bench::child("search", {home().path.string(), t.nested, std::to_string(state.range(0))})},
                           {find(t.nested, {})}, "find");
}
BENCHMARK(BM_SearchDocumentsAgainstFind)->Arg(ZELSortOrderName)->Arg(ZELSortOrderLastModified)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int status = bench::childMain(argc, argv, {
        {"import", [](const std::vector<std::string>& a) {
             return a.size() == 2 && importNow(*childManager(a[0]), a[1]) != nullptr;
         }},
        {"list", [](const std::vector<std::string>& a) {
             return a.size() == 3 && childManager(a[0])->listFiles(a[1], std::stoi(a[2]))->size() == 1000;
         }},
        {"search", [](const std::vector<std::string>& a) {
             return a.size() == 3 && childManager(a[0])->searchFilesWithKeyword("doc", a[1], std::stoi(a[2])).size() == 5000;
         }},
    });
    if (status >= 0) return status;
    benchmark::Initialize(&argc, argv);
    home();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
