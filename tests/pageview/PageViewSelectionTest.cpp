/*
 * Drives text selection on a page view with simulated touches and checks the selection, its
 * handles, the loupe and the recent tools. The fixture writes a small PDF, opens a copy of it as a
 * document and reads the word boxes, which tell the tests where to press and what to expect. A
 * test calls show() first, since it creates and loads the view, then moves the headless clock so
 * that presses and animations finish before the state is read. The loupe and the hit view are also
 * tested without a page, by reading back their pixels.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "pageview/ZELPDFPageView.h"
#include "pageview/selection/OUILoupeOverlay.h"
#include "pageview/selection/OUITextThumb.h"
#include "pageview/selection/ZELHitView.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::Point;
using graphics::Rect;
using graphics::Size;
using pageviewtest::centre;

namespace {

// A 400 x 300 page with four lines of Helvetica 12, 20 points apart.
std::string makeTextPDF() {
    // Td puts the first baseline at (40, 250), and T* moves down by the 20 set with TL, so the
    // baselines lie at 250, 230, 210 and 190 from the bottom of the page. The sixteen words are
    // all different because the tests look them up by their text.
    return pageviewtest::runMutoolScript(R"(
var doc = new PDFDocument();
var resources = doc.addObject(doc.newDictionary());
resources.Font = doc.newDictionary();
resources.Font.F1 = doc.addSimpleFont(new Font("Helvetica"), "Latin");
var lines = ["alpha bravo charlie delta", "echo foxtrot golf hotel", "india juliet kilo lima", "mike november oscar papa"];
var content = "BT /F1 12 Tf 40 250 Td 20 TL";
for (var i = 0; i < lines.length; ++i) content += " (" + lines[i] + ") Tj T*";
doc.insertPage(-1, doc.addPage([0, 0, 400, 300], 0, resources, content + " ET"));
doc.save(scriptArgs[0]);
)",
                                         "Document.pdf");
}

// Compares the four edges, so a rectangle with the right origin but the wrong width fails too.
bool near(Rect a, Rect b, float tolerance) {
    return std::abs(a.minX() - b.minX()) <= tolerance && std::abs(a.minY() - b.minY()) <= tolerance &&
           std::abs(a.maxX() - b.maxX()) <= tolerance && std::abs(a.maxY() - b.maxY()) <= tolerance;
}

// The page view fills 400 x 600 points of a top view in the window; the page fits its width
// at zoom 1, its tiled view at y = 150.
class PageViewSelectionTest : public uitest::UITest {
protected:
    void SetUp() override {
        uitest::UITest::SetUp();
        pdf = makeTextPDF();
        // The document works on a copy next to its store; the file at `pdf` stays untouched for
        // the word boxes and for pdftotext.
        foundation::copyItemAtPath(pdf, folder + "/Document.pdf");
        context = data::Context::makeWithStore(
            data::PersistentStore::open(folder + "/Document.sqlite", store::documentModel()));
        document = ZELPDFDocument::make(folder + "/Document.pdf", context);
        ASSERT_TRUE(document);
        top = std::make_shared<ui::View>(Rect(0, 0, 400, 600));
        window->addSubview(top);
        words = pageviewtest::wordBoxes(pdf, 300);
        // Four lines of four words. The map is keyed by word, so a repeated or unread word would
        // lower the count and stop the test here.
        ASSERT_EQ(words.size(), 16u);
    }
    void TearDown() override {
        // The view is null when a test has released it itself or never called show().
        if (view) view->removeFromSuperview();
        // Queued work may still refer to the view, so it runs out before the base class takes down
        // its part.
        pageviewtest::drainQueue();
        uitest::UITest::TearDown();
    }
    // The origin is in the parent's coordinates. A failed assertion in here ends only this helper,
    // not the test that called it.
    void show(ui::View& parent, Point origin = {}, ZELPageViewDocumentController* controller = nullptr) {
        view = std::make_shared<ZELPDFPageView>(Rect(origin, {400, 600}), document->loadPage(0), controller);
        view->setPageDelegate(&viewer);
        parent.addSubview(view);
        // Loading finishes later, on the main run loop, so the helper waits; touches sent earlier
        // would meet a page that isn't loaded.
        view->loadPage();
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return view->pageIsLoaded(); }));
    }
    // Checks that the handles stand on the carets at both ends of the selection.
    void expectHandlesOnTheSelection() {
        const auto& page = view->page();
        ASSERT_TRUE(view->startThumb() && view->endThumb());
        EXPECT_FALSE(view->startThumb()->isHidden());
        EXPECT_FALSE(view->endThumb()->isHidden());
        // With a selection over several lines the start handle belongs to the first rectangle and
        // the end handle to the last. At least one rectangle must exist, or the last index would
        // be -1.
        const Rect first = onScreen(page->selectionRectAtIndex(0));
        const Rect last = onScreen(page->selectionRectAtIndex(page->numberOfSelectionRect() - 1));
        // The origin of a handle's own coordinates is the foot of its caret, so converting (0, 0)
        // to the window tells where it stands. It is expected at the bottom of the line, within a
        // point of one point left of the selection's edge.
        const Point startFoot = view->startThumb()->convertPointToView({0, 0}, nullptr);
        const Point endFoot = view->endThumb()->convertPointToView({0, 0}, nullptr);
        EXPECT_NEAR(startFoot.x, first.minX() - 1, 1);
        EXPECT_NEAR(startFoot.y, first.maxY(), 1);
        EXPECT_NEAR(endFoot.x, last.maxX() - 1, 1);
        EXPECT_NEAR(endFoot.y, last.maxY(), 1);
        EXPECT_NEAR(view->startThumb()->ascent(), first.height(), 1);
    }
    // A page-space rectangle in the window.
    Rect onScreen(Rect pageRect) const {
        return view->convertRectToView(view->convertPageRectToScreenRect(pageRect), nullptr);
    }

    std::string folder = testsupport::makeTempDirectory("pkg");
    std::string pdf;
    std::shared_ptr<data::Context> context;
    std::shared_ptr<ZELPDFDocument> document;
    // Looking up a word with [] adds an empty rectangle if it isn't there, so a misspelt word
    // would quietly press at the wrong place. Use only the words from makeTextPDF().
    std::map<std::string, Rect> words;
    // The view is handed the address of this delegate. Members are destroyed in reverse order, so
    // the view, declared below, lets go before the viewer disappears.
    pageviewtest::Viewer viewer;
    std::shared_ptr<ui::View> top;
    std::shared_ptr<ZELPDFPageView> view;
};

// Follows one selection through three gestures: a long press picks a word, dragging the end handle
// stretches it over lines, and a second long press extends it further. The start stays at "bravo"
// throughout.
TEST_F(PageViewSelectionTest, LongPressSelectsTheWordAndDraggingTheEndHandleExtendsIt) {
    show(*top);
    const auto& page = view->page();
    const Rect bravo = onScreen(words["bravo"]);
    // The finger stays down until touchUp(), which allows the state in the middle of the press to
    // be checked.
    const int finger = host->touchDown(centre(bravo));
    ui::HeadlessHost::advance(0.6);
    // While the finger is down: the round loupe over the top view, the word selected.
    ASSERT_TRUE(view->loupe());
    EXPECT_EQ(view->loupe()->superview(), top.get());
    EXPECT_EQ(view->loupe()->mode(), 1);
    ASSERT_EQ(page->numberOfSelectionRect(), 1);
    EXPECT_TRUE(near(page->selectionRectAtIndex(0), words["bravo"], 0.5f))
        << graphics::toString(page->selectionRectAtIndex(0));
    // The handles stay hidden during the press and appear after the finger is lifted.
    EXPECT_TRUE(view->startThumb()->isHidden());
    host->touchUp(finger);
    ui::HeadlessHost::advance(0.5);

    EXPECT_EQ(view->loupe()->mode(), 0);
    EXPECT_EQ(page->extractSelectionText(), "bravo");
    ASSERT_TRUE(view->selectionHitView());
    EXPECT_EQ(view->selectionHitView()->superview(), view->imageView().get());
    EXPECT_TRUE(view->selectionHitView()->imageView()->image());
    // The press landed on a word, so the recent tools, meant for white space, must not have been
    // offered.
    EXPECT_TRUE(viewer.recentTools.empty());
    expectHandlesOnTheSelection();
    EXPECT_EQ(view->endThumb()->superview(), view.get());

    // The end handle's knob (below the caret) dragged two lines down, to just after "juliet".
    const auto& end = view->endThumb();
    // Below the foot is positive y, so (0, 8) lies on the knob, 8 points under the caret.
    const Point knob = end->convertPointToView({0, 8}, nullptr);
    // The caret rises from its foot towards negative y; half the ascent up is its middle.
    const Point caretMiddle = end->convertPointToView({0, -end->ascent() / 2}, nullptr);
    const Rect juliet = onScreen(words["juliet"]);
    // One point past the word's right edge, so that its last letter falls inside the selection.
    const Point target{juliet.maxX() + 1, juliet.midY()};
    // The finger holds the knob, but the caret is what has to arrive at the target, so the knob is
    // moved by the same distance as the caret's middle. Two lines down at zoom 1 makes 40 points,
    // wherever on the handle the finger sits.
    const Point to{knob.x + target.x - caretMiddle.x, knob.y + target.y - caretMiddle.y};
    const int dragging = host->drag(knob, to, 0.3, 10, false);
    EXPECT_EQ(view->loupe()->mode(), 2);
    host->touchUp(dragging);
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(view->loupe()->mode(), 0);

    // pdftotext's text of the span, its lines joined with nothing.
    std::string text = pageviewtest::runCommand("pdftotext " + pdf + " -");
    // The expected text starts at "bravo" and, on the next line, ends with the 6 letters of
    // "juliet"; line breaks are taken out because the selection joins its lines without them.
    text = text.substr(text.find("bravo"));
    text = std::regex_replace(text.substr(0, text.find("juliet") + 6), std::regex("\n"), "");
    std::string selectedText = page->extractSelectionText();
    while (!selectedText.empty() && selectedText.back() == ' ') selectedText.pop_back();
    EXPECT_EQ(selectedText, text);
    // One rectangle for each line touched: the rest of the first, the whole second and the start
    // of the third.
    EXPECT_EQ(page->numberOfSelectionRect(), 3);
    expectHandlesOnTheSelection();

    // A long press while the selection is there extends it to the word under the finger.
    host->longPress(centre(onScreen(words["mike"])));
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(page->numberOfSelectionRect(), 4);
    EXPECT_EQ(page->extractSelectionText().substr(0, 5), "bravo");
    EXPECT_TRUE(page->extractSelectionText().ends_with("mike"));
    expectHandlesOnTheSelection();
}

// In a scrolling canvas the handles are subviews of the canvas instead of the page view, so they
// don't vanish with it by themselves and have to be taken away when it leaves.
TEST_F(PageViewSelectionTest, InContinuousScrollingTheHandlesStandOnTheCanvasAndLeaveWithTheView) {
    pageviewtest::Controller controller;
    controller.turning = 2;
    auto canvas = std::make_shared<ui::ScrollView>(Rect(0, 0, 400, 600));
    canvas->setContentSize({400, 1400});
    top->addSubview(canvas);
    show(*canvas, {0, 100}, &controller);
    // The page view starts at 100 in the canvas, so scrolling by 80 puts its top 20 points below
    // the canvas's top edge. onScreen() converts through the canvas and takes the shift into
    // account.
    canvas->setContentOffset({0, 80});
    host->longPress(centre(onScreen(words["golf"])));
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(view->page()->extractSelectionText(), "golf");
    EXPECT_EQ(view->startThumb()->superview(), canvas.get());
    EXPECT_EQ(view->endThumb()->superview(), canvas.get());
    expectHandlesOnTheSelection();

    // A weak pointer shows whether anything still owns the view after the test drops its own
    // reference. The queue is drained first because pending work may hold the view for a while.
    std::weak_ptr<ZELPDFPageView> gone = view;
    view->removeFromSuperview();
    view.reset();
    pageviewtest::drainQueue();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(canvas->subviews().size(), 0u);
    EXPECT_EQ(top->subviews().size(), 1u);  // the loupe left with the page view
}

TEST_F(PageViewSelectionTest, LongPressOnWhiteSpaceShowsTheRecentToolsAtThePress) {
    show(*top);
    // At zoom 1 the page covers y 150 to 450 of the view. A press at 400 is 250 below the page's
    // top, while the last baseline is at 300 - 190 = 110, so it lands on blank page rather than on
    // text or outside.
    const Point press = view->convertPointToView({300, 400}, nullptr);
    host->longPress(press);
    ui::HeadlessHost::advance(0.5);
    EXPECT_FALSE(view->page()->hasSelection());
    EXPECT_FALSE(view->selectionHitView());
    ASSERT_EQ(viewer.recentTools.size(), 1u);
    // The position is reported in the view's coordinates, not the window's, as a 3 x 3 rectangle
    // with its origin at the press.
    EXPECT_EQ(viewer.recentTools[0], Rect(300, 400, 3, 3));
    EXPECT_EQ(view->loupe()->mode(), 0);
}

// A green view that counts how often it is asked to draw, so a test can tell a fresh drawing from
// the reuse of an earlier one.
class Counting : public ui::View {
public:
    using ui::View::View;
    int draws = 0;
    void drawRect(graphics::Context& context, Rect) override {
        ++draws;
        context.setFillColor(graphics::Color::rgb(0, 1, 0));
        context.fillRect(bounds());
    }
};

TEST_F(PageViewSelectionTest, TheLoupeMagnifiesWhatTheViewsShowWithoutDrawingThemAgain) {
    auto red = std::make_shared<ui::View>(Rect(100, 100, 20, 20));
    red->setBackgroundColor(graphics::Color::rgb(1, 0, 0));
    top->addSubview(red);
    auto counting = std::make_shared<Counting>(Rect(200, 100, 20, 20));
    top->addSubview(counting);
    auto loupe = std::make_shared<OUILoupeOverlay>();
    top->addSubview(loupe);
    loupe->setTouchPoint({110, 110});
    loupe->setMode(1);
    ui::HeadlessHost::advance(0.5);
    host->render();
    ASSERT_EQ(counting->draws, 1);

    // Marking the view stale is the point of the check: the loupe must show the drawing it already
    // has, leaving the count at 1 and the stale mark in place.
    counting->setNeedsDisplay();
    loupe->setNeedsDisplay();
    // At scale 1 pixels and points coincide, so the positions below can serve as pixel indexes
    // directly.
    const auto image = loupe->renderToImage(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(counting->draws, 1);
    EXPECT_TRUE(counting->layer().needsDisplay());
    auto bitmap = graphics::Context::makeBitmap(image->size(), 1, true);
    bitmap->drawImageTopDown(Rect({0, 0}, image->size()), *image);
    // The touch at (110, 110) is the middle of the red square, whose edge is 10 points away.
    // Enlarged 1.25 times, that edge lies 12.5 points from this spot, between the two distances
    // probed below.
    const Point spot = loupe->loupeTouchPoint();
    const graphics::RGBA redColor{1, 0, 0, 1};
    // 1.25 times: 10 points out inside the red square's 10, 16 points out beyond it.
    EXPECT_TRUE(uitest::nearColor(bitmap->pixel(int(spot.x), int(spot.y)), redColor));
    EXPECT_TRUE(uitest::nearColor(bitmap->pixel(int(spot.x + 10), int(spot.y)), redColor));
    EXPECT_FALSE(uitest::nearColor(bitmap->pixel(int(spot.x + 16), int(spot.y)), redColor));

    // The rectangular loupe stays within the top view grown by 4 points; right at its edges
    // it keeps its arrow 15 points inside itself, the arrow always over the touch.
    loupe->setMode(2);
    ui::HeadlessHost::advance(0.5);
    for (float x : {2.0f, 30.0f, 200.0f, 370.0f, 398.0f}) {
        SCOPED_TRACE(x);
        loupe->setTouchPoint({x, 300});
        const Rect frame = loupe->frame();
        const float arrow = loupe->loupeTabPosition().x;
        // The tab position is the arrow's left end, and the arrow is 24 points wide, so its middle
        // is 12 further on.
        EXPECT_NEAR(frame.minX() + arrow + 12, x, 0.5f);
        EXPECT_GE(arrow, 15);
        EXPECT_LE(arrow + 24, frame.width() - 15);
        EXPECT_NEAR(frame.maxY(), 300 - 20, 0.5f);
        // The outermost touches can't satisfy both rules. With 15 points of margin and half an
        // arrow, the frame must begin at least 27 left of the touch: for x = 2 that is -25, beyond
        // the limit of -4, whereas x = 30 allows 3.
        if (x > 2 && x < 398) {
            EXPECT_GE(frame.minX(), -4);
            EXPECT_LE(frame.maxX(), 404);
        }
    }
}

// Describes a page twice as wide and high as the hit view in the test, with one rectangle at the
// top left and another at the bottom right.
struct WidePage : ZELHitViewDelegate {
    Size originalSizeHitView(ZELHitView&) override { return {1600, 1000}; }
    int numberOfRectInHitView(ZELHitView&) override { return 2; }
    Rect hitView(ZELHitView&, int i) override { return i == 0 ? Rect(0, 0, 400, 200) : Rect(800, 600, 800, 400); }
};

TEST(HitViewTest, APageWiderThanTheViewIsDrawnIntoASmallerImage) {
    WidePage page;
    ZELHitView hitView(Rect(0, 0, 800, 500));
    hitView.setDelegate(&page);
    hitView.refresh();
    const auto& image = hitView.imageView()->image();
    ASSERT_TRUE(image);
    // The image takes the view's size, so the rectangles are halved: they cover (0, 0) to (200,
    // 100) and (400, 300) to (800, 500).
    EXPECT_EQ(image->size(), (Size{800, 500}));
    auto context = graphics::Context::makeBitmap(image->size(), image->scale(), true);
    context->drawImageTopDown(Rect({0, 0}, image->size()), *image);
    const float s = image->scale();
    const graphics::RGBA inside = context->pixel(int(100 * s), int(50 * s));  // (200, 100) at full size
    // The colour is expected at full strength beside its alpha, not multiplied by it: blue is
    // 235/255, about 0.92, rather than 0.18.
    EXPECT_TRUE(uitest::nearColor(inside, {0, 121 / 255.0f, 235 / 255.0f, 0.2f}, 0.02f));
    EXPECT_EQ(context->pixel(int(300 * s), int(50 * s)).alpha, 0);  // (600, 100): outside both
    EXPECT_GT(context->pixel(int(700 * s), int(450 * s)).alpha, 0);  // (1400, 900)

    // Keeps the page's size but reports no rectangles, as when a selection has been cleared.
    struct None : WidePage {
        int numberOfRectInHitView(ZELHitView&) override { return 0; }
    } none;
    hitView.setDelegate(&none);
    // With nothing to show, a refresh has to remove the earlier image, or the old highlight would
    // stay on the page.
    hitView.refresh();
    EXPECT_FALSE(hitView.imageView()->image());
}

}  // namespace
