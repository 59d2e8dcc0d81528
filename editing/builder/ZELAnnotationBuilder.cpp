/*
 * Builds annotation dictionaries from geometry, colour, width and the page's text selection.
 * baseAnnotation writes the entries they share, and the other methods add what their subtype
 * needs; an entry whose value is missing is mostly left out. The results are not yet on a page and
 * the caller has to add them. The exception is the extend family, which changes the page itself:
 * it replaces overlapping markups of one subtype with a single new one and reports what it took
 * away and what replies it added, as a merge record of ZELUndoManager needs.
 */
#include "editing/builder/ZELAnnotationBuilder.h"

#include <algorithm>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "app/util/Util.h"
#include "editing/values/ZELPDFColorValues.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Values.h"

using foundation::Array;
using foundation::ArrayPtr;
using graphics::Point;
using graphics::Rect;
using AnnotationPtr = ZELAnnotationBuilder::AnnotationPtr;

namespace {

// PDF tells names from strings, so values such as those of S, IT and Name have to be made here and
// not with foundation::str.
foundation::ObjectPtr name(std::string_view text) { return ZELNameObject::make(std::string(text)); }

// No colour gives null, on which baseAnnotation leaves the C entry out.
ArrayPtr colourArray(const ZELAnnotationBuilder::Colour& color) {
    return color ? ZELPDFColorArrayFromCGColor(color) : nullptr;
}

ArrayPtr emptyRect() { return ZELPDFArrayFromRect(Rect::zero()); }

// The style name S stands for a solid line in a PDF border style.
foundation::ObjectPtr borderStyle(float width) {
    return foundation::Dictionary::make({{"W", foundation::real(width)}, {"S", name("S")}});
}

// A missing value or one that is not text counts as no text.
bool hasText(const foundation::ObjectPtr& value) {
    const std::string* text = foundation::textOf(value);
    return text && !text->empty();
}

// Copies `key` from one annotation to another when it holds a non-empty text.
void takeText(ZELPDFAnnotation& to, const ZELPDFAnnotation& from, std::string_view key) {
    // When the source has no such text, the target keeps its own value, such as the date and
    // author baseAnnotation wrote.
    if (auto value = from.objectForKey(key); hasText(value)) to.setObject(value, key);
}

AnnotationPtr withBorder(AnnotationPtr annotation, float width) {
    annotation->setObject(borderStyle(width), "BS");
    return annotation;
}

const graphics::Color kHighlight = graphics::Color::rgb(0.81f, 0.96f, 0.65f);
const graphics::Color kRed = graphics::Color::rgb(1, 0, 0);

}  // namespace

AnnotationPtr ZELAnnotationBuilder::baseAnnotation(const ArrayPtr& rect, std::string_view subtype, const ArrayPtr& c) {
    auto annotation = ZELPDFAnnotation::makeWithSubtype(subtype);
    annotation->setObject(rect ? rect : emptyRect(), "Rect");
    if (c) annotation->setObject(c, "C");
    // Taken once, so that the creation and modification dates of a new annotation are equal.
    const std::string now = Util::PDFDateStringFromDate(*foundation::Date::now());
    annotation->setObject(foundation::str(now), "CreationDate");
    annotation->setObject(foundation::str(now), "M");
    annotation->setObject(foundation::str(Util::getAuthor()), "T");
    annotation->setIsNew(true);
    return annotation;
}

// With null quadPoints the entry is left out, as in a blank markup that gets its quads when text
// is selected.
AnnotationPtr ZELAnnotationBuilder::textMarkupAnnotation(const ArrayPtr& rect, std::string_view subtype,
                                                         const ArrayPtr& c, const ArrayPtr& quadPoints, int rotate) {
    auto annotation = baseAnnotation(rect, subtype, c);
    if (quadPoints) annotation->setObject(quadPoints, "QuadPoints");
    annotation->setObject(foundation::integer(rotate), "Rotate");
    return annotation;
}

std::vector<Rect> ZELAnnotationBuilder::getRectsFromPage(const ZELPDFPage& page) {
    std::vector<Rect> rects;
    const int count = page.numberOfSelectionRect();
    // A negative count would turn into a huge size when cast, so it is raised to 0; the loop then
    // does not run.
    rects.reserve(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) rects.push_back(page.selectionRectAtIndex(i));
    return rects;
}

ArrayPtr ZELAnnotationBuilder::getRectBoundSelectText(std::span<const Rect> rects) {
    // No rectangles give a zero Rect, so the annotation still has the entry.
    if (rects.empty()) return emptyRect();
    return ZELPDFArrayFromRect(ZELUnionOfRects(rects));
}

// Joins pieces of the same text line. A rectangle is merged into the base when their overlap is
// taller than 0.7 of the base's height: for a base 10 high, an overlap of 8 joins and one of 7
// does not, which keeps slightly overlapping neighbour lines apart. The measure is the base's
// height alone, so order matters: a base 10 high takes in a rectangle 30 high that covers it,
// while a base 30 high leaves out one of 10, as 10 is less than 21.
std::vector<Rect> ZELAnnotationBuilder::mergedSelectionRects(std::span<const Rect> rects) {
    std::vector<Rect> work(rects.begin(), rects.end());
    for (std::size_t a = 0; a + 1 < work.size(); ++a) {
        Rect base = work[a];
        bool merged = false;
        for (std::size_t k = a + 1; k < work.size();) {
            const Rect overlap = base.intersection(work[k]);
            if (!overlap.isEmpty() && double(overlap.height()) > 0.7 * double(base.height())) {
                // The base grows at once, so the rectangles after this one are tested against the
                // union.
                base = base.unionWith(work[k]);
                // The next rectangle has moved into position k, so k must not advance here.
                work.erase(work.begin() + std::ptrdiff_t(k));
                merged = true;
            } else {
                ++k;
            }
        }
        if (merged) work[a] = base;
    }
    return work;
}

// Merging first gives overlapping pieces of one line a single quad instead of several on top of
// each other.
ArrayPtr ZELAnnotationBuilder::getQuadPoint(std::span<const Rect> rects) {
    return ZELQuadPointsFromRects(mergedSelectionRects(rects));
}

AnnotationPtr ZELAnnotationBuilder::markupAnnotationInPage(const PagePtr& page, const Colour& color,
                                                           std::string_view subtype) {
    // Without a page there is no selection to read, so the result is a blank markup with rotation
    // 0.
    if (!page) return markupAnnotationWithRotate(0, color, subtype);
    const auto rects = getRectsFromPage(*page);
    return textMarkupAnnotation(getRectBoundSelectText(rects), subtype, colourArray(color), getQuadPoint(rects),
                                int(page->pageRotate()));
}

// A blank markup: its Rect is zero and it has no QuadPoints.
AnnotationPtr ZELAnnotationBuilder::markupAnnotationWithRotate(int rotate, const Colour& color,
                                                               std::string_view subtype) {
    return textMarkupAnnotation(emptyRect(), subtype, colourArray(color), nullptr, rotate);
}

AnnotationPtr ZELAnnotationBuilder::highlightAnnotationInPage(const PagePtr& page) {
    return markupAnnotationInPage(page, kHighlight, "Highlight");
}
AnnotationPtr ZELAnnotationBuilder::strikeoutAnnotationInPage(const PagePtr& page) {
    return markupAnnotationInPage(page, kRed, "StrikeOut");
}
AnnotationPtr ZELAnnotationBuilder::underlineAnnotationInPage(const PagePtr& page) {
    return markupAnnotationInPage(page, kRed, "Underline");
}
AnnotationPtr ZELAnnotationBuilder::squigglyAnnotationInPage(const PagePtr& page) {
    return markupAnnotationInPage(page, kRed, "Squiggly");
}

// Joins the page's selection with the markups of this subtype that it overlaps, and puts the one
// resulting markup on the page. `merged` receives what left the page, replies included, and
// `created` the replies that were added; both are appended to, and `created` may be null. The
// colour argument is not used: the colour comes from the first markup taken, and with none taken
// there is no C entry. A null page returns null and leaves both lists alone.
AnnotationPtr ZELAnnotationBuilder::extendMarkupAnnotationInPage(const PagePtr& page, const Colour&,
                                                                 std::string_view subtype, AnnotationList& merged,
                                                                 AnnotationList* created) {
    if (!page) return nullptr;
    std::vector<Rect> rects = getRectsFromPage(*page);
    // Holds just the markups taken in this call. `merged` cannot serve for the later loop, as it
    // may come with entries and also gains replies.
    AnnotationList taken;
    const std::string type(subtype);
    for (const auto& markup : page->markupAnnotations()) {
        if (!markup || markup->subtype() != type || !page->isOverlapSelectionMarkupAnnotation(type, {markup})) continue;
        merged.push_back(markup);
        taken.push_back(markup);
        page->removeAnnotation(markup);
        // The old quads join the selection, so the new markup covers both. A selection from x 10
        // to 60 over a markup from 40 to 100 on the same line, both 12 high, overlaps by the full
        // 12, more than 8.4, and becomes one quad from 10 to 100.
        const auto quads = ZELRectValuesFromQuadPoints(foundation::cast<Array>(markup->objectForKey("QuadPoints")));
        rects.insert(rects.end(), quads.begin(), quads.end());
    }

    const ArrayPtr c = taken.empty() ? nullptr : foundation::cast<Array>(taken.front()->objectForKey("C"));
    auto annotation =
        textMarkupAnnotation(getRectBoundSelectText(rects), subtype, c, getQuadPoint(rects), int(page->pageRotate()));
    page->addAnnotation(annotation);

    for (const auto& old : taken) {
        // The first markup with text gives the new one its Contents, date and author; the text of
        // later ones becomes reply notes, so none is lost. Merging markups with the texts "a",
        // none and "b" gives Contents "a" and one reply "b".
        if (hasText(old->objectForKey("Contents"))) {
            if (!hasText(annotation->objectForKey("Contents"))) {
                annotation->setObject(old->objectForKey("Contents"), "Contents");
                takeText(*annotation, *old, "CreationDate");
                takeText(*annotation, *old, "T");
            } else {
                const auto* contents = foundation::textOf(old->objectForKey("Contents"));
                auto reply = noteAnnotationWithRect(Rect::zero(), *contents, annotation->annotRef());
                takeText(*reply, *old, "CreationDate");
                takeText(*reply, *old, "T");
                page->addAnnotation(reply);
                if (created) created->push_back(reply);
            }
        }
        // Replies move to the new annotation whether or not the merged one had Contents, so
        // no thread is left pointing at an annotation that is gone.
        for (const auto& reply : page->loadCommentForAnnotation(old)) {
            // A copy is moved and the original left unchanged, because the original goes into
            // `merged` and an undo puts it back with its old IRT. The copy gives up its object ID
            // so that it does not share that of the original. A nested reply is pointed at the new
            // markup too, since the reply it answered leaves the page as well.
            auto moved = reply->copyAnnotation();
            moved->setObject(referenceTo(*annotation->annotRef()), "IRT");
            moved->setObjectID({});
            moved->setIsNew(true);
            page->addAnnotation(moved);
            if (created) created->push_back(moved);
            merged.push_back(reply);
            page->removeAnnotation(reply);
        }
    }
    // Contents may have been set after the markup was added to the page, so it is marked as
    // changed and the page is updated once more.
    annotation->setHasChange(true);
    page->updateAnnotation(annotation);
    return annotation;
}

namespace {
// No colour is passed on, because the extended markup takes its colour from the markups it
// replaces.
AnnotationPtr extendInto(const ZELAnnotationBuilder::PagePtr& page, std::string_view subtype,
                         ZELAnnotationBuilder::AnnotationList& merged, ZELAnnotationBuilder::AnnotationList* created) {
    ZELAnnotationBuilder::AnnotationList own;
    auto annotation = ZELAnnotationBuilder::extendMarkupAnnotationInPage(page, std::nullopt, subtype, own, created);
    merged.insert(merged.end(), own.begin(), own.end());
    return annotation;
}
}  // namespace

AnnotationPtr ZELAnnotationBuilder::extendHighlightAnnotationInPage(const PagePtr& page, AnnotationList& merged,
                                                                  AnnotationList* created) {
    return extendInto(page, "Highlight", merged, created);
}
AnnotationPtr ZELAnnotationBuilder::extendStrikeoutAnnotationInPage(const PagePtr& page, AnnotationList& merged,
                                                                  AnnotationList* created) {
    return extendInto(page, "StrikeOut", merged, created);
}
AnnotationPtr ZELAnnotationBuilder::extendUnderlineAnnotationInPage(const PagePtr& page, AnnotationList& merged,
                                                                  AnnotationList* created) {
    return extendInto(page, "Underline", merged, created);
}
AnnotationPtr ZELAnnotationBuilder::extendSquigglyAnnotationInPage(const PagePtr& page, AnnotationList& merged,
                                                                  AnnotationList* created) {
    return extendInto(page, "Squiggly", merged, created);
}

// L keeps the two points in the order given, so start and end can be told apart, which Rect alone
// would not allow.
AnnotationPtr ZELAnnotationBuilder::lineAnnotationWithStartPoint(Point start, Point end, const Colour& color,
                                                                 float lineWith) {
    auto annotation = baseAnnotation(ZELPDFArrayFromRect(ZELRectFromTwoPoints(start, end)), "Line", colourArray(color));
    annotation->setObject(Array::make({foundation::real(start.x), foundation::real(start.y), foundation::real(end.x),
                                       foundation::real(end.y)}),
                          "L");
    return withBorder(annotation, lineWith);
}

// `type` is written as the annotation's subtype, so it has to be a valid one such as Square or
// Circle.
AnnotationPtr ZELAnnotationBuilder::shapeAnnotationWithRect(const Rect& rect, const Colour& color, float lineWith,
                                                            std::string_view type) {
    return withBorder(baseAnnotation(ZELPDFArrayFromRect(rect), type, colourArray(color)), lineWith);
}

AnnotationPtr ZELAnnotationBuilder::inkAnnotationWithColor(const Colour& color, float lineWith) {
    auto annotation = withBorder(baseAnnotation(emptyRect(), "Ink", colourArray(color)), lineWith);
    // The list is there from the start, empty, before the first stroke is drawn.
    annotation->setObject(Array::make(), "InkList");
    return annotation;
}

// Neither EraseInk nor LassoInk below is an annotation type of the PDF standard, so other readers
// would not know what to do with one in a file.
AnnotationPtr ZELAnnotationBuilder::eraseAnnotation() { return baseAnnotation(emptyRect(), "EraseInk", nullptr); }

AnnotationPtr ZELAnnotationBuilder::lassoAnnotation() { return baseAnnotation(emptyRect(), "LassoInk", nullptr); }

AnnotationPtr ZELAnnotationBuilder::textAnnotationWithRect(const Rect& rect, const Colour& color, float lineWith,
                                                           const std::string& content) {
    auto annotation = withBorder(baseAnnotation(ZELPDFArrayFromRect(rect), "FreeText", colourArray(color)), lineWith);
    annotation->setObject(foundation::str(content), "Contents");
    // The text appearance is fixed at red Helvetica of 12 points whatever `color` is; `color` goes
    // into C.
    annotation->setObject(foundation::str("1 0 0 rg /Helv 12 Tf"), "DA");
    return annotation;
}

AnnotationPtr ZELAnnotationBuilder::freeTextCalloutAnnotationWithRect(const Rect& rect, const Colour& color,
                                                                      float lineWith, const std::string& content) {
    auto annotation = textAnnotationWithRect(rect, color, lineWith, content);
    annotation->setObject(name("FreeTextCallout"), "IT");
    return annotation;
}

// A note standing on its own gets yellow; the overload below, used for replies, sets no colour.
AnnotationPtr ZELAnnotationBuilder::noteAnnotationWithRect(const Rect& rect, const std::string& content) {
    auto annotation =
        baseAnnotation(ZELPDFArrayFromRect(rect), "Text", ZELPDFColorArrayFromCGColor(graphics::Color::rgb(1, 1, 0)));
    annotation->setObject(foundation::str(content), "Contents");
    return annotation;
}

AnnotationPtr ZELAnnotationBuilder::noteAnnotationWithRect(const Rect& rect, const std::string& content,
                                                           const std::shared_ptr<ZELIndirectObject>& irt) {
    auto annotation = baseAnnotation(ZELPDFArrayFromRect(rect), "Text", nullptr);
    annotation->setObject(foundation::str(content), "Contents");
    // Without a reference the result is a plain note that answers nothing.
    if (irt) annotation->setObject(referenceTo(*irt), "IRT");
    return annotation;
}

// Makes a new object with the same number, generation and ID, so an IRT entry does not share the
// annotRef object of the annotation it points to.
std::shared_ptr<ZELIndirectObject> ZELAnnotationBuilder::referenceTo(const ZELIndirectObject& object) {
    auto reference = ZELIndirectObject::make(object.num(), object.gen(), nullptr);
    reference->setObjectID(object.objectID());
    return reference;
}

AnnotationPtr ZELAnnotationBuilder::stampAnnotationWithRect(const Rect& rect, const Colour& color,
                                                            const std::string& stampName) {
    auto annotation = baseAnnotation(ZELPDFArrayFromRect(rect), "Stamp", colourArray(color));
    annotation->setObject(name(stampName), "Name");
    return annotation;
}

// A null image leaves a stamp with the name alone.
AnnotationPtr ZELAnnotationBuilder::customStampAnnotationWithRect(const Rect& rect, const foundation::ObjectPtr& image) {
    auto annotation = baseAnnotation(ZELPDFArrayFromRect(rect), "Stamp", nullptr);
    annotation->setObject(name("CustomStamp"), "Name");
    if (image) annotation->setObject(image, "Image");
    return annotation;
}

// The entry named Sound, from which ZELUndoManager::deleteSoundStream finds the stream, is not set
// here.
AnnotationPtr ZELAnnotationBuilder::soundAnnotationWithRect(const Rect& rect, const Colour& color,
                                                            const std::string& soundName) {
    auto annotation = baseAnnotation(ZELPDFArrayFromRect(rect), "Sound", colourArray(color));
    annotation->setObject(name(soundName), "Name");
    return annotation;
}

// No points are known yet, so Rect is zero and there is no Vertices entry; the same holds for the
// polyline below.
AnnotationPtr ZELAnnotationBuilder::polygonAnnotationWithColor(const Colour& color, float lineWith) {
    return withBorder(baseAnnotation(emptyRect(), "Polygon", colourArray(color)), lineWith);
}

AnnotationPtr ZELAnnotationBuilder::polyLineAnnotationWithColor(const Colour& color, float lineWith) {
    return withBorder(baseAnnotation(emptyRect(), "PolyLine", colourArray(color)), lineWith);
}

AnnotationPtr ZELAnnotationBuilder::linkAnnotationWithRect(const Rect& rect, const foundation::ObjectPtr& pageTarget,
                                                           const PagePtr& page, const Colour& color, float lineWith) {
    auto annotation = baseAnnotation(ZELPDFArrayFromRect(rect), "Link", colourArray(color));
    if (page) {
        const auto rects = getRectsFromPage(*page);
        // Without a selection the link has no QuadPoints and Rect alone gives its area.
        if (!rects.empty()) annotation->setObject(getQuadPoint(rects), "QuadPoints");
        annotation->setObject(foundation::real(float(int(page->pageRotate()))), "Rotate");
    } else {
        annotation->setObject(foundation::real(0), "Rotate");
    }
    if (pageTarget) annotation->setObject(pageTarget, "A");
    return withBorder(annotation, lineWith);
}

// Places a stored signature on the page: it is scaled to a tenth of the page's width and centred
// on the touch. Missing or unreadable data returns the ink annotation without placing it, and a
// null page returns the restored one at its stored size and position.
AnnotationPtr ZELAnnotationBuilder::signatureAnnotationWithTouchPoint(Point touch, const Colour& color, float lineWith,
                                                                      const std::shared_ptr<foundation::Data>& signature,
                                                                      const PagePtr& page) {
    auto annotation = withBorder(baseAnnotation(emptyRect(), "Ink", colourArray(color)), lineWith);
    if (!signature || !annotation->restoreAnnotation(*signature)) return annotation;
    // The stored signature keeps the colour and width it was drawn with.
    const std::string now = Util::PDFDateStringFromDate(*foundation::Date::now());
    // Written again after the restore, because the stored dictionary can bring its own dates and
    // author.
    annotation->setObject(foundation::str(now), "CreationDate");
    annotation->setObject(foundation::str(now), "M");
    annotation->setObject(foundation::str(Util::getAuthor()), "T");
    if (!page) return annotation;

    const Rect stored = ZELRectFromPDFArray(foundation::cast<Array>(annotation->objectForKey("Rect")));
    const float w = stored.size.width, h = stored.size.height;
    const float target = page->pageMediabox().width() / 10;
    // A signature of no width cannot be scaled; it is placed as stored.
    if (!(w > 0) || !(target > 0)) return annotation;
    // The stored drawing is treated as a view of the page at scale w / target, and the inverse
    // maps it back to page units. With a page 600 wide the target is 60; a signature 300 wide
    // gives scale 5, so on an unrotated page it shrinks to 60.
    const graphics::AffineTransform toPage = page->pageCTM(w / target, 0).invert();
    const Rect placed = toPage.apply(stored);
    const float heightOnPage = h * target / w;
    // Moves the middle to touch.x and the lower edge to half a height below touch.y. A signature
    // 300 by 100 with target 60 is 20 high on the page, so a touch at (200, 500) puts its middle
    // at x 200 and its lower edge at y 490.
    const auto move = graphics::AffineTransform::makeTranslation(touch.x - placed.midX(),
                                                                 touch.y - heightOnPage / 2 - placed.minY());
    // Scaling and moving in one transform gives the strokes the same treatment as Rect gets from
    // toPage and the offset below, so the two stay aligned.
    const auto transform = toPage.concat(move);

    auto strokes = Array::make();
    if (auto list = foundation::cast<Array>(annotation->objectForKey("InkList"))) {
        for (std::size_t s = 0; s < list->count(); ++s) {
            auto mapped = Array::make();
            if (auto stroke = list->objectAtIndexAs<Array>(s)) {
                // Coordinates come in x, y pairs; a last number without a partner is left out, so
                // five numbers give two points.
                for (std::size_t i = 0; i + 1 < stroke->count(); i += 2) {
                    const auto x = stroke->objectAtIndexAs<foundation::Number>(i);
                    const auto y = stroke->objectAtIndexAs<foundation::Number>(i + 1);
                    // If either value is not a number the whole pair is skipped, which keeps the x
                    // and y of later points from changing places.
                    if (!x || !y) continue;
                    const Point p = transform.apply(Point{x->floatValue(), y->floatValue()});
                    mapped->addObject(foundation::real(p.x));
                    mapped->addObject(foundation::real(p.y));
                }
            }
            // Added even when empty, so the strokes keep their count and order.
            strokes->addObject(mapped);
        }
    }
    annotation->setObject(strokes, "InkList");
    annotation->setObject(ZELPDFArrayFromRect(placed.offset(move.tx, move.ty)), "Rect");
    return annotation;
}
