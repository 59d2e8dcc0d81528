#pragma once
#include <optional>
#include <string>

#include "pageview/drawers/ZELAnnotationDrawer.h"

// Paints Line annotations with an ending at each end. "L" without four usable numbers draws no
// line; missing "LE" entries are None.
class ZELLineDrawer : public ZELAnnotationDrawer {
public:
    explicit ZELLineDrawer(ZELPDFAnnotationPtr annotation);

    graphics::Point commentIndicatorDrawPoint() const override;
    void drawContent(graphics::Context& context) override;
    std::shared_ptr<graphics::Path> newDrawBorderPathRef() const override;
    graphics::Rect drawBoundingBox() const override;
    std::shared_ptr<graphics::Path> newHitPathRef() const override;
    void translateAnnotationByDelta(graphics::Point delta) override;

    // Start and end points; nullopt without a usable "L".
    const std::optional<std::pair<graphics::Point, graphics::Point>>& L() const { return l_; }
    const std::string& startEnding() const { return le_[0]; }
    const std::string& endEnding() const { return le_[1]; }

    const char* className() const override { return "ZELLineDrawer"; }

protected:
    bool compositesAsOneLayer() const override { return true; }

private:
    // The line with both endings, as painted.
    graphics::Path pathWithEndings() const;
    // The rectangle h on each side of the line, turned with it.
    std::shared_ptr<graphics::Path> bandPath(float h, bool withSegment) const;

    std::optional<std::pair<graphics::Point, graphics::Point>> l_;
    std::string le_[2] = {"None", "None"};
    std::optional<graphics::Color> ic_;
};
