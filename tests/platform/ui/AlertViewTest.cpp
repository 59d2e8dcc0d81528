#include "platform/ui/AlertView.h"

#include <gtest/gtest.h>

namespace {
struct Delegate : ui::AlertViewDelegate {
    int clicked = -1, dismissed = -1;
    void alertViewClickedButtonAtIndex(ui::AlertView&, int index) override { clicked = index; }
    void alertViewDidDismissWithButtonIndex(ui::AlertView&, int index) override { dismissed = index; }
};
}  // namespace

TEST(AlertViewTest, SharedAlertKeepsItselfAliveWhileShown) {
    Delegate delegate;
    std::weak_ptr<ui::AlertView> weak;
    {
        auto alert = ui::AlertView::make("Title", "Message", &delegate, "Cancel", {"OK"});
        alert->show();
        weak = alert;
    }
    ASSERT_FALSE(weak.expired());
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    ui::AlertView::visibleAlerts().front()->selectButtonAtIndex(1);
    EXPECT_EQ(delegate.clicked, 1);
    EXPECT_EQ(delegate.dismissed, 1);
    EXPECT_TRUE(weak.expired());
}

TEST(AlertViewTest, AlertNotHeldBySharedPointerWorksWithoutThrowing) {
    Delegate delegate;
    ui::AlertView alert("Title", "Message", &delegate, std::nullopt, {"OK"});
    EXPECT_NO_THROW(alert.show());
    EXPECT_TRUE(alert.isVisible());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_NO_THROW(alert.selectButtonAtIndex(0));
    EXPECT_EQ(delegate.clicked, 0);
    EXPECT_FALSE(alert.isVisible());
}
