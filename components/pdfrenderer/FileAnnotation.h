#pragma once
#include <functional>
#include <utility>

#include "platform/graphics/Geometry.h"

namespace graphics {
class Context;
}

namespace pdfrenderer {

// A stamp, free-text, ink, square or circle annotation of a page of a Document, drawn by its own
// appearance. It keeps no pointer into the document: drawing looks the annotation up again and
// draws nothing once the document is gone.
class FileAnnotation {
public:
    // Position of the annotation's reference in its page's /Annots array.
    int index() const { return index_; }
    // Where draw() puts the appearance, in the context's user space (y up); the
    // annotation's /Rect until changed.
    graphics::Rect boundingBox() const { return boundingBox_; }
    void setBoundingBox(graphics::Rect box) { boundingBox_ = box; }
    // Draws the appearance scaled into the bounding box as poppler's cairo device draws an
    // annotation over a page (AnnotationAlone.h): its blend modes, soft masks, groups and opacity as
    // the file gives them, composited onto what the context holds (the context's own alpha is not
    // applied), vector into a file being written; nothing outside the clip. Under a bound of
    // kDrawingBoundSeconds, stopped with the bound around it (DrawingBound.h), its page's
    // appearances learnt under one such bound as a whole (FileAppearances.h). An appearance that
    // paints nothing is drawn all the same. False when it cannot be drawn, so its drawer draws it
    // otherwise: the document gone, the annotation no longer found, or its drawing stopped, or
    // given up for the file (past its bound, or its page's bound spent), without another try, or
    // passed over by the glance in force on the thread (AppearanceGlance);
    // nothing of a drawing given up is left in the context.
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
