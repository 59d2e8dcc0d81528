#pragma once
// A folder's cover: the folder image fitted into the whole area and, over it, up to nine item
// images in a 3 x 3 grid (margin 12 and spacing 10 on a pad, 6 and 5 otherwise), each fitted
// and centred in its cell with a small shadow. Pure drawing; any thread.
#include <vector>

#include "platform/graphics/Image.h"

namespace ZELFolderMosaic {

graphics::ImagePtr draw(const graphics::ImagePtr& folderImage, const std::vector<graphics::ImagePtr>& items,
                        graphics::Size size, float scale, bool pad);
// The cell of item `i` (0 to 8) in an area of `size`.
graphics::Rect cellRect(int i, graphics::Size size, bool pad);

}  // namespace ZELFolderMosaic
