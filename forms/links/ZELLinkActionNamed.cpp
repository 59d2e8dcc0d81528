/*
 * Moves a named action through a keyed archive with its name kept as an object, not flattened to
 * text.
 */
#include "forms/links/ZELLinkActionNamed.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

void ZELLinkActionNamed::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    ZELLinkAction::encodeWithCoder(coder);
    coder.encodeObject(named_, "named");
}

foundation::ObjectPtr ZELLinkActionNamed::initWithCoder(foundation::KeyedUnarchiver& coder) {
    auto action = std::make_shared<ZELLinkActionNamed>();
    action->named_ = coder.decodeObjectForKey("named");
    // A missing name is accepted and leaves named_ null, but an object without text fails the
    // decode.
    if (action->named_ && !action->namedText()) {
        coder.failWithError();
        return nullptr;
    }
    return action;
}
