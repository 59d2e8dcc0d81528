#pragma once
// The dash patterns ("D" of a border style) of the dashed line styles 1, 2 and 3. The last
// number of a pattern is its phase, the ones before it the dash lengths. Each call returns a
// new array of 32-bit float numbers that the caller owns and may change.
#include "platform/foundation/Array.h"

class ZELAnnotConstants {
public:
    ZELAnnotConstants() = delete;

    static foundation::ArrayPtr dashPattern1();  // [4 0]
    static foundation::ArrayPtr dashPattern2();  // [6 2 0]
    static foundation::ArrayPtr dashPattern3();  // [6 10 14]
};
