// The left tool bar: sliding, lazily made panels, memory warnings, forwarding to the reader.
#include <gtest/gtest.h>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFPage.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "support/TestSupport.h"
#include "viewer/panels/PanelTestSupport.h"
#include "viewer/panels/ZELLeftToolBarController.h"

namespace {

// Records the bar's calls as text in the order they arrive, so one comparison covers which calls
// came, their arguments and their sequence, and also fails on an unexpected extra call.
class Reader : public ZELLeftToolBarViewDelegate {
public:
    void thumbnailScrollViewDidSelectPage(unsigned page) override { log.push_back("page " + std::to_string(page)); }
    void leftToolBarViewDidSelectAnnotation(const std::shared_ptr<ZELPDFAnnotation>&) override { log.push_back("annotation"); }
    void searchViewDidSelectSearchResult(const std::shared_ptr<ZELTextItem>&) override { log.push_back("hit"); }
    void viewMenuControllerIfNeed() override { log.push_back("menu"); }
    void reloadPageAtIndex(int page) override { log.push_back("reload " + std::to_string(page)); }
    void beginEditingPages(ZELLeftToolBarController&) override { log.push_back("begin editing"); }
    void presentModalControllerView(std::shared_ptr<ui::ViewController>) override { log.push_back("present"); }
    void leftToolBarControllerShowDialogWithControllerView(std::shared_ptr<ui::ViewController>) override { log.push_back("dialog"); }
    // A fixed page other than 0, so a panel that merely kept a zero default would not pass for one
    // that asked the reader.
    int getCurrentPage() const override { return 2; }
    void bookmarkControllerRegisterForUndoPage() override { log.push_back("undo point"); }
    void leftBarVisibleStateChanged(bool visible) override { log.push_back(visible ? "out" : "in"); }
    std::vector<std::string> log;
};

// Gives each test a fresh bar, slid in, over a six-page document in a 768 by 1024 host view. The
// bar gets the reader by plain address, and the reader, declared last, would be destroyed before
// the bar; TearDown drops the bar first.
class LeftBar : public paneltest::ThumbnailDocumentTest {
protected:
    void SetUp() override {
        // The main screen is shared by the whole process, so it is set to a known state here and
        // reset again in TearDown.
        ui::Screen::mainScreen().resetToDefaults();
        ui::Screen::mainScreen().setScale(1);
        openWindowWithInput();
        host = std::make_shared<ui::View>(graphics::Rect(0, 0, 768, 1024));
        window->addSubview(host);
        // A fatal assertion inside a helper ends just that helper; this wrapper ends SetUp too.
        ASSERT_NO_FATAL_FAILURE(openDocument(testpdf::numberedPages(6)));
        bar = std::make_shared<ZELLeftToolBarController>(document);
        bar->setDelegate(&reader);
        // Moves the bar's top to 20, which leaves 1024 - 20 = 1004 points of height, as the frame
        // checks expect.
        bar->setTopPading(20);
        bar->showToolBarInView(*host);
    }
    void TearDown() override {
        // The bar is closed while the window and the document still exist, then released before
        // the thumbnail work is waited for.
        bar->closeAndCleanUp();
        bar.reset();
        finishThumbnails(0.05);
        input.reset();
        window.reset();
        ui::Screen::mainScreen().resetToDefaults();
    }
    // The condition is never true, so the loop runs for the whole 0.4 s, enough for a slide to
    // end.
    void settle() { testsupport::spinMainRunLoopUntil([] { return false; }, 0.4); }
    // Worked out anew for each tap, because the grabber moves with the bar.
    graphics::Point grabberPoint() {
        ui::Button* g = bar->grabber();
        return g->convertPointToView({7, 30}, nullptr);
    }

    std::shared_ptr<ui::View> host;
    std::shared_ptr<ZELLeftToolBarController> bar;
    Reader reader;
};

TEST_F(LeftBar, TheGrabberSlidesTheBarAndTheFirstSlideShowsTheThumbnails) {
    // Slid in, the 250-point bar starts at -235, so 15 points of it stay visible at the left edge.
    EXPECT_EQ(bar->view()->frame(), graphics::Rect(-235, 20, 250, 1004));
    EXPECT_FALSE(bar->thumbController());
    input->tap(grabberPoint());
    // Checked before settling: the state has already changed while the bar is still moving.
    EXPECT_TRUE(bar->isShow());
    settle();
    EXPECT_EQ(bar->view()->frame(), graphics::Rect(0, 20, 250, 1004));
    ASSERT_TRUE(bar->thumbController());
    EXPECT_EQ(bar->activeViewController(), bar->thumbController());
    EXPECT_EQ(bar->thumbController()->view()->superview(), bar->containerView());
    EXPECT_EQ(bar->thumbController()->getCurrentPage(), 2);  // the reader's page, highlighted
    EXPECT_EQ(reader.log, (std::vector<std::string>{"out", "menu"}));

    // Two quick taps: the second slides it in again, since the state changes as the slide starts.
    input->tap(grabberPoint());
    input->tap(grabberPoint());
    EXPECT_FALSE(bar->isShow());
    settle();
    EXPECT_EQ(bar->view()->frame().origin.x, -235);

    // The annotation list has no maker here, so its button is not shown; choosing the active
    // panel again only re-places its view.
    EXPECT_TRUE(bar->panelButton(52)->isHidden());
    for (int tag : {50, 51, 53}) EXPECT_FALSE(bar->panelButton(tag)->isHidden());
    ui::ViewController* thumbs = bar->thumbController();
    bar->doBottomButtonClick(ZELLeftPanelThumbnails);
    EXPECT_EQ(bar->thumbController(), thumbs);
    EXPECT_EQ(thumbs->view()->frame(), bar->containerView()->bounds());
}

// The warning drops the panel's view and strip but keeps its controller, which then builds them
// again on the next slide out.
TEST_F(LeftBar, AMemoryWarningWhileSlidInDropsThePanelViewAndSlidingOutRebuildsIt) {
    bar->showToolBar();
    settle();
    ASSERT_TRUE(bar->thumbController()->isViewLoaded());
    bar->hideToolBar();
    settle();
    bar->didReceiveMemoryWarning();
    EXPECT_FALSE(bar->thumbController()->isViewLoaded());
    EXPECT_FALSE(bar->thumbController()->strip());
    bar->showToolBar();
    // There is no settle before this, so the view must be back by the time showToolBar returns.
    ASSERT_TRUE(bar->thumbController()->isViewLoaded());
    EXPECT_EQ(bar->thumbController()->view()->superview(), bar->containerView());
    ASSERT_TRUE(bar->thumbController()->strip());
    EXPECT_EQ(bar->thumbController()->strip()->pagesCount(), 6u);
}

TEST_F(LeftBar, PanelRequestsReachTheReader) {
    bar->showToolBar();
    settle();
    // Removes the entries logged by sliding out, leaving just those of the requests below.
    reader.log.clear();
    ZELThumbnailScrollView* strip = bar->thumbController()->strip();
    ASSERT_TRUE(strip);
    // Lays out the thumbnails first, since the tap point is taken from the frame of one of them.
    strip->layoutIfNeeded();
    input->tap(strip->thumbnailViews()[4]->convertPointToView({75, 100}, nullptr));
    bar->didSelectAnnotationOnPage(1, nullptr, true);  // no annotation: nothing
    // Logs two entries: the undo point has to come before the page change.
    bar->bookmarkControllerDidSelectPage(3);
    bar->refreshPageAtIndex(5);
    bar->thumbnailScrollViewShowPageManagement(*strip, std::make_shared<ui::ViewController>());
    // Page indexes pass through unchanged: thumbnail 4 gives "page 4". Opening page management
    // logs the start of editing before the presentation.
    EXPECT_EQ(reader.log, (std::vector<std::string>{"page 4", "undo point", "page 3", "reload 5", "begin editing", "present"}));
}

// The bar is never slid out here, so no thumbnail panel has been made and the cached image must go
// without its help.
TEST_F(LeftBar, AnAnnotationChangeBeforeThePanelExistsDropsThatPagesCachedThumbnail) {
    const graphics::Size size{150, 200};
    bool made = false;
    manager->generateThumbnailForPage(1, size, [&](graphics::ImagePtr) { made = true; });
    // The thumbnail arrives through a callback, so the run loop has to turn until the flag is set.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return made; }, 30));
    // Without this check, the last expectation would also pass if nothing had ever been cached.
    ASSERT_TRUE(manager->thumbnailExistForPage(1, size));
    auto info = foundation::Dictionary::make({{"page", foundation::Number::numberWithInt(1)}});
    foundation::NotificationCenter::defaultCenter().postNotificationName(ZELPDFPage::kAddAnnotationNotification,
                                                                         document.get(), info);
    // Checked without running the loop, so the thumbnail must be dropped while the notification is
    // being posted.
    EXPECT_FALSE(manager->thumbnailExistForPage(1, size));
}

}  // namespace
