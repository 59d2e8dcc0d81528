// The tabbed document window in the desktop window (SDL's offscreen driver), driven by pushed
// events: three documents opened from the home list come back in their tabs with their pages
// after a restart; the side buttons of the mouse reach the page history; pictures of the strip;
// the action menu's Reset Form, read back from the annotated export; a document that cannot be
// opened leaves no tab.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "app/delegate/ZELAppDelegate.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ui/ZELFormInteractive.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toolbar.h"
#include "PDFEngines/ExportChecks.h"
#include "tests/support/PDFObjects.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tests/platform/host/SDLTestEvents.h"
#include "viewer/window/ZELDocumentTabBarController.h"
#include "viewer/window/ZELRecentTabs.h"

namespace apptest {
namespace {

std::string tenPages(const std::string& name) {
    std::vector<testpdf::Page> pages;
    for (int i = 1; i <= 10; ++i)
        pages.push_back({.content = testpdf::textAt(72, 700, name + " page " + std::to_string(i)) + "\n0.8 0.3 0.2 rg " +
                                    std::to_string(60 + 20 * i) + " 300 150 200 re f"});
    return testpdf::build(pages);
}

// One page whose fields all hold values other than their defaults: text, read-only text, check
// box, radio group (a parent with two widgets), combo box and multiple-choice list.
std::string filledForm() {
    const std::string widget = "/Type /Annot /Subtype /Widget /P 3 0 R /DA (/Helv 12 Tf 0 g) ";
    const std::string states = " /AP << /N << /Off 14 0 R /%s 14 0 R >> >>";
    auto withState = [&](const std::string& on) {
        std::string ap = states;
        return ap.replace(ap.find("%s"), 2, on);
    };
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R 8 0 R 9 0 R 12 0 R 13 0 R] "
        "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R "
        "/Annots [6 0 R 7 0 R 8 0 R 10 0 R 11 0 R 12 0 R 13 0 R] >>",
        pdfobjects::stream("", testpdf::textAt(72, 720, "Form")),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< " + widget + "/FT /Tx /T (name) /V (typed) /DV (default) /Rect [72 640 300 670] >>",
        "<< " + widget + "/FT /Tx /T (fixed) /Ff 1 /V (kept) /DV (blank) /Rect [72 600 300 630] >>",
        "<< " + widget + "/FT /Btn /T (agree) /V /Yes /AS /Yes /DV /Off /Rect [72 560 92 580]" + withState("Yes") + " >>",
        "<< /FT /Btn /Ff 49152 /T (size) /V /M /DV /S /Kids [10 0 R 11 0 R] >>",
        "<< " + widget + "/Parent 9 0 R /AS /Off /Rect [72 520 92 540]" + withState("S") + " >>",
        "<< " + widget + "/Parent 9 0 R /AS /M /Rect [102 520 122 540]" + withState("M") + " >>",
        "<< " + widget + "/FT /Ch /Ff 131072 /T (pick) /Opt [(a) (b) (c)] /V (c) /DV (a) /Rect [72 470 300 500] >>",
        "<< " + widget + "/FT /Ch /Ff 2097152 /T (list) /Opt [(a) (b) (c)] /V [(a) (c)] /DV (b) /Rect [72 380 300 460] >>",
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", ""),
    });
}

class TabWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(recenttabs::kListKey);
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(recenttabs::kListKey);
        DesktopWindow::TearDown();
    }
    void start() { launchInWindow(12, 60); }
    void stop() {
        if (auto* window = tabs()) {
            window->doReturnLibrary();
            turnUntil([&] { return tabs() == nullptr; }, 5);
        }
        delegate.reset();
        sdl.reset();
        ui::Application::sharedApplication().resetToDefaults();
        ZELFileManager::setDefaultManager(nullptr);
    }
    ZELDocumentTabBarController* tabs() { return delegate->homeVC()->documentController(); }
    void clickView(ui::View& view) { clickWhenHittable(view); }
    // Opens the home list's row by name and waits for its page.
    void openRow(const std::string& name) {
        const auto& files = delegate->homeVC()->files();
        int row = -1;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i]->fileName() == name) row = static_cast<int>(i);
        ASSERT_GE(row, 0) << name;
        runFor(0.1);
        ASSERT_TRUE(openFromHome(row));
        runFor(0.3);
    }
    void backToLibrary() {
        clickView(*tabs()->libraryButton());
        ASSERT_TRUE(turnUntil([&] { return tabs() == nullptr; }, 5));
    }
    void selectTab(int index) {
        clickView(*tabs()->tabsContainerView()->tabViews()[index]);
        ASSERT_TRUE(turnUntil([&] { return tabs()->tabsContainerView()->selectedIndex() == index && tabs()->hasPage(); }, 30));
        runFor(0.3);
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (auto& tab : tabs()->tabsContainerView()->tabViews()) out.push_back(tab->titleLabel().text());
        return out;
    }
    void shot(const std::string& name) {
        const char* dir = std::getenv("LUMORA_SCREENSHOTS");
        if (!dir) return;
        runFor(0.3);
        sdl->redrawIfNeeded();
        sdl->readPixels()->writePNG(std::string(dir) + "/" + name + ".png");
    }
    // Portrait, then landscape and back.
    void shots(const std::string& name) {
        shot(name + "-portrait");
        const graphics::Size upright = ui::Screen::mainScreen().bounds().size;
        SDL_SetWindowSize(sdl->sdlWindow(), static_cast<int>(upright.height), static_cast<int>(upright.width));
        runFor(1.0);
        EXPECT_TRUE(sdl->isLandscape());
        shot(name + "-landscape");
        SDL_SetWindowSize(sdl->sdlWindow(), static_cast<int>(upright.width), static_cast<int>(upright.height));
        runFor(0.5);
    }
};

TEST_F(TabWindow, ThreeDocumentsComeBackInTheirTabsWithTheirPagesAfterARestart) {
    for (const char* name : {"First", "Second", "Third"}) ASSERT_TRUE(testpdf::write(bundle + "/PDFs/" + name + ".pdf", tenPages(name)));
    for (int i = 1; i <= 9; ++i) writePDF(bundle + "/PDFs", "Extra " + std::to_string(i) + ".pdf", "Extra");
    start();

    openRow("Third");
    shots("tabs-1");
    backToLibrary();
    openRow("Second");
    backToLibrary();
    openRow("First");
    ASSERT_EQ(titles(), (std::vector<std::string>{"First", "Second", "Third"}));
    // Page 7 in the first, by the keyboard.
    for (int i = 0; i < 6; ++i) sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
    ASSERT_TRUE(turnUntil([&] { return tabs()->selectedDocument()->currentPage() == 6; }));
    // Page 3 in the second.
    selectTab(1);
    for (int i = 0; i < 2; ++i) sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
    ASSERT_TRUE(turnUntil([&] { return tabs()->selectedDocument()->currentPage() == 2; }));
    // The side buttons go to the page history; with none they change nothing.
    sdltest::pushButton(*sdl, SDL_MOUSEBUTTONDOWN, {300, 500}, SDL_BUTTON_X1);
    sdltest::pushButton(*sdl, SDL_MOUSEBUTTONUP, {300, 500}, SDL_BUTTON_X1);
    runFor(0.3);
    EXPECT_EQ(tabs()->selectedDocument()->currentPage(), 2);
    shots("tabs-3");
    // The page is stored in the background, the last one turned to.
    ASSERT_TRUE(turnUntil([&] { return tabs()->selectedPage() == 2; }, 5));
    stop();

    start();
    openRow("Third");
    ASSERT_EQ(titles(), (std::vector<std::string>{"Third", "First", "Second"}));
    EXPECT_EQ(tabs()->selectedDocument()->currentPage(), 0);
    selectTab(1);
    EXPECT_EQ(tabs()->selectedDocument()->currentPage(), 6);
    selectTab(2);
    EXPECT_EQ(tabs()->selectedDocument()->currentPage(), 2);
    backToLibrary();

    // Twelve tabs scroll in the strip.
    for (int i = 1; i <= 9; ++i) openRow("Extra " + std::to_string(i)), backToLibrary();
    openRow("First");
    ASSERT_EQ(titles().size(), 12u);
    auto& strip = tabs()->tabsContainerView()->scrollView();
    EXPECT_GT(strip.contentSize().width, strip.bounds().size.width);
    shots("tabs-12");
    stop();
}

// The window closing on a document that waits for its password: the prompt goes as the window
// takes its controllers down, and nothing is left on screen.
TEST_F(TabWindow, TheWindowClosesWithThePasswordPromptUp) {
    const std::string folder = testsupport::makeTempDirectory("locked");
    writePDF(folder, "plain.pdf", "Locked");
    ASSERT_TRUE(testsupport::run("qpdf --encrypt user owner 256 -- " + folder + "/plain.pdf " + bundle + "/PDFs/Locked.pdf"));
    launchInWindow(1, 60);
    click(homeItemPoint(*delegate->homeVC(), 0));
    ASSERT_TRUE(turnUntil([&] { return tabs() && tabs()->waitsForPassword(); }, 30));
    runFor(0.3);
    std::weak_ptr<ui::Window> window = delegate->window();
    delegate.reset();
    sdl.reset();
    EXPECT_TRUE(window.expired());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(TabWindow, ResetFormFromTheMenuPutsEveryFieldBackInTheAnnotatedExport) {
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Form.pdf", filledForm()));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1, 60));
    ASSERT_NO_FATAL_FAILURE(openRow("Form"));

    // A value typed into "name" and stored when filling ends, so the reset must override it.
    ZELDocumentController* reader = tabs()->selectedDocument();
    ZELPDFPageView* page = reader->pageViewForPageNumber(0);
    ASSERT_TRUE(page);
    auto clickPage = [&](graphics::Rect pdf) {
        const graphics::Rect r = page->convertRectToView(page->convertPageRectToScreenRect(pdf), nullptr);
        click({r.midX(), r.midY()});
        runFor(0.5);
    };
    clickPage({72, 640, 228, 30});
    sdltest::pushKey(*sdl, SDLK_a, KMOD_CTRL);
    typeText("filled");
    // Done on the keyboard's tool bar ends filling.
    ZELFormInteractive* filling = reader->formInteractive();
    ASSERT_TRUE(filling && filling->isActive() && filling->widgetToolBar());
    for (const auto& item : filling->widgetToolBar()->items())
        if (item->isSystemItem() && !item->isSpace()) clickView(item->view());
    ASSERT_TRUE(turnUntil([&] { return !filling->isActive(); }, 5));
    auto form = std::dynamic_pointer_cast<ZELForm>(reader->document()->getAcroForm());
    ASSERT_TRUE(form);
    ASSERT_EQ(dynamic_cast<ZELFormFieldText&>(*form->findFieldByName("name")).content(), "filled");

    ASSERT_NO_FATAL_FAILURE(pressMenuEntry("Reset Form"));
    std::shared_ptr<ui::AlertView> confirm;
    ASSERT_TRUE(turnUntil([&] {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            if (alert->message() == "Do you want to reset all fields?") confirm = alert;
        return confirm != nullptr;
    }, 5));
    runFor(0.3);
    clickView(*confirm->buttonAtIndex(confirm->cancelButtonIndex()));  // "YES"
    ASSERT_TRUE(turnUntil([&] { return !confirm->isVisible(); }, 5));
    runFor(0.5);

    // "Save to iTunes" in the annotated form, through the option sheet's button.
    ASSERT_NO_FATAL_FAILURE(pressMenuEntry("Save to iTunes"));
    ASSERT_NO_FATAL_FAILURE(chooseExportForm("images/chooser-annotated"));
    ASSERT_NO_FATAL_FAILURE(uploadFromScreen());
    const std::string exported = home + "/Documents/Form.pdf";
    ASSERT_TRUE(foundation::fileExistsAtPath(exported));

    // Every field but the read-only one holds its default; the buttons show the matching state.
    const exportcheck::FormFields exportedForm = exportcheck::formFields(exported);
    const std::map<std::string, nlohmann::json> expected{
        {"name", "u:default"}, {"fixed", "u:kept"}, {"agree", "/Off"}, {"size", "/S"}, {"pick", "u:a"}, {"list", "u:b"}};
    EXPECT_EQ(exportedForm.values, expected);
    EXPECT_EQ(exportedForm.states.at("agree"), std::vector<std::string>{"/Off"});
    EXPECT_EQ(exportedForm.states.at("size"), (std::vector<std::string>{"/S", "/Off"}));
}

// A document with three fonts that cannot be loaded, opened, left for another tab and come back
// to: each font is told once, by the document's name in the library.
TEST_F(TabWindow, EachFontThatCannotBeLoadedIsToldOnceByTheDocumentsName) {
    // Told once per content in the process: a comment makes this test's file its own.
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Broken Fonts.pdf",
                               testpdf::brokenFonts({"Brokenone", "Brokentwo", "Brokenthree"}) + "% " + bundle + "\n"));
    writePDF(bundle + "/PDFs", "Other.pdf", "Other");
    const std::string said = testsupport::standardErrorOf([&] {
        launchInWindow(2, 60);
        openRow("Broken Fonts");
        backToLibrary();
        openRow("Other");
        ASSERT_EQ(titles(), (std::vector<std::string>{"Other", "Broken Fonts"}));
        for (int turn = 0; turn < 2; ++turn) {
            selectTab(1);
            selectTab(0);
        }
        selectTab(1);
        stop();
    });
    std::vector<std::string> told;
    for (std::size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1)
        if (said.find("could not be loaded", at) < end) told.push_back(said.substr(at, end - at));
    std::sort(told.begin(), told.end());
    auto line = [](const std::string& font) {
        return "lumora-pro: Broken Fonts: the font \"" + font + "\" on page 1 could not be loaded; text set in it is left out";
    };
    EXPECT_EQ(told, (std::vector<std::string>{line("Brokenone"), line("Brokenthree"), line("Brokentwo")})) << said;
}

// A file whose catalog leads to no page tree, opened from the library after another document:
// OK on its alert takes its tab away with it. The library lists what it listed, and the next
// window shows the strip the other document had on its own, pixel for pixel.
TEST_F(TabWindow, ADocumentThatCannotBeOpenedLeavesNoTabBehind) {
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Good.pdf", tenPages("Good")));
    const std::string page = "<< /Type /Page /MediaBox [0 0 612 792] /Contents 3 0 R >>";
    const std::string content = pdfobjects::stream("", "BT /F1 24 Tf 72 700 Td (Lost) Tj ET");
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/No Pages.pdf",
                               pdfobjects::assemble({"<< /Type /Catalog /Pages null >>", page, content})));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(2, 60));
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& file : delegate->homeVC()->files()) out.push_back(file->fileName());
        return out;
    };
    const std::vector<std::string> listed = names();
    // The strip's pixels in the window.
    auto strip = [&] {
        sdl->redrawIfNeeded();
        auto picture = sdl->readPixels();
        ZELDocumentTabsView& tabsView = *tabs()->tabsContainerView();
        const graphics::Rect area = tabsView.convertRectToView(tabsView.bounds(), nullptr);
        const graphics::Point a = sdl->windowPosition(area.origin), b = sdl->windowPosition({area.maxX(), area.maxY()});
        std::vector<graphics::RGBA> out;
        for (int y = std::max(0, int(a.y)); y < std::min(int(b.y), picture->pixelHeight()); ++y)
            for (int x = std::max(0, int(a.x)); x < std::min(int(b.x), picture->pixelWidth()); ++x)
                out.push_back(picture->pixel(x, y));
        return out;
    };
    ASSERT_NO_FATAL_FAILURE(openRow("Good"));
    const auto alone = strip();
    const std::string good = tabs()->selectedDocument()->documentPath();
    backToLibrary();

    const auto& files = delegate->homeVC()->files();
    const int row = int(std::find_if(files.begin(), files.end(), [](const ZELEntityFilePtr& f) { return f->fileName() == "No Pages"; }) - files.begin());
    ASSERT_LT(row, int(files.size()));
    click(homeItemPoint(*delegate->homeVC(), row));
    const auto alert = alertBeginning("Cannot open the pdf", 30);
    ASSERT_TRUE(alert);
    // The alert has come in, and the window has grown out of the cell.
    runFor(0.4);
    ASSERT_TRUE(turnUntil([] { return !ui::Application::sharedApplication().isIgnoringInteractionEvents(); }, 5));
    clickView(*alert->buttonAtIndex(0));  // OK
    ASSERT_TRUE(turnUntil([&] { return !alert->isVisible() && tabs() == nullptr; }, 10))
        << alert->isVisible() << " " << (tabs() != nullptr);
    EXPECT_EQ(names(), listed);
    std::vector<std::string> stored;
    for (const auto& entry : recenttabs::load()) stored.push_back(entry.path);
    EXPECT_EQ(stored, std::vector<std::string>{good});

    ASSERT_NO_FATAL_FAILURE(openRow("Good"));
    EXPECT_EQ(titles(), std::vector<std::string>{"Good"});
    const auto again = strip();
    ASSERT_EQ(again.size(), alone.size());
    int differing = 0;
    for (std::size_t i = 0; i < again.size(); ++i)
        differing += std::abs(again[i].red - alone[i].red) + std::abs(again[i].green - alone[i].green) +
                         std::abs(again[i].blue - alone[i].blue) > 0.1f;
    EXPECT_EQ(differing, 0) << "of " << again.size() << " pixels of the strip";
}

}  // namespace
}  // namespace apptest
