/*
 * Composes a folder cover in an off-screen bitmap: the folder image goes down first, then the item
 * images in row order, each placed by the same cell arithmetic that callers can ask for
 * separately.
 */
#include "library/grid/ZELFolderMosaic.h"

#include "PDFEngines/geometry/ZELGeometry.h"
#include "platform/graphics/Context.h"

namespace ZELFolderMosaic {

// Cells fill left to right, then down. Off a pad, a 112 x 112 area gives cells of (112 - 12 - 10)
// / 3 = 30, so item 5 (column 2, row 1) starts at x 76, y 41.
graphics::Rect cellRect(int i, graphics::Size size, bool pad) {
    const float m = pad ? 12 : 6, s = pad ? 10 : 5;
    const float c = (size.width - 2 * m - 2 * s) / 3, r = (size.height - 2 * m - 2 * s) / 3;
    const int column = i % 3, row = i / 3;
    return graphics::Rect(m + column * (c + s), m + row * (r + s), c, r);
}

graphics::ImagePtr draw(const graphics::ImagePtr& folderImage, const std::vector<graphics::ImagePtr>& items,
                        graphics::Size size, float scale, bool pad) {
    auto context = graphics::Context::makeBitmap(size, scale, true);
    if (!context) return nullptr;
    const graphics::Rect whole(0, 0, size.width, size.height);
    if (folderImage) context->drawImageTopDown(ZELRectAspectFitInRect(whole, folderImage->size()), *folderImage);
    if (!items.empty()) {
        context->setShadow({0, 1}, 2);
        for (std::size_t i = 0; i < items.size() && i < 9; ++i) {
            // A null image leaves its cell empty; later items keep their places.
            if (!items[i]) continue;
            const graphics::Rect cell = cellRect(static_cast<int>(i), size, pad);
            context->drawImageTopDown(ZELRectAspectFitInRect(cell, items[i]->size()), *items[i]);
        }
    }
    return graphics::Context::takeImage(std::move(context));
}

}  // namespace ZELFolderMosaic
