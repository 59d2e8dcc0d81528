#pragma once
#include "pageview/drawers/ZELAnnotationDrawer.h"

// Paints Square and Circle annotations, plain or with a cloudy border; one of the file with an
// appearance of its own, by that appearance in its Rect, moved or resized too, until its style
// changes (ZELPDFAnnotation::setObject).
class ZELSquareAndCycleDrawer : public ZELAnnotationDrawer {
public:
    explicit ZELSquareAndCycleDrawer(ZELPDFAnnotationPtr annotation);

    void drawContent(graphics::Context& context) override;
    // The outer outline 30 beyond Rect and, without an interior colour, the inner one.
    std::shared_ptr<graphics::Path> newHitPathRef() const override;

    // The cloudy ellipse in the rectangle.
    static graphics::Path cloudEllipsePath(const graphics::Rect& r);
    // The cloudy rectangle: r shrunk by 3, its four sides scalloped.
    static graphics::Path cloudRectPath(const graphics::Rect& r);

    const std::optional<graphics::Color>& IC() const { return ic_; }
    const std::shared_ptr<foundation::Dictionary>& BE() const { return be_; }
    const graphics::Rect& RD() const { return rd_; }
    bool isCloudy() const;

    const char* className() const override { return "ZELSquareAndCycleDrawer"; }

protected:
    bool drawsFileAppearance() const override { return annotation() && hasFileAppearance(*annotation()); }
    bool compositesAsOneLayer() const override { return true; }

private:
    std::optional<graphics::Color> ic_ = graphics::Color::clear();
    std::shared_ptr<foundation::Dictionary> be_;
    graphics::Rect rd_;
};
