#pragma once
// The images of the library screens by their bundle names ("images/doc_folder", "images/pdf",
// "images/pdf-icloud", "images/blue_circle_checkmark", the bar's and command row's buttons,
// the transfer screens' row icons "images/pdf_icon", "images/zip_icon", "images/folder_icon",
// "images/back_icon", the source sheet's "images/new_pdf_icon", "images/folder_add",
// "images/itunes_icon", "images/browser_icon" and the storage services' icons):
// the application's named images (ZELNamedImage) under the "images/" folder. Any thread.
#include <string>

#include "platform/graphics/Image.h"

namespace ZELLibraryImages {

// Null for a name that has neither a file nor a drawing.
graphics::ImagePtr named(const std::string& name);

}  // namespace ZELLibraryImages
