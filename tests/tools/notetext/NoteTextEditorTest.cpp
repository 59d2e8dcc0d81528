#include "tools/notetext/ZELTextEditorController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editing/ZELAnnotationEditorHosts.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace {

// The sticky note's side: logs every call in order. Closing releases the popover, as the
// document screen does.
struct Note : ZELNoteTextEditorDelegate {
    std::string getCurrentText() const override { return contents; }
    void textViewEditingFinish() override {
        log.push_back("finish");
        if (onFinish) onFinish();
    }
    void updateTextContentForAnnotation(const std::string& text, const std::string& html) override {
        log.push_back("text " + text + (html.empty() ? "" : " html"));
        contents = text;
    }
    void textEditingCancelled() override { log.push_back("cancel"); }

    std::string contents;
    std::vector<std::string> log;
    std::function<void()> onFinish;
};

ui::BarButtonItem& item(ZELTextEditorController& controller, const std::string& title) {
    for (const auto& i : controller.toolbar()->items())
        if (i->title() == title) return *i;
    throw std::runtime_error("no item " + title);
}

class NoteTextEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Screen::mainScreen().resetToDefaults();
        ui::Application::sharedApplication().resetToDefaults();
        ui::Keyboard::reset();
        window = std::make_shared<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
    }
    void TearDown() override {
        if (auto* r = ui::Responder::firstResponder()) r->resignFirstResponder();
        popover.reset();
        host.reset();
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    }
    std::shared_ptr<ZELTextEditorController> make(bool keyboard) {
        auto controller = std::make_shared<ZELTextEditorController>(0);
        controller->setEditor(&note);
        controller->setDelegate(&note);
        controller->setShowKeyboardWhenVisible(keyboard);
        return controller;
    }
    // As the document screen shows it on the pad layout.
    std::shared_ptr<ZELTextEditorController> showInPopover(bool keyboard) {
        auto controller = make(keyboard);
        controller->view();
        popover = std::make_shared<ui::PopoverController>(controller);
        popover->presentPopoverFromRect({300, 300, 20, 20}, window.get(), ui::PopoverArrowDirectionAny, false);
        note.onFinish = [this] {
            if (popover) popover->dismissPopoverAnimated(true);
            popover.reset();
        };
        return controller;
    }

    testsupport::ManualClock clock;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
    std::shared_ptr<ui::PopoverController> popover;
    Note note;
};

TEST_F(NoteTextEditor, InAPopoverTheBarSitsAtTheBottomOfA500By250Panel) {
    note.contents = "Grüße, 日本語";
    auto controller = showInPopover(false);
    EXPECT_EQ(controller->textView()->text(), "Grüße, 日本語");
    EXPECT_EQ(popover->popoverContentSize(), (graphics::Size{500, 250}));
    ui::View& view = *controller->view();
    EXPECT_EQ(view.bounds().size, (graphics::Size{500, 250}));
    EXPECT_FALSE(controller->toolbar()->isHidden());
    EXPECT_FLOAT_EQ(controller->toolbar()->frame().maxY(), view.bounds().height());
    EXPECT_FLOAT_EQ(controller->textView()->frame().height(), view.bounds().height() - 44);
    EXPECT_EQ(controller->textView()->font().pointSize(), 16);
    // Editing an existing note opens without the keyboard.
    EXPECT_FALSE(controller->textView()->isFirstResponder());
}

TEST_F(NoteTextEditor, DoneTellsTheScreenFirstThenStoresTheTextOnce) {
    for (const std::string typed : {"", "Grüße, 日本語"}) {
        SCOPED_TRACE(typed);
        note.log.clear();
        note.contents = "old";
        auto controller = showInPopover(true);
        EXPECT_TRUE(controller->textView()->isFirstResponder());
        controller->textView()->setText("");
        host->typeText(typed);
        item(*controller, "Done").trigger();
        EXPECT_EQ(note.log, (std::vector<std::string>{"finish", "text " + typed}));
        EXPECT_EQ(note.contents, typed);
        EXPECT_FALSE(popover);
        // Closing again (the popover going away later) sends nothing more.
        controller->viewWillDisappear(false);
        controller->done();
        EXPECT_EQ(note.log.size(), 2u);
    }
}

TEST_F(NoteTextEditor, ATapOutsideThePopoverCountsAsDoneAndCancelAbandons) {
    auto controller = showInPopover(true);
    host->typeText("kept");
    host->tap({5, 5});
    EXPECT_EQ(note.log, (std::vector<std::string>{"finish", "text kept"}));
    EXPECT_FALSE(popover);

    note.log.clear();
    auto second = showInPopover(true);
    host->typeText("dropped");
    item(*second, "Cancel").trigger();
    EXPECT_EQ(note.log, (std::vector<std::string>{"finish", "cancel"}));
    host->tap({5, 5});
    EXPECT_EQ(note.log.size(), 2u);
}

TEST_F(NoteTextEditor, OnThePhoneTheBarFollowsTheKeyboard) {
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    auto& app = ui::Application::sharedApplication();
    struct Case {
        const char* what;
        ui::InterfaceOrientation orientation;
        graphics::Rect keyboard;
        float expected;  // text height (and bar top) with the keyboard up
    };
    auto controller = make(true);
    controller->view();
    const float height = controller->view()->bounds().height();
    // The phone opens the keyboard at once; the cases below post its notifications themselves.
    EXPECT_TRUE(controller->textView()->isFirstResponder());
    controller->textView()->resignFirstResponder();
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(controller->view()->bounds().size.width, app.applicationFrame().size.width);
    EXPECT_TRUE(controller->toolbar()->isHidden());
    EXPECT_FLOAT_EQ(controller->toolbar()->frame().minY(), height);
    for (const Case& c : {
             Case{"portrait", ui::InterfaceOrientation::Portrait, {0, 264, 320, 216}, height - (216 + 44)},
             Case{"landscape: 300 less the keyboard's width", ui::InterfaceOrientation::LandscapeLeft, {0, 0, 162, 480},
                  300 - (162 + 44)},
         }) {
        SCOPED_TRACE(c.what);
        app.setStatusBarOrientation(c.orientation);
        auto info = foundation::Dictionary::make();
        info->setObject(foundation::String::make("{{" + std::to_string(c.keyboard.minX()) + ", " +
                                                 std::to_string(c.keyboard.minY()) + "}, {" +
                                                 std::to_string(c.keyboard.width()) + ", " +
                                                 std::to_string(c.keyboard.height()) + "}}"),
                        ui::KeyboardFrameEndUserInfoKey);
        foundation::NotificationCenter::defaultCenter().postNotificationName(ui::KeyboardDidShowNotification, nullptr, info);
        ui::HeadlessHost::advance(0.1);
        EXPECT_FALSE(controller->toolbar()->isHidden());
        EXPECT_FLOAT_EQ(controller->toolbar()->frame().minY(), c.expected);
        EXPECT_FLOAT_EQ(controller->textView()->frame().height(), c.expected);
        foundation::NotificationCenter::defaultCenter().postNotificationName(ui::KeyboardDidHideNotification);
        ui::HeadlessHost::advance(0.1);
        EXPECT_FLOAT_EQ(controller->toolbar()->frame().minY(), height);
        EXPECT_FLOAT_EQ(controller->textView()->frame().height(), height);
    }
    app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
}

}  // namespace
