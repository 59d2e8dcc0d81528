#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "viewer/tabs/ZELTabsView.h"

namespace {

struct RecordingDelegate : ZELTabContainerViewDelegate {
    ZELTabsView* strip = nullptr;
    bool allowSelect = true, allowDelete = true;
    std::vector<std::string> calls;
    int selectedWhenDeleted = -2;
    bool tabsViewShouldSelectTabAtIndex(unsigned i) override {
        calls.push_back("shouldSelect " + std::to_string(i));
        return allowSelect;
    }
    void tabsViewDidSelectTabAtIndex(unsigned i) override { calls.push_back("didSelect " + std::to_string(i)); }
    bool tabsViewShouldDeleteTabAtIndex(unsigned i) override {
        calls.push_back("shouldDelete " + std::to_string(i));
        return allowDelete;
    }
    void tabsViewDidDeleteTabAtIndex(unsigned i) override {
        calls.push_back("didDelete " + std::to_string(i));
        selectedWhenDeleted = strip->selectedIndex();
    }
};

class TabStrip : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Device::currentDevice().resetToDefaults();
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(ZELTabsView::recordingKey);
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(ZELTabsView::recordingKey);
        ui::Device::currentDevice().resetToDefaults();
    }
    static std::shared_ptr<ZELDocumentTabsView> documentStrip(int tabs, int selected = 0) {
        auto strip = std::make_shared<ZELDocumentTabsView>(graphics::Rect{{0, 0}, {1024, 50}});
        for (int i = 0; i < tabs; ++i) strip->addTabWithTile("Doc " + std::to_string(i));
        strip->setSelectedIndex(selected);
        strip->addInsideFooterView(std::make_shared<TavTabsFooterView>(graphics::Rect{{0, 0}, {10, 50}}, strip->style()));
        strip->layoutIfNeeded();  // the window's layout pass
        return strip;
    }
};

TEST_F(TabStrip, TabHeightNeverExceedsTheStripHeightAsItStoodWhenSet) {
    auto style = TavTabStyle::defaultStyle();
    EXPECT_EQ(style->tabsViewHeight(), 50u);
    EXPECT_EQ(style->tabHeight(), 40u);
    style->setTabHeight(70);
    EXPECT_EQ(style->tabHeight(), 50u);
    style->setTabsViewHeight(30);
    EXPECT_EQ(style->tabHeight(), 50u);
    style->setTabHeight(45);
    EXPECT_EQ(style->tabHeight(), 30u);
    EXPECT_NE(TavTabStyle::defaultStyle(), TavTabStyle::defaultStyle());
}

TEST_F(TabStrip, DocumentStripPlacesFixedWidthTabsOverlappingByTwenty) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        int tabs;
        float tabWidth, scrollX, contentWidth;
    };
    const Case cases[] = {
        {ui::UserInterfaceIdiom::Phone, 0, 136, 35, 20},
        {ui::UserInterfaceIdiom::Phone, 1, 136, 35, 136},
        {ui::UserInterfaceIdiom::Phone, 3, 136, 35, 136 + 2 * 116},
        {ui::UserInterfaceIdiom::Pad, 1, 190, 40, 190},
        {ui::UserInterfaceIdiom::Pad, 12, 190, 40, 190 + 11 * 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "idiom " << int(c.idiom) << ", " << c.tabs << " tabs");
        ui::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        auto strip = documentStrip(c.tabs, c.tabs > 0 ? c.tabs - 1 : -1);
        EXPECT_EQ(ZELDocumentTabsView::tabWidth(), c.tabWidth);
        EXPECT_EQ(strip->scrollView().frame(), (graphics::Rect{{c.scrollX, 0}, {1024 - 2 * c.scrollX, 50}}));
        ASSERT_EQ(strip->tabViews().size(), size_t(c.tabs));
        for (int i = 0; i < c.tabs; ++i) {
            // y = strip height 50 - tab height 40 - bar 5
            EXPECT_EQ(strip->tabViews()[i]->frame(), (graphics::Rect{{i * (c.tabWidth - 20), 5}, {c.tabWidth, 40}})) << i;
            EXPECT_EQ(strip->tabViews()[i]->isSelected(), i == c.tabs - 1);
            EXPECT_EQ(strip->tabViews()[i]->superview(), &strip->scrollView());
        }
        EXPECT_EQ(strip->scrollView().contentSize().width, c.contentWidth);
        EXPECT_EQ(strip->insideFooterView()->frame().size.width, c.contentWidth);
    }
}

TEST_F(TabStrip, PlainStripSharesItsWidthWithThirtyPointOverlaps) {
    struct Case {
        int tabs;
        float width;
    };
    // (500 - 10 - 20 + 30 (n - 1)) / n
    const Case cases[] = {{1, 470}, {2, 250}, {4, 140}};
    for (const Case& c : cases) {
        ZELTabsView strip({{0, 0}, {500, 50}});
        strip.setLeftInset(10);
        strip.setRightInset(20);
        for (int i = 0; i < c.tabs; ++i) strip.addTabWithTile("T", i == 1);
        for (int i = 0; i < c.tabs; ++i)
            EXPECT_EQ(strip.tabViews()[i]->frame(), (graphics::Rect{{10 + i * (c.width - 30), 5}, {c.width, 40}}))
                << c.tabs << " tabs, tab " << i;
    }
}

TEST_F(TabStrip, SelectedTabLiesAboveTheFooterWhichLiesAboveTheOthers) {
    auto strip = documentStrip(3, 1);
    const auto& order = strip->scrollView().subviews();
    auto pos = [&](const ui::View* v) {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i].get() == v) return int(i);
        return -1;
    };
    const int footer = pos(strip->insideFooterView().get());
    EXPECT_LT(pos(strip->tabViews()[0].get()), footer);
    EXPECT_LT(pos(strip->tabViews()[2].get()), footer);
    EXPECT_GT(pos(strip->tabViews()[1].get()), footer);
}

TEST_F(TabStrip, ClosingMovesTheSelectionLeftOnlyWhenTheClosedTabLayBeforeIt) {
    struct Case {
        int tabs, selected, closed, expected;
    };
    const Case cases[] = {
        {3, 1, 2, 1},  // after the selected one: the middle one stays shown
        {3, 1, 0, 0},  // before it: the same tab, one place further left
        {3, 1, 1, 0},  // the selected one: its left neighbour
        {3, 0, 0, 0},  // the selected first one: the new first
        {3, 0, 2, 0},
        {3, 2, 2, 1},
        {1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tabs << " tabs, selected " << c.selected << ", closed " << c.closed);
        auto strip = documentStrip(c.tabs, c.selected);
        RecordingDelegate delegate;
        delegate.strip = strip.get();
        strip->setDelegate(&delegate);
        std::vector<std::string> titles;
        for (auto& t : strip->tabViews()) titles.push_back(t->titleLabel().text());
        const std::string shownBefore = titles[size_t(c.selected)];
        auto closed = strip->tabViews()[size_t(c.closed)];
        closed->crossBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);

        EXPECT_EQ(strip->selectedIndex(), c.expected);
        EXPECT_EQ(delegate.selectedWhenDeleted, c.expected);
        EXPECT_EQ(delegate.calls, (std::vector<std::string>{"shouldDelete " + std::to_string(c.closed),
                                                            "didDelete " + std::to_string(c.closed)}));
        EXPECT_EQ(closed->superview(), nullptr);
        ASSERT_EQ(strip->tabViews().size(), size_t(c.tabs - 1));
        for (int i = 0; i < c.tabs - 1; ++i) {
            EXPECT_EQ(strip->tabViews()[i]->isSelected(), i == c.expected);
            EXPECT_EQ(strip->tabViews()[i]->frame().origin.x, i * (ZELDocumentTabsView::tabWidth() - 20));
        }
        if (c.closed != c.selected) {
            EXPECT_EQ(strip->tabViews()[size_t(c.expected)]->titleLabel().text(), shownBefore);
        }
    }
}

TEST_F(TabStrip, DelegateMayRefuseAndTappingTheSelectedTabDoesNothing) {
    auto strip = documentStrip(3, 0);
    RecordingDelegate delegate;
    delegate.strip = strip.get();
    strip->setDelegate(&delegate);

    strip->didTapTabView(*strip->tabViews()[0]);
    EXPECT_TRUE(delegate.calls.empty());

    delegate.allowSelect = false;
    delegate.allowDelete = false;
    strip->didTapTabView(*strip->tabViews()[2]);
    strip->didTapDeleteButton(*strip->tabViews()[1]);
    EXPECT_EQ(strip->selectedIndex(), 0);
    EXPECT_EQ(strip->tabViews().size(), 3u);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"shouldSelect 2", "shouldDelete 1"}));

    delegate.calls.clear();
    delegate.allowSelect = true;
    strip->didTapTabView(*strip->tabViews()[2]);
    EXPECT_EQ(strip->selectedIndex(), 2);
    EXPECT_TRUE(strip->tabViews()[2]->isSelected());
    EXPECT_FALSE(strip->tabViews()[0]->isSelected());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"shouldSelect 2", "didSelect 2"}));

    TavTabView stranger({{0, 0}, {136, 40}}, "elsewhere");
    delegate.calls.clear();
    strip->didTapTabView(stranger);
    strip->didTapDeleteButton(stranger);
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(TabStrip, WhileRecordingNeitherSelectingNorClosingHappens) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(true, ZELTabsView::recordingKey);
    auto strip = documentStrip(3, 0);
    EXPECT_FALSE(defaults.boolForKey(ZELTabsView::recordingKey));  // a new strip clears a stale flag
    ASSERT_NE(defaults.objectForKey(ZELTabsView::recordingKey), nullptr);

    RecordingDelegate delegate;
    delegate.strip = strip.get();
    strip->setDelegate(&delegate);
    defaults.setBool(true, ZELTabsView::recordingKey);
    strip->didTapTabView(*strip->tabViews()[1]);
    strip->tabViews()[2]->crossBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);

    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_EQ(strip->selectedIndex(), 0);
    EXPECT_EQ(strip->tabViews().size(), 3u);
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->message(), "You are recording. Please complete [Stop or Save] it  first.");
    EXPECT_EQ(alerts.back()->tag(), ZELTabsView::recordingAlertTag);

    defaults.setBool(false, ZELTabsView::recordingKey);
    strip->didTapTabView(*strip->tabViews()[1]);
    EXPECT_EQ(strip->selectedIndex(), 1);
}

TEST_F(TabStrip, FingerTapsSelectOrCloseWhereTheTabTakesThem) {
    struct Case {
        bool flipped;
        int tab;
        float x, y;  // in the tab's coordinates; the cross box is centred on (tab width - 30.5, 23.5)
        std::vector<std::string> calls;
    };
    const float w = ZELDocumentTabsView::tabWidth();
    const std::vector<Case> cases = {
        {false, 2, 95, 25, {"shouldSelect 2", "didSelect 2"}},
        {false, 2, w - 30.5f, 23.5f, {"shouldDelete 2", "didDelete 2"}},
        {false, 0, 10, 25, {}},  // the left shoulder is not the tab's
        {true, 2, 95, 25, {"shouldSelect 2", "didSelect 2"}},
        {true, 2, w - 30.5f, 23.5f, {"shouldSelect 2", "didSelect 2"}},  // no cross on a hanging tab
    };
    ui::HeadlessHost::useManualClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.flipped ? "flipped" : "plain") << " tab " << c.tab << " at " << c.x);
        auto window = std::make_shared<ui::Window>(graphics::Rect{{0, 0}, {1024, 768}});
        ui::HeadlessHost host(window);
        auto strip = std::make_shared<ZELDocumentTabsView>(graphics::Rect{{0, 100}, {1024, 50}});
        for (int i = 0; i < 3; ++i) strip->addTabWithTile("Doc", c.flipped);
        strip->setSelectedIndex(1);
        window->addSubview(strip);
        RecordingDelegate delegate;
        delegate.strip = strip.get();
        strip->setDelegate(&delegate);

        host.tap(strip->tabViews()[size_t(c.tab)]->convertPointToView({c.x, c.y}, nullptr));
        ui::HeadlessHost::advance(1);
        EXPECT_EQ(delegate.calls, c.calls);
        strip->setDelegate(nullptr);
    }
}

TEST_F(TabStrip, LongTitleIsCutAtTheTailBeforeTheCross) {
    TavTabView tab({{0, 0}, {136, 40}}, "A very long document title that cannot fit in one tab.pdf");
    const ui::Label& label = tab.titleLabel();
    EXPECT_EQ(label.lineBreakMode(), graphics::LineBreakMode::TruncateTail);
    EXPECT_EQ(label.numberOfLines(), 1);
    const graphics::Rect r = tab.tabRect();  // height 17/20 of the tab, at its bottom
    EXPECT_FLOAT_EQ(r.size.height, 34);
    EXPECT_EQ(label.frame(), (graphics::Rect{{25, r.origin.y}, {r.size.width - 63, r.size.height}}));
    const graphics::Rect text = label.textRectForBounds(label.bounds());
    EXPECT_LE(text.size.width, label.bounds().size.width);
    EXPECT_GT(text.size.width, 0);
    // the cross starts right of the title
    const graphics::Rect box = tab.closeBox();
    EXPECT_LE(label.frame().maxX(), box.minX() + 12 + 3);
    EXPECT_EQ(tab.crossBtn()->frame(), box);

    TavTabView flipped({{0, 0}, {136, 40}}, "Hanging", true);
    EXPECT_EQ(flipped.crossBtn(), nullptr);
    EXPECT_EQ(flipped.titleLabel().frame().origin.y, r.origin.y - 8);
}

TEST_F(TabStrip, RenderedTabHasRoundedShouldersAndACross) {
    TavTabView tab({{0, 0}, {136, 40}}, "");
    tab.setSelected(true);
    auto image = tab.renderToImage(1);
    ASSERT_NE(image, nullptr);
    const graphics::RGBA fill = TavTabStyle::defaultStyle()->selectedTabColor.toRGB();
    auto filled = [&](int x, int y) {
        const graphics::RGBA p = image->pixel(x, y);
        return p.alpha > 0.9f && std::abs(p.red - fill.red) < 0.03f;
    };
    auto empty = [&](int x, int y) { return image->pixel(x, y).alpha < 0.25f; };
    // The tab rectangle runs from y 6.5 to 40.5; the outline's top edge is at y 7.
    EXPECT_TRUE(filled(68, 9));    // top edge, middle
    EXPECT_TRUE(filled(68, 37));   // bottom, middle
    EXPECT_TRUE(empty(3, 9));      // left shoulder cut by the curve
    EXPECT_TRUE(empty(132, 9));    // right shoulder likewise
    EXPECT_TRUE(filled(24, 12));   // just inside the left curve
    EXPECT_TRUE(filled(110, 12));  // just inside the right curve
    // The cross's diagonals meet at (108.5, 23.5), drawn darker than the fill.
    float darkest = 1;
    for (int y = 22; y <= 24; ++y)
        for (int x = 107; x <= 109; ++x) darkest = std::min(darkest, image->pixel(x, y).red);
    EXPECT_LT(darkest, fill.red - 0.2f);
    EXPECT_TRUE(filled(80, 23));

    TavTabView hanging({{0, 0}, {136, 40}}, "", true);
    auto flippedImage = hanging.renderToImage(1);
    ASSERT_NE(flippedImage, nullptr);
    EXPECT_LT(flippedImage->pixel(3, 30).alpha, 0.25f);  // the shoulder is at the bottom now
    EXPECT_GT(flippedImage->pixel(68, 30).alpha, 0.9f);
    EXPECT_GT(flippedImage->pixel(108, 17).red, 0.8f);   // no cross
}

}  // namespace
