/*
 * Takes one edit of a text field through its scripts as one event: step() fills the event from the
 * entry, runs the scripts on it and reads the outcome back from it. A key stroke hands back only
 * the change, while an accepted commit stores the value in the field and then posts the
 * notification.
 */
#include "forms/ZELFormTextEntry.h"

#include "forms/ZELForm.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormJavaScriptEngine.h"
#include "forms/ZELJSEvent.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Values.h"

bool ZELFormTextEntry::step(ZELFormFieldText& field, ZELFormTextEntry& entry, const ZELFormWidget* widget) {
    ZELFormJavaScriptEngine* engine = field.jsEngine();
    if (engine) engine->beginUnit();
    ZELJSEvent& event = ZELJSEvent::beginEventWithTarget(&field);
    event.setValue(foundation::str(entry.value));
    event.setRc(true);
    event.setWillCommit(entry.willCommit);
    event.setChange(entry.willCommit ? std::string() : entry.change);
    event.setSelStart(entry.willCommit ? -1 : entry.selStart);
    event.setSelEnd(entry.willCommit ? -1 : entry.selEnd);
    if (engine && !field.keyStrokeJS().empty()) engine->run(field.keyStrokeJS());

    if (!entry.willCommit) {
        entry.change = event.change();
        return ZELJSEvent::commitEvent();
    }
    // Runs on the same event, so it sees the value as the key-stroke script left it, and is
    // skipped once that script has cleared rc.
    if (event.rc() && engine && !field.validateJS().empty()) {
        event.setSilenceErrors(false);
        engine->run(field.validateJS());
    }
    const std::string value = event.valueText().value_or(entry.value);
    const bool accepted = event.rc();
    ZELJSEvent::commitEvent();
    if (!accepted) return false;
    entry.value = value;
    field.setContent(value);
    foundation::NotificationCenter::defaultCenter().postNotificationName(ZELForm::kFieldValueChangedNotification,
                                                                         const_cast<ZELFormWidget*>(widget));
    return true;
}
