#pragma once
// The application object: its windows and the key window, the delivery of touch events and
// actions, the life cycle (launch, active, inactive, background, terminate) with its delegate
// calls and notifications, the status bar (a 20-point strip at the top of the interface) and
// the interface orientation. The screen and windows stay upright; the interface turns by a
// transform on the views the windows show full screen. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Responder.h"

namespace ui {

class Event;
class ViewController;
class Window;

inline constexpr const char* ApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunchingNotification";
inline constexpr const char* ApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* ApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* ApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* ApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* ApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr const char* ApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// Every operation is optional. Not owned by the application.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunching() { return true; }
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationWillTerminate() {}
    // The user asks to quit (the window's close, Ctrl+Q): true lets the application end now;
    // false holds the quit while the delegate asks the user, who answers through
    // Application::replyToApplicationShouldTerminate.
    virtual bool applicationShouldTerminate() { return true; }
    virtual void applicationDidReceiveMemoryWarning() {}
    // A file handed over while the application runs (dropped on its window): a file URL or an
    // absolute path. Answers whether it was taken.
    virtual bool applicationOpenURL(const std::string& /*url*/) { return false; }
};

class Application : public Responder {
public:
    static constexpr float statusBarHeight = 20;

    static Application& sharedApplication();

    ApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }

    // Windows made key or visible, oldest first.
    std::vector<std::shared_ptr<Window>> windows() const;
    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    void setKeyWindow(const std::shared_ptr<Window>& window);
    void removeWindow(const Window* window);

    // Sends each touch of the event to its window; nothing while interaction is ignored.
    void sendEvent(const Event& event);
    // An action to `target`, or (nullptr) up the chain from the first responder.
    bool sendAction(std::string_view action, Responder* target, Responder* sender);
    // Key input to the first responder, when it takes key input (keyResponder). Return and
    // Space typed while a popover is up go first to its list.
    bool insertText(const std::string& text);
    bool deleteBackward();
    // An editing action (cut:, copy:, paste:, selectAll:) up the chain from keyResponder().
    bool sendEditAction(std::string_view action);
    // Offers the key first to the top popover's list (and up the chain from it) unless the first
    // responder lies within the popover; then an arrow, Home or End to the key responder's caret
    // (`shift` extending the selection), Undo and Redo to a text input's own typing and no
    // further, then up its chain; with none, to the topmost shown
    // controller (the top of a navigation stack) of the top presented screen, else of the key
    // window, and up from there; to no one while a sheet or alert is up or a popover covers the
    // first responder. Answers whether someone took it.
    bool pressKey(Key key, bool shift = false);
    // The first responder when keys may reach it: not when it lies behind the key window's top
    // sheet, alert or presented screen, nor under a popover above them (or where it points).
    Responder* keyResponder() const;

    void beginIgnoringInteractionEvents() { ++ignoring_; }
    void endIgnoringInteractionEvents() {
        if (ignoring_ > 0) --ignoring_;
    }
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

    // Life cycle, driven by the host: the delegate hears first, then the notification goes out.
    // Each step happens only from the state it belongs to.
    ApplicationState applicationState() const { return state_; }
    void finishLaunching();  // launched, then active
    void resignActive();     // active → inactive
    void becomeActive();     // inactive → active
    void enterBackground();  // inactive → background
    void enterForeground();  // background → inactive
    void terminate();
    bool hasLaunched() const { return launched_; }
    // A quit the user asks for: `quit` (the host's ending, which terminates) runs now when the
    // delegate lets it, else once the delegate's reply does; a reply of false drops it, and so
    // does a request while one is held.
    void requestTermination(std::function<void()> quit);
    void replyToApplicationShouldTerminate(bool terminate);
    // Tells the delegate and the notification's observers, then every controller of the windows.
    void receiveMemoryWarning();

    // Status bar.
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    // In screen coordinates (upright); empty while hidden.
    graphics::Rect statusBarFrame() const;
    InterfaceOrientation statusBarOrientation() const { return orientation_; }
    // Turns the interface (the windows' full-screen views) at once.
    void setStatusBarOrientation(InterfaceOrientation orientation, bool animated = false);
    // The screen less the status bar, in screen coordinates.
    graphics::Rect applicationFrame() const;

    // The device turned: the interface follows when the topmost full-screen controller of the
    // key window supports the new orientation.
    void setDeviceOrientation(DeviceOrientation orientation, bool animated = true);
    // Brings the interface to an orientation the topmost full-screen controller supports:
    // the device's when it can, else the current one, else the first it supports.
    void updateInterfaceOrientation(bool animated);
    // The screen's scale changed: the interface is laid out again, its controllers told as
    // for a turn that keeps the orientation.
    void screenDidChange() { rotate(orientation_, false); }

    // Size of the interface in its own (turned) coordinates, and the transform that turns a
    // view of that size, centred on `center`, into the upright screen.
    graphics::Size interfaceSize(bool withStatusBar) const;
    graphics::AffineTransform interfaceTransform() const;

    // Back to a fresh state (tests): no windows, active, upright, status bar shown.
    void resetToDefaults();

    Responder* nextResponder() const override { return nullptr; }

private:
    Application() = default;
    void rotate(InterfaceOrientation to, bool animated);

    ApplicationDelegate* delegate_ = nullptr;
    std::vector<std::weak_ptr<Window>> windows_;
    std::weak_ptr<Window> keyWindow_;
    int ignoring_ = 0;
    ApplicationState state_ = ApplicationState::Inactive;
    bool launched_ = false;
    bool statusBarHidden_ = false;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    std::function<void()> heldQuit_;
};

}  // namespace ui
