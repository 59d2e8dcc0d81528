// A free-text box typed in the desktop window (SDL's offscreen driver) while the window is
// resized to landscape and portrait sizes, the font list open at each resize: the style bar
// stands whole just above the keyboard's place every time, its Font button picks a face, typing
// goes on, and Done keeps the words in that face in the page and the export.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/String.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tools/annotlist/ZELAnnotationCommentController.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/bars/ZELToolbarViews.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentController.h"

namespace apptest {
namespace {

using graphics::Point;
using graphics::Rect;

class FreeTextStyleBarWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        for (const char* key : {settings::kZELFreeTextLastFontName, settings::kZELFreeTextLastFontSize})
            defaults.removeObjectForKey(key);
        ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Typed.pdf", testpdf::numberedPages(1)));
    }

    ZELFreeTextAnnotationEditor* editor() const {
        return dynamic_cast<ZELFreeTextAnnotationEditor*>(reader->activeAnnotationEditor());
    }
    Point centreOf(const ui::View& view) const {
        const Rect r = view.convertRectToView(view.bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
    // Resizes the window to `width` × `height` pixels, as the window system does, and waits for
    // the interface to take the window's shape.
    void resize(int width, int height) {
        SDL_SetWindowSize(sdl->sdlWindow(), width, height);
        const bool landscape = width > height;
        ASSERT_TRUE(turnUntil([&] {
            return ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation()) == landscape;
        }));
        runFor(0.5);
    }
    // The bar's Font button, once a click reaches it, then the font list it opens.
    ZELMenuViewController* openFontList() {
        ui::View& font = editor()->stylingBar()->items().at(1)->view();
        if (!turnUntilHittable(font, centreOf(font))) return nullptr;
        click(centreOf(font));
        if (!turnUntil([&] { return editor()->popoverController() && editor()->popoverController()->isPopoverVisible(); }, 5))
            return nullptr;
        runFor(0.4);
        return dynamic_cast<ZELMenuViewController*>(editor()->popoverController()->contentViewController());
    }
    // The style bar lies whole along the top of the keyboard's place (on the desktop, the bottom
    // of the interface), every button inside it, and the window draws it there.
    void expectBarInPlace() {
        ui::Toolbar* bar = editor()->stylingBar();
        ASSERT_TRUE(bar && bar->window());
        ui::View& host = *bar->superview();
        const Rect keyboard = host.convertRectFromView(ui::Keyboard::frame(), nullptr);
        const Rect expected{0, keyboard.minY() - bar->frame().height(), keyboard.width(), bar->frame().height()};
        EXPECT_TRUE(bar->frame().inset(-0.5f, -0.5f).contains(expected) && expected.inset(-0.5f, -0.5f).contains(bar->frame()))
            << graphics::toString(bar->frame()) << " in place of " << graphics::toString(expected);
        // Rounding aside, in the screen, every button within the bar.
        const Rect shown = host.convertRectToView(expected, nullptr);
        EXPECT_TRUE(ui::Screen::mainScreen().bounds().inset(-0.5f, -0.5f).contains(shown)) << graphics::toString(shown);
        for (const auto& item : bar->items()) {
            if (item->isSpace()) continue;
            const Rect button = item->view().convertRectToView(item->view().bounds(), nullptr);
            EXPECT_TRUE(shown.inset(-0.5f, -0.5f).contains(button)) << item->title() << " " << graphics::toString(button);
        }
        // Along the bar's middle line the window shows the bar's dark grey at both ends and
        // the bar with its buttons in between.
        sdl->redrawIfNeeded();
        const auto picture = sdl->readPixels();
        ASSERT_TRUE(picture);
        int dark = 0, samples = 0, darkEnds = 0, ends = 0;
        for (float x = 2; x < expected.width() - 2; x += 4) {
            const Point at = sdl->windowPosition(host.convertPointToView({x, expected.midY()}, nullptr));
            const auto p = picture->pixel(int(at.x), int(at.y));
            const bool isDark = p.red < 0.25f && p.green < 0.25f && p.blue < 0.25f;
            dark += isDark;
            ++samples;
            if (x < 40 || x > expected.width() - 40) darkEnds += isDark, ++ends;
        }
        EXPECT_EQ(darkEnds, ends);
        EXPECT_GT(dark, samples / 2) << dark << " of " << samples;
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS"))
            picture->writePNG(std::string(dir) + "/style-bar-" + std::to_string(shot++) + ".png");
    }

    // The line being typed lies whole in the document's visible area above the style bar, and
    // the window draws it there: the page's white and the text's ink along it.
    void expectTypedLineInView() {
        ASSERT_TRUE(editor() && editor()->textView() && editor()->stylingBar());
        ui::View& screen = *reader->view();  // upright at every size
        ui::TextView& text = *editor()->textView();
        const Rect line = text.convertRectToView(text.caretRect(), &screen);
        const Rect box = text.convertRectToView(text.bounds(), &screen);
        ui::Toolbar& bar = *editor()->stylingBar();
        const Rect barShown = bar.convertRectToView(bar.bounds(), &screen);
        const Rect canvas = reader->canvas()->convertRectToView(reader->canvas()->bounds(), &screen);
        EXPECT_LE(line.maxY(), barShown.minY() + 0.5f) << graphics::toString(line) << " bar " << graphics::toString(barShown);
        EXPECT_GE(line.minY(), canvas.minY() - 0.5f) << graphics::toString(line) << " canvas " << graphics::toString(canvas);
        sdl->redrawIfNeeded();
        const auto picture = sdl->readPixels();
        ASSERT_TRUE(picture);
        const Point a = sdl->windowPosition(screen.convertPointToView({box.minX(), line.minY()}, nullptr));
        const Point b = sdl->windowPosition(screen.convertPointToView({box.maxX(), line.maxY()}, nullptr));
        int white = 0, ink = 0, area = 0;
        for (int y = std::max(0, int(std::min(a.y, b.y))); y < std::min(int(std::max(a.y, b.y)), picture->pixelHeight()); ++y)
            for (int x = std::max(0, int(std::min(a.x, b.x))); x < std::min(int(std::max(a.x, b.x)), picture->pixelWidth()); ++x) {
                const auto p = picture->pixel(x, y);
                ++area;
                white += p.red > 0.9f && p.green > 0.9f && p.blue > 0.9f;
                ink += std::min({p.red, p.green, p.blue}) < 0.6f;
            }
        EXPECT_GT(white, area / 3) << white << " of " << area;
        EXPECT_GT(ink, 4) << ink << " of " << area;
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS"))
            picture->writePNG(std::string(dir) + "/typed-line-" + std::to_string(shot++) + ".png");
    }

    // In a window of 576 × 768 pixels, the document open with its first page drawn (`page`)
    // and the free-text tool on.
    void openWithFreeTextTool(ZELPDFPageView*& page) {
        ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
        ASSERT_NO_FATAL_FAILURE(resize(576, 768));
        reader = openFromHome();
        ASSERT_TRUE(reader);
        page = reader->pageViewForPageNumber(0);
        ASSERT_TRUE(turnUntil([&] { return page->pageIsLoaded(); }));
        runFor(0.5);
        reader->toolBarDidCallActionAtIndex(ZELAnnotationToolTagFreeText);
        ASSERT_TRUE(editor());
    }

    // A click at the lowest point of the page a click reaches, 30 points above the bottom of
    // what shows, begins a box there with the keyboard.
    void beginBoxNearTheBottom(ZELPDFPageView& page) {
        const Rect shownPage = page.convertRectToView(page.bounds(), nullptr)
                                   .intersection(reader->canvas()->convertRectToView(reader->canvas()->bounds(), nullptr));
        Point start{shownPage.minX() + 100, shownPage.maxY() - 30};
        auto onPage = [&] {
            ui::View* hit = page.window()->hitTest(start, nullptr);
            return hit && hit->isDescendantOfView(reader->canvas());
        };
        while (!onPage() && start.y > shownPage.midY()) start.y -= 10;
        ASSERT_TRUE(onPage());
        clickAndWait(start);
        ASSERT_TRUE(turnUntil([&] { return editor()->textView() && editor()->textView()->isFirstResponder(); }, 5));
        runFor(0.5);
    }
    // Done on the property toolbar of the editor up, once it is reached; waits for the editor to go.
    void pressDone() {
        auto* toolbar = dynamic_cast<ZELAnnotToolbarController*>(editor()->annotPropertiesToolbar());
        ASSERT_TRUE(toolbar);
        ui::View* done = toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagDone);
        ASSERT_TRUE(done && turnUntilHittable(*done, centreOf(*done)));
        click(centreOf(*done));
        ASSERT_TRUE(turnUntil([&] { return !reader->activeAnnotationEditor(); }, 10));
    }

    ZELDocumentController* reader = nullptr;
    int shot = 0;
};

// A box begun just above the bottom of the visible page: as the style bar comes up and as each
// new line is typed, the page scrolls so the line being typed stays above the bar, at 576 × 768
// and through resizes to 1024 × 700 and 1024 × 768 while typing.
TEST_F(FreeTextStyleBarWindow, TheLineBeingTypedStaysAboveTheBar) {
    ZELPDFPageView* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWithFreeTextTool(page));
    ASSERT_NO_FATAL_FAILURE(beginBoxNearTheBottom(*page));
    std::string typed;
    const auto typeLine = [&](const std::string& words) {
        if (!typed.empty()) {
            sdltest::pushKey(*sdl, SDLK_RETURN);
            typed += "\n";
        }
        typeText(words);
        typed += words;
        runFor(0.5);
        ASSERT_EQ(editor()->textView()->text(), typed);
        expectTypedLineInView();
    };
    for (const char* words : {"one", "two", "three"}) {
        SCOPED_TRACE(words);
        ASSERT_NO_FATAL_FAILURE(typeLine(words));
    }
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1024, 700}, Size{1024, 768}, Size{576, 768}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
        expectTypedLineInView();
        ASSERT_NO_FATAL_FAILURE(typeLine("more"));
    }
}

// Typing with the font list open while the window goes landscape, portrait at another scale,
// landscape larger and back to its first size: after each resize the bar stands at its place,
// a font picked from it after the first turn styles the box, and typing goes on to the end.
TEST_F(FreeTextStyleBarWindow, TheBarStaysAboveTheKeyboardThroughEveryResize) {
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
    reader = openFromHome();
    ASSERT_TRUE(reader);
    ZELPDFPageView* page = reader->pageViewForPageNumber(0);
    ASSERT_TRUE(turnUntil([&] { return page->pageIsLoaded(); }));

    reader->toolBarDidCallActionAtIndex(ZELAnnotationToolTagFreeText);
    ASSERT_TRUE(editor());
    const Rect start = page->convertRectToView(page->convertPageRectToScreenRect({100, 500, 0, 0}), nullptr);
    clickAndWait(start.origin);
    ASSERT_TRUE(turnUntil([&] { return editor()->textView() && editor()->textView()->isFirstResponder(); }, 5));
    const ZELPDFAnnotationPtr box = editor()->annotation();
    typeText("Morning");
    runFor(0.5);
    ASSERT_NO_FATAL_FAILURE(expectBarInPlace());

    struct Size {
        int width, height;
    };
    std::string typed = "Morning";
    bool styled = false;
    for (const Size size : {Size{1024, 768}, Size{576, 768}, Size{1536, 1152}, Size{768, 1024}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_TRUE(openFontList());
        ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
        // The list open at the resize is gone or inside the window.
        if (ui::PopoverController* list = editor()->popoverController(); list && list->isPopoverVisible()) {
            const Rect shown = list->panel()->convertRectToView(list->panel()->bounds(), nullptr);
            EXPECT_TRUE(ui::Screen::mainScreen().bounds().contains(shown)) << graphics::toString(shown);
            list->dismissPopoverAnimated(false);
        }
        ASSERT_NO_FATAL_FAILURE(expectBarInPlace());
        if (!styled) {
            // Courier, picked from the list the bar's Font button opens.
            ZELMenuViewController* menu = openFontList();
            ASSERT_TRUE(menu && menu->tableView());
            ui::TableViewCell* row = menu->tableView()->cellForRowAtIndexPath({0, 8});
            ASSERT_TRUE(row);
            ASSERT_EQ(row->textLabel().text(), "Courier");
            ASSERT_TRUE(turnUntilHittable(*row, centreOf(*row)));
            click(centreOf(*row));
            ASSERT_TRUE(turnUntil([&] { return !editor()->popoverController(); }, 5));
            styled = true;
        }
        ASSERT_TRUE(editor()->textView() && editor()->textView()->isFirstResponder());
        typeText(" tide");
        typed += " tide";
        EXPECT_EQ(editor()->textView()->text(), typed);
    }

    // Done on the property toolbar keeps the box with every word, in Courier.
    ASSERT_NO_FATAL_FAILURE(pressDone());
    const std::string* contents = foundation::textOf(box->objectForKey("Contents"));
    ASSERT_TRUE(contents);
    EXPECT_EQ(*contents, typed);
    const std::string* da = foundation::textOf(box->objectForKey("DA"));
    ASSERT_TRUE(da);
    EXPECT_EQ(da->rfind("/Courier ", 0), 0u) << *da;

    const std::string out = testsupport::makeTempDirectory("export") + "/typed.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    const std::string dump = testsupport::commandOutput("qpdf --qdf --object-streams=disable " + out + " -");
    EXPECT_NE(dump.find("/Contents (" + typed + ")"), std::string::npos);
    EXPECT_NE(dump.find("/DA (/Courier "), std::string::npos);
}

// With the box's font list open, at 576 x 768: the line being typed, near the bottom of the
// page, is scrolled up clear of the list and drawn; Left and Right move the box's caret while
// the list keeps Down and, once it chose a row, Return. Done stores the typed words and the
// face chosen, and the export holds them.
TEST_F(FreeTextStyleBarWindow, TheBoxKeepsItsCaretKeysAndItsLineInSightBesideTheFontList) {
    ZELPDFPageView* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWithFreeTextTool(page));
    ASSERT_NO_FATAL_FAILURE(beginBoxNearTheBottom(*page));
    const ZELPDFAnnotationPtr box = editor()->annotation();
    const auto key = [&](SDL_Keycode code) {
        sdltest::pushKey(*sdl, code);
        runFor(0.1);
    };
    typeText("abc");
    key(SDLK_LEFT);
    typeText("X");
    ASSERT_EQ(editor()->textView()->text(), "abXc");

    ZELMenuViewController* menu = openFontList();
    ASSERT_TRUE(menu && menu->tableView());
    runFor(0.5);
    ui::View& list = *editor()->popoverController()->panel();
    const Rect listShown = list.convertRectToView(list.bounds(), nullptr);
    ui::TextView& text = *editor()->textView();
    const Rect caret = text.convertRectToView(text.caretRect(), nullptr);
    const Rect boxShown = text.convertRectToView(text.bounds(), nullptr);
    const Rect line{boxShown.minX(), caret.minY(), boxShown.width(), caret.height()};
    EXPECT_FALSE(line.intersects(listShown)) << graphics::toString(line) << " under " << graphics::toString(listShown);
    expectTypedLineInView();

    key(SDLK_LEFT);
    typeText("Y");
    key(SDLK_RIGHT);
    typeText("Z");
    EXPECT_EQ(text.text(), "abYXZc");
    ASSERT_TRUE(editor()->popoverController() && editor()->popoverController()->isPopoverVisible());
    key(SDLK_DOWN);
    key(SDLK_DOWN);
    ASSERT_TRUE(menu->tableView()->indexPathForSelectedRow());
    const int row = menu->tableView()->indexPathForSelectedRow()->row;
    const std::string face = menu->tableView()->cellForRowAtIndexPath({0, row})->textLabel().text();
    key(SDLK_RETURN);
    ASSERT_TRUE(turnUntil([&] { return !editor()->popoverController(); }, 5));
    EXPECT_EQ(text.text(), "abYXZc");

    ASSERT_NO_FATAL_FAILURE(pressDone());
    const std::string* contents = foundation::textOf(box->objectForKey("Contents"));
    ASSERT_TRUE(contents);
    EXPECT_EQ(*contents, "abYXZc");
    const std::string* da = foundation::textOf(box->objectForKey("DA"));
    ASSERT_TRUE(da);
    EXPECT_EQ(da->rfind("/" + face + " ", 0), 0u) << *da << " for " << face;
    const std::string out = testsupport::makeTempDirectory("export") + "/typed.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    const std::string dump = testsupport::commandOutput("qpdf --qdf --object-streams=disable " + out + " -");
    EXPECT_NE(dump.find("/Contents (abYXZc)"), std::string::npos);
    EXPECT_NE(dump.find("/DA (/" + face + " "), std::string::npos);
}

// A box typed near the bottom of the page scrolls the page up above the style bar; Done gives
// the room back, and the page comes back within its scrolling range, as it stood before the
// box: no band of the background under it, with or without a resize while typing.
TEST_F(FreeTextStyleBarWindow, DoneBringsThePageBackWithinItsRange) {
    ZELPDFPageView* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWithFreeTextTool(page));
    ZELScrollView& canvas = *reader->canvas();
    // Along the canvas's lowest row of pixels, the share of the page's white.
    const auto whiteAlongTheBottom = [&] {
        sdl->redrawIfNeeded();
        const auto picture = sdl->readPixels();
        if (!picture) return -1.f;
        const Rect shown = canvas.convertRectToView(canvas.bounds(), nullptr);
        int white = 0, samples = 0;
        for (float x = shown.minX() + 4; x < shown.maxX() - 4; x += 4) {
            const Point at = sdl->windowPosition({x, shown.maxY() - 1.5f});
            const auto p = picture->pixel(int(at.x), std::min(int(at.y), picture->pixelHeight() - 1));
            white += p.red > 0.9f && p.green > 0.9f && p.blue > 0.9f;
            ++samples;
        }
        return samples ? float(white) / float(samples) : -1.f;
    };
    for (const bool resizing : {false, true}) {
        SCOPED_TRACE(resizing ? "resized while typing" : "typed at one size");
        const float whiteBefore = whiteAlongTheBottom();
        ASSERT_NO_FATAL_FAILURE(beginBoxNearTheBottom(*page));
        for (const char* line : {"one", "two", "three", "four", "five", "six"}) {
            if (std::string(line) != "one") sdltest::pushKey(*sdl, SDLK_RETURN);
            typeText(line);
        }
        runFor(0.5);
        if (resizing) {
            ASSERT_NO_FATAL_FAILURE(resize(1024, 700));
            typeText(" wide");
            ASSERT_NO_FATAL_FAILURE(resize(576, 768));
            typeText(" back");
        }
        ASSERT_GT(canvas.contentOffset().y, 0.f);
        ASSERT_NO_FATAL_FAILURE(pressDone());
        ASSERT_TRUE(turnUntil([&] { return !canvas.isScrollAnimating(); }, 5));
        runFor(0.5);
        const Point offset = canvas.contentOffset();
        const Point valid = canvas.validateContentOffset(offset);
        EXPECT_NEAR(offset.y, valid.y, 0.5f) << "content " << canvas.contentSize().height << " shown " << canvas.bounds().height();
        EXPECT_NEAR(whiteAlongTheBottom(), whiteBefore, 0.05f);
        // The next box starts from the free-text tool again.
        reader->toolBarDidCallActionAtIndex(ZELAnnotationToolTagFreeText);
        ASSERT_TRUE(editor());
    }
}

// The comment thread of a box, opened from the property toolbar's Comment, is placed again
// at each resize: its input and its Cancel and Post buttons lie inside the window above the
// keyboard's place, and its panel, arrow included, reaches the box.
TEST_F(FreeTextStyleBarWindow, TheCommentPopoverIsPlacedAgainAfterAResize) {
    ZELPDFPageView* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(openWithFreeTextTool(page));
    clickAndWait(page->convertRectToView(page->convertPageRectToScreenRect({100, 700, 0, 0}), nullptr).origin);
    ASSERT_TRUE(turnUntil([&] { return editor()->textView() && editor()->textView()->isFirstResponder(); }, 5));
    const ZELPDFAnnotationPtr box = editor()->annotation();
    typeText("Morning");
    // Done, then a click on the box selects it with its property toolbar.
    ASSERT_NO_FATAL_FAILURE(pressDone());
    runFor(0.5);
    const Rect annotation = ZELRectFromPDFArray(foundation::cast<foundation::Array>(box->objectForKey("Rect")));
    const Rect boxShown = page->convertRectToView(page->convertPageRectToScreenRect(annotation), nullptr);
    clickAndWait({boxShown.midX(), boxShown.midY()});
    ui::View* comment = nullptr;
    ZELAnnotToolbarController* toolbar = nullptr;
    ASSERT_TRUE(turnUntil([&] {
        toolbar = editor() ? dynamic_cast<ZELAnnotToolbarController*>(editor()->annotPropertiesToolbar()) : nullptr;
        comment = toolbar ? toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagComment) : nullptr;
        return comment != nullptr;
    }, 5));
    ASSERT_TRUE(turnUntilHittable(*comment, centreOf(*comment)));
    click(centreOf(*comment));
    // The thread's controller, once its popover is up.
    ZELAnnotationCommentController* thread = nullptr;
    std::function<ZELAnnotationCommentController*(ui::View&)> find = [&](ui::View& view) -> ZELAnnotationCommentController* {
        if (auto* c = dynamic_cast<ZELAnnotationCommentController*>(view.viewController())) return c;
        for (const auto& child : view.subviews())
            if (auto* found = find(*child)) return found;
        return nullptr;
    };
    ASSERT_TRUE(turnUntil([&] {
        for (const auto& sub : page->window()->subviews())
            if (dynamic_cast<ui::Overlay*>(sub.get()) && (thread = find(*sub))) return true;
        return false;
    }, 5));
    runFor(0.5);

    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1024, 700}, Size{576, 768}, Size{1024, 768}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
        ASSERT_TRUE(thread->isViewLoaded() && thread->view()->window());
        Rect room = ui::Screen::mainScreen().bounds();
        if (ui::Keyboard::isVisible()) room.size.height = ui::Keyboard::frame().minY() - room.minY();
        for (ui::View* part : {static_cast<ui::View*>(thread->noteTextView()), static_cast<ui::View*>(thread->cancelButton()),
                               static_cast<ui::View*>(thread->postButton())}) {
            ASSERT_TRUE(part);
            const Rect shown = part->convertRectToView(part->bounds(), nullptr);
            EXPECT_TRUE(room.inset(-0.5f, -0.5f).contains(shown)) << graphics::toString(shown) << " in " << graphics::toString(room);
        }
        // The panel's frame, arrow included, ends where the arrow's tip meets the box's edge.
        ui::View& panel = *thread->view()->superview();
        const Rect panelShown = panel.convertRectToView(panel.bounds(), reader->view());
        const Rect box = page->convertRectToView(page->convertPageRectToScreenRect(annotation), reader->view());
        const auto near = [](float a, float b) { return std::abs(a - b) < 2; };
        const bool across = panelShown.minX() < box.maxX() && box.minX() < panelShown.maxX();
        const bool along = panelShown.minY() < box.maxY() && box.minY() < panelShown.maxY();
        EXPECT_TRUE((across && (near(panelShown.minY(), box.maxY()) || near(panelShown.maxY(), box.minY()))) ||
                    (along && (near(panelShown.minX(), box.maxX()) || near(panelShown.maxX(), box.minX()))))
            << graphics::toString(panelShown) << " does not reach " << graphics::toString(box);
    }
}

}  // namespace
}  // namespace apptest
