#pragma once
// A PDF action (a link's /A, a widget's /A, an outline entry) as the application passes it
// around: one subclass per action kind. Plain values: built once, then read. Not thread-safe.

#include <memory>

#include "platform/foundation/Object.h"

namespace foundation {
class KeyedUnarchiver;
}

class ZELLinkActionGoTo;

enum class ZELLinkActionKind : int {
    GoTo = 0,
    URI = 1,
    ResetForm = 2,
    SubmitForm = 3,
    JavaScript = 4,
    Named = 5,
    Unknown = 6,
};

class ZELLinkAction : public foundation::Object {
public:
    // The action for a PDF action dictionary, of the subclass its /S names (Unknown for any
    // other type). nullptr when the value is no dictionary or has no /S.
    static std::shared_ptr<ZELLinkAction> linkActionFromActionDict(const foundation::ObjectPtr& actionDict);
    // A go-to action for the value of a link annotation's /Dest; nullptr for nullptr.
    static std::shared_ptr<ZELLinkActionGoTo> linkActionFromDest(const foundation::ObjectPtr& dest);

    // Registers the decoders of every action class and of ZELLinkDest with the keyed
    // unarchiver. Runs once; safe to call from any thread.
    static void registerArchiveClasses();

    ZELLinkAction() = default;

    virtual ZELLinkActionKind kind() const { return ZELLinkActionKind::Unknown; }

    const char* className() const override { return "ZELLinkAction"; }
    bool supportsArchiving() const override { return true; }
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::ObjectPtr initWithCoder(foundation::KeyedUnarchiver& coder);
};

using ZELLinkActionPtr = std::shared_ptr<ZELLinkAction>;
