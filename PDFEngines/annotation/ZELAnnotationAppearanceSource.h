#pragma once
#include <memory>
#include <optional>

#include "platform/graphics/Color.h"

class ZELIndirectObject;
namespace graphics {
class Image;
}

// What an annotation without a page asks of the engine of its file: its appearance stream drawn
// at a zoom. The engines implement it; an annotation links to its engine without owning it.
// The box a free text's appearance in the file paints under its text: the fill of a rectangle
// covering most of its bounding box (none when nothing fills one) and the width of the line that
// strokes such a rectangle (0 when none does).
struct ZELFileBoxStyle {
    std::optional<graphics::Color> fill;
    float borderWidth = 0;
};

class ZELAnnotationAppearanceSource {
public:
    virtual ~ZELAnnotationAppearanceSource() = default;

    // The appearance stream of the annotation object on the page (0-based) rendered at the zoom;
    // nullptr when there is none.
    virtual std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(
        const std::shared_ptr<ZELIndirectObject>&, int, float) {
        return nullptr;
    }
    // The box of the file's own normal appearance of the annotation object; nullopt when the file
    // gives it no appearance stream.
    virtual std::optional<ZELFileBoxStyle> fileBoxStyle(const std::shared_ptr<ZELIndirectObject>&) {
        return std::nullopt;
    }
    // The file's own normal appearance of the annotation object draws with a blend mode other than
    // Normal: it shows right only drawn over what lies under it.
    virtual bool fileAppearanceBlends(const std::shared_ptr<ZELIndirectObject>&) { return false; }
    // The stream object `num` of the file is the normal appearance of one of its annotations, which
    // an annotation holding it (a copy of that one) is drawn as.
    virtual bool isAnnotationAppearance(int) { return false; }
};
