#include "tools/style/ZELToolStyleApplier.h"

#include <gtest/gtest.h>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "tools/style/ZELToolStyleDefaults.h"

namespace {

using Defaults = ZELToolStyleDefaults;

std::shared_ptr<ZELPDFAnnotation> fresh(const char* subtype, bool isNew = true) {
    auto annotation = ZELPDFAnnotation::makeWithSubtype(subtype);
    annotation->setIsNew(isNew);
    return annotation;
}

class ToolStyleApplier : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Toolbar-Square", "Toolbar-Ink", "Toolbar-Highlight"})
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(tool);
    }
};

}  // namespace

TEST_F(ToolStyleApplier, ANewAnnotationsStyleIsRememberedAStoredOnesIsNot) {
    auto stored = fresh("Highlight", false);
    ZELToolStyleApplier(stored).applyBorderColor(graphics::Color::rgb(0, 1, 0, 1));
    EXPECT_FALSE(Defaults::styleValueForKey(Defaults::kBorderColor, *stored));
    EXPECT_EQ(stored->borderColor(), graphics::Color::rgb(0, 1, 0, 1));  // applied all the same

    auto made = fresh("Highlight");
    ZELToolStyleApplier(made).applyBorderColor(graphics::Color::rgb(0, 1, 0, 1));
    auto next = fresh("Highlight");
    Defaults::restorePrevSelectedValue(*next);
    EXPECT_EQ(next->borderColor(), graphics::Color::rgb(0, 1, 0, 1));
}

// What a user leaves in the toolbar comes back from the stored file after a restart.
TEST_F(ToolStyleApplier, ColoursWidthsAClearFillAndTheInkModeSurviveARestart) {
    auto square = fresh("Square");
    ZELToolStyleApplier styling(square);
    styling.applyBorderColor(graphics::Color::rgb(0.2f, 0.4f, 0.6f, 1));
    styling.applyFillColor(graphics::Color::clear());
    styling.applyBorderThickness(7.5f);
    styling.applyOpacity(40);
    styling.applyBorderStyle(2);
    auto ink = fresh("Ink");
    ZELToolStyleApplier(ink).applyNormalRealisticInkSegmentIndex(1);
    auto& standard = foundation::UserDefaults::standardUserDefaults();
    ASSERT_TRUE(standard.synchronize());

    foundation::UserDefaults reloaded(standard.filePath());
    const auto squareTool = reloaded.dictionaryForKey("Toolbar-Square");
    ASSERT_TRUE(squareTool);
    EXPECT_EQ(Defaults::colorFromStyleValue(squareTool->objectForKey(Defaults::kBorderColor)),
              graphics::Color::rgb(0.2f, 0.4f, 0.6f, 1));
    const auto fill = Defaults::colorFromStyleValue(squareTool->objectForKey(Defaults::kFillColor));
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->alpha(), 0);
    EXPECT_FLOAT_EQ(foundation::cast<foundation::Number>(squareTool->objectForKey(Defaults::kBorderThickness))->floatValue(), 7.5f);
    EXPECT_FLOAT_EQ(foundation::cast<foundation::Number>(squareTool->objectForKey(Defaults::kOpacity))->floatValue(), 40);
    const auto inkTool = reloaded.dictionaryForKey("Toolbar-Ink");
    ASSERT_TRUE(inkTool);
    EXPECT_EQ(foundation::cast<foundation::Number>(inkTool->objectForKey(Defaults::kNormalRealisticInk))->intValue(), 1);

    // Restored onto the next square: the colours, the clear fill, width, dashes and opacity.
    auto next = fresh("Square");
    next->applyFillColor(graphics::Color::rgb(1, 0, 0, 1));
    Defaults::restorePrevSelectedValue(*next);
    EXPECT_EQ(next->borderColor(), graphics::Color::rgb(0.2f, 0.4f, 0.6f, 1));
    EXPECT_EQ(next->fillColor().alpha(), 0);
    const auto ic = foundation::cast<foundation::Array>(next->objectForKey("IC"));
    ASSERT_TRUE(ic);
    EXPECT_TRUE(ic->empty());
    EXPECT_FLOAT_EQ(next->borderWidth(), 7.5f);
    EXPECT_EQ(next->lineStyleIndex(), 2);
    EXPECT_NEAR(next->opacity(), 0.4f, 1e-6);
}
