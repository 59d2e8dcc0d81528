// Popovers, sheets and notices in the desktop window at the sizes the default windows of common
// screens give (and smaller, and turned), driven by pushed events: the settings popover's rows
// whole at its own width, the export chooser's tips drawn whole at the window's scale,
// turns with popovers up, the storage switch shown back off after the switch was refused, and
// the New Document screen whole and centred.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "app/delegate/ZELSourceSheetActions.h"
#include "cloud/export/ZELExportFileController.h"
#include "cloud/export/ZELSharingOptionController.h"
#include "editing/ZELAnnotationEditor.h"
#include "library/bar/ZELDocumentToolbar.h"
#include "library/names/ZELRenameVC.h"
#include "library/settings/ZELAppSettingsViewController.h"
#include "library/sheet/ZELSharingController.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/document/ZELDocumentController.h"

namespace apptest {
namespace {

// A desktop window as it first opens: its size in pixels and the scale that size gives the
// interface (a screen of 768 x 1024 points).
struct WindowCase {
    const char* name;
    graphics::Size pixels;
    float scale;
};

const WindowCase kWindows[] = {
    {"1366x768 screen", {576, 768}, 0.75f},
    {"1280x800 screen", {600, 800}, 0.78125f},
    {"1920x1080 screen", {768, 1024}, 1.0f},
    {"resized small", {360, 480}, 0.46875f},
    {"landscape", {1024, 768}, 1.0f},
    {"landscape small", {640, 480}, 0.625f},
};

graphics::Rect inWindow(const ui::View& view) { return view.convertRectToView(view.bounds(), nullptr); }
graphics::Point centreOf(const ui::View& view) {
    const graphics::Rect r = inWindow(view);
    return {r.midX(), r.midY()};
}

// Every view below `root` of type T.
template <class T>
void collect(ui::View& root, std::vector<T*>& out) {
    if (auto* v = dynamic_cast<T*>(&root)) out.push_back(v);
    for (const auto& sub : root.subviews()) collect(*sub, out);
}

class WholeControls : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        ASSERT_TRUE(foundation::copyItemAtPath(std::string(LUMORA_RESOURCES_DIR) + "/Settings.json", bundle + "/Settings.json"));
    }
    void TearDown() override {
        closePopovers();
        unsetenv("LUMORA_CLOUD");
        DesktopWindow::TearDown();
    }
    void closePopovers() {
        if (delegate && delegate->homeVC() && delegate->homeVC()->settingsPopover())
            delegate->homeVC()->settingsPopover()->dismissPopoverAnimated(false);
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    // Launches in a window of the case's size once the home list shows `files` documents.
    void openWindow(const WindowCase& c, std::size_t files) {
        if (delegate && delegate->homeVC() && delegate->homeVC()->documentController()) {
            delegate->homeVC()->documentController()->doReturnLibrary();
            runFor(0.3);
        }
        closePopovers();
        delegate.reset();
        sdl.reset();
        ui::Application::sharedApplication().resetToDefaults();
        ZELFileManager::setDefaultManager(nullptr);
        // A fresh home, which takes the bundle's documents on its first launch.
        home = testsupport::makeTempDirectory("home");
        setenv("LUMORA_HOME", home.c_str(), 1);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kBPXLFirstRunDateKey);
        sdl = host::SDLHost::open(c.scale);
        ASSERT_TRUE(sdl) << SDL_GetError();
        launch();
        ASSERT_TRUE(turnUntil(
            [&] { return delegate->homeVC() && !loadingShown() && delegate->homeVC()->files().size() == files; }, 30));
        turnTo(c.pixels);
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl->sdlWindow(), &w, &h);
        ASSERT_FLOAT_EQ(sdl->scale(), c.scale) << "a window of " << w << " x " << h;
    }
    void clickView(ui::View& view) {
        ASSERT_TRUE(turnUntilHittable(view, centreOf(view)));
        click(centreOf(view));
        runFor(0.4);
    }
    void turnTo(graphics::Size pixels) {
        SDL_SetWindowSize(sdl->sdlWindow(), int(pixels.width), int(pixels.height));
        runFor(0.8);
    }
    ZELHomeVC& homeScreen() { return *delegate->homeVC(); }
    // The settings popover opened with the tab strip's button.
    ZELAppSettingsViewController* openSettings() {
        clickView(*homeScreen().settingsButton());
        auto* popover = homeScreen().settingsPopover();
        if (!turnUntil([&] { return popover && popover->isPopoverVisible(); }, 5)) return nullptr;
        runFor(0.3);
        return homeScreen().appSettingsViewController();
    }
    // The library's (+) and the sheet's New Document row; the name dialog once it is shown.
    ZELRenameVC* openNewDocument() {
        clickView(*homeScreen().toolbarView()->btnDownload());
        ZELSourceSheetActions* actions = delegate->sourceSheetActions();
        if (!turnUntil([&] { return actions->popover() && actions->popover()->isPopoverVisible(); }, 5)) return nullptr;
        runFor(0.3);
        ui::TableView& rows = *actions->sheet()->tableView();
        ui::TableViewCell* row = rows.cellForRowAtIndexPath({0, 0});
        if (!row) return nullptr;
        clickView(*row);
        auto shown = [&]() -> ZELRenameVC* {
            ui::ViewController* presented = homeScreen().presentedViewController();
            if (!presented && homeScreen().navigationController())
                presented = homeScreen().navigationController()->presentedViewController();
            auto* navigation = dynamic_cast<ui::NavigationController*>(presented);
            return navigation ? dynamic_cast<ZELRenameVC*>(navigation->topViewController()) : nullptr;
        };
        if (!turnUntil([&] { return shown() && shown()->isViewLoaded(); }, 5)) return nullptr;
        runFor(0.6);
        return shown();
    }
    // The window pixel under a point of a view.
    graphics::Point pixelOf(const ui::View& view, graphics::Point p) {
        return sdl->windowPosition(view.convertPointToView(p, nullptr));
    }
    // The first and last column of the picture's pixels, in the rows of `view` from `top` to
    // `bottom` (its own points), whose colour differs from the background of `screen`; -1 when none.
    std::pair<int, int> inkColumns(const ui::View& screen, const ui::View& view, float top, float bottom) {
        sdl->redrawIfNeeded();
        const auto picture = sdl->readPixels();
        const float ground = 0.85f;  // the grey of the name screens
        EXPECT_EQ(screen.backgroundColor(), graphics::Color::gray(ground));
        const int y0 = std::max(0, int(pixelOf(view, {0, top}).y));
        const int y1 = std::min(picture->pixelHeight(), std::max(y0 + 1, int(pixelOf(view, {0, bottom}).y)));
        const graphics::Rect shown = sdl->pictureFrame();
        const int x0 = std::max(0, int(shown.minX())), x1 = std::min(picture->pixelWidth(), int(shown.maxX()));
        int first = -1, last = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const auto p = picture->pixel(x, y);
                if (std::fabs(p.red - ground) < 0.06f && std::fabs(p.green - ground) < 0.06f && std::fabs(p.blue - ground) < 0.06f)
                    continue;
                if (first < 0 || x < first) first = x;
                last = std::max(last, x);
            }
        return {first, last};
    }
    // The lowest row of window pixels over `view` darker than the background, or -1.
    int lowestInk(const ui::View& view) {
        sdl->redrawIfNeeded();
        const auto picture = sdl->readPixels();
        const graphics::Rect b = view.bounds();
        const graphics::Point a = pixelOf(view, b.origin), c = pixelOf(view, {b.maxX(), b.maxY()});
        const int x0 = std::max(0, int(std::min(a.x, c.x))), x1 = std::min(picture->pixelWidth(), int(std::max(a.x, c.x)));
        const int y0 = std::max(0, int(std::min(a.y, c.y))), y1 = std::min(picture->pixelHeight(), int(std::max(a.y, c.y)));
        for (int y = y1 - 1; y >= y0; --y)
            for (int x = x0; x < x1; ++x) {
                const auto p = picture->pixel(x, y);
                if (p.red < 0.62f && p.green < 0.62f && p.blue < 0.62f) return y;
            }
        return -1;
    }
};

// At 320 points wide every row title and choice title is whole: its measured text fits its
// frame, no title runs under its control, and every control lies inside the popover.
TEST_F(WholeControls, SettingsPopoverRowsAreWholeAtItsOwnWidth) {
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openWindow(c, 0));
        ZELAppSettingsViewController* screen = openSettings();
        ASSERT_TRUE(screen);
        ui::View& content = *screen->view();
        auto inContent = [&](const ui::View& v) { return v.convertRectToView(v.bounds(), &content); };
        const graphics::Rect shown = content.bounds();
        EXPECT_NEAR(shown.width(), 320, 0.5f);
        std::vector<ui::Label*> labels;
        collect(content, labels);
        std::vector<ui::Control*> controls;
        collect(content, controls);
        ASSERT_GE(labels.size(), 8u);
        for (ui::Label* label : labels) {
            if (label->text().empty() || label->isHidden()) continue;
            SCOPED_TRACE(label->text());
            const graphics::Rect frame = inContent(*label);
            const graphics::Size text = label->font().sizeOfString(label->text(), frame.width());
            if (label->numberOfLines() == 1) EXPECT_LE(label->font().sizeOfString(label->text()).width, frame.width() + 0.5f);
            EXPECT_LE(text.height, frame.height() + 0.5f);
            EXPECT_GE(frame.minX(), shown.minX());
            EXPECT_LE(frame.maxX(), shown.maxX());
            for (ui::Control* control : controls)
                if (control->superview() == label->superview())
                    EXPECT_FALSE(frame.intersects(inContent(*control))) << "covered by a control";
        }
        for (ui::Control* control : controls) {
            const graphics::Rect frame = inContent(*control);
            EXPECT_GE(frame.minX(), shown.minX());
            EXPECT_LE(frame.maxX(), shown.maxX());
            if (auto* choice = dynamic_cast<ui::SegmentedControl*>(control))
                for (int i = 0; i < choice->numberOfSegments(); ++i)
                    EXPECT_LE(ui::SegmentedControl::titleFont().sizeOfString(choice->titleForSegmentAtIndex(i)).width,
                              choice->rectForSegment(i).width() - 8)
                        << choice->titleForSegmentAtIndex(i);
        }
        // Rows do not overlap.
        std::vector<ui::View*> rows;
        for (const auto& sub : content.subviews())
            if (sub->isUserInteractionEnabled() && !sub->subviews().empty()) rows.push_back(sub.get());
        for (std::size_t i = 0; i + 1 < rows.size(); ++i)
            EXPECT_LE(rows[i]->frame().maxY(), rows[i + 1]->frame().minY()) << "row " << i;
    }
}

// The tips of the export chooser are drawn whole at the window's scale: the ink of the text
// reaches the last line of the label's text.
TEST_F(WholeControls, ExportChooserTipsAreDrawnWholeAtTheWindowsScale) {
    writePDF(bundle + "/PDFs", "Tips.pdf", "Tips");
    skipReaderTips();
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openWindow(c, 1));
        ZELDocumentController* reader = openFromHome();
        ASSERT_TRUE(reader);
        ZELDocumentTabBarController& tabs = *homeScreen().documentController();
        clickView(*tabs.actionButton());
        ASSERT_TRUE(turnUntil([&] { return tabs.actionSheet() && tabs.actionSheet()->isVisible(); }, 5));
        runFor(0.4);
        ui::ActionSheet& menu = *tabs.actionSheet();
        int email = -1;
        for (int i = 0; i < menu.numberOfButtons(); ++i)
            if (menu.buttonTitleAtIndex(i) == "Email...") email = i;
        ASSERT_GE(email, 0);
        clickView(*menu.buttonAtIndex(email));
        ZELExportFileController& exporter = tabs.exportController();
        ASSERT_TRUE(turnUntil([&] { return exporter.optionSheet() && exporter.optionSheet()->isViewLoaded(); }, 5));
        runFor(0.6);
        ui::Label* tips = exporter.optionSheet()->informationLabel();
        ASSERT_TRUE(tips);
        const graphics::Rect text = tips->textRectForBounds(tips->bounds());
        const float line = tips->font().lineHeight();
        // The last line ("... are excluded)") descends below its baseline, near the text's bottom.
        EXPECT_GE(lowestInk(*tips), int(pixelOf(*tips, {text.minX(), text.maxY() - line / 4}).y)) << "the last tip is cut";
        ui::View& sheet = *exporter.optionSheet()->view();
        EXPECT_LE(tips->convertRectToView(text, &sheet).maxY(), sheet.bounds().maxY());
        exporter.optionSheet()->dismissViewControllerAnimated(false);
        runFor(0.3);
    }
}

// Turning to portrait closes the settings popover; turning to landscape keeps it, pointing at
// its button. A turn dismisses the annotation style picker.
TEST_F(WholeControls, TurnsCloseOrReplaceThePopovers) {
    const graphics::Size portrait{576, 768}, landscape{768, 576};
    ASSERT_NO_FATAL_FAILURE(openWindow({"landscape", landscape, 0.75f}, 0));
    ASSERT_TRUE(openSettings());
    turnTo(portrait);
    EXPECT_FALSE(homeScreen().settingsPopover()->isPopoverVisible()) << "the settings popover stayed after the turn to portrait";

    ASSERT_TRUE(openSettings());
    turnTo(landscape);
    ui::PopoverController& popover = *homeScreen().settingsPopover();
    ASSERT_TRUE(popover.isPopoverVisible());
    // In the panel's space (the interface's), the arrow's tip lies on the button and the panel
    // inside the interface.
    ui::View& overlay = *popover.panel()->superview();
    ui::Button& settingsButton = *homeScreen().settingsButton();
    const graphics::Rect button = settingsButton.convertRectToView(settingsButton.bounds(), &overlay);
    const graphics::Point tip = popover.placement().tip;
    EXPECT_TRUE(button.inset(-2, -2).contains(tip)) << "the arrow points at " << tip.x << "," << tip.y << ", the button is at "
                                                    << button.origin.x << "," << button.origin.y << " " << button.width()
                                                    << " x " << button.height();
    EXPECT_TRUE(overlay.bounds().contains(popover.panel()->frame()));
    popover.dismissPopoverAnimated(false);

    // The style picker of an annotation being edited.
    std::vector<testpdf::Page> pages{{.content = testpdf::textAt(72, 700, "Square")}};
    pages[0].annots.push_back("<< /Type /Annot /Subtype /Square /Rect [100 300 300 500] /C [0 0 1] >>");
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Square.pdf", testpdf::build(pages)));
    skipReaderTips();
    ASSERT_NO_FATAL_FAILURE(openWindow({"portrait", portrait, 0.75f}, 1));
    ZELDocumentController* reader = openFromHome();
    ASSERT_TRUE(reader);
    ZELPDFPageView* page = reader->currentPageView();
    ASSERT_TRUE(page);
    const graphics::Rect square = page->convertRectToView(page->convertPageRectToScreenRect({100, 300, 200, 200}), nullptr);
    click({square.minX() + 1, square.midY()});
    ASSERT_TRUE(turnUntil([&] { return reader->activeAnnotationEditor() != nullptr; }, 5));
    ui::MenuController::sharedMenuController().setMenuVisible(false, false);
    runFor(0.5);
    auto* toolbar = dynamic_cast<ZELAnnotToolbarController*>(reader->activeAnnotationEditor()->annotPropertiesToolbar());
    ASSERT_TRUE(toolbar && toolbar->appearanceButton());
    clickView(*toolbar->appearanceButton());
    ASSERT_TRUE(turnUntil([&] { return toolbar->popoverController() && toolbar->popoverController()->isPopoverVisible(); }, 5));
    turnTo(landscape);
    EXPECT_FALSE(toolbar->popoverController() && toolbar->popoverController()->isPopoverVisible())
        << "the style picker stayed after the turn";
}

// The library's (+), then New Document: the cover, the name field and the hint lie whole inside
// the window and centred on the screen at every default window's size, in a small one and after
// a turn with the screen up; in the picture the field and the hint are drawn whole and centred.
TEST_F(WholeControls, NewDocumentScreenIsWholeAndCentredInEveryWindow) {
    auto expectWhole = [&](ZELRenameVC& dialog) {
        ui::View& screen = *dialog.view();
        const graphics::Rect window = screen.window()->bounds();
        for (ui::View* part : std::initializer_list<ui::View*>{dialog.imgFileThumb(), dialog.txtFileName(), dialog.txtLable()}) {
            const graphics::Rect shown = inWindow(*part);
            EXPECT_TRUE(window.inset(-0.5f, -0.5f).contains(shown))
                << "a part at " << shown.origin.x << "," << shown.origin.y << " " << shown.width() << " x " << shown.height()
                << " in a window of " << window.width() << " x " << window.height();
            const graphics::Rect own = part->convertRectToView(part->bounds(), &screen);
            EXPECT_NEAR(own.midX(), screen.bounds().midX(), 1) << "off centre";
        }
        ui::Label& hint = *dialog.txtLable();
        EXPECT_EQ(hint.text(), ZELRenameVC::kHint);
        EXPECT_LE(hint.font().sizeOfString(hint.text(), hint.bounds().width()).height, hint.bounds().height() + 0.5f);
        // In the picture: the field and the hint drawn whole and centred.
        ui::TextField& field = *dialog.txtFileName();
        const auto [left, right] = inkColumns(screen, field, field.bounds().midY(), field.bounds().midY() + 1);
        const graphics::Rect picture = sdl->pictureFrame();
        EXPECT_GT(left, picture.minX());
        EXPECT_LT(right, picture.maxX() - 1);
        EXPECT_NEAR((left + right + 1) / 2.f, picture.midX(), 2) << "the field is drawn from " << left << " to " << right;
        const auto [hintLeft, hintRight] = inkColumns(screen, hint, 0, hint.bounds().height());
        EXPECT_GT(hintLeft, picture.minX());
        EXPECT_LT(hintRight, picture.maxX() - 1);
        EXPECT_NEAR((hintLeft + hintRight + 1) / 2.f, picture.midX(), 3) << "the hint is drawn from " << hintLeft << " to " << hintRight;
    };
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openWindow(c, 0));
        ZELRenameVC* dialog = openNewDocument();
        ASSERT_TRUE(dialog);
        expectWhole(*dialog);
        if (&c != &kWindows[0]) continue;
        SCOPED_TRACE("turned with the screen up");
        turnTo({c.pixels.height, c.pixels.width});
        expectWhole(*dialog);
    }
}

// After the switch to iCloud was declined or failed, the settings show "Use iCloud" off again.
TEST_F(WholeControls, StorageSwitchShowsOffAfterTheSwitchWasRefused) {
    struct Answer {
        const char* what;
        bool accept;  // "YES", with no iCloud to switch to
    };
    for (const Answer& answer : {Answer{"declined", false}, Answer{"failed", true}}) {
        SCOPED_TRACE(answer.what);
        ASSERT_NO_FATAL_FAILURE(openWindow(kWindows[0], 0));
        ZELAppSettingsViewController* screen = openSettings();
        ASSERT_TRUE(screen);
        auto* cloud = dynamic_cast<ui::Switch*>(screen->controlForKey(settings::kZELCloudEnabled));
        ASSERT_TRUE(cloud);
        ASSERT_FALSE(cloud->isOn());
        clickView(*cloud);
        const auto question = alertBeginning("Do you want to switch to your iCloud", 5);
        ASSERT_TRUE(question);
        EXPECT_TRUE(cloud->isOn());
        runFor(0.4);
        clickView(*question->buttonAtIndex(answer.accept ? question->cancelButtonIndex() : question->firstOtherButtonIndex()));
        if (answer.accept)
            ASSERT_TRUE(turnUntil([&] {
                for (const auto& alert : ui::AlertView::visibleAlerts())
                    if (alert->message().rfind("Cannot switch to iCloud", 0) == 0) return true;
                return false;
            }, 10));
        runFor(0.3);
        EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kZELCloudEnabled));
        EXPECT_FALSE(cloud->isOn()) << "the switch still shows on";
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
}

}  // namespace
}  // namespace apptest
