#include "pageview/drawers/ZELStickyNoteDrawer.h"

#include "pageview/drawers/ZELBundleImage.h"
#include "pageview/drawers/ZELDrawerValues.h"
#include "pageview/drawers/ZELIconRect.h"

using namespace drawer_detail;

ZELStickyNoteDrawer::ZELStickyNoteDrawer(ZELPDFAnnotationPtr annotation) : ZELAnnotationDrawer(annotation) {
    if (std::string name = textValue(value("Name")); !name.empty()) name_ = name;
    state_ = textValue(value("State"));
    stateModel_ = textValue(value("StateModel"));
}

std::pair<graphics::Color, graphics::Color> ZELStickyNoteDrawer::gradientColors(const graphics::Color& noteColor) {
    graphics::RGBA c = rgbOf(noteColor);
    return {graphics::Color::rgb(c.red + 0.05f, c.green - 0.1f, c.blue - 0.1f),
            graphics::Color::rgb(c.red + 0.3f, c.green + 0.3f, c.blue + 0.3f)};
}

void ZELStickyNoteDrawer::drawContent(graphics::Context& g) {
    graphics::ImagePtr image = ZELBundleImage("comment");
    if (!image) return;
    g.saveGState();
    graphics::Rect r = ZELIconRect(g, *this, image->size(), image->scale(), rotation());
    g.saveGState();
    g.setShadow({0, 1}, 3, graphics::Color::gray(0, 0.85f));
    g.drawImage(r, *image);
    g.setShadow({0, 0}, 0, graphics::Color::clear());
    graphics::Color note = C() && *C() != graphics::Color::clear() ? *C() : graphics::Color::rgb(1, 1, 0);
    g.setFillColor(note);
    g.clipToMask(r, *image);
    g.setBlendMode(graphics::BlendMode::SourceAtop);
    auto [from, to] = gradientColors(note);
    g.drawLinearGradient({from, to}, {0, 1}, {0, 0}, {0, r.maxY()});
    // The white inner shadow of the icon's last pass is left out (it would have nothing to fall on).
    g.restoreGState();
    if (graphics::ImagePtr overlay = ZELBundleImage("commentOverlay")) g.drawImage(r, *overlay);
    g.restoreGState();
}
