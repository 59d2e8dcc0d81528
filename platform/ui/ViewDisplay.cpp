#include "platform/ui/ViewDisplay.h"

#include "platform/ui/View.h"

namespace Display {

void setScaleFactorIncludeAllSubview(ui::View& view, float scale) {
    view.setContentScaleFactor(scale);
    auto subviews = view.subviews();
    for (auto& sub : subviews) setScaleFactorIncludeAllSubview(*sub, scale);
}

}  // namespace Display
