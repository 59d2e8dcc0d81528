#pragma once
#include <string_view>

#include "platform/foundation/Object.h"

namespace foundation {

// The one null value (the platform's null object). Distinct from a missing value (nullptr).
class Null final : public Object {
public:
    static const std::shared_ptr<Null>& null();

    const char* className() const override { return "NSNull"; }
    bool isEqual(const Object& other) const override { return dynamic_cast<const Null*>(&other) != nullptr; }
    std::size_t hash() const override { return 0x6e756c6c; }
    std::string description() const override { return "<null>"; }
    ObjectPtr copy() const override;
    bool supportsArchiving() const override { return true; }

    // NSNull(ZELExtension): every key look-up on a null answers nothing.
    ObjectPtr objectForKey(std::string_view) const { return nullptr; }

    struct Token {};
    explicit Null(Token) {}
};

bool isNull(const ObjectPtr& object);  // the null value itself (not a missing value)

}  // namespace foundation
