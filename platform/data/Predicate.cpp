/*
 * Turns comparisons that name attributes by key into conditions holding an attribute index and
 * converted values, then tests and ranks values in memory. compilePredicate comes first, resolving
 * each key and passing compared values through coerceValue. matches takes those conditions with
 * one row's values and asks holds about each. compareValues stands apart from that path.
 */
#include "platform/data/Predicate.h"

#include <algorithm>

#include "platform/foundation/Values.h"

namespace data {

using foundation::ObjectPtr;

// out is cleared before value is read, so the two must not be the same variable. A missing value
// and one that does not fit both leave out nullptr; only the result tells them apart.
bool coerceValue(AttributeKind kind, const ObjectPtr& value, ObjectPtr& out) {
    out = nullptr;
    if (!value) return true;
    switch (kind) {
    case AttributeKind::String:
        if (std::dynamic_pointer_cast<foundation::String>(value)) {
            out = value;
        } else if (const std::string* text = value->text()) {  // a name is stored as its text
            out = foundation::String::make(*text);
        }
        break;
    case AttributeKind::Integer32:
        if (auto n = std::dynamic_pointer_cast<foundation::Number>(value))
            out = n->isInt() ? n : foundation::Number::numberWithInt(n->intValue());
        break;
    case AttributeKind::Double:
        if (auto n = std::dynamic_pointer_cast<foundation::Number>(value))
            out = n->kind() == foundation::Number::Kind::Double ? n
                                                                 : foundation::Number::numberWithDouble(n->doubleValue());
        break;
    case AttributeKind::Date:
        if (std::dynamic_pointer_cast<foundation::Date>(value)) out = value;
        break;
    case AttributeKind::Binary:
        // A copy, so that later edits of the caller's buffer do not change the row behind its back.
        if (auto d = std::dynamic_pointer_cast<foundation::Data>(value)) out = foundation::Data::make(d->bytes());
        break;
    }
    return out != nullptr;
}

std::optional<std::vector<Condition>> compilePredicate(const EntityDescription& entity,
                                                       const std::vector<Comparison>& predicate) {
    std::vector<Condition> conditions;
    for (const Comparison& c : predicate) {
        Condition condition;
        condition.attribute = entity.attributeIndex(c.key);
        // One unknown key fails the whole predicate; dropping just its condition would widen the
        // match.
        if (condition.attribute < 0) return std::nullopt;
        condition.op = c.op;
        AttributeKind kind = entity.attributes()[condition.attribute].kind;
        if (c.op == Comparison::Op::In) {
            auto list = std::dynamic_pointer_cast<foundation::Array>(c.value);
            if (!list) return std::nullopt;
            for (std::size_t i = 0; i < list->count(); ++i) {
                ObjectPtr value;
                // Elements that are missing or do not fit are left out: for an Integer32
                // attribute, a String and the Number 5 leave only 5. A list with nothing left
                // still makes a condition, which no row meets.
                if (coerceValue(kind, list->objectAtIndex(i), value) && value) condition.values.push_back(value);
            }
        } else {
            ObjectPtr value;
            condition.unfit = !coerceValue(kind, c.value, value);
            // Pushed even when unfit, because holds reads values.front() unchecked; the flag keeps
            // this nullptr from passing for a comparison with a missing value.
            condition.values.push_back(value);
        }
        conditions.push_back(std::move(condition));
    }
    return conditions;
}

static bool holds(const Condition& c, const ObjectPtr& value) {
    switch (c.op) {
    case Comparison::Op::Equal:
        return !c.unfit && foundation::isEqual(value, c.values.front());
    case Comparison::Op::NotEqual:
        return c.unfit || !foundation::isEqual(value, c.values.front());
    case Comparison::Op::In:
        return value && std::any_of(c.values.begin(), c.values.end(),
                                    [&](const ObjectPtr& v) { return foundation::isEqual(value, v); });
    }
    return false;
}

// With no conditions every row matches. values must reach the highest attribute index used, as it
// is not checked here.
bool matches(const std::vector<Condition>& conditions, const std::vector<ObjectPtr>& values) {
    return std::all_of(conditions.begin(), conditions.end(),
                       [&](const Condition& c) { return holds(c, values[c.attribute]); });
}

template <class T>
static int order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareValues(const ObjectPtr& a, const ObjectPtr& b) {
    // false orders before true, so a missing value gives -1 against a present one and two missing
    // values give 0.
    if (!a || !b) return order(a != nullptr, b != nullptr);
    if (auto x = std::dynamic_pointer_cast<foundation::String>(a))
        if (auto y = std::dynamic_pointer_cast<foundation::String>(b)) return order(x->value(), y->value());
    if (auto x = std::dynamic_pointer_cast<foundation::Number>(a))
        if (auto y = std::dynamic_pointer_cast<foundation::Number>(b)) return x->compare(*y);
    if (auto x = std::dynamic_pointer_cast<foundation::Date>(a))
        if (auto y = std::dynamic_pointer_cast<foundation::Date>(b))
            return order(x->timeIntervalSinceReferenceDate(), y->timeIntervalSinceReferenceDate());
    if (auto x = std::dynamic_pointer_cast<foundation::Data>(a))
        if (auto y = std::dynamic_pointer_cast<foundation::Data>(b)) return order(x->bytes(), y->bytes());
    // Differing kinds tie, which is no usable sort order for a mixed list: 1 and 2 would each tie
    // with a string yet differ from each other.
    return 0;
}

}  // namespace data
