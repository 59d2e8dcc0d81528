#pragma once
#include <functional>
#include <utility>

#include "platform/graphics/Geometry.h"

namespace graphics {
class Context;
}

namespace pdfrenderer {

// A stamp, free-text or ink annotation of a page of a Document, drawn by its own appearance. It keeps
// no pointer into the document: drawing looks the annotation up again and draws nothing once the
// document is gone.
class FileAnnotation {
public:
    // Position of the annotation's reference in its page's /Annots array.
    int index() const { return index_; }
    // Where draw() puts the appearance, in the context's user space (y up); the
    // annotation's /Rect until changed.
    graphics::Rect boundingBox() const { return boundingBox_; }
    void setBoundingBox(graphics::Rect box) { boundingBox_ = box; }
    // Draws the appearance scaled into the bounding box at the context's resolution, only the
    // part inside the context's clip. An appearance that paints nothing is drawn all the same;
    // false when it cannot be drawn (the document gone, the annotation no longer found).
    bool draw(graphics::Context& context) const { return draw_ && draw_(boundingBox_, context); }

private:
    friend class Document;
    using Drawer = std::function<bool(graphics::Rect box, graphics::Context& context)>;
    FileAnnotation(int index, graphics::Rect box, Drawer draw)
        : index_(index), boundingBox_(box), draw_(std::move(draw)) {}

    int index_ = 0;
    graphics::Rect boundingBox_;
    Drawer draw_;
};

}  // namespace pdfrenderer
