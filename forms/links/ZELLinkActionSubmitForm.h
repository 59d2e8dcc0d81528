#pragma once
#include <optional>
#include <string>

#include "forms/links/ZELLinkAction.h"
#include "platform/foundation/Array.h"

namespace foundation {
class Dictionary;
}

enum class ZELSubmitExportFormat : int {
    HTML = 0,   // HTML form data
    PDF = 1,    // the document itself
    Other = 2,  // any other format; the submission refuses it
};

// Sends form fields to an address.
class ZELLinkActionSubmitForm final : public ZELLinkAction {
public:
    ZELLinkActionSubmitForm() = default;
    // Reads /F, /Fields and /Flags.
    explicit ZELLinkActionSubmitForm(const foundation::Dictionary& actionDict);

    ZELLinkActionKind kind() const override { return ZELLinkActionKind::SubmitForm; }

    const std::optional<std::string>& URL() const { return URL_; }
    // The /Fields array as read (names, references or field dictionaries); nullptr when absent.
    const foundation::ArrayPtr& fields() const { return fields_; }
    bool isExclude() const { return exclude_; }
    bool isIncludeNoValueFields() const { return includeNoValueFields_; }
    bool isUseGetMethod() const { return useGetMethod_; }
    bool isUseStandardDateFormat() const { return useStandardDateFormat_; }
    ZELSubmitExportFormat exportFormat() const { return exportFormat_; }

    const char* className() const override { return "ZELLinkActionSubmitForm"; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);

private:
    std::optional<std::string> URL_;
    foundation::ArrayPtr fields_;
    bool exclude_ = false;
    bool includeNoValueFields_ = false;
    bool useGetMethod_ = false;
    bool useStandardDateFormat_ = false;
    ZELSubmitExportFormat exportFormat_ = ZELSubmitExportFormat::HTML;
};
