// The progress panel on a window: counting by items and by value, Cancel, the delayed close
// and updates from worker threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "library/progress/ZELProgressView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

// Feeds the panel item counts or plain values, steps the manual clock, and reads the bar, the
// title and the superview back. Item counts may come from other threads, so the tests step the
// clock before they read the bar, whereas a value set directly is checked at once. Cancel freezes
// the count and tells the delegate, but the panel stays until its owner closes it. Showing it
// again begins a fresh operation.
struct CancelLog : ZELProgressViewDelegate {
    int calls = 0;
    void ZELProgressViewOnCancelCopying(ZELProgressView&) override { ++calls; }
};

class ProgressPanel : public ::testing::Test {
protected:
    void SetUp() override {
        // The card is laid out from the screen's size and the kind of device, so both are reset
        // before the panel is made. The last test relies on this too, as it leaves the device set
        // to Phone.
        ui::Screen::mainScreen().resetToDefaults();
        ui::Device::currentDevice().resetToDefaults();
        ui::HeadlessHost::useManualClock();
        window = std::make_shared<ui::Window>();
        host = std::make_unique<ui::HeadlessHost>(window);
        panel = std::make_shared<ZELProgressView>(ui::Screen::mainScreen().bounds());
    }
    void TearDown() override {
        panel.reset();
        host.reset();
        // Lets a close that is still pending come due before the next test starts.
        ui::HeadlessHost::advance(1);
    }
    // Converts through the panel to window coordinates, so the tap lands on the button wherever a
    // turn has put it.
    void tapCancel() {
        const graphics::Rect b = panel->btnClose()->bounds();
        host->tap(panel->btnClose()->convertPointToView({b.midX(), b.midY()}, nullptr));
        ui::HeadlessHost::advance(0.1);
    }
    float bar() const { return panel->progressBar()->progress(); }

    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> host;
    std::shared_ptr<ZELProgressView> panel;
};

TEST_F(ProgressPanel, CountsItemsToFullAndStopsAfterCancel) {
    // Centred on a screen of 768 by 1024: (768 - 500) / 2 is 134 and (1024 - 100) / 2 is 462.
    EXPECT_EQ(panel->card()->frame(), graphics::Rect(134, 462, 500, 100));
    EXPECT_EQ(panel->lblTitle()->text(), "Please wait...");
    panel->setTotalItems(4);
    panel->showProgressView();
    // The panel is given no parent and finds the window by itself.
    EXPECT_EQ(panel->superview(), window.get());
    EXPECT_TRUE(panel->isShowing());
    for (int i = 0; i < 4; ++i) panel->incrementValue();
    ui::HeadlessHost::advance(0.1);
    EXPECT_FLOAT_EQ(bar(), 1);

    // Shown again: a fresh count; after Cancel the bar stays where it is.
    panel->showProgressView();
    EXPECT_EQ(bar(), 0);
    panel->incrementValue();
    ui::HeadlessHost::advance(0.1);
    tapCancel();
    EXPECT_TRUE(panel->isCanceled());
    EXPECT_EQ(panel->lblTitle()->text(), "Canceling...") << "also without a delegate";
    panel->incrementValue();
    panel->incrementValue();
    ui::HeadlessHost::advance(0.1);
    // One of four items was counted before Cancel, which gives 0.25; the two after it are ignored.
    EXPECT_FLOAT_EQ(bar(), 0.25f);
    EXPECT_TRUE(panel->isShowing()) << "the owner closes it";

    CancelLog log;
    panel->setDelegate(&log);
    panel->showProgressView();
    // Showing the panel clears the cancelled state, otherwise the next operation would start out
    // cancelled.
    EXPECT_FALSE(panel->isCanceled());
    tapCancel();
    EXPECT_EQ(log.calls, 1);
}

TEST_F(ProgressPanel, NothingToCountOrNoMaximumLeavesTheBarEmpty) {
    // With no items the share of one item is 0 instead of a division by zero, so counting leaves
    // the bar where it is.
    panel->setTotalItems(0);
    panel->showProgressView();
    EXPECT_EQ(panel->offsetValue(), 0);
    panel->incrementValue();
    ui::HeadlessHost::advance(0.1);
    EXPECT_EQ(bar(), 0);

    struct Case {
        float max, value, shown;
    } cases[] = {{5, 2, 0.4f}, {1, 0.5f, 0.5f}, {0, 3, 0}, {2, 7, 1}};
    // The bar shows value / max within 0 to 1: 2 / 5 is 0.4, and 7 / 2 would be 3.5 but stops at
    // 1. A maximum of 0 gives an empty bar.
    for (const Case& k : cases) {
        panel->setMaxValue(k.max);
        panel->setValue(k.value);
        EXPECT_FLOAT_EQ(bar(), k.shown) << k.max << " " << k.value;
        // Emptied between cases, so that a call without effect cannot pass on the bar left by the
        // case before.
        panel->setValue(0);
    }
}

TEST_F(ProgressPanel, ATotalCountedAfterShowingKeepsTheItemsDoneBefore) {
    panel->setTotalItems(0);
    panel->showProgressView();
    // This item is done while the total is still unknown. It has to be remembered, since it
    // becomes 1 / 4 of the bar once the total of 4 arrives.
    panel->incrementValue();
    // The join makes sure that the new total has been handed over before the clock moves.
    std::thread([&] { panel->updateTotalItems(4); }).join();
    ui::HeadlessHost::advance(0.1);
    EXPECT_FLOAT_EQ(bar(), 0.25f);
    EXPECT_FLOAT_EQ(panel->offsetValue(), 0.25f);
    for (int i = 0; i < 3; ++i) panel->incrementValue();
    ui::HeadlessHost::advance(0.1);
    EXPECT_FLOAT_EQ(bar(), 1);
}

TEST_F(ProgressPanel, ClosesAfterHalfASecondUnlessShownAgain) {
    panel->showProgressView();
    panel->closeProgressView();
    ui::HeadlessHost::advance(0.3);
    EXPECT_TRUE(panel->isShowing());
    // Has to call off the pending close: the step of 1 below goes well past the moment it was due,
    // and the panel must still be there.
    panel->showProgressView();  // a new operation before the close came due
    ui::HeadlessHost::advance(1);
    EXPECT_TRUE(panel->isShowing());
    EXPECT_EQ(panel->superview(), window.get());

    panel->closeProgressView();
    // The delay runs from the latest close: still showing after 0.4, gone after 0.4 + 0.2 = 0.6.
    ui::HeadlessHost::advance(0.4);
    EXPECT_TRUE(panel->isShowing());
    ui::HeadlessHost::advance(0.2);
    EXPECT_FALSE(panel->isShowing());
    EXPECT_EQ(panel->superview(), nullptr);

    // Closing a panel that is not shown removes nothing and does no harm.
    panel->closeProgressView();
    ui::HeadlessHost::advance(1);
    EXPECT_FALSE(panel->isShowing());
}

TEST_F(ProgressPanel, WorkerThreadsCountEveryItemAndRenameTheTitle) {
    // Four threads with 250 items each make 1000 steps of 1 / 1000. That fraction has no exact
    // binary form, so a sum of such steps need not be exactly 1 and is compared with a tolerance.
    constexpr int kThreads = 4, kEach = 250;
    panel->setTotalItems(kThreads * kEach);
    panel->showProgressView();
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                panel->updateTitle("item " + std::to_string(t));
                panel->incrementValue();
            }
        });
    for (auto& worker : workers) worker.join();
    panel->closeProgressView();
    // Short enough that the delayed close is not yet due, but the updates from the workers have
    // reached the bar and the title.
    ui::HeadlessHost::advance(0.1);
    EXPECT_NEAR(panel->value(), 1, 1e-3);
    EXPECT_NEAR(bar(), 1, 1e-3);
    // Which thread sets the title last is not fixed, so just the common start of the text is
    // checked.
    EXPECT_EQ(panel->lblTitle()->text().rfind("item ", 0), 0u);
    ui::HeadlessHost::advance(0.5);
    EXPECT_FALSE(panel->isShowing());
}

// A screen that turns with the device.
struct Turning : ui::ViewController {
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
};

// The panel covers the interface and turns with it, shown before or during a turn: in the
// interface's own coordinates the card stays centred and upright, its Cancel at its right end,
// and a tap there reaches Cancel.
TEST_F(ProgressPanel, TheCardStaysCentredAndUprightInTheInterfaceAtEveryTurn) {
    auto screen = std::make_shared<Turning>();
    window->setRootViewController(screen);
    auto& application = ui::Application::sharedApplication();
    CancelLog log;
    panel->setDelegate(&log);
    const ui::DeviceOrientation turns[] = {ui::DeviceOrientation::LandscapeLeft, ui::DeviceOrientation::PortraitUpsideDown,
                                           ui::DeviceOrientation::LandscapeRight, ui::DeviceOrientation::Portrait};
    int taps = 0;
    // Both orders are run because a panel may take its direction when it is shown or be turned
    // while it is up. The panel is not closed between the eight rounds; showing it again is what
    // makes Cancel answer to the next tap.
    for (bool shownFirst : {false, true}) {
        for (ui::DeviceOrientation turn : turns) {
            SCOPED_TRACE(std::to_string(int(turn)) + (shownFirst ? " shown, then turned" : " turned, then shown"));
            if (shownFirst) panel->showProgressView();
            application.setDeviceOrientation(turn, false);
            if (!shownFirst) panel->showProgressView();
            ui::HeadlessHost::advance(0.1);
            ui::View& interface = *screen->view();
            const graphics::Rect area = interface.convertRectToView(interface.bounds(), panel.get());
            EXPECT_NEAR(area.width(), panel->bounds().width(), 0.01f) << "the panel covers the interface";
            // The interface leaves out the status bar while the panel covers it as well, hence the
            // difference in height.
            EXPECT_NEAR(area.height(), panel->bounds().height() - ui::Application::statusBarHeight, 0.01f);
            // Seen from the interface, a card turned by a quarter would measure 100 by 500. One
            // turned upside down would keep its size and centre, and is caught by the place of
            // Cancel below.
            const graphics::Rect card = panel->card()->convertRectToView(panel->card()->bounds(), &interface);
            const graphics::Size size = interface.bounds().size;
            EXPECT_NEAR(card.width(), 500, 0.01f);
            EXPECT_NEAR(card.height(), 100, 0.01f);
            EXPECT_NEAR(card.midX(), size.width / 2, 0.01f);
            // The card is centred on the whole panel, but the interface begins below the status
            // bar. If that bar were 20 high on a screen of 1024, the card's centre would be at 512
            // - 20 = 492, which is (1004 - 20) / 2.
            EXPECT_NEAR(card.midY(), (size.height - ui::Application::statusBarHeight) / 2, 0.01f);
            const graphics::Rect cancel = panel->btnClose()->convertRectToView(panel->btnClose()->bounds(), &interface);
            EXPECT_NEAR(cancel.maxX(), card.maxX() - 10, 0.01f);
            EXPECT_NEAR(cancel.width(), 60, 0.01f);
            tapCancel();
            EXPECT_EQ(log.calls, ++taps);
        }
    }
    panel->closeProgressView();
    ui::HeadlessHost::advance(1);
    EXPECT_EQ(panel->superview(), nullptr);
    // Gone from the window, it no longer follows the interface.
    application.setDeviceOrientation(ui::DeviceOrientation::LandscapeLeft, false);
    // The device is in landscape now, yet the panel keeps the size of the unturned screen.
    EXPECT_EQ(panel->bounds().size, ui::Screen::mainScreen().bounds().size);
    // The orientation belongs to the shared application, which this fixture does not reset, so it
    // is put back here.
    application.setDeviceOrientation(ui::DeviceOrientation::Portrait, false);

    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    auto phone = std::make_shared<ZELProgressView>(graphics::Rect(0, 0, 320, 480));
    // On a phone the card is as wide as the screen less 10 at either side, 320 - 20 = 300, and
    // (480 - 100) / 2 gives 190. Cancel, 60 wide and 10 from the right end, starts at 300 - 10 -
    // 60 = 230.
    EXPECT_EQ(phone->card()->frame(), graphics::Rect(10, 190, 300, 100));
    EXPECT_EQ(phone->btnClose()->frame().origin.x, 230);
}

}  // namespace
