/*
 * Drives the toolkit's controls and text inputs through a headless host: touches, keys and typed
 * text go in, and the tests check event order, values and rendered pixels. Control events,
 * delegate calls and keyboard notifications are appended as strings to a Log, often one shared
 * log, so a single comparison proves the order across all of them. Time passes only as the tests
 * drive it, so a timed step such as the keyboard's slide needs an advance of the clock before its
 * end can be checked. Text positions are UTF-16 units although the strings are UTF-8. Delegates
 * are locals, so the tests detach them before they go out of scope.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "UITestSupport.h"
#include "platform/graphics/Context.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace {

using uitest::Log;
using Entries = std::vector<std::string>;

class ControlsTest : public uitest::UITest {
protected:
    // Adds one handler per event, each appending its short name, so the log reads as the sequence
    // the control sent. The handlers hold the log by reference, so it has to stay alive for as
    // long as the control can still send events.
    void record(ui::Control& c, Log& log) {
        const std::pair<uint32_t, const char*> names[] = {
            {ui::ControlEventTouchDown, "down"},          {ui::ControlEventTouchDragInside, "drag inside"},
            {ui::ControlEventTouchDragOutside, "drag outside"}, {ui::ControlEventTouchDragEnter, "enter"},
            {ui::ControlEventTouchDragExit, "exit"},      {ui::ControlEventTouchUpInside, "up inside"},
            {ui::ControlEventTouchUpOutside, "up outside"}, {ui::ControlEventTouchCancel, "cancel"},
            {ui::ControlEventValueChanged, "value"},      {ui::ControlEventEditingDidBegin, "editing began"},
            {ui::ControlEventEditingChanged, "editing changed"}, {ui::ControlEventEditingDidEnd, "editing ended"},
            {ui::ControlEventEditingDidEndOnExit, "end on exit"},
        };
        // The name is copied into a string that the handler owns, so nothing in it depends on the
        // loop variables or the local table.
        for (auto [event, name] : names) {
            std::string n = name;
            c.addHandler([&log, n](ui::Control&) { log.add(n); }, event);
        }
    }
};

TEST_F(ControlsTest, ButtonEventOrderInsideOutsideBackAndCancelled) {
    auto button = std::make_shared<ui::Button>(graphics::Rect{100, 100, 100, 40}, ui::ButtonType::RoundedRect);
    window->addSubview(button);
    Log log;
    record(*button, log);
    struct Case {
        const char* name;
        std::vector<graphics::Point> moves;
        bool cancel;
        Entries expected;
    };
    // The button covers y 100 to 140. A touch at y 200, 60 points below, still counts as inside,
    // while y 300 counts as outside, so the slop ends somewhere between. Crossing the edge sends
    // "exit" or "enter" in place of a drag event, which is why the second move to the same outside
    // point is needed to see "drag outside".
    const Case cases[] = {
        {"tap", {}, false, {"down", "up inside"}},
        {"out and up", {{150, 300}}, false, {"down", "exit", "up outside"}},
        {"out and back", {{150, 300}, {150, 300}, {150, 120}}, false,
         {"down", "exit", "drag outside", "enter", "up inside"}},
        {"slop keeps it inside", {{150, 200}}, false, {"down", "drag inside", "up inside"}},
        {"cancelled", {{150, 125}}, true, {"down", "drag inside", "cancel"}},
    };
    // The log is emptied for each case, so its entries belong to that case alone. The highlight
    // has to be on after the touch goes down and off however the touch ends: inside, outside or
    // cancelled.
    for (const auto& c : cases) {
        log.entries.clear();
        int f = host->touchDown({150, 120});
        EXPECT_TRUE(button->isHighlighted()) << c.name;
        for (auto p : c.moves) host->touchMove(f, p);
        if (c.cancel) host->touchCancel(f);
        else host->touchUp(f);
        EXPECT_EQ(log.entries, c.expected) << c.name;
        EXPECT_FALSE(button->isHighlighted()) << c.name;
        // A second passes between cases, so each touch starts well apart from the one before.
        ui::HeadlessHost::advance(1);
    }
    // A disabled button reports nothing, not even the touch going down.
    button->setEnabled(false);
    log.entries.clear();
    host->tap({150, 120});
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(ControlsTest, ButtonTitlesFallBackToNormalState) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setTitle("Open", ui::ControlStateNormal);
    b->setTitle("Opening", ui::ControlStateHighlighted);
    EXPECT_EQ(b->currentTitle(), "Open");
    b->setHighlighted(true);
    EXPECT_EQ(b->currentTitle(), "Opening");
    // The label's own text follows the state at once, with no layout pass or drawing in between.
    EXPECT_EQ(b->titleLabel().text(), "Opening");
    b->setHighlighted(false);
    // The selected state was given no title, so the normal one is used. The highlight is taken off
    // first, because its title would otherwise be in play.
    b->setSelected(true);
    EXPECT_EQ(b->currentTitle(), "Open");
}

TEST_F(ControlsTest, ActionsWithoutTargetGoUpTheResponderChain) {
    auto container = std::make_shared<ui::View>(graphics::Rect{0, 0, 400, 400});
    auto button = std::make_shared<ui::Button>(graphics::Rect{10, 10, 80, 40});
    container->addSubview(button);
    window->addSubview(container);
    Log log;
    // Comparing the sender with the button shows that the control that was tapped is passed up the
    // chain, not the responder where the search began.
    container->setAction("tapped:", [&](ui::Responder* sender) { log.add(sender == button.get() ? "from button" : "?"); });
    // A null target means that the action is looked up by name along the responder chain when the
    // event fires.
    button->addTarget(nullptr, "tapped:", ui::ControlEventTouchUpInside);
    // The chain starts at the first responder, a field inside the container.
    auto field = std::make_shared<ui::TextField>(graphics::Rect{10, 100, 200, 30});
    container->addSubview(field);
    // The field is a sibling of the button and has no "tapped:" action set on it, so the search
    // has to climb from it to the container that they share.
    field->becomeFirstResponder();
    host->tap({50, 30});
    EXPECT_EQ(log.entries, (Entries{"from button"}));
}

TEST_F(ControlsTest, SliderTracksTheThumbAndDrawsItAtItsValue) {
    auto slider = std::make_shared<ui::Slider>(graphics::Rect{100, 100, 223, 23});
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    slider->setValue(25);
    window->setBackgroundColor(graphics::Color::white());
    window->addSubview(slider);
    Log log;
    record(*slider, log);
    graphics::Rect thumb = slider->thumbRect();
    // The thumb is 23 wide, so its centre travels from 11.5 to 211.5 in a slider of 223: 200
    // points for 100 values, or two points for each. A value of 25 puts the centre at 61.5.
    EXPECT_FLOAT_EQ(thumb.midX(), 11.5f + 200 * 0.25f);
    // The thumb's centre is white and the track left of it is blue.
    auto image = host->render(1);
    // The slider starts at x 100 and its middle row is near y 111. With the thumb's centre at x
    // 161, the samples at 120 and 280 fall on the filled and the unfilled side of the track.
    EXPECT_TRUE(uitest::nearColor(image->pixel(100 + static_cast<int>(thumb.midX()), 111), {1, 1, 1, 1}));
    EXPECT_TRUE(uitest::nearColor(image->pixel(100 + 20, 111), graphics::Color::rgb(0.2f, 0.4f, 0.8f).toRGB()));
    EXPECT_TRUE(uitest::nearColor(image->pixel(100 + 180, 111), graphics::Color::gray(0.75f).toRGB()));

    // A drag from the thumb to three quarters of the track.
    host->drag({100 + thumb.midX(), 111}, {100 + 11.5f + 150, 111}, 0.2, 4);
    EXPECT_NEAR(slider->value(), 75, 0.5);
    // The drag is made in four steps, and a continuous slider sends one change for each step.
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "value"), 4);
    // Touches off the thumb do not move it.
    log.entries.clear();
    // The thumb's centre is now at x 261.5, so a touch that starts at x 300 is 38.5 points away
    // and misses it.
    host->drag({100 + 200, 111}, {100 + 20, 111}, 0.2, 4);
    EXPECT_NEAR(slider->value(), 75, 0.5);
    EXPECT_FALSE(log.contains("value"));
    // Not continuous: one change at the end.
    slider->setContinuous(false);
    // The thumb has moved since the first reading, so its place is read again; a drag from the old
    // rectangle would start off the thumb. The drag ends at x 111.5, where the travel starts,
    // which gives exactly 0.
    thumb = slider->thumbRect();
    host->drag({100 + thumb.midX(), 111}, {100 + 11.5f, 111}, 0.2, 4);
    EXPECT_EQ(slider->value(), 0);
    // The log was last cleared before the drag that missed, and that one sent no change, so the
    // single entry comes from this drag.
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "value"), 1);
}

TEST_F(ControlsTest, SwitchFlipsOnTapAndShowsItsOnColour) {
    // The 10 by 10 size is ignored: a switch takes its own fixed size and keeps only the origin.
    // The taps below at x 90 would miss a frame of the size given here.
    auto sw = std::make_shared<ui::Switch>(graphics::Rect{50, 50, 10, 10});
    EXPECT_EQ(sw->bounds().size, ui::Switch::size);
    window->addSubview(sw);
    Log log;
    record(*sw, log);
    sw->setOnTintColor(graphics::Color::rgb(1, 0, 0));
    host->tap({90, 63});
    EXPECT_TRUE(sw->isOn());
    // The change is sent before "up inside", so a handler for the latter already finds the new
    // state.
    EXPECT_EQ(log.entries, (Entries{"down", "value", "up inside"}));
    auto image = host->render(1);
    EXPECT_TRUE(uitest::nearColor(image->pixel(50 + 12, 63), {1, 0, 0, 1}));
    host->tap({90, 63});
    EXPECT_FALSE(sw->isOn());
    image = host->render(1);
    EXPECT_FALSE(uitest::nearColor(image->pixel(50 + 70, 63), {1, 0, 0, 1}));
    sw->setOn(true);  // in code: no event
    // The two entries come from the two taps; the call in code added none.
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "value"), 2);
}

TEST_F(ControlsTest, SegmentedControlSelectsOnTouchAndMomentaryForgets) {
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"One", "Two", "Three"});
    seg->setFrame({0, 100, 300, 44});
    window->addSubview(seg);
    Log log;
    record(*seg, log);
    // An index of -1 means that no segment is chosen, which is how the control starts.
    EXPECT_EQ(seg->selectedSegmentIndex(), -1);
    // Three segments share 300 points, 100 each, so x 150 falls in index 1.
    host->tap({150, 120});
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    host->tap({150, 120});  // the same segment: no change
    EXPECT_EQ(std::count(log.entries.begin(), log.entries.end(), "value"), 1);
    // The tap at x 250 lands in segment 2, which is disabled, so the choice stays at 1.
    seg->setEnabled(false, 2);
    host->tap({250, 120});
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    // The choice stays with its segment, not with its number: a segment put in before it moves the
    // index from 1 to 2.
    seg->insertSegmentWithTitle("Zero", 0);
    EXPECT_EQ(seg->selectedSegmentIndex(), 2);
    seg->setMomentary(true);
    // Starts at -2, which is neither a segment nor the -1 for no choice, so a handler that never
    // ran would show up.
    int index = -2;
    seg->addHandler([&](ui::Control& c) { index = static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex(); },
                    ui::ControlEventValueChanged);
    // With four segments each is 75 wide, so x 30 is index 0. A momentary control shows the index
    // while the event is being sent and goes back to -1 afterwards, so handlers have to read it
    // during the call.
    host->tap({30, 120});
    EXPECT_EQ(index, 0);
    EXPECT_EQ(seg->selectedSegmentIndex(), -1);
}

TEST_F(ControlsTest, SegmentPicturesShowWhiteOnADarkChoiceAndFadedWhenDisabled) {
    // A black square picture in the middle of each 100 x 44 segment.
    auto context = graphics::Context::makeBitmap({20, 20}, 1, true);
    context->setFillColor(graphics::Color::black());
    context->fillRect({0, 0, 20, 20});
    auto square = graphics::Context::takeImage(std::move(context));
    auto seg = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"A", "B", "C"});
    seg->setFrame({0, 100, 300, 44});
    for (int i = 0; i < 3; ++i) seg->setImage(square, i);
    seg->setTintColor(graphics::Color::rgb(0.2f, 0.4f, 0.8f));
    seg->setSelectedSegmentIndex(0);
    seg->setEnabled(false, 2);
    window->addSubview(seg);
    auto image = host->render(1);
    // The samples are the centres of the three segments, x 50, 150 and 250 at y 122, where the 20
    // by 20 pictures sit.
    EXPECT_TRUE(uitest::nearColor(image->pixel(50, 122), {1, 1, 1, 1}));   // chosen, on the dark tint
    EXPECT_TRUE(uitest::nearColor(image->pixel(150, 122), {0, 0, 0, 1}));  // as drawn
    // Black at 40 per cent over white gives 0.6 in each channel.
    EXPECT_TRUE(uitest::nearColor(image->pixel(250, 122), {0.6f, 0.6f, 0.6f, 1}));  // faded on white
    // The colour of the chosen picture depends on how light the tint is: turned white on the blue,
    // left black on this pale grey.
    seg->setTintColor(graphics::Color::gray(0.92f));  // a light choice keeps the picture as it is
    image = host->render(1);
    EXPECT_TRUE(uitest::nearColor(image->pixel(50, 122), {0, 0, 0, 1}));
}

TEST_F(ControlsTest, ProgressViewFillsItsShare) {
    auto p = std::make_shared<ui::ProgressView>();
    p->setFrame({0, 0, 100, 10});
    // A value above the range is held at 1.
    p->setProgress(1.7f);
    EXPECT_EQ(p->progress(), 1);
    p->setProgress(0.5f);
    p->setProgressTintColor(graphics::Color::rgb(0, 1, 0));
    window->addSubview(p);
    auto image = host->render(1);
    // Half of 100 points is filled, so the edge lies at x 50 and the samples stand five points to
    // either side of it.
    EXPECT_TRUE(uitest::nearColor(image->pixel(45, 5), {0, 1, 0, 1}));
    EXPECT_FALSE(uitest::nearColor(image->pixel(55, 5), {0, 1, 0, 1}));
}

TEST_F(ControlsTest, LabelInkStaysInsideItsBoundsAndShrinksToFit) {
    window->setBackgroundColor(graphics::Color::white());
    auto label = std::make_shared<ui::Label>(graphics::Rect{20, 20, 120, 30});
    label->setText("A rather long title that cannot fit in the label");
    window->addSubview(label);
    auto image = host->render(1);
    int inside = 0, outside = 0;
    // Scans a wider area than the label, which covers x 20 to 140 and y 20 to 50, so ink that
    // spills over any edge is counted as outside.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 200; ++x) {
            bool ink = image->pixel(x, y).red < 0.5f;
            bool in = x >= 20 && x < 140 && y >= 20 && y < 50;
            if (ink) ++(in ? inside : outside);
        }
    // Without this lower bound a label that drew nothing would pass the check for stray ink.
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
    // The text is too long, yet the font keeps its 17 points, because shrinking has to be asked
    // for.
    EXPECT_EQ(label->fontForDrawing().pointSize(), 17);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(8);
    EXPECT_LT(label->fontForDrawing().pointSize(), 17);
    EXPECT_GE(label->fontForDrawing().pointSize(), 8);
    // The smaller size is worked out from the present text and does not replace the label's font,
    // so a short text is drawn at 17 again.
    label->setText("Hi");
    EXPECT_EQ(label->fontForDrawing().pointSize(), 17);
}

TEST_F(ControlsTest, LabelShadowIsTheTextAgainAtTheOffset) {
    window->setBackgroundColor(graphics::Color::white());
    auto label = std::make_shared<ui::Label>(graphics::Rect{20, 20, 160, 40});
    label->setFont(graphics::Font::boldSystemFont(24));
    label->setTextColor(graphics::Color::black());
    label->setText("IIII");
    window->addSubview(label);
    // Renders anew on each call, so every count shows the label as it is set at that moment, and
    // looks only at the label's own rectangle.
    auto count = [&](auto&& test) {
        auto image = host->render(1);
        int n = 0;
        for (int y = 20; y < 60; ++y)
            for (int x = 20; x < 180; ++x) n += test(image->pixel(x, y)) ? 1 : 0;
        return n;
    };
    // The limits leave out pale and blended reds, so dimmed text or a dimmed shadow counts as no
    // red at all.
    auto red = [](const graphics::RGBA& c) { return c.red > 0.7f && c.green < 0.3f && c.blue < 0.3f; };
    EXPECT_EQ(count(red), 0);
    label->setShadowColor(graphics::Color::rgb(1, 0, 0));
    // The offset is purely sideways and the letters are upright strokes, so the shadow sticks out
    // beside each of them.
    label->setShadowOffset({3, 0});
    // The shadow shows only where the text does not cover it: a strip beside each stroke.
    const int shown = count(red);
    EXPECT_GT(shown, 20);
    label->setEnabled(false);
    EXPECT_EQ(count(red), 0);  // dimmed with the text
    label->setEnabled(true);
    label->setShadowColor(std::nullopt);
    EXPECT_EQ(count(red), 0);
}

// Text input

struct FieldDelegate : ui::TextFieldDelegate {
    Log& log;
    bool allowEnd = true;
    bool dismissOnReturn = false;
    explicit FieldDelegate(Log& l) : log(l) {}
    bool textFieldShouldBeginEditing(ui::TextField&) override { log.add("should begin"); return true; }
    void textFieldDidBeginEditing(ui::TextField&) override { log.add("did begin"); }
    bool textFieldShouldEndEditing(ui::TextField&) override { log.add("should end"); return allowEnd; }
    void textFieldDidEndEditing(ui::TextField&) override { log.add("did end"); }
    // Logs the range as location and length in UTF-16 units, then the replacement in quotes; a
    // deletion has an empty replacement. Refusing "!" lets a test see that a refused edit changes
    // neither the text nor the later ranges.
    bool textFieldShouldChangeCharactersInRange(ui::TextField&, ui::Range r, const std::string& s) override {
        log.add("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
        return s != "!";
    }
    bool textFieldShouldReturn(ui::TextField& f) override {
        log.add("return");
        // Resigning inside the callback makes editing end while Return is still being handled, so
        // the end-of-editing entries come before "end on exit".
        if (dismissOnReturn) f.resignFirstResponder();
        return true;
    }
};

// Logs the four keyboard notifications under short names and keeps the frame and duration of the
// latest one. The handlers hold this object and the log by address, so the object must not be
// copied or moved once built, and the log has to be declared before it.
class KeyboardLog {
public:
    explicit KeyboardLog(Log& log) {
        for (const char* name : {ui::KeyboardWillShowNotification, ui::KeyboardDidShowNotification,
                                 ui::KeyboardWillHideNotification, ui::KeyboardDidHideNotification}) {
            std::string n = name;
            tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, [&log, n, this](const foundation::Notification& note) {
                    // Cuts off the 12-letter suffix, so "KeyboardWillShowNotification" is logged
                    // as "KeyboardWillShow".
                    log.add(n.substr(0, n.size() - std::string("Notification").size()));
                    end = ui::Keyboard::rectFromUserInfo(note.userInfo().get(), ui::KeyboardFrameEndUserInfoKey);
                    duration = ui::Keyboard::durationFromUserInfo(note.userInfo().get());
                }));
        }
    }
    // Overwritten by every one of the four notifications, so it has to be read before the next one
    // if a particular frame is wanted.
    graphics::Rect end;
    double duration = 0;

private:
    std::vector<foundation::NotificationToken> tokens_;
};

TEST_F(ControlsTest, TextFieldDelegateAndKeyboardOrder) {
    Log log;
    KeyboardLog keyboard(log);
    FieldDelegate delegate(log);
    auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 100, 300, 31});
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setDelegate(&delegate);
    window->addSubview(field);
    record(*field, log);

    host->tap({100, 115});
    // The slide takes 0.25 seconds, so 0.3 is enough for the did-show notification to arrive.
    ui::HeadlessHost::advance(0.3);
    EXPECT_EQ(log.entries, (Entries{"down", "should begin", "did begin", "editing began", "KeyboardWillShow",
                                    "up inside", "KeyboardDidShow"}));
    // The keyboard is 264 high on a screen of 768 by 1024, so its top is at y 760.
    EXPECT_EQ(keyboard.end, (graphics::Rect{0, 1024 - 264, 768, 264}));
    EXPECT_DOUBLE_EQ(keyboard.duration, 0.25);
    EXPECT_TRUE(ui::Keyboard::isVisible());

    log.entries.clear();
    auto& app = ui::Application::sharedApplication();
    app.insertText("a\xF0\x9F\x98\x80");  // a and an emoji: two UTF-16 units
    app.insertText("!");                  // refused by the delegate
    app.insertText("b");
    // The first deletion takes back the "b" at 3. The second removes the emoji as a whole, range
    // 1,2, so a surrogate pair is never split. The refused "!" left the insertion point at 3 and
    // sent no "editing changed".
    app.deleteBackward();
    app.deleteBackward();
    EXPECT_EQ(field->text(), "a");
    EXPECT_EQ(log.entries, (Entries{"change 0,0 'a\xF0\x9F\x98\x80'", "editing changed", "change 3,0 '!'",
                                    "change 3,0 'b'", "editing changed", "change 3,1 ''", "editing changed",
                                    "change 1,2 ''", "editing changed"}));

    // Return: the delegate, then end-on-exit; a delegate that resigns ends editing and hides.
    log.entries.clear();
    delegate.dismissOnReturn = true;
    // The line break is treated as the Return key and is not put into the text, which is still "a"
    // below.
    app.insertText("\n");
    ui::HeadlessHost::advance(0.3);
    EXPECT_EQ(log.entries, (Entries{"return", "should end", "did end", "editing ended", "KeyboardWillHide",
                                    "end on exit", "KeyboardDidHide"}));
    EXPECT_FALSE(ui::Keyboard::isVisible());
    EXPECT_EQ(field->text(), "a");
    // The window still holds the field when the local delegate goes out of scope, so the pointer
    // to it is cleared here.
    field->setDelegate(nullptr);
}

TEST_F(ControlsTest, KeyboardMovesBetweenFieldsWithoutHidingAndRefusalKeepsEditing) {
    Log log;
    KeyboardLog keyboard(log);
    FieldDelegate delegate(log);
    auto a = std::make_shared<ui::TextField>(graphics::Rect{20, 100, 300, 31});
    auto b = std::make_shared<ui::TextField>(graphics::Rect{20, 200, 300, 31});
    a->setDelegate(&delegate);
    window->addSubview(a);
    window->addSubview(b);
    a->becomeFirstResponder();
    ui::HeadlessHost::advance(0.3);
    log.entries.clear();
    b->becomeFirstResponder();
    ui::HeadlessHost::advance(0.3);
    // Only the first field has a delegate, so these two entries are its own; the absence of
    // keyboard entries shows that the keyboard stayed up through the change.
    EXPECT_EQ(log.entries, (Entries{"should end", "did end"}));
    EXPECT_TRUE(ui::Keyboard::isVisible());
    // A delegate that refuses to end keeps the field first.
    b->resignFirstResponder();
    a->becomeFirstResponder();
    delegate.allowEnd = false;
    // The field that wants to become first has to fail when the present one refuses to give way,
    // and the present one stays first.
    EXPECT_FALSE(b->becomeFirstResponder());
    EXPECT_TRUE(a->isFirstResponder());
    delegate.allowEnd = true;
    a->setDelegate(nullptr);
}

TEST_F(ControlsTest, LandscapeKeyboardFrameStaysUpright) {
    Log log;
    KeyboardLog keyboard(log);
    ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 100, 300, 31});
    window->addSubview(field);
    // The frame is checked without moving the clock, because the will-show notification, sent as
    // editing begins, already carries the final place.
    field->becomeFirstResponder();
    // The interface's bottom is the screen's left edge; the height is the frame's width.
    EXPECT_EQ(keyboard.end, (graphics::Rect{0, 0, 352, 1024}));
    // The height follows the present device kind and orientation each time it is asked for: 162
    // for a phone in landscape and 216 upright, against 352 and 264 before the change.
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    EXPECT_EQ(ui::Keyboard::height(), 162);
    ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(ui::Keyboard::height(), 216);
}

// A turn of the interface while typing takes the keyboard down and brings it back at its new
// place; with no field typed in, a turn says nothing.
TEST_F(ControlsTest, TheKeyboardComesBackAtItsNewPlaceAfterATurn) {
    Log log;
    KeyboardLog keyboard(log);
    auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 100, 300, 31});
    window->addSubview(field);
    field->becomeFirstResponder();
    ui::HeadlessHost::advance(0.3);
    log.entries.clear();
    auto& app = ui::Application::sharedApplication();
    app.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    ui::HeadlessHost::advance(0.3);
    // There is no "KeyboardDidHide": the keyboard is shown again before the hiding would have been
    // reported as finished.
    EXPECT_EQ(log.entries, (Entries{"KeyboardWillHide", "KeyboardWillShow", "KeyboardDidShow"}));
    EXPECT_EQ(keyboard.end, (graphics::Rect{0, 0, 352, 1024}));
    EXPECT_TRUE(ui::Keyboard::isVisible());

    field->resignFirstResponder();
    ui::HeadlessHost::advance(0.3);
    // Cleared only now, since resigning logs a hide of its own that must not count against the
    // turn.
    log.entries.clear();
    app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    ui::HeadlessHost::advance(0.3);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_FALSE(ui::Keyboard::isVisible());
}

TEST_F(ControlsTest, SecureFieldShowsBulletsAndRefusesCopy) {
    auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 100, 300, 31});
    field->setSecureTextEntry(true);
    window->addSubview(field);
    field->becomeFirstResponder();
    ui::Application::sharedApplication().insertText("pw");
    // One bullet stands for each character, so the length can still be seen.
    EXPECT_EQ(field->displayedText(), "\u2022\u2022");
    // Both characters are selected, so copy and cut are refused because the field is secure and
    // not for want of a selection; deleting stays possible.
    field->setSelectedRange({0, 2});
    EXPECT_FALSE(field->canPerformAction("copy:", nullptr));
    EXPECT_FALSE(field->canPerformAction("cut:", nullptr));
    EXPECT_TRUE(field->canPerformAction("delete:", nullptr));
}

TEST_F(ControlsTest, CutCopyPasteAndPointerSelection) {
    auto& board = ui::Pasteboard::generalPasteboard();
    // The general pasteboard is shared, so it is emptied before the test and again at its end.
    // With nothing on it, paste has to be refused.
    board.clear();
    auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 100, 400, 31});
    field->setText("hello world");
    window->addSubview(field);
    host->tap({30, 115});  // begins editing
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(field->canPerformAction("paste:", nullptr));
    // A drag across the field selects from the touch-down point.
    float start = 20 + graphics::Font::systemFont(17).sizeOfString("hello ").width;
    float end = 20 + graphics::Font::systemFont(17).sizeOfString("hello world").width + 2;
    host->drag({start, 115}, {end, 115}, 0.2, 4);
    EXPECT_EQ(field->selectedRange(), (ui::Range{6, 5}));
    auto& app = ui::Application::sharedApplication();
    // With no target given, the action goes to the field being edited.
    EXPECT_TRUE(app.sendAction("cut:", nullptr, nullptr));
    EXPECT_EQ(field->text(), "hello ");
    EXPECT_EQ(board.string(), "world");
    EXPECT_TRUE(app.sendAction("paste:", nullptr, nullptr));
    // The second paste adds "world" again, which shows that the caret ends up after pasted text
    // and that pasting leaves the board as it was.
    EXPECT_TRUE(app.sendAction("paste:", nullptr, nullptr));
    EXPECT_EQ(field->text(), "hello worldworld");
    EXPECT_TRUE(app.sendAction("selectAll:", nullptr, nullptr));
    EXPECT_TRUE(app.sendAction("copy:", nullptr, nullptr));
    EXPECT_EQ(board.string(), "hello worldworld");
    // Pasted line breaks (LF, CR LF, CR) become spaces on the one line.
    board.setString("a\nb\r\nc\rd");
    // Everything is still selected from the "selectAll:" above, so the paste replaces the whole
    // text. CR LF counts as one break and gives a single space.
    EXPECT_TRUE(app.sendAction("paste:", nullptr, nullptr));
    EXPECT_EQ(field->text(), "a b c d");
    // Typed data stays in the process; the text can follow a desktop clipboard.
    board.setData({1, 2, 3}, "com.lumora.annotation");
    // Putting data on the board replaces the string that was there.
    EXPECT_FALSE(board.hasStrings());
    EXPECT_EQ(board.dataForPasteboardType("com.lumora.annotation"), (std::vector<uint8_t>{1, 2, 3}));
    std::string desktop = "from desktop";
    // The first function reads the outside clipboard and the second writes to it. Both hold the
    // local string by reference, so the bridge has to be removed before that string goes out of
    // scope.
    board.setTextBridge([&] { return std::optional<std::string>(desktop); }, [&](const std::string& s) { desktop = s; });
    EXPECT_EQ(board.string(), "from desktop");
    board.setString("to desktop");
    EXPECT_EQ(desktop, "to desktop");
    // One copy's text and data: both stand until the desktop copies something else.
    board.setStringAndData("plain", {{"public.html", {'<', 'b', '>'}}});
    EXPECT_EQ(desktop, "plain");
    EXPECT_EQ(board.string(), "plain");
    EXPECT_TRUE(board.dataForPasteboardType("public.html"));
    // Text from elsewhere ends the life of the whole earlier copy: its HTML goes too, so old rich
    // data is never paired with new text.
    desktop = "elsewhere";
    EXPECT_EQ(board.string(), "elsewhere");
    EXPECT_FALSE(board.dataForPasteboardType("public.html"));
    board.setTextBridge({}, {});
    board.clear();
}

TEST_F(ControlsTest, TextViewTypesLinesAndReportsUTF16Ranges) {
    struct Delegate : ui::TextViewDelegate {
        Log& log;
        explicit Delegate(Log& l) : log(l) {}
        bool textViewShouldChangeTextInRange(ui::TextView&, ui::Range r, const std::string&) override {
            log.add("change " + std::to_string(r.location) + "," + std::to_string(r.length));
            return true;
        }
        void textViewDidChange(ui::TextView&) override { log.add("did change"); }
        void textViewDidBeginEditing(ui::TextView&) override { log.add("began"); }
    };
    Log log;
    Delegate delegate(log);
    auto tv = std::make_shared<ui::TextView>(graphics::Rect{0, 0, 300, 100});
    tv->setTextViewDelegate(&delegate);
    tv->setFont(graphics::Font::systemFont(20));
    window->addSubview(tv);
    host->tap({50, 20});
    ASSERT_TRUE(tv->isFirstResponder());
    auto& app = ui::Application::sharedApplication();
    app.insertText("\xC3\xA9t\xC3\xA9");  // été
    for (int i = 0; i < 8; ++i) app.insertText("\n");
    app.insertText("end");
    // Each accepted insertion logs two entries, "change" and then "did change", so the second
    // insertion's range is at index 3. It starts at 3 because the typed word has three UTF-16
    // units, although it takes five bytes.
    EXPECT_EQ(log.entries[0], "began");
    EXPECT_EQ(log.entries[1], "change 0,0");
    EXPECT_EQ(log.entries[3], "change 3,0");
    // Eight breaks give nine lines of a 20-point font, well over the box's 100 points, so there is
    // something to scroll.
    EXPECT_GT(tv->contentSize().height, 100);
    tv->scrollRangeToVisible(tv->selectedRange());
    EXPECT_GT(tv->contentOffset().y, 0);
    EXPECT_TRUE(tv->hasText());
    // Taking away the right to edit also ends the editing in progress.
    tv->setEditable(false);
    EXPECT_FALSE(tv->isFirstResponder());
    tv->setTextViewDelegate(nullptr);
}

// In a text view the arrows, Home and End move the caret by character and line, Shift with them
// selecting from where the keys began; the page behind never hears them.
TEST_F(ControlsTest, TextViewCaretKeysMoveByCharacterAndLineAndShiftSelects) {
    // Counts the keys that reach the controller behind the text view. It claims each one as
    // handled, so a key press succeeds whether the view or the page took it.
    struct Behind : ui::ViewController {
        int keys = 0;
        bool keyPressed(ui::Key) override { return ++keys, true; }
    };
    auto behind = std::make_shared<Behind>();
    window->setRootViewController(behind);
    auto tv = std::make_shared<ui::TextView>(graphics::Rect{0, 0, 300, 200});
    tv->setFont(graphics::Font::systemFont(20));
    behind->view()->addSubview(tv);
    tv->setText("one\ntw\xC3\xB6\nthree");
    ASSERT_TRUE(tv->becomeFirstResponder());  // the caret at the end
    using K = ui::Key;
    // Each step presses keys, with true meaning Shift held, and then types a mark that shows where
    // the caret stood. The steps build on each other's text and caret. In the fourth, two Ups
    // reach the first line and the third goes to its start. In the fifth, two steps right and one
    // back leave only "o" selected, so "O" replaces it. In the last, the selection runs from after
    // "<" to before the final letter.
    const struct {
        std::vector<std::pair<K, bool>> keys;
        const char* typed;
        const char* text;
    } steps[] = {
        {{{K::Up, false}, {K::Home, false}}, "<", "one\n<tw\xC3\xB6\nthree"},
        {{{K::End, false}, {K::Left, false}}, "|", "one\n<tw|\xC3\xB6\nthree"},
        {{{K::Right, false}, {K::Down, false}, {K::End, false}}, ">", "one\n<tw|\xC3\xB6\nthree>"},
        {{{K::Up, false}, {K::Up, false}, {K::Up, false}}, "^", "^one\n<tw|\xC3\xB6\nthree>"},
        {{{K::Right, true}, {K::Right, true}, {K::Left, true}}, "O", "^One\n<tw|\xC3\xB6\nthree>"},
        {{{K::Down, false}, {K::Home, false}, {K::Right, false}, {K::End, true}, {K::Left, true}}, "", "^One\n<\xC3\xB6\nthree>"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        for (const auto& [key, shift] : step.keys) EXPECT_TRUE(host->pressKey(key, shift));
        // An empty string stands for Backspace, which here deletes the selection.
        if (*step.typed) EXPECT_TRUE(host->typeText(step.typed));
        else EXPECT_TRUE(host->pressKey(ui::HeadlessHost::EditKey::Backspace));
        EXPECT_EQ(tv->text(), step.text);
    }
    EXPECT_EQ(behind->keys, 0);
    // Keys a text view has no use for go on to the page.
    EXPECT_TRUE(host->pressKey(K::PageDown));
    EXPECT_EQ(behind->keys, 1);
}

// Each edit repaints only what it changed in the kept picture; the picture then equals the
// same view drawn whole. `edits` are applied one by one; `partial` says which of them must
// leave most of the view untouched (what its tree marked as changed).
void expectRepaintsMatchWholeDrawing(ui::View& view, const std::vector<std::pair<std::function<void()>, bool>>& edits) {
    // Damage is gathered for the whole tree, so the walk goes up to the topmost layer; the view
    // under test may be inside a window.
    const ui::Layer* root = &view.layer();
    while (root->superlayer()) root = root->superlayer();
    uint64_t seen = ui::Layer::wholeDamageCount();
    // Layout comes first, so that pending changes of size and text are settled before drawing. The
    // bitmap is new each time, so whatever is kept between two renders lives in the layers.
    auto render = [&] {
        view.layoutIfNeeded();
        auto bitmap = graphics::Context::makeBitmap(view.bounds().size, 1);
        view.layer().renderInContext(*bitmap);
        return bitmap;
    };
    // Marks the view and everything below it for redrawing. A lambda cannot name itself, so it is
    // passed in as its own argument in order to recurse.
    const auto redrawWhole = [](ui::View& v, auto& self) -> void {
        v.setNeedsDisplay();
        for (const auto& sub : v.subviews()) self(*sub, self);
    };
    // Draws once and throws the damage away, so that setting up the view does not count towards
    // the first edit.
    render();
    ui::Layer::takeDamage(*root, seen);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        edits[i].first();
        auto kept = render();
        // Taken after rendering, since layout may mark more areas, and before the forced redraw,
        // which marks everything.
        const graphics::Rect repainted = ui::Layer::takeDamage(*root, seen);
        if (edits[i].second) {
            // The limit is half the view's area: for a view of 220 by 300, less than 33,000 square
            // points. An edit marked false has no limit at all; it is only checked for the right
            // picture.
            EXPECT_LT(repainted.width() * repainted.height(), view.bounds().width() * view.bounds().height() / 2)
                << "edit " << i << " repainted " << graphics::toString(repainted);
        }
        redrawWhole(view, redrawWhole);
        auto whole = render();
        // Discards the damage of the forced redraw, so the next edit is measured by itself.
        ui::Layer::takeDamage(*root, seen);
        int differing = 0;
        // Compares every pixel with a small tolerance. A stale caret, or text left over from
        // before the edit, would differ here.
        for (int y = 0; y < whole->pixelHeight(); ++y)
            for (int x = 0; x < whole->pixelWidth(); ++x)
                if (!uitest::nearColor(kept->pixel(x, y), whole->pixel(x, y), 0.02f)) ++differing;
        EXPECT_EQ(differing, 0) << "edit " << i;
    }
}

// A box resized to fit its text is followed in the same layout pass: the content is as tall as
// the box or the text, whichever is taller, and the drawing matches.
TEST_F(ControlsTest, TextViewContentFollowsANewHeightAtOnce) {
    auto tv = std::make_shared<ui::TextView>(graphics::Rect{0, 0, 220, 100});
    tv->setFont(graphics::Font::systemFont(16));
    window->addSubview(tv);
    tv->setText("one\ntwo\nthree\nfour\nfive\nsix");
    window->layoutIfNeeded();
    const float text = tv->contentSize().height;
    // The box is 100 high, so a greater content height has to come from the text; the comparisons
    // below rely on that.
    ASSERT_GT(text, 100);
    // Goes from taller to slightly taller, then below the text's height, then taller again, so the
    // content has to shrink as well as grow. At 60 it stays at the text's height.
    for (const float height : {text + 90, text + 10, 60.f, text + 200}) {
        tv->setFrame({0, 0, 220, height});
        window->layoutIfNeeded();
        EXPECT_EQ(tv->contentSize().height, std::max(text, height)) << "box " << height;
    }
    expectRepaintsMatchWholeDrawing(*tv, {{[&] { tv->setFrame({0, 0, 220, text + 300}); }, false}});
}

// A one-line field keeps its caret in view: typing past the right edge scrolls the line, the
// caret moved back scrolls it back, and a field no longer edited shows the start of its text.
TEST_F(ControlsTest, TextFieldKeepsTheCaretInView) {
    auto& app = ui::Application::sharedApplication();
    for (const auto alignment : {graphics::TextAlignment::Left, graphics::TextAlignment::Center,
                                 graphics::TextAlignment::Right}) {
        const int aligned = int(alignment);
        auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 320, 160, 31});
        field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        field->setTextAlignment(alignment);
        window->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        // Measured after editing has begun, as this is the area the caret is held to for the rest
        // of the loop.
        const graphics::Rect text = field->textRectForBounds(field->bounds());
        auto inView = [&] {
            const float x = field->caretRect().minX();
            return x >= text.minX() - 0.01f && x <= text.maxX() + 0.01f;
        };
        // Every sixth character is a space. The check runs after each one, so it covers the moment
        // when the line first outgrows the field, and spaces at the end of the line too.
        for (int i = 0; i < 60; ++i) {
            app.insertText(i % 6 == 5 ? " " : "w");
            EXPECT_TRUE(inView()) << "alignment " << aligned << " after " << i + 1 << " characters";
        }
        // The steps depend on their order: position 60 is the end of the typed text, and 55
        // deletions from there leave five characters, short enough for the line to stop scrolling.
        const struct {
            const char* name;
            std::function<void()> step;
        } steps[] = {
            {"caret to the start", [&] { field->setSelectedRange({0, 0}); }},
            {"caret to the middle", [&] { field->setSelectedRange({30, 0}); }},
            {"caret to the end", [&] { field->setSelectedRange({60, 0}); }},
            {"deleted back to a short line", [&] { for (int i = 0; i < 55; ++i) field->deleteBackward(); }},
            {"set anew", [&] { field->setText(std::string(80, 'm')); }},
        };
        for (const auto& s : steps) {
            s.step();
            EXPECT_TRUE(inView()) << "alignment " << aligned << ", " << s.name;
        }
        ASSERT_TRUE(field->resignFirstResponder());
        // The text is now 80 letters, much wider than the field. Such a line starts at the left
        // edge whatever the alignment, so the same check holds for all three.
        field->setSelectedRange({0, 0});
        EXPECT_NEAR(field->caretRect().minX(), text.minX(), 0.5f) << "alignment " << aligned;
        // Taken out so that the next alignment starts with a fresh field in the same place.
        field->removeFromSuperview();
    }
}

TEST_F(ControlsTest, TypingRepaintsOnlyWhatChangedAndLooksAsIfDrawnWhole) {
    auto& app = ui::Application::sharedApplication();
    {
        auto tv = std::make_shared<ui::TextView>(graphics::Rect{0, 0, 220, 300});
        tv->setFont(graphics::Font::systemFont(16));
        window->addSubview(tv);
        ASSERT_TRUE(tv->becomeFirstResponder());
        app.insertText("First line of text that wraps onto a second line");
        app.insertText("\nsecond paragraph\nthird");
        // The edits build on each other's text and caret. The place after the first line break
        // comes from a byte search, which matches UTF-16 only while the text is plain ASCII, as it
        // still is at that edit. The 25 deletions remove the nine characters of "far below" and 16
        // of the 30 breaks, leaving 14.
        expectRepaintsMatchWholeDrawing(*tv, {
            {[&] { app.insertText("x"); }, true},
            {[&] { tv->setSelectedRange({5, 0}); }, true},                  // the caret moves
            {[&] { app.insertText("WIDE WORDS "); }, false},               // rewraps the first paragraph
            {[&] { tv->setSelectedRange({tv->text().find('\n') + 1, 0}); }, true},
            {[&] { tv->deleteBackward(); }, false},                          // joins two paragraphs
            {[&] { app.insertText("\n"); }, false},                         // splits them again
            {[&] { tv->setSelectedRange({2, 6}); }, false},                  // a selection band
            {[&] { app.insertText("é"); }, false},
            {[&] { tv->setTextAlignment(graphics::TextAlignment::Center); }, false},
            {[&] { app.insertText("centred"); }, true},
            {[&] { app.insertText(std::string(30, '\n') + "far below"); }, false},  // past the bottom
            {[&] { tv->setFrame({0, 0, 220, 560}); }, false},                       // the box grows
            {[&] { for (int k = 0; k < 25; ++k) tv->deleteBackward(); }, false},    // and the text shrinks
            {[&] { app.insertText("y"); }, true},
        });
        tv->resignFirstResponder();
    }
    {
        auto field = std::make_shared<ui::TextField>(graphics::Rect{20, 320, 260, 31});
        field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        window->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        app.insertText("typed into a field");
        // The field's area is 8060 square points, so an edit marked true must repaint less than
        // 4030. Edits at the end of the line can meet that; one in the middle shifts the text
        // after it, and one past the right edge scrolls the line, so those carry no limit.
        expectRepaintsMatchWholeDrawing(*field, {
            {[&] { app.insertText("!"); }, true},
            {[&] { field->deleteBackward(); }, true},
            {[&] { field->setSelectedRange({3, 0}); }, true},
            {[&] { app.insertText("ÿ"); }, false},
            {[&] { field->setSelectedRange({0, 5}); }, false},
            {[&] { app.insertText("T"); }, false},
            {[&] { field->setText("fresh"); }, false},
            {[&] { app.insertText("er text"); }, true},
            {[&] { field->setText(""); }, false},
            {[&] { app.insertText("a"); }, true},  // the first character of an empty field
            {[&] { field->setPlaceholder("Your name"); }, false},
            {[&] { field->setText(""); }, false},
            {[&] { app.insertText("b"); }, false},  // replaces the placeholder
            {[&] { app.insertText(" and then much more, past the right edge"); }, false},  // scrolls
            {[&] { app.insertText("s"); }, true},
            {[&] { field->deleteBackward(); }, true},
            {[&] { field->setSelectedRange({2, 0}); }, false},  // back to the start
        });
        field->resignFirstResponder();
    }
}

}  // namespace

namespace {

TEST_F(ControlsTest, SearchBarReportsTypingSearchAndCancel) {
    struct Delegate : ui::SearchBarDelegate {
        Log log;
        void searchBarTextDidBeginEditing(ui::SearchBar&) override { log.add("began"); }
        void searchBarTextDidChange(ui::SearchBar&, const std::string& text) override { log.add("text " + text); }
        void searchBarSearchButtonClicked(ui::SearchBar& bar) override {
            log.add("search");
            // Giving up focus inside the callback makes "ended" follow "search" directly.
            bar.resignFirstResponder();
        }
        void searchBarTextDidEndEditing(ui::SearchBar&) override { log.add("ended"); }
        void searchBarCancelButtonClicked(ui::SearchBar&) override { log.add("cancel"); }
    } delegate;
    auto bar = std::make_shared<ui::SearchBar>(graphics::Rect{0, 0, 320, 0});
    // A height of 0 is replaced by the bar's own 44.
    EXPECT_EQ(bar->frame().size.height, 44);
    bar->setDelegate(&delegate);
    bar->setShowsCancelButton(true);
    window->addSubview(bar);
    // The layout pass puts the text field and the cancel button in place; the tap and the frame
    // read below depend on it.
    window->layoutIfNeeded();
    host->tap({100, 22});
    auto& app = ui::Application::sharedApplication();
    app.insertText("pd");
    app.insertText("f");
    // Return starts the search and is not added to the text, so no further "text" entry appears.
    app.insertText("\n");
    graphics::Rect c = bar->cancelButton().frame();
    // The bar sits at the window's origin, so the button's frame can serve as a tap point as it
    // is. The button still answers although editing has already ended.
    host->tap({c.midX(), c.midY()});
    EXPECT_EQ(delegate.log.entries, (Entries{"began", "text pd", "text pdf", "search", "ended", "cancel"}));
    EXPECT_FALSE(ui::Keyboard::isVisible());
    bar->setDelegate(nullptr);
}

}  // namespace
