#pragma once
#include "forms/ZELFormWidget.h"

class ZELFormFieldChoice;

// A combo box or list box.
class ZELFormWidgetChoice : public ZELFormWidget {
public:
    ZELFormWidgetChoice(ZELFormFieldChoice* field, std::shared_ptr<ZELPDFAnnotation> annot);

    ZELFormFieldChoice* choiceField() const { return parent_; }
    bool listBox() const;
    bool checkRange(int index) const;
    // Changes are passed on when the field is not read-only and the index is in range.
    void selectChoiceAtIndex(int index);
    void toggleSelectionChoiceAtIndex(int index);
    void deselectAll();
    void setEditedChoice(const std::optional<std::string>& text);
    bool isSelectedChoiceAtIndex(int index) const;
    std::optional<std::string> choiceAtIndex(int index) const;
    std::optional<std::string> exportValueAtIndex(int index) const;

protected:
    void drawInSavedContext(graphics::Context& context, bool hightlight, bool flatterning) override;

private:
    void drawComboBox(graphics::Context& context, bool flatterning);
    void drawListBox(graphics::Context& context, bool flatterning);

    ZELFormFieldChoice* parent_;
};
