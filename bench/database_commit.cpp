// Committing document changes to a document's database file, against the same writes made to
// an SQLite file directly through the sqlite3 C API, both in this warm process on one thread, in
// turn after one untimed run of each. Both files have the same tables and indexes (the peer's is
// a copy of an empty store of ours) and are opened alike: WAL journal, synchronous=NORMAL, so
// neither commit waits on the disk.
// - One annotation change: a page of 100 annotations (1 KB of data each) stored on both sides.
//   A run is 100 changes, one transaction each, one per annotation in turn: ours edits the
//   annotation (its data, status and updated date) and saves the child and main contexts; the
//   peer updates the same three columns of the row with that annotation ID.
// - 1,000 page rows inserted and committed in one transaction into a fresh file: ours inserts the
//   rows through the accessor and saves; the peer binds the same values (IDs, numbers, media box,
//   dates) to one prepared INSERT per row between BEGIN IMMEDIATE and COMMIT. Making the fresh
//   file and closing it (the log checkpointed) are untimed on both sides.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Values.h"
#include "store/DocumentModel.h"
#include "store/ZELDatabaseAccessor.h"

namespace {

namespace fs = std::filesystem;

fs::path benchFolder() {
    static const auto path = bench::folder("db");
    return path;
}

std::string newPath(const std::string& stem) {
    static int counter = 0;
    return (benchFolder() / (stem + "-" + std::to_string(counter++) + ".sqlite")).string();
}

void removeDatabase(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix);
}

// Our store on a new file, with the accessor's child context over its main context.
struct Database {
    Database() : path(newPath("Ours")) {
        main = data::Context::makeWithStore(data::PersistentStore::open(path, store::documentModel()));
        accessor = std::make_unique<ZELDatabaseAccessor>(data::Context::makeChild(main), main);
    }
    ~Database() {
        accessor.reset();
        main.reset();
        removeDatabase(path);
    }
    std::string path;
    std::shared_ptr<data::Context> main;
    std::unique_ptr<ZELDatabaseAccessor> accessor;
};

// A copy of the file at `from` (its log included) at `to`; false when it failed.
bool copyDatabase(const std::string& from, const std::string& to) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open_v2(from.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, ("VACUUM INTO '" + to + "'").c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The peer: a connection of its own to a copy of one of our files, opened as our store opens its files.
struct PeerDatabase {
    explicit PeerDatabase(const std::string& source) : path(newPath("Peer")) {
        ok = copyDatabase(source, path) && sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
             exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL");
    }
    ~PeerDatabase() {
        for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
        sqlite3_close(db);
        removeDatabase(path);
    }
    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) return nullptr;
        statements.push_back(stmt);
        return stmt;
    }
    // Steps a bound statement once and resets it; true when it finished.
    static bool run(sqlite3_stmt* stmt) {
        const bool done = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
        return done;
    }
    std::string path;
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> statements;
    bool ok = false;
};

// Seconds since 2001-01-01, as our store keeps dates.
double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978307200;
}

constexpr int kAnnotations = 100;
constexpr int kChangedStatus = 2;  // the accessor's status of a changed annotation

void BM_CommitOneAnnotationChange(benchmark::State& state) {
    Database db;
    for (int i = 0; i < kAnnotations; ++i)
        db.accessor->insertAnnotData(foundation::Data::make(std::vector<uint8_t>(1024, 1)), i, 0, "OBJ-4")
            ->setAnnotID("A" + std::to_string(i));
    if (!db.accessor->saveContext()) {
        state.SkipWithError("save failed");
        return;
    }
    PeerDatabase peer(db.path);
    sqlite3_stmt* update = peer.ok ? peer.prepare("UPDATE ZELEntityAnnotation SET data = ?, status = ?, "
                                                  "updatedDate = ? WHERE annotID = ?")
                                   : nullptr;
    if (!update) {
        state.SkipWithError("the peer's file could not be made");
        return;
    }
    int oursChange = 0, peerChange = 0;
    const auto ours = [&] {
        bool ok = true;
        for (int i = 0; i < kAnnotations; ++i, ++oursChange) {
            auto data = foundation::Data::make(std::vector<uint8_t>(1024, static_cast<uint8_t>(oursChange)));
            ok = db.accessor->updateAnnot("A" + std::to_string(oursChange % kAnnotations), data) &&
                 db.accessor->saveContext() && ok;
        }
        return ok;
    };
    const auto sqlite = [&] {
        bool ok = true;
        for (int i = 0; i < kAnnotations; ++i, ++peerChange) {
            const std::vector<uint8_t> data(1024, static_cast<uint8_t>(peerChange));
            const std::string id = "A" + std::to_string(peerChange % kAnnotations);
            ok = peer.exec("BEGIN IMMEDIATE") &&
                 sqlite3_bind_blob(update, 1, data.data(), int(data.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
                 sqlite3_bind_int(update, 2, kChangedStatus) == SQLITE_OK &&
                 sqlite3_bind_double(update, 3, now()) == SQLITE_OK &&
                 sqlite3_bind_text(update, 4, id.c_str(), int(id.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
                 PeerDatabase::run(update) && sqlite3_changes(peer.db) == 1 && peer.exec("COMMIT") && ok;
            if (sqlite3_get_autocommit(peer.db) == 0) peer.exec("ROLLBACK");
        }
        return ok;
    };
    for (auto _ : state) bench::compareInProcess(state, ours, sqlite, "sqlite");
}
BENCHMARK(BM_CommitOneAnnotationChange)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

constexpr int kPages = 1000;

void BM_Insert1000PagesInOneTransaction(benchmark::State& state) {
    // An empty store of ours, copied for each run of the peer.
    const std::string empty = newPath("Empty");
    {
        Database made;
        if (!copyDatabase(made.path, empty)) {
            state.SkipWithError("the empty file could not be made");
            return;
        }
    }
    std::unique_ptr<Database> db;
    std::unique_ptr<PeerDatabase> peer;
    sqlite3_stmt* insert = nullptr;
    const auto fresh = [&] {
        db.reset();
        peer.reset();
        db = std::make_unique<Database>();
        peer = std::make_unique<PeerDatabase>(empty);
        insert = peer->ok ? peer->prepare("INSERT INTO ZELEntityPage (pageID, pageNo, pageNoInFile, num, gen, mediaBox, "
                                          "rotation, status, addedDate, createdDate, updatedDate) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                          : nullptr;
    };
    const auto ours = [&] {
        for (int i = 0; i < kPages; ++i) {
            auto page = db->accessor->insertNewPageForFileAtPageNo(i);
            if (!page) return false;
            page->setPageID("OBJ-" + std::to_string(i + 3));
            page->setMediaBox("{{0, 0}, {612, 792}}");
            page->setNum(i + 3);
            page->setGen(0);
            page->setRotation(0);
        }
        return db->accessor->saveContext();
    };
    const auto sqlite = [&] {
        if (!insert || !peer->exec("BEGIN IMMEDIATE")) return false;
        static constexpr char kMediaBox[] = "{{0, 0}, {612, 792}}";
        bool ok = true;
        for (int i = 0; ok && i < kPages; ++i) {
            const std::string id = "OBJ-" + std::to_string(i + 3);
            const double date = now();
            ok = sqlite3_bind_text(insert, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
                 sqlite3_bind_int(insert, 2, i) == SQLITE_OK && sqlite3_bind_int(insert, 3, i) == SQLITE_OK &&
                 sqlite3_bind_int(insert, 4, i + 3) == SQLITE_OK && sqlite3_bind_int(insert, 5, 0) == SQLITE_OK &&
                 sqlite3_bind_text(insert, 6, kMediaBox, -1, SQLITE_STATIC) == SQLITE_OK &&
                 sqlite3_bind_int(insert, 7, 0) == SQLITE_OK && sqlite3_bind_int(insert, 8, 0) == SQLITE_OK &&
                 sqlite3_bind_double(insert, 9, date) == SQLITE_OK && sqlite3_bind_double(insert, 10, date) == SQLITE_OK &&
                 sqlite3_bind_double(insert, 11, date) == SQLITE_OK && PeerDatabase::run(insert);
        }
        if (ok && peer->exec("COMMIT")) return true;
        peer->exec("ROLLBACK");
        return false;
    };
    for (auto _ : state) bench::compareInProcess(state, ours, sqlite, "sqlite", fresh);
    db.reset();
    peer.reset();
    removeDatabase(empty);
}
BENCHMARK(BM_Insert1000PagesInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
