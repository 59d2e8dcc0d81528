/*
 * Magnifies the part of a view around a touch point inside a round or rectangular frame that
 * follows the touch. A mode change runs enterMode, which picks the images, the clip path and the
 * frame geometry, and then setTouchPoint, which places the view from that geometry, so the two
 * must keep this order. Drawing maps the touch point onto a fixed spot of the lens, paints
 * background and scaled content inside the clip, and lays frame and arrow on top. Touch point and
 * source rectangles are in the coordinates of the subject, or of the superview when no subject is
 * set.
 */
#include "pageview/selection/OUILoupeOverlay.h"

#include <algorithm>
#include <cmath>

#include "pageview/selection/OUISelectionImages.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kModeAnimationDuration = 0.2;
constexpr float kRectangularWidth = 120;

// The hidden shape, shared by the constructor, the start of showing and the end of hiding, so that
// the loupe grows from and shrinks to the same size: a 120 by 58 frame shows as 7.5 by 14.5.
graphics::AffineTransform smallTransform() {
    return graphics::AffineTransform::makeScale(OUILoupeOverlay::kSmallScaleX, OUILoupeOverlay::kSmallScaleY);
}

}  // namespace

OUILoupeOverlay::OUILoupeOverlay(graphics::Rect frame) : ui::View(frame) {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    setContentMode(ui::ViewContentModeScaleAspectFit);
    // A magnifier over the interface: touches go to what lies under it.
    setUserInteractionEnabled(false);
    setAlpha(0);
    setTransform(smallTransform());
}

OUILoupeOverlay::~OUILoupeOverlay() = default;

void OUILoupeOverlay::setTouchPoint(graphics::Point point) {
    touchPoint_ = point;
    ui::View* above = superview();
    // The touch point's space, converted into the superview's.
    auto toSuperview = [&](graphics::Rect r) {
        return subjectView_ && above ? above->convertRectFromView(r, subjectView_) : r;
    };
    // While hidden, just the centre follows the touch; the frame geometry may still belong to the
    // last mode shown.
    if (mode_ == 0) {
        setCenter(toSuperview({point, {}}).origin);
        setNeedsDisplay();
        return;
    }
    if (mode_ != 1 && mode_ != 2) return;
    // The origin of loupeFramePosition_ is the touch point's offset from the frame's top left
    // corner, not a place on screen. In mode 1 with a 112 by 112 image it is (56, 112): a touch at
    // (200, 300) puts the frame at (144, 188), its bottom edge on the touch.
    graphics::Rect position = loupeFramePosition_;
    auto originFor = [&] {
        return graphics::Point{std::round(point.x - position.minX()), std::round(point.y - position.minY())};
    };
    if (mode_ == 2) {
        // Starts again from the centred offset, because the previous call may have stored one
        // shifted by an edge.
        position.origin.x = loupeTouchPoint_.x;
        // The frame may overhang the superview by 4 points at the sides. The area is taken into
        // the subject's coordinates, since it is compared with the touch point.
        graphics::Rect area = above ? above->bounds().inset(-4, -2) : graphics::Rect{};
        if (subjectView_ && above) area = subjectView_->convertRectFromView(area, above);
        const float arrowWidth = loupeTabImage_ ? loupeTabImage_->size().width : 0;
        const float half = std::floor(arrowWidth / 2);
        const float width = position.width();
        if (above) {
            const graphics::Point origin = originFor();
            // Slides the frame back inside by changing the offset, but keeps the arrow 15 points
            // from the frame's ends. With a left limit of -4 and an arrow 24 wide, a touch at x =
            // 30 gets the offset max(34, 27) = 34 and the frame starts at -4; at x = 10 the bound
            // of 27 wins and the frame starts at -17.
            if (origin.x < area.minX())
                position.origin.x = std::max(point.x - area.minX(), half + 15);
            else if (origin.x + width > area.maxX())
                position.origin.x = std::min(point.x + width - area.maxX(), half + width - 15 - arrowWidth);
        }
        loupeFramePosition_ = position;
        // Moves the arrow against the slide of the frame, so its middle stays at the touch: offset
        // 34 puts the arrow's left edge at 22 and its middle at 34.
        loupeTabPosition_.x = position.minX() - half;
    }
    setFrame(toSuperview({originFor(), position.size}));
    setNeedsDisplay();
}

void OUILoupeOverlay::setMode(int mode) {
    if (mode == mode_) return;
    const bool fromHidden = mode_ == 0;
    // Stored before the observers run, so mode() already gives them the new value; the frame
    // geometry and images are still the old ones at that moment.
    mode_ = mode;
    for (const ModeObserver& observer : modeObservers_) observer(mode_);
    if (fromHidden) {
        if (superview()) superview()->bringSubviewToFront(this);
        // Puts the small loupe at the touch point without animation, so that the animation below
        // grows it from there and not from where it was last hidden.
        ui::View::performWithoutAnimation([&] {
            ui::View* above = superview();
            setCenter(subjectView_ && above ? above->convertPointFromView(touchPoint_, subjectView_) : touchPoint_);
            setTransform(smallTransform());
            setAlpha(1);
        });
    }
    ui::View::animate(kModeAnimationDuration, 0,
                      fromHidden ? ui::ViewAnimationOptionNone : ui::ViewAnimationOptionBeginFromCurrentState, [&] {
                          // enterMode comes first: setTouchPoint reads the geometry it sets. On
                          // hiding, setTouchPoint moves the centre to the touch, so the loupe
                          // shrinks into it.
                          enterMode(mode, fromHidden);
                          setTouchPoint(touchPoint_);
                      });
}

void OUILoupeOverlay::enterMode(int mode, bool fromHidden) {
    // Returns before the images and the clip are dropped, so the loupe keeps its look while it
    // shrinks and fades.
    if (mode == 0) {
        setTransform(smallTransform());
        setAlpha(0);
        return;
    }
    loupeClipPath_.reset();
    loupeFrameImage_.reset();
    loupeTabImage_.reset();
    setTransform(graphics::AffineTransform{});
    if (mode == 1) {
        loupeFrameImage_ = OUISelectionImages::textSelectionOverlay();
        const graphics::Size size = loupeFrameImage_ ? loupeFrameImage_->size() : graphics::Size{};
        graphics::Path clip;
        // The same circle as the lens in textSelectionOverlay: 112 less 4 on each side gives 104.
        // Change both together.
        clip.addEllipseInRect(graphics::Rect({0, 0}, size).inset(4, 4));
        loupeClipPath_ = clip;
        loupeFramePosition_ = {size.width / 2, size.height, size.width, size.height};
        loupeTouchPoint_ = {size.width / 2, size.height / 2};
        loupeTabPosition_ = {};
    } else if (mode == 2) {
        const float h = OUISelectionImages::rectangularOverlayFrameHeight;
        loupeFrameImage_ = OUISelectionImages::rectangularOverlayFrame({kRectangularWidth, h});
        loupeTabImage_ = OUISelectionImages::rectangularOverlayArrow();
        const graphics::Size arrow = loupeTabImage_ ? loupeTabImage_->size() : graphics::Size{};
        // Must match the content rectangle in rectangularOverlayFrame: 120 - 10 = 110 wide and 58
        // - 22 = 36 high.
        const graphics::Rect content(5, 2, 110, h - 22);
        graphics::Path clip;
        clip.addRoundedRect(content, 6);
        loupeClipPath_ = clip;
        loupeTouchPoint_ = {content.midX(), content.midY()};
        // The vertical offset is 58 + 20 = 78, so a frame 58 high ends 20 points above the touch.
        loupeFramePosition_ = {content.midX(), h + 20, kRectangularWidth, h};
        loupeTabPosition_ = {content.midX() - std::floor(arrow.width / 2), h - arrow.height};
    } else {
        loupeFramePosition_ = {};
        loupeTabPosition_ = {};
    }
    setAlpha(1);
    const graphics::Rect bounds({0, 0}, loupeFramePosition_.size);
    // When appearing, the size is set at once and the growth comes from the transform alone;
    // between two visible modes the size change is animated too.
    if (fromHidden) ui::View::performWithoutAnimation([&] { setBounds(bounds); });
    else setBounds(bounds);
}

void OUILoupeOverlay::drawRect(graphics::Context& context, graphics::Rect rect) {
    ui::View* subject = this->subject();
    context.saveGState();
    if (loupeClipPath_) {
        context.beginPath();
        context.addPath(*loupeClipPath_);
        context.clip();
    }
    // Scales about the touch point: with scale 1.25, touch x = 100 and lens x = 56 the shift is 56
    // - 125 = -69, and 100 * 1.25 - 69 is 56 again. From here on, drawing is in the subject's
    // coordinates.
    const graphics::AffineTransform t{
        scale_, 0, 0, scale_, std::round(loupeTouchPoint_.x - touchPoint_.x * scale_),
        std::round(loupeTouchPoint_.y - touchPoint_.y * scale_)};
    context.concatCTM(t);
    graphics::Rect area = bounds();
    if (loupeClipPath_) area = area.intersection(loupeClipPath_->boundingBox());
    if (!rect.isNull()) area = area.intersection(rect);
    area = area.integral();
    if (subject && !area.isEmpty()) {
        const graphics::Rect source = t.invert().apply(area);
        // A subject that isn't opaque needs a ground under its content: its own painting if it
        // answers true, else its colour, else white.
        if (!subject->isOpaque()) {
            auto* answers = dynamic_cast<OUILoupeOverlaySubject*>(subject);
            if (!answers || !answers->drawLoupeOverlayBackgroundInRect(context, source)) {
                std::optional<graphics::Color> color = answers ? answers->loupeOverlayBackgroundColor() : std::nullopt;
                context.setFillColor(color.value_or(graphics::Color::white()));
                context.fillRect(source);
            }
        }
        drawScaledContent(context, source, touchPoint_);
    }
    context.restoreGState();
    // Drawn after the state is restored, so neither the clip nor the magnification touches the
    // frame.
    if (loupeFrameImage_) context.drawImageTopDown(bounds(), *loupeFrameImage_);
    if (loupeTabImage_) {
        const float screenScale = window() ? window()->screen().scale() : 1;
        const graphics::Size size = loupeTabImage_->size();
        const graphics::Point at{bounds().minX() + loupeTabPosition_.x,
                                 bounds().minY() + loupeTabPosition_.y - (screenScale != 1 ? 0.5f : 0)};
        context.saveGState();
        // Copy replaces the frame's pixels instead of blending with them, so the frame's lower
        // border does not show through the arrow.
        context.setBlendMode(graphics::BlendMode::Copy);
        context.setAlpha(1);
        context.drawImageTopDown({at, size}, *loupeTabImage_);
        context.restoreGState();
    }
}

void OUILoupeOverlay::drawScaledContent(graphics::Context& context, graphics::Rect rect, graphics::Point) {
    ui::View* subject = this->subject();
    if (!subject) return;
    const graphics::Rect cut = rect.intersection(subject->bounds());
    // Outside the subject's bounds there is nothing to copy, and the background painted by
    // drawRect stays.
    if (cut.isEmpty()) return;
    // At the magnified resolution; from the pictures held now, this loupe left out.
    auto picture = graphics::Context::makeBitmap(cut.size, std::max(1.0f, context.scale() * scale_), true);
    if (!picture) return;
    // Moves the corner of the cut to the bitmap's origin, so the layer can draw in its own
    // coordinates and just the cut lands in the picture.
    picture->translateCTM(-cut.minX(), -cut.minY());
    subject->layer().renderContentsInContext(*picture, &layer());
    if (const graphics::ImagePtr image = picture->makeImage()) context.drawImageTopDown(cut, *image);
}
