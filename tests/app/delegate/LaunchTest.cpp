/*
 * Starts the application delegate over a prepared bundle, library and user defaults, then checks
 * what the start and the first user actions leave on screen, on disk and in the service log. A
 * test calls launch() to look at the state before the home screen exists, or launchToHome() to
 * begin at the home screen. Work that finishes later is awaited by turning the main run loop until
 * a condition holds, with the test clock advanced first where an animation or a delay is involved.
 * The defaults, file manager, service log and visible alerts are shared objects, so their state is
 * cleared, dismissed or set up before a step that counts on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "AppTestSupport.h"
#include "app/services/ZELServiceLog.h"
#include "app/settings/SettingsReaders.h"
#include "platform/foundation/Date.h"
#include "platform/ui/NavigationController.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/String.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "viewer/base/ZELLoadingViewController.h"

namespace apptest {
namespace {

// Two launches over the same library and defaults. The first finds no stamp, so it imports; the
// second finds the stamp the first one wrote, so it must leave the two documents as they are.
TEST_F(Launch, FirstRunStampsShowsLoadingThenHomeAndImportsTheBundledPDFs) {
    writePDF(bundle + "/PDFs", "Welcome.pdf", "Welcome");
    writePDF(bundle + "/PDFs", "Guide.PDF", "Guide");
    launch();
    // Before anything else ran: the stamp is there and the window shows the loading screen.
    EXPECT_TRUE(delegate->isFirstRun());
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().objectForKey(settings::kBPXLFirstRunDateKey));
    ASSERT_TRUE(delegate->window());
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    auto* loading = dynamic_cast<ZELLoadingViewController*>(delegate->window()->rootViewController());
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->showsPicture());
    EXPECT_FALSE(delegate->homeVC());

    // The home screen is built only once the main run loop turns, which is why the loading screen
    // had to be checked before this line.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return delegate->homeVC() != nullptr; }));
    EXPECT_EQ(delegate->window()->rootViewController(), delegate->navigator());
    ASSERT_TRUE(loadingShown());
    EXPECT_EQ(ZUDLoadingView::defaultLoadingView()->title(), "Initializing data...");
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !loadingShown(); }));
    // Hiding the loading view does not prove the list is filled, so the count is awaited
    // separately. Reaching 2 also shows that the upper-case extension of Guide.PDF is accepted.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return delegate->homeVC()->files().size() == 2; }));
    EXPECT_EQ(delegate->homeVC()->documenThumbView()->gridView()->numberOfItems(), 2);

    // The next launch is no first run: home at once, nothing imported again.
    delegate.reset();
    // The old delegate is gone before the application is reset, so the next launch builds its own.
    // The stored first-run stamp is not removed here, and isFirstRun() below depends on that.
    ui::Application::sharedApplication().resetToDefaults();
    launchToHome();
    EXPECT_FALSE(delegate->isFirstRun());
    EXPECT_EQ(delegate->homeVC()->files().size(), 2u);
    // Asks the store itself as well as the home list: a second import would give 4 items here even
    // if the screen had not caught up.
    auto listed = ZELFileManager::defaultManager()->listFiles(ZELFileManager::defaultManager()->rootPath(), 0);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 2u);
}

// What a process killed during exports or downloads left: the parts beside files of the
// file-sharing folder and the run folders; the start takes them away before the home screen,
// and nothing else.
TEST_F(Launch, LeftoversOfExportsAreRemovedAtTheStart) {
    const std::string shared = foundation::documentsDirectory();
    const std::string tmp = foundation::temporaryDirectory();
    for (const std::string& folder :
         {shared, tmp + "/ExportingTmp/run-abcdef", tmp + "/Uploads/run-ghijkl", tmp + "/Downloads/run-mnopqr"})
        ASSERT_TRUE(foundation::createDirectoryAtPath(folder));
    // In the shared folder a leftover has both a leading dot and a ".part-" ending. The second
    // name is a leftover made from a leftover, so it has two leading dots and two endings. In the
    // three run folders an ordinary file name is enough, because the whole run is discarded.
    const std::vector<std::string> left = {shared + "/.Report.pdf.part-Ab3dE9", shared + "/..Report.pdf.part-Ab3dE9.part-x1y2z3",
                                           tmp + "/ExportingTmp/run-abcdef/Report.pdf", tmp + "/Uploads/run-ghijkl/Report.pdf",
                                           tmp + "/Downloads/run-mnopqr/Report.pdf"};
    // Near misses that must survive: a plain document, and a name with the ".part-" ending but no
    // leading dot, which may be a user's own file.
    const std::vector<std::string> kept = {shared + "/Report.pdf", shared + "/Report.pdf.part-Ab3dE9"};
    for (const auto& path : left) writePDF(std::filesystem::path(path).parent_path(), std::filesystem::path(path).filename(), "Left");
    for (const auto& path : kept) writePDF(std::filesystem::path(path).parent_path(), std::filesystem::path(path).filename(), "Kept");
    launchToHome();
    for (const auto& path : left) EXPECT_FALSE(foundation::fileExistsAtPath(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(foundation::fileExistsAtPath(path)) << path;
}

TEST_F(Launch, ServiceClientsAreCalledInOrderAndNoKeyIsRecorded) {
    // The log is shared by the process, and the comparison below is exact, so entries made before
    // this launch would break it.
    ZELServiceLog::shared().clear();
    launch();
    // The whole list is compared, so a missing, extra or reordered call fails, not just a wrong
    // text.
    const std::vector<std::string> expected = {"analytics startSession", "toast position bottom", "rating launched 1",
                                               std::string("mailer appStoreID ") + settings::appStoreIdentifier(),
                                               "push configure", "push register 7"};
    EXPECT_EQ(ZELServiceLog::shared().entries(), expected);
    // The log is also read back from its file, since a key must not reach the disk even if the
    // entries in memory look right.
    auto log = foundation::contentsOfFileAtPath(ZELServiceLog::shared().path());
    ASSERT_TRUE(log);
    const std::string text(log->begin(), log->end());
    for (const std::string& secret : {settings::analyticsKey(), settings::pushApplicationID(), settings::pushClientKey()})
        EXPECT_EQ(text.find(secret), std::string::npos);
}

TEST_F(Launch, TheMailerTakesTheStoreIdentifierFromItsSetting) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // An empty stored text counts as no setting and gives the fallback 000000000; a filled one is
    // returned as stored. The order matters: 123456789 comes last and is still stored when the
    // launch below reads it.
    for (const char* stored : {"", "123456789"}) {
        SCOPED_TRACE(stored);
        defaults.setObject(foundation::str(stored), settings::kZELAppStoreIdentifier);
        const std::string expected = *stored ? stored : "000000000";
        EXPECT_EQ(settings::appStoreIdentifier(), expected);
    }
    ZELServiceLog::shared().clear();
    launch();
    const auto entries = ZELServiceLog::shared().entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "mailer appStoreID 123456789"), entries.end());
    defaults.removeObjectForKey(settings::kZELAppStoreIdentifier);
}

TEST_F(Launch, TappingARowOpensTheDocumentAndDoneReturns) {
    launchToHome();
    const std::string source = writePDF(testsupport::makeTempDirectory("in"), "Tapped.pdf", "Tapped");
    // Set only when the import hands back an item, so a failed import leaves it false and the wait
    // below fails.
    bool imported = false;
    ZELFileManager::defaultManager()->importFileFromPath(source, nullptr, [&](ZELEntityFilePtr item) { imported = item != nullptr; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return imported; }));
    // The import went straight to the file manager, so the home list is told to read the store
    // again before its rows are counted.
    delegate->homeVC()->reloadData();
    ASSERT_EQ(delegate->homeVC()->files().size(), 1u);

    ui::HeadlessHost host(delegate->window());
    host.tap(apptest::homeItemPoint(*delegate->homeVC(), 0));
    clock->advance(0.2);  // the cell's highlight
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return delegate->homeVC()->documentController() != nullptr; }));
    auto* document = delegate->homeVC()->documentController();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->selectedTitle(), "Tapped");
    clock->advance(0.5);  // the window grows out of the cell
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return document->hasPage(); }));
    auto recent = ZELFileManager::defaultManager()->getAllRecentFiles();
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0]->fileName(), "Tapped");

    // Raised by hand so that the last check means something: coming back to the library has to
    // clear it.
    foundation::UserDefaults::standardUserDefaults().setBool(true, settings::kRELOAD_HOME_VIEW);
    // The one-time tip about the tool bar comes up over the first document once its page is drawn.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
    auto tips = ui::AlertView::visibleAlerts();
    ASSERT_EQ(tips.size(), 1u);
    // The tip lies over the document, so it is dismissed before the page is tapped.
    tips[0]->dismissWithClickedButtonIndex(0, false);
    // The tab bar with Library starts shown; a tap on the page hides it, another shows it.
    EXPECT_FALSE(document->isTabbarHidden());
    ZELPDFPageView* pageView = document->selectedDocument()->currentPageView();
    ASSERT_TRUE(pageView);
    const graphics::Rect page = pageView->bounds();
    // Starts from a shown bar, so the first tap must give hidden == true and the second false.
    // Each round lets the slide finish before the next tap.
    for (bool hidden : {true, false}) {
        host.tap(pageView->convertPointToView({page.size.width / 3, page.size.height / 2}, nullptr));
        clock->advance(0.5);  // the tap waits for a second one
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return document->isTabbarHidden() == hidden; }));
        clock->advance(0.5);  // the slide
        // The condition never holds, so this simply turns the run loop for 0.05 seconds; its
        // result is ignored on purpose.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
    }
    const graphics::Rect done = document->libraryButton()->bounds();
    host.tap(document->libraryButton()->convertPointToView({done.size.width / 2, done.size.height / 2}, nullptr));
    clock->advance(0.5);  // the return animation
    // The result is not asserted here, because the expectation that follows reports a reader that
    // stayed open.
    testsupport::spinMainRunLoopUntil([&] { return delegate->homeVC()->documentController() == nullptr; });
    EXPECT_FALSE(delegate->homeVC()->documentController());
    EXPECT_FALSE(delegate->navigator()->presentedViewController());
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kRELOAD_HOME_VIEW));
}

TEST_F(Launch, OpeningAMissingItemAlerts) {
    launchToHome();
    // The item is made by hand for a path where no document was written, as if it had vanished
    // after being listed. The alert is expected at once, without turning the run loop.
    auto item = std::make_shared<ZELEntityFile>(ZELFileManager::defaultManager()->rootPath() + "/Gone.0000ABCD.zel");
    delegate->homeVC()->ZELThumbViewOnReadingPDFFile(nullptr, item);
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "File is not existing!");
    EXPECT_FALSE(delegate->homeVC()->documentController());
}

TEST_F(Launch, RemoteNotificationsShowTheirTextOnlyWhileActive) {
    launchToHome();
    using foundation::Dictionary;
    struct Case {
        foundation::DictionaryPtr payload;
        std::string shown;  // empty: nothing
    };
    // The text may be "aps" itself, its "alert", or the "body" of that alert. The third case shows
    // that "body" is used when a "loc-key" stands beside it, and that its markup is shown
    // unchanged. A payload without "aps" shows nothing.
    const Case cases[] = {
        {Dictionary::make({{"aps", foundation::str("Plain")}}), "Plain"},
        {Dictionary::make({{"aps", Dictionary::make({{"alert", foundation::str("Nested")}})}}), "Nested"},
        {Dictionary::make({{"aps", Dictionary::make({{"alert", Dictionary::make({{"body", foundation::str("<b>Body</b>")},
                                                                                 {"loc-key", foundation::str("K")}})}})}}),
         "<b>Body</b>"},
        {Dictionary::make({{"other", foundation::str("x")}}), ""},
    };
    for (const auto& c : cases) {
        delegate->applicationDidReceiveRemoteNotification(c.payload);
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), c.shown.empty() ? 0u : 1u) << c.shown;
        if (!alerts.empty()) {
            EXPECT_EQ(alerts[0]->message(), c.shown);
            EXPECT_EQ(alerts[0]->title(), "Lumora Pro");
            // Without this the next case would count the old alert too and find 2 instead of 1.
            alerts[0]->dismissWithClickedButtonIndex(0, false);
        }
    }
    ui::Application::sharedApplication().resignActive();
    // The same payload showed "Plain" while the application was active, so only the changed state
    // can explain the missing alert.
    delegate->applicationDidReceiveRemoteNotification(cases[0].payload);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(Launch, MemoryWarningAndBackgroundStampAndSave) {
    launchToHome();
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Opens a second defaults object on the same file, so it sees what was really saved and not a
    // value still held in memory.
    auto onDisk = [&] { return foundation::UserDefaults(defaults.filePath()).objectForKey(settings::kAppTerminateNormallyKey); };
    EXPECT_FALSE(onDisk());
    ui::Application::sharedApplication().receiveMemoryWarning();
    EXPECT_TRUE(onDisk());

    // The memory warning has already written the stamp. It is removed and the removal saved, or
    // the check after entering the background would pass on the old one.
    defaults.removeObjectForKey(settings::kAppTerminateNormallyKey);
    defaults.synchronize();
    int posted = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELAppDelegate::kApplicationDidEnterBackgroundNotification, nullptr,
        [&](const foundation::Notification&) { ++posted; });
    ui::Application::sharedApplication().resignActive();
    ui::Application::sharedApplication().enterBackground();
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(onDisk());
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

TEST_F(Launch, StorageChoice) {
    writePDF(bundle + "/PDFs", "Shipped.pdf", "Shipped");
    // Stamped before the launch so that this is no first run and the shipped PDF is not imported
    // at the start. The one file counted at the end must then come from choosing the device.
    foundation::UserDefaults::standardUserDefaults().setObject(foundation::Date::now(), settings::kBPXLFirstRunDateKey);
    launchToHome();
    unsetenv("LUMORA_CLOUD");
    EXPECT_FALSE(ZELAppDelegate::iCloudIsAvailable());

    delegate->showCloudAlertView();
    auto* sheet = dynamic_cast<ui::NavigationController*>(delegate->navigator()->presentedViewController());
    ASSERT_TRUE(sheet);
    auto* options = dynamic_cast<ZELStorageOptionVC*>(sheet->topViewController());
    ASSERT_TRUE(options);
    EXPECT_EQ(options->title(), "Storage Options");

    // iCloud without a container: the switch fails and says so.
    delegate->storageOption(*options, true);
    // Waits for the alert and for the loading view to go, so the second choice starts after the
    // failed one has ended.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !ui::AlertView::visibleAlerts().empty() && !loadingShown(); }));
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "Error when settings iCloud. Please try again later.");
    alerts[0]->dismissWithClickedButtonIndex(0, false);

    // The device: the shipped PDFs are imported.
    delegate->storageOption(*options, false);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return delegate->homeVC()->files().size() == 1; }));
}

}  // namespace
}  // namespace apptest
