#pragma once
#include <string>

#include "forms/links/ZELLinkAction.h"

// A viewer command by name (FirstPage, LastPage, NextPage, PreviousPage, Print, ...).
class ZELLinkActionNamed final : public ZELLinkAction {
public:
    ZELLinkActionKind kind() const override { return ZELLinkActionKind::Named; }

    // The /N value as read: a ZELNameObject, or a string in its place.
    const foundation::ObjectPtr& named() const { return named_; }
    void setNamed(foundation::ObjectPtr name) { named_ = std::move(name); }
    // The text of named(); nullptr when it has none.
    const std::string* namedText() const { return foundation::textOf(named_); }

    const char* className() const override { return "ZELLinkActionNamed"; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);

private:
    foundation::ObjectPtr named_;
};
