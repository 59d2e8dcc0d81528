#pragma once
#include "forms/links/ZELLinkAction.h"

// Any action type the application does not follow (Launch, GoToR, Thread, Sound, ...).
class ZELLinkActionUnknown final : public ZELLinkAction {
public:
    ZELLinkActionKind kind() const override { return ZELLinkActionKind::Unknown; }

    const char* className() const override { return "ZELLinkActionUnknown"; }
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);
};
