#pragma once
// A spinner: shown while animating; hidden when stopped unless hidesWhenStopped is NO.
// Main thread only.

#include <optional>

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    // Sized for the style (37 points for the large one, 20 otherwise); hidden until started.
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool v);
    // The spokes' colour; none: the style's own (white, or grey for the grey style).
    const std::optional<graphics::Color>& color() const { return color_; }
    void setColor(std::optional<graphics::Color> color);

    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    ActivityIndicatorViewStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    std::optional<graphics::Color> color_;
};

}  // namespace ui
