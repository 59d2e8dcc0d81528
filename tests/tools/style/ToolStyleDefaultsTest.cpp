#include "tools/style/ZELToolStyleDefaults.h"

#include <gtest/gtest.h>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"

using D = ZELToolStyleDefaults;

namespace {

std::shared_ptr<ZELPDFAnnotation> annotation(std::string_view subtype) {
    auto a = ZELPDFAnnotation::makeWithSubtype(subtype);
    a->setObject(foundation::Array::make({foundation::real(0), foundation::real(0), foundation::real(50),
                                          foundation::real(50)}),
                 "Rect");
    return a;
}

class ToolStyleDefaults : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Toolbar-Square", "Toolbar-Line", "Toolbar-FreeText", "Toolbar-FreeTextCallout",
                                 "Toolbar-Highlight", "Toolbar-Ink", "Toolbar-InkHighlighter"})
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(tool);
    }
};

}  // namespace

TEST_F(ToolStyleDefaults, EachToolHasItsOwnDictionary) {
    auto callout = annotation("FreeText");
    callout->setObject(ZELNameObject::make("FreeTextCallout"), "IT");
    auto highlighter = annotation("Ink");
    highlighter->setObject(foundation::integer(1), "InkHighlighter");
    const struct {
        std::shared_ptr<ZELPDFAnnotation> annotation;
        const char* name;
    } cases[] = {{callout, "Toolbar-FreeTextCallout"}, {annotation("FreeText"), "Toolbar-FreeText"},
                 {highlighter, "Toolbar-InkHighlighter"},  {annotation("Ink"), "Toolbar-Ink"},
                 {annotation("Square"), "Toolbar-Square"}, {annotation("Highlight"), "Toolbar-Highlight"}};
    for (const auto& c : cases) EXPECT_EQ(D::toolbarName(*c.annotation), c.name);

    // A width of 0 for plain free text is remembered and restored; callouts remember apart.
    D::setStyleValue(foundation::real(0), D::kBorderThickness, *annotation("FreeText"));
    auto plain = annotation("FreeText");
    plain->applyBorderThickness(5);
    D::restorePrevSelectedValue(*plain);
    EXPECT_EQ(plain->borderWidth(), 0);
    callout->applyBorderThickness(5);
    D::restorePrevSelectedValue(*callout);
    EXPECT_EQ(callout->borderWidth(), 5);
}

TEST_F(ToolStyleDefaults, WithNoMemoryBordersTurnSolidAndLinesLoseTheirArrows) {
    auto square = annotation("Square");
    square->applyBorderColor(graphics::Color::rgb(0, 0, 1));
    square->applyBorderThickness(3);
    square->applyBorderStyle(2);
    D::restorePrevSelectedValue(*square);
    EXPECT_EQ(square->lineStyleIndex(), 0);
    EXPECT_EQ(square->borderWidth(), 3);
    EXPECT_EQ(square->borderColor(), graphics::Color::rgb(0, 0, 1));

    auto line = annotation("Line");
    line->applyLineEndingStyle(2);
    D::restorePrevSelectedValue(*line);
    EXPECT_EQ(line->endingStyleIndex(), 0);
}

TEST_F(ToolStyleDefaults, RememberedStyleIsRestoredOntoTheNextAnnotation) {
    auto first = annotation("Square");
    const auto green = graphics::Color::rgb(0, 1, 0, 0.5f);
    D::setStyleValue(D::archivedColor(green), D::kBorderColor, *first);
    D::setStyleValue(D::archivedColor(graphics::Color::cmyk(0.1f, 0.2f, 0.3f, 0.4f)), D::kFillColor, *first);
    D::setStyleValue(foundation::integer(3), D::kBorderStyle, *first);
    D::setStyleValue(foundation::real(0), D::kOpacity, *first);

    auto next = annotation("Square");
    next->applyOpacity(70);
    D::restorePrevSelectedValue(*next);
    EXPECT_EQ(next->borderColor().components(), green.components());
    EXPECT_EQ(next->fillColor().colorSpace(), graphics::ColorSpace::CMYK);
    EXPECT_EQ(next->lineStyleIndex(), 3);
    EXPECT_FLOAT_EQ(next->opacity(), 0.7f);  // an opacity of 0 is not restored

    D::setStyleValue(foundation::real(40), D::kOpacity, *first);
    D::restorePrevSelectedValue(*next);
    EXPECT_FLOAT_EQ(next->opacity(), 0.4f);

    // The highlight tool's colour goes onto a markup; undecodable colour data is skipped.
    auto highlight = annotation("Highlight");
    highlight->applyBorderColor(graphics::Color::rgb(1, 1, 0));
    D::setStyleValue(foundation::Data::make(std::vector<uint8_t>{1, 2, 3}), D::kBorderColor, *highlight);
    D::restorePrevSelectedValue(*highlight);
    EXPECT_EQ(highlight->borderColor(), graphics::Color::rgb(1, 1, 0));
    D::setStyleValue(D::archivedColor(graphics::Color::rgb(1, 0, 1)), D::kBorderColor, *highlight);
    D::restorePrevSelectedValue(*highlight);
    EXPECT_EQ(highlight->borderColor(), graphics::Color::rgb(1, 0, 1));
    EXPECT_FALSE(D::colorFromStyleValue(foundation::str("not data")));
}
