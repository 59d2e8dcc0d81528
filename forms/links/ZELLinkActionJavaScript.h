#pragma once
#include "forms/links/ZELLinkAction.h"

// Runs a document script.
class ZELLinkActionJavaScript final : public ZELLinkAction {
public:
    ZELLinkActionKind kind() const override { return ZELLinkActionKind::JavaScript; }

    // The /JS value as read: a string, or a ZELStreamObject whose data is the script.
    const foundation::ObjectPtr& javaScript() const { return javaScript_; }
    void setJavaScript(foundation::ObjectPtr script) { javaScript_ = std::move(script); }

    const char* className() const override { return "ZELLinkActionJavaScript"; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);

private:
    foundation::ObjectPtr javaScript_;
};
