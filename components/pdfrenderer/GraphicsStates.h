#pragma once
// A look through the graphics states a content stream's resources reach.
#include <functional>

class Object;

namespace pdfrenderer {

// Whether `found` holds for a graphics state (an /ExtGState dictionary) of `resources` or of the
// forms and tiling patterns they name, and theirs in turn: each form or pattern is looked through
// once, a few levels deep. `found` is told whether the state lies inside a tiling pattern.
bool anyGraphicsState(const Object& resources,
                      const std::function<bool(const Object& state, bool inTilingPattern)>& found);

}  // namespace pdfrenderer
