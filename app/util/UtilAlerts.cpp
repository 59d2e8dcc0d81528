#include "app/util/Util.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/AlertView.h"

using foundation::localizedString;

namespace {

void showAlert(std::string title, const std::string& message, ui::AlertViewDelegate* delegate, std::string cancel,
               std::vector<std::string> others, int tag, int destructive = -1) {
    auto alert = ui::AlertView::make(std::move(title), message, delegate, std::move(cancel), std::move(others));
    alert->setTag(tag);
    alert->setDestructiveButtonIndex(destructive);
    alert->show();
}

}  // namespace

void Util::displayAlertWithMessage(const std::string& message, const std::string& andTitle, int tag) {
    showAlert(andTitle, message, nullptr, localizedString("OK"), {}, tag);
}

void Util::displayAlertWithMessage(const std::string& message, int tag) {
    showAlert(localizedString("Lumora Pro"), message, nullptr, localizedString("OK"), {}, tag);
}

void Util::displayAlertWithMessage(const std::string& message, ui::AlertViewDelegate* delegateObj, int tag) {
    showAlert(localizedString("Lumora Pro"), message, delegateObj, localizedString("OK"), {}, tag);
}

void Util::displayConfirmWithMessage(const std::string& message, ui::AlertViewDelegate* delegateObj, int tag) {
    showAlert(localizedString("Lumora Pro"), message, delegateObj, localizedString("Yes"), {localizedString("No")},
              tag, 0);
}
