// The keys a desktop user reaches for, and a file dropped on the window, pushed as SDL events
// into the application's window.
#include <gtest/gtest.h>

#include <algorithm>

#include "AppTestSupport.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELUndoManager.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/ViewController.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/panels/ZELLeftToolBarController.h"
#include "viewer/panels/ZELSearchViewController.h"

namespace apptest {
namespace {

class DesktopKeys : public DesktopWindow {
protected:
    void key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
        sdltest::pushKey(*sdl, key, mod);
        runFor(0.6);  // animations end
    }
    ZELDocumentTabBarController& tabs() { return *delegate->homeVC()->documentController(); }
};

}  // namespace

TEST_F(DesktopKeys, FindEscapeUndoRedoPrintAndADroppedFileReachTheirCommands) {
    writePDF(bundle + "/PDFs", "Keys.pdf", "Keys");
    skipReaderTips();
    launchInWindow(1);
    ZELDocumentController* reader = openFromHome();
    ASSERT_TRUE(reader);
    runFor(0.5);

    // Ctrl+F: the search panel, ready for typing; Escape puts it away.
    key(SDLK_f, KMOD_LCTRL);
    ZELLeftToolBarController* bar = reader->leftToolbarController();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isShow());
    auto* search = dynamic_cast<ZELSearchViewController*>(bar->activeViewController());
    ASSERT_TRUE(search) << "the search panel is not the one shown";
    auto* typing = dynamic_cast<ui::View*>(ui::Responder::firstResponder());
    EXPECT_TRUE(typing && typing->isDescendantOfView(search->searchBar())) << "the search field does not take typing";
    key(SDLK_ESCAPE);
    EXPECT_FALSE(bar->isShow());

    // Ctrl+Z takes an added square away; Ctrl+Shift+Z puts it back.
    auto page = reader->document()->loadPage(0);
    ASSERT_TRUE(page);
    auto square = ZELAnnotationBuilder::shapeAnnotationWithRect({100, 100, 50, 40}, graphics::Color::rgb(1, 0, 0, 1), 2,
                                                                 "Square");
    page->addAnnotation(square);
    reader->undoManager().registerUndoWithObject(square, page, ZELUndoActionAdded, false);
    auto onPage = [&] {
        const auto all = page->annotations();
        return std::find(all.begin(), all.end(), square) != all.end();
    };
    key(SDLK_z, KMOD_LCTRL);
    EXPECT_FALSE(onPage());
    key(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_TRUE(onPage());

    // Ctrl+P: the print sheet; Escape closes it.
    key(SDLK_p, KMOD_LCTRL);
    ui::ViewController* sheet = tabs().presentedViewController();
    ASSERT_TRUE(sheet) << "no print sheet";
    key(SDLK_ESCAPE);
    EXPECT_FALSE(tabs().presentedViewController());

    // A PDF dropped on the window opens in a tab of its own, as "Open with" does.
    const std::string dropped = writePDF(testsupport::makeTempDirectory("drop"), "Dropped.pdf", "Dropped");
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.windowID = SDL_GetWindowID(sdl->sdlWindow());
    drop.drop.file = SDL_strdup(dropped.c_str());
    sdltest::push(drop);
    ASSERT_TRUE(turnUntil([&] {
        return delegate->pendingOpens() == 0 && tabs().documentControllers().size() == 2 && tabs().hasPage();
    }, 30));
    EXPECT_NE(tabs().selectedTitle().find("Dropped"), std::string::npos) << tabs().selectedTitle();
}

}  // namespace apptest
