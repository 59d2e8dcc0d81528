/*
 * Drives view controllers, navigation and tool bars, modal screens, popovers, the responder chain
 * and the application object in a headless host, and checks both the order of their callbacks and
 * the view state they leave. Controllers under test append a name and an event to a log that the
 * test owns, and the test compares that log with the expected sequence, often clearing it first so
 * that just one step is judged. An animated transition runs on the host's clock: what is checked
 * before the clock is advanced is the state at its start, what is checked afterwards is its end.
 * The application, device, menu controller and first responder are reached through shared
 * accessors, so what a test sets on them outlives its own local objects.
 */
#include <gtest/gtest.h>

#include "UITestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

namespace {

using uitest::Log;

// Turns each life cycle and rotation callback into one text entry such as "A will appear". The log
// is held by reference, so several recorders given the same log interleave their entries in true
// call order, which is what the sequence checks rely on.
class Recorder : public ui::ViewController {
public:
    // Without a mask a recorder accepts portrait alone, so a test about landscape has to pass a
    // wider one explicitly.
    Recorder(std::string name, Log& log, uint32_t orientations = ui::InterfaceOrientationMaskPortrait)
        : name_(std::move(name)), log_(log), orientations_(orientations) {}
    void viewDidLoad() override { log_.add(name_ + " load"); }
    void viewWillAppear(bool) override { log_.add(name_ + " will appear"); }
    void viewDidAppear(bool) override { log_.add(name_ + " did appear"); }
    void viewWillDisappear(bool) override { log_.add(name_ + " will disappear"); }
    void viewDidDisappear(bool) override { log_.add(name_ + " did disappear"); }
    void viewDidUnload() override { log_.add(name_ + " unload"); }
    // The bitwise result is converted to bool: an orientation whose bit is in the mask gives a
    // nonzero value and is accepted, one whose bit is missing gives 0 and is refused.
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override {
        return orientations_ & ui::maskOf(o);
    }
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation, double) override { log_.add(name_ + " will rotate"); }
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation, double) override {
        log_.add(name_ + " animate rotation");
    }
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation) override { log_.add(name_ + " did rotate"); }

private:
    std::string name_;
    Log& log_;
    uint32_t orientations_;
};

// Adds nothing to the shared fixture, from which the tests take their window and host; it gives
// them a group name of their own.
class ControllerTest : public uitest::UITest {};

using Entries = std::vector<std::string>;

TEST_F(ControllerTest, PushAndPopSendAppearanceCallsInOrder) {
    Log log;
    auto a = std::make_shared<Recorder>("A", log);
    auto nav = std::make_shared<ui::NavigationController>(a);
    window->setRootViewController(nav);
    // The recorder is nested in the navigation controller, yet it is loaded and told to appear
    // when its container becomes the root. No clock step is needed, as nothing is animated here.
    EXPECT_EQ(log.entries, (Entries{"A load", "A will appear", "A did appear"}));

    log.entries.clear();
    auto b = std::make_shared<Recorder>("B", log);
    bool done = false;
    nav->pushViewController(b, true);
    // At the start of an animated push the new view is loaded and both controllers have had their
    // "will" calls. The "did" calls must still be absent, which is why this check comes before the
    // clock moves.
    EXPECT_EQ(log.entries, (Entries{"B load", "A will disappear", "B will appear"}));
    // Half a second is enough for the transition to end, and its end is what sends the two "did"
    // calls.
    ui::HeadlessHost::advance(0.5);
    (void)done;
    EXPECT_EQ(log.entries, (Entries{"B load", "A will disappear", "B will appear", "A did disappear", "B did appear"}));
    EXPECT_EQ(nav->topViewController(), b.get());
    EXPECT_EQ(b->navigationController(), nav.get());
    // Once covered, the lower controller's view is taken out of the hierarchy, though the
    // controller itself stays on the stack.
    EXPECT_EQ(a->view()->superview(), nullptr);
    EXPECT_EQ(b->view()->frame(), nav->contentFrame());

    log.entries.clear();
    nav->popViewControllerAnimated(true);
    ui::HeadlessHost::advance(0.5);
    // The pop mirrors the push: the leaving controller is named first in both the "will" and the
    // "did" pair. There is no "A load", because the view of A was kept while it was covered.
    EXPECT_EQ(log.entries, (Entries{"B will disappear", "A will appear", "B did disappear", "A did appear"}));
    // The local pointer keeps B alive after the pop, so its link to the container can still be
    // read and must have been cleared.
    EXPECT_EQ(b->navigationController(), nullptr);
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // the root stays
}

TEST_F(ControllerTest, BackButtonShowsPreviousTitleAndPops) {
    Log log;
    auto a = std::make_shared<Recorder>("A", log);
    a->setTitle("Library");
    auto nav = std::make_shared<ui::NavigationController>(a);
    window->setRootViewController(nav);
    auto b = std::make_shared<Recorder>("B", log);
    b->setTitle("Document");
    // Pushing without animation leaves the bar in its final state at once, so its titles can be
    // read without advancing the clock.
    nav->pushViewController(b, false);
    auto& bar = nav->navigationBar();
    ASSERT_NE(bar.backButtonItem(), nullptr);
    // The back button takes its title from the controller beneath, while the bar's own title comes
    // from the one on top.
    EXPECT_EQ(bar.backButtonItem()->title(), "Library");
    EXPECT_EQ(bar.titleLabel().text(), "Document");
    // The button's frame has to be settled before it is read, or the tap below could be aimed at
    // an old position.
    window->layoutIfNeeded();
    // Converting to a null view gives the coordinates that the host's taps are expressed in; the
    // button's own bounds would be relative to itself.
    graphics::Rect backFrame = bar.backButtonItem()->view().convertRectToView(bar.backButtonItem()->view().bounds(), nullptr);
    host->tap({backFrame.midX(), backFrame.midY()});
    // The tap starts an animated pop, so the stack and the title are judged after it has had time
    // to finish.
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(nav->topViewController(), a.get());
    EXPECT_EQ(bar.titleLabel().text(), "Library");
}

TEST_F(ControllerTest, BarButtonItemActionGoesToTargetOrUpTheChain) {
    Log log;
    auto a = std::make_shared<Recorder>("A", log);
    // The entry tells whether a sender came with the action, so the check at the end proves that
    // the bar button passed one along and not merely that the action ran.
    a->setAction("doDone:", [&](ui::Responder* sender) { log.add(sender ? "done from item" : "done"); });
    auto nav = std::make_shared<ui::NavigationController>(a);
    window->setRootViewController(nav);
    auto item = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Done, a.get(), "doDone:");
    a->navigationItem().setRightBarButtonItem(item);
    window->layoutIfNeeded();
    ui::View& v = item->view();
    graphics::Rect f = v.convertRectToView(v.bounds(), nullptr);
    host->tap({f.midX(), f.midY()});
    // Only the last entry is compared, as the log already holds the load and appearance entries of
    // A.
    EXPECT_EQ(log.entries.back(), "done from item");
    // No title was given: the text comes from the system item kind.
    EXPECT_EQ(item->title(), "Done");
}

TEST_F(ControllerTest, ToolbarShowsTopControllerItemsWithFlexibleSpace) {
    Log log;
    auto a = std::make_shared<Recorder>("A", log);
    auto nav = std::make_shared<ui::NavigationController>(a);
    nav->setToolbarHidden(false);
    auto left = std::make_shared<ui::BarButtonItem>("Left", ui::BarButtonItemStyle::Bordered);
    auto space = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace);
    auto right = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Trash);
    // The items are set before the controller reaches the window, so the toolbar has to pick them
    // up from the top controller when it is shown.
    a->setToolbarItems({left, space, right});
    window->setRootViewController(nav);
    window->layoutIfNeeded();
    float width = nav->view()->bounds().size.width;
    // The flexible space takes up the width that is left over and pushes the two buttons apart.
    // Each must end within 20 points of its own edge; without the stretching, the right one would
    // sit next to the left one.
    EXPECT_LT(left->view().frame().minX(), 20);
    EXPECT_GT(right->view().frame().maxX(), width - 20);
    // With the toolbar shown, the content gives up 88 points of height to the navigation bar and
    // the toolbar together.
    EXPECT_EQ(nav->contentFrame().size.height, nav->view()->bounds().size.height - 88);
}

// A narrow bar whose items fit but whose gaps beside flexible spaces would not (a side panel's
// header: back, segments, Add and Edit in 235 points) keeps every item inside it.
TEST_F(ControllerTest, ANarrowToolbarKeepsEveryItemInside) {
    auto bar = std::make_shared<ui::Toolbar>(graphics::Rect(0, 0, 235, 44));
    // Builds a new item at each call, so the three gaps in the bar are three separate objects and
    // not one item listed three times.
    auto flexible = [] { return std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace); };
    auto back = std::make_shared<ui::BarButtonItem>(std::string("Up"), ui::BarButtonItemStyle::Plain);
    auto segments = std::make_shared<ui::View>(graphics::Rect(0, 0, 90, 30));
    auto add = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Add);
    auto edit = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Edit);
    // The plain view of 90 points is wrapped in an item of its own, so a custom view is laid out
    // in the same row as text and system items.
    bar->setItems({back, flexible(), std::make_shared<ui::BarButtonItem>(segments), flexible(), add, flexible(), edit});
    window->addSubview(bar);
    window->layoutIfNeeded();
    // The edge is converted to the bar's coordinates, so the comparison with the bar's width holds
    // even if the item's view is nested deeper.
    const float right = edit->view().convertRectToView(edit->view().bounds(), bar.get()).maxX();
    // With a margin of 6 points the last item may reach 235 - 6 = 229; the extra 0.01 absorbs
    // floating point rounding.
    EXPECT_LE(right, 235 - 6 + 0.01f);
    EXPECT_GE(back->view().frame().minX(), 6);
    // Fitting inside the bar is not enough, since items could be squeezed on top of one another.
    // These two checks demand that the first item ends before the segments start, and that the
    // segments end before the next button.
    EXPECT_LT(back->view().frame().maxX(), segments->convertRectToView(segments->bounds(), bar.get()).minX());
    EXPECT_LT(segments->convertRectToView(segments->bounds(), bar.get()).maxX(),
              add->view().convertRectToView(add->view().bounds(), bar.get()).minX());
}

TEST_F(ControllerTest, FullScreenModalCoversPresenterAndDismissRunsCompletions) {
    Log log;
    auto a = std::make_shared<Recorder>("A", log);
    window->setRootViewController(a);
    log.entries.clear();
    auto m = std::make_shared<Recorder>("M", log);
    a->presentViewController(m, true, [&] { log.add("presented"); });
    EXPECT_EQ(log.entries, (Entries{"M load", "A will disappear", "M will appear"}));
    ui::HeadlessHost::advance(0.5);
    // The completion comes after the appearance calls, so its entry is the last one. Index 3 below
    // is the first entry added after the three already checked.
    EXPECT_EQ(log.entries.back(), "presented");
    EXPECT_EQ(log.entries[3], "A did disappear");
    // A full screen presentation takes the presenter's view out of the window, which is why the
    // presenter got its disappearance calls.
    EXPECT_EQ(a->view()->window(), nullptr);
    EXPECT_EQ(a->presentedViewController(), m.get());
    EXPECT_EQ(m->presentingViewController(), a.get());
    EXPECT_EQ(m->view()->frame(), ui::Application::sharedApplication().applicationFrame());

    log.entries.clear();
    // The dismissal is asked of the presented controller itself. It presents nothing of its own,
    // so it is the one that goes.
    m->dismissViewControllerAnimated(true, [&] { log.add("dismissed"); });
    ui::HeadlessHost::advance(0.5);
    // The completion entry follows both "did" calls, so code run by a completion finds the
    // presenter already back on screen.
    EXPECT_EQ(log.entries,
              (Entries{"M will disappear", "A will appear", "M did disappear", "A did appear", "dismissed"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(m->view()->window(), nullptr);
    EXPECT_EQ(a->view()->window(), window.get());
}

// A screen over a screen that presents it (a document window under its upload screen), dismissed
// after the window and its root controller went, as a return animation's completion may be: the
// screen it uncovers is put back into no window, nothing appears, and the completion runs.
TEST_F(ControllerTest, ADismissalEndingAfterTheWindowWentPutsTheUncoveredScreenNowhere) {
    Log log;
    auto root = std::make_shared<Recorder>("R", log);
    window->setRootViewController(root);
    auto middle = std::make_shared<Recorder>("T", log);
    // Both presentations are made without animation, so the stack of three screens is complete
    // before the window is taken away.
    root->presentViewController(middle, false);
    auto top = std::make_shared<Recorder>("U", log);
    middle->presentViewController(top, false);
    // The middle screen is covered by the top one and so is already out of the window. This is the
    // precondition of the test: dismissal would normally put it back.
    ASSERT_EQ(middle->view()->window(), nullptr);
    host.reset();
    // The test gives up its own pointer to the root as well as the window, so that the root
    // controller can go. The null presenter checked below confirms that it has, while the middle
    // and top screens live on through their local pointers.
    root.reset();
    window.reset();
    ASSERT_EQ(middle->presentingViewController(), nullptr);
    log.entries.clear();
    bool dismissed = false;
    // The middle controller presents the top one, so asking it to dismiss closes the top screen
    // and not itself.
    middle->dismissViewControllerAnimated(false, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(middle->presentedViewController(), nullptr);
    EXPECT_EQ(middle->view()->superview(), nullptr);
    EXPECT_EQ(top->view()->superview(), nullptr);
    // There is no "T will appear" here: the uncovered screen has no window to appear in, while the
    // screen that closes still gets both of its calls.
    EXPECT_EQ(log.entries, (Entries{"U will disappear", "U did disappear"}));
}

TEST_F(ControllerTest, FormSheetOnPadLeavesPresenterAppearing) {
    Log log;
    auto a = std::make_shared<Recorder>("A", log);
    window->setRootViewController(a);
    log.entries.clear();
    auto sheet = std::make_shared<Recorder>("S", log);
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    a->presentViewController(sheet, false);
    // The presenter stays visible around the sheet, so it gets no disappearance calls and the log
    // names the sheet alone.
    EXPECT_EQ(log.entries, (Entries{"S load", "S will appear", "S did appear"}));
    EXPECT_EQ(sheet->view()->bounds().size, (graphics::Size{540, 620}));
    graphics::Rect onScreen = sheet->view()->convertRectToView(sheet->view()->bounds(), nullptr);
    // The sheet is centred on the upright 768 by 1024 screen: 768 / 2 = 384 and 1024 / 2 = 512.
    EXPECT_FLOAT_EQ(onScreen.midX(), 384);
    EXPECT_FLOAT_EQ(onScreen.midY(), 512);
    EXPECT_TRUE(a->isAppearing());
    EXPECT_EQ(a->view()->window(), window.get());

    // On a phone the same style covers the screen.
    sheet->dismissViewControllerAnimated(false);
    // The idiom is changed between two presentations of the same controller, so the style must be
    // interpreted when the screen is presented and not when it is set.
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    a->presentViewController(sheet, false);
    EXPECT_TRUE(sheet->coversFullScreen());
    EXPECT_FALSE(a->isAppearing());
    sheet->dismissViewControllerAnimated(false);
}

// The input typed in when a screen was presented has the keyboard again once the screen is gone,
// whether the screen covered it or one of its own inputs took the keyboard; not when another
// input has taken it meanwhile or the input left the window.
TEST_F(ControllerTest, DismissalGivesTheKeyboardBackToTheInputThePresentationTookItFrom) {
    auto a = std::make_shared<ui::ViewController>();
    window->setRootViewController(a);
    auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 100, 200, 30});
    auto other = std::make_shared<ui::TextField>(graphics::Rect{20, 200, 200, 30});
    a->view()->addSubview(field);
    a->view()->addSubview(other);
    // Presents a new screen, lets its animation finish and optionally moves the keyboard into the
    // screen's own field. That gives the two ways in which the field behind can lose the keyboard:
    // by being covered, or by another input taking over.
    auto present = [&](ui::ModalPresentationStyle style, bool typeInScreen) {
        auto screen = std::make_shared<ui::ViewController>();
        screen->setModalPresentationStyle(style);
        auto own = std::make_shared<ui::TextField>(graphics::Rect{20, 20, 200, 30});
        screen->view()->addSubview(own);
        a->presentViewController(screen, true);
        ui::HeadlessHost::advance(0.5);
        if (typeInScreen) {
            own->becomeFirstResponder();
            host->typeText("x");
            EXPECT_EQ(own->text(), "x");
        }
        return screen;
    };
    const struct {
        ui::ModalPresentationStyle style;
        bool typeInScreen;
    } closes[] = {{ui::ModalPresentationStyle::FullScreen, false}, {ui::ModalPresentationStyle::FullScreen, true},
                  {ui::ModalPresentationStyle::FormSheet, true}, {ui::ModalPresentationStyle::FormSheet, false}};
    std::string typed;
    for (const auto& close : closes) {
        // Doubling the style and adding the flag gives each combination a different number, so a
        // failure shows which row of the table it came from.
        SCOPED_TRACE(int(close.style) * 2 + close.typeInScreen);
        // Each pass starts with the keyboard in the outer field, since that is the input the
        // dismissal has to return it to.
        ASSERT_TRUE(field->becomeFirstResponder());
        auto screen = present(close.style, close.typeInScreen);
        screen->dismissViewControllerAnimated(true);
        ui::HeadlessHost::advance(0.5);
        EXPECT_TRUE(field->isFirstResponder());
        EXPECT_TRUE(ui::Keyboard::isVisible());
        // The field is not emptied between passes, so the expected text grows with it: "a" after
        // the first pass, "aaaa" after the fourth. A lost or doubled key in one pass shows up at
        // once.
        typed += "a";
        EXPECT_TRUE(host->typeText("a"));
        EXPECT_EQ(field->text(), typed);
    }

    // Another input took the keyboard while the screen closed: it keeps it.
    auto screen = present(ui::ModalPresentationStyle::FullScreen, false);
    screen->dismissViewControllerAnimated(true);
    // The dismissal is still being animated at this point, so the other input takes the keyboard
    // before the moment at which it would be handed back.
    other->becomeFirstResponder();
    ui::HeadlessHost::advance(0.5);
    EXPECT_TRUE(other->isFirstResponder());

    // The input left its screen meanwhile: nothing has the keyboard.
    screen = present(ui::ModalPresentationStyle::FullScreen, true);
    // The other field had the keyboard when this screen was presented, so it is the one due to get
    // it back. Taking it out of its parent first leaves nobody to return the keyboard to, and
    // typing is then reported as not handled.
    other->removeFromSuperview();
    screen->dismissViewControllerAnimated(false);
    EXPECT_EQ(ui::Responder::firstResponder(), nullptr);
    EXPECT_FALSE(host->typeText("b"));
}

// While a sheet, a presented screen or a popover is up, typed text, editing keys and other keys
// reach only an input within it, never the input behind it, which has them again once it
// closes. A menu beside the input leaves the keys to it.
TEST_F(ControllerTest, KeysReachOnlyTheSheetScreenOrPopoverOnTop) {
    // Counts the keys offered to the controller and returns true to claim them. The comma
    // expression does both in a single return.
    struct KeyTaker : ui::ViewController {
        int keys = 0;
        bool keyPressed(ui::Key) override { return ++keys, true; }
    };
    auto root = std::make_shared<KeyTaker>();
    window->setRootViewController(root);
    auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 600, 200, 30});
    root->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(host->typeText("a"));

    enum class Layer { FormSheet, FullScreen, Popover };
    for (const Layer layer : {Layer::FormSheet, Layer::FullScreen, Layer::Popover}) {
        SCOPED_TRACE(int(layer));
        auto screen = std::make_shared<KeyTaker>();
        auto own = std::make_shared<ui::TextField>(graphics::Rect{20, 20, 200, 30});
        screen->view()->addSubview(own);
        std::shared_ptr<ui::PopoverController> popover;
        if (layer == Layer::Popover) {
            popover = std::make_shared<ui::PopoverController>(screen);
            popover->setPopoverContentSize({300, 200});
            // The popover is anchored to the very field that had the keyboard, so being next to
            // the input does not let keys through to it.
            popover->presentPopoverFromRect(field->frame(), root->view(), ui::PopoverArrowDirectionAny, true);
        } else {
            screen->setModalPresentationStyle(layer == Layer::FormSheet ? ui::ModalPresentationStyle::FormSheet
                                                                        : ui::ModalPresentationStyle::FullScreen);
            root->presentViewController(screen, true);
        }
        ui::HeadlessHost::advance(0.5);
        // Nothing within the new layer has been made first responder yet. The text and the editing
        // keys must be reported as unhandled, and the field behind must keep its "a".
        EXPECT_FALSE(host->typeText("HIDDEN"));
        EXPECT_FALSE(host->pressKey(ui::HeadlessHost::EditKey::Backspace));
        EXPECT_FALSE(host->pressKey(ui::HeadlessHost::EditKey::SelectAll));
        EXPECT_FALSE(host->pressKey(ui::HeadlessHost::EditKey::Return));
        // The result is not checked here, because it may differ between the layers; the key counts
        // below tell who was offered the key.
        host->pressKey(ui::Key::PageDown);
        EXPECT_EQ(field->text(), "a");
        EXPECT_EQ(root->keys, 0);
        // A presented screen without an input of its own is offered the other keys.
        EXPECT_EQ(screen->keys, layer == Layer::Popover ? 0 : 1);

        // Now an input inside the layer takes the keyboard, and the same kind of typing that was
        // refused before must arrive.
        ASSERT_TRUE(own->becomeFirstResponder());
        EXPECT_TRUE(host->typeText("own"));
        EXPECT_EQ(own->text(), "own");
        if (popover) {
            popover->dismissPopoverAnimated(true);
            // In the popover case the test gives the field the keyboard itself. In the other
            // branch the dismissal is expected to hand it back, and the assertion after the clock
            // step covers both.
            ASSERT_TRUE(field->becomeFirstResponder());
        } else {
            screen->dismissViewControllerAnimated(true);
        }
        ui::HeadlessHost::advance(0.5);
        ASSERT_TRUE(field->isFirstResponder());
        EXPECT_TRUE(host->typeText("b"));
        EXPECT_EQ(field->text(), "ab");
        // Puts the text back to "a", so that each pass can expect "a" before typing and "ab" after
        // it.
        field->setText("a");
    }

    auto& menu = ui::MenuController::sharedMenuController();
    menu.setMenuItems({{"Select All", "selectAll:"}});
    menu.setTargetRect(field->bounds(), field.get());
    menu.setMenuVisible(true);
    EXPECT_TRUE(menu.isMenuVisible());
    // The field still has the keyboard from the last pass, and a visible menu pointing at it must
    // not stop the typing.
    EXPECT_TRUE(host->typeText("c"));
    EXPECT_EQ(field->text(), "ac");
    // The menu controller is shared, so the menu is hidden again before the test ends.
    menu.setMenuVisible(false);
}

// A popover with a list takes the arrows, and Return or Space once a row is chosen by them;
// keys it has no use for reach the input beside it, or with none the screen's controller.
TEST_F(ControllerTest, APopoverTakesTheKeysItsListUsesAndLeavesTheRest) {
    struct KeyTaker : ui::ViewController {
        int keys = 0;
        bool keyPressed(ui::Key) override { return ++keys, true; }
    };
    // The controller is its own table's data source and delegate, so the rows the table reports
    // and the picks it makes can be followed in one object. The table itself serves as the
    // controller's view.
    struct List : ui::ViewController, ui::TableViewDataSource, ui::TableViewDelegate {
        std::shared_ptr<ui::TableView> table;
        std::vector<int> picked;
        void loadView() override {
            table = std::make_shared<ui::TableView>(graphics::Rect{0, 0, 200, 132});
            table->setDataSource(this);
            table->setDelegate(this);
            setView(table);
        }
        int numberOfRowsInSection(ui::TableView&, int) override { return 3; }
        std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override {
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "c");
        }
        // Records each pick in order, repeated rows included, so two picks of the same row can be
        // told from one.
        void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath path) override { picked.push_back(path.row); }
    };
    auto root = std::make_shared<KeyTaker>();
    window->setRootViewController(root);
    auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 100, 200, 30});
    root->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    auto list = std::make_shared<List>();
    auto popover = std::make_shared<ui::PopoverController>(list);
    popover->setPopoverContentSize({200, 132});
    popover->presentPopoverFromRect({400, 600, 40, 30}, root->view(), ui::PopoverArrowDirectionAny, true);
    ui::HeadlessHost::advance(0.5);
    ASSERT_TRUE(popover->isPopoverVisible());

    // No row has been chosen yet, so the space in the middle still belongs to the field. Backspace
    // then removes the "c" and leaves "ab ", three characters long, as the selection length below
    // confirms.
    EXPECT_TRUE(host->typeText("ab c"));
    EXPECT_TRUE(host->pressKey(ui::HeadlessHost::EditKey::Backspace));
    EXPECT_EQ(field->text(), "ab ");
    EXPECT_TRUE(host->pressKey(ui::HeadlessHost::EditKey::SelectAll));
    EXPECT_EQ(field->selectedRange().length, 3u);
    // With nothing chosen at first, the moves go to row 0, row 1, back to row 0 and on to row 1.
    // The field's selection and the controller's count must not change meanwhile, which shows that
    // the list used the arrows itself.
    for (ui::Key key : {ui::Key::Down, ui::Key::Down, ui::Key::Up, ui::Key::Down}) EXPECT_TRUE(host->pressKey(key));
    EXPECT_EQ(root->keys, 0);
    EXPECT_EQ(field->selectedRange().length, 3u);
    // Left and Right stay the field's: Left ends the selection at its start.
    EXPECT_TRUE(host->pressKey(ui::Key::Left));
    EXPECT_EQ(field->selectedRange().location, 0u);
    EXPECT_EQ(field->selectedRange().length, 0u);
    EXPECT_EQ(root->keys, 0);
    EXPECT_TRUE(host->pressKey(ui::HeadlessHost::EditKey::Return));
    EXPECT_TRUE(host->typeText(" "));
    // Return and Space each picked row 1, where the arrows had stopped. The field's text is still
    // "ab ", so the space was not typed as well, unlike the one before a row was chosen.
    EXPECT_EQ(list->picked, (std::vector<int>{1, 1}));
    EXPECT_EQ(field->text(), "ab ");
    // Neither the list nor the field uses this key, so it travels on to the controller behind,
    // whose count goes from 0 to 1.
    EXPECT_TRUE(host->pressKey(ui::Key::PageDown));
    EXPECT_EQ(root->keys, 1);

    // With no input, the keys it has no use for reach the screen's controller.
    field->resignFirstResponder();
    EXPECT_TRUE(host->pressKey(ui::Key::Undo));
    EXPECT_EQ(root->keys, 2);
    // Escape is used by the popover, which closes itself instead of passing the key on.
    EXPECT_TRUE(host->pressKey(ui::Key::Escape));
    EXPECT_FALSE(popover->isPopoverVisible());
}

TEST_F(ControllerTest, CurrentContextAndCrossDissolve) {
    Log log;
    auto a = std::make_shared<Recorder>("A", log);
    window->setRootViewController(a);
    auto child = std::make_shared<Recorder>("C", log);
    a->addChildViewController(child);
    child->view()->setFrame({100, 100, 300, 200});
    a->view()->addSubview(child->viewPtr());
    log.entries.clear();
    auto m = std::make_shared<Recorder>("M", log);
    m->setModalPresentationStyle(ui::ModalPresentationStyle::CurrentContext);
    m->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    // A child presents through its top parent, so use a controller of its own with no parent.
    auto lone = std::make_shared<Recorder>("L", log);
    lone->view()->setFrame({100, 100, 300, 200});
    // The view is placed in the hierarchy by hand, without making its controller a child, so the
    // presentation starts from this controller and replaces this view alone.
    a->view()->addSubview(lone->viewPtr());
    log.entries.clear();
    lone->presentViewController(m, true);
    ui::HeadlessHost::advance(0.1);
    // The clock has moved by just 0.1 seconds, so this looks at the dissolve after its start: the
    // incoming view must already have some opacity.
    EXPECT_GT(m->view()->alpha(), 0.f);
    ui::HeadlessHost::advance(0.5);
    // In the current context the new view takes over the presenter's place: the same frame and the
    // same parent, with the presenter's view removed. The controller around them keeps appearing,
    // since its own view was not covered as a whole.
    EXPECT_EQ(m->view()->frame(), (graphics::Rect{100, 100, 300, 200}));
    EXPECT_EQ(m->view()->superview(), a->view());
    EXPECT_EQ(lone->view()->superview(), nullptr);
    EXPECT_TRUE(a->isAppearing());
    lone->dismissViewControllerAnimated(false);
    // Dismissal has to put the view back under the parent it was taken from, not merely into the
    // window.
    EXPECT_EQ(lone->view()->superview(), a->view());
}

TEST_F(ControllerTest, ViewAddedToWindowByHandGetsAppearanceCalls) {
    Log log;
    auto c = std::make_shared<Recorder>("C", log);
    // Asking for the view loads it, which gives the "load" entry. Moving a view into or out of the
    // window is then enough to send the appearance calls, with each "did" following its "will"
    // directly.
    window->addSubview(c->viewPtr());
    c->view()->removeFromSuperview();
    EXPECT_EQ(log.entries, (Entries{"C load", "C will appear", "C did appear", "C will disappear", "C did disappear"}));
}

TEST_F(ControllerTest, MemoryWarningDropsViewOnlyOffScreen) {
    Log log;
    auto shown = std::make_shared<Recorder>("S", log);
    auto hidden = std::make_shared<Recorder>("H", log);
    window->setRootViewController(shown);
    // Called for its side effect: the view is loaded but placed in no window, which is the state
    // in which a memory warning may drop it.
    hidden->view();
    shown->didReceiveMemoryWarning();
    hidden->didReceiveMemoryWarning();
    EXPECT_TRUE(shown->isViewLoaded());
    EXPECT_FALSE(hidden->isViewLoaded());
    EXPECT_TRUE(log.contains("H unload"));
    EXPECT_FALSE(log.contains("S unload"));
    hidden->view();  // loads again
    // The first load came from the explicit request above and the second from the request after
    // the warning, so the view was really rebuilt and not just kept.
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "H load"), 2);
}

TEST_F(ControllerTest, RotationTurnsRootViewAndCallsEachControllerOnce) {
    Log log;
    // The wide mask matters: with the default one the turn would be refused and no rotation calls
    // would come.
    auto a = std::make_shared<Recorder>("A", log, ui::InterfaceOrientationMaskAll);
    auto nav = std::make_shared<ui::NavigationController>(a);
    window->setRootViewController(nav);
    log.entries.clear();
    auto& app = ui::Application::sharedApplication();
    app.setDeviceOrientation(ui::DeviceOrientation::LandscapeLeft, false);
    // Device and interface name the landscapes from opposite sides: with the device turned left,
    // the interface turns right to stay upright.
    EXPECT_EQ(app.statusBarOrientation(), ui::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(log.entries, (Entries{"A will rotate", "A animate rotation", "A did rotate"}));
    // The screen and window stay upright; the root view turns.
    EXPECT_EQ(ui::Screen::mainScreen().bounds().size, (graphics::Size{768, 1024}));
    EXPECT_EQ(window->bounds().size, (graphics::Size{768, 1024}));
    // The bounds are in the turned interface's own terms, 1024 wide and 768 - 20 = 748 high below
    // the status bar. The frame checked next is in the upright window's terms, so width and height
    // swap.
    EXPECT_EQ(nav->view()->bounds().size, (graphics::Size{1024, 748}));
    graphics::Rect f = nav->view()->frame();
    // The frame is derived through a rotation, so it is compared with a small tolerance rather
    // than exactly.
    EXPECT_NEAR(f.minX(), 0, 0.01);
    EXPECT_NEAR(f.width(), 748, 0.01);
    EXPECT_NEAR(f.height(), 1024, 0.01);
    EXPECT_EQ(app.applicationFrame(), (graphics::Rect{0, 0, 748, 1024}));
    // The interface's top left corner is at the screen's top right.
    graphics::Point corner = nav->view()->convertPointToView({0, 0}, nullptr);
    // The origin lands at x = 748 and not 768, because in this orientation the status bar takes
    // the 20 points along the screen's right side.
    EXPECT_NEAR(corner.x, 748, 0.01);
    EXPECT_NEAR(corner.y, 0, 0.01);
    EXPECT_EQ(a->interfaceOrientation(), ui::InterfaceOrientation::LandscapeRight);

    // A portrait-only controller pushed in landscape does not turn the interface back...
    // but presenting one that refuses the orientation does.
    log.entries.clear();
    // This recorder keeps the default portrait mask, so presenting it while the interface is in
    // landscape forces a turn.
    auto portrait = std::make_shared<Recorder>("P", log);
    nav->presentViewController(portrait, false);
    EXPECT_EQ(app.statusBarOrientation(), ui::InterfaceOrientation::Portrait);
    // Back in portrait the status bar takes its 20 points from the height: 1024 - 20 = 1004.
    EXPECT_EQ(portrait->view()->bounds().size, (graphics::Size{768, 1004}));
    EXPECT_TRUE(log.contains("P will rotate"));
    // Dismissing it turns back to the device's orientation.
    portrait->dismissViewControllerAnimated(false);
    // The device was not turned again, so its landscape still holds and the controller that
    // accepts it is uncovered once more.
    EXPECT_EQ(app.statusBarOrientation(), ui::InterfaceOrientation::LandscapeRight);
}

TEST_F(ControllerTest, UnsupportedDeviceOrientationLeavesInterfaceAlone) {
    Log log;
    auto a = std::make_shared<Recorder>("A", log);
    window->setRootViewController(a);
    log.entries.clear();
    ui::Application::sharedApplication().setDeviceOrientation(ui::DeviceOrientation::LandscapeRight, true);
    EXPECT_EQ(ui::Application::sharedApplication().statusBarOrientation(), ui::InterfaceOrientation::Portrait);
    // The refusal comes before any callback is sent: the controller must not see even a "will
    // rotate" for a turn that does not happen.
    EXPECT_TRUE(log.entries.empty());
}

// Responder chain

class KeyView : public ui::View, public ui::KeyInput {
public:
    std::string text;
    bool canBecomeFirstResponder() const override { return true; }
    bool hasText() const override { return !text.empty(); }
    void insertText(const std::string& t) override { text += t; }
    void deleteBackward() override {
        // Calling pop_back on an empty string is undefined behaviour, so deleting with no text has
        // to do nothing.
        if (!text.empty()) text.pop_back();
    }
    // Having a handler set for "copy:" is not enough here, as an empty view declines it and the
    // search moves up the chain. Other actions follow the base class.
    bool canPerformAction(std::string_view action, ui::Responder* sender) const override {
        if (action == "copy:") return hasText();
        return View::canPerformAction(action, sender);
    }
};

TEST_F(ControllerTest, ResponderChainCarriesKeysAndUnansweredActions) {
    Log log;
    auto a = std::make_shared<Recorder>("A", log);
    window->setRootViewController(a);
    auto key = std::make_shared<KeyView>();
    key->setAction("copy:", [&](ui::Responder*) { log.add("view copy"); });
    a->view()->addSubview(key);
    a->setAction("copy:", [&](ui::Responder*) { log.add("controller copy"); });
    a->setAction("pulldownTabbar:", [&](ui::Responder*) { log.add("controller tabbar"); });
    // Set on the shared application at the far end of the chain, to be reached when neither the
    // view nor its controller answers.
    ui::Application::sharedApplication().setAction("share:", [&](ui::Responder*) { log.add("application share"); });

    auto& app = ui::Application::sharedApplication();
    EXPECT_FALSE(app.insertText("x"));  // nobody is first
    ASSERT_TRUE(key->becomeFirstResponder());
    // The chain runs from the view to its parent view, then to the controller owning that parent,
    // the window and finally the application. The actions sent below with no target climb along
    // it.
    EXPECT_EQ(key->nextResponder(), a->view());
    EXPECT_EQ(a->view()->nextResponder(), a.get());
    EXPECT_EQ(a->nextResponder(), window.get());
    EXPECT_EQ(window->nextResponder(), &app);

    EXPECT_TRUE(app.insertText("ab"));
    EXPECT_TRUE(app.deleteBackward());
    EXPECT_EQ(key->text, "a");
    EXPECT_TRUE(key->hasText());

    // The view answers copy only with text; without, the controller does.
    EXPECT_TRUE(app.sendAction("copy:", nullptr, nullptr));
    // Emptying the text makes the view decline "copy:", so the same action that reached the view a
    // moment ago now finds the controller.
    key->text.clear();
    EXPECT_EQ(key->targetForAction("copy:", nullptr), a.get());
    EXPECT_TRUE(app.sendAction("copy:", nullptr, nullptr));
    EXPECT_TRUE(app.sendAction("pulldownTabbar:", nullptr, nullptr));
    EXPECT_TRUE(app.sendAction("share:", nullptr, nullptr));
    // Nobody along the chain answers this action, so it is reported as unsent and leaves no entry.
    EXPECT_FALSE(app.sendAction("paste:", nullptr, nullptr));
    EXPECT_EQ(log.entries, (Entries{"A load", "A will appear", "A did appear", "view copy", "controller copy",
                                    "controller tabbar", "application share"}));
    // Removing the view resigns it.
    key->removeFromSuperview();
    EXPECT_EQ(ui::Responder::firstResponder(), nullptr);
    // The handler captures the local log by reference and sits on the shared application, so it is
    // cleared before the log goes out of scope.
    app.setAction("share:", {});
}

TEST_F(ControllerTest, LifeCycleOrderAndNotifications) {
    struct Delegate : ui::ApplicationDelegate {
        Log& log;
        explicit Delegate(Log& l) : log(l) {}
        bool applicationDidFinishLaunching() override { log.add("launched"); return true; }
        void applicationDidBecomeActive() override { log.add("active"); }
        void applicationWillResignActive() override { log.add("resign"); }
        void applicationDidEnterBackground() override { log.add("background"); }
        void applicationWillEnterForeground() override { log.add("foreground"); }
        void applicationWillTerminate() override { log.add("terminate"); }
    };
    Log log;
    Delegate delegate(log);
    auto& app = ui::Application::sharedApplication();
    // The delegate is a local object given to the application by address, so it is taken off again
    // at the end of the test.
    app.setDelegate(&delegate);
    int backgroundPosts = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ui::ApplicationDidEnterBackgroundNotification, nullptr, [&](const foundation::Notification&) { ++backgroundPosts; });
    // Launching also activates the application, which accounts for the first two entries.
    app.finishLaunching();
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
    app.resignActive();
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Inactive);
    app.enterBackground();
    // A repeated call must neither tell the delegate nor post the notification again; both the log
    // and the counter below would show it.
    app.enterBackground();  // nothing: already there
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Background);
    app.enterForeground();
    app.becomeActive();
    // Terminating from the active state passes through the steps in between, so "resign" and
    // "background" come before "terminate".
    app.terminate();
    EXPECT_EQ(log.entries, (Entries{"launched", "active", "resign", "background", "foreground", "active", "resign",
                                    "background", "terminate"}));
    // One post comes from entering the background explicitly and one from the termination. The
    // repeated call adds none.
    EXPECT_EQ(backgroundPosts, 2);
    app.setDelegate(nullptr);
}

TEST_F(ControllerTest, IgnoringInteractionDropsNewTouches) {
    auto& app = ui::Application::sharedApplication();
    struct Counting : ui::View {
        int began = 0;
        void touchesBegan(const ui::TouchList&, const ui::Event&) override { ++began; }
    };
    auto v = std::make_shared<Counting>();
    v->setFrame({0, 0, 100, 100});
    window->addSubview(v);
    app.beginIgnoringInteractionEvents();
    // The whole tap falls within the ignored period. It is dropped rather than held back, since
    // the count is 1 and not 2 after the second tap.
    host->tap({50, 50});
    EXPECT_EQ(v->began, 0);
    app.endIgnoringInteractionEvents();
    host->tap({50, 50});
    EXPECT_EQ(v->began, 1);
}

TEST_F(ControllerTest, StatusBarFrameFollowsOrientation) {
    auto& app = ui::Application::sharedApplication();
    EXPECT_EQ(app.statusBarFrame(), (graphics::Rect{0, 0, 768, 20}));
    EXPECT_EQ(app.applicationFrame(), (graphics::Rect{0, 20, 768, 1004}));
    // Sets the orientation directly, without turning the device. The frames stay in upright screen
    // coordinates, so the bar becomes a strip 20 points wide at the left and the application frame
    // starts at x = 20, with 768 - 20 = 748 left over.
    app.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(app.statusBarFrame(), (graphics::Rect{0, 0, 20, 1024}));
    EXPECT_EQ(app.applicationFrame(), (graphics::Rect{20, 0, 748, 1024}));
    app.setStatusBarHidden(true);
    EXPECT_TRUE(app.statusBarFrame().isEmpty());
    // With the bar hidden nothing is taken off, so the frame is the whole upright screen even
    // though the orientation is still landscape.
    EXPECT_EQ(app.applicationFrame(), (graphics::Rect{0, 0, 768, 1024}));
}

}  // namespace
