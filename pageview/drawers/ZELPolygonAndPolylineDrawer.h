#pragma once
#include <string>
#include <vector>

#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/foundation/Array.h"

// Paints Polygon (closed and filled once stored) and PolyLine annotations (with endings).
class ZELPolygonAndPolylineDrawer : public ZELAnnotationDrawer {
public:
    explicit ZELPolygonAndPolylineDrawer(ZELPDFAnnotationPtr annotation);

    void drawContent(graphics::Context& context) override;
    std::shared_ptr<graphics::Path> newDrawingPathRef() const override;
    graphics::Rect drawBoundingBox() const override;
    std::shared_ptr<graphics::Path> newDrawBorderPathRef() const override;
    void translateAnnotationByDelta(graphics::Point delta) override;

    // Numbers in pairs; pairs with an unusable coordinate are dropped.
    static std::vector<graphics::Point> verticesToPointArray(const foundation::ArrayPtr& vertices);

    const std::vector<graphics::Point>& pointArray() const { return pointArray_; }
    const std::optional<graphics::Color>& IC() const { return ic_; }
    bool isCreating() const { return isCreating_; }
    void setIsCreating(bool creating) { isCreating_ = creating; }

    const char* className() const override { return "ZELPolygonAndPolylineDrawer"; }

protected:
    bool compositesAsOneLayer() const override { return true; }

private:
    bool isPolygon() const { return annotType() == ZELPDFAnnotationTypePolygon; }

    std::vector<graphics::Point> pointArray_;
    std::optional<graphics::Color> ic_ = graphics::Color::clear();
    std::string le_[2] = {"None", "None"};
    bool hasLE_ = false;
    bool isCreating_ = false;
};
