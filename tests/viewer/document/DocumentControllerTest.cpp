// The reader in a window: opening a library document, paging, the indicator, the password
// prompt, a damaged package, closing while pages render.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"
#include "support/TestSupport.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/values/ZELPDFRectValues.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentHostController.h"
#include "viewer/document/ZELToolDispatch.h"
#include "viewer/document/ReaderTestSupport.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormField.h"
#include "platform/foundation/String.h"
#include "platform/ui/NavigationController.h"
#include "viewer/panels/ZELBookmarkController.h"
#include "viewer/panels/ZELLeftToolBarController.h"
#include "viewer/panels/ZELSearchViewController.h"
#include "viewer/outline/ZELTextItem.h"
#include "store/library/ChildProcess.h"

namespace {

// The tests lean on the text of these pages, "Page N" with N counted from 1, while the reader's
// page numbers count from 0.
constexpr auto pages = testpdf::numberedPages;

// The fixture owns the host, and the host owns the way to the reader. A test opens a package with
// open(), waits on the run loop for what it needs, and may close and reset the host itself to open
// another; TearDown closes whatever is still open.
class Reader : public readertest::ReaderWindowTest {
protected:
    void SetUp() override {
        // Cleared so that a value in the environment of whoever runs the tests does not reach the
        // reader.
        unsetenv("LUMORA_CLOUD");
        setUpHomeAndWindow(testsupport::makeTempDirectory("home"));
    }
    // The delegate goes first because it may be a local of a test body that has already returned,
    // for instance after a failed ASSERT; done() must not call into it. The alerts are dismissed
    // after the host is gone, and the window that shows them closes last.
    void TearDown() override {
        if (host) host->setDelegate(nullptr), host->done();
        host.reset();
        dismissAlertsAndSettle(0.2);
        closeWindow();
    }

    // Returns before the document is loaded: loading and drawing finish on later turns of the run
    // loop, so callers wait for hasPage(), isReady() or an alert before they look at the result.
    void open(const std::string& package) {
        host = std::make_shared<ZELDocumentHostController>(package, "Doc");
        root->presentViewController(host, false);
    }
    // Valid only while host is set, that is after open() and before host.reset().
    ZELDocumentController& reader() { return *host->reader(); }
    // Sorted, so that a comparison depends on which page views exist and not on the order in which
    // they were made.
    std::vector<int> loadedPages() {
        std::vector<int> out;
        for (ZELPDFPageView* v : reader().loadedPageViews()) out.push_back(v->pageNumber());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::shared_ptr<ZELDocumentHostController> host;
};

TEST_F(Reader, OpensPagesWithKeysAndKeepsPageViewsNearTheCurrentPage) {
    for (int type : {2, 1, 3}) {
        SCOPED_TRACE(type);
        // Written before open(), because the reader takes its page-turning type from this setting
        // while it opens.
        foundation::UserDefaults::standardUserDefaults().setInteger(type, settings::kZELSettingPageTurning);
        open(importPDF(pages(30), "Thirty" + std::to_string(type)));
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
        EXPECT_EQ(reader().pageTurningType(), type);
        EXPECT_EQ(reader().indicator()->text(), "1 of 30");
        EXPECT_FALSE(reader().activityIndicator());
        EXPECT_TRUE(reader().keyPressed(ui::Key::PageDown));
        EXPECT_EQ(reader().currentPage(), 1);
        // Page 8 is a stop on the way: PageDown then moves to 9, and the view of 7, made as a
        // neighbour of 8, is still kept because it is just two pages away.
        reader().gotoPage(8, false);
        EXPECT_TRUE(reader().keyPressed(ui::Key::PageDown));
        EXPECT_EQ(reader().currentPage(), 9);
        EXPECT_EQ(reader().indicator()->text(), "10 of 30");
        // Made on the way (8 before 9) and never beyond two pages away; continuous reads ahead.
        const std::vector<int> expected =
            type == 2 ? std::vector<int>{7, 8, 9, 10, 11} : std::vector<int>{7, 8, 9, 10};
        EXPECT_EQ(loadedPages(), expected);
        EXPECT_EQ(reader().canvas()->contentOffset(), reader().contentOfSetPageNo(9));
        // Clamped moves.
        reader().gotoPage(-5, false);
        // A page below the first is clamped to 0, and End goes to 29, the last of 30, which the
        // indicator counts as 30.
        EXPECT_EQ(reader().currentPage(), 0);
        EXPECT_TRUE(reader().keyPressed(ui::Key::End));
        EXPECT_EQ(reader().currentPage(), 29);
        EXPECT_EQ(reader().indicator()->text(), "30 of 30");
        // A jump wins over a scroll still under way.
        reader().gotoPage(20, true);
        reader().gotoPage(3, false);
        // A condition that is never true makes this a plain wait of 0.8 seconds with the run loop
        // turning. A scroll to page 20 that had survived the second jump would have time to move
        // the reader off page 3.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.8);
        EXPECT_EQ(reader().currentPage(), 3);
        EXPECT_EQ(reader().canvas()->contentOffset(), reader().contentOfSetPageNo(3));
        // Paging goes on from 3, so the abandoned target 20 has left nothing behind in the current
        // page either.
        EXPECT_TRUE(reader().keyPressed(ui::Key::PageDown));
        EXPECT_EQ(reader().currentPage(), 4);
        host->done();
        host.reset();
        // Lets the work queued by closing run before the next type opens its document.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    }
}

// Walks the prompt through a refusal and a success. A wrong password leads to an alert with the
// reason, and dismissing that brings the prompt back, so the user can try again without reopening
// the document.
TEST_F(Reader, PasswordPromptRejectsAWrongPasswordAndOpensWithTheRightOne) {
    const std::string folder = testsupport::makeTempDirectory("enc");
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", pages(3)));
    // qpdf takes the user password, the owner password and the key length in bits, so both
    // passwords are "secret". The tool has to be installed where the tests run, or this assertion
    // fails.
    ASSERT_TRUE(testsupport::run("qpdf --encrypt secret secret 256 -- " + folder + "/plain.pdf " + folder + "/Locked.pdf"));
    open(importFile(folder + "/Locked.pdf"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return visibleAlert() != nullptr; }, 30));
    ui::AlertView* prompt = visibleAlert();
    EXPECT_EQ(prompt->title(), "Password protected");
    EXPECT_EQ(prompt->alertViewStyle(), ui::AlertViewStyle::SecureTextInput);
    prompt->textFieldAtIndex(0)->setText("wrong");
    // Button 1 submits the text typed into the prompt. The first prompt is not used after this;
    // later steps ask visibleAlert() again.
    prompt->dismissWithClickedButtonIndex(1, false);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return visibleAlert() != nullptr; }));
    EXPECT_EQ(visibleAlert()->message(), "Invalid password. Try again");
    visibleAlert()->dismissWithClickedButtonIndex(0, false);
    // Waits for the title and not just for an alert, because the refusal dismissed on the line
    // before is an alert too and must not be taken for the prompt.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return visibleAlert() && visibleAlert()->title() == "Password protected"; }));
    visibleAlert()->textFieldAtIndex(0)->setText("secret");
    visibleAlert()->dismissWithClickedButtonIndex(1, false);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    EXPECT_TRUE(reader().hasValidPassword());
    EXPECT_EQ(reader().indicator()->text(), "1 of 3");
    host->done();
    // Checked before the host is reset, while reader() can still be called: done() itself has to
    // forget the password.
    EXPECT_FALSE(reader().hasValidPassword());
}

// Two kinds of damage, a file of no bytes and one with a PDF header but no PDF behind it, must end
// the same way: one message, the spinner stopped and, once the alert is answered, the reader gone
// and the delegate told.
TEST_F(Reader, DamagedPackageAlertsStopsTheSpinnerAndReturnsToTheLibrary) {
    struct Back : ZELDocumentHostDelegate {
        bool returned = false;
        void documentHostDidReturnLibrary(bool) override { returned = true; }
    } back;
    for (const char* damage : {"emptied", "garbage"}) {
        SCOPED_TRACE(damage);
        back.returned = false;
        const std::string package = importPDF(pages(2), std::string("Broken") + damage);
        const std::string pdf = package + "/Document.pdf";
        ASSERT_TRUE(foundation::fileExistsAtPath(pdf));
        // The package is damaged after the import, so the import itself sees a good file and the
        // failure belongs to the opening.
        ASSERT_TRUE(testpdf::write(pdf, std::string(damage) == "emptied" ? "" : "%PDF-1.4\nnot a pdf at all"));
        open(package);
        host->setDelegate(&back);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return visibleAlert() != nullptr; }, 30));
        EXPECT_EQ(visibleAlert()->message(), "Cannot open the pdf. File not found");
        // The indicator still exists here, unlike after a successful open, where
        // activityIndicator() is null; it must have stopped turning.
        EXPECT_FALSE(reader().activityIndicator()->isAnimating());
        visibleAlert()->dismissWithClickedButtonIndex(0, false);
        // The return to the library is reported through the delegate on a later turn of the run
        // loop, not from within the dismissal.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return back.returned; }));
        EXPECT_FALSE(root->presentedViewController());
        host->setDelegate(nullptr);
        host.reset();
    }
}

// The alert and the reader end in the reverse of the usual order: the reader is closed first and
// the alert is answered afterwards. An alert that kept a pointer to its delegate would then call
// an object that no longer exists.
TEST_F(Reader, AReaderClosedUnderItsOpenFailedAlertLeavesTheAlertHarmless) {
    const std::string package = importPDF(pages(2), "Gone");
    ASSERT_TRUE(testpdf::write(package + "/Document.pdf", ""));
    open(package);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return visibleAlert() != nullptr; }, 30));
    // The shared pointer keeps the alert alive past its reader, so that it can still be asked and
    // answered below.
    std::shared_ptr<ui::AlertView> alert = ui::AlertView::visibleAlerts().back();
    ASSERT_EQ(alert->message(), "Cannot open the pdf. File not found");
    // A weak pointer watches the reader without keeping it alive; a shared one would make the wait
    // for its end run out.
    std::weak_ptr<ui::ViewController> gone = reader().shared_from_this();
    host->setDelegate(nullptr);
    host->done();
    host.reset();
    // Dropping the host need not destroy the reader at once, as queued work may still hold it, so
    // its end is waited for.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return gone.expired(); }, 10));
    EXPECT_FALSE(alert->delegate());
    // Answered after the reader has gone: nothing reaches it.
    ASSERT_TRUE(alert->isVisible());
    alert->selectButtonAtIndex(0);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    EXPECT_FALSE(alert->isVisible());
}

// Closes the reader with renders still pending and checks the two things that must come through:
// the package is let go, and the page last shown is stored as an image that can be decoded. The
// stored image then serves the next opening.
TEST_F(Reader, ClosingWhilePagesRenderWritesADecodableSnapshotAndClosesThePackage) {
    const std::string package = importPDF(pages(30), "Busy");
    open(package);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    // Held weakly, so its expiry proves that neither the reader nor a pending render keeps the
    // package open.
    std::weak_ptr<ZELManagedDocument> managed = reader().managedDocument();
    reader().gotoPage(5, false);
    // Page 5 must have its image before the move to 6. The wait for a view and then for its
    // background image covers both the making of the view and its drawing.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] {
        ZELPDFPageView* v = reader().pageViewForPageNumber(5);
        return v && v->imageView()->backgroundImage();
    }, 30));
    // Page 6 is shown; the views made for 7 and 8 are still being drawn when the window closes.
    reader().keyPressed(ui::Key::PageDown);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] {
        ZELPDFPageView* v = reader().pageViewForPageNumber(6);
        return v && v->imageView()->backgroundImage();
    }, 30));
    // Asked for now, because the reader that knows the path is gone once the host is reset.
    const std::string snapshot = reader().snapshotPath(6);
    host->done();
    host.reset();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return managed.expired(); }, 30));
    // A second wait of its own: the end of the managed document does not show that the image file
    // has been written.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return foundation::fileExistsAtPath(snapshot); }, 10));
    auto image = graphics::Image::fromFile(snapshot);
    ASSERT_TRUE(image);
    // A file that decodes to a tiny image would not pass for a picture of the page.
    EXPECT_GT(image->pixelWidth(), 100);
    // Opening again shows that snapshot while the page renders.
    host = std::make_shared<ZELDocumentHostController>(package, "Busy", 6);
    // Asked for before the host is presented and before the run loop turns, so the image cannot
    // come from a fresh render of page 6.
    EXPECT_TRUE(host->reader()->snapshotImage());
}

}  // namespace

namespace {

// A tap in the page toggles the bar both ways, and the rest of the reader follows it: the right
// toolbar moves down by the height of the bar, 44, and the page label fades in and out with it.
TEST_F(Reader, ATapOnThePageTogglesTheTabBarAndThePageLabel) {
    open(importPDF(pages(3), "Tapped"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    EXPECT_TRUE(host->isTabbarHidden());
    EXPECT_EQ(reader().tabBarVisibleHeight(), 0);
    input->tap({300, 600});
    // The tap is acted on later than the call that sends it, so the state is waited for and not
    // read straight away.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !host->isTabbarHidden(); }));
    EXPECT_FALSE(host->tabBar()->isHidden());
    EXPECT_EQ(reader().tabBarVisibleHeight(), 44);
    EXPECT_EQ(reader().rightToolBar()->topPadding(), 44);
    // Lets the fade finish; in the middle of it alpha lies between 0 and 1 and the exact
    // comparison below would fail.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.4);
    EXPECT_EQ(reader().indicatorBox()->alpha(), 1);
    input->tap({300, 600});
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->isTabbarHidden(); }));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.4);
    EXPECT_EQ(reader().rightToolBar()->topPadding(), 0);
    EXPECT_EQ(reader().indicatorBox()->alpha(), 0);
}

}  // namespace

namespace {

// Choosing a tool commits the open editor before the next one is made, so at most one is active.
// The hints are counted separately, per tool and for the whole process, which is why a second
// document is opened at the end.
TEST_F(Reader, DispatchCommitsThePreviousEditorAndShowsEachHintOncePerRun) {
    // The setting disables the tips, so false turns them on.
    foundation::UserDefaults::standardUserDefaults().setBool(false, settings::kZELDisablePopupTips);
    // The record of hints already shown outlives a reader and a test, so without this the log
    // would depend on which tests ran earlier in the process.
    ZELDocumentController::resetHintsForTesting();
    open(importPDF(pages(2), "Tools"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    ASSERT_TRUE(reader().enableTips());
    reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagSquare);
    ZELAnnotationEditor* square = reader().activeAnnotationEditor();
    ASSERT_TRUE(square);
    // Held, so that the next editor cannot take its address.
    const auto held = square->shared_from_this();
    EXPECT_EQ(square->annotation()->subtype(), "Square");
    EXPECT_TRUE(square->annotation()->isEmpty());
    // The square is still empty, with no rectangle drawn, so there is nothing to undo yet.
    EXPECT_FALSE(reader().rightToolBar()->undoButton()->isEnabled());
    // A second tool: the square's editor is done first, then the oval's appears.
    reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagOval);
    ASSERT_TRUE(reader().activeAnnotationEditor());
    EXPECT_NE(reader().activeAnnotationEditor(), square);
    EXPECT_EQ(reader().activeAnnotationEditor()->annotation()->subtype(), "Circle");
    // Tags that build nothing only commit the open editor.
    reader().toolBarDidCallActionAtIndex(16);
    EXPECT_FALSE(reader().activeAnnotationEditor());
    reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagSquare);
    reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagFreeText);  // no editor yet for free text
    reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagCallout);
    // Six tags were sent and four hints are logged. Tag 16 has none, and the second square was
    // already hinted at. Free text and callout share their wording but count as two tools, so that
    // text appears twice.
    EXPECT_EQ(reader().toastLog(), (std::vector<std::string>{"Drag to make a rectangle", "Drag to make an oval",
                                                             "Drag a rectangle or Touch anywhere, and start typing.",
                                                             "Drag a rectangle or Touch anywhere, and start typing."}));
    host->done();
    host.reset();
    // Another document in the same run shows no hint again.
    open(importPDF(pages(2), "Tools2"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagSquare);
    // The log belongs to the new reader and starts out empty; the square's hint would be in it if
    // the record were kept per document.
    EXPECT_TRUE(reader().toastLog().empty());
    foundation::UserDefaults::standardUserDefaults().setBool(true, settings::kZELDisablePopupTips);
}

// Follows an annotation through add, undo and redo, comparing the page's annotation count and the
// two buttons after each step. The buttons mirror the history: after the add there is something to
// undo and nothing to redo, after the undo it is the other way round.
TEST_F(Reader, AnAnnotationAddedOnAPageIsUndoneAndRedoneFromTheToolBar) {
    open(importPDF(pages(2), "Undo"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    ZELPDFPageView* view = reader().currentPageView();
    ASSERT_TRUE(view);
    EXPECT_FALSE(reader().rightToolBar()->undoButton()->isEnabled());
    auto square = ZELAnnotationForTool(ZELAnnotationToolTagSquare, nullptr);
    // The annotation made for a tool starts without an area, so it is given one here, as a drag on
    // the page would do.
    square->setObject(ZELPDFArrayFromRect(graphics::Rect(100, 100, 50, 50)), "Rect");
    // Counted before the add, so the checks hold whatever annotations the page already has.
    const size_t before = view->page()->annotations().size();
    view->page()->addAnnotation(square);
    // The reader is told directly, in the place of a page view that has just finished a drawing;
    // the buttons are read after this call.
    reader().pageViewDidAddAnnotation(*view, square);
    EXPECT_TRUE(reader().rightToolBar()->undoButton()->isEnabled());
    EXPECT_FALSE(reader().rightToolBar()->redoButton()->isEnabled());
    reader().rightToolBar()->undoAction();
    EXPECT_EQ(view->page()->annotations().size(), before);
    EXPECT_FALSE(reader().rightToolBar()->undoButton()->isEnabled());
    EXPECT_TRUE(reader().rightToolBar()->redoButton()->isEnabled());
    reader().rightToolBar()->redoAction();
    EXPECT_EQ(view->page()->annotations().size(), before + 1);
    EXPECT_TRUE(reader().rightToolBar()->undoButton()->isEnabled());
}

// Goes through real input: the grabber is tapped to slide the bar out, the strip is scrolled with
// the wheel, and a tap on a thumbnail moves the reader. Positions are converted to window
// coordinates just before each input, because the views move.
TEST_F(Reader, TheThumbnailsPanelTakesTheReaderToATappedPage) {
    open(importPDF(pages(40), "Forty"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    ZELLeftToolBarController* bar = reader().leftToolbarController();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isShow());
    input->tap(bar->grabber()->convertPointToView({7, 30}, nullptr));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.4);
    ASSERT_TRUE(bar->thumbController() && bar->thumbController()->strip());
    ZELThumbnailScrollView* strip = bar->thumbController()->strip();
    // Wheel down until page 30's slot is in the ring, then tap it.
    ZELThumbnailView* thirty = nullptr;
    // At most 200 turns of the wheel, so a strip that does not scroll ends in the assertion below
    // and not in an endless loop.
    for (int i = 0; i < 200 && !thirty; ++i) {
        input->scrollWheel(strip->convertPointToView({100, 200}, nullptr), 0, 100);
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.01);
        // Position 29 is page 30. The views are reused for other positions while the strip
        // scrolls, so a view is taken by the position it holds now, and the strip has to have
        // reached page 27 or later as well.
        for (const auto& view : strip->thumbnailViews())
            if (view->position() == 29 && strip->page() >= 27) thirty = view.get();
    }
    ASSERT_TRUE(thirty);
    // The strip may still be moving after the last turn of the wheel. The point is converted after
    // it has settled, or the tap would land on a neighbour.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    input->tap(thirty->convertPointToView({75, 100}, nullptr));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().currentPage() == 29; }, 5));
    EXPECT_EQ(reader().indicator()->text(), "30 of 40");
    // The page number can change before the view for that page exists, so the view gets a wait of
    // its own.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().currentPageView() != nullptr; }, 5));
    EXPECT_EQ(reader().currentPageView()->pageNumber(), 29);
    // Escape slides the bar in.
    EXPECT_TRUE(reader().keyPressed(ui::Key::Escape));
    EXPECT_FALSE(bar->isShow());
}

// The history holds the pages that jumps started from. The first entry is page 0, the second page
// 19, so back leads from 3 to 19 and then to 0, where the button goes grey; the forward step
// returns to 19 and gives back something to do again.
TEST_F(Reader, LinkJumpsAreUndoneAndRedoneByThePageButtons) {
    open(importPDF(pages(40), "History"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    // The buttons are found by their place in the box, 2 for back and 3 for forward, so the count
    // is checked first; another subview would shift them.
    const auto& parts = reader().indicatorBox()->subviews();
    ASSERT_EQ(parts.size(), 4u);
    auto* back = dynamic_cast<ui::Button*>(parts[2].get());
    auto* forward = dynamic_cast<ui::Button*>(parts[3].get());
    ASSERT_TRUE(back && forward);
    EXPECT_FALSE(back->isEnabled());
    auto press = [&](ui::Button* button) {
        input->tap(button->convertPointToView({13, 13}, nullptr));
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.6);
    };
    // Choosing a page in the strip records nothing by itself, so the page being left, 0, is
    // registered first. The link below needs no such call: it records page 19 on its own.
    reader().bookmarkControllerRegisterForUndoPage();  // an outline entry to page 20
    reader().thumbnailScrollViewDidSelectPage(19);
    reader().pageViewAskToGotoPage(3);  // a link to page 4
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().currentPage() == 3; }, 5));
    EXPECT_TRUE(back->isEnabled());
    press(back);
    EXPECT_EQ(reader().currentPage(), 19);
    press(back);
    EXPECT_EQ(reader().currentPage(), 0);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(forward->isEnabled());
    reader().redoPage();  // where the mouse's forward button lands
    EXPECT_EQ(reader().currentPage(), 19);
    EXPECT_TRUE(back->isEnabled());
}

// Takes a bookmark from a selected word through the editor into the open panel, then closes the
// document and reads the bookmark back from its store.
TEST_F(Reader, ABookmarkFromASelectionIsListedAndSurvivesARestart) {
    const std::string package = importPDF(pages(8), "Marks");
    open(package);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    reader().thumbnailScrollViewDidSelectPage(2);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().currentPageView() != nullptr; }, 5));
    auto page = reader().currentPageView()->page();
    // The point is in page coordinates, which grow upwards from the bottom of the page, so 710 is
    // near the top, where the text stands.
    page->selectWordAtPoint({80, 710});
    ASSERT_TRUE(page->hasSelection());
    const std::string word = page->extractSelectionText();
    EXPECT_EQ(word, "Page");
    // The outline panel shows the bookmarks.
    ZELLeftToolBarController* bar = reader().leftToolbarController();
    // The panel is opened before the bookmark exists and stays open, so the entry found in it
    // later shows that it was refreshed and not just filled on opening.
    bar->showToolBar();
    bar->doBottomButtonClick(ZELLeftPanelOutline);
    auto* panel = dynamic_cast<ZELBookmarkController*>(bar->panel(ZELLeftPanelOutline));
    ASSERT_TRUE(panel);
    // Segment 1 lists the bookmarks; the other one is the document's own outline.
    panel->didChangeSegmentControl(1);
    EXPECT_TRUE(panel->outlines().empty());

    input->tap(reader().indicatorBox()->subviews()[1]->convertPointToView({13, 13}, nullptr));  // the bookmark button
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.6);
    auto* navigation = dynamic_cast<ui::NavigationController*>(reader().presentedViewController());
    ASSERT_TRUE(navigation);
    auto* editor = dynamic_cast<ZELBookmarkEditorController*>(navigation->topViewController());
    ASSERT_TRUE(editor);
    // The selected word is offered as the title, which is why the test types nothing.
    EXPECT_EQ(editor->titleField()->text(), word);
    editor->doDone();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.6);
    EXPECT_FALSE(reader().presentedViewController());
    ASSERT_EQ(panel->outlines().size(), 1u);
    // Rows show the page counted from 1, so page index 2 reads "P. 3".
    EXPECT_EQ(panel->rowText(0), "P. 3 - Page");

    // Closed and opened again: the bookmark is still there.
    host->setDelegate(nullptr);
    host->done();
    host.reset();
    // Gives the closing document time to write its store before the same package is opened again.
    // The panel and bar pointers belong to the closed reader and must not be used below this
    // point.
    testsupport::spinMainRunLoopUntil([] { return false; }, 1);
    open(package);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    // Read from the reopened document and not from a panel, so the answer comes from what was
    // stored.
    auto stored = reader().document()->loadBookmark();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->items().size(), 1u);
    EXPECT_EQ(stored->items()[0]->title(), "Page");
}

// A document without a form must say so; then one with a text field is reset. The field's value
// and its default differ, so the reset can be told from doing nothing.
TEST_F(Reader, TheFormResetPutsEveryFieldBackToItsDefault) {
    open(importPDF(pages(2), "NoForm"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    EXPECT_FALSE(reader().hasAcroForm());
    host->setDelegate(nullptr);
    host->done();
    host.reset();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);

    testpdf::Page page{.content = testpdf::textAt(72, 700, "Form")};
    // /V is the current value and /DV the one a reset goes back to. The widget and its field share
    // this one dictionary, as PDF allows for a field with a single widget.
    page.annots.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (typed) /DV (default) /Rect [72 600 300 630] >>");
    open(importPDF(testpdf::build({page}), "Form"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    ASSERT_TRUE(reader().hasAcroForm());
    reader().resetAllFormFields();
    auto form = std::dynamic_pointer_cast<ZELForm>(reader().document()->getAcroForm());
    ASSERT_TRUE(form);
    auto fields = form->allFields();
    // back() on an empty list would be undefined, so the test ends here if no field was found.
    ASSERT_FALSE(fields.empty());
    auto value = foundation::cast<foundation::String>(fields.back()->fieldValue());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->value(), "default");
}

}  // namespace

namespace {

// Going into the background marks the document as changed and starts a save that finishes on its
// own. The first check shows the document unchanged beforehand, so the mark can only come from
// leaving the foreground.
TEST_F(Reader, LeavingTheForegroundSavesTheDocumentInTheBackground) {
    open(importPDF(pages(2), "Background"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    auto document = reader().managedDocument();
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->hasUnsavedChanges());
    auto& application = ui::Application::sharedApplication();
    application.enterBackground();
    EXPECT_TRUE(document->hasUnsavedChanges());
    // The flag falls once the save is through, on a later turn of the run loop; reading it right
    // after enterBackground() still gives true.
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !document->hasUnsavedChanges(); }, 30));
    // The application object is shared by the tests of this process, so it is brought back to the
    // active state for those that follow.
    application.enterForeground();
    application.becomeActive();
}

}  // namespace

namespace {

// Compared as a beginning, so the rest of the message is free to change.
constexpr char kTipStart[] = "\xF0\x9F\x92\xA1 Feel missing any tools on the Right Toolbar?";

// Looks through all visible alerts and not just the top one, since the tip may lie beneath
// another.
bool tipShown() {
    for (auto& alert : ui::AlertView::visibleAlerts())
        if (alert->message().starts_with(kTipStart)) return true;
    return false;
}

TEST_F(Reader, TheFirstUseTipWaitsForTheFirstPageAndAppearsOnlyOnce) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The key records that the tip has been shown; without it the next opening counts as the first
    // use.
    defaults.removeObjectForKey(settings::kTutorialLongPressToolbar);
    const std::string package = importPDF(pages(3), "Tip");
    // Pages are drawn on the shared queue, one job at a time: a job ahead of them holds them back.
    std::atomic<bool> release{false};
    ZELOperationQueue::queueHighPriorityBlock([&release] {
        for (int i = 0; i < 3000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    open(package);
    // isReady() means the document is open, not that a page is drawn. The job ahead in the queue
    // keeps these two moments apart, and the tip has to wait for the second.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().isReady(); }, 30));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    EXPECT_FALSE(host->hasPage());
    EXPECT_FALSE(tipShown());
    // The tip must not be noted as shown before it appears, or a reader closed at this moment
    // would never show it.
    EXPECT_FALSE(defaults.objectForKey(settings::kTutorialLongPressToolbar));
    release = true;
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage() && tipShown(); }, 30));
    EXPECT_EQ(defaults.integerForKey(settings::kTutorialLongPressToolbar), 1);
    host->done();
    host.reset();
    // The first tip must be off the screen before the second opening, or tipShown() would find it
    // and report it as a new one.
    dismissAlertsAndSettle(0.2);

    open(package);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    // A tip that did come would need a moment to appear, so its absence is checked after a short
    // wait.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    EXPECT_FALSE(tipShown());
}

// A locked document draws no page until it is unlocked: its tip comes with the password prompt.
TEST_F(Reader, TheFirstUseTipOfALockedDocumentComesWithThePasswordPrompt) {
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kTutorialLongPressToolbar);
    const std::string folder = testsupport::makeTempDirectory("enc");
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", pages(2)));
    ASSERT_TRUE(testsupport::run("qpdf --encrypt secret secret 256 -- " + folder + "/plain.pdf " + folder + "/Tip.pdf"));
    open(importFile(folder + "/Tip.pdf"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return tipShown(); }, 30));
    // Nothing has been drawn, so here the tip cannot have been set off by a first page.
    EXPECT_FALSE(host->hasPage());
}

}  // namespace

namespace {

// A reader in a process of its own, on the same home, that draws a square while a page render
// holds the shared queue, tells of it in a file and waits to be killed.
class KilledReader : public Reader {
protected:
    // The child is given its parent's home through the environment, so both processes work on the
    // same library. Without the variable this is an ordinary Reader with a fresh home, which is
    // how the parent runs.
    void SetUp() override {
        const char* home = std::getenv("LUMORA_KILLED_READER_HOME");
        if (!home) return Reader::SetUp();
        unsetenv("LUMORA_CLOUD");
        setUpHomeAndWindow(home);
    }
};

// The prefix makes gtest leave this out of a normal run; the parent below starts it by name in a
// second process. It blocks the shared queue, draws a square, makes sure the page has it and only
// then writes the mark that lets the parent kill it.
TEST_F(KilledReader, DISABLED_DrawsASquareWhileAPageRenders) {
    const char* package = std::getenv("LUMORA_KILLED_READER_PACKAGE");
    const char* mark = std::getenv("LUMORA_KILLED_READER_MARK");
    if (!package || !mark) GTEST_SKIP() << "runs as the child of ASquareDrawnWhileAPageRendersOutlivesAKill";
    open(package);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    // A render that lasts longer than the test: every later job waits behind it.
    auto rendering = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared with the job by value, so it stays alive for as long as the job does,
    // even after the test body has returned.
    ZELOperationQueue::queueHighPriorityBlock([rendering] {
        *rendering = true;
        // Nobody fulfils the promise, so the wait lasts its full 90 seconds. The temporary promise
        // lives until the end of the statement and is not broken before then.
        std::promise<void>().get_future().wait_for(std::chrono::seconds(90));
    });
    // The job has to be running before the drawing starts; a save could otherwise slip into the
    // queue ahead of it and the test would prove nothing.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return rendering->load(); }, 30));
    reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagSquare);
    ASSERT_TRUE(reader().activeAnnotationEditor());
    input->drag({250, 400}, {450, 550}, 0.3, 12);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
    // Escape commits the open editor, which puts the square on the page.
    ASSERT_TRUE(input->pressKey(ui::Key::Escape));
    ASSERT_FALSE(reader().activeAnnotationEditor());
    bool shown = false;
    for (const auto& annotation : reader().currentPageView()->page()->annotations())
        shown = shown || annotation->subtype() == "Square";
    ASSERT_TRUE(shown);
    // Written in one step, so the parent cannot come upon a half-written mark.
    ASSERT_TRUE(foundation::writeFileAtomically(mark, std::vector<uint8_t>{'1'}));
    // Stays alive to be killed, but for less than the 90 seconds of the blocking job, so no save
    // waiting behind that job gets its turn in the meantime.
    testsupport::spinMainRunLoopUntil([] { return false; }, 60);
}

// An edit is stored when it is made, not once the renders ahead of a save are done: a process
// killed the moment its square is drawn keeps it.
TEST_F(KilledReader, ASquareDrawnWhileAPageRendersOutlivesAKill) {
    // The parent imports the package but does not open it until the child is dead, so the two
    // never have it open together.
    const std::string package = importPDF(pages(3), "Killed");
    const std::string mark = testsupport::makeTempDirectory("mark") + "/drawn";
    librarytest::ChildProcess child("KilledReader.DISABLED_DrawsASquareWhileAPageRenders",
                                    {{"LUMORA_KILLED_READER_HOME", home},
                                     {"LUMORA_KILLED_READER_PACKAGE", package},
                                     {"LUMORA_KILLED_READER_MARK", mark}});
    ASSERT_TRUE(child.started());
    // Waits up to 120 seconds for the mark and then kills the child, which leaves it no chance to
    // save while closing.
    ASSERT_TRUE(child.killOnceMarked(mark, 120)) << "the child ended before drawing its square";

    open(package);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    std::vector<std::string> kinds;
    for (const auto& annotation : reader().document()->loadPage(0)->annotations()) kinds.push_back(annotation->subtype());
    // The whole list is compared, so a square stored twice fails as well as one that was lost.
    EXPECT_EQ(kinds, std::vector<std::string>{"Square"});
}

}  // namespace

namespace {

// A search hit, a bookmark and a page-history entry made before a page is deleted lead to the
// page they were made for afterwards, chosen as the user does: the rows tapped, the back button.
TEST_F(Reader, HitsBookmarksAndHistoryFollowTheirPagesPastADelete) {
    open(importPDF(pages(8), "Follow"));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
    auto tapCentre = [&](ui::View& view) {
        input->tap(view.convertPointToView({view.bounds().size.width / 2, view.bounds().size.height / 2}, nullptr));
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.6);
    };
    // The file's page now shown, 1-based as its text says ("Page N").
    auto shownFilePage = [&] {
        // The number in the file stays with a page when others are deleted, while its index in the
        // document shifts. Comparing this number shows which page is really on screen; -1 stands
        // for no page yet.
        ZELPDFPageView* view = reader().currentPageView();
        return view && view->page() ? view->page()->pageNoInFile() + 1 : -1;
    };
    ZELLeftToolBarController* bar = reader().leftToolbarController();
    ASSERT_TRUE(bar);
    bar->showToolBar(false);

    // A search for page 6's text: one hit.
    bar->doBottomButtonClick(ZELLeftPanelSearch);
    auto* search = dynamic_cast<ZELSearchViewController*>(bar->panel(ZELLeftPanelSearch));
    ASSERT_TRUE(search);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    tapCentre(*search->searchBar());
    // With 8 pages the text occurs once; from 60 pages on, "Page 60" would match too.
    ASSERT_TRUE(input->typeText("Page 6"));
    ASSERT_TRUE(input->pressKey(ui::HeadlessHost::EditKey::Return));
    // Both conditions are needed: before the search starts it is not searching either, but it has
    // no results yet.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !search->isSearching() && !search->searchResult().empty(); }, 30));
    ASSERT_EQ(search->searchResult().size(), 1u);

    // A bookmark on page 7.
    reader().thumbnailScrollViewDidSelectPage(6);
    // The page view may arrive after the jump, and the bookmark button marks the page that is
    // shown.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shownFilePage() == 7; }, 5));
    tapCentre(*reader().indicatorBox()->subviews()[1]);  // the bookmark button
    auto* navigation = dynamic_cast<ui::NavigationController*>(reader().presentedViewController());
    ASSERT_TRUE(navigation);
    auto* editor = dynamic_cast<ZELBookmarkEditorController*>(navigation->topViewController());
    ASSERT_TRUE(editor);
    tapCentre(*editor->titleField());
    ASSERT_TRUE(input->typeText("Seven"));
    editor->doDone();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.6);

    // From page 4 to the bookmark: page 4 goes into the history.
    reader().thumbnailScrollViewDidSelectPage(3);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shownFilePage() == 4; }, 5));
    bar->doBottomButtonClick(ZELLeftPanelOutline);
    auto* marks = dynamic_cast<ZELBookmarkController*>(bar->panel(ZELLeftPanelOutline));
    ASSERT_TRUE(marks);
    marks->didChangeSegmentControl(1);
    ASSERT_EQ(marks->outlines().size(), 1u);
    // The ASSERT macros return from the function they stand in, so here they leave just the
    // lambda; the callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well. The table
    // is laid out first so that a cell for the row exists.
    auto tapRow = [&](ui::TableView* table) {
        ASSERT_TRUE(table);
        table->layoutIfNeeded();
        ui::TableViewCell* cell = table->cellForRowAtIndexPath({0, 0});
        ASSERT_TRUE(cell);
        tapCentre(*cell);
    };
    ASSERT_NO_FATAL_FAILURE(tapRow(marks->tableView()));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shownFilePage() == 7; }, 5));

    // Page 2 deleted: every page after it moves one place up.
    reader().document()->deletePage(1);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    ASSERT_EQ(reader().document()->pageCount(), 7);
    // The label follows the new place in the document, so the bookmark made on "Page 7" now reads
    // "P. 6".
    EXPECT_EQ(marks->rowText(0), "P. 6 - Seven");

    bar->doBottomButtonClick(ZELLeftPanelSearch);
    ASSERT_EQ(search->searchResult().size(), 1u);
    // The results found before the delete are kept and renumbered; no new search is run.
    EXPECT_EQ(search->searchResult()[0]->page(), 4u);
    ASSERT_NO_FATAL_FAILURE(tapRow(search->tableView()));
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shownFilePage() == 6; }, 5)) << shownFilePage();
    EXPECT_EQ(reader().currentPage(), 4);

    bar->doBottomButtonClick(ZELLeftPanelOutline);
    ASSERT_NO_FATAL_FAILURE(tapRow(marks->tableView()));
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shownFilePage() == 7; }, 5)) << shownFilePage();
    EXPECT_EQ(reader().currentPage(), 5);

    // Back: to page 6, where the last jump started, then to page 4, where the first did.
    auto* back = dynamic_cast<ui::Button*>(reader().indicatorBox()->subviews()[2].get());
    ASSERT_TRUE(back);
    tapCentre(*back);
    EXPECT_EQ(shownFilePage(), 6);
    // The second step leads to page 4 and not to page 7, where the search hit was tapped: that
    // jump left no entry, while both taps on the bookmark did. The entry for page 4 was made at
    // index 3 and now resolves to 2.
    tapCentre(*back);
    EXPECT_EQ(shownFilePage(), 4);
    EXPECT_EQ(reader().currentPage(), 2);
}

}  // namespace
