// The what's-new page: the bundled page laid out in a form sheet, shown once per version, and
// read once when its view is built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/settings/UserDefaultsKeys.h"
#include "library/info/ZELHtmlInfoViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace {

// Presents the page on an empty host controller, or builds it alone, and reads back what the web
// view laid out. Time moves only when a test steps the manual clock, so a presentation or
// dismissal is checked after a step. The resource folder is set through the environment before a
// page is made. The mark that a version was shown lives in the standard defaults, which tests
// share, so the one for 9.9 is removed before each test.
class InfoPage : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LUMORA_RESOURCES", LUMORA_SOURCE_RESOURCES, 1);
        ui::Application::sharedApplication().resetToDefaults();
        ui::HeadlessHost::useManualClock();
        hostController = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(hostController);
        host = std::make_unique<ui::HeadlessHost>(window);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::welcomeShownKey("9.9"));
    }
    void TearDown() override {
        // The clock is stepped after the host is gone, so that work still due within a second runs
        // here and not in the middle of the next test.
        host.reset();
        ui::HeadlessHost::advance(1);
        ui::Application::sharedApplication().resetToDefaults();
        unsetenv("LUMORA_RESOURCES");
    }
    std::shared_ptr<ui::ViewController> hostController;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
};

TEST_F(InfoPage, WhatsNewShowsOncePerVersionAndDoneClosesIt) {
    auto page = ZELHtmlInfoViewController::showWelcomeOncePerVersion(*hostController, "9.9");
    ASSERT_TRUE(page);
    ui::HeadlessHost::advance(1);
    EXPECT_EQ(hostController->presentedViewController(), page->navigationController());
    EXPECT_EQ(page->navigationController()->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    EXPECT_EQ(page->title(), "What's New");
    ASSERT_TRUE(page->webView());
    // Searching the laid out text shows that the bundled page was really loaded; a web view alone
    // would also exist for an empty page.
    EXPECT_NE(page->webView()->page().string().find("What's new in Lumora Pro"), std::string::npos);
    EXPECT_GT(page->webView()->contentSize().height, 300);
    EXPECT_TRUE(page->webView()->bounces());

    const std::string shot = "/tmp/lumora-whats-new.png";
    auto image = host->render();
    ASSERT_TRUE(image);
    // The picture is written but not compared with another; the test fails here only when
    // rendering or writing fails.
    ASSERT_TRUE(image->writePNG(shot));

    auto done = page->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title(), "Done");
    ui::View& button = done->view();
    // A null target converts to window coordinates, which is what the host's tap takes.
    host->tap(button.convertPointToView({button.bounds().midX(), button.bounds().midY()}, nullptr));
    ui::HeadlessHost::advance(1);
    EXPECT_FALSE(hostController->presentedViewController());

    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().objectForKey("9.9"));
    // The mark stored by the first call makes this one return null, and the step below shows that
    // nothing was queued for presentation either.
    EXPECT_FALSE(ZELHtmlInfoViewController::showWelcomeOncePerVersion(*hostController, "9.9"));
    ui::HeadlessHost::advance(1);
    EXPECT_FALSE(hostController->presentedViewController());
}

TEST_F(InfoPage, ThePageIsReadOnceWhenTheViewIsBuilt) {
    const std::string folder = testsupport::makeTempDirectory("pages");
    const std::string first = folder + "/first page.html";
    std::ofstream(first) << "<p>First</p>";
    std::ofstream(folder + "/second.html") << "<p>Second</p>";
    ZELHtmlInfoViewController page;
    // The file's name holds a real space and the URL has %20, so reading "First" proves that the
    // URL is decoded before the file is opened.
    page.setUrl("file://" + folder + "/first%20page.html");
    page.view();
    EXPECT_EQ(page.webView()->page().string(), "First");
    // The view already exists, so the new address is not read and the old text stays.
    page.setUrl(folder + "/second.html");
    page.view();
    EXPECT_EQ(page.webView()->page().string(), "First");
}

}  // namespace
