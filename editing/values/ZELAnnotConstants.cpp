/*
 * Builds each dash pattern afresh from literal floats through one helper, so a caller that edits
 * the array it got leaves later calls unaffected.
 */
#include "editing/values/ZELAnnotConstants.h"

#include <initializer_list>

#include "platform/foundation/Number.h"

namespace {

foundation::ArrayPtr floats(std::initializer_list<float> values) {
    auto array = foundation::Array::make();
    for (float v : values) array->addObject(foundation::Number::numberWithFloat(v));
    return array;
}

}  // namespace

foundation::ArrayPtr ZELAnnotConstants::dashPattern1() { return floats({4, 0}); }
foundation::ArrayPtr ZELAnnotConstants::dashPattern2() { return floats({6, 2, 0}); }
foundation::ArrayPtr ZELAnnotConstants::dashPattern3() { return floats({6, 10, 14}); }
