#pragma once
// Push buttons, check boxes and radio buttons: the value is an appearance-state name. A radio
// group keeps its value in the group's /V and /AS; each kid's /AS names its own state.

#include "forms/ZELFormField.h"

enum ZELFormButtonType { ZELFormButtonTypeCheck = 0, ZELFormButtonTypePush = 1, ZELFormButtonTypeRadio = 2 };

class ZELFormFieldButton : public ZELFormField {
public:
    ZELFormFieldButton(const foundation::ObjectPtr& dict, ZELForm* form, ZELFormField* parent);

    void setupWithDictionary() override;
    void resetValue() override;

    // The own value, else the parent button's state; nullopt when none.
    std::optional<std::string> getState() const;
    // False when refused (read-only, push button, Off on a group that needs one on).
    bool setState(const foundation::ObjectPtr& state);
    bool setState(const std::string& state);
    // Writes /AS and /V of the own dictionary and the datasets.
    void updateState(const std::string& state);
    std::optional<std::string> getAppearanceState() const;
    void setAppearanceState(const std::string& state);

    int btnType() const { return btnType_; }
    bool noAllOff() const { return noAllOff_; }

private:
    int btnType_ = ZELFormButtonTypeCheck;
    bool noAllOff_ = false;
};
