#include "tools/toolbar/ZELAnnotToolbarController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELSoundAnnotationEditor.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tools/style/ZELToolStyleDefaults.h"
#include "viewer/bars/ZELToolbarViews.h"

namespace {

const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

using graphics::Color;

// An editor that records what the toolbar asks of it.
struct Editor : ZELAnnotationEditor {
    using ZELAnnotationEditor::ZELAnnotationEditor;
    void setRealisticMode(bool realistic) override { this->realistic = realistic; }
    void editorDidDeleteAnnotation(ZELAnnotationEditor&) override { ++deleted; }
    std::optional<bool> realistic;
    int deleted = 0;
};

std::shared_ptr<Editor> editorFor(const char* subtype, int state, bool withGeometry = false) {
    auto annotation = ZELPDFAnnotation::makeWithSubtype(subtype);
    annotation->setIsNew(state == 0);
    annotation->setIsEmpty(state == 0 && !withGeometry);
    auto editor = std::make_shared<Editor>(graphics::Rect{0, 0, 768, 1024}, annotation, nullptr, state == 0);
    editor->setEditorState(state);
    return editor;
}

// The controls by name, left to right, after the title.
std::string controlsOf(ZELAnnotToolbarController& toolbar) {
    std::string names;
    for (const auto& control : toolbar.controls()) {
        const int tag = control->tag();
        const char* name = control.get() == toolbar.appearanceButton() ? "A"
                           : tag == ZELAnnotToolbarTagInkSegment    ? "ink"
                           : tag == ZELAnnotToolbarTagEditText      ? "E"
                           : tag == ZELAnnotToolbarTagSound         ? "S"
                           : tag == ZELAnnotToolbarTagDelete        ? "D"
                           : tag == ZELAnnotToolbarTagComment       ? "C"
                           : tag == ZELAnnotToolbarTagUndo          ? "U"
                           : tag == ZELAnnotToolbarTagRedo          ? "R"
                           : tag == ZELAnnotToolbarTagDone          ? "Done"
                                                                    : nullptr;
        if (!name) continue;
        names += names.empty() ? name : std::string(" ") + name;
    }
    return names;
}

class AnnotToolbar : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kResources;
        for (const char* tool : {"Toolbar-Ink", "Toolbar-Square", "Toolbar-Highlight"})
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(tool);
    }
};

}  // namespace

TEST_F(AnnotToolbar, TheControlsFollowTheKindAndTheState) {
    struct Case {
        const char* subtype;
        int state;
        const char* controls;
    };
    const Case cases[] = {
        {"Square", 0, "A Done"},        {"Square", 1, "A D C Done"},     {"Text", 0, "E Done"},
        {"Text", 1, "A E D C Done"},    {"FreeText", 0, "A E Done"},     {"Ink", 0, "ink A U R Done"},
        {"Ink", 1, "A D C Done"},       {"Highlight", 0, "A U R Done"},  {"Highlight", 1, "A D C Done"},
        {"PolyLine", 0, "A U R Done"},  {"Sound", 1, "A S D C Done"},    {"Stamp", 0, "Done"},
        {"Stamp", 1, "A D C Done"},     {"Link", 0, "A Done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subtype) + " " + std::to_string(c.state));
        auto editor = editorFor(c.subtype, c.state);
        ZELAnnotToolbarController toolbar(*editor, 20);
        EXPECT_EQ(controlsOf(toolbar), c.controls);
        if (auto* edit = dynamic_cast<ui::Control*>(toolbar.findToolbarButtonWithTag(ZELAnnotToolbarTagEditText))) {
            EXPECT_EQ(edit->isEnabled(), c.state == 1);
        }
    }
    auto square = editorFor("Square", 0);
    EXPECT_EQ(ZELAnnotToolbarController(*square, 0).title(), "SQUARE-TOOL");
    auto existing = editorFor("Square", 1);
    existing->annotation()->setObject(foundation::str("Kim"), "T");
    const std::string title = ZELAnnotToolbarController(*existing, 0).title();
    EXPECT_EQ(title.rfind("\U0001F466 Kim\n\U0001F552 ", 0), 0u) << title;
}

TEST_F(AnnotToolbar, InkStartsNormalUnlessRealisticIsRememberedAndThenDrawsRealistic) {
    auto fresh = editorFor("Ink", 0);
    ZELAnnotToolbarController normal(*fresh, 0);
    EXPECT_EQ(normal.title(), "NORMAL INK");
    EXPECT_EQ(fresh->realistic, false);
    normal.doRealisticInk(1);
    EXPECT_EQ(fresh->realistic, true);
    EXPECT_EQ(normal.title(), "REALISTIC INK");
    normal.updateToolbarLayoutWithEditMode(0);
    EXPECT_FALSE(dynamic_cast<ui::Control*>(normal.findToolbarButtonWithTag(ZELAnnotToolbarTagInkSegment))->isEnabled());

    // Remembered as realistic: the next ink editor draws realistic from the start.
    auto next = editorFor("Ink", 0);
    ZELAnnotToolbarController remembered(*next, 0);
    EXPECT_EQ(remembered.title(), "REALISTIC INK");
    EXPECT_EQ(next->realistic, true);
}

TEST_F(AnnotToolbar, AStyleChangeRestylesASquareButStartsAFreshHighlight) {
    auto square = editorFor("Square", 0, true);
    ZELAnnotToolbarController squareBar(*square, 0);
    squareBar.setNeedAskCreateNewWhenChangeStyle(true);
    const auto drawn = square->annotation();
    squareBar.appearancePickerDidSelectColor(Color::rgb(0, 0, 1, 1), 0);
    EXPECT_EQ(square->annotation(), drawn);
    EXPECT_EQ(drawn->borderColor(), Color::rgb(0, 0, 1, 1));
    EXPECT_TRUE(ZELToolStyleDefaults::styleValueForKey(ZELToolStyleDefaults::kBorderColor, *drawn));

    auto markup = editorFor("Highlight", 0, true);
    markup->annotation()->applyBorderColor(Color::rgb(1, 1, 0, 1));
    ZELAnnotToolbarController markupBar(*markup, 0);
    markupBar.setNeedAskCreateNewWhenChangeStyle(true);
    const auto finished = markup->annotation();
    markupBar.appearancePickerDidSelectColor(Color::rgb(0, 1, 0, 1), 0);
    ASSERT_NE(markup->annotation(), finished);
    EXPECT_EQ(finished->borderColor(), Color::rgb(1, 1, 0, 1));
    EXPECT_EQ(markup->annotation()->borderColor(), Color::rgb(0, 1, 0, 1));
    EXPECT_TRUE(markup->annotation()->isEmpty());
}

TEST_F(AnnotToolbar, PlayTimeDeleteSheetAndUndoButtons) {
    auto sound = std::make_shared<ZELSoundAnnotationEditor>(graphics::Rect{0, 0, 768, 1024},
                                                            ZELPDFAnnotation::makeWithSubtype("Sound"), nullptr, false);
    sound->setEditorState(1);
    ZELAnnotToolbarController soundBar(*sound, 0);
    soundBar.updatePlayTime(75.9);
    bool found = false;
    for (const auto& control : soundBar.controls())
        if (auto* label = dynamic_cast<ui::Label*>(control.get()); label && label->text() == "01:15") found = true;
    EXPECT_TRUE(found);

    auto square = editorFor("Square", 1);
    ZELAnnotToolbarController bar(*square, 0);
    ui::ActionSheet sheet("", nullptr, std::nullopt, std::string("Delete"), {"Cancel"});
    bar.actionSheetClickedButtonAtIndex(sheet, 1);
    EXPECT_EQ(square->deleted, 0);
    bar.actionSheetClickedButtonAtIndex(sheet, 0);
    EXPECT_EQ(square->deleted, 1);

    auto ink = editorFor("Ink", 0);
    ZELAnnotToolbarController inkBar(*ink, 0);
    inkBar.setUndoButtonEnabled(true);
    EXPECT_TRUE(dynamic_cast<ui::Control*>(inkBar.findToolbarButtonWithTag(ZELAnnotToolbarTagUndo))->isEnabled());
    EXPECT_FALSE(dynamic_cast<ui::Control*>(inkBar.findToolbarButtonWithTag(ZELAnnotToolbarTagRedo))->isEnabled());
}

// The panel on screen for a square being edited, and its picker opened from it.
TEST_F(AnnotToolbar, ThePanelHangsAtTheTopRightAndOpensThePicker) {
    ui::Screen::mainScreen().resetToDefaults();
    ui::Application::sharedApplication().resetToDefaults();
    auto window = std::make_shared<ui::Window>();
    ui::HeadlessHost host(window);
    auto root = std::make_shared<ui::View>(window->bounds());
    root->setBackgroundColor(Color::white());
    window->addSubview(root);
    auto square = editorFor("Square", 1);
    square->annotation()->applyBorderColor(Color::rgb(1, 0, 0, 1));
    ZELAnnotToolbarController bar(*square, 20);
    bar.showToolbarInView(*root);
    ui::HeadlessHost::advance(0.5);
    const auto frame = bar.view()->frame();
    EXPECT_EQ(frame.maxX(), root->bounds().maxX());
    EXPECT_EQ(frame.minY(), 20);
    EXPECT_FALSE(bar.isCollapsed());
    // Behind the controls lies the shared panel, 15 points above the view's bottom.
    auto* panel = dynamic_cast<ZELToolbarBackgroundView*>(bar.view()->subviews().front().get());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->frame(), graphics::Rect(0, -15, frame.width(), frame.height()));
    {
        const auto shot = host.render(1);
        const int y = int(frame.minY() + (frame.height() - 15) / 2);
        const auto inside = shot->pixel(int(frame.minX()) + 3, y);
        EXPECT_NEAR(inside.red * 255, 236, 0.3) << "the panel's opaque grey";
    }
    bar.showToolbarPicker();
    ui::HeadlessHost::advance(0.5);
    ASSERT_TRUE(bar.popoverController());
    EXPECT_TRUE(bar.popoverController()->isPopoverVisible());
    EXPECT_EQ(bar.appearancePicker()->types(), (std::vector<int>{3, 2, 0, 1, 5, 6}));
    const auto shot = host.render(1);
    if (const char* out = std::getenv("LUMORA_SCREENSHOT_DIR")) shot->writePNG(std::string(out) + "/toolbar-square.png");
    bar.doTapDone();
    EXPECT_FALSE(bar.popoverController());
    bar.hideToolbarInView(*root);
    EXPECT_FALSE(bar.view()->superview());
}

// With the appearance picker up, the keys it has no use for (Page Down, Ctrl+Z, Ctrl+F, Ctrl+P)
// reach the document screen behind it; its list takes the arrows.
TEST_F(AnnotToolbar, ThePickerLeavesThePageAndCommandKeysToTheScreen) {
    ui::Screen::mainScreen().resetToDefaults();
    ui::Application::sharedApplication().resetToDefaults();
    auto window = std::make_shared<ui::Window>();
    ui::HeadlessHost host(window);
    struct Screen : ui::ViewController {
        std::vector<ui::Key> keys;
        bool keyPressed(ui::Key key) override { return keys.push_back(key), true; }
    };
    auto screen = std::make_shared<Screen>();
    window->setRootViewController(screen);
    auto square = editorFor("Square", 1);
    ZELAnnotToolbarController bar(*square, 20);
    bar.showToolbarInView(*screen->view());
    ui::HeadlessHost::advance(0.5);
    bar.showToolbarPicker();
    ui::HeadlessHost::advance(0.5);
    ASSERT_TRUE(bar.popoverController() && bar.popoverController()->isPopoverVisible());
    const std::vector<ui::Key> commands{ui::Key::PageDown, ui::Key::Undo, ui::Key::Find, ui::Key::Print};
    for (ui::Key key : commands) EXPECT_TRUE(host.pressKey(key));
    EXPECT_TRUE(host.pressKey(ui::Key::Down));
    EXPECT_EQ(screen->keys, commands);
    EXPECT_TRUE(bar.popoverController() && bar.popoverController()->isPopoverVisible());
    bar.doTapDone();
    bar.hideToolbarInView(*screen->view());
}

namespace {

struct PresentRecorder : ZELAnnotToolbarControllerDelegate {
    void annotToolbarControllerPresentViewController(std::shared_ptr<ui::ViewController> controller) override {
        presented.push_back(std::move(controller));
    }
    std::vector<std::shared_ptr<ui::ViewController>> presented;
};

}  // namespace

TEST_F(AnnotToolbar, OnAPhoneALongToolbarScrollsWithDoneFixedAndThePickerIsAModalScreen) {
    ui::Screen::mainScreen().resetToDefaults();
    ui::Screen::mainScreen().setPortraitSize({320, 480});
    ui::Application::sharedApplication().resetToDefaults();
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    auto window = std::make_shared<ui::Window>();
    ui::HeadlessHost host(window);
    auto root = std::make_shared<ui::View>(window->bounds());
    window->addSubview(root);
    auto sound = editorFor("Sound", 1);
    ZELAnnotToolbarController bar(*sound, 20);
    PresentRecorder recorder;
    bar.setDelegate(&recorder);
    bar.showToolbarInView(*root);
    ui::HeadlessHost::advance(0.5);

    const auto panel = bar.view()->frame();
    EXPECT_EQ(panel.width(), root->bounds().width());  // the toolbar is wider still
    EXPECT_EQ(panel.maxX(), root->bounds().maxX());
    ui::View* done = bar.findToolbarButtonWithTag(ZELAnnotToolbarTagDone);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->superview(), bar.view());
    EXPECT_EQ(done->frame().minX(), panel.width() - 57);
    auto* scroller = dynamic_cast<ui::ScrollView*>(bar.appearanceButton()->superview());
    ASSERT_TRUE(scroller);
    EXPECT_EQ(scroller->frame().width(), panel.width() - 67);
    EXPECT_GT(scroller->contentSize().width, scroller->frame().width());
    EXPECT_TRUE(bar.findToolbarButtonWithTag(ZELAnnotToolbarTagDelete));  // found inside the scroll view too

    // The picker goes to the delegate as a modal screen closed by its own Done.
    bar.showToolbarPicker();
    EXPECT_FALSE(bar.popoverController());
    ASSERT_EQ(recorder.presented.size(), 1u);
    auto* navigation = dynamic_cast<ui::NavigationController*>(recorder.presented[0].get());
    ASSERT_TRUE(navigation);
    ASSERT_EQ(navigation->topViewController(), bar.appearancePicker());
    navigation->topViewController()->view();
    const auto close = navigation->topViewController()->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->title(), "Done");
    EXPECT_EQ(close->style(), ui::BarButtonItemStyle::Done);
    bar.hideToolbarInView(*root);
    ui::Device::currentDevice().resetToDefaults();
    ui::Screen::mainScreen().resetToDefaults();
}
