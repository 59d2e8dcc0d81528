/*
 * Builds a reset action from its PDF dictionary and moves it through a keyed archive, which stores
 * the flag as a bool.
 */
#include "forms/links/ZELLinkActionResetForm.h"

#include "forms/links/LinkValueReading.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

// Only the lowest flag bit counts: flags 3 turns exclude on, flags 2 leaves it off, and the other
// bits are dropped.
ZELLinkActionResetForm::ZELLinkActionResetForm(const foundation::Dictionary& actionDict)
    : fields_(actionDict.objectForKeyAs<foundation::Array>("Fields")),
      exclude_((linkvalues::flags(actionDict.objectForKey("Flags")) & 1) != 0) {}

void ZELLinkActionResetForm::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    ZELLinkAction::encodeWithCoder(coder);
    coder.encodeObject(fields_, "fields");
    coder.encodeBool(exclude_, "exclude");
}

foundation::ObjectPtr ZELLinkActionResetForm::initWithCoder(foundation::KeyedUnarchiver& coder) {
    auto action = std::make_shared<ZELLinkActionResetForm>();
    action->fields_ = coder.decodeObjectOfClass<foundation::Array>("fields");
    action->exclude_ = coder.decodeBoolForKey("exclude");
    return action;
}
