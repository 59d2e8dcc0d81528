/*
 * Prefixes a name with "images/" unless it already starts so, then looks it up.
 */
#include "library/images/ZELLibraryImages.h"

#include "components/glyphs/ZELNamedImage.h"

namespace ZELLibraryImages {

graphics::ImagePtr named(const std::string& name) {
    return ZELNamedImage(name.rfind("images/", 0) == 0 ? name : "images/" + name);
}

}  // namespace ZELLibraryImages
