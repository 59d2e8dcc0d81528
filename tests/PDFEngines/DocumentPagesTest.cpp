// Inserting, deleting and moving pages of a document's page list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "DocumentTestPackage.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using documenttest::Package;
using documenttest::PostCounter;

// Five pages of the file; the second turned by 90 degrees. Page objects are 7, 9, 11, 13, 15.
std::string fivePages() {
    // Pages left as they are come out as 612 x 792 and unturned; the changes to the second and
    // fourth let a test recognise them by box or rotation.
    std::vector<testpdf::Page> pages(5);
    pages[1].rotate = 90;
    pages[3].mediaBox = "0 0 400 500";
    return testpdf::build(pages);
}

// Bundle resources in a folder of the test's own: "landscape.pdf" (842 x 595), "paper.png",
// and beside the folder "outside.pdf" (300 x 300), which no background name may reach.
class DocumentPagesTest : public ::testing::Test {
protected:
    // The environment variable must point at the test's folder before a test looks up a
    // background, since names are resolved against it.
    void SetUp() override {
        const std::string root = testsupport::makeTempDirectory("bundle");
        resources = root + "/resources";
        std::filesystem::create_directories(resources);
        ASSERT_TRUE(testpdf::write(resources + "/landscape.pdf", testpdf::build({{.mediaBox = "0 0 842 595"}})));
        // The content is no image at all. The name merely has to exist, because no box is expected
        // from a PNG.
        ASSERT_TRUE(testpdf::write(resources + "/paper.png", "not read"));
        ASSERT_TRUE(testpdf::write(root + "/outside.pdf", testpdf::build({{.mediaBox = "0 0 300 300"}})));
        // Copied into a string because the pointer from getenv may no longer hold the old value
        // after setenv.
        if (const char* saved = std::getenv("LUMORA_RESOURCES")) savedResources = saved;
        setenv("LUMORA_RESOURCES", resources.c_str(), 1);

        document = package.open();
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), 5);
        original = document->pageArray();
    }
    void TearDown() override {
        // A variable that was not set before is removed again; setting it to an empty text would
        // leave a different environment for later tests.
        if (savedResources)
            setenv("LUMORA_RESOURCES", savedResources->c_str(), 1);
        else
            unsetenv("LUMORA_RESOURCES");
    }

    // Reads the page list from the file, not from the open document, and so shows what was really
    // saved. A missing row is reported and gives an empty list, because a fatal assertion cannot
    // be used in a function that returns a value.
    std::vector<std::string> storedList() const {
        const auto rows = package.attributesInFile("RefPages");
        EXPECT_EQ(rows.size(), 1u);
        std::vector<std::string> ids;
        if (rows.empty()) return ids;
        auto list = foundation::cast<foundation::Array>(foundation::jsonObjectFromString(rows[0]->value()->value()));
        for (const auto& item : *list) ids.push_back(*foundation::textOf(item));
        return ids;
    }
    // Null stands for no row as well as for several with the same ID, so a caller's check for a
    // row also catches duplicates.
    std::shared_ptr<ZELEntityPage> storedRow(const std::string& pageID) const {
        const auto rows = package.rowsInFile<ZELEntityPage>({{"pageID", data::Comparison::Op::Equal, foundation::str(pageID)}});
        return rows.size() == 1 ? rows[0] : nullptr;
    }

    std::string resources;
    std::optional<std::string> savedResources;
    // Declared before the document, so it is destroyed after it. Each test gets a new fixture
    // object and with it a package of its own.
    Package package{fivePages()};
    std::shared_ptr<ZELPDFDocument> document;
    std::vector<std::string> original;
};

TEST_F(DocumentPagesTest, InsertingAfterAPositionAddsARowAndShiftsTheRest) {
    PostCounter counted(ZELPDFDocument::kPageCountChangeNotification, document.get());
    auto page = document->insertNewPageAfter(2);
    ASSERT_TRUE(page);
    EXPECT_EQ(counted.count, 1);
    // The argument is the position to insert after, so 2 puts the new page at 3.
    EXPECT_EQ(page->pageNumber(), 3);
    EXPECT_EQ(page->pageNoInFile(), -1);
    EXPECT_FALSE(page->isPageInPDFFile());
    EXPECT_EQ(document->pageCount(), 6);

    auto expected = original;
    expected.insert(expected.begin() + 3, page->pageID());
    EXPECT_EQ(document->pageArray(), expected);
    EXPECT_EQ(storedList(), expected);  // saved

    const auto row = storedRow(page->pageID());
    ASSERT_TRUE(row);
    EXPECT_EQ(page->pageID().size(), 36u);
    EXPECT_EQ(row->intForKey("pageNo", -9), 3);
    EXPECT_EQ(row->intForKey("pageNoInFile", -9), -1);
    // The new page takes the cross-reference length as its object number. That is above 15, the
    // highest page object in the file, so it cannot be confused with a page already there.
    EXPECT_EQ(row->intForKey("num", -9), document->xrefLength());
    EXPECT_GT(document->xrefLength(), 15);
    EXPECT_EQ(row->intForKey("gen", -9), 0);
    EXPECT_EQ(row->intForKey("status", -9), 0);
    EXPECT_FALSE(row->metadata());
    // The page before it (file page 2) is a plain letter page.
    EXPECT_EQ(row->mediaBox()->value(), "{{0, 0}, {612, 792}}");
    EXPECT_EQ(row->rotation()->floatValue(), 0);

    // The former positions 3 and 4 are now 4 and 5.
    EXPECT_EQ(document->loadPage(4)->pageNoInFile(), 3);
    EXPECT_EQ(document->loadPage(5)->pageNoInFile(), 4);
    EXPECT_EQ(package.rowsInFile<ZELEntityPage>().size(), 6u);
}

TEST_F(DocumentPagesTest, InsertingAtTheEndAppendsAndOutsideTheListChangesNothing) {
    PostCounter counted(ZELPDFDocument::kPageCountChangeNotification, document.get());
    // Five pages allow positions 0 to 4. The count itself is refused; appending is done by
    // inserting after the last page, 4.
    EXPECT_FALSE(document->insertNewPageAfter(-1));
    EXPECT_FALSE(document->insertNewPageAfter(5));
    EXPECT_EQ(counted.count, 0);
    EXPECT_EQ(document->pageArray(), original);
    EXPECT_EQ(package.rowsInFile<ZELEntityPage>().size(), 5u);

    auto last = document->insertNewPageAfter(4);
    ASSERT_TRUE(last);
    EXPECT_EQ(document->pageIDForPageNo(5), last->pageID());
    EXPECT_EQ(document->pageCount(), 6);
    // A page after an inserted page takes its box too.
    auto after = document->insertNewPageAfter(1);
    ASSERT_TRUE(after);
    // The new page copies box and rotation of the page it follows, here the turned second page of
    // the file.
    EXPECT_EQ(after->pageRotate(), 90);
    // Position 2 now holds the page just inserted, so its values must have come from a row and are
    // passed on a second time.
    auto afterInserted = document->insertNewPageAfter(2);
    EXPECT_EQ(afterInserted->pageRotate(), 90);
    EXPECT_EQ(afterInserted->pageMediabox(), graphics::Rect(0, 0, 612, 792));
}

// The display boxes are kept in step when they were built, and built from the rows otherwise.
TEST_F(DocumentPagesTest, DisplayBoxesFollowEveryEditWhetherBuiltOrNot) {
    for (const bool built : {true, false}) {
        SCOPED_TRACE(built);
        // The edits are saved, so each round needs a package of its own to start again from five
        // untouched pages.
        Package fresh(fivePages());
        auto doc = fresh.open();
        // Asking for one box builds the display boxes before the edits, which then have to update
        // them. In the other round they are first built after all edits, and both must agree.
        if (built) {
            EXPECT_EQ(doc->pageMediaBox(3), graphics::Rect(0, 0, 400, 500));
        }
        // After the turned page: a letter page turned by 90 degrees is shown landscape.
        doc->insertNewPageAfter(1);
        doc->deletePage(0);
        doc->pushPagesFrom(3, 0);  // the 400 x 500 page to the front
        // With file pages 0 to 4 and the new page N, the list goes from 0 1 N 2 3 4 to 1 N 2 3 4
        // after the deletion and to 3 1 N 2 4 after the move. Page 1 and N are the two landscape
        // boxes.
        const std::vector<graphics::Rect> expected = {
            {0, 0, 400, 500}, {0, 0, 792, 612}, {0, 0, 792, 612}, {0, 0, 612, 792}, {0, 0, 612, 792}};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(doc->pageMediaBox(i), expected[i]) << i;
        EXPECT_EQ(doc->pageMediaBox(5), graphics::Rect::zero());
    }
}

TEST_F(DocumentPagesTest, BackgroundsGiveTheirBoxOnlyThroughPlainNames) {
    struct Case {
        std::string name;
        graphics::Rect box;
        int rotation;
        // Tells whether the name is kept in the row's metadata. An existing PDF gives its own box
        // and no rotation; a PNG or a missing file is kept by name, but the page takes the box of
        // the page before it. Names with path parts, "." or "..", or an embedded zero character
        // are dropped. The last case gives its length, 15, because a plain C string would end at
        // the zero.
        bool stored;
    };
    // After file page 1 (612 x 792 turned by 90).
    const Case cases[] = {
        {"landscape.pdf", {0, 0, 842, 595}, 0, true},
        {"paper.png", {0, 0, 612, 792}, 90, true},
        {"missing.pdf", {0, 0, 612, 792}, 90, true},
        {"../outside.pdf", {0, 0, 612, 792}, 90, false},
        {"../../x", {0, 0, 612, 792}, 90, false},
        {resources + "/landscape.pdf", {0, 0, 612, 792}, 90, false},
        {"..", {0, 0, 612, 792}, 90, false},
        {".", {0, 0, 612, 792}, 90, false},
        {std::string("landscape.pdf\0x", 15), {0, 0, 612, 792}, 90, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = document->insertNewPageAfter(1, c.name);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pageMediabox(), c.box);
        EXPECT_EQ(page->pageRotate(), c.rotation);
        const auto row = storedRow(page->pageID());
        ASSERT_TRUE(row);
        if (c.stored) {
            ASSERT_TRUE(row->metadata());
            EXPECT_EQ(row->metadata()->value(), "{\"kZELBackgoundPagePath\":\"" + c.name + "\"}");
        } else {
            EXPECT_FALSE(row->metadata());
        }
        // Removes the page just added, so that the next case again follows the turned page and not
        // a page with another background.
        document->deletePage(2);
    }
    EXPECT_EQ(ZELPDFDocument::backgroundResourcePath("landscape.pdf"), resources + "/landscape.pdf");
    EXPECT_EQ(ZELPDFDocument::backgroundResourcePath("../outside.pdf"), "");
}

TEST_F(DocumentPagesTest, DeletingMarksTheRowAndOnlyTheFirstPageTellsTheLibrary) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The defaults are shared within the process, so a value left by an earlier test is removed
    // first.
    defaults.removeObjectForKey(settings::kHOMEVIEW_UPDATE_MODIFI_TIME);
    PostCounter counted(ZELPDFDocument::kPageCountChangeNotification, document.get());
    PostCounter firstPage(ZELPDFDocument::kFirstPageChangedNotification, document.get());

    document->deletePage(2);
    EXPECT_EQ(counted.count, 1);
    EXPECT_EQ(firstPage.count, 0);
    EXPECT_FALSE(defaults.objectForKey(settings::kHOMEVIEW_UPDATE_MODIFI_TIME));

    // Deleting position 0 does two things more than deleting any later page: it posts the first
    // page notice and sets the key to "1".
    document->deletePage(0);
    EXPECT_EQ(counted.count, 2);
    EXPECT_EQ(firstPage.count, 1);
    ASSERT_TRUE(defaults.stringForKey(settings::kHOMEVIEW_UPDATE_MODIFI_TIME));
    EXPECT_EQ(defaults.stringForKey(settings::kHOMEVIEW_UPDATE_MODIFI_TIME)->value(), "1");

    // The third page was deleted first, which left position 0 unchanged, so the originals 0 and 2
    // are the ones missing.
    const std::vector<std::string> expected = {original[1], original[3], original[4]};
    EXPECT_EQ(document->pageArray(), expected);
    EXPECT_EQ(storedList(), expected);
    for (const auto& gone : {original[0], original[2]}) {
        const auto row = storedRow(gone);  // rows are kept
        ASSERT_TRUE(row);
        // A deleted page keeps its row, marked by status 1 and the page number -1; just its ID
        // leaves the list.
        EXPECT_EQ(row->intForKey("status", -9), 1);
        EXPECT_EQ(row->intForKey("pageNo", -9), -1);
    }

    // Nothing outside the list.
    document->deletePage(3);
    // Three pages remain, so 3 is one past the end. Such calls post nothing and leave the list
    // alone.
    document->deletePage(-1);
    EXPECT_EQ(counted.count, 2);
    EXPECT_EQ(document->pageArray(), expected);
}

TEST_F(DocumentPagesTest, MovingKeepsRowsAndTellsOfAChangedFirstPage) {
    PostCounter counted(ZELPDFDocument::kPageCountChangeNotification, document.get());
    PostCounter firstPage(ZELPDFDocument::kFirstPageChangedNotification, document.get());
    struct Move {
        int from, to, firstPageNotices;
    };
    std::vector<std::string> list = original;
    int posts = 0;
    // The first move brings another page to the front and the second takes the front page away, so
    // both give a first page notice. The last two stay behind position 0 and give none.
    for (const Move m : {Move{2, 0, 1}, Move{0, 4, 1}, Move{2, 4, 0}, Move{4, 1, 0}}) {
        SCOPED_TRACE(std::to_string(m.from) + "->" + std::to_string(m.to));
        const int before = firstPage.count;
        document->pushPagesFrom(m.from, m.to);
        auto id = list[std::size_t(m.from)];
        // The target counts in the list after the page has been taken out: moving 0 to 4 leaves
        // four entries and puts the page at the end.
        list.erase(list.begin() + m.from);
        list.insert(list.begin() + m.to, id);
        EXPECT_EQ(document->pageArray(), list);
        EXPECT_EQ(counted.count, ++posts);
        EXPECT_EQ(firstPage.count - before, m.firstPageNotices);
        EXPECT_EQ(document->loadPage(m.to)->pageID(), id);
    }
    EXPECT_EQ(storedList(), list);
    // Rows keep their numbers: only the list gives positions.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(storedRow(original[std::size_t(i)])->intForKey("pageNo", -9), i);

    // The same place, and positions outside the list, change nothing.
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{3, 3}, {-1, 2}, {2, 5}, {5, 0}, {0, -1}}) {
        // Moving 3 to 3 is valid but has no effect; in the other pairs one position is -1 or 5. No
        // page count notice may come from them.
        document->pushPagesFrom(from, to);
        EXPECT_EQ(document->pageArray(), list);
    }
    EXPECT_EQ(counted.count, posts);

    // The list is what a reopened document sees.
    document.reset();
    // The first document is gone by now, so the order can only come from the file.
    auto reopened = package.open();
    EXPECT_EQ(reopened->pageArray(), list);
}

}  // namespace
