#pragma once
// Content scale of a whole view tree.

namespace ui {
class View;
}

namespace Display {

// Sets the view's content scale factor, then the same on each subview in order, recursively.
void setScaleFactorIncludeAllSubview(ui::View& view, float scale);

}  // namespace Display
