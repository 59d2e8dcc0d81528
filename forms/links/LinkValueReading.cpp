/*
 * Reads text and flag values whose kind cannot be relied on, answering nullptr or 0 on a mismatch.
 * The text pointers refer into the value object, so they must not outlive it.
 */
#include "forms/links/LinkValueReading.h"

#include "PDFEngines/model/ZELNameObject.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/String.h"

namespace linkvalues {

const std::string* stringText(const foundation::ObjectPtr& value) {
    // A name answers text requests too, so names are ruled out before strings.
    foundation::ObjectPtr current = value;
    // The limit of 64 steps ends a chain of references that loops back on itself.
    for (int depth = 0; current && depth < 64; ++depth) {
        if (dynamic_cast<const ZELNameObject*>(current.get())) return nullptr;
        if (auto* s = dynamic_cast<const foundation::String*>(current.get())) return &s->value();
        current = current->forwardingTarget();
    }
    return nullptr;
}

const std::string* nameText(const foundation::ObjectPtr& value) { return foundation::textOf(value); }

uint32_t flags(const foundation::ObjectPtr& value) {
    auto number = foundation::cast<foundation::Number>(value);
    // Going through a signed 64-bit number keeps the bits of a negative value: -1 gives
    // 0xFFFFFFFF.
    return number ? static_cast<uint32_t>(number->longLongValue()) : 0;
}

}  // namespace linkvalues
