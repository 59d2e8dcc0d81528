#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace htmltext {

// The pixel size a PNG or JPEG header declares; nullopt for anything else or a cut header.
std::optional<std::pair<int, int>> declaredPixelSize(const std::vector<std::uint8_t>& bytes);

// The picture of a base64 "data:" URL (PNG or JPEG) whose header declares at most 32,767
// pixels a side and 64 megapixels; null for any other address, which is never opened.
graphics::ImagePtr imageFromDataURL(std::string_view src);

}  // namespace htmltext
