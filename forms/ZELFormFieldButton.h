#pragma once
// Push buttons, check boxes and radio buttons: the value is an appearance-state name. A radio
// group keeps its value in the group's /V; each kid's /AS names its own state.

#include "forms/ZELFormField.h"

enum ZELFormButtonType { ZELFormButtonTypeCheck = 0, ZELFormButtonTypePush = 1, ZELFormButtonTypeRadio = 2 };

class ZELFormFieldButton : public ZELFormField {
public:
    ZELFormFieldButton(const foundation::ObjectPtr& dict, ZELForm* form, ZELFormField* parent);

    void setupWithDictionary() override;
    // To /DV, else Off, even in a group that needs one on (the flag refuses only a click's Off);
    // a widget kid resets its group.
    void resetValue() override;

    // A widget kid's (see groupOfWidget) the group's state; else the own value, else the parent
    // button's state; nullopt when none.
    std::optional<std::string> getState() const;
    // False when refused (read-only, push button, Off on a group that needs one on). A widget
    // kid sets its group's state.
    bool setState(const foundation::ObjectPtr& state);
    bool setState(const std::string& state);
    // Writes /V of the own dictionary (unless it reads so already) and its /AS where it is its own
    // widget or has one, the datasets, and each widget kid's /AS (its on state where that is the
    // state, else Off) and the /V a kid holds.
    void updateState(const std::string& state);
    // The parent button when this is one of its widgets rather than a field of its own
    // (isWidgetOfParent), whether or not it holds a copy of the group's /V; null otherwise. A
    // kid with a name of its own is a field of its own and keeps its own state.
    ZELFormFieldButton* groupOfWidget() const;
    std::optional<std::string> getAppearanceState() const;
    void setAppearanceState(const std::string& state);

    int btnType() const { return btnType_; }
    bool noAllOff() const { return noAllOff_; }

private:
    int btnType_ = ZELFormButtonTypeCheck;
    bool noAllOff_ = false;
};
