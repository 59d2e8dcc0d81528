#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/TextField.h"

namespace ui {

namespace {

constexpr float margin = 12;
constexpr float buttonHeight = 43;

// Holds each visible alert until it is dismissed.
std::vector<std::shared_ptr<AlertView>>& shownAlerts() {
    static std::vector<std::shared_ptr<AlertView>> alerts;
    return alerts;
}

}  // namespace

std::shared_ptr<AlertView> AlertView::make(std::string title, std::string message, AlertViewDelegate* delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles) {
    return std::make_shared<AlertView>(std::move(title), std::move(message), delegate, std::move(cancelButtonTitle),
                                       std::move(otherButtonTitles));
}

std::shared_ptr<AlertView> AlertView::showWithBlocks(std::string title, std::string message,
                                                     std::optional<std::string> cancelButtonTitle,
                                                     std::vector<std::string> otherButtonTitles,
                                                     std::function<void(int)> onDismiss, std::function<void()> onCancel) {
    auto alert = make(std::move(title), std::move(message), nullptr, std::move(cancelButtonTitle),
                      std::move(otherButtonTitles));
    alert->onDismiss_ = std::move(onDismiss);
    alert->onCancel_ = std::move(onCancel);
    alert->show();
    return alert;
}

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View({0, 0, width, 0}), title_(std::move(title)), message_(std::move(message)), delegate_(delegate),
      titleLabel_(std::make_shared<Label>()), messageLabel_(std::make_shared<Label>()) {
    setOpaque(false);
    setContentMode(ViewContentModeRedraw);
    if (cancelButtonTitle) {
        cancelIndex_ = 0;
        buttonTitles_.push_back(std::move(*cancelButtonTitle));
    }
    for (auto& t : otherButtonTitles) buttonTitles_.push_back(std::move(t));
    for (auto* l : {titleLabel_.get(), messageLabel_.get()}) {
        l->setTextColor(graphics::Color::white());
        l->setTextAlignment(graphics::TextAlignment::Center);
        l->setNumberOfLines(0);
    }
    titleLabel_->setFont(graphics::Font::boldSystemFont(18));
    messageLabel_->setFont(graphics::Font::systemFont(16));
    titleLabel_->setText(title_);
    messageLabel_->setText(message_);
    addSubview(titleLabel_);
    addSubview(messageLabel_);
    rebuildButtons();
    setFrame({0, 0, width, preferredHeight()});
}

AlertView::~AlertView() {
    for (auto& f : fields_) f->setDelegate(nullptr);
}

void AlertView::setTitle(std::string title) {
    title_ = std::move(title);
    titleLabel_->setText(title_);
    setNeedsLayout();
}

void AlertView::setMessage(std::string message) {
    message_ = std::move(message);
    messageLabel_->setText(message_);
    setNeedsLayout();
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
    for (auto& f : fields_) f->removeFromSuperview();
    fields_.clear();
    int count = style == AlertViewStyle::Default ? 0 : style == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        auto f = std::make_shared<TextField>();
        f->setBorderStyle(TextBorderStyle::Line);
        f->setBackgroundColor(graphics::Color::white());
        f->setFont(graphics::Font::systemFont(16));
        f->setSecureTextEntry(style == AlertViewStyle::SecureTextInput || i == 1);
        f->addHandler([this](Control&) { pressButton(defaultButtonIndex()); }, ControlEventEditingDidEndOnExit);
        fields_.push_back(f);
        addSubview(f);
    }
    setNeedsLayout();
}

TextField* AlertView::textFieldAtIndex(int index) const {
    return index >= 0 && index < static_cast<int>(fields_.size()) ? fields_[index].get() : nullptr;
}

int AlertView::addButtonWithTitle(std::string title) {
    buttonTitles_.push_back(std::move(title));
    rebuildButtons();
    return numberOfButtons() - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttonTitles_[static_cast<std::size_t>(index)];
}

int AlertView::firstOtherButtonIndex() const {
    int first = cancelIndex_ == 0 ? 1 : 0;
    return first < numberOfButtons() ? first : -1;
}

int AlertView::safeButtonIndex() const {
    const int n = numberOfButtons();
    if (safeIndex_ >= 0 && safeIndex_ < n && safeIndex_ != destructiveIndex_) return safeIndex_;
    if (cancelIndex_ >= 0 && cancelIndex_ != destructiveIndex_) return cancelIndex_;
    if (n == 2 && (destructiveIndex_ == 0 || destructiveIndex_ == 1)) return 1 - destructiveIndex_;
    if (n == 1 && destructiveIndex_ != 0) return 0;
    return -1;
}

int AlertView::defaultButtonIndex() const {
    const int safe = safeButtonIndex();
    if (destructiveIndex_ >= 0 && destructiveIndex_ < numberOfButtons()) return safe;
    if (safe < 0) return -1;
    const int first = firstOtherButtonIndex();
    return first >= 0 ? first : cancelIndex_;
}

void AlertView::pressButton(int index) {
    Button* button = buttonAtIndex(index);
    if (button && button->isEnabled() && index != destructiveIndex_) selectButtonAtIndex(index);
}

Button* AlertView::buttonAtIndex(int index) const {
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[index].get() : nullptr;
}

void AlertView::rebuildButtons() {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto b = std::make_shared<Button>(graphics::Rect{}, ButtonType::Custom);
        b->setTitle(buttonTitles_[static_cast<std::size_t>(i)], ControlStateNormal);
        b->titleLabel().setFont(i == cancelIndex_ ? graphics::Font::systemFont(18) : graphics::Font::boldSystemFont(18));
        b->addHandler([this, i](Control&) { selectButtonAtIndex(i); }, ControlEventTouchUpInside);
        buttons_.push_back(b);
        addSubview(b);
    }
    setNeedsLayout();
}

float AlertView::buttonsTop() const {
    float y = 16;
    if (!title_.empty()) y += titleLabel_->sizeThatFits({width - 2 * margin, 1000}).height + 6;
    if (!message_.empty()) y += messageLabel_->sizeThatFits({width - 2 * margin, 1000}).height + 6;
    y += static_cast<float>(fields_.size()) * 34;
    // Views a subclass added sit in the same band.
    for (auto& v : subviews()) {
        bool own = v == titleLabel_ || v == messageLabel_;
        for (auto& f : fields_) own = own || v == f;
        for (auto& b : buttons_) own = own || v == b;
        if (!own && !v->isHidden()) y = std::max(y, v->frame().maxY() + 6);
    }
    return y + 10;
}

float AlertView::preferredHeight() const {
    int n = numberOfButtons();
    float rows = n == 2 ? 1 : static_cast<float>(n);
    return buttonsTop() + rows * (buttonHeight + 8) + 8;
}

void AlertView::layoutSubviews() {
    float y = 16;
    float w = width - 2 * margin;
    if (!title_.empty()) {
        float h = titleLabel_->sizeThatFits({w, 1000}).height;
        titleLabel_->setFrame({margin, y, w, h});
        y += h + 6;
    }
    if (!message_.empty()) {
        float h = messageLabel_->sizeThatFits({w, 1000}).height;
        messageLabel_->setFrame({margin, y, w, h});
        y += h + 6;
    }
    for (auto& f : fields_) {
        f->setFrame({margin, y, w, 29});
        y += 34;
    }
    float top = buttonsTop();
    int n = numberOfButtons();
    for (int i = 0; i < n; ++i) {
        graphics::Rect r;
        if (n == 2) {
            // Side by side, the cancel button on the left.
            r = {margin + static_cast<float>(i) * (w / 2 + 4), top, w / 2 - 4, buttonHeight};
        } else {
            // Stacked, the cancel button last.
            int slot = i == cancelIndex_ ? n - 1 : (cancelIndex_ >= 0 && i > cancelIndex_ ? i - 1 : i);
            r = {margin, top + static_cast<float>(slot) * (buttonHeight + 8), w, buttonHeight};
        }
        buttons_[static_cast<std::size_t>(i)]->setFrame(r);
    }
    bool enableFirst = !delegate_ || delegate_->alertViewShouldEnableFirstOtherButton(*this);
    if (auto* first = buttonAtIndex(firstOtherButtonIndex())) first->setEnabled(enableFirst);
    float h = preferredHeight();
    if (bounds().size.height != h) {
        graphics::Point c = center();
        View::performWithoutAnimation([&] { setBounds({0, 0, width, h}); });
        setCenter(c);
    }
}

void AlertView::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Rect b = bounds();
    context.setFillColor(graphics::Color::rgb(0.1f, 0.17f, 0.35f, 0.94f));
    context.fillRect(b);
    context.setStrokeColor(graphics::Color::white());
    context.setLineWidth(2);
    context.strokeRect(b.inset(1, 1));
    context.setFillColor(graphics::Color::rgb(0.3f, 0.38f, 0.55f));
    for (auto& btn : buttons_) context.fillRect(btn->frame());
}

void AlertView::show() {
    if (visible_) return;
    auto self = std::static_pointer_cast<AlertView>(weak_from_this().lock());
    if (delegate_) delegate_->willPresentAlertView(*this);
    visible_ = true;
    // An alert owned elsewhere than by a shared pointer stays its owner's to keep alive, and
    // is not put on screen.
    if (!self) {
        if (delegate_) delegate_->didPresentAlertView(*this);
        return;
    }
    shownAlerts().push_back(self);
    overlay_ = Overlay::show(graphics::Color::gray(0, 0.4f), true);
    if (overlay_) {
        layoutIfNeeded();
        graphics::Size s = overlay_->bounds().size;
        View::performWithoutAnimation([&] {
            setFrame({(s.width - width) / 2, (s.height - preferredHeight()) / 2, width, preferredHeight()});
        });
        // Kept centred when the interface is laid out again (a turn, a resized window).
        setAutoresizingMask(ViewAutoresizingFlexibleLeftMargin | ViewAutoresizingFlexibleRightMargin |
                            ViewAutoresizingFlexibleTopMargin | ViewAutoresizingFlexibleBottomMargin);
        overlay_->addSubview(self);
        std::weak_ptr<AlertView> weak = self;
        overlay_->setReturnKey([weak] {
            if (auto alert = weak.lock()) alert->pressButton(alert->defaultButtonIndex());
        });
        overlay_->setEscapeKey([weak] {
            if (auto alert = weak.lock()) alert->pressButton(alert->safeButtonIndex());
        });
        if (!fields_.empty()) fields_.front()->becomeFirstResponder();
    }
    std::weak_ptr<AlertView> weak = self;
    foundation::RunLoop::main().addTimer(0.2, 0, [weak] {
        if (auto a = weak.lock(); a && a->visible_ && a->delegate_) a->delegate_->didPresentAlertView(*a);
    });
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex, bool) {
    if (!visible_) return;
    auto self = weak_from_this().lock();  // the registry may hold the last reference
    if (delegate_) delegate_->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
    visible_ = false;
    for (auto& f : fields_)
        if (f->isFirstResponder()) f->resignFirstResponder();
    if (overlay_) {
        removeFromSuperview();
        overlay_->dismiss();
        overlay_.reset();
    }
    auto& alerts = shownAlerts();
    std::erase_if(alerts, [this](const std::shared_ptr<AlertView>& alert) { return alert.get() == this; });
    if (delegate_) delegate_->alertViewDidDismissWithButtonIndex(*this, buttonIndex);
    if (buttonIndex == cancelIndex_) {
        if (onCancel_) onCancel_();
    } else if (onDismiss_ && buttonIndex >= 0 && buttonIndex < numberOfButtons()) {
        onDismiss_(buttonIndex - (cancelIndex_ >= 0 && buttonIndex > cancelIndex_ ? 1 : 0));
    }
}

void AlertView::selectButtonAtIndex(int buttonIndex) {
    if (!visible_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
    auto self = weak_from_this().lock();  // a delegate may drop its reference while answering
    if (delegate_) delegate_->alertViewClickedButtonAtIndex(*this, buttonIndex);
    dismissWithClickedButtonIndex(buttonIndex, true);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shownAlerts(); }

}  // namespace ui
