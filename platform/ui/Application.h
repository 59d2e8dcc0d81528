#pragma once
// The application object: its windows, the key window, and the delivery of touch events to
// the window they belong to. Main thread only.

#include <memory>
#include <vector>

namespace ui {

class Event;
class Window;

class Application {
public:
    static Application& sharedApplication();

    std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
    void setKeyWindow(const std::shared_ptr<Window>& window) { keyWindow_ = window; }

    // Sends each touch of the event to its window.
    void sendEvent(const Event& event);

private:
    Application() = default;
    std::weak_ptr<Window> keyWindow_;
};

}  // namespace ui
