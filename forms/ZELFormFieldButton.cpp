/*
 * Keeps a button field's kind and state in step with its dictionary, its parent group and its
 * widget kids. setupWithDictionary reads the kind and the field's own value. A state change or a
 * reset on a widget of a group is handed up to that group, whose updateState writes the value and
 * the kids' appearance states. These writes hold the form's lock, and the nested calls take it
 * again on the same thread, so it has to be recursive.
 */
#include "forms/ZELFormFieldButton.h"

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormWidgetButton.h"
#include "platform/foundation/Values.h"

using foundation::cast;

ZELFormFieldButton::ZELFormFieldButton(const foundation::ObjectPtr& dict, ZELForm* form, ZELFormField* parent)
    : ZELFormField(dict, form, parent, ZELFormFieldTypeButton) {}

void ZELFormFieldButton::setupWithDictionary() {
    ZELFormField::setupWithDictionary();
    noAllOff_ = false;
    auto number = cast<foundation::Number>(lookup("Ff"));
    const int64_t flags = number ? number->longLongValue() : 0;
    // The push bit is tested first, so 0x18000 is a push button, 0x8000 a radio button, and 0 or
    // no /Ff a check box.
    if (flags & 0x10000) {
        btnType_ = ZELFormButtonTypePush;
    } else if (flags & 0x8000) {
        btnType_ = ZELFormButtonTypeRadio;
        noAllOff_ = flags & 0x4000;
    } else {
        btnType_ = ZELFormButtonTypeCheck;
    }
    // Only the field's own /V is taken, so a kid without a copy has a null value here; getState
    // and updateState rely on that.
    fieldValue_ = btnType_ == ZELFormButtonTypePush ? nullptr : ownValue("V");
}

ZELFormFieldButton* ZELFormFieldButton::groupOfWidget() const {
    auto button = dynamic_cast<ZELFormFieldButton*>(parent_);
    return button && isWidgetOfParent() ? button : nullptr;
}

std::optional<std::string> ZELFormFieldButton::getState() const {
    // Asked before the own value, so a copy of /V held by a widget kid can't outvote the group.
    if (auto group = groupOfWidget()) return group->getState();
    if (const std::string* text = foundation::textOf(fieldValue_)) return *text;
    if (auto button = dynamic_cast<const ZELFormFieldButton*>(parent_)) return button->getState();
    return std::nullopt;
}

bool ZELFormFieldButton::setState(const foundation::ObjectPtr& state) {
    const std::string* text = foundation::textOf(state);
    return text && setState(*text);
}

bool ZELFormFieldButton::setState(const std::string& state) {
    std::lock_guard lock(form_->lock());
    if (readOnly_ || btnType_ == ZELFormButtonTypePush) return false;
    if (auto group = groupOfWidget()) {
        const bool changed = group->setState(state);
        if (changed) modified_ = true;
        return changed;
    }
    // Reached only past the hand-over to the group, so for a widget kid the group's flag decides,
    // not the kid's own.
    if (state == "Off" && noAllOff_) return false;
    modified_ = true;
    updateState(state);
    return true;
}

void ZELFormFieldButton::updateState(const std::string& state) {
    std::lock_guard lock(form_->lock());
    // What reads as the state already stays as it is, and a /V of its own goes where its parent's
    // gives the state. /AS chooses the appearance of the field's own widget: a field whose widgets
    // are kids gets none unless it has one.
    const auto reads = [&](const foundation::ObjectPtr& value) {
        const std::string* text = foundation::textOf(value);
        return text && *text == state;
    };
    if ((!widget_.empty() || ownValue("AS")) && !reads(ownValue("AS"))) setOwnValue(ZELNameObject::make(state), "AS");
    // With the parent's /V at Yes and an own /V at Off, setting Yes removes the own entry, while
    // setting Other writes it.
    if (!reads(lookup("V")))
        setOwnValue(parent_ && reads(parent_->lookup("V")) ? nullptr : ZELNameObject::make(state), "V");
    fieldValue_ = ZELNameObject::make(state);
    // Each widget kid shows its own on state where it is the value, else Off; a kid that holds
    // a copy of the value holds the new one.
    for (const auto& child : children_) {
        auto kid = std::dynamic_pointer_cast<ZELFormFieldButton>(child);
        auto widget = kid && kid->widgetCount() ? std::dynamic_pointer_cast<ZELFormWidgetButton>(kid->getWidgetAtIndex(0)) : nullptr;
        if (!widget || kid->groupOfWidget() != this) continue;
        // In a group set to 2, a kid whose on state is 1 gets Off and one whose on state is 2 gets
        // 2.
        widget->setAppearanceState(widget->onStr() == state ? state : std::string("Off"));
        if (kid->fieldValue_) {
            kid->setOwnValue(ZELNameObject::make(state), "V");
            kid->fieldValue_ = ZELNameObject::make(state);
        }
    }
    form_->updateXFADatasetsWithName(partialName_.value_or(""), state);
}

std::optional<std::string> ZELFormFieldButton::getAppearanceState() const {
    if (const std::string* text = foundation::textOf(ownValue("AS"))) return *text;
    return std::nullopt;
}

void ZELFormFieldButton::setAppearanceState(const std::string& state) {
    std::lock_guard lock(form_->lock());
    setOwnValue(ZELNameObject::make(state), "AS");
}

void ZELFormFieldButton::resetValue() {
    std::lock_guard lock(form_->lock());
    if (readOnly_ || btnType_ == ZELFormButtonTypePush) return;
    modified_ = true;
    // The group applies its own read-only flag and default value, not the kid's.
    if (auto group = groupOfWidget()) return group->resetValue();
    const std::string* text = foundation::textOf(defaultValue_);
    updateState(text ? *text : std::string("Off"));
}
