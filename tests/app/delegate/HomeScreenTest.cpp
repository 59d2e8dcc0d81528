// The home screen in the desktop window: covers, folders, sort, search, selection, the Recent
// tab and a document opened and closed again; and the storage switch's alert.
#include "AppTestSupport.h"

#include "library/grid/ZELLibraryThumbItemView.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Number.h"
#include "platform/ui/SegmentedControl.h"
#include "store/library/ZELManagedDocument.h"

namespace apptest {
namespace {

// Drives the home screen through clicks and typed text in a window, and checks what the lists show
// against the store's own answers. The fixture first builds a library on disk through a store set
// as the default for that time only; the launch comes after, and the helpers that reach the home
// screen work only once it has happened. The long test is one continuous walk, where a step starts
// from the state the step before it left. Most waits turn the run loop until a condition holds,
// since loading, covers and alerts arrive later than the click or call that causes them.
const char* const kShots = "/tmp/lumora-grid-shots";

// Keeps the order of the list, so comparing two results checks the sorting as well as the
// contents, and a failure prints readable names.
std::vector<std::string> names(const std::vector<ZELEntityFilePtr>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f->fileName());
    return out;
}

// The accessors dereference live objects without a check, so a test builds its library, launches,
// and only then calls them.
class HomeScreen : public DesktopWindow {
protected:
    // Folders of documents made through the store before launch, each with its preview.
    void makeLibrary(int folders, int perFolder, int atRoot, const std::vector<std::string>& alsoAtRoot = {}) {
        auto manager = ZELFileManager::make();
        // The default store for the time of the imports only; it is cleared at the end, before the
        // test launches the application.
        ZELFileManager::setDefaultManager(manager);
        const std::string in = testsupport::makeTempDirectory("in");
        // Imports one document and waits for its callback before returning, so imports never
        // overlap. The ASSERT leaves only this lambda: a failed import is recorded, and the loops
        // below go on.
        auto import = [&](const std::string& name, const ZELEntityFilePtr& folder) {
            const std::string source = writePDF(in, name + ".pdf", name);
            bool done = false;
            manager->importFileFromPath(source, folder, [&](ZELEntityFilePtr item) {
                EXPECT_TRUE(item) << name;
                done = true;
            });
            ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }, 30));
        };
        const std::string root = manager->rootPath();
        for (int f = 0; f < folders; ++f) {
            auto folder = manager->addNewFolderWithName("Folder " + std::to_string(f), root);
            ASSERT_TRUE(folder);
            // Odd numbers become reports and even ones notes: with four per folder, folder 2 gets
            // "Notes 2-0", "Quarterly report 2-1", "Notes 2-2" and "Quarterly report 2-3". The
            // search test counts on two reports per folder.
            for (int d = 0; d < perFolder; ++d)
                import((d % 2 ? "Quarterly report " : "Notes ") + std::to_string(f) + "-" + std::to_string(d), folder);
        }
        // Every third document is a report: eight give "Report 0", "Report 3" and "Report 6", and
        // five papers. A null folder puts the document at the root.
        for (int d = 0; d < atRoot; ++d) import((d % 3 ? "Paper " : "Report ") + std::to_string(d), nullptr);
        for (const std::string& name : alsoAtRoot) import(name, nullptr);
        // The condition never holds, so the loop turns for the full 0.1 seconds and queued work
        // can run before the default store is dropped.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
        ZELFileManager::setDefaultManager(nullptr);
    }
    ZELHomeVC& home() { return *delegate->homeVC(); }
    ZELThumbView& documents() { return *home().documenThumbView(); }
    // The point is in the view's own coordinates; a negative x, as in the default, means the
    // middle of the view.
    void clickView(ui::View& view, graphics::Point at = {-1, -1}) {
        const graphics::Rect b = view.bounds();
        if (at.x < 0) at = {b.midX(), b.midY()};
        click(view.convertPointToView(at, nullptr));
        runFor(0.1);
    }
    // The position in the list as shown now, or -1. A sort, a search or a change of folder can
    // move the item, so look it up again after one.
    int indexOf(const std::string& name) {
        const auto& data = documents().data();
        for (std::size_t i = 0; i < data.size(); ++i)
            if (data[i]->fileName() == name) return static_cast<int>(i);
        return -1;
    }
    bool settled() { return !documents().isLoadingData() && !ui::Application::sharedApplication().isIgnoringInteractionEvents(); }
    // Lets the screen run on for 0.4 seconds and redraws before reading the pixels. The picture is
    // saved for a person to look at; only reading and writing it can fail the test.
    void shot(const std::string& name) {
        runFor(0.4);
        sdl->redrawIfNeeded();
        auto picture = sdl->readPixels();
        ASSERT_TRUE(picture);
        foundation::createDirectoryAtPath(kShots);
        EXPECT_TRUE(picture->writePNG(std::string(kShots) + "/" + name + ".png"));
    }
    ZELDocumentTabBarController* tabs() { return home().documentController(); }
    // Needs the document in the list now shown. The return to the library is complete when the
    // home no longer has a document controller, which is what the wait looks for.
    void openAndReturn(const std::string& name) {
        const int index = indexOf(name);
        ASSERT_GE(index, 0) << name;
        ASSERT_TRUE(openFromHome(index)) << name;
        EXPECT_EQ(tabs()->selectedTitle(), name);
        runFor(0.6);
        clickView(*tabs()->libraryButton());
        ASSERT_TRUE(turnUntil([&] { return tabs() == nullptr; }, 5));
        runFor(0.3);
    }
};

TEST_F(HomeScreen, BrowseSortSearchOpenAndRecent) {
    // Six folders and eight documents make the 14 items at the root that the launch and the later
    // counts name.
    makeLibrary(6, 4, 8);
    launchInWindow(14, 60);
    const std::string root = ZELFileManager::defaultManager()->rootPath();
    auto manager = ZELFileManager::defaultManager();
    EXPECT_EQ(home().currentDocumentType(), ZELLibraryListDocuments);
    EXPECT_EQ(home().title(), "Documents");

    // Covers: a document's cover is its first page as pdftocairo draws it at the preview's size.
    const int report = indexOf("Report 0");
    ASSERT_GE(report, 0);
    homeItemPoint(home(), report);
    auto* cell = documents().gridView()->cellForItemAtIndex(report);
    ASSERT_TRUE(cell);
    auto* content = dynamic_cast<ZELLibraryThumbItemView*>(cell->contentView().get());
    ASSERT_TRUE(content);
    // The cover may arrive after the cell does, so its image is read only after this wait.
    ASSERT_TRUE(turnUntil([&] { return content->hasCover(); }));
    auto cover = content->imageThumb()->image();
    const std::string expected = testsupport::makeTempDirectory("expected") + "/page";
    // The -scale-to option sets the longer side, hence the larger of the two sizes: a cover of 300
    // by 400 asks for 400. With -singlefile the output name gets no page number, only ".png".
    ASSERT_TRUE(testsupport::run("pdftocairo -png -singlefile -scale-to " +
                                 std::to_string(std::max(cover->pixelWidth(), cover->pixelHeight())) + " '" +
                                 content->file()->pdfFilePath() + "' '" + expected + "'"));
    auto page = graphics::Image::fromFile(expected + ".png");
    ASSERT_TRUE(page);
    // The shorter side is rounded by two different renderers, so one pixel of difference is
    // allowed; the loops below stop at the smaller size to stay inside both pictures.
    EXPECT_LE(std::abs(page->pixelWidth() - cover->pixelWidth()), 1);
    EXPECT_LE(std::abs(page->pixelHeight() - cover->pixelHeight()), 1);
    double difference = 0;
    int samples = 0;
    for (int y = 0; y < std::min(page->pixelHeight(), cover->pixelHeight()); y += 2)
        for (int x = 0; x < std::min(page->pixelWidth(), cover->pixelWidth()); x += 2) {
            const auto a = page->pixel(x, y), b = cover->pixel(x, y);
            // The three channels are added up, so the limit of 0.06 on the mean is about 0.02 per
            // channel. Sampling every second column and row reads a quarter of the pixels.
            difference += std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
            ++samples;
        }
    EXPECT_LT(difference / samples, 0.06);
    // Folders show mosaics.
    const int folderIndex = indexOf("Folder 2");
    homeItemPoint(home(), folderIndex);
    auto* folderCell = dynamic_cast<ZELLibraryThumbItemView*>(
        documents().gridView()->cellForItemAtIndex(folderIndex)->contentView().get());
    ASSERT_TRUE(turnUntil([&] { return folderCell->hasCover(); }));
    shot("documents-portrait");

    // Into a folder and back with the bar's back button.
    click(homeItemPoint(home(), folderIndex));
    // Title and count are awaited together with the end of loading, as the click returns before
    // the folder's contents are in. Four is the number of documents per folder.
    ASSERT_TRUE(turnUntil([&] { return settled() && documents().getCurrentRootTitle() == "Folder 2" && documents().getCountOfFiles() == 4; }));
    runFor(0.4);
    EXPECT_EQ(home().title(), "Folder 2");
    EXPECT_EQ(home().toolbarView()->viewMode(), ZELLibraryToolbarModeSubFolder);
    clickView(*home().toolbarView()->btnBack());
    ASSERT_TRUE(turnUntil([&] { return settled() && documents().isRootFolder() && documents().getCountOfFiles() == 14; }));
    EXPECT_EQ(home().title(), "Documents");
    EXPECT_EQ(home().toolbarView()->viewMode(), ZELLibraryToolbarModeRoot);

    // Sort by date, then by name, through the segment.
    auto* segment = home().toolbarView()->segmentControl();
    // Three quarters of the width is the middle of the second of two equal halves, and one quarter
    // the middle of the first: 150 and 50 in a control 200 wide.
    clickView(*segment, {segment->bounds().size.width * 0.75f, segment->bounds().midY()});
    EXPECT_EQ(names(documents().data()), names(*manager->listFiles(root, ZELSortOrderLastModified)));
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().integerForKey(settings::kZELLastSortingOption), 1);
    clickView(*segment, {segment->bounds().size.width * 0.25f, segment->bounds().midY()});
    EXPECT_EQ(names(documents().data()), names(*manager->listFiles(root, ZELSortOrderName)));

    // Search "report": exactly the store's answer.
    clickView(*home().toolbarView()->searchBar());
    EXPECT_EQ(home().toolbarView()->viewMode(), ZELLibraryToolbarModeSearch);
    typeText("report");
    const auto found = manager->searchFilesWithKeyword("report", root, ZELSortOrderName);
    // Two reports in each of six folders and three at the root make 15, so the search goes down
    // into folders and ignores case: "Report 0" matches "report".
    EXPECT_EQ(found.size(), 6u * 2 + 3);
    EXPECT_EQ(names(documents().data()), names(found));
    shot("search");
    clickView(home().toolbarView()->searchBar()->cancelButton());
    EXPECT_EQ(home().toolbarView()->viewMode(), ZELLibraryToolbarModeRoot);
    EXPECT_EQ(documents().getCountOfFiles(), 14);

    // Selection mode: check marks and the count.
    clickView(*home().toolbarView()->btnEdit());
    EXPECT_EQ(home().toolbarView()->viewMode(), ZELLibraryToolbarModeSelection);
    click(homeItemPoint(home(), 0));
    runFor(0.1);
    click(homeItemPoint(home(), 3));
    runFor(0.1);
    EXPECT_EQ(home().toolbarView()->selectedCountLabel()->text(), "Selected: 2");
    EXPECT_EQ(documents().selectedFiles().size(), 2u);
    // In selection mode a click marks an item and must not open it.
    EXPECT_FALSE(home().documentController());
    shot("selection");
    clickView(*home().toolbarView()->btnEdit());
    EXPECT_EQ(home().toolbarView()->viewMode(), ZELLibraryToolbarModeRoot);

    // Open two documents; the last one opened leads the Recent list.
    skipReaderTips();
    openAndReturn("Paper 1");
    openAndReturn("Report 0");
    clickView(*home().tabsContainerView()->tabViews()[0]);
    ASSERT_EQ(home().currentDocumentType(), ZELLibraryListRecent);
    auto* recent = home().recentThumbView();
    ASSERT_TRUE(recent);
    // Newest first: "Report 0" was opened after "Paper 1".
    EXPECT_EQ(names(recent->data()), (std::vector<std::string>{"Report 0", "Paper 1"}));
    EXPECT_TRUE(home().toolbarView()->isHidden());
    EXPECT_TRUE(home().btnClearAllRecents()->isEnabled());
    EXPECT_EQ(home().title(), "Recent");
    shot("recent-portrait");

    // Landscape: the lists span the wider interface.
    SDL_SetWindowSize(sdl->sdlWindow(), 1024, 768);
    runFor(0.4);
    EXPECT_EQ(recent->bounds().size.width, 1024);
    shot("recent-landscape");
    clickView(*home().tabsContainerView()->tabViews()[1]);
    EXPECT_EQ(home().currentDocumentType(), ZELLibraryListDocuments);
    EXPECT_FALSE(home().toolbarView()->isHidden());
    EXPECT_EQ(documents().bounds().size.width, 1024);
    EXPECT_EQ(documents().gridView()->minEdgeInsets().left, 52);
    shot("documents-landscape");
}

// The search filters from three characters typed, counted as characters: one or two CJK
// characters (three or six bytes) leave the list whole.
TEST_F(HomeScreen, SearchFiltersFromTheThirdCharacterOfAnyScript) {
    // With "Report 0" and "Paper 1" the root holds six items. The names share one, two or three
    // leading characters, so a filter that started too early would show: one character would leave
    // four names, two would leave three, and three leave two.
    makeLibrary(0, 0, 2, {"報告書 一月", "報告書 二月", "報告 メモ", "報 古い"});
    launchInWindow(6, 60);
    const std::vector<std::string> all = names(documents().data());
    clickView(*home().toolbarView()->searchBar());
    ASSERT_EQ(home().toolbarView()->viewMode(), ZELLibraryToolbarModeSearch);
    typeText("報");
    EXPECT_EQ(names(documents().data()), all) << "one character";
    typeText("告");
    EXPECT_EQ(names(documents().data()), all) << "two characters";
    typeText("書");
    std::vector<std::string> found = names(documents().data());
    // Sorted so that the comparison doesn't depend on the order in which the list shows the
    // matches.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"報告書 一月", "報告書 二月"}));
}

TEST_F(HomeScreen, ClosingTheStorageAlertAnyOtherWayKeepsTheLibrary) {
    const std::string cloud = testsupport::makeTempDirectory("cloud");
    setenv("LUMORA_CLOUD", cloud.c_str(), 1);
    clock = std::make_unique<testsupport::ManualClock>();
    launchToHome();
    auto manager = ZELFileManager::defaultManager();
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Turns the setting on and announces it, then waits for exactly one alert, so the alert before
    // must be gone by then. Returns null if none came, which the callers assert on.
    auto flip = [&] {
        defaults.setBool(true, settings::kZELCloudEnabled);
        auto info = foundation::Dictionary::make({{settings::kZELCloudEnabled, foundation::Number::numberWithBool(true)}});
        foundation::NotificationCenter::defaultCenter().postNotificationName(settings::kAppSettingChanged, nullptr, info);
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([] { return ui::AlertView::visibleAlerts().size() == 1; }));
        return ui::AlertView::visibleAlerts().empty() ? nullptr : ui::AlertView::visibleAlerts()[0];
    };
    struct Way {
        const char* what;
        std::function<void(ui::AlertView&)> close;
    };
    // The second way dismisses the alert with an index but without selecting a button, and that
    // must not count as a YES.
    const Way ways[] = {
        {"NO", [](ui::AlertView& a) { a.selectButtonAtIndex(1); }},
        {"closed without a button (Escape, window closed)", [](ui::AlertView& a) { a.dismissWithClickedButtonIndex(0, false); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        auto alert = flip();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "YES");
        way.close(*alert);
        // Runs for the full 0.2 seconds, so that a move started by mistake has time to show before
        // the checks that nothing moved.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
        EXPECT_FALSE(manager->isUbiquity());
        // The refusal must also turn the setting, which flip had switched on, back off.
        EXPECT_FALSE(defaults.boolForKey(settings::kZELCloudEnabled));
    }
    // The user's own YES moves it.
    auto alert = flip();
    ASSERT_TRUE(alert);
    // YES is the alert's cancel button, so its index comes from there.
    alert->selectButtonAtIndex(alert->cancelButtonIndex());
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return manager->isUbiquity(); }));
    EXPECT_TRUE(defaults.boolForKey(settings::kZELCloudEnabled));
    // The environment belongs to the whole process and would otherwise reach tests that run later
    // in it.
    unsetenv("LUMORA_CLOUD");
}

}  // namespace
}  // namespace apptest
