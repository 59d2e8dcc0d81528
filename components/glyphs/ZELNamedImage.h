#pragma once
// The application's images by the names the screens ask for ("undo_toolbar", "left-search",
// "images/pdf_icon"): the PNG of the resources folder when there is one ("<name>@2x.png" at
// scale 2, else "<name>.png"), else a drawing of our own (ZELDrawnImages.h). Made once per
// name and look and shared; any thread.
#include <memory>
#include <string>

#include "platform/graphics/Image.h"

namespace ui {
class Button;
}

// The looks of a button's picture: a disabled one faded, a touched one darkened.
enum class ZELImageLook { Normal, Disabled, Highlighted };

// Null for a name that has neither a file nor a drawing.
graphics::ImagePtr ZELNamedImage(const std::string& name, ZELImageLook look = ZELImageLook::Normal);

// Gives the button the picture for its normal, disabled and highlighted states; false (and the
// button unchanged) when the name has no picture.
bool ZELSetButtonImage(ui::Button& button, const std::string& name);
