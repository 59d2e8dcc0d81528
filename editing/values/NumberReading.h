#pragma once
// Reading numbers out of PDF values and content-stream tokens without trusting their shape.
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/foundation/Array.h"

namespace values_detail {

// The number at the index as a float, following references; 0 for a missing or non-number item.
float floatAt(const foundation::Array& array, std::size_t index);

// The number a token starts with ("12", "-0.5", ".5", "+3"); 0 when it starts with none.
float leadingNumber(std::string_view token);

// The pieces between every occurrence of the separator, empty pieces kept ("a  b" gives 3).
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace values_detail
