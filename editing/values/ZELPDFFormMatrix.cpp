/*
 * Builds the six numbers of a PDF rotation matrix, with cosine and sine fixed for quarter turns
 * and computed for other angles.
 */
#include "editing/values/ZELPDFFormMatrix.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"

foundation::ArrayPtr ZELPDFRotationMatrix(int degrees) {
    double c = 1, s = 0;
    // Brings negative angles into 0 to 359: -90 % 360 is -90, and adding 360 gives 270.
    switch (((degrees % 360) + 360) % 360) {
    case 0: break;
    case 90: c = 0, s = 1; break;
    case 180: c = -1, s = 0; break;
    case 270: c = 0, s = -1; break;
    default: {
        const double radians = degrees * std::numbers::pi / 180.0;
        c = std::cos(radians), s = std::sin(radians);
    }
    }
    auto array = foundation::Array::make();
    // The test for 0 keeps a negative zero out of the matrix.
    for (double v : {c, s, s == 0 ? 0.0 : -s, c, 0.0, 0.0}) {
        // Quarter turns in whole numbers.
        if (v == std::round(v)) array->addObject(foundation::integer(int32_t(v)));
        else array->addObject(foundation::Number::numberWithFloat(float(v)));
    }
    return array;
}
