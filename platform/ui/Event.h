#pragma once
// The touches of one delivery, all with the same time stamp. Main thread only.

#include <memory>
#include <vector>

namespace ui {

class Touch;

// The touches of one delivery, all with the same time stamp.
class Event {
public:
    Event(double timestamp, std::vector<std::shared_ptr<Touch>> touches)
        : timestamp_(timestamp), touches_(std::move(touches)) {}
    double timestamp() const { return timestamp_; }
    const std::vector<std::shared_ptr<Touch>>& allTouches() const { return touches_; }

private:
    double timestamp_;
    std::vector<std::shared_ptr<Touch>> touches_;
};

}  // namespace ui
