/*
 * Keeps the running script events of each thread and turns an event's value into text. Begin and
 * commit calls must pair up on the same thread, since a commit pops whatever event is on top.
 */
#include "forms/ZELJSEvent.h"

#include <memory>
#include <vector>

#include "forms/ZELFormField.h"
#include "platform/foundation/Values.h"

namespace {

std::vector<std::unique_ptr<ZELJSEvent>>& stack() {
    // Events are held by pointer so that a reference to an outer event stays valid when a nested
    // one makes the vector grow.
    thread_local std::vector<std::unique_ptr<ZELJSEvent>> events;
    return events;
}

}  // namespace

ZELJSEvent& ZELJSEvent::currentEvent() {
    thread_local ZELJSEvent idle;
    auto& events = stack();
    if (events.empty()) {
        // Reset at each call, so nothing written to the idle event is seen by the next caller.
        idle = ZELJSEvent();
        return idle;
    }
    return *events.back();
}

ZELJSEvent& ZELJSEvent::beginEventWithTarget(ZELFormField* target) {
    auto event = std::make_unique<ZELJSEvent>();
    event->target_ = target;
    // Set directly rather than through setValue(), so the starting value does not count as a
    // change.
    event->value_ = target ? target->fieldValue() : nullptr;
    stack().push_back(std::move(event));
    return *stack().back();
}

bool ZELJSEvent::commitEvent() {
    auto& events = stack();
    if (events.empty()) return true;
    // Read before the pop, which destroys the event and ends references to it.
    const bool rc = events.back()->rc_;
    events.pop_back();
    return rc;
}

int ZELJSEvent::depth() { return int(stack().size()); }

void ZELJSEvent::setValue(foundation::ObjectPtr value) {
    // Compares pointers, not contents: a new object with the same text still counts as a change.
    if (value == value_) return;
    value_ = std::move(value);
    valueChanged_ = true;
}

std::optional<std::string> ZELJSEvent::valueText() const {
    if (!value_) return std::nullopt;
    if (const std::string* text = foundation::textOf(value_)) return *text;
    if (auto number = foundation::cast<foundation::Number>(value_)) return number->description();
    if (auto array = foundation::cast<foundation::Array>(value_)) {
        std::string joined;
        // Items that are not text are skipped: "a", 3, "b" gives "a" and "b" on two lines. An
        // array without text gives an empty string, not nullopt.
        for (const auto& item : *array)
            if (const std::string* text = foundation::textOf(item)) joined += (joined.empty() ? "" : "\n") + *text;
        return joined;
    }
    return std::nullopt;
}
