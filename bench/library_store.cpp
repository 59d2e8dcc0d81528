// The library on disk against the shell tools that do the same file work:
// - importing a 200 MB PDF into a package (store, PDF copy, preview) against `cp` of the file;
// - listing 1,000 packages and searching 5,000 documents, by name and by date, against `find`
//   fetching the same attributes (each item's and each "Document.pdf"'s status).
// Both sides run in the same process run; the tools are whole processes, so their times hold
// their start-up too, which BM_FindStartup measures alone.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "store/library/ZELFileManager.h"

extern char** environ;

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

// Runs a command (no shell) with its output discarded; true when it exits with 0.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const bool spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class Work>
void timed(benchmark::State& state, Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
}

constexpr std::size_t kBigPDF = 200u << 20;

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

// Import and cp take turns, so that both meet the same load of a shared machine; the
// counters are the medians of each side and their ratio.
void BM_ImportBigPDFAgainstCp(benchmark::State& state) {
    auto m = manager();
    const std::string source = writeBigPDF(kBigPDF);
    const std::string target = (home().path / "copy.pdf").string();
    // Once untimed: the first import also pays the process's one-time set-up (fonts, PDF library).
    if (auto warm = importNow(*m, source)) fs::remove_all(warm->path());
    std::vector<double> imports, copies;
    auto seconds = [](auto work) {
        ::sync();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return ok ? elapsed.count() : -1.0;
    };
    for (auto _ : state) {
        ZELEntityFilePtr item;
        const double import = seconds([&] { return (item = importNow(*m, source)) != nullptr; });
        const double copy = seconds([&] { return run({"cp", source, target}); });
        if (import < 0 || copy < 0) state.SkipWithError("import or cp failed");
        state.SetIterationTime(import);
        imports.push_back(import);
        copies.push_back(copy);
        if (item) fs::remove_all(item->path());
        fs::remove(target);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["import_ms"] = median(imports) * 1000;
    state.counters["cp_ms"] = median(copies) * 1000;
    state.counters["ratio"] = median(copies) > 0 ? median(imports) / median(copies) : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBigPDF));
}
BENCHMARK(BM_ImportBigPDFAgainstCp)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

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

void BM_ListPackages(benchmark::State& state) {
    auto m = manager();
    const auto& t = trees();
    for (auto _ : state) {
        std::size_t count = 0;
        timed(state, [&] { count = m->listFiles(t.flat, int(state.range(0)))->size(); });
        if (count != 1000) state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_ListPackages)->Arg(ZELSortOrderName)->Arg(ZELSortOrderLastModified)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SearchDocuments(benchmark::State& state) {
    auto m = manager();
    const auto& t = trees();
    for (auto _ : state) {
        std::size_t count = 0;
        timed(state, [&] { count = m->searchFilesWithKeyword("doc", t.nested, int(state.range(0))).size(); });
        if (count != 5000) state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_SearchDocuments)->Arg(ZELSortOrderName)->Arg(ZELSortOrderLastModified)->UseManualTime()->Unit(benchmark::kMillisecond);

// find reads each item's status and each "Document.pdf"'s, with their dates, as the listing does.
const std::vector<std::string> kFindTests = {"(",     "-name", "*.zel", "-o",          "-name", "*.folder",
                                             "-o",    "-name", "Document.pdf", ")",    "-printf", "%T@ %p\n"};

void BM_FindListPackages(benchmark::State& state) {
    const auto& t = trees();
    std::vector<std::string> args = {"find", t.flat, "-mindepth", "1", "-maxdepth", "2"};
    args.insert(args.end(), kFindTests.begin(), kFindTests.end());
    for (auto _ : state) timed(state, [&] { run(args); });
}
BENCHMARK(BM_FindListPackages)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FindSearchDocuments(benchmark::State& state) {
    const auto& t = trees();
    std::vector<std::string> args = {"find", t.nested};
    args.insert(args.end(), kFindTests.begin(), kFindTests.end());
    for (auto _ : state) timed(state, [&] { run(args); });
}
BENCHMARK(BM_FindSearchDocuments)->UseManualTime()->Unit(benchmark::kMillisecond);

// find's start-up alone: an empty folder.
void BM_FindStartup(benchmark::State& state) {
    const std::string empty = (home().path / "empty").string();
    fs::create_directories(empty);
    for (auto _ : state) timed(state, [&] { run({"find", empty, "-printf", "%T@ %p\n"}); });
}
BENCHMARK(BM_FindStartup)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    home();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
