/*
 * Resolves the font named in a default-appearance string and registers substitute families with
 * fontconfig. ZELFontFromDAString cuts out name and size, then tries the name itself, its entry in
 * the abbreviation map and its entry in the font name map, and takes the first that fontExists
 * accepts. That check accepts the names the two maps lead to without asking fontconfig, so the
 * face drawn for them is up to fontconfig and the aliases loaded by ZELInstallPDFFontFaceAliases.
 * The tables are function-local statics, whose first construction C++ guards against concurrent
 * callers.
 */
#include "editing/values/ZELPDFFontValues.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <string>
#include <unordered_set>

#include "editing/values/NumberReading.h"

using FontMap = std::unordered_map<std::string, std::string>;

// Keys are case-sensitive: "HeBo" is the bold face and "HeBO" the bold oblique one.
const FontMap& ZELPDFFontAbbreviationMap() {
    static const FontMap map{
        {"Helv", "Helvetica"},
        {"Cour", "Courier"},
        {"ComicSansMS", "Noteworthy"},
        {"HeBo", "Helvetica-Bold"},
        {"HeOb", "Helvetica-Oblique"},
        {"HeBO", "Helvetica-BoldOblique"},
        {"HelveticaLTStd", "Helvetica"},
        {"HelveticaLTStd-Bold", "Helvetica-Bold"},
        {"HelveticaLTStd-Oblique", "Helvetica-Oblique"},
        {"HelveticaLTStd-BoldOblique", "Helvetica-BoldOblique"},
        {"ZaDb", "ZapfDingbatsITC"},
        {"HelveticaNeueLTStd-Bd", "HelveticaNeue-Bold"},
        {"HelveticaNeueLTStd-It", "HelveticaNeue-Italic"},
        {"TiBo", "TimesNewRomanPS-BoldMT"},
    };
    return map;
}

// Entries that map a name to itself matter through their values: isPlatformFontName collects
// these, so fontExists accepts "Georgia" even where no such font is installed.
const FontMap& ZELPDFFontNameMap() {
    static const FontMap map{
        {"Courier", "Courier"},
        {"Courier-Oblique", "Courier-Oblique"},
        {"Courier-Bold", "Courier-Bold"},
        {"Courier-BoldOblique", "Courier-BoldOblique"},
        {"Times-Roman", "TimesNewRomanPSMT"},
        {"Times-Italic", "TimesNewRomanPS-ItalicMT"},
        {"Times-Bold", "TimesNewRomanPS-BoldMT"},
        {"Times-BoldItalic", "TimesNewRomanPS-BoldItalicMT"},
        {"Symbol", "Symbol"},
        {"ZapfDingbats", "ZapfDingbatsITC"},
        {"CourierNew", "Courier"},
        {"CourierNew,Italic", "Courier-Oblique"},
        {"CourierNew,Bold", "Courier-Bold"},
        {"CourierNew,BoldItalic", "Courier-BoldOblique"},
        {"Arial", "Helvetica"},
        {"Arial,Italic", "Helvetica-Oblique"},
        {"Arial,Bold", "Helvetica-Bold"},
        {"Arial,BoldItalic", "Helvetica-BoldOblique"},
        {"TimesNewRoman", "TimesNewRomanPSMT"},
        {"TimesNewRoman,Italic", "TimesNewRomanPS-ItalicMT"},
        {"TimesNewRoman,Bold", "TimesNewRomanPS-BoldMT"},
        {"TimesNewRoman,BoldItalic", "TimesNewRomanPS-BoldItalicMT"},
        {"ArialMT", "Helvetica"},
        {"ArialMT,Italic", "Helvetica-Oblique"},
        {"ArialMT,Bold", "Helvetica-Bold"},
        {"ArialMT,BoldItalic", "Helvetica-BoldOblique"},
        {"ArialMT-Oblique", "Helvetica-Oblique"},
        {"ArialMT-Bold", "Helvetica-Bold"},
        {"ArialMT-BoldOblique", "Helvetica-BoldOblique"},
        {"CourierStd", "Courier"},
        {"CourierStd-Oblique", "Courier-Oblique"},
        {"CourierStd-Bold", "Courier-Bold"},
        {"CourierStd-BoldOblique", "Courier-BoldOblique"},
        {"CourierStd,Italic", "Courier-Oblique"},
        {"CourierStd,Bold", "Courier-Bold"},
        {"CourierStd,BoldItalic", "Courier-BoldOblique"},
        // The free-text font menu's names stand for themselves; fontconfig picks the face.
        {"AcademyEngravedLetPlain", "AcademyEngravedLetPlain"},
        {"AmericanTypewriter", "AmericanTypewriter"},
        {"Baskerville", "Baskerville"},
        {"BodoniSvtyTwoITCTT", "BodoniSvtyTwoITCTT"},
        {"Chalkboard SE", "Chalkboard SE"},
        {"Chalkduster", "Chalkduster"},
        {"Cochin", "Cochin"},
        {"Copperplate", "Copperplate"},
        {"Futura", "Futura"},
        {"Georgia", "Georgia"},
        {"GillSans", "GillSans"},
        {"STHeitiSC", "STHeitiSC"},
        {"Helvetica", "Helvetica"},
        {"HelveticaNeue", "HelveticaNeue"},
        {"HoeflerText", "HoeflerText"},
        {"Marion", "Marion"},
        {"MarkerFelt", "MarkerFelt"},
        {"Noteworthy", "Noteworthy"},
        {"Optima", "Optima"},
        {"Palatino", "Palatino"},
        {"Papyrus", "Papyrus"},
        {"SnellRoundhand", "SnellRoundhand"},
        {"Thonburi", "Thonburi"},
        {"Trebuchet", "Trebuchet"},
        {"Verdana", "Verdana"},
    };
    return map;
}

// The order within each list counts, because it becomes the order of preference in the generated
// fontconfig rule.
const std::vector<std::pair<std::string, std::vector<std::string>>>& ZELPDFFontFaceAliases() {
    // Faces from Debian's font packages (see scripts/setup) and the URW base 35.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> aliases{
        {"AcademyEngravedLetPlain", {"URW Bookman"}},
        {"AmericanTypewriter", {"Courier Prime", "Nimbus Mono PS"}},
        {"Baskerville", {"Baskervald ADF Std", "Nimbus Roman"}},
        {"BodoniSvtyTwoITCTT", {"C059", "Nimbus Roman"}},
        {"Chalkboard SE", {"Comic Neue"}},
        {"Chalkduster", {"Comic Neue"}},
        {"Cochin", {"Linux Libertine O", "Nimbus Roman"}},
        {"Copperplate", {"URW Bookman"}},
        {"Futura", {"URW Gothic"}},
        {"Georgia", {"Caladea", "Nimbus Roman"}},
        {"GillSans", {"Gillius ADF", "Nimbus Sans"}},
        {"STHeitiSC", {"WenQuanYi Zen Hei"}},
        {"HelveticaNeue", {"Nimbus Sans"}},
        {"HoeflerText", {"EB Garamond", "Nimbus Roman"}},
        {"Marion", {"Linux Libertine O", "Nimbus Roman"}},
        {"MarkerFelt", {"Comic Neue"}},
        {"Noteworthy", {"Comic Neue"}},
        {"Optima", {"Linux Biolinum O", "Nimbus Sans"}},
        {"Palatino", {"P052"}},
        {"Papyrus", {"Linux Biolinum O"}},
        {"SnellRoundhand", {"Z003"}},
        {"Thonburi", {"Loma"}},
        {"Trebuchet", {"Open Sans", "DejaVu Sans"}},
        {"Verdana", {"DejaVu Sans"}},
    };
    return aliases;
}

namespace {

// Escapes what matters in element text. Quotes can stay, as the result is placed between family
// tags and not in an attribute.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

void ZELInstallPDFFontFaceAliases() {
    static std::once_flag once;
    // Concurrent callers wait here until the first one has loaded the rules; later calls return at
    // once.
    std::call_once(once, [] {
        std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
        // Each rule is keyed on the family name that graphics::Font reports for the menu name, not
        // on the menu name itself, so that it matches what is asked of fontconfig later. The size
        // 12 has no bearing on the rule. "Baskerville", for one, yields a prefer list of
        // "Baskervald ADF Std" followed by "Nimbus Roman".
        for (const auto& entry : ZELPDFFontFaceAliases()) {
            // Binding "same" keeps the alias as strong as the name itself, ahead of any fallback.
            xml += "<alias binding=\"same\"><family>" + xmlEscaped(graphics::Font(entry.first, 12).familyName()) +
                   "</family><prefer>";
            for (const auto& family : entry.second) xml += "<family>" + xmlEscaped(family) + "</family>";
            xml += "</prefer></alias>\n";
        }
        xml += "</fontconfig>\n";
        // Loads the default configuration first, so that the rules are added to the one in use.
        FcInit();
        // The rules join the process-wide current configuration and so affect later matches made
        // with it. FcTrue has fontconfig report a document it can't parse.
        FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue);
    });
}

namespace {

// The names the maps lead to are the platform's own fonts, served through fontconfig's
// metric-compatible aliases.
bool isPlatformFontName(const std::string& name) {
    // Collects the values of both maps, not their keys: "Helvetica" is in the set, "Helv" is not
    // and has to go through the abbreviation map.
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> all;
        for (const auto* map : {&ZELPDFFontAbbreviationMap(), &ZELPDFFontNameMap()})
            for (const auto& entry : *map) all.insert(entry.second);
        return all;
    }();
    return names.count(name) > 0;
}

// An installed font whose PostScript name is the name (no alias or fallback counts).
bool isInstalledFont(const std::string& name) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, nullptr);
    // The null configuration stands for the current one. Listing gives an empty set when nothing
    // fits the pattern, where matching would pick a substitute.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    // FcFontList takes over neither the pattern nor the object set, so all three are released
    // separately.
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// The set is consulted first, so fontconfig is queried just for names the maps don't lead to.
bool fontExists(const std::string& name) {
    return !name.empty() && (isPlatformFontName(name) || isInstalledFont(name));
}

// The pointer leads into one of the static maps, which never change, so it stays valid after the
// call.
const std::string* lookUp(const FontMap& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// A PDF name's #xx escapes decoded; a "#" not followed by two hex digits stays as it is.
std::string unescapedName(std::string_view name) {
    // Gives the value of a hex digit, 0 to 15, or -1 for another character.
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '#' && i + 2 < name.size() && hex(name[i + 1]) >= 0 && hex(name[i + 2]) >= 0) {
            // "Arial#2CBold" becomes "Arial,Bold": 2 * 16 + 12 is 44, the comma, and the result is
            // a key of ZELPDFFontNameMap.
            const int value = hex(name[i + 1]) * 16 + hex(name[i + 2]);
            // "#00" keeps its three characters, since a zero byte in the name would cut it short
            // where isInstalledFont passes c_str().
            if (value != 0) {
                out += char(value);
                i += 2;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

}  // namespace

graphics::Font ZELFontFromDAString(std::string_view da) {
    // Just the text between the first and second slash counts: "/Helv 12 Tf 0 g" splits into ""
    // and "Helv 12 Tf 0 g", whose first two tokens are the name and the size.
    const auto parts = values_detail::split(da, '/');
    if (parts.size() < 2) return graphics::Font::systemFont(12);
    const auto tokens = values_detail::split(parts[1], ' ');
    if (tokens.size() < 2) return graphics::Font::systemFont(12);

    const std::string name = unescapedName(tokens[0]);
    // A token that starts with no number gives size 0, which is passed on unchanged.
    const float size = values_detail::leadingNumber(tokens[1]);
    // The exact name goes first, so an installed font wins over the substitute a map holds for it.
    // "Helv" normally fails here and becomes "Helvetica" in the next step.
    if (fontExists(name)) return {name, size};
    const std::string* abbreviated = lookUp(ZELPDFFontAbbreviationMap(), name);
    if (fontExists(abbreviated ? *abbreviated : name)) return {abbreviated ? *abbreviated : name, size};
    // Reached by names such as "Arial,Bold", which have no abbreviation entry; it leads to
    // "Helvetica-Bold" unless a font with that very PostScript name is installed.
    if (const std::string* mapped = lookUp(ZELPDFFontNameMap(), name); mapped && fontExists(*mapped))
        return {*mapped, size};
    return graphics::Font::systemFont(size);
}
