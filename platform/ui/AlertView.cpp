#include "platform/ui/AlertView.h"

#include <algorithm>

namespace ui {

namespace {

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

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    if (cancelButtonTitle) {
        hasCancelButton_ = true;
        buttonTitles_.push_back(std::move(*cancelButtonTitle));
    }
    for (auto& t : otherButtonTitles) buttonTitles_.push_back(std::move(t));
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttonTitles_[static_cast<std::size_t>(index)];
}

void AlertView::show() {
    if (visible_) return;
    visible_ = true;
    // An alert owned elsewhere than by a shared pointer stays its owner's to keep alive.
    if (auto self = weak_from_this().lock()) shownAlerts().push_back(std::move(self));
}

void AlertView::dismissWithClickedButtonIndex(int buttonIndex, bool /*animated*/) {
    if (!visible_) return;
    visible_ = false;
    auto self = weak_from_this().lock();  // the registry may hold the last reference
    auto& alerts = shownAlerts();
    std::erase_if(alerts, [this](const std::shared_ptr<AlertView>& alert) { return alert.get() == this; });
    if (delegate_) delegate_->alertViewDidDismissWithButtonIndex(*this, buttonIndex);
}

void AlertView::selectButtonAtIndex(int buttonIndex) {
    if (!visible_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
    auto self = weak_from_this().lock();  // a delegate may drop its reference while answering
    if (delegate_) delegate_->alertViewClickedButtonAtIndex(*this, buttonIndex);
    dismissWithClickedButtonIndex(buttonIndex, true);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return shownAlerts(); }

}  // namespace ui
