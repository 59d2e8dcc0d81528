#pragma once
// Sizes of a label's text. Main thread only (labels are the UI layer's).
#include "platform/graphics/Geometry.h"

namespace ui {
class Label;
}

class SAVUILabelHelper {
public:
    // The text in the label's font within the label's width and any height, broken as the
    // label breaks lines; zero without text.
    static graphics::Size maximumTextSize(const ui::Label& label);
    static float maximumTextHeight(const ui::Label& label) { return maximumTextSize(label).height; }
};
