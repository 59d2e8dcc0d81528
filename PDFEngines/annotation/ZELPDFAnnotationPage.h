#pragma once
#include <memory>
#include <vector>

#include "platform/foundation/Data.h"

class ZELPDFAnnotation;
class ZELStreamObject;
namespace graphics {
class Context;
class Image;
}  // namespace graphics

// What an annotation asks of the page that holds it: its replies and its appearance.
// The document's page class implements it; an annotation links to its page without owning it.
class ZELPDFAnnotationPage {
public:
    virtual ~ZELPDFAnnotationPage() = default;

    // The page's replies (annotations with an IRT entry), in page order; empty before loading.
    virtual std::vector<std::shared_ptr<ZELPDFAnnotation>> commentAnnotations() = 0;
    // Draws the annotation's own appearance from the file; false when nothing was drawn.
    virtual bool drawFileAppearance(const ZELPDFAnnotation& annotation, graphics::Context& context) = 0;
    // The annotation's appearance stream rendered at the zoom on this page; nullptr when none.
    virtual std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(const ZELPDFAnnotation& annotation,
                                                                                  float zoom) = 0;
    // The bytes of a stream of the document (stored by this system or in the file); nullptr when none.
    virtual foundation::DataPtr extractStreamData(const std::shared_ptr<ZELStreamObject>&) { return nullptr; }
};
