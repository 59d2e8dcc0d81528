/*
 * Checks how a document grid lists, navigates, sorts, searches and opens files, and how it lays
 * itself out on phone screens. The fixture builds a tree of files with set ages and acts as the
 * view's delegate, collecting folder reports, opened files and selection counts for the tests to
 * compare. Going into a folder has two stages: a listing that arrives through the main run loop,
 * and a slide that runs on a test clock, so a test has to spin the loop and then advance the clock
 * before the new state is settled.
 */
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "ZUDLib/Common/ZUDLoadingView.h"
#include "library/grid/ZELThumbView.h"
#include "platform/icloud/Ubiquity.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace {

// One folder report from the view. The defaulted comparison lets a test check a whole sequence of
// reports at once, including that no extra one came.
struct Report {
    bool root;
    std::string title;
    int count;
    friend bool operator==(const Report&, const Report&) = default;
};

// The tree has hits for "report" at three depths and one damaged document, so searching, sorting
// and opening can share it.
class List : public gridtest::Home, public ZELThumbViewDelegate {
protected:
    // The last argument is an age, so a smaller number means newer: Private 10, Work 30, Budget
    // 100, annual report 300, Broken 500. Writing inside a package or folder renews it, so the
    // ages of Broken and Work are set again once their contents are complete.
    void SetUp() override {
        Home::SetUp();
        work = makeFolder(root, "Work", 30);
        deep = makeFolder(work, "Deep", 20);
        makeFolder(root, "Private", 10);
        makeDocument(root, "annual report", std::nullopt, 300);
        makeDocument(root, "Budget", std::nullopt, 100);
        makeDocument(work, "Report draft", std::nullopt, 50);
        makeDocument(deep, "old REPORT", std::nullopt, 40);
        const std::string broken = makeDocument(root, "Broken", std::nullopt, 500);
        // Four bytes, only the start of a PDF header: the file exists but cannot be opened as a
        // document.
        ASSERT_TRUE(foundation::writeFileAtomically(broken + "/Document.pdf", std::vector<uint8_t>{'%', 'P', 'D', 'F'}));
        setAge(broken, 500);
        setAge(work, 30);  // its contents made it new again
    }
    // The view is not put in a window or laid out here; a test that needs cells asks the grid for
    // layout or for the cell itself.
    std::shared_ptr<ZELThumbView> make(int type = ZELLibraryListDocuments) {
        auto view = ZELThumbView::make(graphics::Rect(0, 0, 768, 980), type);
        view->setDelegate(this);
        return view;
    }
    static std::vector<std::string> names(const std::vector<ZELEntityFilePtr>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f->fileName());
        return out;
    }
    // The order matters: the slide can be finished only once the listing is in. A failed wait
    // returns from this helper only, so the test goes on.
    void settle(ZELThumbView& view) {
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !view.isLoadingData(); }));
        clock->advance(0.5);  // the slide
    }
    void ZELThumbViewOnGoingFolder(ZELThumbView&, bool root, const std::string& title, int count) override {
        reports.push_back({root, title, count});
    }
    void ZELThumbViewOnReadingPDFFile(ZELThumbView*, const ZELEntityFilePtr& file) override { opened.push_back(file); }
    void ZELThumbViewUpdateNumberOfSelectedFiles(int count) override { selected = count; }

    std::string work, deep;
    std::vector<Report> reports;
    std::vector<ZELEntityFilePtr> opened;
    int selected = -1;
};

TEST_F(List, FolderStackSlidesInAndOut) {
    auto view = make();
    // Names sort without regard to case, with folders and documents mixed: Broken comes before
    // Budget, and "annual report" leads despite its small letter.
    EXPECT_EQ(names(view->data()), (std::vector<std::string>{"annual report", "Broken", "Budget", "Private", "Work"}));
    EXPECT_EQ(view->gridView()->numberOfItems(), 5);
    view->goBackFolder();  // at the root: nothing
    EXPECT_TRUE(reports.empty());

    view->goNextDocumentListWithRootID(work, "Work");
    EXPECT_EQ(view->subviews().size(), 2u);  // both grids while the new one slides in
    // Only one listing can be under way; this request leaves no trace, as the title list and the
    // reports below confirm.
    view->goNextDocumentListWithRootID(deep, "Deep");  // ignored while listing
    settle(*view);
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(names(view->data()), (std::vector<std::string>{"Deep", "Report draft"}));
    view->goNextDocumentListWithRootID(deep, "Deep");
    settle(*view);
    EXPECT_EQ(view->getCurrentRootTitle(), "Deep");
    EXPECT_EQ(view->getPreviousFolderTitle(), "Work");
    view->goBackFolder();
    // Read before settle(), so the parent's items must come from what the view kept and not from a
    // new listing.
    EXPECT_EQ(names(view->data()), (std::vector<std::string>{"Deep", "Report draft"}));  // restored at once
    settle(*view);
    view->goBackFolder();
    settle(*view);
    EXPECT_TRUE(view->isRootFolder());
    // Going in reports 0 because the listing has not arrived yet; going back reports the kept
    // counts, 2 for Work and 5 for the root. Neither the call at the root nor the ignored request
    // adds an entry.
    EXPECT_EQ(reports, (std::vector<Report>{{false, "Work", 0}, {false, "Deep", 0}, {false, "Work", 2}, {true, "Documents", 5}}));
    EXPECT_EQ(view->subviews().size(), 1u);  // the grids slid out are gone
}

TEST_F(List, AStaleListingIsDropped) {
    auto view = make();
    view->goNextDocumentListWithRootID(work, "Work");
    // Returns to the root while the request for Work is still open, so its answer belongs to a
    // folder no longer shown.
    view->resetData();  // before the listing of Work arrived
    // Waits the full 0.3 seconds, as the condition never holds, to give the late listing time to
    // arrive and do harm if it were accepted.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    clock->advance(0.5);
    EXPECT_TRUE(view->isRootFolder());
    EXPECT_EQ(view->getCountOfFiles(), 5);
    EXPECT_EQ(reports.back(), (Report{true, "Documents", 5}));
    // And navigation works again afterwards.
    view->goNextDocumentListWithRootID(work, "Work");
    settle(*view);
    EXPECT_EQ(view->getCountOfFiles(), 2);
}

TEST_F(List, SortAndSearchFollowTheStore) {
    auto view = make();
    view->changeSortType(ZELSortOrderLastModified);
    // Newest first, by the ages from SetUp: 10, 30, 100, 300, 500.
    EXPECT_EQ(names(view->data()), (std::vector<std::string>{"Private", "Work", "Budget", "annual report", "Broken"}));
    // The spaces and the newline are trimmed before searching, so the result must equal a search
    // for plain "report".
    view->filterDocumentBySearchString("  report\n");
    EXPECT_EQ(names(view->data()), names(manager->searchFilesWithKeyword("report", root, ZELSortOrderLastModified)));
    // The hits are "annual report" in the root, "Report draft" in Work and "old REPORT" in Deep:
    // the search goes into subfolders and ignores case.
    EXPECT_EQ(view->getCountOfFiles(), 3);
    view->cancelSearching();
    EXPECT_EQ(view->getCountOfFiles(), 5);
}

TEST_F(List, OpeningChecksRecordsAndReorders) {
    auto view = make();
    auto find = [&](const std::string& name) {
        for (const auto& f : view->data())
            if (f->fileName() == name) return f;
        return ZELEntityFilePtr();
    };
    // A document that fails the check is neither handed to the delegate nor recorded as recent.
    view->openFile(find("Broken"), nullptr);  // its PDF does not open
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), "The PDF file is invalid or corrupted");
    ui::AlertView::visibleAlerts()[0]->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(manager->getAllRecentFiles().empty());

    view->openFile(find("Budget"), nullptr);
    view->openFile(find("annual report"), nullptr);
    ASSERT_EQ(opened.size(), 2u);
    auto recent = make(ZELLibraryListRecent);
    // The last one opened comes first. Opening in the Documents view recorded both, and the Recent
    // view reads them from the same store.
    EXPECT_EQ(names(recent->data()), (std::vector<std::string>{"annual report", "Budget"}));
    auto* grid = recent->gridView();
    grid->layoutIfNeeded();
    auto* first = grid->cellForItemAtIndex(0);
    auto* second = grid->cellForItemAtIndex(1);
    ASSERT_TRUE(first && second);
    // The frames are kept before the reorder, so that each cell can be checked against the other's
    // old place.
    const graphics::Rect front = first->frame(), next = second->frame();
    recent->openFile(recent->data()[1], nullptr);
    EXPECT_EQ(names(recent->data()), (std::vector<std::string>{"Budget", "annual report"}));
    // Its own cell slides to the front and the first one a place on; nothing is drawn anew.
    EXPECT_EQ(grid->cellForItemAtIndex(0), second);
    EXPECT_EQ(grid->cellForItemAtIndex(1), first);
    // The frames already hold their final values while the layers still animate towards them, so
    // no clock has to be advanced here.
    EXPECT_EQ(second->frame(), front);
    EXPECT_EQ(first->frame(), next);
    EXPECT_TRUE(second->layer().isAnimating());
    EXPECT_TRUE(first->layer().isAnimating());
    EXPECT_EQ(opened.back()->fileName(), "Budget");
    view->clearAllRecentFiles();  // the Documents list ignores it
    EXPECT_EQ(manager->getAllRecentFiles().size(), 2u);
    recent->clearAllRecentFiles();
    EXPECT_EQ(recent->getCountOfFiles(), 0);
    EXPECT_TRUE(manager->getAllRecentFiles().empty());
}

TEST_F(List, CloudPlaceholderOpensThroughTheDownloadAlert) {
    const std::string container = testsupport::makeTempDirectory("cloud");
    setenv("LUMORA_CLOUD", container.c_str(), 1);
    manager->updateCloudStatus(true);
    ASSERT_TRUE(manager->isUbiquity());
    // Clears requests left from before, so that the first one in the list below is this test's
    // own.
    icloud::clearDownloadRequests();
    // Makes a package whose Document.pdf is only an iCloud placeholder: the item can be listed,
    // but its bytes have still to be fetched. Writing the real file at that path later plays the
    // part of a finished download.
    auto placeholder = [&](const std::string& name) {
        const std::string package = manager->rootPath() + "/" + name + ".3F2A9C1B.zel";
        EXPECT_TRUE(foundation::createDirectoryAtPath(package));
        EXPECT_TRUE(icloud::makePlaceholder(package + "/Document.pdf"));
        return manager->fileWithPath(package);
    };
    // Null when no alert is up. The helper below is also null when the alert shown is of another
    // kind, which tells the loading alert from an error alert.
    auto top = [] { return ui::AlertView::visibleAlerts().empty() ? nullptr : ui::AlertView::visibleAlerts()[0].get(); };
    auto alert = [&] { return dynamic_cast<ZUDLoadingView*>(top()); };
    auto view = make();

    // Up while the bytes are fetched: title, a spinner, Cancel and "More Info...".
    auto arriving = placeholder("Arriving");
    ASSERT_TRUE(arriving);
    view->openFile(arriving, nullptr);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->tag(), ZELThumbView::kDownloadAlertTag);
    EXPECT_EQ(alert()->title(), "Downloading from iCloud...");
    EXPECT_EQ(alert()->message(), "\n");
    ASSERT_TRUE(alert()->activityIndicator());
    EXPECT_TRUE(alert()->activityIndicator()->isAnimating());
    ASSERT_EQ(alert()->numberOfButtons(), 2);
    EXPECT_EQ(alert()->buttonTitleAtIndex(alert()->cancelButtonIndex()), "Cancel");
    EXPECT_EQ(alert()->buttonTitleAtIndex(alert()->firstOtherButtonIndex()), "More Info...");
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !icloud::downloadRequests().empty(); }));
    EXPECT_EQ(icloud::downloadRequests()[0], arriving->path() + "/Document.pdf");
    EXPECT_TRUE(opened.empty());
    // The bytes arrive: the alert goes by itself and the document opens.
    ASSERT_TRUE(testpdf::write(arriving->path() + "/Document.pdf", pdf));
    // Nothing is dismissed by hand: the arrival of the file alone has to end the wait.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !opened.empty(); }, 10));
    EXPECT_FALSE(alert());
    EXPECT_EQ(opened[0]->path(), arriving->path());

    // Cancel: the download stops, and nothing opens even when the bytes come later.
    auto cancelled = placeholder("Cancelled");
    view->openFile(cancelled, nullptr);
    ASSERT_TRUE(alert());
    alert()->dismissWithClickedButtonIndex(alert()->cancelButtonIndex(), false);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    ASSERT_TRUE(testpdf::write(cancelled->path() + "/Document.pdf", pdf));
    // Gives a cancelled download time to open its document by mistake; the count stays at 1, from
    // the first document.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    EXPECT_FALSE(alert());
    EXPECT_EQ(opened.size(), 1u);

    // A download that fails: the error names the document, which does not open.
    icloud::setCoordinatedReadTimeout(0.2);
    auto lost = placeholder("Lost");
    view->openFile(lost, nullptr);
    // Waits until an alert is up that is not the loading one, which means the error has taken its
    // place.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return top() && !alert(); }, 10));
    icloud::setCoordinatedReadTimeout(30);
    EXPECT_EQ(top()->message(), "Error when downloading PDF file \"Lost\". Please try again later.");
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(opened.size(), 1u);
    unsetenv("LUMORA_CLOUD");
}

TEST_F(List, PhoneGridsAndCellsFollowTheScreenAndOrientation) {
    // The side insets are 10 in portrait on both screens; in landscape they depend on the screen,
    // 40 at height 480 and 30 at 568.
    struct Case {
        float screenHeight;
        ui::InterfaceOrientation orientation;
        ui::EdgeInsets insets;
    } cases[] = {
        {480, ui::InterfaceOrientation::Portrait, {20, 10, 20, 10}},
        {480, ui::InterfaceOrientation::LandscapeLeft, {20, 40, 20, 40}},
        {568, ui::InterfaceOrientation::PortraitUpsideDown, {20, 10, 20, 10}},
        {568, ui::InterfaceOrientation::LandscapeRight, {20, 30, 20, 30}},
    };
    auto& screen = ui::Screen::mainScreen();
    // The screen is shared by the whole process, so its size is kept here and put back at the end,
    // along with the portrait orientation.
    const graphics::Size padScreen = screen.portraitSize();
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.screenHeight << " " << static_cast<int>(k.orientation));
        // Screen size and orientation must be set before the view is made, because it picks its
        // insets then.
        screen.setPortraitSize({320, k.screenHeight});
        ui::Application::sharedApplication().setStatusBarOrientation(k.orientation);
        auto view = make();
        EXPECT_EQ(view->gridView()->minEdgeInsets(), k.insets);
        EXPECT_EQ(ZELThumbView::itemSize(), (graphics::Size{100, 150}));
        // The cell: a 100-point cover over a 13-point name and a 10-point date.
        auto* cell = view->gridView()->cellForItemAtIndex(0);
        ASSERT_TRUE(cell);
        auto* content = dynamic_cast<ZELThumbItemView*>(cell->contentView().get());
        ASSERT_TRUE(content);
        EXPECT_EQ(content->frame().size, (graphics::Size{100, 150}));
        // The cover is centred: 11 + 78 + 11 = 100. The name starts 5 points below it at 105 and
        // ends at 125, where the date begins; that ends at 140, leaving 10 points of the 150.
        EXPECT_EQ(content->imageThumb()->frame(), (graphics::Rect{11, 0, 78, 100}));
        EXPECT_EQ(content->lblFileName()->frame(), (graphics::Rect{10, 105, 80, 20}));
        EXPECT_EQ(content->lblFileName()->font().pointSize(), 13);
        EXPECT_EQ(content->lblLastModified()->frame(), (graphics::Rect{10, 125, 80, 15}));
        EXPECT_EQ(content->lblLastModified()->font().pointSize(), 10);
        // A folder's grid is made with the same insets, and a turn sets the other ones.
        view->goNextDocumentListWithRootID(work, "Work");
        settle(*view);
        EXPECT_EQ(view->gridView()->minEdgeInsets(), k.insets);
        // Turns to the other kind of orientation, so the insets must change: at height 480,
        // portrait with 10 at the sides becomes landscape with 40.
        const auto turned = ui::isPortrait(k.orientation) ? ui::InterfaceOrientation::LandscapeLeft
                                                          : ui::InterfaceOrientation::Portrait;
        view->updateUIsWhenRotateWithOrientation(turned);
        EXPECT_EQ(view->gridView()->minEdgeInsets(), ZELThumbView::edgeInsetsForOrientation(turned));
        // Without this check the one above would also pass if both orientations gave the same
        // insets.
        EXPECT_NE(view->gridView()->minEdgeInsets(), k.insets);
    }
    screen.setPortraitSize(padScreen);
    ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
}

TEST_F(List, SelectionModeMarksAndCounts) {
    auto view = make();
    view->setEditing(true);
    view->gridView()->layoutIfNeeded();
    // Looks the cell up anew on each call, so the checks read the cell the grid holds at that
    // moment.
    auto content = [&](int i) {
        return dynamic_cast<ZELThumbItemView*>(view->gridView()->cellForItemAtIndex(i)->contentView().get());
    };
    view->thumbItemViewOnSelect(*content(1), 1);
    view->thumbItemViewOnSelect(*content(2), 2);
    EXPECT_EQ(selected, 2);
    EXPECT_FALSE(content(1)->imageSelect()->isHidden());
    view->thumbItemViewOnSelect(*content(1), 1);
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(content(1)->imageSelect()->isHidden());
    view->didTapOnItemAtIndex(*view->gridView(), 2);  // selection mode opens nothing
    // Time passes so that an opening delayed by an animation would show up before the check.
    clock->advance(0.5);
    EXPECT_TRUE(opened.empty());
    view->setEditing(false);
    // Leaving selection mode reports 0 to the delegate and clears the mark on item 2, which was
    // still selected.
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(content(2)->imageSelect()->isHidden());
}

}  // namespace
