#pragma once
// The pictures drawn for this application, by their bare names (no "images/" folder): line
// glyphs on a 24-unit grid in one stroke width, dark on the light bars and white on the dark
// ones, with a colour only where it tells tools apart (the highlight's yellow, the strike-out's
// red); the library's folder and document covers; the export chooser's three pages.
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

// Null for a name with no drawing. `scale` is pixels per point.
graphics::ImagePtr ZELDrawImage(const std::string& name, float scale);

// Every name there is a drawing for.
std::vector<std::string> ZELDrawnImageNames();
