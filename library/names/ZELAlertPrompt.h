#pragma once
// An alert with one text field under its message (at (12, 45), 260 x 30): the cancel button
// first, OK second. The return key closes it as OK. Callers pass a message that leaves room
// for the field and set the field up further (secure entry for a password). Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"

class ZELAlertPrompt : public ui::AlertView, public ui::TextFieldDelegate {
public:
    static std::shared_ptr<ZELAlertPrompt> make(std::string title, std::string message, ui::AlertViewDelegate* delegate,
                                                std::string cancelButtonTitle, std::string okButtonTitle);
    ZELAlertPrompt(std::string title, std::string message, ui::AlertViewDelegate* delegate,
                   std::string cancelButtonTitle, std::string okButtonTitle);

    ui::TextField* textField() const { return textField_.get(); }
    void setTextField(std::shared_ptr<ui::TextField> field);
    std::string enteredText() const { return textField_ ? textField_->text() : std::string(); }
    // Shows the alert with the keyboard in its field.
    void show();

    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    std::shared_ptr<ui::TextField> textField_;
};
