#pragma once
// Calls a function at every frame (60 per second) on the main run loop's clock, so that
// animations step with the manual clock in tests and with real time in the application.
// Main thread only; the callback runs on the main thread.

#include <functional>

#include "platform/foundation/RunLoop.h"

namespace ui {

class DisplayLink {
public:
    static constexpr double frameInterval = 1.0 / 60.0;

    // The callback gets the main run loop's time.
    explicit DisplayLink(std::function<void(double now)> callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    void start();
    void stop();
    bool isRunning() const { return timer_ != 0; }

    // The main run loop's time in seconds.
    static double now();

private:
    std::function<void(double)> callback_;
    foundation::RunLoop::TimerId timer_ = 0;
};

}  // namespace ui
