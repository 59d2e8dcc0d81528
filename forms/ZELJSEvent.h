#pragma once
// The event object scripts see as `event`: filled before a script runs, read back after.
// Each thread keeps a stack of events: beginEventWithTarget() pushes, commitEvent() pops, so
// a format run while drawing, or a calculation between key strokes, leaves the key stroke's
// event intact.

#include <optional>
#include <string>

#include "platform/foundation/Object.h"

class ZELFormField;

class ZELJSEvent {
public:
    // The top of this thread's stack; an idle event when the stack is empty.
    static ZELJSEvent& currentEvent();
    // Pushes a new event about the field (value: the field's value) and answers it.
    static ZELJSEvent& beginEventWithTarget(ZELFormField* target);
    // Pops the current event and answers its rc (true when none was begun).
    static bool commitEvent();
    // The depth of this thread's stack.
    static int depth();

    bool rc() const { return rc_; }
    void setRc(bool rc) { rc_ = rc; }
    const foundation::ObjectPtr& value() const { return value_; }
    // Stores a value; a different object marks the value changed.
    void setValue(foundation::ObjectPtr value);
    // The value as text: a string or name, a number's text, list items joined by line feeds.
    std::optional<std::string> valueText() const;
    const std::string& change() const { return change_; }
    void setChange(std::string change) { change_ = std::move(change); }
    int selStart() const { return selStart_; }
    void setSelStart(int selStart) { selStart_ = selStart; }
    int selEnd() const { return selEnd_; }
    void setSelEnd(int selEnd) { selEnd_ = selEnd; }
    ZELFormField* target() const { return target_; }
    bool willCommit() const { return willCommit_; }
    void setWillCommit(bool willCommit) { willCommit_ = willCommit; }
    bool silenceErrors() const { return silenceErrors_; }
    void setSilenceErrors(bool silenceErrors) { silenceErrors_ = silenceErrors; }
    bool valueChanged() const { return valueChanged_; }

private:
    bool rc_ = true;
    foundation::ObjectPtr value_;
    std::string change_;
    int selEnd_ = -1;
    ZELFormField* target_ = nullptr;
    int selStart_ = -1;
    bool willCommit_ = false;
    bool silenceErrors_ = false;
    bool valueChanged_ = false;
};
