#pragma once
// A transparent view painting drawables through one transform (page space to view coordinates),
// with a red outline round those that draw a border. As first responder it keeps the keyboard
// up, as a text input does, and turns a typed space or newline into "SELECT_SPACE_ON_KEYBOARD"
// or "SELECT_ENTER_ON_KEYBOARD". Main thread only.

#include <memory>
#include <vector>

#include "pageview/drawable/ZELDrawable.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

class ZELPageOverlayView : public ui::View, public ui::KeyInput {
public:
    using Drawables = std::vector<std::shared_ptr<ZELDrawable>>;
    static constexpr const char* kSelectSpaceNotification = "SELECT_SPACE_ON_KEYBOARD";
    static constexpr const char* kSelectEnterNotification = "SELECT_ENTER_ON_KEYBOARD";

    explicit ZELPageOverlayView(graphics::Rect frame = {});
    ~ZELPageOverlayView() override;

    const Drawables& drawables() const { return drawables_; }
    void setDrawables(Drawables drawables) { drawables_ = std::move(drawables); }
    const graphics::AffineTransform& overlayCTM() const { return overlayCTM_; }
    void setOverlayCTM(const graphics::AffineTransform& transform) { overlayCTM_ = transform; }
    const graphics::ImagePtr& overlayImage() const { return overlayImage_; }
    void setOverlayImage(graphics::ImagePtr image) { overlayImage_ = std::move(image); }

    float scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(float scale);
    // Taken only when it equals the scale factor.
    void setContentScaleFactor(float scale) override;

    void drawRect(graphics::Context& context, graphics::Rect rect) override;
    // While a drawable paints only its newest part.
    bool layerDrawsOverKeptContents(const ui::Layer& layer) const override;

    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool hasText() const override { return false; }
    void insertText(const std::string& text) override;
    void deleteBackward() override {}

private:
    Drawables drawables_;
    graphics::AffineTransform overlayCTM_;
    graphics::ImagePtr overlayImage_;
    float scaleFactor_;
};
