#pragma once
// A view over the whole interface of the key window, turned with it, that alerts, sheets,
// popovers and menus are shown in. Touches outside its content go to `outsideTouch` (when
// set) or, for passthrough views, through to the views below. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class Overlay : public View {
public:
    // Added to the key window (nullptr when there is none). An overlay that stays on top (an
    // alert's) remains above every view added to the window after it.
    static std::shared_ptr<Overlay> show(std::optional<graphics::Color> dimming, bool staysOnTop = false);
    bool staysOnTop() const { return staysOnTop_; }
    void dismiss();

    void setOutsideTouch(std::function<void()> handler) { outsideTouch_ = std::move(handler); }
    // The key window's top overlay answers Escape as a tap outside its content (an alert's,
    // which has no such tap, takes the key and does nothing). False when none is up.
    static bool escapeTop();
    // Return where no input takes it: the key window's top overlay answers it through its
    // handler (an alert's presses its default button). False when none is up or it has none.
    void setReturnKey(std::function<void()> handler) { returnKey_ = std::move(handler); }
    static bool returnTop();
    void setPassthroughViews(std::vector<std::weak_ptr<View>> views) { passthrough_ = std::move(views); }
    // While up, keys reach only inputs within it (a popover's, a sheet's, an alert's); a menu
    // beside the text being typed lets them through.
    virtual bool holdsKeys() const { return true; }

    // Called after each lay-out of the overlay, as the interface is resized or turned.
    void setDidLayout(std::function<void()> handler) { didLayout_ = std::move(handler); }
    void layoutSubviews() override;

    View* hitTest(graphics::Point point, const Event* event) override;
    void touchesBegan(const TouchList& touches, const Event& event) override;

private:
    bool staysOnTop_ = false;
    std::function<void()> outsideTouch_;
    std::function<void()> didLayout_;
    std::function<void()> returnKey_;
    std::vector<std::weak_ptr<View>> passthrough_;
};

}  // namespace ui
