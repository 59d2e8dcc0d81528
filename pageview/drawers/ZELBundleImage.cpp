#include "pageview/drawers/ZELBundleImage.h"

#include "components/glyphs/ZELNamedImage.h"

graphics::ImagePtr ZELBundleImage(const std::string& name) { return ZELNamedImage(name); }
