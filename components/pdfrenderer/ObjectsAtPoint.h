#pragma once
#include <vector>

#include "platform/graphics/Geometry.h"

namespace pdfrenderer {

struct ObjectsAtPointOptions {
    bool returnTextBlocks = false;
    // Leaves out blocks that cover nearly the whole page.
    bool ignoreLargeTextBlocks = false;
    // Puts the smallest (innermost) block first.
    bool smartSort = false;
};

// What lies under a point of a page. Frames follow the rule of TextParser.
struct ObjectsAtPoint {
    struct TextBlock {
        graphics::Rect frame;
    };
    std::vector<TextBlock> textBlocks;
};

}  // namespace pdfrenderer
