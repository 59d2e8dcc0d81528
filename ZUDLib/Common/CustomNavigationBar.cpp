#include "ZUDLib/Common/CustomNavigationBar.h"

#include "ZUDLib/Common/ZUDAppHelper.h"
#include "platform/graphics/Context.h"

namespace {

void drawBarBackground(graphics::Context& context, graphics::Rect bounds) {
    const std::string path = ZUDAppHelper::pathForResource("images/UI/nav_bg", "png");
    if (path.empty()) return;
    if (auto image = graphics::Image::fromFile(path)) context.drawImageTopDown(bounds, *image);
}

}  // namespace

void CustomNavigationBar::drawRect(graphics::Context& context, graphics::Rect) {
    drawBarBackground(context, bounds());
}

void CustomToolBar::drawRect(graphics::Context& context, graphics::Rect) { drawBarBackground(context, bounds()); }
