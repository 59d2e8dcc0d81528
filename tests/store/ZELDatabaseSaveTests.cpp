/*
 * Checks what a save does when a row refuses it, when a row mends itself, when nothing has changed
 * and when the process is killed, and how an annotation keeps an object in its data. The failure
 * cases open the database with a model whose annotation rows are CheckedAnnotation, which validate
 * by status and count their repairs in a shared counter that a test resets first. What was stored
 * is read through a second database on the same path.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "StoreTestDatabase.h"

using storetest::Database;
using storetest::newDatabasePath;
namespace fd = foundation;

namespace {

// Refuses to be saved with status 98 or 99; a repair mends 98 (to 0) but not 99.
std::atomic<int> repairCalls{0};
class CheckedAnnotation : public ZELEntityAnnotation {
public:
    bool validateForSave(std::string& reason) const override {
        const int status = intForKey("status");
        if (status != 98 && status != 99) return true;
        reason = "status " + std::to_string(status);
        return false;
    }
    // Returning true tells the save that another try is worth it: 98 becomes 0 and passes, while
    // 99 stays and the save gives up after this one call.
    bool repairForError(const data::SaveError::Failure&) override {
        ++repairCalls;
        if (intForKey("status") != 98) return false;
        setStatus(0);
        return true;
    }
};

// Copies the document's model and swaps the factory of the annotation entity alone. Names,
// attributes and indexes stay the same, so the ordinary model can open the same file afterwards.
std::shared_ptr<const data::Model> checkedModel() {
    std::vector<data::EntityDescription> entities;
    for (const auto& e : store::documentModel()->entities()) {
        data::EntityDescription::Factory factory;
        if (e.name() == ZELEntityAnnotation::kEntityName) factory = [] { return std::make_shared<CheckedAnnotation>(); };
        else factory = [&e] { return e.newObject(); };
        entities.emplace_back(e.name(), e.attributes(), e.indexedAttributes(), factory);
    }
    return std::make_shared<const data::Model>(std::move(entities));
}

std::shared_ptr<ZELEntityAnnotation> add(ZELDatabaseAccessor& a, const std::string& id, int status = 0) {
    auto row = a.insertAnnotData(fd::Data::fromString(id), 1, 0, "P");
    row->setAnnotID(id);
    row->setStatus(status);
    return row;
}

}  // namespace

TEST(ZELDatabaseSave, FailedValidationKeepsTheRowsAndReportsFailure) {
    Database db(newDatabasePath(), checkedModel());
    auto& a = *db.accessor;
    add(a, "good");
    auto bad = add(a, "bad", 99);
    repairCalls = 0;
    EXPECT_FALSE(a.saveContext());
    EXPECT_EQ(repairCalls, 1);  // nothing mended, so no pointless retries
    EXPECT_FALSE(a.saveContext());
    // The failed rows stay in the accessor's child context and do not linger in the main one; the
    // good row is held back together with the bad.
    EXPECT_FALSE(db.main->hasChanges());
    EXPECT_EQ(a.annotationForPage("P").size(), 2u);  // both rows still there, unsaved
    EXPECT_TRUE(Database(db.path).accessor->annotationForPage("P").empty());

    bad->setStatus(0);
    EXPECT_TRUE(a.saveContext());
    EXPECT_EQ(Database(db.path).accessor->annotationForPage("P").size(), 2u);
}

TEST(ZELDatabaseSave, ARowThatMendsItselfIsSavedAfterOneRepair) {
    Database db(newDatabasePath(), checkedModel());
    add(*db.accessor, "mendable", 98);
    repairCalls = 0;
    EXPECT_TRUE(db.accessor->saveContext());
    EXPECT_EQ(repairCalls, 1);
    auto rows = Database(db.path).accessor->annotationForPage("P");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->intForKey("status", -1), 0);
}

TEST(ZELDatabaseSave, SavingWithoutChangesIsANoOp) {
    Database db(newDatabasePath(), checkedModel());
    EXPECT_TRUE(db.accessor->saveContext());
    EXPECT_TRUE(db.accessor->saveManagedObjectContext(nullptr));
}

// A process killed at any moment keeps every annotation whose save it saw succeed.
TEST(ZELDatabaseSave, KilledProcessKeepsEverySavedChange) {
    const std::string path = newDatabasePath();
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    // Forked before this test opens a database, since an SQLite connection must not be carried
    // into a child process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(acks[0]);
        Database db(path);
        for (int32_t i = 0; i < 1000000; ++i) {
            add(*db.accessor, "k" + std::to_string(i));
            // The number goes into the pipe after its save has succeeded, so what the parent reads
            // is what must survive. _exit leaves without running the test framework's teardown in
            // the child.
            if (!db.accessor->saveContext() || write(acks[1], &i, sizeof i) != sizeof i) _exit(1);
        }
        _exit(0);
    }
    // With its own writing end still open, the parent would wait for ever in the loop that drains
    // the pipe after the kill.
    close(acks[1]);
    int32_t last = -1, next = 0;
    while (last < 200 && read(acks[0], &next, sizeof next) == sizeof next) last = next;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (read(acks[0], &next, sizeof next) == sizeof next) last = next;  // saves reported before the kill
    close(acks[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
    ASSERT_GE(last, 200);

    Database reopened(path);
    auto rows = reopened.accessor->annotationForPage("P");
    // The kill may fall between a save and its report, so there can be more rows than reports:
    // with last at 203, at least the 204 rows k0 to k203.
    ASSERT_GE(rows.size(), static_cast<std::size_t>(last + 1));
    for (int32_t i = 0; i <= last; ++i) EXPECT_EQ(rows[i]->stringForKey("annotID"), "k" + std::to_string(i));
    // The reopened database takes new rows after the old ones.
    add(*reopened.accessor, "after");
    ASSERT_TRUE(reopened.accessor->saveContext());
    EXPECT_EQ(Database(path).accessor->annotationForPage("P").back()->stringForKey("annotID"), "after");
}

TEST(ZELEntityAnnotation, IndirectObjectGoesThroughTheArchive) {
    Database db(newDatabasePath());
    auto object = ZELIndirectObject::make(
        12, 0, fd::Dictionary::make({{"Subtype", ZELNameObject::make("Square")}, {"F", fd::integer(4)}}));
    object->setObjectID("OBJ-12");
    auto row = db.accessor->insertAnnotData(nullptr, 12, 0, "P");
    row->setAnnotID("OBJ-12");
    ASSERT_TRUE(row->setIndirectObject(object));
    ASSERT_TRUE(db.accessor->saveContext());

    auto stored = Database(db.path).accessor->annotationForPage("P");
    ASSERT_EQ(stored.size(), 1u);
    auto restored = stored[0]->indirectObject();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->num(), 12);
    EXPECT_EQ(restored->objectID(), "OBJ-12");
    EXPECT_EQ(*fd::textOf(restored->objectForKey("Subtype")), "Square");

    // Data that is not an archive gives a null object; setting a null object succeeds and clears
    // the data.
    row->setData(fd::Data::fromString("not an archive"));
    EXPECT_EQ(row->indirectObject(), nullptr);
    EXPECT_TRUE(row->setIndirectObject(nullptr));
    EXPECT_EQ(row->data(), nullptr);
}
