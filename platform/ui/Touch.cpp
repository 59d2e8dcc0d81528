#include "platform/ui/Touch.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

Touch::Touch(Window* window, graphics::Point locationInWindow, double timestamp, int tapCount)
    : window_(window), location_(locationInWindow), previous_(locationInWindow), timestamp_(timestamp),
      tapCount_(tapCount) {}

View* Touch::view() const {
    auto v = view_.lock();
    return v ? v.get() : nullptr;
}

graphics::Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFromView(location_, nullptr) : location_;
}

graphics::Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromView(previous_, nullptr) : previous_;
}

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (const auto& w : recognizers_)
        if (auto r = w.lock()) out.push_back(r);
    return out;
}

void Touch::setGestureRecognizers(const std::vector<std::shared_ptr<GestureRecognizer>>& recognizers) {
    recognizers_.assign(recognizers.begin(), recognizers.end());
}

void Touch::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    std::erase_if(recognizers_, [&](const auto& w) {
        auto r = w.lock();
        return !r || r.get() == recognizer;
    });
}

void Touch::update(TouchPhase phase, graphics::Point locationInWindow, double timestamp) {
    previous_ = location_;
    location_ = locationInWindow;
    timestamp_ = timestamp;
    phase_ = phase;
}

}  // namespace ui
