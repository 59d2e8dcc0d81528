// The outline and bookmarks panel, the bookmark editor and the tree edits they share.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "PDFEngines/DocumentTestPackage.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "viewer/panels/ZELBookmarkController.h"
#include "viewer/panels/ZELOutlineTree.h"

namespace {

using Items = ZELOutlineItem::Items;

// Pages count from zero here and throughout the tests, so entry("A1", 1) leads to the second page.
// The kids are given their parent before the move, since afterwards the list no longer holds them;
// kids and parent then point at each other, as expectParentsConsistent demands.
ZELOutlineItem::ItemPtr entry(const std::string& title, int page, Items kids = {}) {
    auto item = std::make_shared<ZELOutlineItem>();
    item->setTitle(title);
    item->setAction(outlinetree::fitAction(page));
    for (auto& kid : kids) kid->setParent(item);
    item->setKids(std::move(kids));
    return item;
}

// A: [A1: [A1a], A2], B (with an /XYZ destination), C (a named destination).
std::shared_ptr<ZELOutline> sampleTree() {
    // B and C are built by hand because entry() can only give a Fit action. Page 5 counts from
    // zero, so the editor shows B as "Page 6", while a tap reports 5.
    auto b = std::make_shared<ZELOutlineItem>();
    b->setTitle("B");
    auto xyz = std::make_shared<ZELLinkDest>();
    xyz->setDestKind(ZELLinkDestKindXYZ);
    xyz->setPageNo(5);
    // The top inset of 700 and the zoom of 2 are values that a newly written Fit destination would
    // not carry, so finding them after a store shows that the destination was kept.
    xyz->setEdgeInsets({.top = 700, .left = 72});
    xyz->setZoom(2);
    auto goToXYZ = std::make_shared<ZELLinkActionGoTo>();
    goToXYZ->setLinkDest(xyz);
    b->setAction(goToXYZ);
    auto c = std::make_shared<ZELOutlineItem>();
    c->setTitle("C");
    auto named = std::make_shared<ZELLinkActionGoTo>();
    // The test document has no destination of this name, which makes C the entry whose page cannot
    // be found.
    named->setNamedDest("chapter-3");
    c->setAction(named);
    // The three top-level entries get no parent, and a null parent is what the consistency check
    // expects at this level.
    return std::make_shared<ZELOutline>(Items{entry("A", 0, {entry("A1", 1, {entry("A1a", 2)}), entry("A2", 3)}), b, c});
}

// Gives one level only, without the kids. An entry with no title shows as "?", so it still takes
// its place in the comparison.
std::vector<std::string> titles(const Items& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->title().value_or("?"));
    return out;
}

// The tree as text: "A(A1(A1a) A2) B C".
std::string shape(const Items& items) {
    // Each level is joined by spaces and each list of kids is put in brackets by a recursive call.
    // For A with the kids A1 and A2 the inner call returns "A1 A2" and the outer one "A(A1 A2)".
    // An entry without kids gets no brackets.
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += " ";
        out += item->title().value_or("?");
        if (item->hasKids()) out += "(" + shape(item->kids()) + ")";
    }
    return out;
}

// Walks down the tree and compares pointers, not titles: an entry moved in the kids' lists but
// still naming its old parent is reported. Callers pass nullptr for the top level.
void expectParentsConsistent(const Items& items, const ZELOutlineItem::ItemPtr& parent) {
    for (const auto& item : items) {
        EXPECT_EQ(item->parent(), parent) << item->title().value_or("?");
        expectParentsConsistent(item->kids(), item);
    }
}

TEST(OutlineTree, TitlesAreTrimmedOfAllWhiteSpaceAndBlankOnesRefused) {
    // An expected nullopt means the title is refused, which is a different result from an empty
    // string.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Intro", "Intro"},
        {"  Intro \t", "Intro"},
        {"\n Two words \r\n", "Two words"},
        {"\u00A0Chapter\u2028", "Chapter"},
        // The rest of Unicode's white space: next line, ogham, en to hair spaces, narrow and
        // medium spaces, ideographic space.
        {"\u0085\u1680\u2002Note\u2009\u200A\u202F\u205F\u3000", "Note"},
        {"\u2000\u2001\u2003\u2004\u2005\u2006\u2007\u2008", std::nullopt},
        // Inner white space stays; zero-width characters are not white space.
        {"\u2003Two\u2003words\u2003", "Two\u2003words"},
        {"\u200BMark\u200B", "\u200BMark\u200B"},
        {"   ", std::nullopt},
        {"\n\t\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(outlinetree::trimmedTitle(input), expected) << input;
}

TEST(OutlineTree, CreatingPlacesTheEntryAndEditingKeepsActionsUnlessAPageIsPicked) {
    // No tree yet: a tree with the one entry.
    auto made = outlinetree::createEntry(nullptr, {}, nullptr, "First", 3);
    // With no tree to change, the new one comes back as the return value; the later calls pass a
    // tree and read the result from that same tree.
    ASSERT_EQ(made->items().size(), 1u);
    EXPECT_FALSE(made->items()[0]->parent());

    auto tree = sampleTree();
    // The entries are held by pointer, so they can still be named after the edits below have
    // changed their positions.
    auto a = tree->items()[0];
    auto b = tree->items()[1];
    auto c = tree->items()[2];
    // A chosen row takes the entry as its last kid.
    outlinetree::createEntry(tree, {}, c, "C1", 7);
    ASSERT_EQ(titles(c->kids()), std::vector<std::string>{"C1"});
    // With no row chosen, the entry goes to the end of the path's level.
    outlinetree::createEntry(tree, {a}, nullptr, "A3", 8);
    EXPECT_EQ(titles(a->kids()), (std::vector<std::string>{"A1", "A2", "A3"}));

    // Only the title: position, kids and action stay.
    const auto actionB = b->action();
    // The arguments after the tree are the path to the entry's level, the entry, its new parent,
    // its title and its page. A null parent leaves it where it is, and nullopt for the page leaves
    // the action alone.
    outlinetree::editEntry(*tree, {}, b, nullptr, "Bee", std::nullopt);
    EXPECT_EQ(tree->items()[1], b);
    EXPECT_EQ(b->title(), "Bee");
    EXPECT_EQ(b->action(), actionB);

    // Another parent: moved to the end of its kids with its own kids, the action kept.
    auto a1 = a->kids()[0];
    // The action is remembered before the move and compared by pointer afterwards, so an equal
    // copy would not pass.
    const auto actionA1 = a1->action();
    // A's kids are A1, A2 and A3 at this point. Taking A1 out leaves A2 and A3, and it lands
    // behind C1, bringing A1a along.
    outlinetree::editEntry(*tree, {a}, a1, c, "A1 moved", std::nullopt);
    EXPECT_EQ(titles(a->kids()), (std::vector<std::string>{"A2", "A3"}));
    ASSERT_EQ(titles(c->kids()), (std::vector<std::string>{"C1", "A1 moved"}));
    auto moved = c->kids()[1];
    EXPECT_EQ(moved->action(), actionA1);
    EXPECT_EQ(titles(moved->kids()), std::vector<std::string>{"A1a"});
    // A move has to change both the lists of kids and the parent links, so the whole tree is
    // walked and not just the moved entry.
    expectParentsConsistent(tree->items(), nullptr);

    // A picked page writes a new Fit destination.
    outlinetree::editEntry(*tree, {}, c, nullptr, "C", 9);
    // C began with a named destination and no link destination, so finding one here shows that
    // picking a page replaced the action's target.
    auto goTo = std::dynamic_pointer_cast<ZELLinkActionGoTo>(c->action());
    ASSERT_TRUE(goTo && goTo->linkDest());
    EXPECT_EQ(goTo->linkDest()->pageNo(), 9);
    EXPECT_EQ(goTo->linkDest()->destKind(), ZELLinkDestKindFit);

    // Deleting and moving within a level; indexes beyond it change nothing.
    EXPECT_FALSE(outlinetree::deleteAt(*tree, {}, 3));
    // The path {a} chooses the level of A's kids, which are A2 and A3 now; moving index 1 to 0
    // swaps them.
    EXPECT_TRUE(outlinetree::move(*tree, {a}, 1, 0));
    EXPECT_EQ(titles(a->kids()), (std::vector<std::string>{"A3", "A2"}));
    // With two kids the last valid target is 1. A target of 2 is refused and not taken to mean the
    // end.
    EXPECT_FALSE(outlinetree::move(*tree, {a}, 0, 2));
    // A goes together with its kids, and the entries behind it move up, so the renamed B is first.
    EXPECT_TRUE(outlinetree::deleteAt(*tree, {}, 0));
    EXPECT_EQ(titles(tree->items()), (std::vector<std::string>{"Bee", "C"}));
}

// Stands in for the reader behind the panel. It notes the pages asked for, in order, and keeps the
// controller the panel wants shown, so a test can look at both afterwards.
class Reader : public ZELLeftPanelDelegate {
public:
    void bookmarkControllerDidSelectPage(int page) override { pages.push_back(page); }
    void showEditorController(std::shared_ptr<ui::ViewController> controller) override { shown = controller; }
    void searchViewDidSelectSearchResult(const std::shared_ptr<ZELTextItem>&) override {}
    void didSelectAnnotationOnPage(int, const std::shared_ptr<ZELPDFAnnotation>&, bool) override {}
    // Counted from zero: a bookmark added now is for page 4, which the editor shows as "Page 5"
    // and the list as "P. 5".
    int getCurrentPage() const override { return 4; }
    std::vector<int> pages;
    // Keeps the last editor alive. A test that opens a second one resets this first, so that the
    // earlier editor cannot be mistaken for the new one.
    std::shared_ptr<ui::ViewController> shown;
};

class OutlinePanel : public ::testing::Test {
protected:
    // The text size lives in the shared user defaults, so it is removed both before and after each
    // test; a size left by one test would change the row heights in the next.
    void SetUp() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELOutlineTextSize);
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        input = std::make_unique<ui::HeadlessHost>(window);
        package = std::make_unique<documenttest::Package>(testpdf::numberedPages(30));
        document = package->open();
        ASSERT_TRUE(document);
        // Only the outline is stored. The document starts without a bookmark tree, which several
        // tests rely on when they expect loadBookmark() to give nothing.
        ASSERT_TRUE(document->updateOutline(sampleTree()));
    }
    void TearDown() override {
        // The visible alerts are kept in one list for the whole program, so they are closed here
        // even when a test stopped early. The panel goes before the window its view was added to.
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        panel.reset();
        input.reset();
        window.reset();
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELOutlineTextSize);
    }
    // Reads the settings and the document as they are now, so a test must store its bookmarks or
    // text size before calling this. A second call replaces the earlier panel.
    void makePanel() {
        panel = std::make_shared<ZELBookmarkController>(document);
        // The panel is given the address of a fixture member; TearDown drops the panel while that
        // member still exists.
        panel->setDelegate(&reader);
        window->addSubview(panel->view()->shared_from_this());
        panel->tableView()->layoutIfNeeded();
    }
    // Calls the table's delegate method directly, so the row need not be on screen. Tests about
    // what is visible use the input host instead.
    void tap(int row) { panel->didSelectRowAtIndexPath(*panel->tableView(), ui::IndexPath{0, row}); }
    // The panel hands over its editor inside a navigation controller, so the editor is the top one
    // there. The reference is good only while reader.shown keeps that controller. The checks are
    // EXPECTs because ASSERT cannot be used in a function that returns a value.
    ZELBookmarkEditorController& shownEditor() {
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(reader.shown);
        EXPECT_TRUE(navigation);
        auto* editor = dynamic_cast<ZELBookmarkEditorController*>(navigation->topViewController());
        EXPECT_TRUE(editor);
        editor->view();
        return *editor;
    }

    // The editor on screen, as the user sees it.
    ZELBookmarkEditorController& editorOnScreen() {
        // The table needs a place in the window and a layout before it can tell which rows are on
        // screen and where a tap would land.
        ZELBookmarkEditorController& editor = shownEditor();
        window->addSubview(editor.view()->shared_from_this());
        editor.view()->layoutIfNeeded();
        return editor;
    }
    // The centre of a row on screen, for a tap.
    static graphics::Point rowCentre(ui::TableView& table, int row) {
        const graphics::Rect r = table.rectForRowAtIndexPath(ui::IndexPath{0, row});
        // A null target view means window coordinates, which is what the input host's taps and
        // wheel turns take.
        return table.convertPointToView({r.midX(), r.midY()}, nullptr);
    }
    // The table gives a cell only for a row it has built one for, so the pointer, turned into a
    // bool, answers the question.
    static bool rowOnScreen(ui::TableView& table, int row) { return table.cellForRowAtIndexPath(ui::IndexPath{0, row}); }
    // The bookmarks as a new opening of the package reads them.
    std::string storedBookmarks() {
        // Opens the package again instead of asking the document in use, so a change that stayed
        // in memory would not show. "(none)" stands for a missing tree, while an empty tree gives
        // an empty string.
        auto reopened = package->open();
        auto tree = reopened ? reopened->loadBookmark() : nullptr;
        return tree ? shape(tree->items()) : "(none)";
    }

    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> input;
    std::unique_ptr<documenttest::Package> package;
    std::shared_ptr<ZELPDFDocument> document;
    std::shared_ptr<ZELBookmarkController> panel;
    Reader reader;
};

TEST_F(OutlinePanel, RowsFollowTheTextSizeSetting) {
    struct Case {
        int setting;
        float size, height;
    } cases[] = {{0, 13, 80}, {13, 13, 60}, {18, 18, 80}};
    // A setting of 0 stands for none stored, and that case has to come first because the loop does
    // not remove a stored size again. No setting and 13 give the same title size but different row
    // heights, 80 and 60.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.setting);
        if (k.setting) foundation::UserDefaults::standardUserDefaults().setInteger(k.setting, settings::kZELOutlineTextSize);
        // A new panel is made for each case, after the size is stored.
        makePanel();
        EXPECT_EQ(panel->titleSize(), k.size);
        EXPECT_EQ(panel->tableView()->rowHeight(), k.height);
    }
}

TEST_F(OutlinePanel, LevelsTapsAndTheTwoTrees) {
    makePanel();
    EXPECT_EQ(titles(panel->outlines()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(panel->statusLabel()->isHidden());
    EXPECT_FALSE(panel->backLevelButton()->isEnabled());
    // A tap goes to the page; the same row again only deselects; a named destination that
    // cannot be found only selects.
    tap(0);
    tap(0);
    // The second tap on row 0 takes the selection away. That it also added no page is seen below,
    // where 0 stands only once before B's 5.
    EXPECT_EQ(panel->selectedRow(), -1);
    tap(1);
    EXPECT_EQ(reader.pages, (std::vector<int>{0, 5}));
    tap(2);
    EXPECT_EQ(reader.pages.size(), 2u);

    // Into A, to the bookmarks and back: the same level.
    panel->accessoryButtonTappedForRowWithIndexPath(*panel->tableView(), ui::IndexPath{0, 0});
    EXPECT_EQ(titles(panel->outlines()), (std::vector<std::string>{"A1", "A2"}));
    panel->tableView()->reloadData();
    EXPECT_TRUE(panel->backLevelButton()->isEnabled());
    // Segment 1 is the bookmarks and segment 0 the outline. The outline's level must outlive the
    // switch: coming back shows A1 and A2 again, not the top level.
    panel->didChangeSegmentControl(1);
    EXPECT_TRUE(panel->outlines().empty());
    // No bookmark tree has been stored, and that is when the notice shows. A tree emptied by
    // deleting does not show it, as the next test checks.
    EXPECT_FALSE(panel->statusLabel()->isHidden());
    EXPECT_EQ(panel->statusLabel()->text(), "Bookmark is empty");
    panel->didChangeSegmentControl(0);
    EXPECT_EQ(titles(panel->outlines()), (std::vector<std::string>{"A1", "A2"}));

    // Moving within the child level stores the whole tree.
    panel->changeEditMode();
    // A1 and A2 change places. The check reads the document, not the panel, and finds A1 at index
    // 1 with A1a still under it, so neither the rest of the tree nor the deeper level was lost.
    panel->moveRow(1, 0);
    auto stored = document->loadOutline();
    EXPECT_EQ(titles(stored->items()[0]->kids()), (std::vector<std::string>{"A2", "A1"}));
    EXPECT_EQ(titles(stored->items()[0]->kids()[1]->kids()), std::vector<std::string>{"A1a"});
    expectParentsConsistent(stored->items(), nullptr);
    panel->doDone();
    panel->doBackLevel();
    EXPECT_EQ(titles(panel->outlines()), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(OutlinePanel, BookmarksAreAddedThroughTheEditorListedWithTheirPageAndDeleted) {
    makePanel();
    panel->didChangeSegmentControl(1);
    panel->addBookmark();
    ZELBookmarkEditorController& editor = shownEditor();
    EXPECT_EQ(editor.pageField()->text(), "Page 5");
    // A blank title is refused with the alert.
    editor.titleField()->setText(" \n ");
    editor.doDone();
    ASSERT_TRUE(editor.alert() && editor.alert()->isVisible());
    EXPECT_EQ(editor.alert()->message(), "Please input bookmark title");
    // The refusal comes before anything is written: there is still no tree, not even an empty one.
    EXPECT_FALSE(document->loadBookmark());
    editor.alert()->dismissWithClickedButtonIndex(0, false);
    editor.titleField()->setText("  Results\n");
    // The same editor is used again after the alert, so a refused title must leave it open for
    // another try.
    editor.doDone();
    ASSERT_EQ(panel->outlines().size(), 1u);
    // The row shows page 4 counted from one, and the title without its outer spaces and line
    // break.
    EXPECT_EQ(panel->rowText(0), "P. 5 - Results");
    EXPECT_TRUE(panel->statusLabel()->isHidden());
    ASSERT_TRUE(document->loadBookmark());
    EXPECT_EQ(titles(document->loadBookmark()->items()), std::vector<std::string>{"Results"});
    // The outline is untouched.
    EXPECT_EQ(titles(document->loadOutline()->items()), (std::vector<std::string>{"A", "B", "C"}));

    // Deleting the only entry leaves an empty list without the notice.
    panel->changeEditMode();
    panel->commitEditingStyle(*panel->tableView(), ui::TableViewCellEditingStyle::Delete, ui::IndexPath{0, 0});
    EXPECT_TRUE(panel->outlines().empty());
    EXPECT_TRUE(panel->statusLabel()->isHidden());
    // The emptied tree is stored as a tree without entries, so loadBookmark() still returns one.
    EXPECT_TRUE(document->loadBookmark()->items().empty());
}

TEST_F(OutlinePanel, EditingAnOutlineEntryKeepsItsDestinationAndStoresIntoTheOutline) {
    makePanel();
    panel->changeEditMode();
    tap(1);  // B, in edit mode: the editor
    ZELBookmarkEditorController& editor = shownEditor();
    EXPECT_EQ(editor.pageField()->text(), "Page 6");
    // The entry is not among the candidate parents.
    editor.tableView()->reloadData();
    // B is left out because an entry cannot become its own parent. Rows in the editor count within
    // this shorter list, so row 1 is C here, not B.
    EXPECT_EQ(titles(editor.outlines()), (std::vector<std::string>{"A", "C"}));
    editor.titleField()->setText("Bee");
    editor.didSelectRowAtIndexPath(*editor.tableView(), ui::IndexPath{0, 0});  // under A
    editor.doDone();
    auto stored = document->loadOutline();
    EXPECT_EQ(titles(stored->items()), (std::vector<std::string>{"A", "C"}));
    // Bee goes behind the kids A already has, as with any change of parent.
    ASSERT_EQ(titles(stored->items()[0]->kids()), (std::vector<std::string>{"A1", "A2", "Bee"}));
    auto goTo = std::dynamic_pointer_cast<ZELLinkActionGoTo>(stored->items()[0]->kids()[2]->action());
    ASSERT_TRUE(goTo && goTo->linkDest());
    // No page was picked, so the move must carry the old destination along. A destination written
    // afresh would be of kind Fit and have lost the zoom and the inset.
    EXPECT_EQ(goTo->linkDest()->destKind(), ZELLinkDestKindXYZ);
    EXPECT_EQ(goTo->linkDest()->zoom(), 2);
    EXPECT_EQ(goTo->linkDest()->edgeInsets().top, 700);
    EXPECT_FALSE(document->loadBookmark());

    // C's named destination cannot be resolved: no page shown, and only its title changes.
    reader.shown.reset();
    // B now lies under A, so row 1 is C.
    tap(1);
    ZELBookmarkEditorController& second = shownEditor();
    EXPECT_EQ(second.currentPage(), -1);
    EXPECT_EQ(second.pageField()->text(), "");
    second.titleField()->setText("See");
    second.doDone();
    auto named = std::dynamic_pointer_cast<ZELLinkActionGoTo>(document->loadOutline()->items()[1]->action());
    ASSERT_TRUE(named);
    // An unknown page must not be saved as a picked one; that would have put a Fit destination in
    // place of the name.
    EXPECT_EQ(named->namedDest(), "chapter-3");
    EXPECT_EQ(document->loadOutline()->items()[1]->title(), "See");

}

// Thirty bookmarks "B0" … "B29"; the ones named in `kids` hold those kids.
std::shared_ptr<ZELOutline> longBookmarks(const std::map<int, std::vector<std::string>>& kids) {
    // Thirty rows are more than the tables show at once, which gives the scrolling tests rows that
    // are off screen. Each kid takes its parent's page, so {29, {"Kid"}} gives a last entry
    // B29(Kid), with both on page 29.
    Items items;
    for (int i = 0; i < 30; ++i) {
        Items own;
        if (auto it = kids.find(i); it != kids.end())
            for (const auto& title : it->second) own.push_back(entry(title, i));
        items.push_back(entry("B" + std::to_string(i), i, std::move(own)));
    }
    return std::make_shared<ZELOutline>(std::move(items));
}

TEST_F(OutlinePanel, ABookmarkToAPageNotInTheDocumentShowsAndGoesToNoPage) {
    // Thirty pages: 29 is the last, 30 and 99 are not found.
    ASSERT_TRUE(document->updateBookmark(
        std::make_shared<ZELOutline>(Items{entry("Last", 29), entry("Past", 30), entry("Far", 99)})));
    makePanel();
    panel->didChangeSegmentControl(1);
    ASSERT_EQ(titles(panel->outlines()), (std::vector<std::string>{"Last", "Past", "Far"}));
    // The last page is the boundary: 29 from zero is shown as 30, while the entry for page 30 gets
    // no page label at all.
    EXPECT_EQ(panel->rowText(0), "P. 30 - Last");
    EXPECT_EQ(panel->rowText(1), "Past");
    EXPECT_EQ(panel->rowText(2), "Far");
    // The three rows are tapped in turn, but only the first has a page to go to, so a single 29 is
    // reported.
    for (int row : {0, 1, 2}) tap(row);
    EXPECT_EQ(reader.pages, std::vector<int>{29});
    panel->changeEditMode();
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        reader.shown.reset();
        tap(row);
        ZELBookmarkEditorController& editor = shownEditor();
        EXPECT_EQ(editor.currentPage(), -1);
        EXPECT_EQ(editor.pageField()->text(), "");
    }
}

TEST_F(OutlinePanel, ATitleOnlyEditKeepsAnOnlyKidUnderItsParentWhoseRowIsOffScreen) {
    ASSERT_TRUE(document->updateBookmark(longBookmarks({{29, {"Kid"}}})));
    // The whole tree as text before the edit. Comparing all of it afterwards also catches a change
    // to an entry that was not edited.
    const std::string before = storedBookmarks();
    makePanel();
    panel->didChangeSegmentControl(1);
    panel->accessoryButtonTappedForRowWithIndexPath(*panel->tableView(), ui::IndexPath{0, 29});
    ASSERT_EQ(titles(panel->outlines()), std::vector<std::string>{"Kid"});
    panel->changeEditMode();
    tap(0);
    ZELBookmarkEditorController& editor = editorOnScreen();
    // The only kid's parent is listed among the top level, far below what the screen shows.
    ASSERT_EQ(editor.outlines().size(), 30u);
    // The test has a meaning only while B29's row has no cell: the editor must know the parent
    // from the tree, not from a row it happened to build.
    ASSERT_FALSE(rowOnScreen(*editor.tableView(), 29));
    EXPECT_EQ(editor.parentTitle()->text(), "B29");
    editor.titleField()->setText("Kid renamed");
    editor.doDone();
    std::string expected = before;
    // "(Kid)" is five characters long and occurs once, since only B29 has kids. Replacing it gives
    // B29(Kid renamed), still under the same parent.
    expected.replace(expected.find("(Kid)"), 5, "(Kid renamed)");
    EXPECT_EQ(storedBookmarks(), expected);
}

TEST_F(OutlinePanel, AParentPickedInTheEditorStaysPickedWhenScrollingRebuildsTheOldParentsRow) {
    ASSERT_TRUE(document->updateBookmark(longBookmarks({{0, {"Kid"}}, {3, {"Other"}}})));
    makePanel();
    panel->didChangeSegmentControl(1);
    panel->accessoryButtonTappedForRowWithIndexPath(*panel->tableView(), ui::IndexPath{0, 0});
    panel->changeEditMode();
    tap(0);
    ZELBookmarkEditorController& editor = editorOnScreen();
    ui::TableView& table = *editor.tableView();
    ASSERT_TRUE(rowOnScreen(table, 0));
    EXPECT_EQ(editor.selectedRow(), 0);  // its parent, B0
    // A tap through the window, so the choice takes the same way as a user's.
    input->tap(rowCentre(table, 3));
    ASSERT_EQ(editor.selectedRow(), 3);
    EXPECT_EQ(editor.parentTitle()->text(), "B3");
    // Down past the old parent's row and back: its row is built again.
    const graphics::Point middle = table.convertPointToView({table.bounds().midX(), table.bounds().height() / 2}, nullptr);
    // The wheel turn is far longer than needed to push row 0 off the screen. Scrolling may take
    // some turns of the run loop, so the test waits up to the limit and then asserts the state it
    // needs.
    input->scrollWheel(middle, 0, 10000);
    testsupport::spinMainRunLoopUntil([&] { return !rowOnScreen(table, 0); }, 2);
    ASSERT_FALSE(rowOnScreen(table, 0));
    input->scrollWheel(middle, 0, -10000);
    testsupport::spinMainRunLoopUntil([&] { return rowOnScreen(table, 0); }, 2);
    ASSERT_TRUE(rowOnScreen(table, 0));
    // Building B0's row again must not bring back the selection it had when the editor opened.
    EXPECT_EQ(editor.selectedRow(), 3);
    EXPECT_EQ(editor.parentTitle()->text(), "B3");
    editor.titleField()->setText("Kid");
    editor.doDone();
    const std::string stored = storedBookmarks();
    // Cuts the text before " B4", leaving the first four entries. B0 has lost its brackets because
    // its only kid moved, and Kid stands behind the Other that B3 already had.
    EXPECT_EQ(stored.substr(0, stored.find(" B4")), "B0 B1 B2 B3(Other Kid)");
}

TEST_F(OutlinePanel, ALevelShownAfterAScrolledListHasItsRowsOnScreen) {
    ASSERT_TRUE(document->updateBookmark(longBookmarks({{29, {"First", "Second"}}})));
    makePanel();
    panel->didChangeSegmentControl(1);
    ui::TableView& table = *panel->tableView();
    // Taken once, before scrolling, and used for each wheel turn below. It is in window
    // coordinates, so it stays over the table whatever the content does.
    const graphics::Point middle = table.convertPointToView({table.bounds().midX(), table.bounds().height() / 2}, nullptr);
    input->scrollWheel(middle, 0, 100000);
    testsupport::spinMainRunLoopUntil([&] { return rowOnScreen(table, 29); }, 2);
    ASSERT_TRUE(rowOnScreen(table, 29));
    // Without a real offset here, the check for zero after the change of level would prove
    // nothing.
    ASSERT_GT(table.contentOffset().y, 0);
    panel->accessoryButtonTappedForRowWithIndexPath(table, ui::IndexPath{0, 29});
    table.layoutIfNeeded();
    // B29's two kids need far less height than thirty rows, so an offset kept from the long list
    // would leave them above the visible part.
    EXPECT_EQ(table.contentOffset().y, 0);
    ASSERT_TRUE(rowOnScreen(table, 0) && rowOnScreen(table, 1));
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath{0, 1})->textLabel().text(), "P. 30 - Second");
    // Its rows take taps where they are shown.
    input->tap(rowCentre(table, 1));
    EXPECT_EQ(reader.pages, std::vector<int>{29});

    // Back up, down to the bottom again, then the outline's three entries: they are on screen.
    panel->doBackLevel();
    input->scrollWheel(middle, 0, 100000);
    testsupport::spinMainRunLoopUntil([&] { return rowOnScreen(table, 29); }, 2);
    ASSERT_TRUE(rowOnScreen(table, 29));
    // The same must hold for a change of tree: from the bottom of thirty rows to a list of three.
    panel->didChangeSegmentControl(0);
    table.layoutIfNeeded();
    EXPECT_TRUE(rowOnScreen(table, 0) && rowOnScreen(table, 2));
}

TEST_F(OutlinePanel, ABookmarkAddedFromTheReaderLeavesTheOutlineListAlone) {
    makePanel();
    // Written straight to the document, past the panel, which learns of it only through the
    // notification below.
    document->updateBookmark(std::make_shared<ZELOutline>(Items{entry("From reader", 2)}));
    foundation::NotificationCenter::defaultCenter().postNotificationName(ZELBookmarkController::kAddBookmarkNotification);
    // The notification concerns the other tree, so the outline being shown must not be replaced by
    // the bookmarks.
    EXPECT_EQ(titles(panel->outlines()), (std::vector<std::string>{"A", "B", "C"}));
    panel->didChangeSegmentControl(1);
    EXPECT_EQ(titles(panel->outlines()), std::vector<std::string>{"From reader"});
    EXPECT_EQ(panel->rowText(0), "P. 3 - From reader");
}

}  // namespace

namespace {

// Six pages (objects 3–8) and an outline of three levels: A [p1 Fit] > A1 [p2 XYZ 72 700 2] >
// A1a (named "chapter-3", page 4), and B [p5 Fit].
std::string outlinedPDF() {
    // An object's number is its place in this list counted from one, and the references are
    // written to match. An object added or moved means changing the references after it.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /Names << /Dests 14 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>",
    };
    for (int i = 0; i < 6; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    objects.push_back("<< /Type /Outlines /First 10 0 R /Last 13 0 R /Count 4 >>");                 // 9
    objects.push_back("<< /Title (A) /Parent 9 0 R /Dest [3 0 R /Fit] /First 11 0 R /Last 11 0 R /Next 13 0 R >>");
    objects.push_back("<< /Title (A1) /Parent 10 0 R /Dest [4 0 R /XYZ 72 700 2] /First 12 0 R /Last 12 0 R >>");
    // This entry uses an action with a name instead of a direct destination. The name leads
    // through object 14 to object 6, the fourth page.
    objects.push_back("<< /Title (A1a) /Parent 11 0 R /A << /S /GoTo /D (chapter-3) >> >>");       // 12
    objects.push_back("<< /Title (B) /Parent 9 0 R /Dest [7 0 R /Fit] /Prev 10 0 R >>");            // 13
    objects.push_back("<< /Names [(chapter-3) [6 0 R /Fit]] >>");                                   // 14
    return pdfobjects::assemble(objects);
}

// Each outline entry's title with qpdf's reading of its destination, in outline order.
std::vector<std::string> qpdfDestinations(const std::string& pdf) {
    // Walks the entries depth first and prints title, destination and page on one line each. The
    // script is passed inside double quotes in the shell, so it must contain none itself and uses
    // single quotes.
    const std::string script =
        "import json,sys\n"
        "def walk(items):\n"
        "    for i in items:\n"
        "        print(i['title'], json.dumps(i['dest']), i['destpageposfrom1'])\n"
        "        walk(i['kids'])\n"
        "walk(json.load(sys.stdin)['outlines'])\n";
    const std::string out =
        testsupport::commandOutput("qpdf --json --json-key=outlines '" + pdf + "' | python3 -c \"" + script + "\"");
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(OutlineExport, TitleEditsAndAMoveKeepEveryDestinationAsQpdfReadsIt) {
    documenttest::Package package(outlinedPDF());
    auto document = package.open();
    ASSERT_TRUE(document);
    const auto before = qpdfDestinations(package.pdfPath());
    ASSERT_EQ(before.size(), 4u);
    // Object 4 is the second page, hence the 2 at the end. This line also fixes the format that
    // the comparisons after the export build on.
    EXPECT_EQ(before[1], "A1 [\"4 0 R\", \"/XYZ\", 72, 700, 2] 2");

    auto tree = document->loadOutline();
    ASSERT_TRUE(tree);
    auto a = tree->items()[0], b = tree->items()[1];
    auto a1 = a->kids()[0];
    auto a1a = a1->kids()[0];
    outlinetree::editEntry(*tree, {a}, a1, nullptr, "A1 renamed", std::nullopt);
    // The path names each entry from the top down to the level that holds A1a, so it has A and A1.
    outlinetree::editEntry(*tree, {a, a1}, a1a, b, "Named", std::nullopt);  // moved under B
    outlinetree::createEntry(tree, {}, nullptr, "New", 3);  // a picked page names its page object
    ASSERT_TRUE(document->updateOutline(tree));
    const std::string out = testsupport::makeTempDirectory("export") + "/out.pdf";
    ASSERT_TRUE(document->saveAs(out, false));

    // Swaps the title at the start of a line and keeps the rest, so "A1 [...] 2" becomes "A1
    // renamed [...] 2". The line must begin with the old title, since only its length is used.
    auto renamed = [](std::string line, const std::string& from, const std::string& to) {
        return to + line.substr(from.size());
    };
    const auto after = qpdfDestinations(out);
    EXPECT_EQ(after, (std::vector<std::string>{before[0], renamed(before[1], "A1", "A1 renamed"), before[3],
                                               renamed(before[2], "A1a", "Named"), "New [\"6 0 R\", \"/Fit\"] 4"}));
}

}  // namespace
