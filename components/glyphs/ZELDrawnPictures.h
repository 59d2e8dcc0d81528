#pragma once
// The drawn pictures that are not line glyphs (ZELDrawnImages.h gives both kinds).
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

graphics::ImagePtr ZELDrawPicture(const std::string& name, float scale);
std::vector<std::string> ZELDrawnPictureNames();
