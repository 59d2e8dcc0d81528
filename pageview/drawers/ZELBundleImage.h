#pragma once
#include <string>

#include "platform/graphics/Image.h"

// A PNG image of the bundle's resources by name: "name@2x.png" at scale 2, else "name.png" at
// scale 1; null when neither decodes. Loaded once and shared; safe from any thread.
graphics::ImagePtr ZELBundleImage(const std::string& name);
