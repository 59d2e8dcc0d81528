#include "tools/toolbar/ZELRightToolBarExtendView.h"

#include "platform/ui/Button.h"
#include "platform/ui/Device.h"

namespace {
constexpr float kButton = 34;
constexpr float kGap = 5;
constexpr float kInset = 20;

float stripHeight() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone ? 60 : 64; }
}  // namespace

ZELRightToolBarExtendView::ZELRightToolBarExtendView(graphics::Rect frame) : ui::View(frame) {
    setBackgroundColor(graphics::Color::clear());
    setClipsToBounds(true);
    backgroundView_ = std::make_shared<ui::View>(graphics::Rect::zero());
    backgroundView_->setBackgroundColor(graphics::Color::rgb(236 / 255.0f, 236 / 255.0f, 236 / 255.0f, 0.95f));
    backgroundView_->layer().setCornerRadius(6);
    backgroundView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    addSubview(backgroundView_);
}

void ZELRightToolBarExtendView::setBackgroundView(std::shared_ptr<ui::View> view) {
    if (!view) return;
    backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    backgroundView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void ZELRightToolBarExtendView::addButtons(const std::vector<std::shared_ptr<ui::Button>>& buttons) {
    for (const auto& button : buttons) {
        if (!button) continue;
        addSubview(button);
        extraButtons_.push_back(button);
    }
    updateFrameWithFrame(frame());
}

void ZELRightToolBarExtendView::updateFrameWithFrame(graphics::Rect f) {
    float width = 25;
    for (const auto& button : extraButtons_) {
        auto b = button->frame();
        b.size = {kButton, kButton};
        button->setFrame(b);
        width += b.width() + kGap;
    }
    setFrame({f.minX() - (width - frame().width() + kGap), f.minY() - 15, width, stripHeight()});
    setNeedsLayout();
    layoutIfNeeded();
}

void ZELRightToolBarExtendView::layoutSubviews() {
    ui::View::layoutSubviews();
    float x = kInset;
    const float h = bounds().height();
    for (const auto& button : extraButtons_) {
        auto b = button->frame();
        b.origin = {x, (h - b.height()) / 2};
        button->setFrame(b);
        x += b.width() + kGap;
    }
    backgroundView_->setFrame({10, 10, bounds().width() + 20, h - 20});
}

ui::Button* ZELRightToolBarExtendView::activeButtonAtPosition(graphics::Point point) {
    ui::Button* active = nullptr;
    for (const auto& button : extraButtons_) {
        if (button->frame().contains(point)) {
            button->layer().setBorderColor(graphics::Color::gray(1.0f / 3.0f));
            button->layer().setBorderWidth(2);
            active = button.get();
        } else {
            button->layer().setBorderWidth(0);
        }
    }
    return active;
}
