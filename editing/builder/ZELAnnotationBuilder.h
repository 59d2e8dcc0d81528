#pragma once
// The one place new annotation dictionaries are made: one class operation per tool. Every
// operation answers a new annotation (isNew) carrying Type, Subtype, Rect, C (when a colour is
// given), CreationDate and M (now) and T (the author); only the extend operations add what they
// build to the page. Rectangles and points are in page space.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace foundation {
class Array;
class Data;
}  // namespace foundation
class ZELIndirectObject;
class ZELPDFAnnotation;
class ZELPDFPage;

class ZELAnnotationBuilder {
public:
    using AnnotationPtr = std::shared_ptr<ZELPDFAnnotation>;
    using AnnotationList = std::vector<AnnotationPtr>;
    using PagePtr = std::shared_ptr<ZELPDFPage>;
    using Colour = std::optional<graphics::Color>;

    ZELAnnotationBuilder() = delete;

    static AnnotationPtr baseAnnotation(const std::shared_ptr<foundation::Array>& rect, std::string_view subtype,
                                        const std::shared_ptr<foundation::Array>& c);
    // The base plus QuadPoints (when given) and Rotate as an integer.
    static AnnotationPtr textMarkupAnnotation(const std::shared_ptr<foundation::Array>& rect, std::string_view subtype,
                                              const std::shared_ptr<foundation::Array>& c,
                                              const std::shared_ptr<foundation::Array>& quadPoints, int rotate);

    // The page's selection rectangles in order.
    static std::vector<graphics::Rect> getRectsFromPage(const ZELPDFPage& page);
    // [minX minY maxX maxY] over every rectangle; rects must not be empty.
    static std::shared_ptr<foundation::Array> getRectBoundSelectText(std::span<const graphics::Rect> rects);
    // Rectangles of one line (overlapping by more than 0.7 of the running union's height) merged,
    // then eight numbers per rectangle.
    static std::shared_ptr<foundation::Array> getQuadPoint(std::span<const graphics::Rect> rects);
    static std::vector<graphics::Rect> mergedSelectionRects(std::span<const graphics::Rect> rects);

    // With a page (which has a selection): over its selection. With none: Rect [0 0 0 0], Rotate 0
    // and no QuadPoints. With a number: as with none, Rotate the number.
    static AnnotationPtr markupAnnotationInPage(const PagePtr& page, const Colour& color, std::string_view subtype);
    static AnnotationPtr markupAnnotationWithRotate(int rotate, const Colour& color, std::string_view subtype);
    static AnnotationPtr highlightAnnotationInPage(const PagePtr& page);
    static AnnotationPtr strikeoutAnnotationInPage(const PagePtr& page);
    static AnnotationPtr underlineAnnotationInPage(const PagePtr& page);
    static AnnotationPtr squigglyAnnotationInPage(const PagePtr& page);

    // Replaces the page's markups of the subtype that the selection overlaps by one markup over
    // them and the selection, added to the page; the merged annotations and moved replies are
    // appended to `merged`, the replies it added to the page to `created`. None without a page.
    // The colour argument is not used.
    static AnnotationPtr extendMarkupAnnotationInPage(const PagePtr& page, const Colour& color, std::string_view subtype,
                                                      AnnotationList& merged, AnnotationList* created = nullptr);
    static AnnotationPtr extendHighlightAnnotationInPage(const PagePtr& page, AnnotationList& merged,
                                                         AnnotationList* created = nullptr);
    static AnnotationPtr extendStrikeoutAnnotationInPage(const PagePtr& page, AnnotationList& merged,
                                                         AnnotationList* created = nullptr);
    static AnnotationPtr extendUnderlineAnnotationInPage(const PagePtr& page, AnnotationList& merged,
                                                         AnnotationList* created = nullptr);
    static AnnotationPtr extendSquigglyAnnotationInPage(const PagePtr& page, AnnotationList& merged,
                                                        AnnotationList* created = nullptr);

    static AnnotationPtr lineAnnotationWithStartPoint(graphics::Point start, graphics::Point end, const Colour& color,
                                                      float lineWith);
    // type is "Square" or "Circle".
    static AnnotationPtr shapeAnnotationWithRect(const graphics::Rect& rect, const Colour& color, float lineWith,
                                                 std::string_view type);
    static AnnotationPtr inkAnnotationWithColor(const Colour& color, float lineWith);
    static AnnotationPtr eraseAnnotation();
    static AnnotationPtr lassoAnnotation();
    static AnnotationPtr textAnnotationWithRect(const graphics::Rect& rect, const Colour& color, float lineWith,
                                                const std::string& content);
    static AnnotationPtr freeTextCalloutAnnotationWithRect(const graphics::Rect& rect, const Colour& color,
                                                           float lineWith, const std::string& content);
    static AnnotationPtr noteAnnotationWithRect(const graphics::Rect& rect, const std::string& content);
    // A reply: no C; IRT a reference to the parent's object (its number, generation and id).
    static AnnotationPtr noteAnnotationWithRect(const graphics::Rect& rect, const std::string& content,
                                                const std::shared_ptr<ZELIndirectObject>& irt);
    static AnnotationPtr stampAnnotationWithRect(const graphics::Rect& rect, const Colour& color,
                                                 const std::string& stampName);
    static AnnotationPtr customStampAnnotationWithRect(const graphics::Rect& rect, const foundation::ObjectPtr& image);
    static AnnotationPtr soundAnnotationWithRect(const graphics::Rect& rect, const Colour& color,
                                                 const std::string& soundName);
    static AnnotationPtr polygonAnnotationWithColor(const Colour& color, float lineWith);
    static AnnotationPtr polyLineAnnotationWithColor(const Colour& color, float lineWith);
    static AnnotationPtr linkAnnotationWithRect(const graphics::Rect& rect, const foundation::ObjectPtr& pageTarget,
                                                const PagePtr& page, const Colour& color, float lineWith);
    // An Ink annotation from the stored signature, one tenth of the page's media box wide and
    // centred on the touch point.
    static AnnotationPtr signatureAnnotationWithTouchPoint(graphics::Point touch, const Colour& color, float lineWith,
                                                           const std::shared_ptr<foundation::Data>& currentSignature,
                                                           const PagePtr& page);

    // A reference to the annotation's object without its data: same number, generation and id.
    static std::shared_ptr<ZELIndirectObject> referenceTo(const ZELIndirectObject& object);
};
