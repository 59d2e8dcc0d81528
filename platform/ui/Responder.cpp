/*
 * Tracks the single first responder and runs action handlers from a table in each responder. An
 * untargeted action starts at the first responder, climbs nextResponder() until canPerformAction
 * agrees, and then runs there; a targeted one goes straight to its target without that question.
 */
#include "platform/ui/Responder.h"

namespace ui {

Responder::~Responder() {
    // Without this, first_ would still point at the destroyed object when the next action is sent.
    if (first_ == this) first_ = nullptr;
}

bool Responder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // The current holder may refuse to give way, and then this responder does not take over.
    if (first_ && !first_->resignFirstResponder()) return false;
    first_ = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (!canResignFirstResponder()) return false;
    if (isFirstResponder()) first_ = nullptr;
    return true;
}

bool Responder::respondsToAction(std::string_view action) const { return actions_.find(action) != actions_.end(); }

bool Responder::canPerformAction(std::string_view action, Responder*) const { return respondsToAction(action); }

Responder* Responder::targetForAction(std::string_view action, Responder* sender) {
    for (Responder* r = this; r; r = r->nextResponder())
        if (r->canPerformAction(action, sender)) return r;
    return nullptr;
}

bool Responder::performAction(std::string_view action, Responder* sender) {
    auto it = actions_.find(action);
    if (it == actions_.end()) return false;
    auto handler = it->second;  // the handler may replace itself
    handler(sender);
    return true;
}

bool Responder::sendAction(std::string_view action, Responder* target, Responder* sender) {
    if (target) return target->performAction(action, sender);
    Responder* start = first_;
    if (!start) return false;
    Responder* t = start->targetForAction(action, sender);
    // A responder can claim an action in an override yet have no handler registered, in which case
    // the answer is still false.
    return t && t->performAction(action, sender);
}

void Responder::setAction(std::string action, Action handler) {
    if (handler) actions_[std::move(action)] = std::move(handler);
    else actions_.erase(action);
}

}  // namespace ui
