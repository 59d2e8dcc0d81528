/*
 * Shows popovers, action sheets and the shared edit menu in a headless window and checks where
 * they land, what they draw and which callbacks they send. Popover placement is first tested as a
 * bare calculation over many rectangles, then on panels really presented, through turns, with the
 * keyboard up and while the window is torn down. Touches enter through the host at window
 * coordinates, and delegates and handlers answer with log entries or counters, so the order of the
 * callbacks is tested along with their number.
 */
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace {

using uitest::Log;
using Entries = std::vector<std::string>;

class PanelsTest : public uitest::UITest {};

// Popovers from rectangles along every edge, at corners and in the middle, in both
// orientations: inside the screen less 10 points, the arrow's tip on the rectangle.
TEST_F(PanelsTest, PopoverPlacementStaysOnScreenWithTheTipOnTheTarget) {
    for (bool landscape : {false, true}) {
        // Both areas begin 20 points down: 20 + 748 ends at 768 in landscape, and 20 + 1004 ends
        // at 1024 in portrait.
        graphics::Rect area = landscape ? graphics::Rect{0, 20, 1024, 748} : graphics::Rect{0, 20, 768, 1004};
        std::vector<graphics::Rect> targets;
        for (float fx : {0.f, 0.5f, 1.f})
            for (float fy : {0.f, 0.5f, 1.f}) {
                // The target's own 40 points come off before scaling, so a fraction of 1 ends
                // exactly on the edge: in portrait x = 768 - 40 = 728, and y = 20 + 964 = 984.
                float x = area.minX() + fx * (area.size.width - 40), y = area.minY() + fy * (area.size.height - 40);
                targets.push_back({x, y, 40, 40});
            }
        targets.push_back({0, 20, area.size.width, 44});  // a whole bar
        // The last size is taller than either area, so place must return content smaller than
        // asked for to pass the checks below.
        for (graphics::Size size : {graphics::Size{320, 400}, graphics::Size{600, 700}, graphics::Size{320, 1100}}) {
            for (auto t : targets) {
                // The casts give the list a single element type. The narrower masks also force
                // directions that may have little room, as when a bar of full width permits just
                // left and right.
                for (uint32_t permitted : {uint32_t(ui::PopoverArrowDirectionAny), uint32_t(ui::PopoverArrowDirectionUp),
                                           uint32_t(ui::PopoverArrowDirectionLeft | ui::PopoverArrowDirectionRight)}) {
                    auto p = ui::PopoverController::place(t, size, area, permitted);
                    // Ten targets, three sizes, three masks and two orientations make 180 cases;
                    // the trace tells which of them failed.
                    SCOPED_TRACE(graphics::toString(t) + " " + graphics::toString(size) + " " + std::to_string(permitted) +
                                 (landscape ? " landscape" : ""));
                    // Even where no permitted side has room for the full size, the answer must not
                    // fall back on a direction the caller ruled out.
                    EXPECT_TRUE(permitted & p.direction);
                    // A negative inset grows the content by the border, so the margin is measured
                    // from the panel's outer edge and not from the content.
                    graphics::Rect box = p.content.inset(-ui::PopoverController::border, -ui::PopoverController::border);
                    graphics::Rect inner = area.inset(10, 10);
                    EXPECT_GE(box.minX(), inner.minX() - 0.01f);
                    EXPECT_LE(box.maxX(), inner.maxX() + 0.01f);
                    EXPECT_GE(box.minY(), inner.minY() - 0.01f);
                    EXPECT_LE(box.maxY(), inner.maxY() + 0.01f);
                    // The tip on the rectangle's edge that faces the panel.
                    EXPECT_GE(p.tip.x, t.minX() - 0.01f);
                    EXPECT_LE(p.tip.x, t.maxX() + 0.01f);
                    EXPECT_GE(p.tip.y, t.minY() - 0.01f);
                    EXPECT_LE(p.tip.y, t.maxY() + 0.01f);
                }
            }
        }
    }
    // The first permitted that fits wins: a target at the top opens downward (arrow up).
    auto top = ui::PopoverController::place({300, 30, 40, 40}, {320, 400}, {0, 20, 768, 1004}, ui::PopoverArrowDirectionAny);
    // The target ends at y 70 and the inner area at 1014, which leaves plenty of room below for a
    // height of 400.
    EXPECT_EQ(top.direction, ui::PopoverArrowDirectionUp);
    auto bottom = ui::PopoverController::place({300, 950, 40, 40}, {320, 400}, {0, 20, 768, 1004}, ui::PopoverArrowDirectionAny);
    // Below the target only 1014 - 990 = 24 points remain, but above it there are 950 - 30 = 920.
    EXPECT_EQ(bottom.direction, ui::PopoverArrowDirectionDown);
    auto side = ui::PopoverController::place({0, 400, 40, 40}, {320, 1100}, {0, 20, 768, 1004},
                                             ui::PopoverArrowDirectionAny);
    // Beside the target there are 758 - 40 = 718 points for a width of 320. The arrow points left
    // at the target, so the panel lies to its right.
    EXPECT_EQ(side.direction, ui::PopoverArrowDirectionLeft);  // up and down have no room for the height
}

TEST_F(PanelsTest, PopoverShowsContentAndOutsideTapsAskTheDelegate) {
    struct Delegate : ui::PopoverControllerDelegate {
        Log log;
        bool allow = false;
        bool popoverControllerShouldDismissPopover(ui::PopoverController&) override {
            log.add("should dismiss");
            return allow;
        }
        void popoverControllerDidDismissPopover(ui::PopoverController&) override { log.add("did dismiss"); }
    } delegate;
    // White behind and green inside let single pixels tell the window, the arrow and the content
    // apart.
    window->setBackgroundColor(graphics::Color::white());
    auto content = std::make_shared<ui::ViewController>();
    content->setContentSizeForViewInPopover({200, 150});
    content->view()->setBackgroundColor(graphics::Color::rgb(0, 1, 0));
    auto popover = std::make_shared<ui::PopoverController>(content);
    popover->setDelegate(&delegate);
    auto anchor = std::make_shared<ui::View>(graphics::Rect{300, 300, 40, 40});
    window->addSubview(anchor);
    auto passthrough = std::make_shared<ui::Button>(graphics::Rect{600, 900, 100, 50});
    int passed = 0;
    passthrough->addHandler([&](ui::Control&) { ++passed; }, ui::ControlEventTouchUpInside);
    window->addSubview(passthrough);
    popover->setPassthroughViews({passthrough});
    // The rectangle is in the anchor's own coordinates, so its bounds stand for 300 to 340 on both
    // axes in the window.
    popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), ui::PopoverArrowDirectionAny, true);
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverArrowDirection(), ui::PopoverArrowDirectionUp);
    EXPECT_TRUE(content->isAppearing());
    // The content where placed, and the arrow's ink just below the tip.
    auto image = host->render(1);
    graphics::Rect c = popover->placement().content;
    // Rendered at scale 1, so points serve directly as pixel indexes.
    EXPECT_TRUE(uitest::nearColor(image->pixel(static_cast<int>(c.midX()), static_cast<int>(c.midY())), {0, 1, 0, 1}));
    graphics::Point tip = popover->placement().tip;
    // The arrow points up, so its tip touches the anchor's bottom edge: 300 + 40.
    EXPECT_EQ(tip.y, 340);
    EXPECT_LT(image->pixel(static_cast<int>(tip.x), static_cast<int>(tip.y) + 3).red, 0.3f);
    // At the same height but 20 points to the side the arrow is too narrow to reach, and the
    // window's white must show through.
    EXPECT_TRUE(uitest::nearColor(image->pixel(static_cast<int>(tip.x) + 20, static_cast<int>(tip.y) + 3), {1, 1, 1, 1}));

    host->tap({650, 925});  // passthrough
    EXPECT_EQ(passed, 1);
    // A touch on a passthrough view goes to that view alone; it is not an outside tap, so the
    // delegate is not asked.
    EXPECT_TRUE(delegate.log.entries.empty());
    host->tap({50, 600});  // outside: refused
    EXPECT_TRUE(popover->isPopoverVisible());
    delegate.allow = true;
    host->tap({50, 600});
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_FALSE(content->isAppearing());
    // The first question belongs to the refused tap, the second to the allowed one, and just the
    // latter is followed by a dismissal.
    EXPECT_EQ(delegate.log.entries, (Entries{"should dismiss", "should dismiss", "did dismiss"}));
    // Dismissing in code tells nothing.
    popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), ui::PopoverArrowDirectionAny, false);
    popover->dismissPopoverAnimated(false);
    // Still the three entries from the taps: dismissing in code neither asks nor reports, even
    // with a delegate that would allow it.
    EXPECT_EQ(delegate.log.entries.size(), 3u);
}

TEST_F(PanelsTest, APopoverTakesTheSizeItsContentGivesWhenItsViewLoads) {
    // As the recent tools and the sound options do: the size is set while the view is made.
    struct Sized : ui::ViewController {
        void loadView() override {
            setView(std::make_shared<ui::View>(graphics::Rect{0, 0, 236, 130}));
            // This size exists only once the view has been loaded, so presenting must load the
            // view before it reads the size for the placement.
            setContentSizeForViewInPopover({236, 130});
        }
    };
    auto content = std::make_shared<Sized>();
    auto popover = std::make_shared<ui::PopoverController>(content);
    auto anchor = std::make_shared<ui::View>(graphics::Rect{300, 300, 40, 40});
    window->addSubview(anchor);
    popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), ui::PopoverArrowDirectionAny, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->placement().content.size, (graphics::Size{236, 130}));
    popover->dismissPopoverAnimated(false);
}

// A popover shown from a view near the bottom of a screen that turns: after the turn and as the
// keyboard comes up for an input, the panel lies inside the room above the keyboard, its arrow's
// tip on where the view now is.
TEST_F(PanelsTest, APopoverIsPlacedAgainAfterATurnAndAboveTheKeyboard) {
    struct Turning : ui::ViewController {
        // Accepts every orientation, so that the root controller does not hold back the turns
        // below.
        uint32_t supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
    };
    auto root = std::make_shared<Turning>();
    window->setRootViewController(root);
    auto anchor = std::make_shared<ui::View>(graphics::Rect{600, 640, 40, 40});
    // Flexible top and left margins keep the distances to the bottom and right edges. In a view
    // 768 wide the anchor has 128 points to its right; at a width of 1024 its left edge moves from
    // 600 to 856, and the popover has to follow.
    anchor->setAutoresizingMask(ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleLeftMargin);
    auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 100, 200, 30});
    root->view()->addSubview(anchor);
    root->view()->addSubview(field);
    auto content = std::make_shared<ui::ViewController>();
    auto popover = std::make_shared<ui::PopoverController>(content);
    popover->setPopoverContentSize({320, 300});
    popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), ui::PopoverArrowDirectionAny, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    auto& app = ui::Application::sharedApplication();
    // Looks up the overlay, the anchor and the placement anew at each call, because a turn or the
    // keyboard changes them all.
    auto expectPlaced = [&] {
        ui::View& overlay = *popover->panel()->superview();
        // The placement is in the overlay's coordinates, so the anchor is converted into them
        // before the two are compared.
        const graphics::Rect target = anchor->convertRectToView(anchor->bounds(), &overlay);
        const graphics::Point tip = popover->placement().tip;
        // Growing the target slightly lets a tip that lies exactly on its edge count as inside
        // despite rounding.
        EXPECT_TRUE(target.inset(-0.01f, -0.01f).contains(tip)) << graphics::toString(target);
        graphics::Rect room = overlay.bounds();
        // The keyboard's frame is in window coordinates; once converted, its top edge becomes the
        // bottom of the room.
        if (ui::Keyboard::isVisible()) room.size.height = overlay.convertRectFromView(ui::Keyboard::frame(), nullptr).minY();
        const graphics::Rect box = popover->placement().content;
        EXPECT_TRUE(room.contains(box)) << graphics::toString(box) << " in " << graphics::toString(room);
    };
    // The first pass turns without a keyboard. The second brings it up in portrait, where the
    // first pass ended, and keeps the field active through both turns.
    for (const bool typing : {false, true}) {
        SCOPED_TRACE(typing);
        if (typing) {
            ASSERT_TRUE(field->becomeFirstResponder());
            // Gives the keyboard time to come up before its height and the new placement are read.
            ui::HeadlessHost::advance(0.5);
            ASSERT_GT(ui::Keyboard::height(), 0);
            expectPlaced();
        }
        app.setDeviceOrientation(ui::DeviceOrientation::LandscapeLeft, false);
        ui::HeadlessHost::advance(0.5);
        host->render(1);  // lays the interface out
        expectPlaced();
        app.setDeviceOrientation(ui::DeviceOrientation::Portrait, false);
        ui::HeadlessHost::advance(0.5);
        host->render(1);
        expectPlaced();
    }
    popover->dismissPopoverAnimated(false);
}

// A window closed while its root controller still shows a popover (the application quitting
// with the settings open): the popover leaves the window as the controller goes.
TEST_F(PanelsTest, AWindowGoesWithAPopoverItsRootControllerHolds) {
    // The controller owns the popover, and the popover is presented from that controller's own
    // view, so taking down one takes down the other.
    struct Holder : ui::ViewController {
        std::shared_ptr<ui::PopoverController> popover;
    };
    auto root = std::make_shared<Holder>();
    window->setRootViewController(root);
    root->popover = std::make_shared<ui::PopoverController>(std::make_shared<ui::ViewController>());
    root->popover->presentPopoverFromRect({10, 10, 40, 40}, root->view(), ui::PopoverArrowDirectionAny, false);
    ASSERT_TRUE(root->popover->isPopoverVisible());
    // Watches the popover without keeping it alive.
    std::weak_ptr<ui::PopoverController> popover = root->popover;
    // Gives up the test's own reference to the controller; the window still has it as its root.
    // The host and the application's state go next, so that resetting the window is the last step
    // of the teardown.
    root.reset();
    host.reset();
    ui::Application::sharedApplication().resetToDefaults();
    window.reset();
    // Expired means that no overlay, application state or reference cycle still holds the popover.
    EXPECT_TRUE(popover.expired());
}

// Writes each callback with its button index, so one comparison covers both the order and the
// index.
struct SheetDelegate : ui::ActionSheetDelegate {
    Log log;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int i) override { log.add("clicked " + std::to_string(i)); }
    void actionSheetWillDismissWithButtonIndex(ui::ActionSheet&, int i) override {
        log.add("will dismiss " + std::to_string(i));
    }
    void actionSheetDidDismissWithButtonIndex(ui::ActionSheet&, int i) override {
        log.add("did dismiss " + std::to_string(i));
    }
};

TEST_F(PanelsTest, SheetOrdersDestructiveFirstAndCancelLast) {
    SheetDelegate delegate;
    // The phone idiom gives the sheet a visible Cancel button at the bottom of the screen; the pad
    // sheet in the next test has none.
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    auto sheet = std::make_shared<ui::ActionSheet>("Title", &delegate, "Cancel", "Delete", std::vector<std::string>{"Copy", "Move"});
    // Indexes run destructive, others, cancel: Delete is 0, Copy 1, Move 2 and Cancel 3, whatever
    // the order of the constructor's arguments.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(3), "Cancel");
    sheet->showInView(window.get());
    ASSERT_TRUE(sheet->isVisible());
    // On screen top to bottom: Delete, Copy, Move, Cancel; the sheet at the interface's bottom.
    float last = -1;
    for (int i = 0; i < 4; ++i) {
        graphics::Rect r = sheet->buttonAtIndex(i)->convertRectToView(sheet->buttonAtIndex(i)->bounds(), nullptr);
        // Starting from -1 lets the first button pass; after that each must begin strictly lower
        // than the one before.
        EXPECT_GT(r.minY(), last);
        last = r.minY();
    }
    graphics::Rect frame = sheet->convertRectToView(sheet->bounds(), nullptr);
    EXPECT_NEAR(frame.maxY(), 1024, 0.5);
    ui::Button* move = sheet->buttonAtIndex(2);
    graphics::Rect r = move->convertRectToView(move->bounds(), nullptr);
    host->tap({r.midX(), r.midY()});
    // One tap yields all three calls in this order, with no clock advance needed before the last.
    EXPECT_EQ(delegate.log.entries, (Entries{"clicked 2", "will dismiss 2", "did dismiss 2"}));
    EXPECT_FALSE(sheet->isVisible());
    // The delegate is a local, so it is detached before the test ends in case something still
    // holds the sheet.
    sheet->setDelegate(nullptr);
}

TEST_F(PanelsTest, PadSheetFromARectangleHasNoCancelButtonAndOutsideTapGivesItsIndex) {
    SheetDelegate delegate;
    // Without a destructive title the other buttons start at 0, so Open is 0 and Cancel is 1.
    auto sheet = std::make_shared<ui::ActionSheet>("", &delegate, "Cancel", std::nullopt, std::vector<std::string>{"Open"});
    auto anchor = std::make_shared<ui::View>(graphics::Rect{100, 100, 50, 50});
    window->addSubview(anchor);
    sheet->showFromRect(anchor->bounds(), anchor.get(), true);
    // Cancel keeps its index though no button is made for it, so callers must expect null here.
    EXPECT_EQ(sheet->buttonAtIndex(sheet->cancelButtonIndex()), nullptr);
    EXPECT_NE(sheet->buttonAtIndex(0), nullptr);
    EXPECT_EQ(sheet->bounds().size.width, ui::ActionSheet::padWidth);
    host->tap({700, 900});
    // A tap outside counts as a click on the absent Cancel button and reports its index, 1.
    EXPECT_EQ(delegate.log.entries, (Entries{"clicked 1", "will dismiss 1", "did dismiss 1"}));
    // Dismissed in code: nothing clicked.
    delegate.log.entries.clear();
    sheet->showFromRect(anchor->bounds(), anchor.get(), true);
    // The index is passed on to the will and did calls, but "clicked" is left out because no one
    // touched a button.
    sheet->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(delegate.log.entries, (Entries{"will dismiss 0", "did dismiss 0"}));
    sheet->setDelegate(nullptr);
}

TEST_F(PanelsTest, MenuShowsOnlyItemsTheChainCanPerform) {
    auto field = std::make_shared<ui::TextField>(graphics::Rect{100, 400, 300, 31});
    field->setText("hello");
    window->addSubview(field);
    Log log;
    // The window stands in the field's responder chain, so it can perform this action for the
    // field. No handler is set for "define:", which is why Define never appears in the lists
    // below.
    window->setAction("annotate:", [&](ui::Responder*) { log.add("annotate"); });
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setMenuItems({{"Annotate", "annotate:"}, {"Define", "define:"}});
    menu.setTargetRect(field->bounds(), field.get());
    menu.setMenuVisible(true);
    EXPECT_FALSE(menu.isMenuVisible());  // no first responder, nothing to show
    field->becomeFirstResponder();
    // Asks the menu again each time, since the items depend on the first responder and its
    // selection.
    auto titles = [&] {
        std::vector<std::string> out;
        for (auto& i : menu.itemsToShow()) out.push_back(i.title);
        return out;
    };
    // With nothing selected the field offers ways to select.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Select", "Select All", "Annotate"}));
    field->setSelectedRange({0, 5});
    // With all five letters selected, the editing commands replace the selecting ones; Annotate
    // stays because the window answers for it in both states.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cut", "Copy", "Delete", "Annotate"}));
    menu.setMenuVisible(true);
    ASSERT_TRUE(menu.isMenuVisible());
    auto frames = menu.itemFrames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_LT(frames[0].maxY(), 400);  // above the field
    // Frames follow the order of the titles, so index 3 is Annotate.
    host->tap({frames[3].midX(), frames[3].midY()});
    EXPECT_EQ(log.entries, (Entries{"annotate"}));
    EXPECT_FALSE(menu.isMenuVisible());
    // A touch elsewhere hides it and still reaches the view below.
    int downs = 0;
    auto below = std::make_shared<ui::Button>(graphics::Rect{100, 700, 100, 50});
    below->addHandler([&](ui::Control&) { ++downs; }, ui::ControlEventTouchUpInside);
    window->addSubview(below);
    menu.setMenuVisible(true);
    ASSERT_TRUE(menu.isMenuVisible());
    host->tap({150, 725});
    // Runs the main loop once before the count is read, so that work queued by the tap gets its
    // turn.
    foundation::RunLoop::main().runOnce();
    EXPECT_EQ(downs, 1);
    EXPECT_FALSE(menu.isMenuVisible());
    // The menu is shared and would carry these items into later tests. The window's action is
    // cleared as well, since its handler refers to the local log.
    menu.setMenuItems({});
    window->setAction("annotate:", {});
}

}  // namespace
