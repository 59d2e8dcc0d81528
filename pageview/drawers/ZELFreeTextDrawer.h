#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "components/htmltext/HTMLText.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/graphics/Font.h"

// Paints FreeText annotations: a plain or cloudy box inside "Rect" (by "RD"), an optional
// callout line ending in a line ending, and the text: "RC" as rich text, else "Contents" in the
// font, colour and alignment of "DA" and "Q". The free text editor places its text view with
// textDrawRect and hides the plain text while it shows its own. The file's own free text, as
// the file has it or only moved, shows the file's appearance when it has one, as other readers
// show it. One the file gave an appearance, drawn anew after a change, keeps the box of that
// appearance where its entries give none (its fill without C or IC, no border without BS or
// Border), and text that fits on one line of the box stays on one line.
class ZELFreeTextDrawer : public ZELAnnotationDrawer {
public:
    explicit ZELFreeTextDrawer(ZELPDFAnnotationPtr annotation);

    // "Q" as an integer, 0 when absent.
    int quadding() const { return q_; }
    // Rect moved inwards by RD and shrunk by half the line width.
    graphics::Rect textDrawRect() const;
    // Where the text stands in textDrawRect, as the editor's text view shows it while typing: this
    // far in from either side, and this far down from the top as far as the box has room below
    // its lines.
    static constexpr float kTextInsetX = 2;
    static constexpr float kTextInsetTop = 4;
    // The Rect whose textDrawRect is `textRect`.
    graphics::Rect annotRectFromTextRect(const graphics::Rect& textRect) const;

    void drawContent(graphics::Context& context) override;
    // The callout's stroke outline, widened by 2, and the box of Rect moved inwards by RD.
    std::shared_ptr<graphics::Path> newDrawBorderPathRef() const override;
    // Rect grown by 3, whatever the callout.
    std::shared_ptr<graphics::Path> newHitPathRef() const override;
    // Moves Rect and the callout ("CL" written back).
    void translateAnnotationByDelta(graphics::Point delta) override;

    const graphics::Font& textFont() const { return textFont_; }
    const graphics::Color& textColor() const { return textColor_; }
    const std::optional<graphics::Color>& interiorColor() const { return ic_; }
    std::optional<graphics::Color> borderColor() const { return std::nullopt; }
    const std::shared_ptr<foundation::Dictionary>& BE() const { return be_; }
    // [left bottom right top]; nullopt without four usable numbers.
    const std::optional<std::array<float, 4>>& RD() const { return rd_; }
    // The callout from the spot pointed at, through the knee (when there is one), to the box.
    const std::vector<graphics::Point>& CL() const { return cl_; }
    const std::string& LE() const { return le_; }
    const std::optional<std::string>& RC() const { return rc_; }
    bool skipDrawTextContents() const { return skipDrawTextContents_; }
    void setSkipDrawTextContents(bool skip) { skipDrawTextContents_ = skip; }
    bool isCloudy() const;

    const char* className() const override { return "ZELFreeTextDrawer"; }

private:
    // Rect moved inwards by RD.
    graphics::Rect rectInsideRD() const;
    // The callout from the box to the spot; empty without a callout.
    graphics::Path calloutPath() const;
    void drawText(graphics::Context& context, const graphics::Rect& box,
                  graphics::LineBreakMode mode = graphics::LineBreakMode::WordWrap);
    // The font "Contents" is drawn in.
    graphics::Font shownFont() const;
    // False when the annotation is not the file's as the file has it, or its appearance cannot be
    // drawn; one that paints nothing is drawn.
    bool drawFileAppearance(graphics::Context& context);

    std::optional<graphics::Color> ic_ = graphics::Color::clear();
    std::shared_ptr<foundation::Dictionary> be_;
    std::optional<std::array<float, 4>> rd_;
    graphics::Color textColor_ = graphics::Color::black();
    graphics::Font textFont_;
    int q_ = 0;
    std::optional<std::string> rc_;
    std::optional<htmltext::AttributedText> richText_;
    std::vector<graphics::Point> cl_;
    std::string le_;
    bool skipDrawTextContents_ = false;
    // A free text of the file that has an appearance there: its box's fill when drawn anew.
    bool fileLabel_ = false;
    std::optional<graphics::Color> boxFill_;
};
