/*
 * Adds a text field to an alert and makes the return key act as its OK button. The constructor
 * installs a default field through setTextField, which also serves callers that swap in their own,
 * so whichever field is current has this alert as its delegate.
 */
#include "library/names/ZELAlertPrompt.h"

std::shared_ptr<ZELAlertPrompt> ZELAlertPrompt::make(std::string title, std::string message,
                                                     ui::AlertViewDelegate* delegate, std::string cancelButtonTitle,
                                                     std::string okButtonTitle) {
    return std::make_shared<ZELAlertPrompt>(std::move(title), std::move(message), delegate,
                                            std::move(cancelButtonTitle), std::move(okButtonTitle));
}

ZELAlertPrompt::ZELAlertPrompt(std::string title, std::string message, ui::AlertViewDelegate* delegate,
                               std::string cancelButtonTitle, std::string okButtonTitle)
    : ui::AlertView(std::move(title), std::move(message), delegate, std::move(cancelButtonTitle),
                    {std::move(okButtonTitle)}) {
    auto field = std::make_shared<ui::TextField>(graphics::Rect(12, 45, 260, 30));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setKeyboardType(ui::KeyboardType::Default);
    field->setBackgroundColor(graphics::Color::white());
    setTextField(std::move(field));
}

// The old field is unhooked before the new one is stored, so it can no longer report to this
// alert. Null is accepted: the alert then has no field and enteredText() is empty.
void ZELAlertPrompt::setTextField(std::shared_ptr<ui::TextField> field) {
    if (textField_) {
        textField_->setDelegate(nullptr);
        textField_->removeFromSuperview();
    }
    textField_ = std::move(field);
    if (!textField_) return;
    textField_->setDelegate(this);
    addSubview(textField_);
}

void ZELAlertPrompt::show() {
    ui::AlertView::show();
    if (textField_) textField_->becomeFirstResponder();
}

// Cancel is button 0, which makes OK button 1.
bool ZELAlertPrompt::textFieldShouldReturn(ui::TextField&) {
    // As a tap on OK, so delegates answering either the click or the dismissal hear it.
    selectButtonAtIndex(1);
    return true;
}
