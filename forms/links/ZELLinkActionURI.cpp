/*
 * Moves a URI action through a keyed archive, with its address stored as a string object.
 */
#include "forms/links/ZELLinkActionURI.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/String.h"

void ZELLinkActionURI::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    ZELLinkAction::encodeWithCoder(coder);
    // Without an address no key is written, so decoding leaves URI_ at nullopt, not at an empty
    // string.
    if (URI_) coder.encodeObject(foundation::String::make(*URI_), "URI");
}

foundation::ObjectPtr ZELLinkActionURI::initWithCoder(foundation::KeyedUnarchiver& coder) {
    auto action = std::make_shared<ZELLinkActionURI>();
    if (auto uri = coder.decodeObjectOfClass<foundation::String>("URI")) action->URI_ = uri->value();
    return action;
}
