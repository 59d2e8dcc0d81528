/*
 * Checks the data layer against real SQLite files: contexts on a store, child contexts that save
 * into a parent, fetches that lay unsaved changes over stored rows, and stores opened for reading,
 * for building or on foreign files. A value goes from an object into its context, on save into the
 * parent or the store, and is mostly checked through a second context or a raw SQLite connection
 * on the same path, since the writing context also answers with what it has not saved. Helpers
 * reduce a fetch to a list of names, so expectations depend on row order unless a sort is given.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "DataTestModel.h"
#include "platform/foundation/Values.h"

using namespace datatest;
using data::Comparison;
using data::Context;
using data::FetchRequest;
using data::PersistentStore;
namespace fd = foundation;

namespace {

// Keeps the order of the rows. A row whose name is missing gives an empty string, so the result
// cannot tell a missing name from an empty one.
std::vector<std::string> names(const std::vector<std::shared_ptr<data::ManagedObject>>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r->stringForKey("name"));
    return out;
}

// A refused fetch is recorded as a failure here and then answered with an empty list, so a test
// that expects no rows cannot pass because its request was refused. Without a sort the names come
// in row order, stored rows and unsaved ones alike.
std::vector<std::string> fetchNames(Context& context, std::vector<Comparison> predicate = {},
                                    std::vector<data::SortDescriptor> sort = {}) {
    auto rows = context.executeFetchRequest({"Item", std::move(predicate), std::move(sort)});
    EXPECT_TRUE(rows.has_value());
    return rows ? names(*rows) : std::vector<std::string>{};
}

// Leaves the object unsaved in the context. The count is set even by default, to 0, so a test that
// needs a missing count has to clear it or insert the object by hand.
std::shared_ptr<data::ManagedObject> insertItem(Context& context, std::string name, int32_t count = 0) {
    auto item = context.insertNewObject("Item");
    item->setValue(fd::str(std::move(name)), "name");
    item->setValue(fd::integer(count), "count");
    return item;
}

}  // namespace

// The first context and its store end with the inner scope, so the checks after it read values
// that went through the file and not objects still in memory.
TEST(DataContext, ValuesOfEveryKindSurviveReopening) {
    const std::string path = newDatabasePath();
    {
        auto context = Context::makeWithStore(PersistentStore::open(path, testModel()));
        ASSERT_TRUE(context);
        auto full = context->insertNewObject("Item");
        // The length is given because the string holds a zero byte: a, zero, b, two quotes and a
        // percent sign make 6. Built without it, the string would end after the a and the test
        // would not cover embedded zeros.
        EXPECT_TRUE(full->setValue(fd::str(std::string("a\0b\"'%", 6)), "name"));
        EXPECT_TRUE(full->setValue(fd::real(90.5f), "count"));  // converted to the integer kind
        // The opposite conversion to the line above: an integer given to a real attribute, read
        // back as 3.0.
        EXPECT_TRUE(full->setValue(fd::integer(3), "ratio"));
        EXPECT_TRUE(full->setValue(fd::Date::dateWithTimeIntervalSinceReferenceDate(12.25), "when"));
        EXPECT_TRUE(full->setValue(fd::Data::make({0, 1, 255}), "blob"));
        EXPECT_FALSE(full->setValue(fd::integer(1), "name"));  // wrong kind: refused
        EXPECT_FALSE(full->setValue(fd::str("x"), "nosuchkey"));
        auto sparse = context->insertNewObject("Item");
        sparse->setValue(fd::str("sparse"), "name");
        sparse->setValue(fd::Data::make(), "blob");  // empty, not missing
        ASSERT_TRUE(context->save());
    }
    auto context = Context::makeWithStore(PersistentStore::open(path, testModel()));
    auto rows = context->executeFetchRequest({"Item", {}, {}});
    // Both rows are indexed below, so the test has to stop here if one is missing. With no sort
    // they come in row order: full was inserted first and is row 0 of the result.
    ASSERT_TRUE(rows && rows->size() == 2);
    const auto& full = (*rows)[0];
    EXPECT_EQ(full->stringForKey("name"), std::string("a\0b\"'%", 6));
    auto count = std::dynamic_pointer_cast<fd::Number>(full->valueForKey("count"));
    ASSERT_TRUE(count);
    // 90.5 went in, so an int of 90 shows that the fraction was dropped and the number's kind
    // changed, not merely its printed value.
    EXPECT_TRUE(count->isInt());
    EXPECT_EQ(count->intValue(), 90);
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<fd::Number>(full->valueForKey("ratio"))->doubleValue(), 3.0);
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<fd::Date>(full->valueForKey("when"))->timeIntervalSinceReferenceDate(), 12.25);
    EXPECT_EQ(std::dynamic_pointer_cast<fd::Data>(full->valueForKey("blob"))->bytes(), (std::vector<uint8_t>{0, 1, 255}));
    const auto& sparse = (*rows)[1];
    // The count of this row was never set. It comes back as null and not as a stored 0, so
    // intForKey answers with the fallback it is given, here -7.
    EXPECT_EQ(sparse->valueForKey("count"), nullptr);
    EXPECT_EQ(sparse->intForKey("count", -7), -7);
    // SQLite keeps a blob of no bytes apart from NULL, and the store has to keep that difference:
    // an object of length 0 comes back, not a null pointer.
    auto empty = std::dynamic_pointer_cast<fd::Data>(sparse->valueForKey("blob"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length(), 0u);
}

// Every case starts from a saved row named before with count 1 and sets two values in one call. If
// the second cannot be set, the first must not stay: with the key nosuchkey the call answers false
// and the name is still before, though after would have fitted.
TEST(DataContext, SettingSeveralValuesChangesAllOrNothing) {
    struct Case {
        const char* what;
        fd::ObjectPtr name;
        std::string_view key;  // of a second value
        fd::ObjectPtr value;
        bool set;
        // A cleared name is expected as an empty string, which is what stringForKey gives for a
        // missing value.
        std::string nameAfter;
        int32_t countAfter;
    };
    // A number fits the integer attribute by conversion, 2.5 becoming 2, but the text 3 is not
    // parsed into a number and is refused. A null value fits and clears the attribute.
    const Case cases[] = {
        {"every value fits", fd::str("after"), "count", fd::real(2.5f), true, "after", 2},
        {"a value cleared", nullptr, "count", fd::integer(3), true, "", 3},
        {"an unknown key", fd::str("after"), "nosuchkey", fd::integer(3), false, "before", 1},
        {"a value of another kind", fd::str("after"), "count", fd::str("3"), false, "before", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto context = Context::makeWithStore(PersistentStore::open(newDatabasePath(), testModel()));
        auto item = insertItem(*context, "before", 1);
        // Saving first leaves the context without changes, so hasChanges at the end tells about
        // setValues alone and not about the insert.
        ASSERT_TRUE(context->save());
        EXPECT_EQ(item->setValues({{"name", c.name}, {c.key, c.value}}), c.set);
        EXPECT_EQ(item->stringForKey("name"), c.nameAfter);
        EXPECT_EQ(item->intForKey("count", -1), c.countAfter);
        // A change waits for the next save; a refused one leaves nothing to save.
        EXPECT_EQ(context->hasChanges(), c.set);
    }
}

// A save moves changes up one level: the child's goes into main's memory, and main's goes into the
// file. Each level is checked after each step, the file through a separate store on the same path.
TEST(DataContext, ChildChangesReachTheFileOnlyThroughTheParentsSave) {
    const std::string path = newDatabasePath();
    auto main = Context::makeWithStore(PersistentStore::open(path, testModel()));
    auto child = Context::makeChild(main);
    insertItem(*child, "a");
    // The parent does not see what its child holds unsaved.
    EXPECT_TRUE(fetchNames(*main).empty());
    ASSERT_TRUE(child->save());
    EXPECT_FALSE(child->hasChanges());
    EXPECT_TRUE(main->hasChanges());
    EXPECT_EQ(fetchNames(*main), std::vector<std::string>{"a"});
    {
        // main would answer with its pending rows, so only a store of its own on the same path
        // shows what was really written.
        auto other = Context::makeWithStore(PersistentStore::open(path, testModel()));
        EXPECT_TRUE(fetchNames(*other).empty());  // not in the file yet
    }
    ASSERT_TRUE(main->save());
    auto other = Context::makeWithStore(PersistentStore::open(path, testModel()));
    EXPECT_EQ(fetchNames(*other), std::vector<std::string>{"a"});

    // A change and a delete made in the child take the same way.
    auto rows = *child->executeFetchRequest({"Item", {}, {}});
    // The rows were fetched through the child, so this change belongs to the child and main learns
    // of it by the child's save.
    rows[0]->setValue(fd::str("b"), "name");
    insertItem(*child, "c");
    // The order matters: the child's save hands the changes to main, and main's then writes them.
    // The other way round main would have nothing new to write and the file would lack them.
    ASSERT_TRUE(child->save() && main->save());
    EXPECT_EQ(fetchNames(*Context::makeWithStore(PersistentStore::open(path, testModel()))),
              (std::vector<std::string>{"b", "c"}));
    child->deleteObject(rows[0]);
    // The object is marked as deleted at once, before any save. Once the delete has been saved it
    // belongs to no context, though the rows list still holds a pointer to it.
    EXPECT_TRUE(rows[0]->isDeleted());
    ASSERT_TRUE(child->save() && main->save());
    EXPECT_EQ(rows[0]->managedObjectContext(), nullptr);
    EXPECT_EQ(fetchNames(*Context::makeWithStore(PersistentStore::open(path, testModel()))),
              std::vector<std::string>{"c"});
}

// The names say what the child does to each row as seen by a fetch for count 1: one stays a match,
// one leaves by a changed count, one is deleted and one comes in. A fetch that asked the file
// alone would get three of these four wrong.
TEST(DataContext, FetchSeesUnsavedChangesOverStoredRows) {
    auto main = Context::makeWithStore(PersistentStore::open(newDatabasePath(), testModel()));
    insertItem(*main, "stored-match", 1);
    insertItem(*main, "stored-moved-out", 1);
    insertItem(*main, "stored-deleted", 1);
    insertItem(*main, "stored-moved-in", 2);
    ASSERT_TRUE(main->save());
    auto child = Context::makeChild(main);
    // The list is in row order, so indexes 1, 2 and 3 are the rows named moved-out, deleted and
    // moved-in.
    auto all = *child->executeFetchRequest({"Item", {}, {}});
    all[1]->setValue(fd::integer(2), "count");
    child->deleteObject(all[2]);
    all[3]->setValue(fd::integer(1), "count");
    insertItem(*child, "new-match", 1);
    // An object inserted and deleted without a save in between must neither show in a fetch nor
    // reach the parent.
    auto discarded = insertItem(*child, "new-deleted", 1);
    child->deleteObject(discarded);

    // In row order: the moved-in row was stored before new-match was inserted, so it comes first
    // although it matches only through an unsaved change.
    const std::vector<std::string> expected{"stored-match", "stored-moved-in", "new-match"};
    EXPECT_EQ(fetchNames(*child, {{"count", Comparison::Op::Equal, fd::integer(1)}}), expected);
    // main still answers from its own state, where the first three rows have count 1 and the
    // child's changes are unknown.
    EXPECT_EQ(fetchNames(*main, {{"count", Comparison::Op::Equal, fd::integer(1)}}),
              (std::vector<std::string>{"stored-match", "stored-moved-out", "stored-deleted"}));
    // Pushed into the parent the result is the same, and again once written.
    ASSERT_TRUE(child->save());
    EXPECT_EQ(fetchNames(*main, {{"count", Comparison::Op::Equal, fd::integer(1)}}), expected);
    ASSERT_TRUE(main->save());
    EXPECT_EQ(fetchNames(*main, {{"count", Comparison::Op::Equal, fd::integer(1)}}), expected);
}

// Many rows read without objects: stored values in row order, refused while any context of the
// chain holds an unsaved change of the entity, which the file would not show.
TEST(DataContext, ScanReadsStoredRowsOnlyWhileNothingIsUnsaved) {
    auto main = Context::makeWithStore(PersistentStore::open(newDatabasePath(), testModel()));
    insertItem(*main, "first", 1);
    // The cleared name gives the scan a NULL cell to report.
    insertItem(*main, "second", 2)->setValue(nullptr, "name");
    ASSERT_TRUE(main->save());
    auto child = Context::makeChild(main);
    // Cells come in the order of the keys asked for, so cells[0] is the count and cells[1] the
    // name. A row becomes text such as 1:first, with -1 or <null> for a cell of another type. A
    // refused scan gets a marker of its own, since an empty list would look like a table without
    // rows.
    const auto scan = [&](Context& context) {
        std::vector<std::string> seen;
        const bool read = context.scanStoredRows("Item", {"count", "name"}, [&](const PersistentStore::Cell* cells) {
            using Type = PersistentStore::Cell::Type;
            seen.push_back(std::to_string(cells[0].type == Type::Integer ? cells[0].integer : -1) + ":" +
                           (cells[1].type == Type::Text ? std::string(cells[1].text) : "<null>"));
        });
        return read ? seen : std::vector<std::string>{"<refused>"};
    };
    const std::vector<std::string> stored{"1:first", "2:<null>"};
    EXPECT_EQ(scan(*child), stored);
    EXPECT_EQ(scan(*main), stored);
    // An unknown key or entity refuses the scan before the callback runs for a row; the callback
    // fails the test if it is called.
    EXPECT_FALSE(child->scanStoredRows("Item", {"no such key"}, [](const PersistentStore::Cell*) { FAIL(); }));
    EXPECT_FALSE(child->scanStoredRows("Nothing", {}, [](const PersistentStore::Cell*) { FAIL(); }));

    // The check goes from a context up to its parents and not down: the child's unsaved row stops
    // the child's scan, while main, which holds nothing unsaved, still reads the two stored rows.
    insertItem(*child, "unsaved", 3);
    EXPECT_EQ(scan(*child), std::vector<std::string>{"<refused>"});
    EXPECT_EQ(scan(*main), stored);
    ASSERT_TRUE(child->save());
    EXPECT_EQ(scan(*child), std::vector<std::string>{"<refused>"});  // now unsaved in the parent
    ASSERT_TRUE(main->save());
    EXPECT_EQ(scan(*child), (std::vector<std::string>{"1:first", "2:<null>", "3:unsaved"}));
}

// Each predicate is checked against rows in the file and against the same rows unsaved, so the
// SQL and the in-memory test must agree.
TEST(DataContext, PredicatesAgreeOnStoredAndUnsavedRows) {
    // Each string holds something that SQL text or a wildcard pattern would read as more than
    // plain characters, or nothing at all. They have to be stored and matched literally.
    const std::vector<std::string> hostile{"O'Brien", "50%", "a_b", "x\" OR 1=1 --", "'); DROP TABLE Item; --", ""};
    auto hostileArray = fd::Array::make();
    for (const auto& h : hostile) hostileArray->addObject(fd::str(h));
    auto manyIDs = fd::Array::make();
    // With id-last the list has 1201 values, of which two name rows: id7 near its start and
    // id-last at its very end. A search that stopped after a part of the list would lose the
    // second.
    for (int i = 0; i < 1200; ++i) manyIDs->addObject(fd::str("id" + std::to_string(i)));
    manyIDs->addObject(fd::str("id-last"));

    struct Case {
        const char* what;
        std::vector<Comparison> predicate;
        std::vector<std::string> expected;
    };
    // Several comparisons in one predicate must all hold. NotEqual keeps a row whose value is
    // missing, unlike a bare SQL <>, which gives NULL there and drops the row; so nocount is
    // expected beside the counts 2 and 3. A text compared with the integer attribute matches
    // nothing, not even a row whose count is 1.
    const std::vector<Case> cases{
        {"quote", {{"name", Comparison::Op::Equal, fd::str("O'Brien")}}, {"O'Brien"}},
        {"percent is no wildcard", {{"name", Comparison::Op::Equal, fd::str("%")}}, {}},
        {"sql text", {{"name", Comparison::Op::Equal, fd::str("x\" OR 1=1 --")}}, {"x\" OR 1=1 --"}},
        {"in hostile", {{"name", Comparison::Op::In, hostileArray}}, hostile},
        {"in over many slices", {{"name", Comparison::Op::In, manyIDs}}, {"id7", "id-last"}},
        {"in empty", {{"name", Comparison::Op::In, fd::Array::make()}}, {}},
        {"not equal keeps missing", {{"count", Comparison::Op::NotEqual, fd::integer(1)}}, {"id7", "id-last", "nocount"}},
        {"equal missing", {{"count", Comparison::Op::Equal, nullptr}}, {"nocount"}},
        {"unfit equal", {{"count", Comparison::Op::Equal, fd::str("1")}}, {}},
        {"and", {{"count", Comparison::Op::Equal, fd::integer(1)}, {"name", Comparison::Op::NotEqual, fd::str("")}},
         {"O'Brien", "50%", "a_b", "x\" OR 1=1 --", "'); DROP TABLE Item; --"}},
    };

    // Both contexts are filled in the same order, so one expected list serves for both. Rows with
    // the strings above get count 1, id7 gets 2, id-last 3, and nocount is left without a count.
    auto fill = [&](Context& c) {
        for (const auto& h : hostile) insertItem(c, h, 1);
        insertItem(c, "id7", 2);
        insertItem(c, "id-last", 3);
        c.insertNewObject("Item")->setValue(fd::str("nocount"), "name");
    };
    auto stored = Context::makeWithStore(PersistentStore::open(newDatabasePath(), testModel()));
    fill(*stored);
    ASSERT_TRUE(stored->save());
    // This context is never saved, so its matches come from objects in memory and the file holds
    // none of them.
    auto unsaved = Context::makeWithStore(PersistentStore::open(newDatabasePath(), testModel()));
    fill(*unsaved);
    for (const Case& c : cases) {
        EXPECT_EQ(fetchNames(*stored, c.predicate), c.expected) << c.what << " (stored)";
        EXPECT_EQ(fetchNames(*unsaved, c.predicate), c.expected) << c.what << " (unsaved)";
    }
    // A request naming an unknown key or entity gives no result at all, which callers can tell
    // from an empty list.
    EXPECT_FALSE(stored->executeFetchRequest({"Item", {{"nosuchkey", Comparison::Op::Equal, nullptr}}, {}}));
    EXPECT_FALSE(stored->executeFetchRequest({"NoSuchEntity", {}, {}}));
}

// The tie at count 2 lies between a stored row, b1, and one unsaved in the child, b2, so the order
// has to hold across both sources. b1 is inserted before a so that row order differs from sorted
// order.
TEST(DataContext, SortKeepsRowOrderForTies) {
    auto main = Context::makeWithStore(PersistentStore::open(newDatabasePath(), testModel()));
    insertItem(*main, "b1", 2);
    insertItem(*main, "a", 1);
    ASSERT_TRUE(main->save());
    auto child = Context::makeChild(main);
    insertItem(*child, "b2", 2);
    insertItem(*child, "none", 0)->setValue(nullptr, "count");
    EXPECT_EQ(fetchNames(*child, {}, {{"count", true}}), (std::vector<std::string>{"none", "a", "b1", "b2"}));
    // Not the ascending list reversed: the tied rows stay b1, b2 in both directions. A missing
    // count sorts below every number, so it comes first ascending and last descending.
    EXPECT_EQ(fetchNames(*child, {}, {{"count", false}}), (std::vector<std::string>{"b1", "b2", "a", "none"}));
    EXPECT_EQ(fetchNames(*child), (std::vector<std::string>{"b1", "a", "b2", "none"}));
}

// CheckedRow refuses a row named invalid. One such row stops the whole save, so the good row
// beside it must not reach main either.
TEST(DataContext, FailedValidationSavesNothingAndKeepsTheChanges) {
    const std::string path = newDatabasePath();
    auto main = Context::makeWithStore(PersistentStore::open(path, testModel()));
    auto child = Context::makeChild(main);
    insertItem(*child, "good");
    auto bad = insertItem(*child, "invalid");
    data::SaveError error;
    EXPECT_FALSE(child->save(&error));
    EXPECT_EQ(error.kind, data::SaveError::Kind::Validation);
    ASSERT_EQ(error.failures.size(), 1u);
    // The failure points at the offending object itself, so a caller can correct it and save
    // again, as is done below.
    EXPECT_EQ(error.failures[0].object, bad);
    EXPECT_TRUE(child->hasChanges());
    EXPECT_FALSE(main->hasChanges());
    EXPECT_EQ(fetchNames(*child), (std::vector<std::string>{"good", "invalid"}));

    // The changes were kept, so correcting the one value is enough: the next save takes both rows
    // without inserting them again.
    bad->setValue(fd::str("fixed"), "name");
    ASSERT_TRUE(child->save() && main->save());
    EXPECT_EQ(fetchNames(*Context::makeWithStore(PersistentStore::open(path, testModel()))),
              (std::vector<std::string>{"good", "fixed"}));
}

// Contexts do not share objects. An object ID is what carries a row from one to another, and each
// context answers with an object of its own.
TEST(DataContext, ExistingObjectWithIDFindsTheRowInAnotherContext) {
    auto main = Context::makeWithStore(PersistentStore::open(newDatabasePath(), testModel()));
    auto saved = insertItem(*main, "saved");
    ASSERT_TRUE(main->save());
    auto child = Context::makeChild(main);
    // Inserted after the child was made and never saved, so the child can find it only through its
    // parent's memory, not in the file.
    auto unsavedInMain = insertItem(*main, "pending");
    auto mine = child->existingObjectWithID(saved->objectID());
    ASSERT_TRUE(mine);
    EXPECT_NE(mine, saved);
    EXPECT_EQ(mine->stringForKey("name"), "saved");
    EXPECT_EQ(child->existingObjectWithID(unsavedInMain->objectID())->stringForKey("name"), "pending");
    // The delete is still unsaved and the row is still in the file, yet the child that deleted it
    // must no longer find it.
    child->deleteObject(mine);
    EXPECT_EQ(child->existingObjectWithID(saved->objectID()), nullptr);
}

// Four threads insert 50 rows each through a child of their own, so 200 rows must arrive. Two rows
// given the same number, or a change lost while main is being saved, would show as a refused save
// or a smaller count.
TEST(DataContext, ChildrenOfOneParentSaveFromManyThreads) {
    const std::string path = newDatabasePath();
    auto main = Context::makeWithStore(PersistentStore::open(path, testModel()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // main is captured by value, which keeps the shared context alive in each thread. A failed
        // ASSERT leaves only this lambda, so the other threads go on and can still be joined.
        threads.emplace_back([main, t] {
            auto child = Context::makeChild(main);
            for (int i = 0; i < 50; ++i) {
                insertItem(*child, "t" + std::to_string(t) + "-" + std::to_string(i));
                ASSERT_TRUE(child->save());
                // This save may also write rows that other threads have pushed into main, or find
                // its own already written by one of them. Both must count as success.
                ASSERT_TRUE(main->save());
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(fetchNames(*Context::makeWithStore(PersistentStore::open(path, testModel()))).size(), 200u);
}

// Objects made together take numbers past the rows another connection on the same file has
// stored meanwhile, so both sets save.
TEST(DataContext, ObjectsInsertedTogetherSkipNumbersAnotherConnectionStored) {
    for (const std::size_t together : {std::size_t(1), std::size_t(4)}) {
        SCOPED_TRACE(together);
        const std::string path = newDatabasePath();
        auto mine = Context::makeWithStore(PersistentStore::open(path, testModel()));
        auto other = Context::makeWithStore(PersistentStore::open(path, testModel()));
        // mine stores row 1, then the other connection stores rows 2 and 3. mine would go on with
        // 2 if it trusted only what it had handed out itself.
        insertItem(*mine, "first");
        ASSERT_TRUE(mine->save());
        insertItem(*other, "other-1");
        insertItem(*other, "other-2");
        ASSERT_TRUE(other->save());

        auto made = mine->insertNewObjects("Item", together);
        ASSERT_EQ(made.size(), together);
        std::set<int64_t> rows;
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i]->setValue(fd::str("made-" + std::to_string(i)), "name");
            rows.insert(made[i]->objectID().row);
        }
        // A single insert after the batch must go on past it. The set drops duplicates, so its
        // size of together + 1 proves the numbers distinct, and its smallest being above 3 proves
        // that the stored rows were skipped.
        rows.insert(insertItem(*mine, "after")->objectID().row);
        EXPECT_EQ(rows.size(), together + 1);
        EXPECT_GT(*rows.begin(), 3);
        ASSERT_TRUE(mine->save());
        // The 4 are first, other-1, other-2 and after; with a batch of 4 the file holds 8 rows.
        EXPECT_EQ(fetchNames(*Context::makeWithStore(PersistentStore::open(path, testModel()))).size(), together + 4);
    }
    auto context = Context::makeWithStore(PersistentStore::open(newDatabasePath(), testModel()));
    // Asking for none and asking for an unknown entity both give an empty list.
    EXPECT_TRUE(context->insertNewObjects("Item", 0).empty());
    EXPECT_TRUE(context->insertNewObjects("NoSuchEntity", 2).empty());
}

// A store opened for reading reads what the writer committed, before and after its own open, and
// writes nothing: a save is refused as read-only, and once the writer is gone its close leaves
// the file and the writer's WAL as they were.
TEST(DataStore, AStoreOpenedForReadingWritesNothing) {
    const std::string path = newDatabasePath();
    EXPECT_FALSE(PersistentStore::openForReading(path, testModel())) << "no file yet";
    auto writer = Context::makeWithStore(PersistentStore::open(path, testModel()));
    // One row is written before the reader opens and one after, so the fetch covers both sides of
    // the open.
    insertItem(*writer, "before");
    ASSERT_TRUE(writer->save());
    auto store = PersistentStore::openForReading(path, testModel());
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->isReadOnly());
    auto reader = Context::makeWithStore(store);
    insertItem(*writer, "after");
    ASSERT_TRUE(writer->save());
    EXPECT_EQ(fetchNames(*reader), (std::vector<std::string>{"before", "after"}));

    insertItem(*reader, "mine");
    data::SaveError error;
    EXPECT_FALSE(reader->save(&error));
    EXPECT_EQ(error.writeFailure, data::WriteFailure::ReadOnly);
    EXPECT_EQ(fetchNames(*reader), (std::vector<std::string>{"before", "after", "mine"})) << "kept in the context";

    // The writer closes first (its close copies nothing back while the reader is open).
    writer.reset();
    const auto bytes = [&](const std::string& file) { return testsupport::readFile(file); };
    // Read after the writer has gone but while the reader still holds the file, so a later
    // difference can only come from the reader's close.
    const std::string file = bytes(path), wal = bytes(path + "-wal");
    // With an empty WAL there would be nothing to copy back, and the comparison below would prove
    // nothing.
    ASSERT_FALSE(wal.empty());
    // The test holds the store as well as the context does, so both pointers must go before the
    // connection can close.
    reader.reset();
    store.reset();
    EXPECT_TRUE(bytes(path) == file) << "the file was written";
    EXPECT_TRUE(bytes(path + "-wal") == wal) << "the WAL was copied back";
    // The row after may still stand only in the WAL, and an ordinary open must bring it back. The
    // reader's own row mine was never written.
    EXPECT_EQ(fetchNames(*Context::makeWithStore(PersistentStore::open(path, testModel()))),
              (std::vector<std::string>{"before", "after"}));
}

// A context cannot be made on a null store and comes back null as well, so the other tests can
// pass the result of an open straight on and check the context alone.
TEST(DataStore, RefusesAPathItCannotOpen) {
    EXPECT_EQ(PersistentStore::open("/nonexistent-folder/x/store.sqlite", testModel()), nullptr);
    EXPECT_EQ(Context::makeWithStore(nullptr), nullptr);
}

namespace {

// A database file written by hand, as a damaged or foreign document package may hold one.
std::string fileWithSQL(const std::string& sql) {
    const std::string path = newDatabasePath();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return path;
}

}  // namespace

TEST(DataStore, ForeignFilesAreRefusedOrReadSafely) {
    const std::string garbage = newDatabasePath();
    // The stream is a temporary and closes at the end of this statement, so the bytes are on the
    // file before it is opened. They do not begin with the header of a SQLite database.
    std::ofstream(garbage) << std::string(4096, 'x');
    EXPECT_EQ(PersistentStore::open(garbage, testModel()), nullptr);

    // No row number left to hand out.
    EXPECT_EQ(PersistentStore::open(fileWithSQL("CREATE TABLE Item (_row INTEGER PRIMARY KEY, name TEXT);"
                                                "INSERT INTO Item VALUES (9223372036854775807, 'last');"),
                                    testModel()),
              nullptr);

    // Negative row numbers and values of the wrong kinds: new rows still get fresh numbers.
    auto store = PersistentStore::open(
        fileWithSQL("CREATE TABLE Item (_row INTEGER PRIMARY KEY, name TEXT, count INTEGER, ratio REAL, "
                    "\"when\" REAL, blob BLOB);"
                    "INSERT INTO Item VALUES (-1, x'00ff', 'many', 'half', 'never', 42);"),
        testModel());
    ASSERT_TRUE(store);
    auto context = Context::makeWithStore(store);
    // The row already there has number -1. The new one must get a number that does not collide
    // with it, or the save would fail.
    auto fresh = insertItem(*context, "fresh");
    ASSERT_TRUE(context->save());
    // Only the number of rows is checked: the foreign row must come through a sorted fetch
    // although its name holds a blob.
    EXPECT_EQ(fetchNames(*context, {}, {{"name", true}}).size(), 2u);
    // A second context on the store has no object for the row yet, so this one is built from what
    // was saved.
    auto found = Context::makeWithStore(store)->existingObjectWithID(fresh->objectID());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->stringForKey("name"), "fresh");
}

namespace {

// Gives the first column of each result row as text, with NULL as an empty string. It opens the
// file read-only, so looking does not change what is looked at. If the statement cannot be
// prepared it stays null; stepping it then returns an error, which ends the loop, and finalizing
// it does nothing.
std::vector<std::string> column(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // Copied at once, as SQLite reuses the memory of the text at the next step.
        out.push_back(text ? text : "");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

}  // namespace

// A store opened for building that is not there yet starts from the model's empty store: the
// same tables, indexes and user version as one made table by table, rows numbered from 1, each
// store its own file, and an ordinary open afterwards switches it to WAL with its rows.
// A file already there is opened as it is.
TEST(DataStore, AStoreBuiltAnewHasTheSchemaOfOneMadeTableByTable) {
    // An empty file already there has its tables made one by one.
    const std::string made = newDatabasePath();
    std::ofstream{made};
    ASSERT_TRUE(PersistentStore::open(made, testModel()));
    const std::string schema = "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || sql FROM sqlite_master ORDER BY name";
    // Built for building, then durably; and made anew durably.
    const std::vector<std::pair<std::vector<std::string>, bool>> stores = {
        {{"first", "second"}, false}, {{"third"}, false}, {{"fourth", "seventh"}, true}};
    // Inside this loop names is the list of the case and hides the helper function of that name.
    for (const auto& [names, durable] : stores) {
        SCOPED_TRACE(names.front());
        const std::string built = newDatabasePath();
        {
            // The context and its store end with this scope, so the file is inspected after it has
            // been closed.
            auto context = Context::makeWithStore(PersistentStore::open(built, testModel(), durable));
            ASSERT_TRUE(context);
            for (const auto& name : names) insertItem(*context, name);
            ASSERT_TRUE(context->save());
        }
        if (durable) {  // nothing left beside it
            std::vector<std::string> files;
            // The path lies in a directory made for it, so any other entry would be a journal, a
            // WAL or a working file left behind.
            for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(built).parent_path()))
                files.push_back(entry.path().filename().string());
            EXPECT_EQ(files, std::vector<std::string>{"store.sqlite"});
        }
        EXPECT_EQ(column(built, schema), column(made, schema));
        EXPECT_EQ(column(built, "PRAGMA user_version"), column(made, "PRAGMA user_version"));
        // Number and name joined as the query below joins them: first and second give 1first and
        // 2second.
        std::vector<std::string> numbered;
        for (std::size_t i = 0; i < names.size(); ++i) numbered.push_back(std::to_string(i + 1) + names[i]);
        EXPECT_EQ(column(built, "SELECT _row || name FROM Item ORDER BY _row"), numbered);
        auto reopened = Context::makeWithStore(PersistentStore::open(built, testModel()));
        ASSERT_TRUE(reopened);
        // The lists of names are written in alphabetical order, so the sorted fetch must give them
        // back unchanged.
        EXPECT_EQ(fetchNames(*reopened, {}, {{"name", true}}), names);
        // The journal mode WAL is recorded in the file itself, so a separate connection can read
        // it.
        EXPECT_EQ(column(built, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    }
    {
        auto context = Context::makeWithStore(PersistentStore::open(made, testModel()));
        insertItem(*context, "kept");
        ASSERT_TRUE(context->save());
    }
    // Opened for building although the file exists: the row kept must survive, which it would not
    // if the empty store were put in its place.
    auto again = Context::makeWithStore(PersistentStore::open(made, testModel(), false));
    ASSERT_TRUE(again);
    insertItem(*again, "added");
    ASSERT_TRUE(again->save());
    EXPECT_EQ(fetchNames(*again, {}, {{"name", true}}), (std::vector<std::string>{"added", "kept"}));
}

// A store being built answers for tables it has written nothing to without the file, and from
// the file once it has: another context on the store, with nothing unsaved, sees each save, a
// rolled-back insert included.
TEST(DataStore, AStoreBeingBuiltSeesWhatItSaved) {
    // Both contexts share this one store and neither is the other's parent, so the reader can
    // learn of the writer's rows only through the store.
    auto store = PersistentStore::open(newDatabasePath(), testModel(), false);
    ASSERT_TRUE(store);
    auto writer = Context::makeWithStore(store);
    auto reader = Context::makeWithStore(store);
    // Asked before anything is written, so that an empty answer remembered by mistake would show
    // in the fetch after the save.
    EXPECT_TRUE(fetchNames(*reader).empty());
    insertItem(*writer, "first");
    ASSERT_TRUE(writer->save());
    EXPECT_EQ(fetchNames(*reader), std::vector<std::string>{"first"});
    // Item has been written by now and Other has not. The answer must be an empty list, not a
    // refused fetch.
    auto others = reader->executeFetchRequest({"Other", {}, {}});
    ASSERT_TRUE(others);
    EXPECT_TRUE(others->empty());
    // An insert numbered but discarded before its save leaves the entity asked of the file.
    writer->deleteObject(writer->insertNewObject("Other"));
    auto other = writer->insertNewObject("Other");
    other->setValue(fd::str("kept"), "name");
    ASSERT_TRUE(writer->save());
    others = reader->executeFetchRequest({"Other", {}, {}});
    ASSERT_TRUE(others);
    // One row: the discarded object left nothing behind, and the entity was not taken for one
    // without rows.
    ASSERT_EQ(others->size(), 1u);
    EXPECT_EQ((*others)[0]->stringForKey("name"), "kept");
}
