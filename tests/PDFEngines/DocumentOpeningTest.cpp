/*
 * Checks what opening a PDF does to the database kept beside it. A fake engine supplies page data,
 * a temporary folder holds the store, and the document built from the two is judged by its getters
 * and by rows read back through a second context on the same file. The engine's counters show
 * which path an open took: one walk when the page list had to be built, none when a stored list
 * was used. Further tests make saving fail on purpose, and two near the end open real PDFs, one of
 * them encrypted.
 */
#include "PDFEngines/ZELPDFDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELPDFPage.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"
#include "store/DocumentModel.h"
#include "store/ZELDatabaseAccessor.h"
#include "store/ZELEntityStream.h"
#include "components/pdfrenderer/TestPDF.h"
#include "support/TestSupport.h"

namespace {

// What the fake engine reports for one page. The defaults describe a page without an object of its
// own: number 0, generation 0, a 612 x 792 box and no rotation.
struct FakePage {
    int num = 0;
    int gen = 0;
    std::string objectID;
    graphics::Rect box{0, 0, 612, 792};
    int rotation = 0;
};

// An engine over a list of pages, optionally behind a password; counts the calls that matter.
class FakeEngine : public ZELPDFEngine {
public:
    // An empty password, the default, makes an engine that is open from the start.
    FakeEngine(std::string path, std::vector<FakePage> pages, std::string password = {})
        : ZELPDFEngine(std::move(path)), pages_(std::move(pages)), password_(std::move(password)) {}

    bool isLocked() override { return !password_.empty() && !unlocked_; }
    bool tryToUnlockWithPassword(const std::string& password) override {
        // Counted before the comparison, so a wrong password counts as well. The flag only ever
        // goes from false to true: after one right password a later wrong one still returns true.
        ++unlockCalls;
        unlocked_ = unlocked_ || password == password_;
        return unlocked_;
    }
    // Gives 0 until the password has matched, so a count taken before unlocking says nothing about
    // the file.
    int pageCount() override { return isLocked() ? 0 : int(pages_.size()); }
    // at() throws for a position outside the list, so a bad index coming from the document fails
    // the test instead of reading past the vector.
    graphics::Rect pageMediaBox(int page) override { return pages_.at(page).box; }
    int pageRotate(int page) override { return pages_.at(page).rotation; }
    int documentXRefEntryLength() override {
        // Counted so that a test can tell a remembered length from one asked for again. While
        // locked the answer is 0, which must not be kept as the length after unlocking.
        ++xrefCalls;
        return isLocked() ? 0 : 40;
    }
    // Passes the pages on in file order, with the zero-based position, a reference carrying
    // number, generation and ID, the box and the unapplied rotation. It does not look at the lock,
    // so a walk made too early would show in the counter.
    void iterateAllPageWithBlock(const PageBlock& block) override {
        ++walks;
        for (int i = 0; i < int(pages_.size()); ++i) {
            const auto& p = pages_[i];
            auto ref = ZELIndirectObject::make(p.num, p.gen, nullptr);
            ref->setObjectID(p.objectID);
            block(i, ref, p.box, float(p.rotation));
        }
    }

    // Stays 0 when an open could use the stored page list, and is 1 when the list and its rows
    // were built from the engine.
    int walks = 0;
    int unlockCalls = 0;
    int xrefCalls = 0;

private:
    std::vector<FakePage> pages_;
    std::string password_;
    bool unlocked_ = false;
};

// An ID that is not made from an object number. The page that carries it has object 0 0, so the ID
// is the one thing that tells its row from others.
const std::string kUnreadableID = "5B1E38C2-9A0D-4C4B-8E34-7D2E0B5F6A11";

// Pages 4 and 15 of the file; the page between them cannot be read.
std::vector<FakePage> threePages() {
    // The middle entry names just its numbers and ID and so takes the default box and rotation.
    // The other two differ from it in both box and origin or rotation, which lets a mixed-up row
    // be noticed.
    return {{4, 0, "OBJ-4", {0, 0, 600, 800}, 90}, {0, 0, kUnreadableID}, {15, 0, "OBJ-15", {50, 50, 500, 700}, 0}};
}

// A document package's database opened as the managed document opens it.
struct Package {
    // The model is kept because each openStore() needs the same one. The tests for failing saves
    // pass refusingModel() here.
    explicit Package(std::shared_ptr<const data::Model> model = store::documentModel())
        : folder(testsupport::makeTempDirectory("pkg")), model(std::move(model)) {}

    // Each call makes a new context over the same database file. Rows read through it are
    // therefore saved ones; changes still waiting in the document's own context do not appear.
    std::shared_ptr<data::Context> openStore() const {
        return data::Context::makeWithStore(data::PersistentStore::open(folder + "/Document.sqlite", model));
    }
    std::string pdfPath() const { return folder + "/Document.pdf"; }

    std::string folder;
    std::shared_ptr<const data::Model> model;
};

// The engine pointer does not own anything: the engine is moved into makeWithEngine(), so the
// pointer must not be used once the document has been reset. The context is held here too, so a
// test can reach the one the document was given.
struct Opened {
    FakeEngine* engine = nullptr;
    std::shared_ptr<data::Context> main;
    std::shared_ptr<ZELPDFDocument> document;
};

Opened open(const Package& package, std::vector<FakePage> pages = threePages(), std::string password = {}) {
    Opened opened;
    auto engine = std::make_unique<FakeEngine>(package.pdfPath(), std::move(pages), std::move(password));
    // Taken before the move below, after which the unique_ptr is empty.
    opened.engine = engine.get();
    opened.main = package.openStore();
    opened.document = ZELPDFDocument::makeWithEngine(std::move(engine), opened.main);
    return opened;
}

// Fetches saved rows of one entity through a context of its own. With an empty predicate nothing
// is filtered out, which is how the tests count all rows of a kind. A row whose class is not Row
// would come back as a null pointer.
template <class Row>
std::vector<std::shared_ptr<Row>> rowsInFile(const Package& package, std::vector<data::Comparison> predicate = {}) {
    auto found = package.openStore()->executeFetchRequest({Row::kEntityName, std::move(predicate), {}});
    std::vector<std::shared_ptr<Row>> rows;
    for (auto& object : found.value()) rows.push_back(std::dynamic_pointer_cast<Row>(object));
    return rows;
}

data::Comparison named(const char* name) { return {"name", data::Comparison::Op::Equal, foundation::str(name)}; }

// Inserts a page list row but does not save it; the caller must save the context before another
// one can see it. The date is given in seconds after the reference date, so of two rows the one
// with the larger number is the newer.
std::shared_ptr<ZELEntityAttribute> addRefPages(const std::shared_ptr<data::Context>& context, const std::string& json,
                                                double updated) {
    auto row = std::dynamic_pointer_cast<ZELEntityAttribute>(context->insertNewObject(ZELEntityAttribute::kEntityName));
    row->setName("RefPages");
    row->setValue(json);
    row->setUpdatedDate(foundation::Date::dateWithTimeIntervalSinceReferenceDate(updated));
    return row;
}

}  // namespace

TEST(DocumentOpening, FirstOpenCachesPageRowsAndTheSecondOnlyReadsThem) {
    Package package;
    {
        // The inner block destroys the first document and its context, so the second open further
        // down can only work from what reached the file.
        auto first = open(package);
        ASSERT_TRUE(first.document);
        EXPECT_EQ(first.engine->walks, 1);
        EXPECT_FALSE(first.document->isLocked());
        EXPECT_FALSE(first.document->databaseSaveFailed());
        EXPECT_EQ(first.document->pageCount(), 3);
        EXPECT_EQ(first.document->originalPageCount(), 3);
    }
    // Everything is in the file once the first open returns.
    auto refPages = rowsInFile<ZELEntityAttribute>(package, {named("RefPages")});
    ASSERT_EQ(refPages.size(), 1u);
    EXPECT_EQ(refPages[0]->value()->value(), "[\"OBJ-4\",\"" + kUnreadableID + "\",\"OBJ-15\"]");
    // A list built from the engine has both dates at zero. Editing it moves the updated date past
    // zero, as AChangedListIsWhatTheNextOpenReads checks.
    EXPECT_EQ(refPages[0]->createdDate()->timeIntervalSinceReferenceDate(), 0);
    EXPECT_EQ(refPages[0]->updatedDate()->timeIntervalSinceReferenceDate(), 0);

    auto rows = rowsInFile<ZELEntityPage>(package);
    ASSERT_EQ(rows.size(), 3u);
    struct Expected {
        std::string pageID, box;
        int pageNo, rotation, num;
    };
    // On a first open the position in the list and the position in the file are the same, so one
    // expected number serves both columns. Boxes are stored as text in the form {{x, y}, {width,
    // height}}, before any rotation.
    const Expected expected[] = {{"OBJ-4", "{{0, 0}, {600, 800}}", 0, 90, 4},
                                 {kUnreadableID, "{{0, 0}, {612, 792}}", 1, 0, 0},
                                 {"OBJ-15", "{{50, 50}, {500, 700}}", 2, 0, 15}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = *rows[i];
        EXPECT_EQ(row.pageID()->value(), expected[i].pageID);
        EXPECT_EQ(row.mediaBox()->value(), expected[i].box);
        // None of the expected columns holds -9, so a missing value that falls back to it cannot
        // pass for a real 0.
        EXPECT_EQ(row.intForKey("pageNo", -9), expected[i].pageNo);
        EXPECT_EQ(row.intForKey("pageNoInFile", -9), expected[i].pageNo);
        EXPECT_EQ(row.intForKey("rotation", -9), expected[i].rotation);
        EXPECT_EQ(row.intForKey("num", -9), expected[i].num);
        EXPECT_EQ(row.intForKey("gen", -9), 0);
        EXPECT_EQ(row.intForKey("status", -9), 0);
        // Page rows also keep a zero creation date, but unlike the list row they get real added
        // and updated dates on the first open.
        EXPECT_EQ(row.createdDate()->timeIntervalSinceReferenceDate(), 0);
        EXPECT_GT(row.addedDate()->timeIntervalSinceReferenceDate(), 0);
        EXPECT_GT(row.updatedDate()->timeIntervalSinceReferenceDate(), 0);
    }

    auto second = open(package);
    // No walk: the list and its order come from the stored row alone.
    EXPECT_EQ(second.engine->walks, 0);
    EXPECT_EQ(second.document->pageArray(), (std::vector<std::string>{"OBJ-4", kUnreadableID, "OBJ-15"}));
    EXPECT_EQ(second.document->pageCount(), 3);
    second.document.reset();
    // The second open must not add rows either; the counts are the same as after the first, three
    // pages and one attribute.
    EXPECT_EQ(rowsInFile<ZELEntityPage>(package).size(), 3u);
    EXPECT_EQ(rowsInFile<ZELEntityAttribute>(package).size(), 1u);
}

// Guards against a value carried over from the row before. B repeats A's box with a new rotation,
// C repeats both but has generation 2, D goes back to generation 0 with another box, and F keeps
// E's box while its rotation returns to 0.
TEST(DocumentOpening, FirstOpenStoresEachPagesOwnValuesWhereNeighboursShareSome) {
    Package package;
    // Each page repeats some of the values of the page before it.
    const std::vector<FakePage> pages = {{1, 0, "A", {0, 0, 612, 792}, 0},
                                         {2, 0, "B", {0, 0, 612, 792}, 90},
                                         {3, 2, "C", {0, 0, 612, 792}, 90},
                                         {4, 0, "D", {612, 792, -612, -792}, 90},
                                         {5, 0, "E", {0, 0, 612, 700}, 90},
                                         {6, 0, "F", {0, 0, 612, 700}, 0}};
    // The opened document is a temporary that is gone at the end of this statement, so the rows
    // read next must have been saved while opening.
    ASSERT_TRUE(open(package, pages).document);
    const auto rows = rowsInFile<ZELEntityPage>(package);
    struct Expected {
        std::string box;
        int rotation, gen;
    };
    // The fourth box keeps its negative width and height: it is stored as the engine gave it, not
    // turned into an equal box with positive sizes.
    const Expected expected[] = {{"{{0, 0}, {612, 792}}", 0, 0},      {"{{0, 0}, {612, 792}}", 90, 0},
                                 {"{{0, 0}, {612, 792}}", 90, 2},     {"{{612, 792}, {-612, -792}}", 90, 0},
                                 {"{{0, 0}, {612, 700}}", 90, 0},     {"{{0, 0}, {612, 700}}", 0, 0}};
    ASSERT_EQ(rows.size(), pages.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->pageID()->value(), pages[i].objectID);
        EXPECT_EQ(rows[i]->mediaBox()->value(), expected[i].box);
        EXPECT_EQ(rows[i]->intForKey("rotation", -9), expected[i].rotation);
        EXPECT_EQ(rows[i]->intForKey("gen", -9), expected[i].gen);
        EXPECT_EQ(rows[i]->intForKey("num", -9), pages[i].num);
        EXPECT_EQ(rows[i]->intForKey("pageNo", -9), int(i));
    }
}

TEST(DocumentOpening, AListThatIsMissingOrUnreadableIsBuiltAgain) {
    // Four ways to have no usable list: no row at all, a valid but empty array, text that does not
    // parse, and valid JSON that is not an array. Each must lead to exactly one walk.
    for (const std::string stored : {"", "[]", "not json", "{\"a\":1}"}) {
        SCOPED_TRACE(stored);
        Package package;
        // The empty string stands for a package without the row; no row with an empty value is
        // made for it.
        if (!stored.empty()) {
            auto main = package.openStore();
            addRefPages(main, stored, 5);
            ASSERT_TRUE(main->save());
        }
        {
            auto opened = open(package);
            EXPECT_EQ(opened.engine->walks, 1);
            EXPECT_EQ(opened.document->pageCount(), 3);
            EXPECT_TRUE(opened.document->isCachedInDatabase());
        }
        // The rebuilt list replaces the unreadable one for good.
        auto reopened = open(package);
        EXPECT_EQ(reopened.engine->walks, 0);
        EXPECT_EQ(reopened.document->pageCount(), 3);
        reopened.document.reset();
        // A single row means the bad list was replaced or reused. A second row beside it would
        // leave two lists to choose from at the next open.
        EXPECT_EQ(rowsInFile<ZELEntityAttribute>(package, {named("RefPages")}).size(), 1u);
        EXPECT_EQ(rowsInFile<ZELEntityPage>(package).size(), 3u);
    }
}

TEST(DocumentOpening, AChangedListIsWhatTheNextOpenReads) {
    Package package;
    {
        auto opened = open(package);
        // Order matters here: the list is changed in the document, then written to its row, then
        // the context is saved. The file is read only after all three steps.
        opened.document->setPageArray({"OBJ-15", "OBJ-4"});
        opened.document->updatePageArrayInDatabase();
        EXPECT_TRUE(opened.document->databaseAccessor()->saveContext());
    }
    auto refPages = rowsInFile<ZELEntityAttribute>(package, {named("RefPages")});
    ASSERT_EQ(refPages.size(), 1u);
    EXPECT_EQ(refPages[0]->value()->value(), "[\"OBJ-15\",\"OBJ-4\"]");
    EXPECT_GT(refPages[0]->updatedDate()->timeIntervalSinceReferenceDate(), 0);

    auto reopened = open(package);
    EXPECT_EQ(reopened.engine->walks, 0);
    EXPECT_EQ(reopened.document->pageArray(), (std::vector<std::string>{"OBJ-15", "OBJ-4"}));
    // The box goes with the page ID and not with the position in the file: OBJ-15 is the third
    // page of the file but now comes first in the list.
    EXPECT_EQ(reopened.document->pageMediaBox(0), graphics::Rect(50, 50, 500, 700));
}

// A locked file can still be opened, but its pages are unknown, so building the list and its rows
// has to wait for the right password.
TEST(DocumentOpening, LockedDocumentGetsItsPageListWhenUnlocked) {
    Package package;
    auto opened = open(package, threePages(), "secret");
    auto& document = *opened.document;
    EXPECT_TRUE(document.isLocked());
    EXPECT_TRUE(document.isEncrypted());
    EXPECT_EQ(document.pageCount(), 0);
    // Walking a locked engine would store a page list that could not be trusted later, so opening
    // must leave it alone.
    EXPECT_EQ(opened.engine->walks, 0);
    EXPECT_FALSE(document.loadPage(0));

    // A failed try leaves no trace: still locked, no pages, no remembered password and no rows in
    // the file.
    EXPECT_FALSE(document.tryUnlockWithPassword("wrong"));
    EXPECT_TRUE(document.isLocked());
    EXPECT_EQ(document.pageCount(), 0);
    EXPECT_TRUE(document.unlockedPassword().empty());
    EXPECT_TRUE(rowsInFile<ZELEntityPage>(package).empty());

    EXPECT_TRUE(document.tryUnlockWithPassword("secret"));
    EXPECT_FALSE(document.isLocked());
    EXPECT_EQ(document.unlockedPassword(), "secret");
    EXPECT_EQ(document.pageCount(), 3);
    // Unlocking does the work of a first open, including the save, so the rows are in the file as
    // soon as the call returns.
    EXPECT_EQ(rowsInFile<ZELEntityPage>(package).size(), 3u);
    // The engine answers 0 while locked, so a length remembered from before the unlocking would
    // show up here.
    EXPECT_EQ(document.xrefLength(), 40);

    // Once unlocked, the document answers true to whatever it is given without asking the engine,
    // and does not build its list a second time.
    const int calls = opened.engine->unlockCalls;
    EXPECT_TRUE(document.tryUnlockWithPassword("anything"));
    EXPECT_EQ(opened.engine->unlockCalls, calls);
    EXPECT_EQ(opened.engine->walks, 1);
}

TEST(DocumentOpening, DuplicateListsLeaveOnlyTheNewest) {
    Package package;
    {
        auto main = package.openStore();
        // The newer list was inserted first: the date decides, not the row order.
        addRefPages(main, "[\"OBJ-15\",\"OBJ-4\"]", 200);
        addRefPages(main, "[\"OBJ-4\"]", 100);
        ASSERT_TRUE(main->save());
    }
    // Opening settles the duplicates: the row dated 200 wins over the one dated 100. No page rows
    // exist in this store, yet there is no walk, because a readable list is enough.
    auto opened = open(package);
    EXPECT_EQ(opened.engine->walks, 0);
    EXPECT_EQ(opened.document->pageArray(), (std::vector<std::string>{"OBJ-15", "OBJ-4"}));
    // The document is still open at this point, so the older row was removed from the file during
    // opening and not at closing.
    auto kept = rowsInFile<ZELEntityAttribute>(package, {named("RefPages")});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->value()->value(), "[\"OBJ-15\",\"OBJ-4\"]");
}

namespace {

// Stream rows numbered 99 refuse to be saved.
class RefusingStream : public ZELEntityStream {
public:
    // Validation decides whether a context can be saved. One row with num 99 is enough to make the
    // save fail, and setting num to another value lifts the block, so a test can switch between
    // the two.
    bool validateForSave(std::string& reason) const override {
        if (intForKey("num") != 99) return true;
        reason = "refused";
        return false;
    }
};

// Copies the document model entity by entity, keeping names, attributes and indexes, so the stored
// layout stays the same. Just the factory of the stream entity is swapped, which makes new stream
// rows instances of RefusingStream.
std::shared_ptr<const data::Model> refusingModel() {
    std::vector<data::EntityDescription> entities;
    for (const auto& e : store::documentModel()->entities()) {
        data::EntityDescription::Factory factory = [&e] { return e.newObject(); };
        if (e.name() == ZELEntityStream::kEntityName) factory = [] { return std::make_shared<RefusingStream>(); };
        entities.emplace_back(e.name(), e.attributes(), e.indexedAttributes(), factory);
    }
    return std::make_shared<const data::Model>(std::move(entities));
}

}  // namespace

TEST(DocumentOpening, RepairThatCannotSaveReportsFailureAndLosesNothing) {
    Package package(refusingModel());
    {
        auto main = package.openStore();
        addRefPages(main, "[\"OBJ-4\"]", 100);
        addRefPages(main, "[\"OBJ-15\",\"OBJ-4\"]", 200);
        // This save succeeds because no row numbered 99 exists yet; both lists must be in the file
        // before the block is put in place.
        ASSERT_TRUE(main->save());
    }
    Opened opened;
    {
        // The steps of open() are written out here because the blocking row has to be in the
        // context before the document is made from it.
        auto engine = std::make_unique<FakeEngine>(package.pdfPath(), threePages());
        opened.engine = engine.get();
        opened.main = package.openStore();
        // Work of the managed document that cannot be saved blocks every save of the store.
        auto stream = opened.main->insertNewObject(ZELEntityStream::kEntityName);
        stream->setValue(foundation::integer(99), "num");
        opened.document = ZELPDFDocument::makeWithEngine(std::move(engine), opened.main);
        ASSERT_TRUE(opened.document);
        // A repair that cannot be saved does not prevent opening; the document is returned and
        // reports the failure through this flag.
        EXPECT_TRUE(opened.document->databaseSaveFailed());
        EXPECT_FALSE(opened.document->checkDuplicatePages());
        // The newest list is still the one in use, and the file holds both lists.
        EXPECT_EQ(opened.document->pageArray(), (std::vector<std::string>{"OBJ-15", "OBJ-4"}));
        // Two rows are left in the file, so the failed save did not remove the older list halfway.
        EXPECT_EQ(rowsInFile<ZELEntityAttribute>(package, {named("RefPages")}).size(), 2u);

        // Once the blocking row is mended, the repair goes through.
        stream->setValue(foundation::integer(1), "num");
        // The same call that returned false above now succeeds: it tries the repair again and
        // returns whether it was saved.
        EXPECT_TRUE(opened.document->checkDuplicatePages());
    }
    auto kept = rowsInFile<ZELEntityAttribute>(package, {named("RefPages")});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->value()->value(), "[\"OBJ-15\",\"OBJ-4\"]");
}

TEST(DocumentOpening, FirstOpenThatCannotSaveKeepsItsRowsForTheNextSave) {
    Package package(refusingModel());
    auto engine = std::make_unique<FakeEngine>(package.pdfPath(), threePages());
    auto main = package.openStore();
    auto stream = main->insertNewObject(ZELEntityStream::kEntityName);
    // The blocking row is in place before the document exists, so the very first save of its page
    // rows fails.
    stream->setValue(foundation::integer(99), "num");
    auto document = ZELPDFDocument::makeWithEngine(std::move(engine), main);
    EXPECT_TRUE(document->databaseSaveFailed());
    EXPECT_EQ(document->pageCount(), 3);
    EXPECT_TRUE(document->loadPage(2));  // the rows wait in the document's context
    // Nothing of the failed save got into the file, although the document can already load pages
    // from its unsaved rows.
    EXPECT_TRUE(rowsInFile<ZELEntityPage>(package).empty());

    stream->setValue(foundation::integer(1), "num");
    // The waiting rows go out with the next save that succeeds; the document does not have to be
    // opened again.
    EXPECT_TRUE(document->databaseAccessor()->saveContext());
    EXPECT_EQ(rowsInFile<ZELEntityPage>(package).size(), 3u);
}

// Display boxes are the row boxes with rotation applied. At 90 and 270 degrees width and height
// change places while the origin stays, so {10, 20, 300, 400} is shown as {10, 20, 400, 300}; at
// 180 degrees the box is unchanged.
TEST(DocumentOpening, DisplayBoxesFollowRowsAndRotation) {
    Package package;
    auto opened = open(package,
                       {{4, 0, "OBJ-4", {0, 0, 612, 792}, 90},
                        {5, 0, "OBJ-5", {0, 0, 612, 792}, 180},
                        {6, 0, "OBJ-6", {0, 0, 612, 792}, 270},
                        {7, 0, "OBJ-7", {10, 20, 300, 400}, 90}});
    auto& document = *opened.document;
    // The last row lost its box: the engine's box and rotation of its file page are written back.
    auto row = document.entityPageWithPageNo(3);
    // Clearing the value imitates a row stored without its box, which must then be fetched from
    // the engine.
    row->setValue(nullptr, "mediaBox");

    // Positions -1 and 4 lie just outside the four pages and give an empty box.
    const struct {
        int position;
        graphics::Rect box;
    } cases[] = {{0, {0, 0, 792, 612}},  {1, {0, 0, 612, 792}}, {2, {0, 0, 792, 612}},
                 {3, {10, 20, 400, 300}}, {-1, {}},              {4, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(document.pageMediaBox(c.position), c.box);
    }
    // The row gets the box as the engine has it, 300 x 400, not the turned one that is displayed.
    // Storing the turned box would apply the rotation twice at the next read.
    EXPECT_EQ(row->mediaBox()->value(), "{{10, 20}, {300, 400}}");
    EXPECT_EQ(row->intForKey("rotation"), 90);

    // A new list brings its own boxes.
    document.setPageArray({"OBJ-7", "OBJ-5"});
    EXPECT_EQ(document.pageMediaBox(0), graphics::Rect(10, 20, 400, 300));
    EXPECT_EQ(document.pageMediaBox(1), graphics::Rect(0, 0, 612, 792));
    EXPECT_EQ(document.pageMediaBox(2), graphics::Rect());

    // Rows saved to the file are read from it the same way.
    document.setPageArray({"OBJ-4", "OBJ-5", "OBJ-6", "OBJ-7"});
    // A box in the row takes precedence over the engine's: 30 x 40 on a page turned by 90 degrees
    // is displayed as 40 x 30 below.
    document.entityPageWithPageNo(0)->setMediaBox("{{1, 2}, {30, 40}}");
    document.entityPageWithPageNo(2)->setValue(nullptr, "mediaBox");
    ASSERT_TRUE(document.databaseAccessor()->saveContext());
    // An ID without a row gives an empty box but keeps its place, so the page after it must not
    // move up to its position.
    document.setPageArray({"OBJ-6", "missing", "OBJ-4"});
    EXPECT_EQ(document.pageMediaBox(0), graphics::Rect(0, 0, 792, 612));
    EXPECT_EQ(document.pageMediaBox(1), graphics::Rect());
    EXPECT_EQ(document.pageMediaBox(2), graphics::Rect(1, 2, 40, 30));
    // Reading the display box also filled in the missing row value, again in its unturned form.
    EXPECT_EQ(document.entityPageWithPageNo(0)->mediaBox()->value(), "{{0, 0}, {612, 792}}");
}

TEST(DocumentOpening, PagesComeFromTheirRows) {
    Package package;
    auto opened = open(package);
    auto& document = *opened.document;
    // Adds a row only; the page becomes part of the document once its ID is put into the page list
    // below.
    auto inserted = document.databaseAccessor()->insertNewPageForFileAtPageNo(1);
    // A file position of -1 marks a page that does not exist in the PDF, so its box, rotation and
    // metadata have to come from the row.
    inserted->setPageNoInFile(-1);
    inserted->setMediaBox("{{0, 0}, {842, 595}}");
    inserted->setRotation(180);
    inserted->setMetadata("{\"kZELBackgoundPagePath\":\"grid\"}");
    auto ids = document.pageArray();
    // The list is now OBJ-4, the new page, the unreadable page and OBJ-15, which moves the third
    // page of the file to position 3.
    ids.insert(ids.begin() + 1, inserted->pageID()->value());
    document.setPageArray(ids);

    EXPECT_FALSE(document.loadPage(-1));
    EXPECT_FALSE(document.loadPage(document.pageCount()));
    // With four pages, 4 is one past the end and gives an empty ID.
    EXPECT_EQ(document.pageIDForPageNo(4), "");

    auto page = document.loadPage(1);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageNoInFile(), -1);
    EXPECT_FALSE(page->isPageInPDFFile());
    EXPECT_EQ(page->pageID(), ids[1]);
    EXPECT_EQ(page->metadata(), "{\"kZELBackgoundPagePath\":\"grid\"}");
    // The page object reports its box unturned and the rotation separately, unlike pageMediaBox()
    // of the document, which applies the rotation.
    EXPECT_EQ(page->pageMediabox(), graphics::Rect(0, 0, 842, 595));
    EXPECT_EQ(page->pageRotate(), 180);
    ASSERT_TRUE(page->updatedDate());
    EXPECT_TRUE(page->updatedDate()->isEqual(*inserted->updatedDate()));
    EXPECT_EQ(page->document(), opened.document);

    // A page of the file takes its box and rotation from the engine.
    auto filePage = document.newPage(3);
    ASSERT_TRUE(filePage);
    // The two numbers differ after an insertion: the position in the list is 3, the position in
    // the file is still 2.
    EXPECT_EQ(filePage->pageNumber(), 3);
    EXPECT_EQ(filePage->pageNoInFile(), 2);
    EXPECT_TRUE(filePage->isPageInPDFFile());
    EXPECT_EQ(filePage->pageID(), "OBJ-15");
    EXPECT_EQ(filePage->pageMediabox(), graphics::Rect(50, 50, 500, 700));

    // A list entry without a row has no page.
    document.setPageArray({"OBJ-404"});
    EXPECT_FALSE(document.loadPage(0));
    EXPECT_FALSE(document.newPage(0));
}

TEST(DocumentOpening, SharedServices) {
    Package package;
    auto opened = open(package);
    auto& document = *opened.document;

    EXPECT_EQ(document.xrefLength(), 40);
    EXPECT_EQ(document.xrefLength(), 40);
    // Two calls on the document but one on the engine: the length is remembered after the first.
    EXPECT_EQ(opened.engine->xrefCalls, 1);
    EXPECT_FALSE(document.hasChange());
    EXPECT_TRUE(document.saveChange());

    int notices = 0;
    // The observer is tied to this document's address. The count is checked right after the post,
    // so delivery has to happen within the call.
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPDFDocument::kFirstPageChangedNotification, &document, [&](const foundation::Notification&) { ++notices; });
    document.markFirstPageChanged();
    EXPECT_EQ(notices, 1);

    const std::string resources = document.resourcePath();
    // The folder is named after the PDF without its extension and lies beside it. The test does
    // not create it, so asking for the path must do so.
    EXPECT_EQ(resources, package.folder + "/Document/Resource");
    EXPECT_TRUE(foundation::isDirectoryAtPath(resources));
    document.setAlternativeResourcePath(package.folder + "/Resources");
    EXPECT_EQ(document.resourcePath(), package.folder + "/Resources");

    namespace fs = std::filesystem;
    // The folder is set back by a day, and afterwards its time must be more than 23 hours later
    // than that. The hour of slack keeps the check from depending on exact clock values.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(package.folder, old);
    document.updateModifiedDateForDocument();
    EXPECT_GT(fs::last_write_time(package.folder), old + std::chrono::hours(23));
}

namespace {

// Pages at objects 7, 9 and 11: a cropped page, a turned page and a plain one.
std::string writeThreePagePDF(const std::string& folder) {
    const std::string path = folder + "/Document.pdf";
    testpdf::Page cropped, turned, plain;
    // The crop box lies inside the media box and is given by its corners: from 50 to 550 across
    // and from 50 to 750 up, which makes 500 x 700 at origin (50, 50).
    cropped.mediaBox = "0 0 600 800";
    cropped.cropBox = "50 50 550 750";
    turned.rotate = 90;
    testpdf::write(path, testpdf::build({cropped, turned, plain}));
    return path;
}

}  // namespace

TEST(DocumentOpening, RealFileOpensWithObjectNumberIds) {
    Package package;
    const std::string path = writeThreePagePDF(package.folder);
    auto document = ZELPDFDocument::make(path, package.openStore());
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isValidPDFFile());
    EXPECT_FALSE(document->isLocked());
    // With a real engine each ID is "OBJ-" followed by the number of the page object, the form the
    // fake pages imitate.
    EXPECT_EQ(document->pageArray(), (std::vector<std::string>{"OBJ-7", "OBJ-9", "OBJ-11"}));
    EXPECT_EQ(document->xrefLength(), 13);
    // The crop box wins over the 600 x 800 media box, and its corners have become an origin and a
    // size.
    EXPECT_EQ(document->pageMediaBox(0), graphics::Rect(50, 50, 500, 700));
    EXPECT_EQ(document->pageMediaBox(1), graphics::Rect(0, 0, 792, 612));
    auto row = document->entityPageWithPageNo(1);
    EXPECT_EQ(row->intForKey("num"), 9);
    EXPECT_EQ(row->intForKey("rotation"), 90);
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isPageInPDFFile());
    EXPECT_EQ(page->pageID(), "OBJ-7");
}

TEST(DocumentOpening, RealEncryptedFileNeedsItsPassword) {
    Package package;
    // The plain file goes to another folder so that the encrypted copy can take the package's own
    // PDF path.
    const std::string plain = writeThreePagePDF(testsupport::makeTempDirectory("plain"));
    const std::string locked = package.pdfPath();
    // Needs the qpdf tool on the search path; the first password is the user's, the second the
    // owner's. A nonzero exit status ends the test here.
    ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);

    auto document = ZELPDFDocument::make(locked, package.openStore());
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isLocked());
    EXPECT_EQ(document->pageCount(), 0);
    EXPECT_FALSE(document->tryUnlockWithPassword("wrong"));
    EXPECT_TRUE(document->isLocked());
    EXPECT_TRUE(document->tryUnlockWithPassword("secret"));
    EXPECT_FALSE(document->isLocked());
    ASSERT_EQ(document->pageCount(), 3);
    // qpdf may number the objects anew, so only the form of the IDs is checked. rfind with
    // position 0 can match at the start alone, which makes it a prefix test.
    for (const auto& id : document->pageArray()) EXPECT_EQ(id.rfind("OBJ-", 0), 0u) << id;
    EXPECT_GT(document->xrefLength(), 0);
    EXPECT_EQ(document->pageMediaBox(1), graphics::Rect(0, 0, 792, 612));
}

TEST(DocumentOpening, AReferenceToObjectZeroNamesNoPageNotEvenAnUnreadableOne) {
    Package package;
    auto opened = open(package);
    ASSERT_EQ(opened.document->pageCount(), 3);
    // The unreadable page's row carries 0 0 as its object; a link to "0 0 R" must not reach it.
    EXPECT_EQ(opened.document->lookupPageNumberFromPageRef(ZELIndirectObject::make(0, 0, nullptr)),
              ZELPDFDocument::kNotFound);
    // The counterpart to the check above: a reference to a real object, 15 0, is matched through
    // its row and gives position 2.
    EXPECT_EQ(opened.document->lookupPageNumberFromPageRef(ZELIndirectObject::make(15, 0, nullptr)), 2);
}
