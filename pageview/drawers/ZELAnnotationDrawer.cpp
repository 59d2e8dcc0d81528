#include "pageview/drawers/ZELAnnotationDrawer.h"

#include <cmath>

#include "editing/values/ZELAnnotConstants.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "pageview/drawers/ZELDrawerValues.h"

using namespace drawer_detail;
using graphics::Point;

ZELAnnotationDrawer::ZELAnnotationDrawer(ZELPDFAnnotationPtr annotation) : annotation_(std::move(annotation)) {
    if (!annotation_) return;
    rect_ = rectOf(value("Rect"));
    if (value("C")) c_ = colorOf(value("C"));
    // An opacity that is not a number in [0, 1] reads as opaque; above 1 as 1.
    if (auto ca = numberOf(value("CA")))
        ca_ = std::isfinite(*ca) && *ca >= 0 ? std::min(*ca, 1.0f) : 1.0f;
    bs_ = foundation::cast<foundation::Dictionary>(value("BS"));
    if (bs_) {
        lineWidth_ = widthOf(bs_->objectForKey("W"));
    } else if (auto border = foundation::cast<foundation::Array>(value("Border")); border && border->count() >= 3) {
        // Without /BS the width is /Border's third number.
        lineWidth_ = widthOf(border->objectAtIndex(2));
    }
}

foundation::ObjectPtr ZELAnnotationDrawer::value(std::string_view key) const {
    return annotation_ ? annotation_->objectForKey(key) : nullptr;
}

int ZELAnnotationDrawer::rotation() const { return intOf(value("Rotate"), 0); }

ZELPDFAnnotationType ZELAnnotationDrawer::annotType() const {
    return annotation_ ? annotation_->type() : ZELPDFAnnotationTypeUnknown;
}

namespace {

// The dash patterns this system writes: the last number is the phase.
bool isOwnPattern(const std::vector<float>& numbers) {
    for (const auto& pattern :
         {ZELAnnotConstants::dashPattern1(), ZELAnnotConstants::dashPattern2(), ZELAnnotConstants::dashPattern3()})
        if (numbersOf(pattern) == numbers) return true;
    return false;
}

}  // namespace

void ZELAnnotationDrawer::applyDash(graphics::Context& context) const {
    if (!bs_ || annotType() == ZELPDFAnnotationTypeInk || textValue(bs_->objectForKey("S")) != "D") return;
    auto d = foundation::cast<foundation::Array>(bs_->objectForKey("D"));
    if (!d) {
        context.setLineDash(0, {3});
        return;
    }
    std::vector<float> numbers = numbersOf(d);
    if (numbers.empty()) return;
    if (isOwnPattern(numbers)) {
        float phase = numbers.back();
        numbers.pop_back();
        context.setLineDash(phase, numbers);
    } else {
        // Negative or non-finite lengths give a solid line (the context's rule).
        context.setLineDash(0, numbers);
    }
}

bool ZELAnnotationDrawer::hasFileAppearance(const ZELPDFAnnotation& annotation) {
    return annotation.hasAppearance() && (annotation.isInPDFFile() || annotation.sharesFileAppearance());
}

bool ZELAnnotationDrawer::hasFileAppearanceAsInFile(const ZELPDFAnnotation& annotation) {
    return annotation.isAsInFile() && hasFileAppearance(annotation);
}

bool ZELAnnotationDrawer::isMarkupDrawer() const { return annotation_ && annotation_->blendsWithPage(); }

void ZELAnnotationDrawer::drawInContext(graphics::Context& context) {
    context.saveGState();
    if (!drawsFileAppearance() || !annotation_->drawInContext(context)) {
        context.setFillColor(colorOrClear());
        context.setAlpha(ca_);
        context.setLineWidth(lineWidth_);
        applyDash(context);
        const bool layer = ca_ < 1 && compositesAsOneLayer();
        if (layer) context.beginTransparencyLayer();
        drawContent(context);
        if (layer) context.endTransparencyLayer();
    }
    if (drawCommentIndicator_ && annotation_ && annotation_->hasComment()) drawCommentIndicatorInContext(context);
    context.restoreGState();
}

void ZELAnnotationDrawer::drawContent(graphics::Context&) {}

Point ZELAnnotationDrawer::commentIndicatorDrawPoint() const { return {rect_.maxX(), rect_.maxY()}; }

graphics::Size ZELDeviceSizeInPageSpace(const graphics::Context& context, graphics::Size deviceSize) {
    graphics::AffineTransform inverse = context.ctm().invert();
    float w = deviceSize.width * std::fabs(inverse.a) + deviceSize.height * std::fabs(inverse.c);
    float h = deviceSize.width * std::fabs(inverse.b) + deviceSize.height * std::fabs(inverse.d);
    if (!(deviceSize.width > 0) || !std::isfinite(w) || !std::isfinite(h) || w / deviceSize.width > 1) return deviceSize;
    return {w, h};
}

void ZELAnnotationDrawer::drawCommentIndicatorInContext(graphics::Context& context) {
    graphics::ImagePtr image = ZELBundleImage("noteyellow");
    if (!image) return;
    context.saveGState();
    Point p = commentIndicatorDrawPoint();
    graphics::Size size = ZELDeviceSizeInPageSpace(context, {22, 22});
    graphics::Rect r{p, size};
    if (int degrees = rotation(); degrees != 0) {
        auto turn = graphics::AffineTransform::makeRotation(ZELDegreesToRadians(float(-degrees)));
        context.concatCTM(turn.invert());
        r = turn.apply(r);
    }
    context.drawImage(r, *image);
    context.restoreGState();
}

graphics::Rect ZELAnnotationDrawer::drawBoundingBox() const { return rect_; }

std::shared_ptr<graphics::Path> ZELAnnotationDrawer::newDrawingPathRef() const {
    auto path = std::make_shared<graphics::Path>();
    path->addRect(rect_);
    return path;
}

std::shared_ptr<graphics::Path> ZELAnnotationDrawer::newDrawBorderPathRef() const {
    auto path = std::make_shared<graphics::Path>();
    graphics::Rect r = rect_.standardized();
    path->addRect({r.origin.x - 3, r.origin.y - 3, r.size.width + 6, r.size.height + 6});
    return path;
}

// The rectangle, whatever the kind draws: a tap anywhere on an ink drawing's box hits it.
std::shared_ptr<graphics::Path> ZELAnnotationDrawer::newHitPathRef() const {
    return ZELAnnotationDrawer::newDrawingPathRef();
}

void ZELAnnotationDrawer::translateAnnotationByDelta(Point delta) {
    rect_ = rect_.offset(delta.x, delta.y);
    if (annotation_) annotation_->setObject(ZELPDFArrayFromRect(rect_), "Rect");
}

graphics::AffineTransform ZELAnnotationDrawer::transformMatrixFromBounds(const graphics::Rect& from,
                                                                        const graphics::Rect& to) {
    using graphics::AffineTransform;
    float sx = from.width() > 0 ? to.width() / from.width() : 1;
    float sy = from.height() > 0 ? to.height() / from.height() : 1;
    return AffineTransform::makeTranslation(-from.minX(), -from.minY())
        .concat(AffineTransform::makeScale(sx, sy))
        .concat(AffineTransform::makeTranslation(from.minX(), from.minY()))
        .concat(AffineTransform::makeTranslation(to.minX() - from.minX(), to.minY() - from.minY()));
}
