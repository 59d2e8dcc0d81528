#include "forms/ZELFormField.h"

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "editing/values/ZELPDFColorValues.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "forms/ZELFormWidget.h"
#include "forms/ZELJSEvent.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Values.h"

using foundation::cast;

ZELFormField::ZELFormField(const foundation::ObjectPtr& dict, ZELForm* form, ZELFormField* parent, int type)
    : form_(form), type_(type), parent_(parent), objectDict_(dict) {}

ZELFormField::~ZELFormField() = default;

void ZELFormField::buildChildren(int depth) {
    auto dict = dictionary();
    if (!dict) return;
    if (auto kids = cast<foundation::Array>(dict->objectForKey("Kids"))) {
        if (depth >= ZELForm::kMaxFieldDepth) return;
        for (const auto& kid : *kids) {
            if (!cast<foundation::Dictionary>(kid) || !form_->markVisited(kid)) continue;
            if (auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(kid)) reference->setParent(objectDict_);
            if (auto child = form_->newFieldFromDict(kid, this, depth + 1)) children_.push_back(std::move(child));
        }
    } else if (const std::string* subtype = dict->textForKey("Subtype"); subtype && *subtype == "Widget") {
        createWidget();
    }
}

void ZELFormField::createWidget() {
    terminal_ = true;
    if (auto widget = ZELFormWidget::make(this)) widget_.push_back(std::move(widget));
}

std::shared_ptr<foundation::Dictionary> ZELFormField::dictionary() const {
    return cast<foundation::Dictionary>(objectDict_);
}

foundation::ObjectPtr ZELFormField::ownValue(std::string_view key) const {
    auto dict = dictionary();
    return dict ? dict->objectForKey(key) : nullptr;
}

void ZELFormField::setOwnValue(const foundation::ObjectPtr& value, std::string_view key) {
    if (auto dict = dictionary()) dict->setObject(value, key);
}

foundation::ObjectPtr ZELFormField::lookup(std::string_view key) const {
    for (const ZELFormField* field = this; field; field = field->parent_)
        if (auto value = field->ownValue(key)) return value;
    return nullptr;
}

std::optional<std::string> ZELFormField::lookupText(std::string_view key) const {
    return form_->textOfValue(lookup(key));
}

namespace {

std::optional<int64_t> integerOf(const foundation::ObjectPtr& value) {
    auto number = cast<foundation::Number>(value);
    if (!number) return std::nullopt;
    return number->isInteger() ? number->longLongValue() : int64_t(number->doubleValue());
}

// A script of an /AA entry: /JS as text or a stream's text.
std::string scriptOf(const ZELForm& form, const std::shared_ptr<foundation::Dictionary>& actions, const char* key) {
    auto action = actions ? cast<foundation::Dictionary>(actions->objectForKey(key)) : nullptr;
    if (!action) return {};
    return form.textOfValue(action->objectForKey("JS")).value_or("");
}

// A stream value becomes its text, a string loses its byte-order mark; anything else stays.
foundation::ObjectPtr valueAsRead(const ZELForm& form, const foundation::ObjectPtr& value) {
    if (cast<ZELStreamObject>(value) && std::dynamic_pointer_cast<ZELIndirectObject>(value)) {
        if (auto text = form.textOfValue(value)) return foundation::str(*text);
    }
    if (auto string = std::dynamic_pointer_cast<foundation::String>(value))
        return foundation::str(ZELForm::withoutByteOrderMark(string->value()));
    return value;
}

}  // namespace

void ZELFormField::setupWithDictionary() {
    const int64_t flags = integerOf(lookup("Ff")).value_or(0);
    if (flags & 1) readOnly_ = true;
    if (flags & 2) isRequired_ = true;
    if (flags & 4) noExport_ = true;
    if (integerOf(ownValue("F")).value_or(0) & 3) hidden_ = true;

    auto mk = cast<foundation::Dictionary>(ownValue("MK"));
    borderColor_ = mk ? ZELUIColorFromPDFColorArray(mk->objectForKeyAs<foundation::Array>("BC")) : std::nullopt;
    backgroundColor_ = mk ? ZELUIColorFromPDFColorArray(mk->objectForKeyAs<foundation::Array>("BG")) : std::nullopt;
    title_ = mk ? form_->textOfValue(mk->objectForKey("CA")).value_or("") : "";

    partialName_ = lookupText("T");
    alternateUiName_ = lookupText("TU");
    mappingName_ = lookupText("TM");
    fieldValue_ = valueAsRead(*form_, lookup("V"));
    defaultValue_ = valueAsRead(*form_, lookup("DV"));

    auto actions = cast<foundation::Dictionary>(lookup("AA"));
    formatJS_ = scriptOf(*form_, actions, "F");
    calcJS_ = scriptOf(*form_, actions, "C");
    validateJS_ = scriptOf(*form_, actions, "V");
    keyStrokeJS_ = scriptOf(*form_, actions, "K");
}

std::string ZELFormField::stringFromFieldType(int type) {
    switch (type) {
        case 0: return "Button";
        case 1: return "Text";
        case 2: return "Choise";
        default: return "Unknow";
    }
}

std::string ZELFormField::stringFromButtonType(int type) {
    switch (type) {
        case 0: return "Check";
        case 1: return "Push";
        case 2: return "Radio";
        default: return "Unknow";
    }
}

std::shared_ptr<ZELFormWidget> ZELFormField::getWidgetAtIndex(int index) const {
    return index >= 0 && index < widgetCount() ? widget_[index] : nullptr;
}

std::shared_ptr<ZELFormWidget> ZELFormField::findWidgetByIndirectObject(int num, int gen) const {
    if (terminal_) {
        for (const auto& widget : widget_) {
            auto object = widget->formAnnotObject();
            if (object && object->num() == num && object->gen() == gen) return widget;
        }
        return nullptr;
    }
    for (const auto& child : children_)
        if (auto found = child->findWidgetByIndirectObject(num, gen)) return found;
    return nullptr;
}

std::shared_ptr<ZELFormField> ZELFormField::findFieldByIndirectObject(int num, int gen) {
    for (const auto& child : children_) {
        auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(child->objectDict_);
        if (reference && reference->num() == num && reference->gen() == gen) return child;
        if (auto found = child->findFieldByIndirectObject(num, gen)) return found;
    }
    return nullptr;
}

std::string ZELFormField::fullName() const {
    const std::string parentName = parent_ ? parent_->fullName() : std::string();
    const bool ownName = ownValue("T") != nullptr;
    if (!ownName && parent_) return parentName;
    const std::string partial = partialName_.value_or("");
    return parentName.empty() ? partial : parentName + "." + partial;
}

std::vector<ZELFormField*> ZELFormField::getArray() {
    std::vector<ZELFormField*> fields;
    for (const auto& child : children_) fields.push_back(child.get());
    if (fields.empty()) fields.push_back(this);
    return fields;
}

bool ZELFormField::isNumberField() const { return keyStrokeJS_.rfind("AFNumber_Keystroke", 0) == 0; }

void ZELFormField::resetValue() {
    std::lock_guard lock(form_->lock());
    if (defaultValue_) {
        setOwnValue(defaultValue_, "V");
        form_->updateXFADatasetsWithName(partialName_.value_or(""), form_->textOfValue(defaultValue_).value_or(""));
    } else {
        setOwnValue(nullptr, "V");
        form_->updateXFADatasetsWithName(partialName_.value_or(""), "");
    }
    fieldValue_ = ownValue("V");
    modified_ = true;
}

void ZELFormField::formatDisplayedValue() {
    if (formatJS_.empty() || !jsEngine_ || !foundation::isMainThread()) return;
    ZELJSEvent& event = ZELJSEvent::beginEventWithTarget(this);
    jsEngine_->runJS(formatJS_);
    formattedValue_ = event.valueText();
    ZELJSEvent::commitEvent();
}
