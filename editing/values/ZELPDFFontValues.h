#pragma once
// Fonts out of default-appearance (DA) strings, and the maps from PDF font names to the
// platform's font names. The maps are built once on first use and then only read, so every
// function here is safe from any thread.
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/graphics/Font.h"

// DA abbreviations and embedded font names ("Helv", "HeBo", "ZaDb"...) to platform font names.
const std::unordered_map<std::string, std::string>& ZELPDFFontAbbreviationMap();
// The standard 14 font names and common TrueType/OpenType names ("Arial,Bold", "Times-Roman"...)
// to platform font names.
const std::unordered_map<std::string, std::string>& ZELPDFFontNameMap();

// For each of the free-text font menu's names that no Linux system carries, the installed
// families that come closest, best first (the families the names' fonts ask fontconfig for).
const std::vector<std::pair<std::string, std::vector<std::string>>>& ZELPDFFontFaceAliases();
// Teaches fontconfig the aliases above, once, for the whole process; call before the first
// text is laid out.
void ZELInstallPDFFontFaceAliases();

// The font of "/Name size Tf": the font of that name if it exists, else the one its
// abbreviation or PDF font name maps to, else the system font of that size. The system font
// of size 12 when the string has no "/" followed by a name and a size.
graphics::Font ZELFontFromDAString(std::string_view da);
