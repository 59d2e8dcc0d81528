/*
 * Builds one node of the field tree from a PDF dictionary and answers questions about it.
 * buildChildren first creates the kids or the widget, then setupWithDictionary copies flags,
 * names, values and scripts into members, taking inheritable keys from the nearest ancestor that
 * has them. Names and terminal fields are worked out from the dictionaries on demand, because a
 * kid may be a field of its own or just another widget of its parent. Colour edits go back into
 * the dictionaries under the form's lock, while formatting runs a script and only replaces the
 * displayed text.
 */
#include "forms/ZELFormField.h"

#include <cctype>
#include <optional>
#include <utility>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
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

// A /Kids array decides first: a dictionary that has one, even an empty one, never gets a widget
// here, whatever its /Subtype. At the depth limit the field stays without children and is not
// terminal.
void ZELFormField::buildChildren(int depth) {
    auto dict = dictionary();
    if (!dict) return;
    if (auto kids = cast<foundation::Array>(dict->objectForKey("Kids"))) {
        if (depth >= ZELForm::kMaxFieldDepth) return;
        for (const auto& kid : *kids) {
            // markVisited records the kid, so a /Kids loop, or a kid listed twice, is built only
            // the first time it is met. Entries that are not dictionaries are skipped before being
            // recorded.
            if (!cast<foundation::Dictionary>(kid) || !form_->markVisited(kid)) continue;
            // The parent link is set before newFieldFromDict runs, so lookups that follow the
            // links of indirect objects can already climb from the kid while it is being built.
            if (auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(kid)) reference->setParent(objectDict_);
            if (auto child = form_->newFieldFromDict(kid, this, depth + 1)) children_.push_back(std::move(child));
        }
    } else if (const std::string* subtype = dict->textForKey("Subtype"); subtype && *subtype == "Widget") {
        createWidget();
    }
}

void ZELFormField::createWidget() {
    // Set even when no widget could be made, so a terminal field may have an empty widget list.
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

// The nearest dictionary wins, starting with this one. The climb follows parent_, the tree as
// built from /Kids, and does not read the file's /Parent entries.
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
    // A real number is cut toward zero, so 3.7 reads as 3.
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
    // The first cast tells that the value is a stream, the second that it is held through an
    // indirect object. A stream whose text cannot be read falls through and is returned as it is.
    if (cast<ZELStreamObject>(value) && std::dynamic_pointer_cast<ZELIndirectObject>(value)) {
        if (auto text = form.textOfValue(value)) return foundation::str(*text);
    }
    if (auto string = std::dynamic_pointer_cast<foundation::String>(value))
        return foundation::str(ZELForm::withoutByteOrderMark(string->value()));
    return value;
}

}  // namespace

void ZELFormField::setupWithDictionary() {
    // /Ff is inherited as a whole, not bit by bit: a kid with its own /Ff 0 is not read-only under
    // a parent with 1. A value of 3 sets both read-only and required.
    const int64_t flags = integerOf(lookup("Ff")).value_or(0);
    if (flags & 1) readOnly_ = true;
    if (flags & 2) isRequired_ = true;
    if (flags & 4) noExport_ = true;
    // /F holds the annotation flags and is read from this dictionary only. Bits 1 (invisible) and
    // 2 (hidden) both count as hidden; a value of 4, print alone, does not.
    if (integerOf(ownValue("F")).value_or(0) & 3) hidden_ = true;

    auto mk = cast<foundation::Dictionary>(ownValue("MK"));
    borderColor_ = mk ? ZELUIColorFromPDFColorArray(mk->objectForKeyAs<foundation::Array>("BC")) : std::nullopt;
    backgroundColor_ = mk ? ZELUIColorFromPDFColorArray(mk->objectForKeyAs<foundation::Array>("BG")) : std::nullopt;
    title_ = mk ? form_->textOfValue(mk->objectForKey("CA")).value_or("") : "";

    // This lookup climbs too, so a kid without /T holds its ancestor's name here. Code that needs
    // to know whether the field has a name of its own must ask ownValue("T") instead.
    partialName_ = lookupText("T");
    alternateUiName_ = lookupText("TU");
    mappingName_ = lookupText("TM");
    fieldValue_ = valueAsRead(*form_, lookup("V"));
    defaultValue_ = valueAsRead(*form_, lookup("DV"));

    // The nearest /AA replaces those above it entirely: a kid whose /AA has only "K" gets no
    // format script from its parent. A missing script becomes an empty string.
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

// Searches the descendants depth first and never returns this field itself, so the caller must
// check a root separately.
std::shared_ptr<ZELFormField> ZELFormField::findFieldByIndirectObject(int num, int gen) {
    for (const auto& child : children_) {
        auto reference = std::dynamic_pointer_cast<ZELIndirectObject>(child->objectDict_);
        if (reference && reference->num() == num && reference->gen() == gen) return child;
        if (auto found = child->findFieldByIndirectObject(num, gen)) return found;
    }
    return nullptr;
}

bool ZELFormField::isWidgetOfParent() const {
    if (!parent_ || !terminal_) return false;
    const foundation::ObjectPtr name = ownValue("T");
    if (!name) return true;
    // A name that is present makes the kid a field of its own if it also has a /Parent entry.
    // Without one, it counts as a widget only when both names can be read as text and are equal.
    if (ownValue("Parent")) return false;
    const auto own = form_->textOfValue(name);
    const auto parents = form_->textOfValue(parent_->ownValue("T"));
    return own && parents && *own == *parents;
}

// A field "b" under a parent "a" answers "a.b", and an unnamed kid of "b" also answers "a.b". When
// the parent's full name is empty, the partial name stands alone without a leading dot.
std::string ZELFormField::fullName() const {
    const std::string parentName = parent_ ? parent_->fullName() : std::string();
    const bool ownName = ownValue("T") != nullptr;
    if ((!ownName || isWidgetOfParent()) && parent_) return parentName;
    const std::string partial = partialName_.value_or("");
    return parentName.empty() ? partial : parentName + "." + partial;
}

namespace {

// As soon as one kid is a field of its own, only such kids are followed and the unnamed ones
// beside it are left out. With none, the field itself is the terminal one.
void collectTerminalFields(ZELFormField* field, std::vector<ZELFormField*>& out) {
    bool namedKids = false;
    for (const auto& child : field->children())
        if (child->ownValue("T") && !child->isWidgetOfParent()) {
            namedKids = true;
            collectTerminalFields(child.get(), out);
        }
    if (!namedKids) out.push_back(field);
}

// The dictionaries holding the widgets of a field and its kids, with their annotations.
void collectWidgetHolders(const ZELFormField* field, std::vector<const ZELFormField*>& out) {
    if (!field->widgets().empty()) out.push_back(field);
    for (const auto& child : field->children()) collectWidgetHolders(child.get(), out);
}

// The numbers before the last colour operator of a DA string, and the operator: its start and end.
std::optional<std::pair<std::size_t, std::size_t>> colorOperatorSpan(const std::string& da) {
    std::vector<std::pair<std::size_t, std::size_t>> tokens;
    for (std::size_t i = 0; i < da.size();) {
        while (i < da.size() && std::isspace(static_cast<unsigned char>(da[i]))) ++i;
        const std::size_t start = i;
        while (i < da.size() && !std::isspace(static_cast<unsigned char>(da[i]))) ++i;
        if (i > start) tokens.emplace_back(start, i);
    }
    const auto isNumber = [&](std::size_t k) {
        const std::string t = da.substr(tokens[k].first, tokens[k].second - tokens[k].first);
        return !t.empty() && t.find_first_not_of("+-.0123456789") == std::string::npos;
    };
    // Searching from the end finds the last colour operator. In "/Helv 12 Tf 0 0 1 rg", "rg" is
    // token 6 and takes 3 operands, so the span runs from token 3 through the operator: "0 0 1
    // rg".
    for (std::size_t k = tokens.size(); k-- > 0;) {
        const std::string t = da.substr(tokens[k].first, tokens[k].second - tokens[k].first);
        const std::size_t operands = t == "g" ? 1 : t == "rg" ? 3 : t == "k" ? 4 : 0;
        // Skips tokens that are no colour operator, and those with too few tokens before them,
        // where k - operands would wrap around because it is unsigned.
        if (!operands || k < operands) continue;
        bool numbers = true;
        for (std::size_t j = k - operands; j < k; ++j) numbers = numbers && isNumber(j);
        if (numbers) return std::pair{tokens[k - operands].first, tokens[k].second};
    }
    return std::nullopt;
}

// The widget's annotation comes first, then the field and its ancestors, then the form's own /DA;
// empty when none has one.
std::string defaultAppearanceOf(const ZELFormField& field, const std::shared_ptr<ZELFormWidget>& widget) {
    auto annot = widget ? widget->annot() : nullptr;
    const std::string* da = annot ? foundation::textOf(annot->objectForKey("DA")) : nullptr;
    if (!da) da = foundation::textOf(field.lookup("DA"));
    if (!da) da = field.form()->acroFormObject()->textForKey("DA");
    return da ? *da : std::string();
}

}  // namespace

// The pointers do not own the fields and are valid only while the tree lives.
std::vector<ZELFormField*> ZELFormField::getArray() {
    std::vector<ZELFormField*> fields;
    collectTerminalFields(this, fields);
    return fields;
}

std::string ZELFormField::textColorOperator() const {
    std::vector<const ZELFormField*> holders;
    collectWidgetHolders(this, holders);
    for (const ZELFormField* holder : holders) {
        // Each holder has at least one widget, so front() always exists. A holder without a colour
        // operator is passed over for the next one.
        const std::string da = defaultAppearanceOf(*holder, holder->widgets().front());
        if (const auto span = colorOperatorSpan(da)) return da.substr(span->first, span->second - span->first);
    }
    return {};
}

void ZELFormField::setTextColorOperator(const std::string& colorOperator) {
    // Text without a complete colour operator, such as "1 0 rg", is ignored and changes nothing.
    if (!colorOperatorSpan(colorOperator)) return;
    std::lock_guard lock(form_->lock());
    std::vector<const ZELFormField*> holders;
    collectWidgetHolders(this, holders);
    for (const ZELFormField* holder : holders) {
        auto* field = const_cast<ZELFormField*>(holder);
        for (const auto& widget : field->widgets()) {
            std::string da = defaultAppearanceOf(*field, widget);
            // With "1 0 0 rg", "/Helv 12 Tf 0 g" becomes "/Helv 12 Tf 1 0 0 rg". Font and size are
            // kept, and an appearance without a colour gets the operator appended.
            if (const auto span = colorOperatorSpan(da))
                da.replace(span->first, span->second - span->first, colorOperator);
            else
                da += (da.empty() ? "" : " ") + colorOperator;
            // The result is written to the holder's own dictionary even when the appearance was
            // inherited, so the ancestor's /DA and other fields that inherit it stay as they were.
            field->setOwnValue(foundation::str(da), "DA");
            if (auto annot = widget->annot()) {
                annot->setObject(foundation::str(da), "DA");
                widget->parserFontFromDict(annot);
            } else {
                widget->parserFontFromDict(nullptr);
            }
        }
        field->setModified(true);
    }
}

// True only when the keystroke script begins with this call, since rfind from position 0 tests
// just the start. Leading spaces or other code before it give false.
bool ZELFormField::isNumberField() const { return keyStrokeJS_.rfind("AFNumber_Keystroke", 0) == 0; }

// A field of no value kind keeps what it has: a signature its signature, and a field that only
// groups others the value its kids may inherit.
void ZELFormField::resetValue() {}

void ZELFormField::formatDisplayedValue() {
    if (formatJS_.empty() || !jsEngine_ || !foundation::isMainThread()) return;
    // The event must have this field as its target before the script runs, and its text is read
    // before commitEvent ends it. The result goes to formattedValue_ alone; fieldValue_ is not
    // assigned here.
    ZELJSEvent& event = ZELJSEvent::beginEventWithTarget(this);
    jsEngine_->run(formatJS_);
    formattedValue_ = event.valueText();
    ZELJSEvent::commitEvent();
}
