#include "forms/ZELFormFieldText.h"

#include <algorithm>

#include "forms/ZELForm.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "forms/ZELJSEvent.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Values.h"

using foundation::cast;

ZELFormFieldText::ZELFormFieldText(const foundation::ObjectPtr& dict, ZELForm* form, ZELFormField* parent)
    : ZELFormField(dict, form, parent, ZELFormFieldTypeText) {}

void ZELFormFieldText::setupWithDictionary() {
    ZELFormField::setupWithDictionary();
    auto number = cast<foundation::Number>(lookup("Ff"));
    const int64_t flags = number ? number->longLongValue() : 0;
    multiline_ = flags & 0x1000;
    password_ = flags & 0x2000;
    fileSelect_ = flags & 0x100000;
    doNotSpellCheck_ = flags & 0x400000;
    doNotScroll_ = flags & 0x800000;
    comb_ = flags & 0x1000000;
    richText_ = flags & 0x2000000;
    auto maxLen = cast<foundation::Number>(lookup("MaxLen"));
    maxLen_ = maxLen ? int(std::clamp<int64_t>(maxLen->longLongValue(), 0, 1 << 20)) : 0;
    content_ = lookupText("V").value_or("");
    richTextContent_ = lookupText("RV").value_or(content_);
    auto q = cast<foundation::Number>(lookup("Q"));
    const int64_t quadding = q ? q->longLongValue() : 0;
    textAlignment_ = quadding == 1 || quadding == 2 ? int(quadding) : 0;
}

void ZELFormFieldText::setContent(const std::optional<std::string>& value) {
    std::lock_guard lock(form_->lock());
    if (auto parentText = dynamic_cast<ZELFormFieldText*>(parent_)) {
        parentText->setContent(value);
        for (const auto& child : parentText->children_)
            if (auto text = dynamic_cast<ZELFormFieldText*>(child.get())) text->setFieldValue(value);
    } else {
        if (value ? *value == content_ : !ownValue("V")) return;
        setOwnValue(value ? foundation::str(*value) : nullptr, "V");
        form_->updateXFADatasetsWithName(partialName_.value_or(""), value.value_or(""));
        content_ = value.value_or("");
        fieldValue_ = value ? foundation::str(*value) : nullptr;
        for (const auto& child : children_)
            if (auto text = dynamic_cast<ZELFormFieldText*>(child.get())) text->setFieldValue(value);
    }
    modified_ = true;
    needReformat_ = true;
}

void ZELFormFieldText::setFieldValue(const std::optional<std::string>& value) {
    std::lock_guard lock(form_->lock());
    const std::string* held = foundation::textOf(fieldValue_);
    if (value && held && *held == *value) return;
    content_ = value.value_or("");
    fieldValue_ = value ? foundation::str(*value) : nullptr;
    needReformat_ = true;
}

void ZELFormFieldText::setRichText(const std::optional<std::string>& value) {
    std::lock_guard lock(form_->lock());
    richTextContent_ = value.value_or("");
}

void ZELFormFieldText::setRichTextContent(const std::optional<std::string>& value) {
    std::lock_guard lock(form_->lock());
    if (auto parentText = dynamic_cast<ZELFormFieldText*>(parent_)) {
        parentText->setRichTextContent(value);
        for (const auto& child : parentText->children_)
            if (auto text = dynamic_cast<ZELFormFieldText*>(child.get())) text->setRichText(value);
    } else {
        setOwnValue(value ? foundation::str(*value) : nullptr, "RV");
        form_->updateXFADatasetsWithName(partialName_.value_or(""), value.value_or(""));
        richTextContent_ = value.value_or("");
        for (const auto& child : children_)
            if (auto text = dynamic_cast<ZELFormFieldText*>(child.get())) text->setRichText(value);
    }
    modified_ = true;
}

void ZELFormFieldText::resetValue() {
    std::lock_guard lock(form_->lock());
    const std::optional<std::string> defaultText = form_->textOfValue(defaultValue_);
    // A rich text field resets both its plain and its rich value.
    if (richText_) setRichTextContent(defaultText);
    setContent(defaultText);
    for (const auto& child : children_) {
        auto text = dynamic_cast<ZELFormFieldText*>(child.get());
        if (!text) continue;
        if (richText_) text->setRichText(defaultText);
        text->setFieldValue(defaultText);
    }
}

void ZELFormFieldText::formatDisplayedValue() {
    ZELFormField::formatDisplayedValue();
    if (foundation::isMainThread() || formatJS_.empty()) needReformat_ = false;
}

std::string ZELFormFieldText::formattedContent() {
    std::lock_guard lock(form_->lock());
    if (needReformat_) formatDisplayedValue();
    if (formatJS_.empty() || needReformat_) return content_;
    return formattedValue_ ? *formattedValue_ : content_;
}

void ZELFormFieldText::runCalculateScript() {
    if (calcJS_.empty() || !jsEngine_) return;
    ZELJSEvent& event = ZELJSEvent::beginEventWithTarget(this);
    jsEngine_->runJS(calcJS_);
    const bool changed = event.valueChanged();
    const std::optional<std::string> value = event.valueText();
    ZELJSEvent::commitEvent();
    if (changed) setContent(value);
}
