#pragma once
// What page layers and overlay views paint: annotation drawers, form widgets and search hits.
// A drawable paints in page space into whatever context it is handed; the caller has already
// concatenated the transform from page space to its target.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace graphics {
class Context;
class Path;
}  // namespace graphics

class ZELDrawable {
public:
    virtual ~ZELDrawable() = default;

    virtual void drawInContext(graphics::Context& context) = 0;
    // Whether a selection border is drawn around the drawable.
    virtual bool isDrawBorder() const = 0;
    // Whether the drawable belongs to the text markup layer, under the page's other annotations.
    virtual bool isMarkupDrawer() const { return false; }
    // The path along which the selection border is drawn; null when the drawable has none.
    virtual std::shared_ptr<graphics::Path> newDrawBorderPathRef() const { return nullptr; }
    // Whether only a part of the drawable changed since it was last painted, and that part.
    virtual bool isNeedDisplayInRect() const { return false; }
    virtual graphics::Rect rectForNeedDisplayInRect() const { return graphics::Rect(); }
    // The painting as parts that are painted each on its own (page space, each holding all the
    // ink of its part) and a key for everything else the painting depends on: two paintings
    // with equal keys differ only within the parts one of them has and the other has not.
    // False when the drawable cannot tell.
    virtual bool paintedParts(std::vector<graphics::Rect>&, std::string&) const { return false; }
};
