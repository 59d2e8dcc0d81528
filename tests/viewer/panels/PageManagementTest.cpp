// Page management: deleting, moving and inserting pages through the grid, the destination
// mode, and the template screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFPage.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "support/PeerPictures.h"
#include "support/TestSupport.h"
#include "viewer/panels/PanelTestSupport.h"
#include "viewer/panels/ZELPageManagementController.h"

namespace {

// Notes the page reported each time a grid closes with Done, over several grids in one test.
struct Picked : ZELPageManagementControllerDelegate {
    std::vector<int> pages;
    void pageManagementControllerDidSelectPage(int page) override { pages.push_back(page); }
};

class PageManagement : public paneltest::ThumbnailDocumentTest {
protected:
    void SetUp() override {
        // The paper templates are looked up in this directory, so it is set before a grid or
        // template screen exists.
        setenv("LUMORA_RESOURCES", LUMORA_SOURCE_RESOURCES, 1);
        ui::Device::currentDevice().resetToDefaults();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        // An ASSERT that fails inside a helper leaves only the helper. This wrapper makes SetUp
        // stop as well, so no test runs on without a document.
        ASSERT_NO_FATAL_FAILURE(openDocument(testpdf::numberedPages(8)));
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        // The grid is let go first, then the thumbnail work is given time to finish, and the
        // window goes last.
        grid.reset();
        finishThumbnails(0.1);
        window.reset();
        unsetenv("LUMORA_RESOURCES");
    }
    // Mode 0 is the grid for changing pages and mode 1 the one for choosing a destination. A
    // selected page of -1 means none. The layout at the end builds the cells that the tests ask
    // for by index.
    void open(int mode, int selected) {
        grid = std::make_shared<ZELPageManagementController>(document, mode);
        grid->setThumbSize({150, 200});
        grid->setSelectedPage(selected);
        grid->setDelegate(&picked);
        window->addSubview(grid->view()->shared_from_this());
        grid->gridView()->layoutIfNeeded();
    }
    // The file page each position shows ("-1" for an inserted page).
    std::vector<int> order() {
        // Shows where each page came from: after deleting position 1 of eight pages it gives 0, 2,
        // 3, 4, 5, 6, 7.
        std::vector<int> out;
        for (int i = 0; i < document->pageCount(); ++i) out.push_back(document->loadPage(i)->pageNoInFile());
        return out;
    }
    // Goes through the confirmation without touching the screen: the request puts up the alert,
    // and button 1 is the one that deletes. The alert is closed first and its answer is then
    // passed to the grid by hand. The ASSERT leaves only this helper, so callers check the result
    // themselves.
    void deleteItem(int index) {
        grid->processDeleteActionForItemAtIndex(*grid->gridView(), index);
        ASSERT_TRUE(grid->confirmation());
        grid->confirmation()->dismissWithClickedButtonIndex(1, false);
        grid->alertViewClickedButtonAtIndex(*grid->confirmation(), 1);
    }
    // "(none)" tells an item without a view apart from one whose label is empty.
    std::string label(int index) {
        auto* item = grid->itemView(index);
        return item ? item->lblFileName()->text() : "(none)";
    }

    graphics::ImagePtr picture(int index) const {
        ZELThumbItemView* item = grid->itemView(index);
        return item ? item->imageThumb()->image() : nullptr;
    }
    // Asks the views, not the cache, so it can come true only while each page has an item view.
    // The tests that use it keep to a few pages.
    bool everyItemHasAPicture() const {
        for (int i = 0; i < document->pageCount(); ++i)
            if (!picture(i)) return false;
        return true;
    }
    // A view's middle in window coordinates.
    static graphics::Point centre(ui::View& view) {
        const graphics::Rect r = view.convertRectToView(view.bounds(), nullptr);
        return {r.midX(), r.midY()};
    }

    std::shared_ptr<ZELPageManagementController> grid;
    Picked picked;
};

TEST_F(PageManagement, DeletingKeepsTheSelectedPageAndRefusesTheLastPage) {
    open(0, 3);
    deleteItem(1);  // before the selected page
    // The selection follows the page, not the position: with an earlier page gone, the selected
    // page moves from 3 to 2.
    EXPECT_EQ(grid->selectedPage(), 2);
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(grid->cancelButton()->isEnabled());
    // Every item shows its own position from the first change on.
    EXPECT_EQ(grid->currentData(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // Position 1 now shows the file's third page, yet its label is "2": labels count positions
    // from one.
    EXPECT_EQ(label(1), "2");
    // Seven pages are left, so 6 is the last. Deleting it leaves no page at that position, and the
    // selection falls back to 5.
    grid->didTapOnItemAtIndex(*grid->gridView(), 6);
    deleteItem(6);  // the selected last page: the new last page
    EXPECT_EQ(grid->selectedPage(), 5);
    EXPECT_EQ(grid->gridView()->numberOfItems(), 6);

    // Down to one page: the last one is refused.
    while (document->pageCount() > 1) deleteItem(0);
    // deleteItem() cannot be used here, since it needs a confirmation and the last page gets a
    // refusal instead.
    grid->processDeleteActionForItemAtIndex(*grid->gridView(), 0);
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(), "The document has only one page. Can't not delete this page");
    EXPECT_EQ(document->pageCount(), 1);
}

TEST_F(PageManagement, DeletingWithNothingSelectedSelectsTheLastPage) {
    open(0, -1);
    deleteItem(2);
    // Eight pages less one leaves seven, so the last is 6.
    EXPECT_EQ(grid->selectedPage(), 6);
}

TEST_F(PageManagement, ADragOfSeveralStepsIsOneMove) {
    open(0, -1);
    auto& view = *grid->gridView();
    ui::GridViewCell* cell = view.cellForItemAtIndex(1);
    ASSERT_TRUE(cell);
    grid->didStartMovingCell(view, *cell);
    // The grid reports a drag one step at a time. These three carry page 1 over pages 2, 3 and 4
    // to position 4, and the result must be the same as one move from 1 to 4.
    grid->moveItemAtIndex(view, 1, 2);
    grid->moveItemAtIndex(view, 2, 3);
    grid->moveItemAtIndex(view, 3, 4);
    grid->didEndMovingCell(view, *cell);
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 3, 4, 1, 5, 6, 7}));
    // The moved page is selected where it was dropped, although nothing was selected before.
    EXPECT_EQ(grid->selectedPage(), 4);
    EXPECT_TRUE(grid->isNeedToUpdateThumbnail());
    // One that ends where it began changes nothing.
    grid->didStartMovingCell(view, *cell);
    // One step out and one back add up to no move, so the order from the first drag stays.
    grid->moveItemAtIndex(view, 4, 5);
    grid->moveItemAtIndex(view, 5, 4);
    grid->didEndMovingCell(view, *cell);
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 3, 4, 1, 5, 6, 7}));
}

TEST_F(PageManagement, InsertingGoesAfterTheSelectionOrAtTheEndAndTemplatesGiveTheirPage) {
    open(0, -1);
    grid->insertPageOptionControllerDidChooseBlankPage();
    EXPECT_EQ(document->pageCount(), 9);
    // With nothing selected the page goes behind the eight others, to position 8. It comes from no
    // file page, which the -1 below stands for.
    EXPECT_EQ(grid->selectedPage(), 8);
    EXPECT_EQ(grid->currentData().back(), -1);

    grid->didTapOnItemAtIndex(*grid->gridView(), 2);
    grid->insertPageOptionControllerDidChooseImagePaperWithName("ruled-paper-landscape-w.pdf");
    EXPECT_EQ(document->pageCount(), 10);
    // Position 2 was selected, so the paper goes to 3 and becomes the selection itself.
    EXPECT_EQ(grid->selectedPage(), 3);
    const auto box = document->loadPage(3)->pageMediabox();
    EXPECT_EQ(box.size.width, 842);
    EXPECT_EQ(box.size.height, 595);
    // The page before the new one stays, while file page 3 moves from position 3 to 4 and is
    // labelled "5".
    EXPECT_EQ(order()[2], 2);
    EXPECT_EQ(order()[4], 3);
    EXPECT_EQ(label(4), "5");

    // Done rebuilds the cache: the manager announces it.
    bool cleared = false;
    // Listens to this manager only and is added before Done, because the flag is read right after
    // that call, with no wait between.
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPageThumbnailManager::kDidClearedNotification, manager.get(), [&](const foundation::Notification&) { cleared = true; });
    grid->doDone();
    EXPECT_TRUE(cleared);
}

TEST_F(PageManagement, AfterADeleteAPageInsertedAtTheEndShowsItsOwnPicture) {
    // Replaces the document from SetUp with pages whose pictures can be told apart; otherwise a
    // picture in the wrong place could go unnoticed.
    ASSERT_NO_FATAL_FAILURE(openDocument(paneltest::distinctPages(6)));
    const graphics::Size size{150, 200};
    // Every page's picture is in the cache when the grid opens.
    manager->setThumbSize(size);
    manager->start();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] {
            for (int p = 0; p < 6; ++p)
                if (!manager->thumbnailExistForPage(p, size)) return false;
            return true;
        },
        30));
    open(0, 5);
    auto& view = *grid->gridView();
    // Five pages are left, so the page inserted later takes position 5, where the cache held the
    // old sixth page. A stale picture would show up exactly there.
    deleteItem(2);
    // A drag that ends where it began leaves nothing selected: the new page goes at the end.
    ui::GridViewCell* cell = view.cellForItemAtIndex(1);
    ASSERT_TRUE(cell);
    grid->didStartMovingCell(view, *cell);
    grid->didEndMovingCell(view, *cell);
    ASSERT_EQ(grid->selectedPage(), -1);
    grid->insertPageOptionControllerDidChooseBlankPage();
    ASSERT_EQ(document->pageCount(), 6);
    ASSERT_EQ(grid->selectedPage(), 5);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return everyItemHasAPicture(); }, 30));
    // Compares each item with the page now at its position, which covers the pages that moved up
    // after the delete as well as the new one.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(paneltest::showsPage(picture(i), *document, i, size)) << "item " << i;
}

// The first page deleted in the grid while its picture is being drawn: the drawing ends after
// the delete, and every slot (the first now the second page's) shows its own page, in the grid
// and in the cached files.
TEST_F(PageManagement, APageDeletedWhileItsPictureIsDrawnLeavesEverySlotItsOwnPicture) {
    ASSERT_NO_FATAL_FAILURE(openDocument(paneltest::distinctPages(5)));
    ui::HeadlessHost input(window);
    const graphics::Size size{150, 200};
    // Made before the grid opens, so that it already holds back the first drawing. The test
    // decides when that drawing ends by calling release().
    paneltest::SlowPictures slow;
    open(0, -1);
    auto& view = *grid->gridView();
    manager->restartFromCurrentPositon();  // as the grid's appearance does: from the first page
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return slow.firstDrawn(); }, 30));

    grid->doTrash();
    // The condition is never true, so this simply runs the main loop for the whole time.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);  // the delete buttons fade in
    ui::GridViewCell* first = view.cellForItemAtIndex(0);
    ASSERT_TRUE(first && first->deleteButton() && !first->deleteButton()->isHidden());
    // Inside the button's lower right, where it lies over the grid.
    const graphics::Rect button = first->deleteButton()->convertRectToView(first->deleteButton()->bounds(), nullptr);
    input.tap({button.midX() + 5, button.midY() + 5});
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return grid->confirmation() != nullptr; }, 5));
    // The delete goes through real taps here and not through deleteItem(), so that it happens as
    // it would for a user, in the middle of the drawing.
    ui::Button* confirm = grid->confirmation()->buttonAtIndex(1);
    ASSERT_TRUE(confirm);
    input.tap(centre(*confirm));
    ASSERT_EQ(document->pageCount(), 4);
    // Only now may the held drawing end. Its page is already gone, so its result must not land in
    // the slot that the second page has taken.
    slow.release();

    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] {
            // Files, views and the walk are all waited for. Stopping as soon as pictures exist
            // could miss a late one that replaces a right picture with a wrong one.
            for (int i = 0; i < 4; ++i)
                if (!manager->thumbnailExistForPage(i, size)) return false;
            return everyItemHasAPicture() && !manager->isWalkRunning();
        },
        30));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(paneltest::showsPage(picture(i), *document, i, size)) << "item " << i;
        // The cached file is checked on its own, since a right picture in the view does not prove
        // that the right one was saved. It is read at the screen's scale to match the size asked
        // for.
        EXPECT_TRUE(paneltest::showsPage(graphics::Image::fromFile(manager->cacheImagePathForPageNo(i, size),
                                                                   ui::Screen::mainScreen().scale()),
                                         *document, i, size))
            << "file " << i;
    }
}

// Scrolling the grid down and back reuses its cells; a tap on a reused cell's delete button
// still asks once, and that confirmation's Delete deletes the page.
TEST_F(PageManagement, OneDeleteTapOnAReusedCellAsksOnceAndItsDeleteDeletes) {
    // Far more pages than fit in the window, so scrolling has to hand cells on from one page to
    // another.
    ASSERT_NO_FATAL_FAILURE(openDocument(testpdf::numberedPages(60)));
    ui::HeadlessHost input(window);
    open(0, -1);
    auto& view = *grid->gridView();
    grid->doTrash();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);  // the delete buttons fade in
    const graphics::Point middle = centre(view);
    // Each inner loop turns the wheel until the grid reports that it can go no further, first down
    // and then up. Several rounds reuse the same cells repeatedly, so anything added to a cell at
    // each reuse would pile up.
    for (int round = 0; round < 3; ++round) {
        while (input.scrollWheel(middle, 0, 300)) testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
        while (input.scrollWheel(middle, 0, -300)) testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
    }
    ASSERT_EQ(view.contentOffset().y, 0);
    ui::GridViewCell* cell = view.cellForItemAtIndex(2);
    ASSERT_TRUE(cell && cell->deleteButton() && !cell->deleteButton()->isHidden());
    const graphics::Rect button = cell->deleteButton()->convertRectToView(cell->deleteButton()->bounds(), nullptr);
    input.tap({button.midX() + 5, button.midY() + 5});
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return grid->confirmation() != nullptr; }, 5));
    // A cell that had gathered several handlers would put up several alerts for this one tap.
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    ui::Button* confirm = ui::AlertView::visibleAlerts().front()->buttonAtIndex(1);
    ASSERT_TRUE(confirm);
    input.tap(centre(*confirm));
    EXPECT_EQ(document->pageCount(), 59);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // Position 2 held file page 2. With that page gone, file page 3 has moved up into its place.
    EXPECT_EQ(order()[2], 3);
}

TEST_F(PageManagement, DestinationModeReportsTheChosenPageOrTheFirst) {
    open(1, -1);
    // This mode has to report some page on Done, so with none given it starts on the first.
    EXPECT_EQ(grid->selectedPage(), 0);
    EXPECT_EQ(grid->navigationItem().leftBarButtonItems().size(), 1u);  // Cancel only
    grid->doDone();
    // Drops the first grid before another is opened in the same window; the pages it reported stay
    // in picked.
    grid.reset();
    open(1, 5);
    grid->didTapOnItemAtIndex(*grid->gridView(), 6);
    grid->doDone();
    EXPECT_EQ(picked.pages, (std::vector<int>{0, 6}));
}

TEST_F(PageManagement, TheTemplateScreenReportsItsChoicesAndKeepsTheBlankCellWhite) {
    struct Choices : ZELInsertPageOptionControllerDelegate {
        std::vector<std::string> log;
        void insertPageOptionControllerDidChooseBlankPage() override { log.push_back("blank"); }
        void insertPageOptionControllerDidChooseImagePaperWithName(const std::string& name) override { log.push_back(name); }
    } choices;
    auto templates = std::make_shared<ZELInsertPageOptionController>();
    templates->setDelegate(&choices);
    window->addSubview(templates->view()->shared_from_this());
    auto& view = *templates->gridView();
    EXPECT_EQ(view.numberOfItems(), 7);
    // Item 0 is the blank page, reported through a call of its own; the papers are reported by
    // file name.
    for (int i : {0, 1, 5}) templates->didTapOnItemAtIndex(view, i);
    EXPECT_EQ(choices.log, (std::vector<std::string>{"blank", "ruled-paper-w.pdf", "musical-paper-landscape-w.pdf"}));
    // A cell that showed a paper, reused for the blank page.
    auto paper = templates->cellForItemAtIndex(view, 2);
    auto* paperImage = dynamic_cast<ui::ImageView*>(paper->contentView()->subviews()[0].get());
    ASSERT_TRUE(paperImage && paperImage->image());
    // Frees the cells that were shown, so that the next request can be met with one that held a
    // paper.
    view.reloadData();
    auto blank = templates->cellForItemAtIndex(view, 0);
    auto* blankImage = dynamic_cast<ui::ImageView*>(blank->contentView()->subviews()[0].get());
    ASSERT_TRUE(blankImage);
    // Both parts matter: a reused cell must lose the paper's picture and also have its white
    // background.
    EXPECT_FALSE(blankImage->image());
    EXPECT_EQ(blankImage->backgroundColor(), graphics::Color::white());
}

// A paper tapped on the template screen is inserted when the resources hold it; when they do
// not, an alert names it and no page is inserted.
TEST_F(PageManagement, APaperMissingFromTheResourcesIsNamedAndNotInserted) {
    const std::string empty = testsupport::makeTempDirectory("no-papers");
    ui::HeadlessHost input(window);
    open(0, -1);
    struct Case {
        std::string resources;
        int pages;
        bool alert;
    };
    // The case with the missing paper comes first, while the document still has its eight pages.
    // It inserts nothing, so the second case gets from 8 to 9.
    for (const Case& c : {Case{empty, 8, true}, Case{LUMORA_SOURCE_RESOURCES, 9, false}}) {
        SCOPED_TRACE(c.resources);
        // Set before the template screen is made, replacing the value from SetUp. TearDown removes
        // it whichever case ran last.
        setenv("LUMORA_RESOURCES", c.resources.c_str(), 1);
        auto templates = std::make_shared<ZELInsertPageOptionController>();
        // The grid is the delegate, as in use, so one tap runs the whole way from the template to
        // the insertion or the alert.
        templates->setDelegate(grid.get());
        window->addSubview(templates->view()->shared_from_this());
        auto& view = *templates->gridView();
        view.layoutIfNeeded();
        const graphics::Rect ruled = view.convertRectToView(view.rectForItemAtIndex(1), nullptr);
        input.tap({ruled.midX(), ruled.midY()});
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
        EXPECT_EQ(document->pageCount(), c.pages);
        const auto alerts = ui::AlertView::visibleAlerts();
        // The second case expects no alert at all, which is why the first one closes its own.
        ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_NE(alerts[0]->message().find("\"Ruled\""), std::string::npos) << alerts[0]->message();
            EXPECT_NE(alerts[0]->message().find("ruled-paper-w.pdf"), std::string::npos) << alerts[0]->message();
            alerts[0]->dismissWithClickedButtonIndex(0, false);
        }
        // Takes this round's screen out of the window, so that the next tap meets only the new
        // one.
        templates->view()->removeFromSuperview();
    }
}

}  // namespace

// Rows of a page drawn by mutool as a grey map that are mostly not white: the ruled paper's
// pale lines give many, a blank page none.
static int darkRows(const std::string& pdf, int page) {
    // Returns -1 when the page cannot be drawn or read. That fails both checks that use it, the
    // one for more than 10 rows and the one for exactly 0.
    const std::string dir = testsupport::makeTempDirectory("pgm");
    const std::string out = dir + "/p.pgm";
    if (!testsupport::run("mutool draw -q -r 36 -c gray -o '" + out + "' '" + pdf + "' " + std::to_string(page))) return -1;
    const std::string pgm = testsupport::readFile(out);
    int width = 0, height = 0, max = 0, used = 0;
    // The %n stores how many characters were read and is not counted in the result, so three
    // numbers give 3.
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &max, &used) != 3 || width <= 0) return -1;
    // One white space character follows the header's last number. For a header "P5\n306
    // 396\n255\n" used is 14 and the pixels start at 15.
    const size_t start = used + 1;
    // With this check the loops below cannot read past the end of a file that was cut short.
    if (pgm.size() < start + size_t(width) * height) return -1;
    int rows = 0;
    for (int y = 0; y < height; ++y) {
        int dark = 0;
        // The cast is needed because char may be signed: white, 255, would otherwise be -1 and
        // count as dark. The limit lies close to white so that pale lines count too.
        for (int x = 0; x < width; ++x) dark += (unsigned char)pgm[start + size_t(y) * width + x] < 245;
        rows += dark > width / 2;
    }
    return rows;
}

TEST_F(PageManagement, TheAnnotatedExportHoldsTheGridsOrderAndTheInsertedPapers) {
    ASSERT_NO_FATAL_FAILURE(openDocument(paneltest::distinctPages(12)));
    open(0, -1);
    auto& view = *grid->gridView();
    deleteItem(1);  // page 2
    // With page 2 gone the grid holds 1, 3, 4, 5 and so on, so index 3 is page 5.
    deleteItem(3);  // page 5
    // Page 10 to the front, one step at a time as a drag goes.
    ui::GridViewCell* cell = view.cellForItemAtIndex(7);
    ASSERT_TRUE(cell);
    grid->didStartMovingCell(view, *cell);
    for (int i = 7; i > 0; --i) grid->moveItemAtIndex(view, i, i - 1);
    grid->didEndMovingCell(view, *cell);
    // The order now begins 10, 1, 3, so index 2 is page 3 and the paper goes in behind it, as the
    // fourth page.
    grid->didTapOnItemAtIndex(view, 2);  // page 3
    grid->insertPageOptionControllerDidChooseImagePaperWithName("ruled-paper-w.pdf");
    // Selects the last page, since otherwise the blank one would go behind the paper just
    // inserted.
    grid->didTapOnItemAtIndex(view, document->pageCount() - 1);
    grid->insertPageOptionControllerDidChooseBlankPage();
    grid->doDone();

    const std::string out = testsupport::makeTempDirectory("export") + "/out.pdf";
    ASSERT_TRUE(document->saveAs(out, false));
    // "" stands for an inserted page without text.
    const std::vector<std::string> expected = {"Page 10", "Page 1", "Page 3", "", "Page 4", "Page 6", "Page 7",
                                               "Page 8", "Page 9", "Page 11", "Page 12", ""};
    EXPECT_EQ(testsupport::commandOutput("qpdf --show-npages '" + out + "'"), std::to_string(expected.size()) + "\n");
    EXPECT_TRUE(testsupport::run("qpdf --check '" + out + "' >/dev/null"));
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        std::string text = testsupport::commandOutput("pdftotext -f " + n + " -l " + n + " '" + out + "' -");
        // pdftotext ends a page with a form feed and lines with line breaks. Both are removed, so
        // an inserted page compares equal to the empty string.
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\f'; }), text.end());
        EXPECT_EQ(text, expected[i]) << "page " << n;
    }
    EXPECT_GT(darkRows(out, 4), 10);  // the ruled paper draws its lines
    EXPECT_EQ(darkRows(out, 12), 0);  // the blank page stays white

    // The pictures made after Done show the new order.
    const graphics::Size size{80, 110};
    // The moved page, the inserted paper and the page right behind it: the places where a picture
    // kept from the old order would differ.
    for (int position : {0, 3, 4}) {
        graphics::ImagePtr picture;
        manager->generateThumbnailForPage(position, size, [&](graphics::ImagePtr image) { picture = std::move(image); });
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return picture != nullptr; }, 20)) << position;
        const double difference = testsupport::meanDifferenceFromPdftocairo(picture, out, position + 1, 100, 4);
        // A negative value means no comparison could be made. It has to be caught here, because it
        // would pass the upper limit below.
        ASSERT_GE(difference, 0) << position;
        EXPECT_LT(difference, 6.0) << "page " << position + 1;
    }
}
