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

// A kid without a name of its own is a widget of its parent and shares its value; a kid with
// its own /T is a field of its own.
bool ZELFormFieldText::sharesParentValue() const {
    return dynamic_cast<ZELFormFieldText*>(parent_) && !ownValue("T");
}

// Kids that share the value: those without a name of their own, and those with one but
// without their own value (/V and /RV are inherited), with their kids in turn.
void ZELFormFieldText::mirrorToChildren(const std::optional<std::string>& value, bool rich) {
    for (const auto& child : children_) {
        auto text = dynamic_cast<ZELFormFieldText*>(child.get());
        if (!text || !(text->sharesParentValue() || !text->ownValue(rich ? "RV" : "V"))) continue;
        if (rich)
            text->setRichText(value);
        else
            text->setFieldValue(value);
        // A widget kid that holds a copy of the value (as some generators write) holds the new one.
        if (const char* key = rich ? "RV" : "V"; text->sharesParentValue() && text->ownValue(key))
            text->setOwnValue(value ? foundation::str(*value) : nullptr, key);
        text->mirrorToChildren(value, rich);
    }
}

void ZELFormFieldText::setContent(const std::optional<std::string>& value) {
    std::lock_guard lock(form_->lock());
    if (sharesParentValue()) {
        auto parentText = static_cast<ZELFormFieldText*>(parent_);
        parentText->setContent(value);
        parentText->mirrorToChildren(value, false);
    } else {
        if (value ? *value == content_ : !ownValue("V")) return;
        setOwnValue(value ? foundation::str(*value) : nullptr, "V");
        form_->updateXFADatasetsWithName(partialName_.value_or(""), value.value_or(""));
        content_ = value.value_or("");
        fieldValue_ = value ? foundation::str(*value) : nullptr;
        mirrorToChildren(value, false);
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
    if (sharesParentValue()) {
        auto parentText = static_cast<ZELFormFieldText*>(parent_);
        parentText->setRichTextContent(value);
        parentText->mirrorToChildren(value, true);
    } else {
        setOwnValue(value ? foundation::str(*value) : nullptr, "RV");
        form_->updateXFADatasetsWithName(partialName_.value_or(""), value.value_or(""));
        richTextContent_ = value.value_or("");
        mirrorToChildren(value, true);
    }
    modified_ = true;
}

void ZELFormFieldText::resetValue() {
    std::lock_guard lock(form_->lock());
    const std::optional<std::string> defaultText = form_->textOfValue(defaultValue_);
    // A rich text field resets both its plain and its rich value.
    if (richText_) {
        setRichTextContent(defaultText);
        mirrorToChildren(defaultText, true);
    }
    setContent(defaultText);
    mirrorToChildren(defaultText, false);
}

void ZELFormFieldText::formatDisplayedValue() {
    ZELFormField::formatDisplayedValue();
    if (foundation::isMainThread() || formatJS_.empty()) needReformat_ = false;
}

std::string ZELFormFieldText::formattedContent() {
    // Formatting runs scripts, which run on the main thread only: off it, the reader waits for
    // the main thread to format (never holding the lock while it waits), unless the form was
    // made from the store.
    if (!foundation::isMainThread() && !formatJS_.empty() && !form_->asStored()) {
        form_->awaitDocumentScripts();
        bool stale;
        {
            std::lock_guard lock(form_->lock());
            stale = needReformat_;
        }
        if (stale) {
            auto keep = form_->shared_from_this();
            ZELForm::runOnMainThread([keep, this] {
                std::lock_guard lock(keep->lock());
                if (needReformat_) formatDisplayedValue();
            });
        }
    }
    std::lock_guard lock(form_->lock());
    if (needReformat_) formatDisplayedValue();
    if (formatJS_.empty()) return content_;
    // A form made from the store runs no script here: it shows what the window showed.
    if (needReformat_) return form_->asStored() ? form_->storedShownText(*this, content_).value_or(content_) : content_;
    return formattedValue_ ? *formattedValue_ : content_;
}

void ZELFormFieldText::runCalculateScript() {
    if (calcJS_.empty() || !jsEngine_) return;
    ZELJSEvent& event = ZELJSEvent::beginEventWithTarget(this);
    jsEngine_->run(calcJS_);
    const bool changed = event.valueChanged();
    const std::optional<std::string> value = event.valueText();
    ZELJSEvent::commitEvent();
    if (changed) setContent(value);
}
