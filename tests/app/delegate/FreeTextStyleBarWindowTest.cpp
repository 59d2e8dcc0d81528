// A free-text box typed in the desktop window (SDL's offscreen driver) while the window is
// resized to landscape and portrait sizes, the font list open at each resize: the style bar
// stands whole just above the keyboard's place every time, its Font button picks a face, typing
// goes on, and Done keeps the words in that face in the page and the export.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/String.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "tests/app/delegate/AppTestSupport.h"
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

    ZELDocumentController* reader = nullptr;
    int shot = 0;
};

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
    auto* toolbar = dynamic_cast<ZELAnnotToolbarController*>(editor()->annotPropertiesToolbar());
    ASSERT_TRUE(toolbar);
    ui::View* done = toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagDone);
    ASSERT_TRUE(done);
    ASSERT_TRUE(turnUntilHittable(*done, centreOf(*done)));
    click(centreOf(*done));
    ASSERT_TRUE(turnUntil([&] { return !reader->activeAnnotationEditor(); }, 10));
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

}  // namespace
}  // namespace apptest
