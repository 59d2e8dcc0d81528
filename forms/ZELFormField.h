#pragma once
// One node of the form's field tree: a field dictionary with its flags, colours, names,
// value, default value and scripts, its child fields and, when terminal, its widgets.
// Fields edit their own dictionary in place (/V, /RV, /AS).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"

class ZELForm;
class ZELFormWidget;
class ZELFormJavaScriptEngine;
namespace foundation {
class Dictionary;
}

enum ZELFormFieldType { ZELFormFieldTypeButton = 0, ZELFormFieldTypeText = 1, ZELFormFieldTypeChoice = 2, ZELFormFieldTypeOther = 4 };

class ZELFormField {
public:
    // Made by the form (ZELForm::newFieldFromDict), which then builds the children and reads
    // the settings.
    ZELFormField(const foundation::ObjectPtr& dict, ZELForm* form, ZELFormField* parent, int type = ZELFormFieldTypeOther);
    virtual ~ZELFormField();
    ZELFormField(const ZELFormField&) = delete;
    ZELFormField& operator=(const ZELFormField&) = delete;
    // Makes the children (below nesting level `depth`, roots 0) or, for a widget dictionary
    // without kids, the widget; kids met before give nothing. Called once, right after
    // construction.
    void buildChildren(int depth);
    virtual void setupWithDictionary();

    static std::string stringFromFieldType(int type);
    static std::string stringFromButtonType(int type);

    ZELForm* form() const { return form_; }
    ZELFormField* parent() const { return parent_; }
    int type() const { return type_; }
    bool isTerminal() const { return terminal_; }
    const foundation::ObjectPtr& objectDict() const { return objectDict_; }
    // The field's own dictionary (through a reference); null when it is none.
    std::shared_ptr<foundation::Dictionary> dictionary() const;
    const std::vector<std::shared_ptr<ZELFormField>>& children() const { return children_; }
    const std::vector<std::shared_ptr<ZELFormWidget>>& widgets() const { return widget_; }
    std::shared_ptr<ZELFormWidget> getWidgetAtIndex(int index) const;
    int widgetCount() const { return int(widget_.size()); }
    std::shared_ptr<ZELFormWidget> findWidgetByIndirectObject(int num, int gen) const;
    std::shared_ptr<ZELFormField> findFieldByIndirectObject(int num, int gen);

    bool isReadOnly() const { return readOnly_; }
    bool isRequired() const { return isRequired_; }
    bool isNotAllowExport() const { return noExport_; }
    bool isHidden() const { return hidden_; }
    bool isModified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }

    const std::optional<std::string>& partialName() const { return partialName_; }
    const std::optional<std::string>& alternateUiName() const { return alternateUiName_; }
    const std::optional<std::string>& mappingName() const { return mappingName_; }
    // With a parent whose full name is not empty: "<parent>.<partialName>"; a field without
    // its own /T, or one of its parent's widgets (isWidgetOfParent), answers its parent's full name.
    std::string fullName() const;
    // A terminal kid that is one of its parent's widgets rather than a field of its own: it has
    // no /T, or repeats its parent's /T without a /Parent back (some generators copy the field
    // into each of its widgets, which are then reached through /Kids only).
    bool isWidgetOfParent() const;
    const foundation::ObjectPtr& fieldValue() const { return fieldValue_; }
    const foundation::ObjectPtr& defaultValue() const { return defaultValue_; }
    const std::string& formatJS() const { return formatJS_; }
    const std::string& calcJS() const { return calcJS_; }
    const std::string& validateJS() const { return validateJS_; }
    const std::string& keyStrokeJS() const { return keyStrokeJS_; }
    const std::optional<graphics::Color>& borderColor() const { return borderColor_; }
    const std::optional<graphics::Color>& backgroundColor() const { return backgroundColor_; }
    const std::string& title() const { return title_; }
    const std::string& fieldID() const { return fieldID_; }
    void setFieldID(std::string fieldID) { fieldID_ = std::move(fieldID); }
    const std::optional<std::string>& formattedValue() const { return formattedValue_; }
    ZELFormJavaScriptEngine* jsEngine() const { return jsEngine_; }
    void setJsEngine(ZELFormJavaScriptEngine* engine) { jsEngine_ = engine; }

    // The terminal fields below (the fields that hold a value), or the field itself when it is
    // one: kids without a name of their own, or that repeat its name, are its widgets, not fields.
    std::vector<ZELFormField*> getArray();
    // The colour operator of the default appearance ("1 0 0 rg", "0 g", "0 0 0 1 k") of the
    // first widget below; empty when none names one.
    std::string textColorOperator() const;
    // Puts `colorOperator` in place of the colour operator of the default appearance of every
    // widget below (the text colour, or a check box's check colour).
    void setTextColorOperator(const std::string& colorOperator);
    bool isNumberField() const;

    // The kinds that hold a value go to /DV, else to none; a signature field or one that only
    // groups others keeps what it has.
    virtual void resetValue();
    // Runs the format script (main thread only; elsewhere the last result stays).
    virtual void formatDisplayedValue();

    // The key's value in this field's dictionary, else in its ancestors'.
    foundation::ObjectPtr lookup(std::string_view key) const;
    // The own dictionary's entry.
    foundation::ObjectPtr ownValue(std::string_view key) const;
    void setOwnValue(const foundation::ObjectPtr& value, std::string_view key);

protected:
    // The value of a text-valued key read as text (streams included).
    std::optional<std::string> lookupText(std::string_view key) const;
    void createWidget();

    std::vector<std::shared_ptr<ZELFormField>> children_;
    ZELForm* form_ = nullptr;
    bool terminal_ = false;
    bool readOnly_ = false;
    bool isRequired_ = false;
    bool noExport_ = false;
    bool modified_ = false;
    bool hidden_ = false;
    int type_ = ZELFormFieldTypeOther;
    std::vector<std::shared_ptr<ZELFormWidget>> widget_;
    ZELFormField* parent_ = nullptr;
    foundation::ObjectPtr objectDict_;
    std::optional<std::string> partialName_;
    std::optional<std::string> alternateUiName_;
    std::optional<std::string> mappingName_;
    foundation::ObjectPtr fieldValue_;
    foundation::ObjectPtr defaultValue_;
    std::string formatJS_, calcJS_, validateJS_, keyStrokeJS_;
    std::optional<graphics::Color> borderColor_;
    std::optional<graphics::Color> backgroundColor_;
    std::string title_;
    std::string fieldID_;
    std::optional<std::string> formattedValue_;
    ZELFormJavaScriptEngine* jsEngine_ = nullptr;
};
