#pragma once
// A magnifier over the interface: mode 0 hidden, 1 a round loupe above the touch, 2 a
// rectangular one with an arrow, 20 points above it. It shows the pictures its subject view
// (else its superview) and their subviews hold now, scaled by `scale` about the touch point;
// it never draws them again and never shows itself. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "pageview/selection/OUILoupeOverlaySubject.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/ui/View.h"

class OUILoupeOverlay : public ui::View, public OUILoupeOverlaySubject {
public:
    explicit OUILoupeOverlay(graphics::Rect frame = {});
    ~OUILoupeOverlay() override;

    int mode() const { return mode_; }
    // Moves to the mode's look, animated; observers hear of each change.
    void setMode(int mode);
    // In the subject view's coordinates when one is set, else the superview's.
    graphics::Point touchPoint() const { return touchPoint_; }
    void setTouchPoint(graphics::Point point);
    float scale() const { return scale_; }
    void setScale(float scale) { scale_ = scale; }
    // A view (not owned); it may adopt OUILoupeOverlaySubject.
    ui::View* subjectView() const { return subjectView_; }
    void setSubjectView(ui::View* view) { subjectView_ = view; }

    using ModeObserver = std::function<void(int mode)>;
    void addModeObserver(ModeObserver observer) { modeObservers_.push_back(std::move(observer)); }

    // Where the touched spot shows inside the loupe, and the arrow's place (mode 2).
    graphics::Point loupeTouchPoint() const { return loupeTouchPoint_; }
    graphics::Point loupeTabPosition() const { return loupeTabPosition_; }
    graphics::Rect loupeFramePosition() const { return loupeFramePosition_; }

    void drawRect(graphics::Context& context, graphics::Rect rect) override;
    // The subject's (or superview's) pictures in `rect` of its coordinates, without this loupe.
    void drawScaledContent(graphics::Context& context, graphics::Rect rect, graphics::Point andTouchPoint) override;

    static constexpr float kSmallScaleX = 0.0625f;
    static constexpr float kSmallScaleY = 0.25f;

private:
    ui::View* subject() const { return subjectView_ ? subjectView_ : superview(); }
    void enterMode(int mode, bool fromHidden);

    int mode_ = 0;
    graphics::Point touchPoint_;
    float scale_ = 1.25f;
    ui::View* subjectView_ = nullptr;
    graphics::ImagePtr loupeFrameImage_;
    graphics::Rect loupeFramePosition_;
    std::optional<graphics::Path> loupeClipPath_;
    graphics::Point loupeTouchPoint_;
    graphics::ImagePtr loupeTabImage_;
    graphics::Point loupeTabPosition_;
    std::vector<ModeObserver> modeObservers_;
};
