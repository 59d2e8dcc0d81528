#pragma once
#include "forms/ZELFormWidget.h"

class ZELFormFieldButton;

// Push button, check box or radio button.
class ZELFormWidgetButton : public ZELFormWidget {
public:
    ZELFormWidgetButton(ZELFormFieldButton* field, std::shared_ptr<ZELPDFAnnotation> annot);

    int btnType() const;
    // The field's appearance state equals its state and is not Off (never for push buttons).
    bool isSelected() const;
    void setState(bool on);
    void setAppearanceState(const std::string& state);
    // The first key of /AP /N other than Off, in file order; Yes when none.
    const std::string& onStr() const { return onStr_; }

protected:
    void drawInSavedContext(graphics::Context& context, bool hightlight, bool flatterning) override;

private:
    void drawPushButton(graphics::Context& context);
    void drawRadioButton(graphics::Context& context);
    void drawCheckBox(graphics::Context& context);

    ZELFormFieldButton* parent_;
    std::string onStr_ = "Yes";
    bool hasOffAppearance_ = false;  // /AP /N holds an Off state
};
