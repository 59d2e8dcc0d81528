/*
 * Turns PDF action dictionaries and destination values into action objects, and registers the
 * decoders that restore such objects from an archive. The /S entry picks the subclass, and the
 * entries that subclass needs are then read leniently: a missing or unsuitable one leaves the
 * action without that detail instead of failing the whole. Go-to actions and link destinations
 * share one reader, so both accept the same forms. Registration runs during static initialisation
 * and may be asked for again without effect.
 */
#include "forms/links/ZELLinkAction.h"

#include <mutex>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "forms/links/LinkValueReading.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkActionJavaScript.h"
#include "forms/links/ZELLinkActionNamed.h"
#include "forms/links/ZELLinkActionResetForm.h"
#include "forms/links/ZELLinkActionSubmitForm.h"
#include "forms/links/ZELLinkActionURI.h"
#include "forms/links/ZELLinkActionUnknown.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/String.h"

namespace {

// A destination value (/D of a go-to action, /Dest of a link) set into a go-to action: a
// non-empty array names the page by its first element; a text string or a name (the older
// form, looked up in the catalog's /Dests) is a named destination.
void readDestination(const foundation::ObjectPtr& value, ZELLinkActionGoTo& action) {
    if (auto array = foundation::cast<foundation::Array>(value)) {
        // Only a page reference can name the page; anything else leads nowhere.
        auto pageRef = std::dynamic_pointer_cast<ZELIndirectObject>(array->firstObject());
        // The action then keeps neither kind of destination, but the caller still gets an action.
        if (!pageRef) return;
        auto dest = std::make_shared<ZELLinkDest>();
        // The reference itself is stored, not the page it leads to; the other elements of the
        // array are not read.
        dest->setPageRef(std::move(pageRef));
        action.setLinkDest(std::move(dest));
    } else if (const std::string* name = linkvalues::nameText(value)) {
        action.setNamedDest(*name);
    }
}

// Decoders are registered before any archive is read in a program that links this file.
const bool archiveClassesRegistered = (ZELLinkAction::registerArchiveClasses(), true);

}  // namespace

std::shared_ptr<ZELLinkAction> ZELLinkAction::linkActionFromActionDict(const foundation::ObjectPtr& actionDict) {
    auto dict = foundation::cast<foundation::Dictionary>(actionDict);
    if (!dict) return nullptr;
    foundation::ObjectPtr type = dict->objectForKey("S");
    if (!type) return nullptr;
    // An /S that is neither name nor string gives an empty name here, matches no branch below and
    // ends as an unknown action. Only a missing /S gives nullptr.
    const std::string* s = linkvalues::nameText(type);
    // Needs its own variable because the reference below may bind to it and is used to the end of
    // the method.
    const std::string none;
    const std::string& name = s ? *s : none;

    if (name == "URI") {
        auto action = std::make_shared<ZELLinkActionURI>();
        // Uses the reader that takes names as well as strings, so a URI written as a name is
        // accepted.
        if (const std::string* uri = linkvalues::nameText(dict->objectForKey("URI"))) action->setURI(*uri);
        return action;
    }
    if (name == "GoTo") {
        auto action = std::make_shared<ZELLinkActionGoTo>();
        readDestination(dict->objectForKey("D"), *action);
        return action;
    }
    // This action and the next receive the whole dictionary, unlike the others, whose entries are
    // picked out here.
    if (name == "ResetForm") return std::make_shared<ZELLinkActionResetForm>(*dict);
    if (name == "SubmitForm") return std::make_shared<ZELLinkActionSubmitForm>(*dict);
    if (name == "JavaScript") {
        auto action = std::make_shared<ZELLinkActionJavaScript>();
        foundation::ObjectPtr js = dict->objectForKey("JS");
        // A stream is tried first and handed over as it is, without reading its data here. Text is
        // wrapped in a new string object, while a name is refused by stringText(), so the action
        // then has no script.
        if (auto stream = foundation::cast<ZELStreamObject>(js)) {
            action->setJavaScript(std::move(stream));
        } else if (const std::string* text = linkvalues::stringText(js)) {
            action->setJavaScript(foundation::String::make(*text));
        }
        return action;
    }
    if (name == "Named") {
        auto action = std::make_shared<ZELLinkActionNamed>();
        foundation::ObjectPtr n = dict->objectForKey("N");
        // The text is only a test of the kind; what is stored is the original object, so a name
        // stays a name.
        if (linkvalues::nameText(n)) action->setNamed(std::move(n));
        return action;
    }
    return std::make_shared<ZELLinkActionUnknown>();
}

std::shared_ptr<ZELLinkActionGoTo> ZELLinkAction::linkActionFromDest(const foundation::ObjectPtr& dest) {
    // Only a null value gives nullptr. A value of an unsuitable kind gives a go-to action that
    // leads nowhere.
    if (!dest) return nullptr;
    auto action = std::make_shared<ZELLinkActionGoTo>();
    readDestination(dest, *action);
    return action;
}

void ZELLinkAction::registerArchiveClasses() {
    static std::once_flag once;
    // A second thread arriving during the first call waits until the registrations are complete,
    // so no caller returns to a half-filled set.
    std::call_once(once, [] {
        using foundation::KeyedUnarchiver;
        // The names here are the ones className() answers, as with ZELLinkAction and
        // ZELLinkActionGoTo; keep the two in step when renaming a class. A new action class needs
        // its own line here to be decoded.
        KeyedUnarchiver::registerClass("ZELLinkAction", &ZELLinkAction::initWithCoder);
        KeyedUnarchiver::registerClass("ZELLinkActionGoTo", &ZELLinkActionGoTo::initWithCoder);
        KeyedUnarchiver::registerClass("ZELLinkActionURI", &ZELLinkActionURI::initWithCoder);
        KeyedUnarchiver::registerClass("ZELLinkActionResetForm", &ZELLinkActionResetForm::initWithCoder);
        KeyedUnarchiver::registerClass("ZELLinkActionSubmitForm", &ZELLinkActionSubmitForm::initWithCoder);
        KeyedUnarchiver::registerClass("ZELLinkActionJavaScript", &ZELLinkActionJavaScript::initWithCoder);
        KeyedUnarchiver::registerClass("ZELLinkActionNamed", &ZELLinkActionNamed::initWithCoder);
        KeyedUnarchiver::registerClass("ZELLinkActionUnknown", &ZELLinkActionUnknown::initWithCoder);
        KeyedUnarchiver::registerClass("ZELLinkDest", &ZELLinkDest::initWithCoder);
    });
}

// The base has no fields to write. Subclasses still call this first, so that a field added here
// later would be stored for them too.
void ZELLinkAction::encodeWithCoder(foundation::KeyedArchiver&) const {}

foundation::ObjectPtr ZELLinkAction::initWithCoder(foundation::KeyedUnarchiver&) {
    return std::make_shared<ZELLinkAction>();
}
