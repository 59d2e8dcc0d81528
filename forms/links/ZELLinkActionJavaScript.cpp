/*
 * Archives a JavaScript action with its script in whichever form it has, string or stream, and
 * checks that form again when restoring it.
 */
#include "forms/links/ZELLinkActionJavaScript.h"

#include "PDFEngines/model/ZELStreamObject.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/String.h"

void ZELLinkActionJavaScript::encodeWithCoder(foundation::KeyedArchiver& coder) const {
    ZELLinkAction::encodeWithCoder(coder);
    coder.encodeObject(javaScript_, "javaScript");
}

foundation::ObjectPtr ZELLinkActionJavaScript::initWithCoder(foundation::KeyedUnarchiver& coder) {
    auto action = std::make_shared<ZELLinkActionJavaScript>();
    // Decoded without naming a class because two kinds are allowed; the check below does the
    // narrowing. A missing script passes and gives an action without one.
    foundation::ObjectPtr script = coder.decodeObjectForKey("javaScript");
    // Whoever runs the script reads it as text or as a stream's data.
    if (script && !std::dynamic_pointer_cast<foundation::String>(script) &&
        !std::dynamic_pointer_cast<ZELStreamObject>(script)) {
        // Marks the decoding as failed, so the nullptr is not taken for an absent action.
        coder.failWithError();
        return nullptr;
    }
    action->javaScript_ = std::move(script);
    return action;
}
