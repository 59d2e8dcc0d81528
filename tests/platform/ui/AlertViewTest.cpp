#include "platform/ui/AlertView.h"

#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace {

using uitest::Log;
using Entries = std::vector<std::string>;

struct Delegate : ui::AlertViewDelegate {
    Log log;
    std::string textAtWillDismiss;
    void willPresentAlertView(ui::AlertView&) override { log.add("will present"); }
    void didPresentAlertView(ui::AlertView&) override { log.add("did present"); }
    void alertViewClickedButtonAtIndex(ui::AlertView&, int i) override { log.add("clicked " + std::to_string(i)); }
    void alertViewWillDismissWithButtonIndex(ui::AlertView& a, int i) override {
        log.add("will dismiss " + std::to_string(i));
        if (auto* f = a.textFieldAtIndex(0)) textAtWillDismiss = f->text();
    }
    void alertViewDidDismissWithButtonIndex(ui::AlertView&, int i) override { log.add("did dismiss " + std::to_string(i)); }
};

class AlertViewTest : public uitest::UITest {
protected:
    void tapButton(ui::AlertView& alert, int index) {
        ui::Button* b = alert.buttonAtIndex(index);
        ASSERT_NE(b, nullptr);
        graphics::Rect r = b->convertRectToView(b->bounds(), nullptr);
        host->tap({r.midX(), r.midY()});
    }
};

TEST_F(AlertViewTest, TapOnAButtonClicksThenDismisses) {
    Delegate delegate;
    std::weak_ptr<ui::AlertView> weak;
    {
        auto alert = ui::AlertView::make("Title", "Message", &delegate, "Cancel", {"OK", "Later"});
        alert->show();
        weak = alert;
    }
    ui::HeadlessHost::advance(0.3);
    auto alert = weak.lock();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->bounds().size.width, 284);
    EXPECT_EQ(alert->window(), window.get());
    graphics::Rect onScreen = alert->convertRectToView(alert->bounds(), nullptr);
    EXPECT_NEAR(onScreen.midX(), 384, 0.5);
    // Three buttons stack with the cancel button last.
    EXPECT_GT(alert->buttonAtIndex(0)->frame().minY(), alert->buttonAtIndex(2)->frame().minY());
    tapButton(*alert, 1);
    alert.reset();
    EXPECT_EQ(delegate.log.entries,
              (Entries{"will present", "did present", "clicked 1", "will dismiss 1", "did dismiss 1"}));
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(AlertViewTest, DismissInCodeClicksNothing) {
    Delegate delegate;
    auto alert = ui::AlertView::make("Title", "", &delegate, "Cancel", {"OK"});
    alert->show();
    delegate.log.entries.clear();
    alert->dismissWithClickedButtonIndex(0, true);
    alert->dismissWithClickedButtonIndex(0, true);  // already gone
    EXPECT_EQ(delegate.log.entries, (Entries{"will dismiss 0", "did dismiss 0"}));
    EXPECT_EQ(alert->window(), nullptr);
    // Two buttons sit side by side, the cancel button on the left.
    EXPECT_EQ(alert->buttonAtIndex(0)->frame().minY(), alert->buttonAtIndex(1)->frame().minY());
    EXPECT_LT(alert->buttonAtIndex(0)->frame().minX(), alert->buttonAtIndex(1)->frame().minX());
}

TEST_F(AlertViewTest, SecureFieldReturnDismissesWithItsTextStillThere) {
    // The password prompt's pattern: the field's delegate dismisses with button 1 on return.
    struct Prompt : Delegate, ui::TextFieldDelegate {
        ui::AlertView* alert = nullptr;
        bool textFieldShouldReturn(ui::TextField&) override {
            alert->dismissWithClickedButtonIndex(1, true);
            return true;
        }
    } prompt;
    auto alert = ui::AlertView::make("Password protected", "", &prompt, "Cancel", {"OK"});
    alert->setAlertViewStyle(ui::AlertViewStyle::SecureTextInput);
    prompt.alert = alert.get();
    ui::TextField* field = alert->textFieldAtIndex(0);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isSecureTextEntry());
    EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
    field->setDelegate(&prompt);
    alert->show();
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(ui::Keyboard::isVisible());
    auto& app = ui::Application::sharedApplication();
    app.insertText("secret");
    app.insertText("\n");
    EXPECT_EQ(prompt.textAtWillDismiss, "secret");
    EXPECT_TRUE(prompt.log.contains("did dismiss 1"));
    EXPECT_FALSE(prompt.log.contains("clicked 1"));
    EXPECT_FALSE(field->isFirstResponder());
    field->setDelegate(nullptr);
}

TEST_F(AlertViewTest, EveryStyleHasItsFields) {
    struct Case {
        ui::AlertViewStyle style;
        int fields;
        bool secondSecure;
    };
    for (auto c : {Case{ui::AlertViewStyle::Default, 0, false}, Case{ui::AlertViewStyle::PlainTextInput, 1, false},
                   Case{ui::AlertViewStyle::SecureTextInput, 1, false},
                   Case{ui::AlertViewStyle::LoginAndPasswordInput, 2, true}}) {
        auto alert = ui::AlertView::make("T", "M", nullptr, "Cancel", {"OK"});
        float plain = alert->preferredHeight();
        alert->setAlertViewStyle(c.style);
        int n = 0;
        while (alert->textFieldAtIndex(n)) ++n;
        EXPECT_EQ(n, c.fields);
        EXPECT_FLOAT_EQ(alert->preferredHeight(), plain + 34.f * static_cast<float>(c.fields));
        if (c.fields == 2) { EXPECT_EQ(alert->textFieldAtIndex(1)->isSecureTextEntry(), c.secondSecure); }
        if (c.fields == 1) {
            EXPECT_EQ(alert->textFieldAtIndex(0)->isSecureTextEntry(), c.style == ui::AlertViewStyle::SecureTextInput);
        }
    }
}

TEST_F(AlertViewTest, SubclassFieldSitsBetweenTitleAndButtons) {
    class Prompt : public ui::AlertView {
    public:
        Prompt() : AlertView("Export password", "\n", nullptr, "Cancel", {"OK"}), field(std::make_shared<ui::TextField>()) {
            field->setFrame({12, 45, 260, 30});
            addSubview(field);
        }
        std::shared_ptr<ui::TextField> field;
    };
    auto prompt = std::make_shared<Prompt>();
    prompt->show();
    prompt->layoutIfNeeded();
    graphics::Rect f = prompt->field->frame();
    EXPECT_EQ(f, (graphics::Rect{12, 45, 260, 30}));
    EXPECT_GT(prompt->buttonAtIndex(0)->frame().minY(), f.maxY());
    EXPECT_LT(prompt->field->frame().minY(), prompt->buttonAtIndex(1)->frame().minY());
    // A tap on the field reaches it through the alert.
    graphics::Rect onScreen = prompt->field->convertRectToView(prompt->field->bounds(), nullptr);
    host->tap({onScreen.midX(), onScreen.midY()});
    EXPECT_TRUE(prompt->field->isFirstResponder());
    prompt->dismissWithClickedButtonIndex(0, false);
}

TEST_F(AlertViewTest, BlockFormCountsAmongOtherButtons) {
    Log log;
    auto show = [&] {
        return ui::AlertView::showWithBlocks("Lumora Pro", "Do you want to reset all fields?", "YES", {"NO", "Maybe"},
                                            [&](int i) { log.add("dismiss " + std::to_string(i)); },
                                            [&] { log.add("cancel"); });
    };
    tapButton(*show(), 0);
    tapButton(*show(), 1);
    tapButton(*show(), 2);
    EXPECT_EQ(log.entries, (Entries{"cancel", "dismiss 0", "dismiss 1"}));
}

// The window closing with a prompt up: the controller that owns the prompt dismisses it as the
// window takes the controller down, or the prompt is dismissed after the window is gone.
TEST_F(AlertViewTest, APromptDismissedAsOrAfterTheWindowGoesLeavesNothingBehind) {
    struct Owner : ui::ViewController {
        std::shared_ptr<ui::AlertView> alert;
        ~Owner() override {
            if (alert) alert->dismissWithClickedButtonIndex(0, false);
        }
    };
    for (bool byController : {true, false}) {
        SCOPED_TRACE(byController ? "by its controller" : "after the window");
        if (!window) {
            window = std::make_shared<ui::Window>();
            host = std::make_unique<ui::HeadlessHost>(window);
        }
        Delegate delegate;
        auto owner = std::make_shared<Owner>();
        window->setRootViewController(owner);
        auto alert = ui::AlertView::make("Password protected", "", &delegate, "Cancel", {"OK"});
        alert->setAlertViewStyle(ui::AlertViewStyle::SecureTextInput);
        alert->show();
        ui::HeadlessHost::advance(0.3);
        ASSERT_EQ(alert->window(), window.get());
        if (byController) owner->alert = alert;
        std::weak_ptr<Owner> weakOwner = owner;
        owner.reset();
        host.reset();
        window.reset();
        EXPECT_TRUE(weakOwner.expired());
        if (!byController) alert->dismissWithClickedButtonIndex(0, false);
        EXPECT_TRUE(delegate.log.contains("did dismiss 0"));
        EXPECT_EQ(alert->window(), nullptr);
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }
}

TEST(AlertViewWithoutWindowTest, AlertNotHeldBySharedPointerWorksWithoutThrowing) {
    Delegate delegate;
    ui::AlertView alert("Title", "Message", &delegate, std::nullopt, {"OK"});
    EXPECT_NO_THROW(alert.show());
    EXPECT_TRUE(alert.isVisible());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_NO_THROW(alert.selectButtonAtIndex(0));
    EXPECT_TRUE(delegate.log.contains("clicked 0"));
    EXPECT_FALSE(alert.isVisible());
}

}  // namespace
