#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Window.h"
#include "viewer/base/ZELLoadingViewController.h"
#include "viewer/window/ZELDocumentTabBarController.h"

namespace apptest {
namespace {

class OpenURL : public Launch {
protected:
    bool reloadOnDisk() const {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        return foundation::UserDefaults(defaults.filePath()).boolForKey(settings::kRELOAD_HOME_VIEW);
    }
    std::size_t libraryCount() const {
        auto manager = ZELFileManager::defaultManager();
        auto files = manager->listFiles(manager->rootPath(), 0);
        return files ? files->size() : 0;
    }
    // Hands the URL over and waits for its indicator to go.
    bool open(const std::string& url) {
        const bool taken = delegate->applicationHandleOpenURL(url);
        testsupport::spinMainRunLoopUntil([&] { return !loadingShown(); });
        return taken;
    }
};

TEST_F(OpenURL, Table) {
    launchToHome();
    // The reader's one-time tip is the launch test's.
    foundation::UserDefaults::standardUserDefaults().setInteger(1, settings::kTutorialLongPressToolbar);
    const std::string folder = testsupport::makeTempDirectory("incoming");
    writePDF(folder, "Lower.pdf", "lower");
    writePDF(folder, "Upper Case.PDF", "upper");
    std::ofstream(folder + "/notes.txt") << "text";
    std::ofstream(folder + "/broken.pdf") << "%PDF-1.4 nothing else";
    // Recognised by its content, whatever its name; the header may follow other bytes.
    std::ofstream(folder + "/Report") << std::string(700, ' ') << pdfWithText("report");
    struct Case {
        std::string url;
        bool taken;
        std::string alert;  // empty: imported and opened
        bool refused = false;
    };
    const Case cases[] = {
        {"file://" + folder + "/Lower.pdf", true, ""},
        {"file://" + folder + "/Upper%20Case.PDF", true, ""},
        {"file://" + folder + "/Report", true, ""},
        {"file://" + folder + "/notes.txt", true, "The file \"notes.txt\" is invalid or corrupted"},
        {"file://" + folder + "/broken.pdf", true, "The file \"broken.pdf\" is invalid or corrupted"},
        {"file://" + folder + "/missing.pdf", true, "The file \"missing.pdf\" was not found"},
        {"https://example.com/remote.pdf", false, "", true},
        {"file://" + folder + "/Lower.pdf%00.txt", false, "", true},  // a NUL would cut the path
    };
    std::size_t count = 0;
    const int failedBefore = ZELAppDelegate::failedOpens();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kRELOAD_HOME_VIEW);
        foundation::UserDefaults::standardUserDefaults().synchronize();
        EXPECT_EQ(open(c.url), c.taken);
        auto alerts = ui::AlertView::visibleAlerts();
        if (c.refused) {
            EXPECT_TRUE(alerts.empty());
            EXPECT_FALSE(reloadOnDisk());
        } else if (!c.alert.empty()) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0]->title(), "Lumora Pro");
            EXPECT_EQ(alerts[0]->message(), c.alert);
            EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "Dismiss");
            alerts[0]->selectButtonAtIndex(0);
            EXPECT_FALSE(reloadOnDisk());
        } else {
            EXPECT_TRUE(alerts.empty());
            ++count;
            EXPECT_TRUE(reloadOnDisk());
            ASSERT_TRUE(delegate->homeVC()->documentController());
            EXPECT_EQ(delegate->navigator()->presentedViewController(), delegate->homeVC()->documentController());
        }
        EXPECT_EQ(libraryCount(), count);
    }
    // The last open replaced the earlier document screens.
    EXPECT_EQ(delegate->homeVC()->documentController()->selectedTitle(), "Report");
    EXPECT_EQ(delegate->pendingOpens(), 0);
    EXPECT_EQ(ZELAppDelegate::failedOpens() - failedBefore, 3);
}

TEST_F(OpenURL, ThreeFilesTwoBadBothAlertsStayAboveTheOpenedDocument) {
    launchToHome();
    const std::string folder = testsupport::makeTempDirectory("three");
    const std::string good = writePDF(folder, "Good.pdf", "good");
    std::ofstream(folder + "/bad.pdf") << "not a document";
    // The good one last: its document screen comes after both alerts.
    delegate->openHandedOverURLs({"file://" + folder + "/bad.pdf", "file://" + folder + "/gone.pdf", "file://" + good});
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return delegate->pendingOpens() == 0 && !loadingShown() && delegate->homeVC()->documentController(); }));
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    auto* window = delegate->window().get();
    auto topIndex = [&](ui::View* view) {
        while (view && view->superview() != window) view = view->superview();
        const auto& list = window->subviews();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == view) return static_cast<int>(i);
        return -1;
    };
    const int document = topIndex(delegate->homeVC()->documentController()->view());
    ASSERT_GE(document, 0);
    for (const auto& alert : alerts) EXPECT_GT(topIndex(alert.get()), document) << alert->message();
    // A click in the middle reaches the newest alert, not the document.
    const graphics::Point middle = alerts.back()->convertPointToView(
        {alerts.back()->bounds().size.width / 2, 10}, nullptr);
    ui::View* hit = window->hitTest(middle, nullptr);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit == alerts.back().get() || hit->isDescendantOfView(alerts.back().get()));
}

// On a full disk a valid PDF is not blamed: the alert says there is no room and names the file,
// and nothing half-made is left in the library or the temporary folder. With room again it comes in.
TEST_F(OpenURL, OnAFullDiskTheAlertSaysThereIsNoRoom) {
    testsupport::SmallFileSystem disk(6 << 20, home);
    if (disk.path().empty()) GTEST_SKIP() << "no small file system can be mounted here";
    foundation::UserDefaults::standardUserDefaults().synchronize();
    launchToHome();
    const std::string folder = testsupport::makeTempDirectory("big");
    // About 1 MB: a page whose content stream carries a long comment.
    ASSERT_TRUE(testpdf::write(folder + "/Trace.pdf",
                               testpdf::build({{.content = "%" + std::string(1 << 20, 'x') + "\n" +
                                                           testpdf::textAt(72, 700, "trace")}})));
    auto leftovers = [&] {
        std::vector<std::string> found;
        for (const std::string& at : {foundation::temporaryDirectory(), ZELFileManager::defaultManager()->rootPath()})
            for (const auto& entry : std::filesystem::recursive_directory_iterator(at))
                if (!entry.is_directory()) found.push_back(entry.path().string());
        return found;
    };
    const auto before = leftovers();
    for (const std::size_t free : {std::size_t(0), std::size_t(500 << 10)}) {
        SCOPED_TRACE(free);
        ASSERT_TRUE(disk.fill(free));
        EXPECT_TRUE(open("file://" + folder + "/Trace.pdf"));
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message(), "There is not enough space to import \"Trace.pdf\"");
        alerts[0]->selectButtonAtIndex(0);
        EXPECT_EQ(libraryCount(), 0u);
        EXPECT_EQ(leftovers(), before);
        disk.unfill();
    }
    EXPECT_TRUE(open("file://" + folder + "/Trace.pdf"));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(libraryCount(), 1u);
}

// Handed over before the home screen: imported meanwhile (the manager made once, off the main
// thread), opened once the home is in place, with no card growing out of a cell.
TEST_F(OpenURL, BeforeTheHomeScreenTheSharedManagerIsMadeOnce) {
    launch();
    const std::string pdf = writePDF(testsupport::makeTempDirectory("early"), "Early.pdf", "early");
    EXPECT_TRUE(delegate->applicationHandleOpenURL("file://" + pdf));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([] { return ZELFileManager::defaultManager() != nullptr; }));
    auto manager = ZELFileManager::defaultManager();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return delegate->homeVC() && !loadingShown(); }));
    EXPECT_EQ(ZELFileManager::defaultManager(), manager);
    EXPECT_EQ(libraryCount(), 1u);
    ASSERT_TRUE(delegate->homeVC()->documentController());
    EXPECT_EQ(delegate->homeVC()->documentController()->selectedTitle(), "Early");
    EXPECT_FALSE(delegate->homeVC()->openingCover());
    EXPECT_EQ(delegate->pendingOpens(), 0);
}

// A file named at launch is counted as pending from the start and shows once the home is there.
TEST_F(OpenURL, AFileNamedAtLaunchOpensOnTheHomeScreen) {
    const std::string pdf = writePDF(testsupport::makeTempDirectory("named"), "Named.pdf", "named");
    delegate = std::make_shared<ZELAppDelegate>();
    ui::Application::sharedApplication().setDelegate(delegate.get());
    delegate->setLaunchURLs({"file://" + pdf});
    ASSERT_TRUE(delegate->applicationDidFinishLaunching());
    EXPECT_EQ(delegate->pendingOpens(), 1);
    // The loading screen it replaces in moments decodes no picture.
    auto* loading = dynamic_cast<ZELLoadingViewController*>(delegate->window()->rootViewController());
    ASSERT_TRUE(loading);
    EXPECT_FALSE(loading->showsPicture());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return delegate->homeVC() && delegate->homeVC()->documentController() && !loadingShown(); }));
    EXPECT_EQ(delegate->homeVC()->documentController()->selectedTitle(), "Named");
    EXPECT_FALSE(delegate->homeVC()->openingCover());
    EXPECT_EQ(delegate->pendingOpens(), 0);
    EXPECT_EQ(libraryCount(), 1u);
}

}  // namespace
}  // namespace apptest
