#include "viewer/tabs/TavTabView.h"

#include "platform/graphics/Context.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"

namespace {
constexpr float kGridWidth = TavTabView::sectionWidth / 16;
}

TavTabView::TavTabView(graphics::Rect frame, const std::string& title, bool flip)
    : ui::View(frame), style_(TavTabStyle::defaultStyle()), flipped_(flip) {
    setUserInteractionEnabled(true);
    setOpaque(false);
    setBackgroundColor(graphics::Color::clear());

    graphics::Rect labelFrame = tabRect();
    labelFrame.origin.x += sectionWidth;
    if (flip) labelFrame.origin.y -= 8;
    labelFrame.size.width -= 63;
    titleLabel_ = std::make_shared<ui::Label>(labelFrame);
    titleLabel_->setText(title);
    titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
    titleLabel_->setLineBreakMode(graphics::LineBreakMode::TruncateTail);
    titleLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    titleLabel_->setBackgroundColor(graphics::Color::clear());
    configureTitleLabel();
    addSubview(titleLabel_);

    if (!flip) {
        crossBtn_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
        crossBtn_->setFrame(closeBox());
        crossBtn_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        crossBtn_->addHandler([this](ui::Control&) { deleteTap(); }, ui::ControlEventTouchUpInside);
        addSubview(crossBtn_);
    }

    auto tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& r) { onTap(r); });
    tap->setDelegate(this);
    addGestureRecognizer(tap);
}

void TavTabView::setSelected(bool selected) {
    selected_ = selected;
    configureTitleLabel();
    setNeedsDisplay();
}

void TavTabView::setStyle(std::shared_ptr<TavTabStyle> style) {
    if (!style) return;
    style_ = std::move(style);
    configureTitleLabel();
    setNeedsDisplay();
}

void TavTabView::setFlipped(bool flipped) {
    flipped_ = flipped;
    setNeedsDisplay();
}

graphics::Rect TavTabView::tabRect() const {
    const graphics::Size size = bounds().size;
    const float gh = size.height / 20;
    return {{0, size.height - 17 * gh + 0.5f}, {size.width - 0.5f, 17 * gh}};
}

graphics::Rect TavTabView::closeBox() const {
    const graphics::Rect r = tabRect();
    return {{r.maxX() - 45, r.origin.y}, {30, r.size.height}};
}

graphics::Path TavTabView::makeTabPath() const {
    const graphics::Rect r = tabRect();
    const float gh = bounds().size.height / 20;
    const float b = r.maxY() - 0.5f;
    const float t = r.origin.y + 0.5f;
    const float right = r.maxX() - 0.5f;
    graphics::Path path;
    path.moveToPoint(0.5f, b);
    path.addCurveToPoint(8 * kGridWidth, b - gh, sectionWidth - 10 * kGridWidth, t, sectionWidth, t);
    path.addLineToPoint(right - sectionWidth, t);
    path.addCurveToPoint(right - sectionWidth + 10 * kGridWidth, t, right - 8 * kGridWidth, b - gh, right, b);
    return path;
}

graphics::Path TavTabView::newCrossPath() const {
    const graphics::Rect box = closeBox().inset(12, 12).offset(3, 0);
    graphics::Path path;
    path.moveToPoint(box.minX(), box.origin.y);
    path.addLineToPoint(box.maxX(), box.maxY());
    path.moveToPoint(box.minX(), box.maxY());
    path.addLineToPoint(box.maxX(), box.origin.y);
    return path;
}

void TavTabView::configureTitleLabel() {
    const TavTabStyle& s = *style_;
    titleLabel_->setTextColor(selected_ ? s.selectedTitleTextColor : s.unselectedTitleTextColor);
    titleLabel_->setFont(selected_ ? s.selectedTitleFont : s.unselectedTitleFont);
    titleLabel_->setShadowColor(selected_ ? s.selectedTitleShadowColor : s.unselectedTitleShadowColor);
    titleLabel_->setShadowOffset(selected_ ? s.selectedTitleShadowOffset : s.unselectedTitleShadowOffset);
}

void TavTabView::drawRect(graphics::Context& context, graphics::Rect /*rect*/) {
    context.saveGState();
    if (flipped_) {
        context.translateCTM(0, bounds().size.height);
        context.scaleCTM(1, -1);
    }
    context.saveGState();
    context.setShadow({0, -1}, style_->shadowRadius);
    context.setFillColor(selected_ ? style_->selectedTabColor : style_->unselectedTabColor);
    context.addPath(makeTabPath());
    context.fillPath();
    context.restoreGState();
    if (!flipped_) {
        context.setStrokeColor(graphics::Color::gray(0, 0.5f));
        context.addPath(newCrossPath());
        context.strokePath();
    }
    context.restoreGState();
    configureTitleLabel();
}

bool TavTabView::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& /*recognizer*/, const ui::Touch& touch) {
    graphics::Rect accepted = tabRect();
    accepted.origin.x += sectionWidth;
    accepted.size.width -= sectionWidth;
    return accepted.contains(touch.locationInView(this));
}

void TavTabView::onTap(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Ended || !delegate_) return;
    if (!flipped_ && crossBtn_ && crossBtn_->frame().contains(recognizer.locationInView(this))) {
        delegate_->didTapDeleteButton(*this);
        return;
    }
    delegate_->didTapTabView(*this);
}

void TavTabView::deleteTap() {
    if (delegate_) delegate_->didTapDeleteButton(*this);
}

TavTabsFooterView::TavTabsFooterView(graphics::Rect frame, std::shared_ptr<TavTabStyle> style)
    : ui::View(frame), style_(style ? std::move(style) : TavTabStyle::defaultStyle()) {
    setOpaque(false);
    setBackgroundColor(graphics::Color::clear());
}

void TavTabsFooterView::setStyle(std::shared_ptr<TavTabStyle> style) {
    if (!style) return;
    style_ = std::move(style);
    setNeedsDisplay();
}

void TavTabsFooterView::drawRect(graphics::Context& context, graphics::Rect /*rect*/) {
    const graphics::Size size = bounds().size;
    context.saveGState();
    context.setShadow({0, 0}, style_->shadowRadius);
    context.setFillColor(style_->selectedTabColor);
    context.fillRect({{-1000000, size.height - style_->tabBarHeight - 0.5f}, {size.width + 1000000, 1000000}});
    context.restoreGState();
    context.setStrokeColor(graphics::Color::gray(0, 0.05f));
    context.strokeLineSegments({{0, size.height - 0.5f}, {size.width, size.height - 0.5f}});
}
