#pragma once
#include <string>
#include <string_view>

#include "platform/graphics/Geometry.h"

namespace graphics {

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

enum class LineBreakMode { WordWrap = 0, CharacterWrap = 1, Clip = 2, TruncateHead = 3, TruncateTail = 4, TruncateMiddle = 5 };

// A font by name and point size. PostScript-style names ("Helvetica-Bold", "TimesNewRomanPSMT",
// "Courier-Oblique") resolve through fontconfig to the installed metric-compatible fonts.
// A small value type; measuring is safe from any thread.
class Font {
public:
    Font() : Font("Helvetica", 12) {}
    Font(std::string name, float pointSize);

    static Font systemFont(float pointSize) { return {"Helvetica", pointSize}; }
    static Font boldSystemFont(float pointSize) { return {"Helvetica-Bold", pointSize}; }
    static Font italicSystemFont(float pointSize) { return {"Helvetica-Oblique", pointSize}; }

    // The name as given.
    const std::string& fontName() const { return name_; }
    // The family the name asks fontconfig for, e.g. "Times New Roman" for "TimesNewRomanPS-BoldMT".
    const std::string& familyName() const { return family_; }
    float pointSize() const { return pointSize_; }
    bool isBold() const { return bold_; }
    bool isItalic() const { return italic_; }
    Font withSize(float pointSize) const { return {name_, pointSize}; }

    // Metrics of the installed font that serves this one, in points.
    float ascender() const;
    float descender() const;  // negative: below the baseline
    float lineHeight() const;

    // Size of one unwrapped line per paragraph, rounded up to whole points.
    Size sizeOfString(std::string_view text) const;
    // Size when wrapped to `width`, rounded up to whole points.
    Size sizeOfString(std::string_view text, float width, LineBreakMode mode = LineBreakMode::WordWrap) const;

    // Loads what drawing this font at `scale` pixels per point needs on the calling thread (the
    // font's files and metrics, and the glyphs of letters, digits and common marks), so that the
    // first text drawn with it is as quick as the next. Costly: call it ahead of need.
    void prepare(float scale) const;

    // A pango font description string ("Helvetica, Bold 12px") for other layers.
    std::string pangoDescription() const;

    friend bool operator==(const Font& a, const Font& b) {
        return a.name_ == b.name_ && a.pointSize_ == b.pointSize_;
    }

private:
    std::string name_;
    std::string family_;
    float pointSize_ = 12;
    bool bold_ = false;
    bool italic_ = false;
};

}  // namespace graphics
