#pragma once
// Combo boxes and list boxes: the value is the export value of the selected option, or the
// export values of the selected options. A combo box whose value is none of its options holds
// that value as its text (editedChoice) until an option is picked.

#include "forms/ZELFormField.h"

struct ZELChoiceOption {
    std::string exportValue;
    std::string optionName;
    bool selected = false;
};

class ZELFormFieldChoice : public ZELFormField {
public:
    ZELFormFieldChoice(const foundation::ObjectPtr& dict, ZELForm* form, ZELFormField* parent);

    void setupWithDictionary() override;
    void resetValue() override;

    // Index operations expect 0 <= index < numberOfChoices().
    std::string choiceAtIndex(int index) const { return choices_[index].optionName; }
    std::string exportValueAtIndex(int index) const { return choices_[index].exportValue; }
    bool isSelectedChoiceAtIndex(int index) const { return choices_[index].selected; }
    int numberOfChoices() const { return int(choices_.size()); }
    int numberOfSelectedChoice() const;
    // A combo box's text, else the first selected option's name.
    std::optional<std::string> selectedChoice() const;
    const std::vector<ZELChoiceOption>& choices() const { return choices_; }

    void selectChoiceAtIndex(int index);
    void toggleSelectionChoiceAtIndex(int index);
    void unselectAll();
    void deselectAll();
    void setEditedChoice(const std::optional<std::string>& text);
    // Writes the selection into /V and the datasets, and the chosen options' indices into /I
    // where the field has one (none chosen, none left).
    void updateSelection();
    // The selected export values, in option order (a combo box's text alone when it has one).
    std::vector<std::string> selectedValues() const;

    bool edit() const { return edit_; }
    bool combo() const { return combo_; }
    bool multiselect() const { return multiselect_; }
    bool doNotSpellCheck() const { return doNotSpellCheck_; }
    bool doCommitOnSelChange() const { return doCommitOnSelChange_; }
    int topIndex() const { return topIndex_; }
    const std::optional<std::string>& editedChoice() const { return editedChoice_; }

private:
    std::vector<ZELChoiceOption> choices_;
    bool edit_ = false;
    bool combo_ = false;
    bool multiselect_ = false;
    bool doNotSpellCheck_ = false;
    bool doCommitOnSelChange_ = false;
    int topIndex_ = 0;
    bool writesIndices_ = false;  // the field had /I
    std::optional<std::string> editedChoice_;
};
