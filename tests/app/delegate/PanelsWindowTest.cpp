// The reader's side panels in the desktop window (SDL's offscreen driver), driven by pushed
// events on a 40-page document made by mutool: the grabber slides the bar in, the wheel scrolls
// the thumbnails to page 30 and a click there turns the reader to it; then each panel is chosen
// by its button (a search typed into its bar) and a picture of the window is kept.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/FileUtilities.h"
#include "platform/graphics/Image.h"
#include "platform/ui/SearchBar.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/panels/ZELLeftToolBarController.h"
#include "viewer/panels/ZELSearchViewController.h"
#include "viewer/panels/ZELThumbnailScrollView.h"
#include "viewer/panels/ZELThumbnailViewController.h"

namespace apptest {
namespace {

const char* const kShots = "/tmp/lumora-panel-shots";

// Forty pages, each "Page N" and a line of prose, written by mutool's own document code.
const char* const kFortyPages = R"(var doc = new PDFDocument();
var font = doc.addSimpleFont(new Font("Helvetica"), "Latin");
var resources = doc.addObject({Font: {F1: font}});
for (var i = 1; i <= 40; ++i) {
  var text = "BT /F1 36 Tf 72 700 Td (Page " + i + ") Tj /F1 14 Tf 0 -60 Td (The walk finds the word here.) Tj ET";
  doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, resources, text));
}
doc.save(scriptArgs[0]);
)";

class PanelsWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
    }
    // The window's picture, kept under kShots.
    void shot(const std::string& name) {
        sdl->redrawIfNeeded();
        auto picture = sdl->readPixels();
        ASSERT_TRUE(picture);
        std::filesystem::create_directories(kShots);
        EXPECT_TRUE(picture->writePNG(std::string(kShots) + "/" + name + ".png"));
    }
    void clickCentre(ui::View& view) {
        click(view.convertPointToView({view.bounds().size.width / 2, view.bounds().size.height / 2}, nullptr));
    }
};

TEST_F(PanelsWindow, ThumbnailsTurnTheReaderToPage30AndEveryPanelShows) {
    const std::string script = testsupport::makeTempDirectory("script") + "/forty.js";
    std::ofstream(script) << kFortyPages;
    ASSERT_TRUE(testsupport::run("mutool run " + script + " " + bundle + "/PDFs/Forty.pdf"));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
    ZELDocumentController* reader = openFromHome();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->indicator()->text(), "1 of 40");

    ZELLeftToolBarController* bar = reader->leftToolbarController();
    ASSERT_TRUE(bar);
    click(bar->grabber()->convertPointToView({7, 30}, nullptr));
    ASSERT_TRUE(turnUntil([&] { return bar->isShow() && bar->thumbController() && bar->thumbController()->strip(); }));
    runFor(0.5);
    ZELThumbnailScrollView* strip = bar->thumbController()->strip();

    // The wheel over the strip until page 30 (position 29) is wholly on screen.
    auto page30 = [&]() -> ZELThumbnailView* {
        for (const auto& view : strip->thumbnailViews()) {
            if (view->position() != 29) continue;
            const graphics::Rect shown{strip->scrollView()->contentOffset(), strip->scrollView()->bounds().size};
            if (shown.contains(view->convertRectToView(view->bounds(), strip->scrollView()))) return view.get();
        }
        return nullptr;
    };
    const graphics::Point overStrip = strip->convertPointToView({strip->bounds().size.width / 2, 200}, nullptr);
    for (int notch = 0; notch < 200 && !page30(); ++notch) {
        wheel(overStrip, -1);
        runFor(0.05);
    }
    ASSERT_TRUE(page30());
    runFor(0.5);
    shot("thumbnails");
    clickCentre(*page30());
    EXPECT_TRUE(turnUntil([&] { return reader->indicator()->text() == "30 of 40"; }, 10))
        << reader->indicator()->text();

    // Each panel by its button; the search panel searches as typed into its bar.
    for (const auto& panel : {std::pair{ZELLeftPanelOutline, "outline"}, std::pair{ZELLeftPanelAnnotations, "annotations"},
                              std::pair{ZELLeftPanelSearch, "search"}}) {
        const int tag = panel.first;
        const std::string name = panel.second;
        SCOPED_TRACE(name);
        ui::Button* button = bar->panelButton(tag);
        ASSERT_TRUE(button);
        if (button->isHidden()) continue;
        clickCentre(*button);
        ASSERT_TRUE(turnUntil([&] { return bar->panel(tag) && bar->activeViewController() == bar->panel(tag); }, 5));
        runFor(0.4);
        if (tag == ZELLeftPanelSearch) {
            auto* search = dynamic_cast<ZELSearchViewController*>(bar->panel(tag));
            ASSERT_TRUE(search);
            clickCentre(*search->searchBar());
            runFor(0.2);
            typeText("walk");
            sdltest::pushKey(*sdl, SDLK_RETURN);
            ASSERT_TRUE(turnUntil([&] { return !search->isSearching() && search->searchResult().size() == 40; }, 30))
                << search->searchResult().size();
            runFor(0.3);
            EXPECT_EQ(search->statusLabel()->text(), "40 Matches Found");
            EXPECT_EQ(search->tableView()->numberOfRowsInSection(0), 40);
        }
        shot(name);
    }
}

}  // namespace
}  // namespace apptest
