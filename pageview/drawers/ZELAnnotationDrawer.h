#pragma once
#include <memory>
#include <optional>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "pageview/drawable/ZELDrawable.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Path.h"

// Paints one annotation in page space (y up) into whatever context it is handed: reads the
// annotation's common style once at creation, sets up the graphics state, calls the kind's
// drawContent and adds the comment indicator. Subclasses paint the kinds.
//
// One thread at a time; the style is fixed at creation except what translateAnnotationByDelta
// (main thread only) changes.
class ZELAnnotationDrawer : public foundation::Object, public ZELDrawable {
public:
    explicit ZELAnnotationDrawer(ZELPDFAnnotationPtr annotation);
    ~ZELAnnotationDrawer() override = default;

    ZELPDFAnnotationType annotType() const;

    // ZELDrawable.
    void drawInContext(graphics::Context& context) override;
    bool isDrawBorder() const override { return drawBorder_; }
    // An annotation shown by a file's appearance that blends is drawn over the page's own pixels
    // (ZELPDFAnnotation::blendsWithPage).
    bool isMarkupDrawer() const override;
    std::shared_ptr<graphics::Path> newDrawBorderPathRef() const override;

    // Paints the kind; the base paints nothing. Every save it makes it restores.
    virtual void drawContent(graphics::Context& context);
    virtual graphics::Point commentIndicatorDrawPoint() const;
    void drawCommentIndicatorInContext(graphics::Context& context);
    virtual graphics::Rect drawBoundingBox() const;
    virtual std::shared_ptr<graphics::Path> newDrawingPathRef() const;
    virtual std::shared_ptr<graphics::Path> newHitPathRef() const;
    virtual void reset() {}
    // Moves Rect and writes it back as "Rect".
    virtual void translateAnnotationByDelta(graphics::Point delta);

    // The file's own annotation with a normal appearance of its own (which the annotation keeps only
    // while that appearance still shows it, ZELPDFAnnotation::setObject), or a copy of one that
    // holds its appearance (ZELPDFAnnotation::sharesFileAppearance).
    static bool hasFileAppearance(const ZELPDFAnnotation& annotation);
    // The same, the annotation as the file has it.
    static bool hasFileAppearanceAsInFile(const ZELPDFAnnotation& annotation);

    // The transform that maps `from` onto `to`, moving and scaling.
    static graphics::AffineTransform transformMatrixFromBounds(const graphics::Rect& from, const graphics::Rect& to);

    const graphics::Rect& Rect() const { return rect_; }
    // nullopt: a colour array of a count that gives no colour, which paints nothing.
    const std::optional<graphics::Color>& C() const { return c_; }
    float CA() const { return ca_; }
    const std::shared_ptr<foundation::Dictionary>& BS() const { return bs_; }
    float lineWidth() const { return lineWidth_; }
    const ZELPDFAnnotationPtr& annotation() const { return annotation_; }
    std::shared_ptr<foundation::Dictionary> P() const { return nullptr; }
    void setDrawBorder(bool drawBorder) { drawBorder_ = drawBorder; }
    bool isDrawCommentIndicator() const { return drawCommentIndicator_; }
    void setDrawCommentIndicator(bool draw) { drawCommentIndicator_ = draw; }
    bool renderAnnotationInsideBounds() const { return renderAnnotationInsideBounds_; }
    void setRenderAnnotationInsideBounds(bool inside) { renderAnnotationInsideBounds_ = inside; }

    const char* className() const override { return "ZELAnnotationDrawer"; }

protected:
    // Whether the kind is drawn by the file's own appearance (when that draws anything) in place of
    // its own drawing: as the file gives it, with its own opacity and blend modes and none of the
    // drawer's on top.
    virtual bool drawsFileAppearance() const { return false; }
    // Whether the kind's parts (fill, stroke, endings, overlapping strokes) are composited as one
    // picture at CA, as PDF viewers apply an annotation's opacity, rather than each part at CA.
    virtual bool compositesAsOneLayer() const { return false; }
    // The annotation's value for the key; null without an annotation.
    foundation::ObjectPtr value(std::string_view key) const;
    // C, or clear when there is no colour.
    graphics::Color colorOrClear() const { return c_.value_or(graphics::Color::clear()); }
    // The annotation's "Rotate" as a whole number of degrees, 0 when absent.
    int rotation() const;
    // A width the kind reads elsewhere when the annotation gives none.
    void setLineWidth(float width) { lineWidth_ = width; }

private:
    void applyDash(graphics::Context& context) const;

    ZELPDFAnnotationPtr annotation_;
    graphics::Rect rect_;
    std::optional<graphics::Color> c_ = graphics::Color::clear();
    float ca_ = 1;
    std::shared_ptr<foundation::Dictionary> bs_;
    float lineWidth_ = 1;
    bool drawBorder_ = false;
    bool drawCommentIndicator_ = false;
    bool renderAnnotationInsideBounds_ = false;
};

using ZELAnnotationDrawerPtr = std::shared_ptr<ZELAnnotationDrawer>;

// The size in page units of `deviceSize` device units under the context's transform, from the
// magnitudes of the inverse transform's terms; `deviceSize` itself when the page is shown at
// less than one device unit per page unit.
graphics::Size ZELDeviceSizeInPageSpace(const graphics::Context& context, graphics::Size deviceSize);
