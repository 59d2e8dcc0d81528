#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "DataTestModel.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Values.h"
#include "support/SQLiteShim.h"
#include "tests/store/library/ChildProcess.h"

using namespace datatest;
using data::PersistentStore;
namespace fd = foundation;

namespace {

// A VFS over the default one that watches the files below one folder: which threads write and
// flush the database file itself (in WAL mode only a checkpoint does), and, when asked, holds
// the first such write made off the test's threads until it is let go.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    std::string folder;
    std::set<std::thread::id> testThreads;
    int databaseWritesOnTestThreads = 0;
    int databaseSyncsOnTestThreads = 0;
    int databaseWritesElsewhere = 0;
    int databaseSyncsElsewhere = 0;
    bool hold = false;
    bool holding = false;

    void clear() {
        std::lock_guard lock(mutex);
        databaseWritesOnTestThreads = databaseSyncsOnTestThreads = databaseWritesElsewhere = databaseSyncsElsewhere = 0;
        hold = holding = false;
    }
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
    void sawDatabase(bool sync) {
        std::unique_lock lock(mutex);
        if (testThreads.count(std::this_thread::get_id())) {
            ++(sync ? databaseSyncsOnTestThreads : databaseWritesOnTestThreads);
            return;
        }
        ++(sync ? databaseSyncsElsewhere : databaseWritesElsewhere);
        if (!hold || sync) return;
        holding = true;
        changed.wait(lock, [&] { return !hold; });
        holding = false;
    }
    template <typename T>
    T read(const T& field) {
        std::lock_guard lock(mutex);
        return field;
    }
};

Watch watch;
// Installs the watching VFS as the default for the test's lifetime.
class Checkpoints : public ::testing::Test {
protected:
    void SetUp() override {
        watch.clear();
        watch.folder = testsupport::makeTempDirectory("checkpoint");
        watch.testThreads = {std::this_thread::get_id()};
        const auto saw = [](bool sync) {
            return [sync] {
                watch.sawDatabase(sync);
                return SQLITE_OK;
            };
        };
        shim = std::make_unique<testsupport::SQLiteShim>(testsupport::SQLiteShim::Hooks{
            [](const char* name, int flags) {
                return name && (flags & SQLITE_OPEN_MAIN_DB) && std::string(name).rfind(watch.folder, 0) == 0;
            },
            saw(false), saw(true)});
        ASSERT_TRUE(shim->ok());
    }
    void TearDown() override {
        watch.release();
        shim.reset();
    }

    std::string path() const { return watch.folder + "/store.sqlite"; }

    // Commits `count` rows, one commit each, every row a few pages of WAL.
    static void commitRows(PersistentStore& store, int count, std::size_t blobSize = 6000) {
        const auto& item = *store.model().entity("Item");
        for (int i = 0; i < count; ++i) {
            std::vector<fd::ObjectPtr> values = {fd::str("row"), fd::integer(i), nullptr, nullptr,
                                                 fd::Data::make(std::vector<unsigned char>(blobSize, 'x'))};
            std::vector<PersistentStore::Change> changes = {
                {PersistentStore::Change::Type::Insert, &item, store.newRowNumber(item), &values}};
            std::string message;
            ASSERT_TRUE(store.commit(changes, message)) << message;
        }
    }

    // The WAL header's salts: they change when the WAL starts over, which SQLite does only once
    // a checkpoint has copied all of it back; an emptied WAL has none (zero).
    uint64_t walSalts() const {
        unsigned char header[24] = {};
        std::ifstream(path() + "-wal", std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
        uint64_t salts = 0;
        for (int i = 16; i < 24; ++i) salts = salts << 8 | header[i];
        return salts;
    }
    std::uintmax_t walSize() const { return walSize(path()); }
    static std::uintmax_t walSize(const std::string& store) {
        std::error_code error;
        const auto size = std::filesystem::file_size(store + "-wal", error);
        return error ? 0 : size;
    }

    int64_t storedRows() const {
        sqlite3* db = nullptr;
        int64_t rows = -1;
        sqlite3_stmt* stmt = nullptr;
        // Read-write, so that a WAL left by a killed process is read as its next opener reads it.
        if (sqlite3_open_v2(path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Item", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            rows = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

    std::unique_ptr<testsupport::SQLiteShim> shim;
};

}  // namespace

// Thousands of pages committed one row at a time: no commit copies the WAL back into the
// database file (a checkpoint, with its flushes) on the committing thread, the copying happens
// elsewhere, and the WAL is started over once it caught up, so it stays as long as one burst of
// commits, well below the database that holds them all.
TEST_F(Checkpoints, RunOffTheCommittingThreadAndKeepTheWALBounded) {
    auto store = PersistentStore::open(path(), testModel());
    ASSERT_TRUE(store);
    constexpr int kRounds = 8, kRowsPerRound = 300;  // about 1,500 pages of WAL a round
    for (int round = 0; round < kRounds; ++round) {
        commitRows(*store, 1, 10);  // the WAL has a header
        const uint64_t salts = walSalts();
        commitRows(*store, kRowsPerRound);
        // Small commits until one starts the WAL over, or the WAL is emptied.
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] {
            commitRows(*store, 1, 10);
            return walSalts() != salts;
        })) << "round " << round;
    }
    EXPECT_EQ(watch.read(watch.databaseWritesOnTestThreads), 0);
    EXPECT_EQ(watch.read(watch.databaseSyncsOnTestThreads), 0);
    EXPECT_GT(watch.read(watch.databaseWritesElsewhere), 0);
    EXPECT_GT(watch.read(watch.databaseSyncsElsewhere), 0);
    EXPECT_LT(walSize(), std::filesystem::file_size(path()));
    store.reset();
    EXPECT_GE(storedRows(), kRounds * kRowsPerRound);
}

// A store destroyed while its checkpoint copies pages: the checkpoint ends first (it is let go
// at some point while the store closes), nothing of it runs afterwards, and the file holds
// every committed row.
TEST_F(Checkpoints, AStoreClosedWhileItsCheckpointRunsKeepsEveryRow) {
    auto store = PersistentStore::open(path(), testModel());
    ASSERT_TRUE(store);
    {
        std::lock_guard lock(watch.mutex);
        watch.hold = true;
    }
    constexpr int kRows = 500;
    commitRows(*store, kRows);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return watch.read(watch.holding); }));
    std::thread closing([&] { store.reset(); });
    {
        std::lock_guard lock(watch.mutex);
        watch.testThreads.insert(closing.get_id());
    }
    watch.release();
    closing.join();
    const int writesElsewhere = watch.read(watch.databaseWritesElsewhere);
    const int syncsElsewhere = watch.read(watch.databaseSyncsElsewhere);
    EXPECT_FALSE(watch.read(watch.holding));
    EXPECT_EQ(storedRows(), kRows);

    // Opened again, it takes more rows; the old store's checkpoint never comes back.
    store = PersistentStore::open(path(), testModel());
    ASSERT_TRUE(store);
    commitRows(*store, 10);
    store.reset();
    EXPECT_EQ(storedRows(), kRows + 10);
    EXPECT_EQ(watch.read(watch.databaseWritesElsewhere), writesElsewhere);
    EXPECT_EQ(watch.read(watch.databaseSyncsElsewhere), syncsElsewhere);
}

// A burst of small commits the size of a run of form or annotation changes (far below the
// WAL's page threshold), then a pause: the checkpoint after the pause catches up and empties
// the WAL, commits after the pause start it over rather than lengthen it, and a kill -9 then
// loses no commit. The burst runs in a child process (the test below), which reports the WAL's
// size after the pause and after the later commits and is killed once it has.
constexpr int kBurstCommits = 150, kCommitsAfterPause = 20;

TEST_F(Checkpoints, ABurstLeavesTheWALWithinItsBoundAndAKilledWriterLosesNoCommit) {
    const std::string mark = watch.folder + "/quiet";
    librarytest::ChildProcess child("Checkpoints.DISABLED_BurstWriter",
                                    {{"LUMORA_BURST_STORE", path()}, {"LUMORA_BURST_MARK", mark}});
    ASSERT_TRUE(child.started());
    int status = 0;
    bool ended = false;
    testsupport::spinMainRunLoopUntil(
        [&] { return foundation::fileExistsAtPath(mark) || (ended = child.waitFor(0, status)); }, 300);
    ASSERT_FALSE(ended) << "the writer ended first, status " << status;
    ASSERT_TRUE(foundation::fileExistsAtPath(mark)) << "the writer never reported";
    child.kill();
    ASSERT_TRUE(WIFSIGNALED(child.wait()));
    int64_t committed = 0;
    std::uintmax_t beforePause = 0, afterPause = 0, afterMore = 0;
    std::ifstream(mark) >> committed >> beforePause >> afterPause >> afterMore;
    EXPECT_GT(beforePause, 0u);
    EXPECT_EQ(afterPause, 0u) << "the pause left the WAL as it was";
    EXPECT_LE(afterMore, PersistentStore::kWALSizeLimit);
    EXPECT_EQ(committed, kBurstCommits + kCommitsAfterPause);
    EXPECT_EQ(storedRows(), committed);
}

// Run only by the test above, in a process of its own.
TEST_F(Checkpoints, DISABLED_BurstWriter) {
    const char* store = std::getenv("LUMORA_BURST_STORE");
    const char* mark = std::getenv("LUMORA_BURST_MARK");
    ASSERT_TRUE(store && mark);
    auto opened = PersistentStore::open(store, testModel());
    ASSERT_TRUE(opened);
    commitRows(*opened, kBurstCommits, 300);
    const std::uintmax_t beforePause = walSize(store);
    testsupport::spinMainRunLoopUntil([&] { return walSize(store) == 0; }, 120);
    const std::uintmax_t afterPause = walSize(store);
    commitRows(*opened, kCommitsAfterPause, 300);
    const std::uintmax_t afterMore = walSize(store);
    // Written whole under another name, then renamed: the parent never reads half of it.
    const std::string part = std::string(mark) + ".part";
    std::ofstream(part) << kBurstCommits + kCommitsAfterPause << " " << beforePause << " " << afterPause << " "
                        << afterMore << "\n";
    ASSERT_EQ(std::rename(part.c_str(), mark), 0);
    for (;;) ::pause();
}

// Small commits streaming in, one every 50 ms as typing in a form field makes them: no
// checkpoint copies anything into the database file while they come, and once they pause one
// does and empties the WAL. A stream that the machine's load broke by a gap near the pause's
// length is run again.
TEST_F(Checkpoints, AStreamOfCommitsRunsNoCheckpointUntilItPauses) {
    auto store = PersistentStore::open(path(), testModel());
    ASSERT_TRUE(store);
    constexpr auto kGap = std::chrono::milliseconds(50);
    constexpr int kCommits = 60;  // three seconds
    commitRows(*store, 1, 100);
    bool unbroken = false;
    int writesWhileStreaming = -1;
    for (int attempt = 0; attempt < 5 && !unbroken; ++attempt) {
        // Each attempt starts after a checkpoint has emptied the WAL.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return walSize() == 0; }, 30));
        watch.clear();
        auto last = std::chrono::steady_clock::now();
        std::chrono::duration<double> longest{0};
        for (int i = 0; i < kCommits; ++i) {
            commitRows(*store, 1, 100);
            const auto now = std::chrono::steady_clock::now();
            longest = std::max<std::chrono::duration<double>>(longest, now - last);
            last = now;
            std::this_thread::sleep_for(kGap);
        }
        writesWhileStreaming = watch.read(watch.databaseWritesElsewhere);
        unbroken = longest.count() < 0.8;
    }
    ASSERT_TRUE(unbroken) << "every stream had a gap of 0.8 s or more";
    EXPECT_EQ(writesWhileStreaming, 0);
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return walSize() == 0 && watch.read(watch.databaseWritesElsewhere) > 0; }, 30));
    store.reset();
    EXPECT_GE(storedRows(), kCommits);
}
