#include <gtest/gtest.h>

#include <fstream>

#include "AppTestSupport.h"
#include "viewer/document/ZELDocumentHostController.h"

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
    struct Case {
        std::string url;
        bool taken;
        std::string alert;  // empty: imported and opened
        bool refused = false;
    };
    const Case cases[] = {
        {"file://" + folder + "/Lower.pdf", true, ""},
        {"file://" + folder + "/Upper%20Case.PDF", true, ""},
        {"file://" + folder + "/notes.txt", false, "", true},
        {"file://" + folder + "/broken.pdf", true, "The file \"broken.pdf\" is invalid or corrupted"},
        {"file://" + folder + "/missing.pdf", true, "The file \"missing.pdf\" is invalid or corrupted"},
        {"https://example.com/remote.pdf", false, "", true},
    };
    std::size_t count = 0;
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
    // The second open replaced the first document screen.
    EXPECT_EQ(delegate->homeVC()->documentController()->nameLabel()->text(), "Upper Case");
}

TEST_F(OpenURL, BeforeTheHomeScreenTheSharedManagerIsMadeOnce) {
    launch();
    const std::string pdf = writePDF(testsupport::makeTempDirectory("early"), "Early.pdf", "early");
    EXPECT_TRUE(delegate->applicationHandleOpenURL("file://" + pdf));
    auto manager = ZELFileManager::defaultManager();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return delegate->homeVC() && !loadingShown(); }));
    EXPECT_EQ(ZELFileManager::defaultManager(), manager);
    EXPECT_EQ(libraryCount(), 1u);
}

}  // namespace
}  // namespace apptest
