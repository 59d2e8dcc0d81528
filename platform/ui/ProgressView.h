/*
 * Declares a view whose look is held in a few plain values: setters store them, and drawRect turns
 * them into two filled rectangles.
 */
#pragma once
// A bar filled in proportion to its progress (0 to 1). Main thread only.

#include "platform/ui/View.h"

namespace ui {

enum class ProgressViewStyle { Default = 0, Bar = 1 };

class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);

    float progress() const { return progress_; }
    void setProgress(float progress, bool animated = false);
    ProgressViewStyle progressViewStyle() const { return style_; }
    void setProgressViewStyle(ProgressViewStyle style);
    graphics::Color progressTintColor() const { return progressTint_; }
    void setProgressTintColor(graphics::Color c);
    graphics::Color trackTintColor() const { return trackTint_; }
    void setTrackTintColor(graphics::Color c);

    // Paints the full bounds whatever rect is asked for.
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    // Stays within 0 to 1 because setProgress clamps before storing, so drawRect can use it
    // directly as a fraction of the width.
    float progress_ = 0;
    ProgressViewStyle style_;
    graphics::Color progressTint_ = graphics::Color::rgb(0.2f, 0.4f, 0.8f);
    graphics::Color trackTint_ = graphics::Color::gray(0.85f);
};

}  // namespace ui
