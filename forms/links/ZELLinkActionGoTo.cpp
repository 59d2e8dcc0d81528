/*
 * Archives a go-to action and restores it, using one key for the explicit destination and one for
 * the named one. The key strings must be the same in both methods.
 */
#include "forms/links/ZELLinkActionGoTo.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/String.h"

void ZELLinkActionGoTo::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    ZELLinkAction::encodeWithCoder(coder);
    coder.encodeObject(linkDest_, "linkDest");
    // Written only when set, so that an action without a name is not restored with an empty one.
    if (namedDest_) coder.encodeObject(foundation::String::make(*namedDest_), "namedDest");
}

foundation::ObjectPtr ZELLinkActionGoTo::initWithCoder(foundation::KeyedUnarchiver& coder) {
    auto action = std::make_shared<ZELLinkActionGoTo>();
    action->linkDest_ = coder.decodeObjectOfClass<ZELLinkDest>("linkDest");
    if (auto name = coder.decodeObjectOfClass<foundation::String>("namedDest")) action->namedDest_ = name->value();
    return action;
}
