#pragma once
// A view over the whole interface of the key window, turned with it, that alerts, sheets,
// popovers and menus are shown in. Touches outside its content go to `outsideTouch` (when
// set) or, for passthrough views, through to the views below. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

namespace ui {

// How keys fare while an overlay is the key window's top one.
enum class OverlayKeys {
    Hold,   // only inputs within it have them (a sheet's, an alert's)
    Share,  // its list takes those it uses; the others go where they would without it, but not
            // to an input under it or where it points (a popover)
    Pass,   // as if it were not there (a menu beside the text being typed)
};

class Overlay : public View {
public:
    // Added to the key window (nullptr when there is none). An overlay that stays on top (an
    // alert's) remains above every view added to the window after it.
    static std::shared_ptr<Overlay> show(std::optional<graphics::Color> dimming, bool staysOnTop = false);
    bool staysOnTop() const { return staysOnTop_; }
    void dismiss();

    void setOutsideTouch(std::function<void()> handler) { outsideTouch_ = std::move(handler); }
    // The key window's top overlay answers Escape through its handler (an alert's presses its
    // safe button), else as a tap outside its content; an overlay with neither takes the key and
    // does nothing. False when none is up.
    void setEscapeKey(std::function<void()> handler) { escapeKey_ = std::move(handler); }
    static bool escapeTop();
    // Return where no input takes it: the key window's top overlay answers it through its
    // handler (an alert's presses its default button). False when none is up or it has none.
    void setReturnKey(std::function<void()> handler) { returnKey_ = std::move(handler); }
    static bool returnTop();
    void setPassthroughViews(std::vector<std::weak_ptr<View>> views) { passthrough_ = std::move(views); }
    virtual OverlayKeys keys() const { return keys_; }
    void setKeys(OverlayKeys keys) { keys_ = keys; }
    // Where a sharing overlay holds keys from an input, in its own coordinates: an input whose
    // part on screen lies within one of them has none.
    void setKeyShields(std::vector<graphics::Rect> shields) { shields_ = std::move(shields); }
    bool shields(const View& input) const;
    // The key to the first list (table) shown within it, and up the chain from there.
    bool offerKey(Key key);

    // Called after each lay-out of the overlay, as the interface is resized or turned.
    void setDidLayout(std::function<void()> handler) { didLayout_ = std::move(handler); }
    void layoutSubviews() override;

    View* hitTest(graphics::Point point, const Event* event) override;
    void touchesBegan(const TouchList& touches, const Event& event) override;

private:
    bool staysOnTop_ = false;
    OverlayKeys keys_ = OverlayKeys::Hold;
    std::vector<graphics::Rect> shields_;
    std::function<void()> outsideTouch_;
    std::function<void()> didLayout_;
    std::function<void()> returnKey_;
    std::function<void()> escapeKey_;
    std::vector<std::weak_ptr<View>> passthrough_;
};

}  // namespace ui
