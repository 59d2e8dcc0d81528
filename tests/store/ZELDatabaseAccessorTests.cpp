/*
 * Exercises the accessor's inserts, look-ups, updates and deletions against a real database in a
 * fresh temporary directory. A typical test fills the database through one accessor, saves, and
 * opens the same path a second time, so that its checks see what reached the file and not objects
 * still held in memory. Changes are made in the accessor's child context, and saveContext carries
 * them through the main context to the file. Later tests bring in awkward ids, duplicate rows,
 * four threads and a clone between two databases.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "StoreTestDatabase.h"

using storetest::Database;
using storetest::newDatabasePath;
namespace fd = foundation;

namespace {

fd::DataPtr bytes(const std::string& text) { return fd::Data::fromString(text); }
fd::DatePtr at(double seconds) { return fd::Date::dateWithTimeIntervalSinceReferenceDate(seconds); }

// Keeps the order of the rows, so comparing with a list of ids checks the sort order of a query as
// well as its content.
std::vector<std::string> annotIDs(const std::vector<std::shared_ptr<ZELEntityAnnotation>>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r->stringForKey("annotID"));
    return out;
}

// An annotation row as the page writes it: its own id and creation date.
std::shared_ptr<ZELEntityAnnotation> addAnnotation(ZELDatabaseAccessor& db, const std::string& id,
                                                   const std::string& page, double created, int flag = 0) {
    // Number 7 and generation 0 go into the rows made here; the look-up by page, number and
    // generation in the first test counts on the 7. The row arrives with a generated id, which the
    // next line replaces.
    auto row = db.insertAnnotData(bytes(id), 7, 0, page);
    row->setAnnotID(id);
    row->setCreatedDate(at(created));
    // Zero leaves the attribute unset rather than storing a 0. A row with a flag is treated as one
    // that came from the file.
    if (flag) row->setFlag(flag);
    return row;
}

}  // namespace

// The dates 30, 1, 0 and 20 on page P are inserted out of order and must come back as 0, 1, 20,
// 30. The row on page Q shows that the query keeps to one page.
TEST(ZELDatabaseAccessor, AnnotationListsFollowStatusAndCreationOrder) {
    Database db(newDatabasePath());
    auto& a = *db.accessor;
    addAnnotation(a, "late", "P", 30);
    addAnnotation(a, "file-1", "P", 1, 1);
    addAnnotation(a, "file-0", "P", 0, 1);
    addAnnotation(a, "other-page", "Q", 5);
    addAnnotation(a, "added", "P", 20);
    ASSERT_TRUE(a.saveContext());

    EXPECT_EQ(annotIDs(a.annotationForPage("P")), (std::vector<std::string>{"file-0", "file-1", "added", "late"}));
    // After these three calls file-1 is changed (status 2), file-0 is marked removed (1), late
    // stays at 0 and the row named added is gone.
    ASSERT_TRUE(a.updateAnnot("file-1", bytes("changed")));
    a.deletePageAnnotWithID("file-0");  // from the file: kept, marked removed
    a.deletePageAnnotWithID("added");   // added by the user: deleted
    ASSERT_TRUE(a.saveContext());

    Database reopened(db.path);
    auto& r = *reopened.accessor;
    // Without a status the list leaves out removed rows but keeps changed ones; with a status, as
    // in the next checks, it returns the rows of that status.
    EXPECT_EQ(annotIDs(r.annotationForPage("P")), (std::vector<std::string>{"file-1", "late"}));
    EXPECT_EQ(annotIDs(r.annotationForPage("P", 1)), std::vector<std::string>{"file-0"});
    auto changed = r.annotationForPage("P", 2);
    ASSERT_EQ(annotIDs(changed), std::vector<std::string>{"file-1"});
    EXPECT_EQ(changed[0]->data()->view(), "changed");
    EXPECT_GT(changed[0]->updatedDate()->timeIntervalSinceReferenceDate(),
              changed[0]->createdDate()->timeIntervalSinceReferenceDate());
    // Removed rows count here as well: file-0, file-1 and late make three, though they were stored
    // with generation 0 and 99 is asked for.
    EXPECT_EQ(annotIDs(r.annotationsWithPage("P", 7, 99)).size(), 3u);  // generation takes no part

    // Unknown ids change nothing.
    EXPECT_EQ(r.updateAnnot("nope", bytes("x")), nullptr);
    r.deletePageAnnotWithID("nope");
    EXPECT_FALSE(r.context()->hasChanges());
}

TEST(ZELDatabaseAccessor, InsertedRowsCarryTheirDefaults) {
    Database db(newDatabasePath());
    auto& a = *db.accessor;
    auto page = a.insertNewPageForFileAtPageNo(4);
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(page->stringForKey("pageID"), uuid));
    EXPECT_NE(a.insertNewPageForFileAtPageNo(4)->stringForKey("pageID"), page->stringForKey("pageID"));
    EXPECT_EQ(page->intForKey("pageNo"), 4);
    EXPECT_EQ(page->intForKey("pageNoInFile"), 4);
    // The fallback of -1 tells a missing status from a stored 0.
    EXPECT_EQ(page->intForKey("status", -1), 0);
    EXPECT_TRUE(page->addedDate() && page->createdDate() && page->updatedDate());

    auto annotation = a.insertAnnotData(bytes("x"), 12, 0, "P");
    EXPECT_TRUE(std::regex_match(annotation->stringForKey("annotID"), uuid));
    EXPECT_EQ(annotation->intForKey("status", -1), 0);
    EXPECT_EQ(annotation->flag(), nullptr);
    EXPECT_TRUE(std::regex_match(a.insertPageStreamWithData(bytes("s"), 12, 0, "P")->stringForKey("streamID"), uuid));

    ASSERT_TRUE(a.saveContext());
    // Deleting a page keeps its row: the page number becomes -1 and the status 1. The object still
    // answers for its pageID afterwards, which the next look-up uses.
    a.deletePage(page);
    ASSERT_TRUE(a.saveContext());
    auto found = Database(db.path).accessor->cachePageWithPageID(page->stringForKey("pageID"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->intForKey("pageNo"), -1);
    EXPECT_EQ(found->intForKey("status"), 1);
}

TEST(ZELDatabaseAccessor, AttributeWrittenTwiceIsOneRow) {
    Database db(newDatabasePath());
    auto first = db.accessor->insertOrUpdateAttributeName("RefPages", "[\"OBJ-4\"]");
    const double created = first->createdDate()->timeIntervalSinceReferenceDate();
    ASSERT_TRUE(db.accessor->saveContext());
    // Without the pause both writes could fall on the same clock reading, and the updated date
    // would not be strictly later.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    db.accessor->insertOrUpdateAttributeName("RefPages", "[\"OBJ-4\",\"OBJ-9\"]");
    ASSERT_TRUE(db.accessor->saveContext());

    Database reopened(db.path);
    // Fetches the attribute rows directly, since a look-up by name answers one row and would hide
    // a duplicate.
    auto rows = reopened.main->executeFetchRequest({ZELEntityAttribute::kEntityName, {}, {}});
    ASSERT_EQ(rows->size(), 1u);
    auto row = reopened.accessor->fileAttributeWithName("RefPages");
    EXPECT_EQ(row->stringForKey("value"), "[\"OBJ-4\",\"OBJ-9\"]");
    EXPECT_DOUBLE_EQ(row->createdDate()->timeIntervalSinceReferenceDate(), created);
    EXPECT_GT(row->updatedDate()->timeIntervalSinceReferenceDate(), created);
    EXPECT_EQ(reopened.accessor->fileAttributeWithName("Outline"), nullptr);
}

TEST(ZELDatabaseAccessor, PageLookUpsAndStreams) {
    Database db(newDatabasePath());
    auto& a = *db.accessor;
    // OBJ-10, OBJ-11 and OBJ-12 get numbers 10 to 12. Just the middle one has generation 2, so
    // that a look-up by number can be tried with a right and a wrong generation.
    for (int i = 0; i < 3; ++i) {
        auto page = a.insertNewPageForFileAtPageNo(i);
        page->setPageID("OBJ-" + std::to_string(10 + i));
        page->setNum(10 + i);
        page->setGen(i == 1 ? 2 : 0);
    }
    for (int num : {9, 3, 5}) a.insertPageStreamWithData(bytes("s"), num, 0, "OBJ-10")->setStreamID("S" + std::to_string(num));
    ASSERT_TRUE(a.saveContext());

    EXPECT_EQ(a.cachePagesWithPageIDs({"OBJ-12", "OBJ-10", "missing"}).size(), 2u);
    EXPECT_EQ(a.cachePageForNum(11, 2)->stringForKey("pageID"), "OBJ-11");
    // Unlike in the annotation query, the generation must match here.
    EXPECT_EQ(a.cachePageForNum(11, 0), nullptr);
    std::vector<int> nums;
    for (const auto& s : a.pageStreamsForPage("OBJ-10")) nums.push_back(s->intForKey("num"));
    EXPECT_EQ(nums, (std::vector<int>{3, 5, 9}));

    a.deletePageStreamWithID("S5");
    a.deletePageStreamWithID("unknown");
    ASSERT_TRUE(a.saveContext());
    Database reopened(db.path);
    EXPECT_EQ(reopened.accessor->pageStreamsForPage("OBJ-10").size(), 2u);
    EXPECT_EQ(reopened.accessor->pageStreamWithID("S5"), nullptr);
    EXPECT_EQ(reopened.accessor->pageStreamWithID("S9")->data()->view(), "s");
}

// Duplicates arrive through imports; a look-up that answers one row takes the newest.
TEST(ZELDatabaseAccessor, SingleRowLookUpsTakeTheNewestDuplicate) {
    Database db(newDatabasePath());
    auto& a = *db.accessor;
    addAnnotation(a, "dup", "P", 0)->setData(bytes("old"));
    ASSERT_TRUE(a.saveContext());
    addAnnotation(a, "dup", "P", 0)->setData(bytes("new"));
    auto olderPage = a.insertNewPageForFileAtPageNo(0);
    olderPage->setPageID("OBJ-1");
    auto newerPage = a.insertNewPageForFileAtPageNo(1);
    newerPage->setPageID("OBJ-1");
    // insertOrUpdateAttributeName would update the existing row, so the second row with the same
    // name has to come from a clone.
    auto copy = std::dynamic_pointer_cast<ZELEntityAttribute>(
        ZELManagedObject::managedObjectByClone(a.insertOrUpdateAttributeName("Dup", "first"), a.context()));
    ASSERT_TRUE(copy);
    copy->setValue("second");
    ASSERT_TRUE(a.saveContext());

    Database reopened(db.path);
    auto& r = *reopened.accessor;
    EXPECT_EQ(r.updateAnnot("dup", bytes("edited"))->stringForKey("pageID"), "P");
    auto rows = r.annotationForPage("P");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->data()->view(), "old");  // equal creation dates keep row order
    EXPECT_EQ(rows[1]->data()->view(), "edited");
    EXPECT_EQ(r.cachePageWithPageID("OBJ-1")->intForKey("pageNo"), 1);
    EXPECT_EQ(r.fileAttributeWithName("Dup")->stringForKey("value"), "second");
}

// The ids hold quotes, LIKE wildcards, a comment mark and whole statements. Pasted into a query,
// they could make a look-up fail, match too much or drop a table.
TEST(ZELDatabaseAccessor, HostileIdsAreStoredAndFoundAsPlainText) {
    const std::vector<std::string> ids{"O'Brien\"", "100%", "_%", "x' OR '1'='1", "'); DELETE FROM ZELEntityPage; --",
                                       "OBJ-1; DROP TABLE ZELEntityAnnotation"};
    Database db(newDatabasePath());
    for (const auto& id : ids) {
        db.accessor->insertNewPageForFileAtPageNo(0)->setPageID(id);
        addAnnotation(*db.accessor, id, id, 0);
        db.accessor->insertOrUpdateAttributeName(id, id);
    }
    db.accessor->insertNewPageForFileAtPageNo(0)->setPageID("OBJ-1");
    ASSERT_TRUE(db.accessor->saveContext());

    Database reopened(db.path);
    auto& r = *reopened.accessor;
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(r.cachePageWithPageID(id));
        EXPECT_EQ(annotIDs(r.annotationForPage(id)), std::vector<std::string>{id});
        EXPECT_EQ(r.fileAttributeWithName(id)->stringForKey("value"), id);
    }
    EXPECT_EQ(r.cachePagesWithPageIDs(ids).size(), ids.size());
    EXPECT_EQ(r.cachePageWithPageID("%"), nullptr);
    EXPECT_EQ(r.cachePagesWithPageIDs({"OBJ-1"}).size(), 1u);
}

// Threads 0 and 2 share one accessor, 1 and 3 the other, and both accessors save into one main
// context, so calls must be kept apart within an accessor and between the two.
TEST(ZELDatabaseAccessor, CallsFromManyThreadsDoNotOverlap) {
    Database db(newDatabasePath());
    // A second accessor over the same main context, as the managed document keeps one.
    ZELDatabaseAccessor second(data::Context::makeChild(db.main), db.main);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        ZELDatabaseAccessor& a = (t % 2) ? second : *db.accessor;
        // The capture refers to the accessor itself, not to the loop's local reference, so it
        // stays valid after the pass ends; t is copied because the loop goes on changing it.
        threads.emplace_back([&a, t] {
            for (int i = 0; i < 40; ++i) {
                const std::string id = std::to_string(t) + "-" + std::to_string(i);
                // A thread writes to a page of its own, so after pass i it must find exactly i + 1
                // rows, whatever the others do. The attribute named shared is the row they compete
                // for.
                addAnnotation(a, id, "P" + std::to_string(t), i);
                a.insertOrUpdateAttributeName("shared", id);
                EXPECT_TRUE(a.saveContext());
                EXPECT_EQ(a.annotationForPage("P" + std::to_string(t)).size(), static_cast<std::size_t>(i + 1));
            }
        });
    }
    for (auto& t : threads) t.join();
    Database reopened(db.path);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reopened.accessor->annotationForPage("P" + std::to_string(t)).size(), 40u);
}

TEST(ZELManagedObject, CloneCopiesEveryAttributeIntoAnotherDatabase) {
    Database source(newDatabasePath());
    auto page = source.accessor->insertNewPageForFileAtPageNo(2);
    page->setMediaBox("{{0, 0}, {612, 792}}");
    page->setRotation(90);
    page->setMetadata("{\"path\":\"x\"}");
    page->setTransientPageNo(5);
    ASSERT_TRUE(source.accessor->saveContext());

    Database target(newDatabasePath());
    auto clone = ZELManagedObject::managedObjectByClone(page, target.main);
    ASSERT_TRUE(std::dynamic_pointer_cast<ZELEntityPage>(clone));
    EXPECT_EQ(clone->managedObjectContext(), target.main);
    ASSERT_TRUE(target.main->save());
    auto copied = Database(target.path).accessor->cachePageWithPageID(page->stringForKey("pageID"));
    ASSERT_TRUE(copied);
    // Walks the model's attribute list instead of naming fields, so an attribute added to the
    // entity later is compared too.
    for (const auto& attribute : copied->entity().attributes())
        EXPECT_TRUE(fd::isEqual(copied->valueForKey(attribute.name), page->valueForKey(attribute.name))) << attribute.name;
    EXPECT_EQ(ZELManagedObject::managedObjectByClone(nullptr, target.main), nullptr);
}
