#pragma once
#include <string>

#include "platform/graphics/Image.h"

// An image of the bundle by name: the resource PNG ("name@2x.png" at scale 2, else "name.png"),
// else the picture drawn for that name (ZELNamedImage); null when there is neither. Loaded once
// and shared; safe from any thread.
graphics::ImagePtr ZELBundleImage(const std::string& name);
