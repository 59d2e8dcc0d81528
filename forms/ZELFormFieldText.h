#pragma once
// The text field kind: plain and rich values, text flags, maximum length, alignment, comb
// layout, and the values the format and calculate scripts give. The value of a field whose
// widgets are kids lives in the parent's dictionary; the kids mirror it.

#include "forms/ZELFormField.h"

class ZELFormFieldText : public ZELFormField {
public:
    ZELFormFieldText(const foundation::ObjectPtr& dict, ZELForm* form, ZELFormField* parent);

    void setupWithDictionary() override;
    void resetValue() override;
    void formatDisplayedValue() override;

    // Commits a plain value (none removes /V).
    void setContent(const std::optional<std::string>& value);
    // Commits a rich value (none removes /RV).
    void setRichTextContent(const std::optional<std::string>& value);
    // Takes a related field's value without writing the dictionary.
    void setFieldValue(const std::optional<std::string>& value);
    void setRichText(const std::optional<std::string>& value);
    // Runs the calculate script and commits the value it assigned.
    void runCalculateScript();

    // The format script's result (formatting first when out of date), else the content.
    std::string formattedContent();
    bool dividedTextField() const { return comb_ && maxLen_ > 0 && !multiline_ && !password_ && !fileSelect_; }

    const std::string& content() const { return content_; }
    const std::string& richTextContent() const { return richTextContent_; }
    bool needReformat() const { return needReformat_; }
    bool comb() const { return comb_; }
    int maxLen() const { return maxLen_; }
    bool password() const { return password_; }
    bool isRichText() const { return richText_; }
    bool multiline() const { return multiline_; }
    bool fileSelect() const { return fileSelect_; }
    bool doNotScroll() const { return doNotScroll_; }
    bool doNotSpellCheck() const { return doNotSpellCheck_; }
    int textAlignment() const { return textAlignment_; }

    // A kid without a name of its own: its parent holds the value.
    bool sharesParentValue() const;

private:
    void mirrorToChildren(const std::optional<std::string>& value, bool rich);

    bool needReformat_ = true;
    bool comb_ = false;
    int maxLen_ = 0;
    std::string content_;
    bool password_ = false;
    bool richText_ = false;
    bool multiline_ = false;
    bool fileSelect_ = false;
    bool doNotScroll_ = false;
    bool doNotSpellCheck_ = false;
    std::string richTextContent_;
    int textAlignment_ = 0;
};
