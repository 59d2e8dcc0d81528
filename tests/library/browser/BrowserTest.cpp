// The in-app browser against a page server on 127.0.0.1: PDF links downloaded and imported into
// the stored folder, every other scheme refused, names that try to leave the folder kept inside
// it, and the bar's state through loads, failures and a cancelled download.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>

#include "ZUDLib/Common/ZUDLoadingView.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "library/browser/OrvWebBrowser.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "store/library/ZELFileManager.h"
#include "support/ScriptServer.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// An alert as the user sees it. Title and message are compared exactly, so "Error" and "ERROR" are
// different alerts.
struct Shown {
    std::string title, message;
    bool operator==(const Shown&) const = default;
    // GoogleTest finds this through the argument's type and prints a readable alert when a
    // comparison fails.
    friend void PrintTo(const Shown& shown, std::ostream* os) { *os << shown.title << ": " << shown.message; }
};

// A port on 127.0.0.1 that nothing listens on.
int deadPort() {
    // The address asks for port 0, so the system picks a free port, and getsockname reads back
    // which one. The socket never listens and is closed, so a connection to that port is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Gives each test a home directory, library, page server and hand-driven clock of its own. A test
// calls open() once and then works through the helpers, which wait for the browser to come to rest
// before returning.
class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        home = testsupport::makeTempDirectory("home");
        setenv("LUMORA_HOME", home.c_str(), 1);
        unsetenv("LUMORA_CLOUD");
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        // The defaults are shared by the process. A folder stored by an earlier test would steer
        // the downloads of a later one, and the test that downloads into the library root depends
        // on none being stored.
        for (const char* key : {settings::kParentID, settings::kZELLastDownloadSite, settings::kReloadHomeView,
                                settings::kRequest_String, settings::kZELCloudEnabled})
            defaults.removeObjectForKey(key);
        ui::Application::sharedApplication().resetToDefaults();
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        // Time on this clock moves only when a helper or a test advances it.
        clock = std::make_unique<testsupport::ManualClock>();
        manager = ZELFileManager::make();
        ZELFileManager::setDefaultManager(manager);
        target = manager->rootPath() + "/Target.folder";
        // A fatal failure in SetUp skips the test body but still runs TearDown, which therefore
        // has to cope with a window that was never made.
        ASSERT_TRUE(foundation::createDirectoryAtPath(target));

        const std::string pdfPath = testsupport::makeTempDirectory("site") + "/served.pdf";
        ASSERT_TRUE(testpdf::write(pdfPath, testpdf::build({{.content = testpdf::textAt(72, 700, "Served")}})));
        // Set before the server is created, so that the path is already in the environment when
        // the server script starts.
        setenv("BROWSER_TEST_PDF", pdfPath.c_str(), 1);
        server = std::make_unique<ScriptServer>(BROWSER_TEST_SERVER);
        ASSERT_GT(server->port(), 0);
    }
    // The order matters. Alerts are closed while the clock still exists, and the browser is
    // detached from the window before either is released. The run loop then turns for the full
    // 0.05 seconds, as its condition is never true, letting late callbacks arrive while the
    // library, server and clock are still there.
    void TearDown() override {
        dismissAlerts();
        if (window) window->setRootViewController(nullptr);
        host.reset();
        browser.reset();
        window.reset();
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
        ZELFileManager::setDefaultManager(nullptr);
        manager.reset();
        server.reset();
        clock.reset();
    }

    // Downloading is allowed or not before the browser is put on screen, so the first load already
    // runs in the right mode. On return that load has ended, whether well or badly.
    void open(const std::string& url, bool downloading) {
        browser = std::make_shared<OrvWebBrowser>(url);
        browser->setAllowDownloading(downloading);
        browser->setShowDoneButton(true);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(browser);
        host = std::make_unique<ui::HeadlessHost>(window);
        settle();
    }

    // Until no page load, download or import is under way.
    void settle() {
        // One tap can lead from a page load to a download and on to an import behind the loading
        // view, so all three must be idle at once. Waiting for only one of them could return
        // between two stages.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
            [&] { return !browser->webView()->isLoading() && !browser->isDownloading() && !browser->loadingView(); },
            30));
        clock->advance(0.5);
    }

    // Returns the alerts on screen, in the order listed, and closes each with its first button. An
    // empty result means that nothing was reported. Alerts left open would be counted again by the
    // next call.
    std::vector<Shown> dismissAlerts() {
        std::vector<Shown> shown;
        for (const auto& alert : ui::AlertView::visibleAlerts()) {
            shown.push_back({alert->title(), alert->message()});
            alert->dismissWithClickedButtonIndex(0, false);
        }
        if (clock) clock->advance(0.5);
        return shown;
    }

    // Taps the link row showing `text`, as a finger would.
    void tapLink(const std::string& text) {
        auto* webView = browser->webView();
        const auto links = webView->page().links();
        // The text must match exactly and the first match wins; without a match the index ends at
        // the size and the assertion names the link.
        std::size_t index = 0;
        while (index < links.size() && links[index].text != text) ++index;
        ASSERT_LT(index, links.size()) << text;
        const auto row = webView->rowOfLink(index);
        ASSERT_TRUE(row);
        webView->scrollToRowAtIndexPath(*row, ui::TableViewScrollPosition::Middle, false);
        // The scroll has to be laid out before the row's rectangle is converted to window
        // coordinates, or the tap could land where the row used to be.
        window->layoutIfNeeded();
        const graphics::Rect rect = webView->convertRectToView(webView->rectForRowAtIndexPath(*row), nullptr);
        host->tap({rect.midX(), rect.midY()});
        settle();
    }

    // Names come back without their suffix, and folders are listed too: "Target.folder" appears as
    // "Target". A folder that cannot be listed gives an empty set.
    std::set<std::string> documentsIn(const std::string& folder) {
        std::set<std::string> names;
        if (auto files = manager->listFiles(folder, 0))
            for (const auto& item : *files) names.insert(item->fileName());
        return names;
    }

    std::string home, target;
    std::unique_ptr<testsupport::ManualClock> clock;
    std::shared_ptr<ZELFileManager> manager;
    std::unique_ptr<ScriptServer> server;
    std::shared_ptr<OrvWebBrowser> browser;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
};

TEST_F(Browser, PDFLinksAreImportedIntoTheStoredFolderAndOtherSchemesRefused) {
    // The folder is stored as its full path, and this is what sends the imports there and not to
    // the library root.
    foundation::UserDefaults::standardUserDefaults().setObject(foundation::String::make(target), settings::kParentID);
    open(server->url("/"), true);
    ASSERT_EQ(browser->titleLabel()->text(), "Downloads");
    EXPECT_EQ(browser->urlField()->text(), server->url("/"));
    // The site is remembered because downloading is allowed; the viewing test checks that nothing
    // is stored in its mode.
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().stringForKey(settings::kZELLastDownloadSite)->value(),
              server->url("/"));
    ASSERT_TRUE(host->render()->writePNG(std::string(LUMORA_SHOTS) + "/browser-served-page.png"));

    const Shown refused{"Error", "Only http and https addresses can be opened."};
    const Shown failed{"ERROR", "Can't download file!"};
    // The last three names keep their percent escapes. "..%2F..%2Fevil" contains no real slash and
    // so is a single file name inside the folder; decoded, it would climb two folders up.
    struct Case {
        const char* link;
        std::vector<Shown> alerts;
        const char* imported;  // the new document's name, or nothing
    } cases[] = {
        {"Report", {}, "report"},
        {"Upper case", {}, "UPPER"},
        {"Moved", {}, "moved"},               // the link is a PDF; the server moves it
        {"Behind a redirect", {}, "behind"},  // the redirect's target is a PDF
        {"Missing", {failed}, nullptr},
        {"Not a PDF", {{"Lumora Pro", "The file \"notpdf.pdf\" is invalid or corrupted"}}, nullptr},
        {"Password file", {refused}, nullptr},
        {"FTP", {refused}, nullptr},
        {"Redirect to a file", {refused}, nullptr},
        {"Evil", {}, "..%2F..%2Fevil"},
        {"Dots", {}, "%2e%2e%2fx"},
        {"Nul", {}, "a%00b"},
    };
    // Grows from row to row, as all rows share one browser and one folder. Each comparison
    // therefore also shows that earlier imports are still there and that a failed row added
    // nothing.
    std::set<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Cleared before each tap, so that a true value afterwards comes from this row and not
        // from an earlier import.
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kReloadHomeView);
        tapLink(c.link);
        EXPECT_EQ(dismissAlerts(), c.alerts);
        if (c.imported) expected.insert(c.imported);
        EXPECT_EQ(documentsIn(target), expected);
        EXPECT_FALSE(browser->loadingIndicator()->isAnimating());
        // The fifth toolbar item is compared by identity: once the work has ended, the refresh
        // button itself must be back in that place.
        EXPECT_EQ(browser->toolbar()->items()[4].get(), browser->refreshButton());
        // The page stays; nothing is left in the download folder.
        EXPECT_EQ(browser->webView()->page().title, "Downloads");
        EXPECT_EQ(browser->titleLabel()->text(), "Downloads");
        // A download folder that cannot be listed counts as empty.
        auto left = foundation::contentsOfDirectoryAtPath(OrvWebBrowser::temporaryFolder());
        EXPECT_TRUE(!left || left->empty());
        // The file that turns out not to be a PDF also asks the home view to reload, although it
        // is not imported. For the other failing rows the flag is not checked.
        if (c.imported || c.link == std::string("Not a PDF")) {
            EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kReloadHomeView));
        }
    }
    EXPECT_EQ(documentsIn(manager->rootPath()), std::set<std::string>{"Target"});

    // Nothing was written outside the library's folders: no file escaped by name anywhere.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(home).parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "evil.pdf" && name != "x.pdf" && name != "passwd") << entry.path();
    }

    // A query after the name makes it a page: loaded, not downloaded.
    tapLink("With a query");
    EXPECT_TRUE(dismissAlerts().empty());
    EXPECT_EQ(browser->webView()->page().title, "Query page");
    EXPECT_EQ(browser->urlField()->text(), server->url("/files/file.pdf?x=1"));
    EXPECT_EQ(documentsIn(target), expected);
    // The query page is a real step in the history, unlike the downloads before it, which left the
    // page in place.
    EXPECT_TRUE(browser->backButton()->isEnabled());
}

TEST_F(Browser, ViewingModeShowsPagesAndReportsADeadServer) {
    open("http://127.0.0.1:" + std::to_string(deadPort()) + "/", false);
    // In viewing mode a dead server is reported to the user. With downloading allowed the same
    // failure shows no alert, as the last test checks.
    EXPECT_EQ(dismissAlerts(), (std::vector<Shown>{{"Error", "Could not connect to server."}}));
    EXPECT_FALSE(browser->loadingIndicator()->isAnimating());
    EXPECT_EQ(browser->toolbar()->items()[4].get(), browser->refreshButton());

    // Typed without a scheme: completed with http://. A PDF link is shown, not downloaded.
    browser->urlField()->setText("127.0.0.1:" + std::to_string(server->port()) + "/");
    // Calls the text field's delegate method directly, standing in for the return key.
    browser->textFieldShouldReturn(*browser->urlField());
    settle();
    ASSERT_EQ(browser->webView()->page().title, "Downloads");
    tapLink("Report");
    EXPECT_TRUE(dismissAlerts().empty());
    EXPECT_EQ(browser->webView()->page().title, "report.pdf");
    // Viewing leaves no trace in the library: neither an imported file nor a remembered site.
    EXPECT_TRUE(documentsIn(target).empty());
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().objectForKey(settings::kZELLastDownloadSite));

    // Back and forward walk the history; an emptied address field gets the page's address back.
    browser->backButton()->trigger();
    settle();
    EXPECT_EQ(browser->webView()->page().title, "Downloads");
    EXPECT_TRUE(browser->forwardButton()->isEnabled());
    browser->forwardButton()->trigger();
    settle();
    EXPECT_EQ(browser->webView()->page().title, "report.pdf");
    browser->urlField()->setText("");
    browser->textFieldDidEndEditing(*browser->urlField());
    // The address put back is that of the page now shown after going forward, not the one last
    // typed.
    EXPECT_EQ(browser->urlField()->text(), server->url("/files/report.pdf"));

    // A typed address of another scheme is refused with a message.
    browser->urlField()->setText("file:///etc/passwd");
    browser->textFieldShouldReturn(*browser->urlField());
    settle();
    EXPECT_EQ(dismissAlerts(), (std::vector<Shown>{{"Error", "Only http and https addresses can be opened."}}));
    // A refused address leaves the current page in place.
    EXPECT_EQ(browser->webView()->page().title, "report.pdf");
}

TEST_F(Browser, FailuresWhileDownloadingRestoreTheBarAndACancelLeavesNoFile) {
    open("http://127.0.0.1:" + std::to_string(deadPort()) + "/", true);
    EXPECT_TRUE(dismissAlerts().empty());
    EXPECT_FALSE(browser->loadingIndicator()->isAnimating());
    EXPECT_EQ(browser->toolbar()->items()[4].get(), browser->refreshButton());
    EXPECT_TRUE(browser->actionButton()->isEnabled());

    // The same browser is given a new address after the failure, to show that it can still load.
    browser->setUrl(server->url("/"));
    settle();
    ASSERT_EQ(browser->webView()->page().title, "Downloads");
    // Nothing stored under "ParentID": the download lands in the library root.
    tapLink("Report");
    EXPECT_TRUE(dismissAlerts().empty());
    EXPECT_EQ(documentsIn(manager->rootPath()), (std::set<std::string>{"Target", "report"}));

    // The slow file: the progress alert's Cancel ends it and removes what had arrived.
    const std::string partial = OrvWebBrowser::temporaryFolder() + "/slow.pdf";
    // The link is followed directly because tapLink() waits until the download has ended, and this
    // test needs it still running.
    browser->webView()->followLink(13);
    ASSERT_TRUE(browser->isDownloading());
    // Cancel must come after some of the file has arrived; otherwise the later check for its
    // removal would pass without anything having been written.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return foundation::fileExistsAtPath(partial); }, 10));
    ASSERT_TRUE(browser->loadingView());
    // The tag tells the download's progress alert from another loading view, so the button pressed
    // next is its Cancel.
    EXPECT_EQ(browser->loadingView()->tag(), OrvWebBrowser::kDownloadAlertTag);
    browser->loadingView()->selectButtonAtIndex(0);
    EXPECT_FALSE(browser->isDownloading());
    // The download counts as ended at once, but the file may go a little later, so its removal is
    // waited for.
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !foundation::fileExistsAtPath(partial); }, 10));
    clock->advance(0.5);
    // Cancelling is the user's choice and brings up no failure alert, unlike a download that goes
    // wrong.
    EXPECT_TRUE(dismissAlerts().empty());
    EXPECT_EQ(documentsIn(manager->rootPath()), (std::set<std::string>{"Target", "report"}));
}

}  // namespace
