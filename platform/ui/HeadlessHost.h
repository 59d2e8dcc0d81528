#pragma once
// Drives a window without a screen, as fingers, keys and time would: touches with phases and
// time stamps from the main run loop's clock, wheel scrolls and zooms, typed text and editing
// keys, the window's life-cycle events, and steps of that clock. The desktop host sends what
// it reads from the window system through here. Tests switch the main
// run loop to its manual clock (useManualClock) so that timers and animations are stepped.
// Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"

namespace graphics {
class Image;
}

namespace ui {

class ScrollView;
class Touch;
class Window;

class HeadlessHost {
public:
    // The window becomes the key window.
    explicit HeadlessHost(std::shared_ptr<Window> window);
    ~HeadlessHost();

    Window& window() const { return *window_; }

    // Switches the main run loop to manual time.
    static void useManualClock();
    // Moves the main run loop's clock (manual) or runs it for that long (real time).
    static void advance(double seconds);

    // Single touch events, in window coordinates; answer or take a finger number. `time` is the
    // event's moment on the main run loop's clock (negative: now); a given time earlier than the
    // last event's counts as the last event's.
    int touchDown(graphics::Point point);
    void touchMove(int finger, graphics::Point point);
    void touchUp(int finger);
    void touchCancel(int finger);
    // Several fingers in one event. Fingers a host makes from one pointer give it as `pointer`:
    // they all go to the view under it, never to what lies beside it (a button the pinch's
    // other finger lands on).
    std::vector<int> touchesDown(const std::vector<graphics::Point>& points, double time = -1,
                                 std::optional<graphics::Point> pointer = std::nullopt);
    void touchesMove(const std::vector<int>& fingers, const std::vector<graphics::Point>& points, double time = -1);
    void touchesUp(const std::vector<int>& fingers, double time = -1);

    // Gestures built from those events, with the clock stepped between them.
    void tap(graphics::Point point, int taps = 1);
    void longPress(graphics::Point point, double seconds = 0.8);
    // Moves in `steps` equal moves over `seconds`; lifts the finger at the end when asked.
    int drag(graphics::Point from, graphics::Point to, double seconds = 0.3, int steps = 10, bool lift = true);
    // Two fingers placed symmetrically about `centre` on a horizontal line.
    void pinch(graphics::Point centre, float startDistance, float endDistance, double seconds = 0.3, int steps = 10);

    // The innermost scroll view under the point that can move that way moves its offset by
    // (dx, dy) window points, within its range, showing its indicators. Answers whether one
    // moved.
    // A paging scroll view turns one page per pagingWheelStep of motion gathered. Each notch
    // sets the offset without animation, so once no notch came for ScrollView::jumpRestDelay
    // the moved view's delegate hears that it came to rest (scrollViewDidEndScrollingAnimation);
    // not the end of a fling, which snapping views answer by moving again.
    bool scrollWheel(graphics::Point point, float dx, float dy);
    static constexpr float pagingWheelStep = 40;
    // Zooms by `factor` what is under the point, as a pinch about it: the fingers stay down
    // until no zoom step came for pinchWheelPause, so that steps in a row make one pinch.
    void zoomWheel(graphics::Point point, float factor);
    static constexpr double pinchWheelPause = 0.3;
    static constexpr float pinchWheelSpan = 60;

    // Key input for the first responder: typed text, and the editing keys. Return types a
    // line break; where no input takes it, the top overlay may (an alert presses its default
    // button). The edit keys send their action up the chain from the first responder when
    // something there can perform it. Each answers whether someone took the key.
    enum class EditKey { Backspace, Return, Cut, Copy, Paste, SelectAll };
    bool typeText(const std::string& text);
    bool pressKey(EditKey key);
    // A moving or dismissing key, offered up the chain (Application::pressKey); `shift` held
    // with an arrow, Home or End extends a text input's selection.
    bool pressKey(Key key, bool shift = false);

    // The desktop window's life: shown (launch, then active), focus gained or lost (active,
    // inactive), minimised (background), restored (foreground, inactive until focus comes),
    // closed (inactive, background, terminate).
    void launch();
    void focusGained();
    void focusLost();
    void minimized();
    void restored();
    void closed();

    std::shared_ptr<graphics::Image> render(float scale = 0) const;

private:
    void send(const std::vector<std::shared_ptr<Touch>>& touches, double time);
    double eventTime(double time) const;

    std::shared_ptr<Window> window_;
    std::map<int, std::shared_ptr<Touch>> touches_;
    int nextFinger_ = 1;
    graphics::Point lastTapPoint_;
    double lastTapTime_ = -1;
    int lastTapCount_ = 0;
    double lastEventTime_ = 0;
    // The wheel's pinch in progress.
    std::vector<int> wheelFingers_;
    graphics::Point wheelCentre_;
    float wheelSpan_ = 0;
    unsigned long long wheelTimer_ = 0;
    // Wheel motion gathered towards the next page turn, and the paging view it is for.
    graphics::Point pagingWheel_;
    const void* pagingWheelView_ = nullptr;
};

}  // namespace ui
