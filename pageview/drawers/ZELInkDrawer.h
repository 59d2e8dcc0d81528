#pragma once
#include <vector>

#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/foundation/Array.h"

enum ZELInkSmoothType : int {
    ZELInkSmoothTypeLine = 0,
    ZELInkSmoothTypeSpline = 1,
    ZELInkSmoothTypeBezier = 2,
    ZELInkSmoothTypeCosine = 3,
    ZELInkSmoothTypeRealistic = 4,
};

enum ZELInkDrawMode : int {
    ZELInkDrawModeAll = 0,
    ZELInkDrawModeLastStroke = 1,
    ZELInkDrawModeLastPoints = 2,
};

// A sample of a realistic stroke: position and width factor.
struct LinePoint {
    graphics::Point pos;
    float width = 0;
};

// Paints Ink annotations: freehand strokes with five kinds of smoothing, the highlighter
// variant in the markup layer, and the live-drawing modes that repaint only the newest part.
// Strokes are copied at creation and by setInkList: (flat numbers x0 y0 x1 y1 ...; points with
// an unusable coordinate and an odd last number are dropped, with the widths of those points).
// A stroke of one width is drawn to its last point. Ink of the file as the file has it is drawn by
// the file's own appearance; changed, it is drawn anew.
class ZELInkDrawer : public ZELAnnotationDrawer {
public:
    using Stroke = std::vector<float>;

    explicit ZELInkDrawer(ZELPDFAnnotationPtr annotation);

    // Ink of the file, unchanged, with an appearance of its own: drawn by that appearance (when
    // it shows anything) rather than by its strokes.
    static bool showsFileAppearance(const ZELPDFAnnotation& annotation) {
        return hasFileAppearanceAsInFile(annotation);
    }

    bool isMarkupDrawer() const override;
    void drawContent(graphics::Context& context) override;
    std::shared_ptr<graphics::Path> newDrawingPathRef() const override;
    graphics::Rect drawBoundingBox() const override;
    bool isNeedDisplayInRect() const override { return drawMode_ != ZELInkDrawModeAll; }
    graphics::Rect rectForNeedDisplayInRect() const override;
    void reset() override { drawMode_ = ZELInkDrawModeAll; }
    void translateAnnotationByDelta(graphics::Point delta) override;

    void drawInk(const Stroke& stroke, int withSmoothType, graphics::Context& inContext) const;
    void drawLine(const Stroke& stroke, graphics::Context& inContext) const;
    void drawSpline(const Stroke& stroke, graphics::Context& inContext) const;
    void drawBezier_v2(const Stroke& stroke, graphics::Context& inContext) const;
    std::shared_ptr<graphics::Path> createDrawBezierPathRefWithPoints(const Stroke& stroke) const;
    void drawCosineInterp(const Stroke& stroke, graphics::Context& inContext) const;
    void drawRealisticInk(const Stroke& stroke, const std::vector<float>& inkWidthList,
                          graphics::Context& inContext) const;
    // Empty for strokes of fewer than three points.
    static std::vector<LinePoint> calculateSmoothedPoints(const Stroke& stroke, const std::vector<float>& inkWidthList,
                                                          float scale);
    static std::vector<graphics::Point> verticesToPointArray(const Stroke& stroke);

    const std::vector<Stroke>& InkList() const { return inkList_; }
    // Copies the strokes out of an array of number arrays.
    void setInkList(const foundation::ArrayPtr& inkList);
    void setInkList(std::vector<Stroke> inkList) { inkList_ = std::move(inkList); }
    const std::vector<std::vector<float>>& inkWidthList() const { return inkWidthList_; }
    int smoothType() const { return smoothType_; }
    void setSmoothType(int smoothType) { smoothType_ = smoothType; }
    int drawMode() const { return drawMode_; }
    void setDrawMode(int drawMode) { drawMode_ = drawMode; }

    const char* className() const override { return "ZELInkDrawer"; }

protected:
    bool drawsFileAppearance() const override;
    bool compositesAsOneLayer() const override { return !isHighlighter(); }

private:
    bool isHighlighter() const;
    // The width list of stroke i; factors 1 when it has none.
    std::vector<float> widthsForStroke(std::size_t i) const;
    void strokePathOf(const std::vector<graphics::Point>& points, graphics::Context& context) const;
    graphics::Rect boundsOf(const std::vector<graphics::Point>& points) const;

    std::vector<Stroke> inkList_;
    std::vector<std::vector<float>> inkWidthList_;
    bool hasWidthLists_ = false;
    int smoothType_ = ZELInkSmoothTypeBezier;
    int drawMode_ = ZELInkDrawModeAll;
};
