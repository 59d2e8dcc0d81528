#pragma once
#include <memory>

class ZELIndirectObject;
namespace graphics {
class Image;
}

// What an annotation without a page asks of the engine of its file: its appearance stream drawn
// at a zoom. The engines implement it; an annotation links to its engine without owning it.
class ZELAnnotationAppearanceSource {
public:
    virtual ~ZELAnnotationAppearanceSource() = default;

    // The appearance stream of the annotation object on the page (0-based) rendered at the zoom;
    // nullptr when there is none.
    virtual std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(
        const std::shared_ptr<ZELIndirectObject>&, int, float) {
        return nullptr;
    }
};
