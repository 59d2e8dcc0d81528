#pragma once
#include "forms/links/ZELLinkAction.h"
#include "platform/foundation/Array.h"

namespace foundation {
class Dictionary;
}

// Resets form fields: the listed ones, or all but the listed ones when exclude is set.
class ZELLinkActionResetForm final : public ZELLinkAction {
public:
    ZELLinkActionResetForm() = default;
    // Reads /Fields and bit 1 of /Flags.
    explicit ZELLinkActionResetForm(const foundation::Dictionary& actionDict);

    ZELLinkActionKind kind() const override { return ZELLinkActionKind::ResetForm; }

    // The /Fields array as read (names, references or field dictionaries); nullptr when absent.
    const foundation::ArrayPtr& fields() const { return fields_; }
    bool isExclude() const { return exclude_; }

    const char* className() const override { return "ZELLinkActionResetForm"; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);

private:
    foundation::ArrayPtr fields_;
    bool exclude_ = false;
};
