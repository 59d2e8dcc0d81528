#include "pageview/drawers/ZELSoundDrawer.h"

#include "pageview/drawers/ZELBundleImage.h"
#include "pageview/drawers/ZELDrawerValues.h"
#include "pageview/drawers/ZELIconRect.h"

using namespace drawer_detail;

ZELSoundDrawer::ZELSoundDrawer(ZELPDFAnnotationPtr annotation) : ZELAnnotationDrawer(annotation) {
    if (std::string name = textValue(value("Name")); !name.empty()) name_ = name;
}

void ZELSoundDrawer::drawContent(graphics::Context& g) {
    graphics::ImagePtr image = ZELBundleImage("Speaker");
    if (!image) return;
    g.saveGState();
    graphics::Rect r = ZELIconRect(g, *this, image->size(), image->scale(), rotation());
    g.drawImage(r, *image);
    g.restoreGState();
}
