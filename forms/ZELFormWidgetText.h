#pragma once
#include "forms/ZELFormWidget.h"

class ZELFormFieldText;

// A text field's widget: plain, password, comb and rich text.
class ZELFormWidgetText : public ZELFormWidget {
public:
    ZELFormWidgetText(ZELFormFieldText* field, std::shared_ptr<ZELPDFAnnotation> annot);

    ZELFormFieldText* textField() const { return parent_; }
    // Refused for a read-only field.
    void setContent(const std::optional<std::string>& text);
    void setRichTextContent(const std::optional<std::string>& text);
    graphics::Rect borderRect() const override { return rect_.inset(-1, -1); }
    bool showsOtherThanValue() override;

protected:
    void drawInSavedContext(graphics::Context& context, bool hightlight, bool flatterning) override;

private:
    ZELFormFieldText* parent_;
};
