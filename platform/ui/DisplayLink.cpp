/*
 * Runs a main run loop timer between start and stop; timer_ is 0 while stopped, which makes
 * repeated calls harmless.
 */
#include "platform/ui/DisplayLink.h"

namespace ui {

DisplayLink::DisplayLink(std::function<void(double now)> callback) : callback_(std::move(callback)) {}

// The timer's function captures this, so it must not outlive the object.
DisplayLink::~DisplayLink() { stop(); }

void DisplayLink::start() {
    if (timer_) return;
    timer_ = foundation::RunLoop::main().addTimer(frameInterval, frameInterval, [this] {
        if (callback_) callback_(now());
    });
}

void DisplayLink::stop() {
    if (!timer_) return;
    foundation::RunLoop::main().removeTimer(timer_);
    timer_ = 0;
}

double DisplayLink::now() { return foundation::RunLoop::main().now(); }

}  // namespace ui
