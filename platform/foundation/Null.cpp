#include "platform/foundation/Null.h"

namespace foundation {

const std::shared_ptr<Null>& Null::null() {
    static const std::shared_ptr<Null> instance = std::make_shared<Null>(Token{});
    return instance;
}

ObjectPtr Null::copy() const { return null(); }

bool isNull(const ObjectPtr& object) { return object && dynamic_cast<const Null*>(object.get()); }

}  // namespace foundation
