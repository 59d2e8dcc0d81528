/*
 * Drives a page view with simulated taps, long presses and menu choices, and checks what reaches
 * the viewer, the controller and the page's annotations. A test opens a PDF from a fresh folder,
 * shows a page in the test window, gives places in page coordinates and has them converted to
 * window coordinates for the touch. What comes back is read from the viewer's log, from the shared
 * menu and from the page's own lists. Pasteboard, user defaults, reference terms and operation
 * queue are process-wide, so they are set up and cleaned around the tests. A page view must have
 * finished loading and background rendering before a tap can reach an annotation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

#include "PDFEngines/BridgeTestPDF.h"
#include "PDFEngines/ExportChecks.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "app/settings/UserDefaultsKeys.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "forms/ZELForm.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ReferenceLibrary.h"
#include "platform/graphics/Context.h"
#include "support/StyledFormPDF.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"
#include "tools/style/ZELToolStyleDefaults.h"

using graphics::Point;
using graphics::Rect;
using pageviewtest::centre;
using pageviewtest::Strings;
using pageviewtest::textFile;
using OpenedFile = pageviewtest::Opened;

namespace {

// Page 3 of 3 (300 x 200), written by hand: links with named actions, a script link, a link
// past the last page and a sound note.
std::string handWrittenFile() {
    // `target` is raw PDF text placed inside the dictionary, so a caller can pass either an /A
    // action or a /Dest.
    const auto link = [](const std::string& rect, const std::string& target) {
        return "<< /Type /Annot /Subtype /Link /Rect [" + rect + "] /Border [0 0 0] " + target + " >>";
    };
    const auto named = [&](const std::string& rect, const std::string& name) {
        return link(rect, "/A << /S /Named /N /" + name + " >>");
    };
    // Objects are numbered by their place in this list, starting at 1: the pages are 3 to 5, the
    // links 6 to 12, the sound note 13 and its stream 14. The references are written out by hand,
    // so an object inserted in the middle means renumbering /Annots, /Kids and /Sound.
    return bridgepdf::write(
        bridgepdf::build({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] "
            "/Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R] >>",
            named("10 150 50 190", "NextPage"),
            named("60 150 100 190", "PreviousPage"),
            named("110 150 150 190", "FirstPage"),
            named("160 150 200 190", "LastPage"),
            named("210 150 250 190", "Bogus"),
            link("10 100 50 140", "/A << /S /JavaScript /JS (app.alert(1)) >>"),
            link("60 100 100 140", "/Dest [99 /Fit]"),
            "<< /Type /Annot /Subtype /Sound /Rect [100 50 120 70] /Sound 14 0 R >>",
            bridgepdf::stream("/Type /Sound /R 8000 /C 1 /B 8 /E /ALaw", std::string(8, '\xD5')),
        }),
        "hand.pdf");
}

// Adds to the window fixture the steps these tests share: show a page and wait for it, tap a page
// point, read the menu and choose from it, select words. The helpers work on the fixture's `view`,
// so `show` has to come first, unless a test builds the view itself.
class PageViewTouchesTest : public pageviewtest::PageViewWindowTest {
protected:
    // The recording flag and the highlight style are written to the shared user defaults by some
    // tests. Left there, they would change what a later test sees, such as the colour of a new
    // highlight or the answer to a tap on a sound note.
    void TearDown() override {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(settings::kRecording_Sound);
        defaults.removeObjectForKey(ZELToolStyleDefaults::toolbarName(*ZELPDFAnnotation::makeWithSubtype("Highlight")));
        PageViewWindowTest::TearDown();
    }

    // A view showing the page at zoom 1, the test's viewer as its delegate, once loaded.
    std::shared_ptr<ZELPDFPageView> show(const std::shared_ptr<ZELPDFPage>& page) {
        // The frame has the size of the media box, so at zoom 1 the whole page fits and a page
        // unit is one point on screen.
        view = std::make_shared<ZELPDFPageView>(Rect({0, 0}, page->pageMediabox().size), page, &controller);
        view->setPageDelegate(&viewer);
        window->addSubview(view);
        view->loadPage();
        // Loading finishes through the main run loop, so the loop is spun here. Returning earlier
        // would let a test tap a page that does not answer for its annotations yet.
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return view->pageIsLoaded(); }));
        return view;
    }
    // A page point in the window.
    Point onScreen(Point pagePoint) const {
        // A rectangle of no size is converted because its origin is the point itself whichever way
        // the y axis turns. The result follows the current zoom and scroll position, and the
        // second step takes it from the view to the window.
        return view->convertPointToView(view->convertPageRectToScreenRect(Rect(pagePoint, {0, 0})).origin,
                                        window.get());
    }
    // The log is emptied first, so the answer holds just what this tap reported. An empty answer
    // means the viewer was told nothing, which is what a tap that opens a link menu or clears a
    // selection gives.
    Strings tapAt(Point pagePoint, int taps = 1) {
        viewer.log.clear();
        host->tap(onScreen(pagePoint), taps);
        ui::HeadlessHost::advance(0.5);  // the double tap fails, the single tap is recognised
        return viewer.log;
    }
    static Strings menuTitles() {
        Strings titles;
        for (const auto& item : ui::MenuController::sharedMenuController().itemsToShow()) titles.push_back(item.title);
        return titles;
    }
    // Taps the shown menu's item with that title.
    void choose(const std::string& title) {
        // A failed ASSERT in here leaves this helper but not the test that called it, so later
        // expectations of the test may fail as a consequence.
        auto& menu = ui::MenuController::sharedMenuController();
        ASSERT_TRUE(menu.isMenuVisible());
        const Strings titles = menuTitles();
        const auto at = std::find(titles.begin(), titles.end(), title);
        ASSERT_NE(at, titles.end()) << title;
        // Titles and frames run in the same order, so the index of the title picks the frame to
        // tap.
        const Rect frame = menu.itemFrames().at(at - titles.begin());
        // Cleared before the tap, so that the log afterwards holds only what the chosen item
        // reported.
        viewer.log.clear();
        host->tap(centre(frame));
        ui::HeadlessHost::advance(0.5);
        EXPECT_FALSE(menu.isMenuVisible());
    }
    // Selects from the word `first` to the word `last` and shows the selection menu.
    void select(ZELPDFPage& page, const Rect& first, const Rect& last) {
        // Both ends are picked by the centre of their word boxes. For a single word, first and
        // last are the same box and the extending step is skipped.
        page.selectWordAtPoint(centre(first));
        if (last != first) page.selectUpToWordAtPoint(centre(last));
        ASSERT_TRUE(page.hasSelection());
        view->showActionMenuInSelectionArea();
    }
};

const std::map<std::string, Rect>& words() {
    // Computed once per process, since it runs an external program. 792 is the page height:
    // pdftotext measures y from the top, and the height turns it into page space, as the taps
    // need.
    static const auto boxes = pageviewtest::wordBoxes(textFile(), 792);
    return boxes;
}

// Checks which of several things under a finger gets the tap: a writable field, an annotation or
// the bare page.
TEST_F(PageViewTouchesTest, TapsReachWidgetsAnnotationsAndThePageInOrder) {
    OpenedFile opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page);
    // The field "name" has the corners (72, 300) and (272, 330), hence a size of 200 x 30 in the
    // report. The point (110, 215) lies both in the read-only field and in the note at [100, 205,
    // 120, 225], and the note is reported. At (250, 215) only the read-only field is there, and
    // the tap counts as one on the page.
    const struct {
        const char* what;
        Point point;
        Strings reported;
    } cases[] = {
        {"bare page", {500, 100}, {"page"}},
        {"square", {350, 450}, {"Square"}},
        {"ink stroke", {150, 150}, {"Ink"}},
        {"text field", {150, 315}, {"widget " + graphics::toString(Rect({72, 300}, {200, 30}))}},
        {"read-only field over a note", {110, 215}, {"Text"}},
        {"read-only field alone", {250, 215}, {"page"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tapAt(c.point), c.reported);
    }

    // With a selection a tap only clears it; the next one reaches the square.
    page->selectWordAtPoint(centre(words().at("Bravo")));
    // Makes sure that there is a selection to clear; without one the empty report expected next
    // would prove nothing.
    ASSERT_TRUE(page->hasSelection());
    EXPECT_EQ(tapAt({350, 450}), Strings{});
    EXPECT_FALSE(page->hasSelection());
    EXPECT_EQ(tapAt({350, 450}), Strings{"Square"});
}

TEST_F(PageViewTouchesTest, ThePageShowsAfterItsFirstLoadOffTheMainThreadWhichNeverWaitsForIt) {
    OpenedFile opened(textFile());
    pageviewtest::WithTestEngine tested(opened);
    // Set before the page is loaded, so that the first read of its annotations on the queue stops
    // and stays there until the flag is cleared.
    tested.engine->holdAnnotations = true;
    auto page = tested.document->loadPage(0);
    // The view is put together here because `show` waits until the page is loaded, which cannot
    // happen while the engine holds the annotations.
    view = std::make_shared<ZELPDFPageView>(Rect({0, 0}, page->pageMediabox().size), page, &controller);
    view->setPageDelegate(&viewer);
    window->addSubview(view);
    view->loadPage(true);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return tested.engine->annotationsHeld.load(); }));
    // The queue is inside the page's first load: the page's lock is free, the page not shown,
    // and taps and redraws on the main thread go on without the annotations.
    ASSERT_TRUE(page->pageLock().try_lock());
    // Taking the lock was only a probe. It is given back at once so that the load on the queue and
    // the taps below can have it.
    page->pageLock().unlock();
    EXPECT_FALSE(view->pageIsLoaded());
    EXPECT_EQ(tapAt({350, 450}), Strings{"page"});
    EXPECT_EQ(tapAt({150, 315}), Strings{"page"});
    // A redraw asked for on the main thread must neither wait for the held load nor build the
    // form's widgets itself, which the next line checks.
    view->redrawAnnotation(nullptr);
    EXPECT_FALSE(page->builtPageWidget());
    tested.engine->holdAnnotations = false;
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return view->pageIsLoaded(); }));
    // Loaded and the form's widgets built before the page showed.
    EXPECT_TRUE(page->isAnnotationsLoaded());
    EXPECT_TRUE(page->builtPageWidget());
    // Being loaded is not enough: while a background render is under way taps go to the bare page,
    // so the taps below would report "page".
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !view->isRenderingInBackground(); }));
    EXPECT_EQ(tapAt({350, 450}), Strings{"Square"});
    EXPECT_EQ(tapAt({150, 315}), Strings{"widget " + graphics::toString(Rect({72, 300}, {200, 30}))});
}

// While a redraw is under way, a tap is not matched against widgets, annotations or links, and an
// overlay stays up until the redraw is done.
TEST_F(PageViewTouchesTest, TapsDuringABackgroundRedrawGoToThePage) {
    OpenedFile opened(textFile());
    show(opened.document->loadPage(0));
    // An overlay without content is enough here: what counts is that its view exists during the
    // redraw and is gone afterwards.
    view->displayOverlay({});
    ASSERT_TRUE(view->overlayView());
    // The operation queue is held, so the redraw is still under way at the taps.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Queued before the redraw, this block keeps the queue busy. It holds its own share of the
    // flag, so the flag lives as long as the block does.
    ZELOperationQueue::queueHighPriorityBlock([release] {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    view->redrawAnnotationInBackground();
    ASSERT_TRUE(view->isRenderingInBackground());
    // The three points lie on the text field, the square and the web link. Each would otherwise
    // report a widget, report an annotation or open a menu.
    for (Point point : {Point{150, 315}, Point{350, 450}, Point{450, 610}}) EXPECT_EQ(tapAt(point), Strings{"page"});
    EXPECT_TRUE(view->overlayView());
    *release = true;
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !view->isRenderingInBackground(); }));
    EXPECT_EQ(tapAt({350, 450}), Strings{"Square"});
    EXPECT_FALSE(view->overlayView());
}

// An open editor takes the page view out of play: single and double taps report nothing until the
// controller has no active editor again.
TEST_F(PageViewTouchesTest, DoubleTapAndTheGateWhileAnEditorIsOpen) {
    OpenedFile opened(textFile());
    show(opened.document->loadPage(0));
    EXPECT_EQ(tapAt({500, 100}, 2), Strings{"double"});
    EXPECT_GT(view->zoomScale(), 1.0f);  // the viewer's smart zoom onto a square around the touch
    // Back to zoom 1, so that the points tapped next are in view again. The zoom change also
    // starts the redraw waited for below.
    view->setZoomScale(1.0f);

    // The editor is never put on screen. The page view learns of it only by asking the controller
    // for the active editor.
    ZELAnnotationEditor editor(Rect(), ZELPDFAnnotation::makeWithSubtype("Square"), nullptr, true);
    controller.editor = &editor;
    EXPECT_EQ(tapAt({500, 100}), Strings{});
    EXPECT_EQ(tapAt({500, 100}, 2), Strings{});
    EXPECT_EQ(tapAt({350, 450}), Strings{});
    // The controller holds a plain pointer to a local object and outlives it, so the pointer is
    // cleared before the test ends.
    controller.editor = nullptr;
    // The zoom's redraw runs in the background, and a tap meanwhile is a bare tap.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !view->isRenderingInBackground(); }));
    EXPECT_EQ(tapAt({350, 450}), Strings{"Square"});
}

TEST_F(PageViewTouchesTest, TapsAndDefineFollowTheZoom) {
    OpenedFile opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page);
    // At zoom 2 the view shows half the page each way, 306 x 396 units. From the top left that is
    // x 0 to 306 and y 396 to 792, which takes in both text lines.
    view->setZoomScale(2, false);
    view->setContentOffset({0, 0});  // the top left quarter, with the text
    ui::HeadlessHost::advance(0.5);
    // The highlight covers "Foxtrot" alone, so the neighbouring word "Golf" must fall through to
    // the page. A conversion that ignored the zoom or the offset would miss at least one of them.
    EXPECT_EQ(tapAt(centre(words().at("Foxtrot"))), Strings{"Highlight"});
    EXPECT_EQ(tapAt(centre(words().at("Golf"))), Strings{"page"});

    ui::ReferenceLibrary::addTerm("Charlie");
    page->selectWordAtPoint(centre(words().at("Charlie")));
    viewer.log.clear();
    view->define();
    EXPECT_EQ(viewer.log, Strings{"define Charlie"});
    // Converted through the view at zoom 2, so the rectangle handed over has to be in the zoomed
    // view's coordinates and not in page units.
    const Rect expected = view->convertPageRectToScreenRect(page->selectionRectAtIndex(0));
    EXPECT_TRUE(ZELRectEqualToRectWithTolerance(viewer.defineRect, expected, 0.5f))
        << graphics::toString(viewer.defineRect) << " " << graphics::toString(expected);
}

// The point (110, 60) is the centre of the sound note. A missing flag and a false flag are tried
// separately, because both must count as not recording.
TEST_F(PageViewTouchesTest, SoundNoteAsksToKeepTheRecordingOnlyWhileRecording) {
    OpenedFile opened(handWrittenFile());
    show(opened.document->loadPage(2));
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    EXPECT_EQ(tapAt({110, 60}), Strings{"Sound"});
    defaults.setBool(false, settings::kRecording_Sound);
    EXPECT_EQ(tapAt({110, 60}), Strings{"Sound"});
    defaults.setBool(true, settings::kRecording_Sound);
    EXPECT_EQ(tapAt({110, 60}), Strings{"keep sound?"});
    const Point at = view->convertPageRectToScreenRect(Rect({110, 60}, {0, 0})).origin;
    // The rectangle handed over starts at the touch and measures 10 x 10. It is not the note's own
    // frame, which is 20 x 20.
    EXPECT_TRUE(ZELRectEqualToRectWithTolerance(viewer.soundRect, Rect(at, {10, 10}), 1))
        << graphics::toString(viewer.soundRect);
}

// Three things decide the extra items: a reference entry for the selected term brings "Define",
// and a highlight or underline under the selection brings its own extend item.
TEST_F(PageViewTouchesTest, SelectionMenuOffersItsItemsInOrder) {
    OpenedFile opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page);
    ui::ReferenceLibrary::addTerm("Charlie");
    const Strings base = {"Copy", "Highlight", "StrikeOut", "Underline", "Squiggly", "Create Link...", "Bookmark..."};
    // Takes the list by value, so `base` stays as it is. The position is cut to the length of the
    // list: 1 puts the item right after "Copy", and 99 appends it.
    auto with = [&](Strings items, const std::string& extra, size_t at) {
        items.insert(items.begin() + std::min(at, items.size()), extra);
        return items;
    };
    select(*page, words().at("Bravo"), words().at("Bravo"));
    EXPECT_EQ(menuTitles(), base);
    select(*page, words().at("Charlie"), words().at("Charlie"));
    EXPECT_EQ(menuTitles(), with(base, "Define", 1));
    select(*page, words().at("Golf"), words().at("Golf"));  // beside the highlight, not over it
    EXPECT_EQ(menuTitles(), base);
    select(*page, words().at("Foxtrot"), words().at("Foxtrot"));
    EXPECT_EQ(menuTitles(), with(base, "Extend Highlight", 99));

    // An underline over the same word adds its own item after the highlight's.
    choose("Underline");
    select(*page, words().at("Foxtrot"), words().at("Foxtrot"));
    EXPECT_EQ(menuTitles(), with(with(base, "Extend Highlight", 99), "Extend Underline", 99));
    // The menu points at the selection.
    const Rect target = view->convertPageRectToScreenRect(page->selectionRectAtIndex(0));
    // The menu's frames are in window coordinates, so the selection is converted to the window too
    // before the two are compared. A smaller y is higher on the screen, so the menu has to end
    // above the selection.
    const Rect bar = ui::MenuController::sharedMenuController().itemFrames().front();
    EXPECT_LT(bar.maxY(), view->convertRectToView(target, window.get()).minY());
}

// Goes through the items on one selection. Copy, Define and Bookmark leave it in place, so the
// menu can be shown again without selecting anew, while Create Link ends it.
TEST_F(PageViewTouchesTest, MenuItemsActOnTheSelection) {
    OpenedFile opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page);
    ui::ReferenceLibrary::addTerm("Charlie");
    const Rect charlie = words().at("Charlie");

    select(*page, charlie, charlie);
    choose("Copy");
    EXPECT_EQ(ui::Pasteboard::generalPasteboard().string(), "Charlie");
    EXPECT_TRUE(page->hasSelection());

    view->showActionMenuInSelectionArea();
    choose("Define");
    EXPECT_EQ(viewer.log, Strings{"define Charlie"});
    // The expected box comes from pdftotext and the reported one from the engine's own text
    // layout, so the tolerance is wider than where both come from the page.
    EXPECT_TRUE(ZELRectEqualToRectWithTolerance(viewer.defineRect, view->convertPageRectToScreenRect(charlie), 1.5f))
        << graphics::toString(viewer.defineRect);

    view->showActionMenuInSelectionArea();
    choose("Bookmark...");
    EXPECT_EQ(viewer.log, Strings{"bookmark"});

    // Counted beforehand because the text file already has links; the new one must be exactly one
    // more and stand last.
    const size_t links = page->linkAnnotations().size();
    view->showActionMenuInSelectionArea();
    choose("Create Link...");
    EXPECT_EQ(viewer.log, Strings{"new link"});
    EXPECT_FALSE(page->hasSelection());
    ASSERT_EQ(page->linkAnnotations().size(), links + 1);
    const auto link = viewer.added.back();
    EXPECT_EQ(link, page->linkAnnotations().back());
    EXPECT_TRUE(ZELRectEqualToRectWithTolerance(
        ZELRectFromPDFArray(foundation::cast<foundation::Array>(link->objectForKey("Rect"))), charlie, 1));
    // The new link has a medium grey border and, as the next check shows, no action: it covers the
    // word but does not lead anywhere yet.
    EXPECT_EQ(link->borderColor(), graphics::Color::rgb(127 / 255.f, 127 / 255.f, 127 / 255.f));
    EXPECT_FALSE(link->objectForKey("A"));

    // Without a selection the selection actions are refused.
    EXPECT_FALSE(view->canPerformAction("copyText:", nullptr));
    EXPECT_TRUE(view->canPerformAction("openWeb:", nullptr));
    EXPECT_FALSE(view->canPerformAction("copy:", nullptr));
}

// The colour comes from the style stored for Highlight and not from a fixed default. The selection
// also runs over the word already highlighted, and the plain Highlight item still adds a separate
// annotation and does not merge.
TEST_F(PageViewTouchesTest, HighlightCoversTheWordsInTheRememberedColour) {
    OpenedFile opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page);
    const graphics::Color remembered = graphics::Color::rgb(0.2f, 0.4f, 1);
    ZELToolStyleDefaults::setStyleValue(ZELToolStyleDefaults::archivedColor(remembered),
                                        ZELToolStyleDefaults::kBorderColor, *ZELPDFAnnotation::makeWithSubtype("Highlight"));
    const size_t markups = page->markupAnnotations().size();

    // The range runs to the end of the first line and on from the start of the second: "Charlie
    // Delta", then "Echo Foxtrot Golf".
    select(*page, words().at("Charlie"), words().at("Golf"));  // two lines
    choose("Highlight");
    EXPECT_EQ(viewer.log, Strings{"added Highlight"});
    EXPECT_FALSE(page->hasSelection());
    ASSERT_EQ(page->markupAnnotations().size(), markups + 1);
    const auto highlight = viewer.added.back();
    EXPECT_EQ(highlight, page->markupAnnotations().back());
    EXPECT_EQ(highlight->borderColor(), remembered);

    // One quad per line, over the words' boxes.
    const auto quads = ZELRectValuesFromQuadPoints(foundation::cast<foundation::Array>(highlight->objectForKey("QuadPoints")));
    ASSERT_EQ(quads.size(), 2u);
    const Rect line1 = words().at("Charlie").unionWith(words().at("Delta"));
    const Rect line2 = words().at("Echo").unionWith(words().at("Golf"));
    EXPECT_TRUE(ZELRectEqualToRectWithTolerance(quads[0], line1, 1)) << graphics::toString(quads[0]);
    EXPECT_TRUE(ZELRectEqualToRectWithTolerance(quads[1], line2, 1)) << graphics::toString(quads[1]);
}

// Extending replaces the markups that the selection overlaps with one that covers both; a
// selection that merely stands beside them changes nothing.
TEST_F(PageViewTouchesTest, ExtendMergesOnlyOverlappingMarkups) {
    OpenedFile opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page);
    // Reads the page anew at each call, because a merge takes annotations out of its list and puts
    // another in.
    auto highlights = [&] {
        ZELPDFPage::AnnotationList list;
        for (const auto& markup : page->markupAnnotations())
            if (markup->subtype() == "Highlight") list.push_back(markup);
        return list;
    };
    const auto original = highlights();
    ASSERT_EQ(original.size(), 1u);

    // Beside the highlight: no item, and the action does nothing.
    select(*page, words().at("Golf"), words().at("Hotel"));
    EXPECT_FALSE(view->canPerformAction("extendHighlight:", nullptr));
    // Called directly, since the menu would not offer the item: the action has to refuse by itself
    // and keep the selection.
    view->extendHighlight();
    EXPECT_EQ(viewer.log, Strings{});
    EXPECT_EQ(highlights(), original);
    EXPECT_TRUE(page->hasSelection());

    select(*page, words().at("Foxtrot"), words().at("Golf"));
    choose("Extend Highlight");
    EXPECT_EQ(viewer.log, Strings{"merged into Highlight"});
    // `original` shares ownership of the old highlight, so it can still be compared after the page
    // has let it go.
    EXPECT_EQ(viewer.merged, original);
    const auto now = highlights();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now.front(), viewer.added.back());
    // The merged highlight keeps the yellow of the old one.
    EXPECT_EQ(now.front()->borderColor(), graphics::Color::rgb(1, 1, 0));
    // The old highlight covers just "Foxtrot", which is part of the selection, so the union is the
    // selection's own extent from "Foxtrot" to "Golf".
    const Rect covered = words().at("Foxtrot").unionWith(words().at("Golf"));
    EXPECT_TRUE(ZELRectEqualToRectWithTolerance(
        ZELRectFromPDFArray(foundation::cast<foundation::Array>(now.front()->objectForKey("Rect"))), covered, 1));
    EXPECT_FALSE(page->hasSelection());
}

// A tap on a link reports nothing by itself. It remembers the link and opens a menu, and only the
// chosen item tells the viewer to go somewhere or to edit.
TEST_F(PageViewTouchesTest, LinkMenusFollowOrEditTheLink) {
    OpenedFile text(textFile());
    OpenedFile hand(handWrittenFile());
    // Titles count pages from 1 and reports from 0, so "Go to page 5" gives "go 4". The
    // hand-written file is on its last page, index 2: NextPage stays there, PreviousPage gives 1,
    // and an unknown action name also stays on the current page. "Edit Link" arrives through the
    // same call as a tap on an annotation, hence the subtype "Link".
    const struct {
        const char* what;
        OpenedFile* file;
        int page;
        Point point;
        std::string item;
        Strings reported;
    } cases[] = {
        {"address", &text, 0, {450, 610}, "Open Link", {"web https://example.com/a"}},
        {"page 5", &text, 0, {450, 570}, "Go to page 5", {"go 4"}},
        {"edit", &text, 0, {450, 570}, "Edit Link", {"Link"}},
        {"next on the last page", &hand, 2, {30, 170}, "Go to page 3", {"go 2"}},
        {"previous", &hand, 2, {80, 170}, "Go to page 2", {"go 1"}},
        {"first", &hand, 2, {130, 170}, "Go to page 1", {"go 0"}},
        {"last", &hand, 2, {180, 170}, "Go to page 3", {"go 2"}},
        {"unknown name", &hand, 2, {230, 170}, "Go to page 3", {"go 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.file->document->loadPage(c.page));
        // The tap leaves the log empty; the menu and the remembered link are checked instead.
        EXPECT_EQ(tapAt(c.point), Strings{});
        ASSERT_TRUE(view->linkAnnotation());
        ASSERT_TRUE(ui::MenuController::sharedMenuController().isMenuVisible());
        ASSERT_EQ(menuTitles().size(), 2u);
        EXPECT_EQ(menuTitles().back(), "Edit Link");
        // The menu stands just above the link, or below it at the top of the screen.
        const Rect link = view->convertRectToView(
            view->convertPageRectToScreenRect(
                ZELRectFromPDFArray(foundation::cast<foundation::Array>(view->linkAnnotation()->objectForKey("Rect")))),
            window.get());
        const Rect bar = ui::MenuController::sharedMenuController().itemFrames().front();
        // Either side is accepted, but the gap must be under 20 points, so a menu somewhere else
        // on the screen fails.
        const bool above = bar.maxY() <= link.minY() && bar.maxY() > link.minY() - 20;
        const bool below = bar.minY() >= link.maxY() && bar.minY() < link.maxY() + 20;
        EXPECT_TRUE(above || below) << graphics::toString(bar) << " " << graphics::toString(link);
        choose(c.item);
        EXPECT_EQ(viewer.log, c.reported);
        EXPECT_FALSE(view->linkAnnotation());
        // Each case shows a new view in the same window, while the teardown removes just the last
        // one. An old view left behind would stay in the window.
        view->removeFromSuperview();
    }

    // A script link shows nothing and reports nothing.
    show(hand.document->loadPage(2));
    EXPECT_EQ(tapAt({30, 120}), Strings{});
    EXPECT_FALSE(view->linkAnnotation());
    EXPECT_FALSE(ui::MenuController::sharedMenuController().isMenuVisible());
    // A link past the last page can still be edited.
    EXPECT_EQ(tapAt({80, 120}), Strings{});
    ASSERT_TRUE(view->linkAnnotation());
    ASSERT_TRUE(ui::MenuController::sharedMenuController().isMenuVisible());
    // Page 99 does not exist in a file of three pages, so there is nowhere to go and editing is
    // the one item left.
    EXPECT_EQ(menuTitles(), Strings{"Edit Link"});
    choose("Edit Link");
    EXPECT_EQ(viewer.log, Strings{"Link"});
    EXPECT_FALSE(view->linkAnnotation());
}

// An archive of the Square of the text file, as the editors copy it.
foundation::DataPtr copiedSquare(ZELPDFPage& page) {
    // Answers null when the page has no Square, so callers check the result before they unpack it.
    for (const auto& annotation : page.graphicAnnotations())
        if (annotation->subtype() == "Square") return annotation->cloneAnnotData();
    return nullptr;
}

std::shared_ptr<ZELIndirectObject> unarchived(const foundation::DataPtr& data) {
    // The cast gives null when the archive holds some other kind of object, so the caller can test
    // for it. The data itself must not be null, as it is dereferenced.
    return std::dynamic_pointer_cast<ZELIndirectObject>(foundation::KeyedUnarchiver::unarchiveObjectWithData(*data));
}

std::vector<std::uint8_t> archived(const foundation::ObjectPtr& object) {
    return foundation::KeyedArchiver::archivedDataWithRootObject(object)->bytes();
}

// A copied annotation carries references that mean something only where it came from. The paste
// has to drop them, give the copy an identity of its own and centre it on the point.
TEST_F(PageViewTouchesTest, PasteCentresACopiedAnnotationWithoutItsLinksToTheSource) {
    OpenedFile opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page);
    auto& pasteboard = ui::Pasteboard::generalPasteboard();
    EXPECT_FALSE(view->canPerformAction("pasteAnnotation:", nullptr));
    view->pasteAnnotationAtPoint({100, 100});  // nothing to paste
    EXPECT_EQ(viewer.log, Strings{});

    auto copied = copiedSquare(*page);
    ASSERT_TRUE(copied);
    auto object = unarchived(copied);
    // The source must really have a page reference, or its absence after the paste would show
    // nothing.
    ASSERT_TRUE(object && object->objectForKey("P"));
    auto dictionary = foundation::cast<foundation::Dictionary>(object->objectData());
    // The square has neither a popup nor a reply target, so references by number alone are added
    // to see that the paste removes them.
    dictionary->setObject(ZELIndirectObject::make(9, 0, nullptr), "Popup");
    dictionary->setObject(ZELIndirectObject::make(8, 0, nullptr), "IRT");
    pasteboard.setData(archived(object), ZELPDFPageView::kAnnotationPasteboardType);
    EXPECT_TRUE(view->canPerformAction("pasteAnnotation:", nullptr));

    const size_t before = page->graphicAnnotations().size();
    view->pasteAnnotationAtPoint({150, 700});  // the square's centre is (350, 450)
    ASSERT_EQ(viewer.log, Strings{"placed Square"});
    ASSERT_EQ(page->graphicAnnotations().size(), before + 1);
    const auto pasted = viewer.added.back();
    // The square is 100 x 100, so centred on (150, 700) its corner is at 150 - 50 = 100 and 700 -
    // 50 = 650.
    EXPECT_EQ(ZELRectFromPDFArray(foundation::cast<foundation::Array>(pasted->objectForKey("Rect"))),
              Rect({100, 650}, {100, 100}));
    for (const char* key : {"P", "Popup", "IRT"}) EXPECT_FALSE(pasted->objectForKey(key)) << key;
    EXPECT_NE(pasted->objectID(), object->objectID());
    EXPECT_NE(pasted->objectID(), "");
}

// Two files whose object 7 is an annotation's appearance: the first's stamp is drawn by a red
// box, the second's square by a green one; the first also holds a picture stamp of the program
// (its picture a stream its store keeps). Each stamp copied with its editor's Copy in the first
// and pasted in the second takes nothing of the second by number: the file's stamp is drawn by
// its drawer, the picture stamp keeps its picture, and the annotated export shows them so by
// pdftocairo and mutool, green nowhere but on the square.
TEST_F(PageViewTouchesTest, AStampPastedIntoAnotherDocumentTakesNothingOfItByNumber) {
    // The two empty objects are fillers that make the appearance object 7 in both files. A
    // reference carried over by number would therefore find a valid but wrong drawing in the
    // second file.
    const auto file = [](const std::string& annot, const std::string& colour) {
        return bridgepdf::write(bridgepdf::build({"<< /Type /Catalog /Pages 2 0 R >>",
                                                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                                                  annot, "<< >>", "<< >>",
                                                  bridgepdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 140 60]",
                                                                    colour + " rg 0 0 140 60 re f")}),
                                 "file.pdf");
    };
    OpenedFile first(file("<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [100 600 240 660] /AP << /N 7 0 R >> >>",
                          "1 0 0"));
    OpenedFile second(file("<< /Type /Annot /Subtype /Square /C [0 0.6 0] /Rect [300 600 440 660] /AP << /N 7 0 R >> >>",
                           "0 0.6 0"));
    auto from = first.document->loadPage(0);
    ASSERT_TRUE(from && from->annotations().size() == 1u);
    // The picture stamp as the stamp editor makes it: a blue picture and an appearance that draws
    // its samples, streams the store keeps.
    auto blue = graphics::Context::makeBitmap({20, 20});
    blue->setFillColor(graphics::Color::rgb(0, 0, 1));
    blue->fillRect({0, 0, 20, 20});
    auto picture = from->addStreamObjectWithData(foundation::Data::make(blue->makeImage()->pngData()),
                                                 foundation::Dictionary::make());
    const auto name = [](const char* text) { return ZELNameObject::make(text); };
    // Two by two pixels with three bytes each make the twelve bytes: four times 0, 0, 255, which
    // is blue.
    auto samples = from->addStreamObjectWithData(
        foundation::Data::make(std::vector<std::uint8_t>{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}),
        foundation::Dictionary::make({{"Type", name("XObject")}, {"Subtype", name("Image")},
                                      {"Width", foundation::integer(2)}, {"Height", foundation::integer(2)},
                                      {"BitsPerComponent", foundation::integer(8)}, {"ColorSpace", name("DeviceRGB")}}));
    // An image is drawn into a unit square, so the matrix stretches it to 140 x 60, the size of
    // the form's box and of the stamp.
    const std::string draw = "q 140 0 0 60 0 0 cm /Im0 Do Q";
    auto form = from->addStreamObjectWithData(
        foundation::Data::make(std::vector<std::uint8_t>(draw.begin(), draw.end())),
        foundation::Dictionary::make(
            {{"Type", name("XObject")}, {"Subtype", name("Form")},
             {"BBox", ZELPDFArrayFromRect({0, 0, 140, 60})},
             {"Resources", foundation::Dictionary::make({{"XObject", foundation::Dictionary::make({{"Im0", samples}})}})}}));
    ASSERT_TRUE(picture && samples && form);
    auto pictureStamp = ZELAnnotationBuilder::customStampAnnotationWithRect({100, 400, 140, 60}, picture);
    // Sets the appearance to the form that draws the blue samples, so the export can be checked by
    // colour.
    pictureStamp->setObject(foundation::Dictionary::make({{"N", form}}), "AP");
    from->addAnnotation(pictureStamp);

    auto to = second.document->loadPage(0);
    show(to);
    // The order matters: the checks below take the first pasted one as the file's stamp and the
    // second as the picture stamp.
    const std::vector<std::pair<std::shared_ptr<ZELPDFAnnotation>, Point>> copies{
        {from->annotations().front(), {370, 300}}, {pictureStamp, {370, 150}}};
    for (const auto& [original, at] : copies) {
        // The editor serves only to copy. Each round overwrites the pasteboard, so the paste has
        // to follow before the next copy.
        ZELAnnotationEditor editor(Rect(), original, nullptr, false);
        editor.copyAnnotation();
        view->pasteAnnotationAtPoint(at);
        ASSERT_EQ(viewer.log.back(), "placed Stamp");
    }
    const auto pasted = viewer.added;
    ASSERT_EQ(pasted.size(), 2u);
    // The file's stamp arrives without its appearance, as the reference to object 7 would here
    // mean the square's green box.
    EXPECT_FALSE(pasted[0]->objectForKey("AP"));

    const std::string target = second.folder + "/exported.pdf";
    ASSERT_TRUE(second.document->saveAs(target, false));
    // Both stamps are 140 x 60, so the paste points (370, 300) and (370, 150) give the corners
    // (300, 270) and (300, 120). The square stays where its file put it.
    const Rect stampAt{300, 270, 140, 60}, pictureAt{300, 120, 140, 60}, square{300, 600, 140, 60};
    for (const char* tool : {"cairo", "mutool"}) {
        SCOPED_TRACE(tool);
        const auto drawn = exportcheck::render(tool, target, 1);
        ASSERT_TRUE(drawn);
        // Green here would mean that the stamp is drawn with this document's object 7. The square
        // is checked for green as well, so that a render without it does not pass unnoticed.
        EXPECT_EQ(styledform::pixelsOfColour(drawn, stampAt, {0, 0.6f, 0, 1}, 792), 0);
        EXPECT_GT(styledform::pixelsOfColour(drawn, pictureAt, {0, 0, 1, 1}, 792), 1000);
        EXPECT_GT(styledform::pixelsOfColour(drawn, square, {0, 0.6f, 0, 1}, 792), 1000);
    }
}

// Whatever stands on the pasteboard under the annotation type, a paste that cannot make a valid
// annotation of it must add nothing and report nothing.
TEST_F(PageViewTouchesTest, PastedDataThatIsNoAnnotationPastesNothing) {
    OpenedFile opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page);
    const auto square = copiedSquare(*page);
    ASSERT_TRUE(square);
    // The square's archive with its dictionary changed by `change`.
    auto changed = [&](const std::function<void(foundation::Dictionary&)>& change) {
        // Unpacked anew for each case, so that one case's change does not carry over into the
        // next.
        auto object = unarchived(square);
        change(*foundation::cast<foundation::Dictionary>(object->objectData()));
        return archived(object);
    };
    auto numbers = [](std::vector<double> values) {
        auto array = foundation::Array::make();
        for (double v : values) array->addObject(foundation::real(v));
        return array;
    };
    const double nan = std::nan("");
    std::vector<std::uint8_t> huge(10 << 20, 0x5A);
    std::vector<std::uint8_t> hugeArchive = {'L', 'K', 'A', '1', 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    hugeArchive.resize(10 << 20, 0x0B);
    // The rectangle cases cover too few numbers, a NaN, none at all, and 1e39, which fits a double
    // but is above the float limit of about 3.4e38. Other cases are valid archives of the wrong
    // kind of object, so unpacking them succeeds and the refusal has to come later.
    const struct {
        const char* what;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"no archive", {1, 2, 3}},
        {"10 MB of noise", huge},
        {"10 MB archive of nested dictionaries", hugeArchive},
        {"its dictionary alone", archived(unarchived(square)->objectData())},
        {"a stream object", archived(ZELStreamObject::make(3, 0, unarchived(square)->objectData()))},
        {"three numbers", changed([&](auto& d) { d.setObject(numbers({1, 2, 3}), "Rect"); })},
        {"not a number", changed([&](auto& d) { d.setObject(numbers({1, 2, 3, nan}), "Rect"); })},
        {"beyond a float", changed([&](auto& d) { d.setObject(numbers({-1e39, 0, 1e39, 10}), "Rect"); })},
        {"no rectangle", changed([&](auto& d) { d.removeObjectForKey("Rect"); })},
        {"text in the rectangle",
         changed([&](auto& d) {
             auto array = numbers({1, 2, 3});
             // The array has the right length of four, but its last entry is text, so counting the
             // entries is not enough to accept it.
             array->addObject(foundation::str("4"));
             d.setObject(array, "Rect");
         })},
        {"unknown subtype", changed([&](auto& d) { d.setObject(foundation::str("Movie"), "Subtype"); })},
        {"10 MB of text, three numbers",
         changed([&](auto& d) {
             d.setObject(foundation::str(std::string(10 << 20, 'x')), "Contents");
             d.setObject(numbers({1, 2, 3}), "Rect");
         })},
    };
    // Taken over all annotations, so that one added as any kind, not just as a graphic, would
    // show.
    const size_t before = page->annotations().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui::Pasteboard::generalPasteboard().setData(c.data, ZELPDFPageView::kAnnotationPasteboardType);
        view->pasteAnnotationAtPoint({150, 150});
        // The log is never cleared in this loop, so it also shows that no earlier case reported
        // anything.
        EXPECT_EQ(viewer.log, Strings{});
        EXPECT_EQ(page->annotations().size(), before);
    }
}

TEST_F(PageViewTouchesTest, OperationsAtAPointAndTheLastLongPress) {
    OpenedFile opened(textFile());
    auto page = opened.document->loadPage(0);
    show(page);
    // No signature is stored yet, so the viewer is asked to have one made.
    view->mySignatureAtPoint({300, 300});
    EXPECT_EQ(viewer.log, Strings{"make signature"});

    // A saved signature is placed as it was drawn (black, 1 point wide), centred across on the point.
    auto stored = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::black(), 1);
    stored->setObject(ZELPDFArrayFromRect(Rect({0, 0}, {100, 50})), "Rect");
    auto stroke = foundation::Array::make({foundation::real(0), foundation::real(0), foundation::real(100),
                                           foundation::real(50)});
    stored->setObject(foundation::Array::make({stroke}), "InkList");
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Stored in the same archived form that the page view reads back; the fixture's teardown
    // removes it.
    defaults.setObject(stored->saveAnnotation(), settings::kZELCurrentSignature);
    viewer.log.clear();
    view->mySignatureAtPoint({300, 300});
    ASSERT_EQ(viewer.log, Strings{"placed Ink"});
    const auto signature = viewer.added.back();
    EXPECT_EQ(signature, page->graphicAnnotations().back());
    EXPECT_EQ(signature->borderColor(), stored->borderColor());
    EXPECT_FLOAT_EQ(signature->borderWidth(), 1);
    const Rect placed = ZELRectFromPDFArray(foundation::cast<foundation::Array>(signature->objectForKey("Rect")));
    // Only the horizontal centre is checked, with two points of leeway.
    EXPECT_NEAR(placed.midX(), 300, 2);

    // A stored value that is no signature counts as none.
    defaults.setObject(foundation::Data::make(std::vector<std::uint8_t>{1, 2, 3}), settings::kZELCurrentSignature);
    viewer.log.clear();
    view->mySignatureAtPoint({300, 300});
    EXPECT_EQ(viewer.log, Strings{"make signature"});

    viewer.log.clear();
    view->customSignatureAtPoint({10, 20});
    view->drawInkAtPoint({30, 40});
    // Ink writing goes to the controller and not to the viewer, so the log holds the signature
    // request alone and the ink point is found in `writing`.
    EXPECT_EQ(viewer.log, Strings{"custom signature"});
    EXPECT_EQ(controller.writing, (std::vector<Point>{{30, 40}}));

    // The point actions use where the last long press without a selection ended.
    const Point blank = onScreen({500, 100});
    host->longPress(blank);
    ui::HeadlessHost::advance(0.5);
    // The remembered point is in the view's coordinates, so the window point is converted before
    // the comparison.
    EXPECT_EQ(view->signaturePoint(), view->convertPointFromView(blank, window.get()));
    // Ink writing is offered on the Pad and refused on the Phone, with the same view and the same
    // remembered point.
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    EXPECT_FALSE(view->canPerformAction("inkWriting:", nullptr));
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    EXPECT_TRUE(view->canPerformAction("inkWriting:", nullptr));
    view->inkWriting();
    ASSERT_EQ(controller.writing.size(), 2u);
    // The remembered view point is turned back into page coordinates before it is handed over, so
    // the long press at (500, 100) must come out there again.
    EXPECT_NEAR(controller.writing.back().x, 500, 0.5);
    EXPECT_NEAR(controller.writing.back().y, 100, 0.5);
}

}  // namespace
