// Cost of committing document changes to a document's database file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "platform/data/PersistentStore.h"
#include "store/DocumentModel.h"
#include "store/ZELDatabaseAccessor.h"

namespace {

struct Database {
    Database() {
        folder = std::filesystem::temp_directory_path() /
                 ("lumora-bench-db-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder);
        main = data::Context::makeWithStore(
            data::PersistentStore::open((folder / "Document.sqlite").string(), store::documentModel()));
        accessor = std::make_unique<ZELDatabaseAccessor>(data::Context::makeChild(main), main);
    }
    ~Database() {
        accessor.reset();
        main.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    static inline int counter = 0;
    std::filesystem::path folder;
    std::shared_ptr<data::Context> main;
    std::unique_ptr<ZELDatabaseAccessor> accessor;
};

// One annotation edited and saved through the child and main contexts to the file, in a page
// of 100 annotations (an archive of about 1 KB).
void BM_CommitOneAnnotationChange(benchmark::State& state) {
    Database db;
    for (int i = 0; i < 100; ++i)
        db.accessor->insertAnnotData(foundation::Data::make(std::vector<uint8_t>(1024, 1)), i, 0, "OBJ-4")
            ->setAnnotID("A" + std::to_string(i));
    db.accessor->saveContext();
    int n = 0;
    for (auto _ : state) {
        auto data = foundation::Data::make(std::vector<uint8_t>(1024, static_cast<uint8_t>(n)));
        db.accessor->updateAnnot("A" + std::to_string(n++ % 100), data);
        if (!db.accessor->saveContext()) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_CommitOneAnnotationChange);

// The page rows of a 1,000-page file inserted and committed in one transaction.
void BM_Insert1000PagesInOneTransaction(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<Database>();
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            auto page = db->accessor->insertNewPageForFileAtPageNo(i);
            page->setPageID("OBJ-" + std::to_string(i + 3));
            page->setMediaBox("{{0, 0}, {612, 792}}");
            page->setNum(i + 3);
            page->setGen(0);
            page->setRotation(0);
        }
        if (!db->accessor->saveContext()) state.SkipWithError("save failed");
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Insert1000PagesInOneTransaction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
