// Addresses from the document through the reader: every one shown before it is opened, only
// http, https and mailto opened (with a recording launcher), mail with the document attached,
// print, the dictionary screen, and the create-link screen for a link made over text.
#include <gtest/gtest.h>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/links/ZELCreateLinkController.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/String.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/SystemOpener.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ReferenceLibrary.h"
#include "viewer/document/ReaderTestSupport.h"
#include "viewer/document/ZELDocumentHostController.h"

namespace {

using foundation::localizedString;

// Takes the host's place as the reader's delegate. Mail and print requests are kept for the
// checks; the tab bar and page questions get fixed answers, and the other calls do nothing.
struct RecordingDelegate : ZELDocumentDelegate {
    void documentControllerDidShowHideTabar() override {}
    bool isTabbarHidden() const override { return true; }
    float tabBarHeight() const override { return 0; }
    void hideTabbar() override {}
    int selectedPage(const ZELDocumentController&) const override { return 0; }
    void setSelectedPage(const ZELDocumentController&, int) override {}
    void documentControllerAskToReturnLibrary() override {}
    void documentControllerSendEmail(const std::string& path, const std::string& mailto) override {
        // Path and address are joined by one space, so a single string comparison checks both the
        // attached document and the address.
        mails.push_back(path + " " + mailto);
    }
    void documentControllerPrintDocument() override { ++prints; }
    std::vector<std::string> mails;
    int prints = 0;
};

// Opens a three-page document in a reader whose two ways out are recorded: programs started go to
// `launched`, and mail and print requests go to `recorder`. The run loop keeps its real clock
// here, so tests wait by spinning it.
class Links : public readertest::ReaderWindowTest {
protected:
    void SetUp() override {
        unsetenv("LUMORA_CLOUD");
        setUpHomeAndWindow(testsupport::makeTempDirectory("home"));
        // The launcher records the argument list and reports success without starting a program.
        // It captures the fixture, so TearDown has to replace it before the fixture is destroyed.
        foundation::setSystemLauncher([this](const std::vector<std::string>& argv) {
            launched.push_back(argv);
            return true;
        });
        host = std::make_shared<ZELDocumentHostController>(importPDF(testpdf::numberedPages(3), "Links"), "Doc");
        root->presentViewController(host, false);
        // The page appears asynchronously; the tests use the reader and its page views at once, so
        // set-up fails here if no page shows within 30 seconds.
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
        // Set after the page shows, which leaves the host as the delegate while the document
        // opens.
        reader().setDelegate(&recorder);
    }
    void TearDown() override {
        foundation::setSystemLauncher({});
        ui::ReferenceLibrary::removeAllTerms();
        // The reader gets its host back as delegate before done(), so closing does not go through
        // the recorder. The commas put all three calls under the one null check, which matters
        // when set-up stopped early.
        if (host) reader().setDelegate(host.get()), host->setDelegate(nullptr), host->done();
        host.reset();
        dismissAlertsAndSettle(0.2);
        closeWindow();
    }
    ZELDocumentController& reader() { return *host->reader(); }
    // The one alert shown now; null when there is none or more than one.
    static ui::AlertView* onlyAlert() {
        // The list is a local copy and the result a raw pointer, so the pointer is good only while
        // the alert itself lives; callers look it up again after answering.
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.size() == 1 ? alerts[0].get() : nullptr;
    }

    std::shared_ptr<ZELDocumentHostController> host;
    RecordingDelegate recorder;
    std::vector<std::vector<std::string>> launched;
};

}  // namespace

TEST_F(Links, RefusedAddressesStartNothing) {
    // Besides plainly foreign schemes, the list has a script address with a leading blank and
    // mixed case, and "httpx", which would pass a check that merely compared the first four
    // letters with "http".
    for (const char* address : {"file:///etc/passwd", "javascript:alert(document.cookie)", " JavaScript:void(0)",
                                "httpx://example.com", "data:text/html,<b>x</b>", "tel:+15551234"}) {
        SCOPED_TRACE(address);
        reader().pageViewAskToGotoWeb(address);
        ui::AlertView* alert = onlyAlert();
        ASSERT_TRUE(alert);
        // Ten characters of the message, "This link " in English, are enough to recognise it and
        // stop well before the %@ that the address replaces.
        EXPECT_NE(alert->message().find(localizedString("This link is not opened: %@").substr(0, 10)), std::string::npos);
        EXPECT_EQ(alert->numberOfButtons(), 1);
        // Closes the alert; left open, it would make the next round find two and onlyAlert()
        // return null.
        alert->selectButtonAtIndex(0);
    }
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(recorder.mails.empty());
}

TEST_F(Links, WebAddressesAreShownThenOpenedByTheDesktop) {
    struct Case {
        const char* text;
        std::string url;
        int button;  // 0 cancel, 1 "Use Safari"
    } cases[] = {
        {"https://example.com/a?b=1&c=2", "https://example.com/a?b=1&c=2", 1},
        {"example.com/page", "http://example.com/page", 1},
        {"http://example.com/no", "http://example.com/no", 0},
    };
    // Grows along with `launched`, which is not cleared between rounds: one entry after the first
    // case, two after the second and still two after the third.
    std::vector<std::vector<std::string>> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reader().openURILink(c.text);
        ui::AlertView* alert = onlyAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), localizedString("Open") + " " + c.url);
        EXPECT_EQ(alert->buttonTitleAtIndex(1), localizedString("Use Safari"));
        EXPECT_EQ(alert->numberOfButtons(), 2);  // no in-app browser here
        EXPECT_EQ(launched, expected);  // nothing before the answer
        alert->selectButtonAtIndex(c.button);
        // Program and address are separate arguments, so the "&" in the first address stays part
        // of the address.
        if (c.button == 1) expected.push_back({"xdg-open", c.url});
        EXPECT_EQ(launched, expected);
    }
}

TEST_F(Links, MailAddressesGoToTheComposerOrTheMailProgram) {
    // The address has a second recipient in its cc field; the alert has to name both before the
    // user answers.
    const std::string address = "mailto:a@example.com?cc=b@example.com&subject=Hi";
    reader().openURILink(address);
    ui::AlertView* alert = onlyAlert();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("a@example.com"), std::string::npos);
    EXPECT_NE(alert->message().find("b@example.com"), std::string::npos);
    alert->selectButtonAtIndex(1);  // "Yes": the document attached
    EXPECT_EQ(recorder.mails, std::vector<std::string>{reader().documentPath() + " " + address});
    EXPECT_TRUE(launched.empty());

    reader().openURILink(address);
    ASSERT_TRUE(onlyAlert());
    onlyAlert()->selectButtonAtIndex(0);  // "No": the mail program gets the whole address
    // The whole list is compared, so this also shows that the earlier "Yes" started no program.
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"xdg-open", address}}));

    // Submission by mail and print reach the window; other schemes mail nothing.
    reader().openEmailURILink("https://example.com");
    reader().openEmailURILink("mailto:c@example.com");
    EXPECT_EQ(recorder.mails.back(), reader().documentPath() + " mailto:c@example.com");
    // Two in all: one from the "Yes" above and one from the direct call. Neither the "No" answer
    // nor the https address added any.
    EXPECT_EQ(recorder.mails.size(), 2u);
    reader().printDocument();
    EXPECT_EQ(recorder.prints, 1);
}

TEST_F(Links, DefineShowsTheDictionaryScreen) {
    // Terms are shared by the whole process, so TearDown removes them. The second term is not
    // added, which leads to the "No definition found." text.
    ui::ReferenceLibrary::addTerm("page", "A side of a sheet.");
    struct Case {
        ui::UserInterfaceIdiom idiom;
        std::string term, text;
    } cases[] = {
        {ui::UserInterfaceIdiom::Pad, "page", "A side of a sheet."},
        {ui::UserInterfaceIdiom::Phone, "zyzzyva", localizedString("No definition found.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        // Set before the call, because the reader picks popover or modal screen from the current
        // idiom. The next fixture's set-up resets the device.
        ui::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        reader().pageViewShowDefine(c.term, {10, 10, 40, 20}, *reader().view());
        // A popover on the pad layout, a modal screen on the phone layout.
        ui::ViewController* shown = c.idiom == ui::UserInterfaceIdiom::Pad
                                        ? (reader().popoverController() ? reader().popoverController()->contentViewController() : nullptr)
                                        : reader().presentedViewController();
        auto* navigation = dynamic_cast<ui::NavigationController*>(shown);
        ASSERT_TRUE(navigation);
        auto* screen = dynamic_cast<ui::ReferenceLibraryViewController*>(navigation->topViewController());
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->term(), c.term);
        EXPECT_EQ(screen->definitionText(), c.text);
        // Closed the same way it was shown, and without animation, so that nothing from the pad
        // round is still up in the phone round.
        if (c.idiom == ui::UserInterfaceIdiom::Pad) reader().dismissPopover(false);
        else reader().dismissViewControllerAnimated(false);
    }
}

TEST_F(Links, ANewLinkIsWrittenByDoneAndTakenAwayByClose) {
    ZELPDFPageView* pageView = reader().pageViewForPageNumber(0);
    ASSERT_TRUE(pageView && pageView->page());
    auto page = pageView->page();
    // Adds the link to the page first and then reports it to the reader, which answers by
    // presenting the create-link screen. The screen in the pair is null if something else, or
    // nothing, was presented.
    auto makeLink = [&] {
        auto link = ZELAnnotationBuilder::linkAnnotationWithRect({72, 600, 100, 30}, nullptr, page,
                                                                 graphics::Color::rgb(0.5f, 0.5f, 0.5f, 1), 1);
        page->addAnnotation(link);
        reader().pageViewDidCreateLinkAnnotation(*pageView, link);
        auto* navigation = dynamic_cast<ui::NavigationController*>(reader().presentedViewController());
        auto* screen = navigation ? dynamic_cast<ZELCreateLinkController*>(navigation->topViewController()) : nullptr;
        return std::make_pair(link, screen);
    };
    // Compares pointers, not contents: both links made here have the same rectangle and colour, so
    // a comparison by value could not tell them apart.
    auto onPage = [&](const ZELPDFAnnotationPtr& link) {
        for (const auto& annotation : page->annotations())
            if (annotation == link) return true;
        return false;
    };

    auto [kept, screen] = makeLink();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), localizedString("Create Link"));
    // On the first of three pages: four rows, the fourth going to the next page.
    screen->view();
    EXPECT_EQ(screen->actionRows(), (std::vector<std::pair<std::string, std::string>>{
                                        {ZELCreateLinkController::kGoToPage, "1"},
                                        {ZELCreateLinkController::kFirstPage, "1"},
                                        {ZELCreateLinkController::kLastPage, "3"},
                                        {ZELCreateLinkController::kNextPage, "2"}}));
    // Both choices are made before Done writes them to the link; this one is checked below as a
    // border width of 0.
    screen->setVisible(false);
    screen->chooseRow(ZELCreateLinkController::kLastPage);
    screen->doDone();
    // The condition is never true, so this is a plain half-second wait. It lets the screen go away
    // before makeLink() looks at the presented controller again.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    EXPECT_TRUE(onPage(kept));
    auto action = foundation::cast<foundation::Dictionary>(kept->objectForKey("A"));
    ASSERT_TRUE(action);
    // A named action stores no page number, so the link still leads to the last page when the page
    // count changes.
    EXPECT_EQ(*foundation::textOf(action->objectForKey("N")), "LastPage");
    auto border = foundation::cast<foundation::Array>(kept->objectForKey("Border"));
    ASSERT_TRUE(border && border->count() == 3);
    // The third number of a Border array is the line width, and 0 means no border is drawn.
    EXPECT_EQ(foundation::cast<foundation::Number>(border->objectAtIndex(2))->doubleValue(), 0);
    EXPECT_TRUE(reader().undoManager().canUndo());

    auto [dropped, second] = makeLink();
    ASSERT_TRUE(second);
    second->doCancel();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    EXPECT_FALSE(onPage(dropped));
    // Cancelling the second link must take away that one alone, not the link finished before it.
    EXPECT_TRUE(onPage(kept));
}

TEST_F(Links, ActionRowsFollowTheLinksPage) {
    using L = ZELCreateLinkController;
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // Rows show page numbers counted from one, while loadPage() and pageNumber() count from zero.
    // Index 1 is page 2 of 3, so next is "3" and previous is "1"; on the last page the next-page
    // row is left out.
    const Rows middle = {{L::kGoToPage, "2"}, {L::kFirstPage, "1"}, {L::kLastPage, "3"}, {L::kNextPage, "3"}, {L::kPreviousPage, "1"}};
    const Rows last = {{L::kGoToPage, "3"}, {L::kFirstPage, "1"}, {L::kLastPage, "3"}, {L::kPreviousPage, "2"}};
    for (const auto& [page, rows] : std::vector<std::pair<int, Rows>>{{1, middle}, {2, last}}) {
        SCOPED_TRACE(page);
        L screen(reader().document()->loadPage(page), nullptr, false);
        EXPECT_EQ(screen.actionRows(), rows);
        // A typed page beyond the end is the last page; zero is the first.
        screen.applyTypedPage("40");
        // "40" is cut to the last of three pages, index 2.
        EXPECT_EQ(screen.pageNumber(), 2);
        screen.applyTypedPage("0");
        EXPECT_EQ(screen.pageNumber(), 0);
        // An empty address keeps the choice made before.
        screen.chooseRow(L::kLastPage);
        // Blanks count as empty: the web address stays "" and the last-page choice made just
        // before survives.
        screen.applyURLText("   ");
        EXPECT_EQ(screen.linkAction(), L::kLastPage);
        EXPECT_EQ(screen.webLink(), "");
    }
}

// A link whose target page was deleted, or whose named destination the file does not have, opens
// its editor on the default choices: the link's own page, never a "not found" page number.
TEST_F(Links, ALinkWithoutATargetPageOpensItsEditorOnTheDefaults) {
    using L = ZELCreateLinkController;
    using Rows = std::vector<std::pair<std::string, std::string>>;
    ZELPDFPageView* pageView = reader().pageViewForPageNumber(0);
    ASSERT_TRUE(pageView && pageView->page());
    auto page = pageView->page();
    // Looked up afresh at each use, since the screen goes away after Done or Cancel and a kept
    // pointer would dangle.
    auto linkScreen = [&]() -> L* {
        auto* navigation = dynamic_cast<ui::NavigationController*>(reader().presentedViewController());
        return navigation ? dynamic_cast<L*>(navigation->topViewController()) : nullptr;
    };
    // A link to the last page, made through the create-link screen.
    auto toLast = ZELAnnotationBuilder::linkAnnotationWithRect({72, 600, 100, 30}, nullptr, page,
                                                               graphics::Color::rgb(0.5f, 0.5f, 0.5f, 1), 1);
    page->addAnnotation(toLast);
    reader().pageViewDidCreateLinkAnnotation(*pageView, toLast);
    ASSERT_TRUE(linkScreen());
    // Typed numbers count from one, so "3" is index 2, the page deleted below.
    linkScreen()->applyTypedPage("3");
    linkScreen()->doDone();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    // A link to a named destination the file does not define.
    auto named = ZELAnnotationBuilder::linkAnnotationWithRect({72, 500, 100, 30}, nullptr, page,
                                                              graphics::Color::rgb(0.5f, 0.5f, 0.5f, 1), 1);
    // A go-to action whose destination is a name instead of a page; the name "nowhere" has no
    // entry in the document, so looking it up yields no page.
    auto goTo = foundation::Dictionary::make();
    goTo->setObject(foundation::String::make("GoTo"), "S");
    goTo->setObject(foundation::String::make("nowhere"), "D");
    named->setObject(goTo, "A");
    page->addAnnotation(named);
    reader().document()->deletePage(2);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    // The page views are made again for the new page count at the canvas's next scroll.
    reader().scrollViewDidScroll(*reader().canvas());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().pageViewForPageNumber(0) != nullptr; }, 10));
    // The views were made again, so the pointer taken at the start must not be used any longer.
    pageView = reader().pageViewForPageNumber(0);

    // Two pages are left and both links lie on the first, so the last page and the next page are
    // both "2".
    const Rows defaults = {{L::kGoToPage, "1"}, {L::kFirstPage, "1"}, {L::kLastPage, "2"}, {L::kNextPage, "2"}};
    for (const auto& [what, link] : std::vector<std::pair<const char*, ZELPDFAnnotationPtr>>{{"deleted page", toLast},
                                                                                             {"unknown name", named}}) {
        SCOPED_TRACE(what);
        // A tap on the link starts its editor, and the editor's edit command then opens the
        // create-link screen on the existing link.
        reader().pageViewDidTapOnAnnotation(*pageView, link);
        ASSERT_TRUE(reader().activeAnnotationEditor());
        reader().activeAnnotationEditor()->doEditLink();
        L* screen = linkScreen();
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->isEditing());
        EXPECT_EQ(screen->linkAction(), L::kGoToPage);
        // Index 0 is the page the link lies on, used because neither link leads to a page any
        // more.
        EXPECT_EQ(screen->pageNumber(), 0);
        screen->view();
        EXPECT_EQ(screen->actionRows(), defaults);
        screen->doCancel();
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
        // Cancelling the screen may leave the link's editor active; it is ended here so that the
        // next round's tap starts with none.
        if (auto* editor = reader().activeAnnotationEditor()) editor->doDone();
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    }
}
