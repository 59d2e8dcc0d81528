/*
 * Builds and animates two notices that lie over a parent view. The drop-down notice is a band with
 * two labels and an optional accessory view; its layoutSubviews shares the width between them, and
 * a tap runs through the recognizer to tapped(), then to the delegate, then to hide(). The toast
 * is made, measured, placed and timed in one call to ZELToastView::show. The drop-down notice has
 * to be held by a shared_ptr before showInView or hide is called, since both use shared_from_this.
 */
#include "viewer/document/ZELNoticeViews.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Timer.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Control.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"

// The label widths set here are those of a band without an accessory; layoutSubviews works them
// out again. The rows fill heights 2 to 20 and 20 to 42, so the frame should be at least 42 high.
ZELDropdownNotice::ZELDropdownNotice(graphics::Rect frame, std::string title, std::string detail) : ui::View(frame) {
    setBackgroundColor(graphics::Color::rgb(0.1f, 0.1f, 0.1f, 0.85f));
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    title_ = std::make_shared<ui::Label>(graphics::Rect(10, 2, frame.size.width - 20, 18));
    title_->setFont(graphics::Font::boldSystemFont(14));
    title_->setTextColor(graphics::Color::white());
    title_->setBackgroundColor(graphics::Color::clear());
    title_->setText(std::move(title));
    title_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    addSubview(title_);
    detail_ = std::make_shared<ui::Label>(graphics::Rect(10, 20, frame.size.width - 20, 22));
    detail_->setFont(graphics::Font::systemFont(11));
    detail_->setTextColor(graphics::Color::gray(0.85f));
    detail_->setBackgroundColor(graphics::Color::clear());
    detail_->setAdjustsFontSizeToFitWidth(true);
    detail_->setText(std::move(detail));
    detail_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    addSubview(detail_);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget([this](ui::GestureRecognizer& r) {
        if (r.state() == ui::GestureRecognizerState::Ended) tapped();
    });
    // Needed so that gestureRecognizerShouldReceiveTouch is asked; otherwise a tap on an accessory
    // button would also count as a tap on the band.
    tap->setDelegate(this);
    addGestureRecognizer(tap);
}

// Climbs from the touched view to the notice, because a touch can land on a subview inside a
// button. A control anywhere on that path keeps the touch.
bool ZELDropdownNotice::gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) {
    for (ui::View* v = touch.view(); v && v != this; v = v->superview())
        if (dynamic_cast<ui::Control*>(v)) return false;
    return true;
}

// Null takes the present accessory away, and the layout asked for at the end gives the labels
// their width back.
void ZELDropdownNotice::setAccessoryView(std::shared_ptr<ui::View> view) {
    if (accessory_) accessory_->removeFromSuperview();
    accessory_ = std::move(view);
    if (accessory_) addSubview(accessory_);
    setNeedsLayout();
}

// In a band 320 wide and 44 high, an accessory of 70 by 30 goes to x 245, y 7. The labels then end
// at 237, so from x 10 they are 227 wide; without an accessory they are 300.
void ZELDropdownNotice::layoutSubviews() {
    ui::View::layoutSubviews();
    const graphics::Rect b = bounds();
    float right = b.width() - 10;
    if (accessory_) {
        graphics::Rect f = accessory_->frame();
        f.origin = {b.width() - 5 - f.width(), std::floor((b.height() - f.height()) / 2)};
        accessory_->setFrame(f);
        right = f.minX() - 8;
    }
    for (ui::Label* label : {title_.get(), detail_.get()}) {
        graphics::Rect f = label->frame();
        // A wide accessory in a narrow band could make this negative, hence the floor of zero.
        f.size.width = std::max(0.f, right - f.minX());
        label->setFrame(f);
    }
}

// The frame and starting alpha are set outside the animation, so only the alpha is animated.
// Calling it again with the same parent moves the notice and does not add it twice.
void ZELDropdownNotice::showInView(ui::View& parent, graphics::Rect frame, bool animated) {
    if (superview() != &parent) parent.addSubview(shared_from_this());
    setFrame(frame);
    setAlpha(animated ? 0 : 1);
    if (animated) ui::View::animate(0.3, [this] { setAlpha(1); });
}

void ZELDropdownNotice::hide(bool animated) {
    if (!animated) {
        removeFromSuperview();
        return;
    }
    // The completion block owns the notice, so it outlives the fade even if its owner lets go
    // meanwhile. It stays in its parent until the fade ends.
    auto self = shared_from_this();
    ui::View::animate(0.3, 0, 0, [this] { setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
}

// Without a delegate a tap hides the notice; a delegate that returns false keeps it up.
void ZELDropdownNotice::tapped() {
    if (!delegate_ || delegate_->dropdownViewShouldHide(*this)) hide(true);
}

ZELToastView::ZELToastView(const std::string& text) {
    setBackgroundColor(graphics::Color::rgb(0, 0, 0, 0.75f));
    layer().setCornerRadius(6);
    // Touches go to the views beneath while the toast is up.
    setUserInteractionEnabled(false);
    label_ = std::make_shared<ui::Label>();
    label_->setFont(graphics::Font::systemFont(14));
    label_->setTextColor(graphics::Color::white());
    label_->setBackgroundColor(graphics::Color::clear());
    label_->setTextAlignment(graphics::TextAlignment::Center);
    // Zero means no limit on lines, so long text wraps and show() can make the toast taller.
    label_->setNumberOfLines(0);
    label_->setText(text);
    addSubview(label_);
}

// In a parent of 320 by 480 the toast is 300 wide and the text is measured at 280. Text 17 high
// gives a toast 33 high at x 10, y 387, which leaves 60 points below it. The margins that flex
// keep it centred and at that distance from the bottom when the parent resizes.
std::shared_ptr<ZELToastView> ZELToastView::show(ui::View& parent, const std::string& text) {
    auto toast = std::make_shared<ZELToastView>(text);
    const graphics::Size area = parent.bounds().size;
    const float width = std::min(300.0f, area.width - 20);
    const graphics::Size fit = toast->label_->sizeThatFits({width - 20, 200});
    const float height = fit.height + 16;
    toast->setFrame(graphics::Rect((area.width - width) / 2, area.height - height - 60, width, height));
    toast->label_->setFrame(graphics::Rect(10, 8, width - 20, fit.height));
    toast->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                               ui::ViewAutoresizingFlexibleTopMargin);
    parent.addSubview(toast);
    // The timer holds the toast weakly, so a toast already removed and released is not kept alive
    // for it, and the timer then does nothing.
    std::weak_ptr<ZELToastView> weak = toast;
    foundation::Timer::scheduledTimerWithTimeInterval(kDuration, false, [weak](foundation::Timer&) {
        if (auto t = weak.lock()) t->removeFromSuperview();
    });
    return toast;
}
