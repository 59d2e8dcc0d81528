/*
 * Draws the frames of the loupes, the arrow and the handle's knob into bitmaps on first use and
 * hands out the kept pictures afterwards. Pictures of one fixed size live in function statics, the
 * rectangular frame in a map by size. A picture is null when its bitmap could not be made, so
 * users test for that. The lens and content rectangles here must agree with the clip paths that
 * OUILoupeOverlay::enterMode builds.
 */
#include "pageview/selection/OUISelectionImages.h"

#include <functional>
#include <map>

#include "platform/graphics/Context.h"

namespace OUISelectionImages {

namespace {

// Pixels per point of the bitmaps, whatever the scale of the screen.
constexpr float kScale = 2;

const graphics::Color& rimColor() {
    static const graphics::Color color = graphics::Color::gray(0.55f);
    return color;
}

graphics::ImagePtr draw(graphics::Size size, const std::function<void(graphics::Context&)>& paint) {
    auto context = graphics::Context::makeBitmap(size, kScale, true);
    if (!context) return nullptr;
    paint(*context);
    return context->makeImage();
}

}  // namespace

graphics::ImagePtr textSelectionOverlay() {
    static const graphics::ImagePtr image = draw({112, 112}, [](graphics::Context& c) {
        const graphics::Rect lens(4, 4, 104, 104);
        // A rim around the lens, darker at its edges.
        c.setLineWidth(5);
        c.setStrokeColor(graphics::Color::gray(0.93f));
        c.strokeEllipseInRect(lens.inset(-1.5f, -1.5f));
        c.setLineWidth(1);
        c.setStrokeColor(rimColor());
        // The half point inset keeps the 1 point line wholly inside the picture; centred on the
        // border, half of it would be cut off.
        c.strokeEllipseInRect(lens.inset(-4, -4).inset(0.5f, 0.5f));
        c.strokeEllipseInRect(lens.inset(0.5f, 0.5f));
    });
    return image;
}

graphics::ImagePtr rectangularOverlayFrame(graphics::Size size) {
    static std::map<std::pair<int, int>, graphics::ImagePtr> cache;
    const std::pair<int, int> key{static_cast<int>(size.width), static_cast<int>(size.height)};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    graphics::ImagePtr image = draw(size, [size](graphics::Context& c) {
        // Around the content rectangle (5, 2, width - 10, height - 22), leaving the arrow's room.
        const graphics::Rect content(5, 2, size.width - 10, size.height - 22);
        graphics::Path rim;
        rim.addRoundedRect(content.inset(-1.5f, -1.5f), 7);
        c.addPath(rim);
        c.setLineWidth(3);
        c.setStrokeColor(graphics::Color::gray(0.93f));
        c.strokePath();
        graphics::Path edge;
        edge.addRoundedRect(content.inset(-3.5f, -2.5f), 8);
        c.addPath(edge);
        c.setLineWidth(1);
        c.setStrokeColor(rimColor());
        c.strokePath();
    });
    // Bounds the cache: with nine sizes held, the next new one empties it first.
    if (cache.size() > 8) cache.clear();
    cache[key] = image;
    return image;
}

graphics::ImagePtr rectangularOverlayArrow() {
    static const graphics::ImagePtr image = draw({24, 18}, [](graphics::Context& c) {
        c.setFillColor(graphics::Color::gray(0.93f));
        c.beginPath();
        c.moveToPoint(0, 0);
        c.addLineToPoint(24, 0);
        // The tip lies at 13 of 18 points, so the lowest 5 points stay clear.
        c.addLineToPoint(12, 13);
        c.closePath();
        c.fillPath();
        c.setStrokeColor(rimColor());
        c.setLineWidth(1);
        // The outline runs down one side and up the other, leaving the top open so that no line
        // separates the arrow from the frame.
        c.beginPath();
        c.moveToPoint(0.5f, 0.5f);
        c.addLineToPoint(12, 13);
        c.addLineToPoint(23.5f, 0.5f);
        c.strokePath();
    });
    return image;
}

graphics::ImagePtr textSelectionHandle() {
    static const graphics::ImagePtr image = draw({14, 14}, [](graphics::Context& c) {
        const graphics::Rect knob(1, 1, 12, 12);
        c.setFillColor(graphics::Color::rgb(0.26f, 0.42f, 0.95f));
        c.fillEllipseInRect(knob);
        c.setFillColor(graphics::Color::rgb(1, 1, 1, 0.45f));
        c.fillEllipseInRect({3.5f, 2.5f, 5, 4});
        c.setStrokeColor(graphics::Color::rgb(0.14f, 0.27f, 0.72f));
        c.setLineWidth(1);
        // Stroked last, over the fill and the highlight, and inset by half its width to stay
        // within the knob.
        c.strokeEllipseInRect(knob.inset(0.5f, 0.5f));
    });
    return image;
}

}  // namespace OUISelectionImages
