/*
 * Holds a choice field's options with a selected mark on each, plus the typed text of a combo box,
 * and turns them into the field's value. setupWithDictionary fills both from the dictionary. The
 * methods that pick, toggle, type, clear or reset change the marks and the text under the form's
 * lock, then call updateSelection to write the result back. Typed text and marked options exclude
 * each other, so each of these edits clears the side it replaces.
 */
#include "forms/ZELFormFieldChoice.h"

#include "PDFEngines/model/ZELIndirectObject.h"
#include "forms/ZELForm.h"
#include "platform/foundation/Values.h"

using foundation::cast;

ZELFormFieldChoice::ZELFormFieldChoice(const foundation::ObjectPtr& dict, ZELForm* form, ZELFormField* parent)
    : ZELFormField(dict, form, parent, ZELFormFieldTypeChoice) {}

void ZELFormFieldChoice::setupWithDictionary() {
    ZELFormField::setupWithDictionary();
    choices_.clear();
    auto number = cast<foundation::Number>(lookup("Ff"));
    const int64_t flags = number ? number->longLongValue() : 0;
    combo_ = flags & 0x20000;
    edit_ = flags & 0x40000;
    multiselect_ = flags & 0x200000;
    doNotSpellCheck_ = flags & 0x400000;
    doCommitOnSelChange_ = flags & 0x4000000;
    // Noted at load because updateSelection removes /I when nothing is chosen; testing the
    // dictionary at write time would then leave /I out of the next selection too.
    writesIndices_ = ownValue("I") != nullptr;
    auto ti = cast<foundation::Number>(ownValue("TI"));
    topIndex_ = ti ? int(ti->intValue()) : 0;

    if (auto options = cast<foundation::Array>(lookup("Opt"))) {
        for (const auto& entry : *options) {
            if (auto text = form_->textOfValue(entry); text && !cast<foundation::Array>(entry)) {
                choices_.push_back({*text, *text, false});
            } else if (auto pair = cast<foundation::Array>(entry); pair && pair->count() >= 2) {
                auto exportValue = form_->textOfValue(pair->objectAtIndex(0));
                auto name = form_->textOfValue(pair->objectAtIndex(1));
                // The pair [US, United States] is stored as export value US with the shown name
                // United States. A pair with a half that gives no text adds no option.
                if (exportValue && name) choices_.push_back({*exportValue, *name, false});
            }
        }
    }
    editedChoice_.reset();
    if (auto text = form_->textOfValue(fieldValue_)) {
        for (auto& option : choices_) option.selected = option.exportValue == *text;
        // A combo box's value that is none of its options (another program's typed text) is
        // its text.
        if (combo_ && !text->empty() && numberOfSelectedChoice() == 0) editedChoice_ = *text;
    } else if (auto values = cast<foundation::Array>(fieldValue_)) {
        // Marks are only added here, which works because the options were just rebuilt unselected.
        // The order of the values in the array doesn't matter.
        for (auto& option : choices_)
            for (const auto& value : *values)
                if (const std::string* t = foundation::textOf(value); t && *t == option.exportValue) option.selected = true;
    }
}

int ZELFormFieldChoice::numberOfSelectedChoice() const {
    int count = 0;
    for (const auto& option : choices_) count += option.selected;
    return count;
}

std::optional<std::string> ZELFormFieldChoice::selectedChoice() const {
    // Typed text outranks the options, and an empty string counts as typed text; only a missing
    // one lets the options answer.
    if (combo_ && editedChoice_) return editedChoice_;
    for (const auto& option : choices_)
        if (option.selected) return option.optionName;
    return std::nullopt;
}

std::vector<std::string> ZELFormFieldChoice::selectedValues() const {
    if (combo_ && editedChoice_) return {*editedChoice_};
    std::vector<std::string> values;
    for (const auto& option : choices_)
        if (option.selected) values.push_back(option.exportValue);
    return values;
}

void ZELFormFieldChoice::updateSelection() {
    std::lock_guard lock(form_->lock());
    const std::vector<std::string> values = selectedValues();
    foundation::ObjectPtr value;
    std::string xfaText;
    if (values.size() == 1 || (combo_ && editedChoice_)) {
        value = foundation::str(values.front());
        xfaText = values.front();
    } else if (values.empty()) {
        // With nothing selected /V becomes an empty text rather than being removed, and the
        // datasets get an empty text too.
        value = foundation::str("");
    } else {
        auto array = foundation::Array::make();
        for (const auto& v : values) {
            array->addObject(foundation::str(v));
            // With A and C selected, /V is the array [A, C] and the datasets get A and C on two
            // lines.
            xfaText += (xfaText.empty() ? "" : "\n") + v;
        }
        value = array;
    }
    fieldValue_ = value;
    setOwnValue(value, "V");
    // Readers that honour /I show the options it names: it follows the value.
    if (writesIndices_) {
        auto indices = foundation::Array::make();
        // Options 0 and 2 selected give /I [0 2], in ascending order. Typed text stands for no
        // option, so the list stays empty and /I is removed.
        for (int i = 0; i < numberOfChoices() && !(combo_ && editedChoice_); ++i)
            if (choices_[std::size_t(i)].selected) indices->addObject(foundation::integer(i));
        setOwnValue(indices->count() > 0 ? indices : nullptr, "I");
    }
    form_->updateXFADatasetsWithName(partialName_.value_or(""), xfaText);
    modified_ = true;
}

void ZELFormFieldChoice::selectChoiceAtIndex(int index) {
    std::lock_guard lock(form_->lock());
    if (index < 0 || index >= numberOfChoices()) return;
    // In a multiselect field the pick is added to the options already selected.
    if (!multiselect_) unselectAll();
    editedChoice_.reset();  // a pick replaces the text
    choices_[index].selected = true;
    updateSelection();
}

void ZELFormFieldChoice::toggleSelectionChoiceAtIndex(int index) {
    std::lock_guard lock(form_->lock());
    if (index < 0 || index >= numberOfChoices()) return;
    editedChoice_.reset();
    // Switching off the last selected option is allowed and commits an empty value.
    choices_[index].selected = !choices_[index].selected;
    updateSelection();
}

// Clears the marks only: it takes no lock and writes nothing, so the caller holds the lock and
// calls updateSelection afterwards. deselectAll does the whole job.
void ZELFormFieldChoice::unselectAll() {
    for (auto& option : choices_) option.selected = false;
}

void ZELFormFieldChoice::deselectAll() {
    std::lock_guard lock(form_->lock());
    editedChoice_.reset();
    unselectAll();
    updateSelection();
}

void ZELFormFieldChoice::setEditedChoice(const std::optional<std::string>& text) {
    std::lock_guard lock(form_->lock());
    editedChoice_ = text;
    // The text replaces any picked option. Passing none leaves neither text nor selection, so an
    // empty value is written.
    unselectAll();
    updateSelection();
}

void ZELFormFieldChoice::resetValue() {
    std::lock_guard lock(form_->lock());
    // The default as a list of export values: text, a name, a stream's text or an array.
    std::vector<std::string> defaults;
    if (auto text = form_->textOfValue(defaultValue_)) {
        defaults.push_back(*text);
    } else if (auto array = cast<foundation::Array>(defaultValue_)) {
        for (const auto& element : *array)
            if (auto t = form_->textOfValue(element)) defaults.push_back(*t);
    }
    editedChoice_.reset();
    unselectAll();
    bool matched = false;
    for (auto& option : choices_) {
        for (const auto& d : defaults) {
            // For defaults [C, A] and options A, B, C, a multiselect field selects A and C. Any
            // other field stops at the first match in option order, A.
            if (option.exportValue != d || (matched && !multiselect_)) continue;
            option.selected = true;
            matched = true;
        }
    }
    // A combo box default that matches no option comes back as typed text, as it does for /V at
    // load.
    if (!matched && combo_ && !defaults.empty() && !defaults.front().empty()) editedChoice_ = defaults.front();
    updateSelection();
}
