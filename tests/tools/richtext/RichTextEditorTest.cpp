// The rich-text editor screen: font elements rewritten into spans, colour values read, and a
// text made bold, coloured and given a picture, handed back as well-formed rich text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "components/htmltext/HTMLText.h"
#include "components/richtextview/RichTextModel.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "platform/foundation/String.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/PopoverController.h"
#include "support/TestSupport.h"
#include "tools/richtext/RichTextEditorViewController.h"
#include "viewer/bars/ZELToolbarViews.h"

namespace {

using Screen = RichTextEditorViewController;

TEST(RichTextEditorHTML, FontElementsBecomeSpans) {
    const struct {
        const char* html;
        const char* rewritten;
    } cases[] = {
        {"plain <b>text</b>", "plain <b>text</b>"},
        {"<font color=\"#ff0000\">red</font>", "<span style=\"color:#ff0000;\">red</span>"},
        {"<FONT size=\"9\">big</FONT>", "<span style=\"font-size:medium;\">big</span>"},
        {"<font size=2>s</font>", "<span style=\"font-size:small;\">s</span>"},
        {"<font style=\"x:y\" size=\"7\" color=\"blue\" face=\"georgia\">all</font>",
         "<span style=\"font-family:Georgia;color:blue;font-size:xxx-large;x:y;\">all</span>"},
        {"<font> kept</font>", "<span style=\"\"> kept</span>"},  // the space after the tag is text
        {"<font color='a\"b<c'>q</font>", "<span style=\"color:a&quot;b&lt;c;\">q</span>"},
        {"<font style=\"background:url(http://x)\" color=\"expression(alert(1))\">u</font>", "<span style=\"\">u</span>"},
        {"<font color=red", "<font color=red"},  // no end of tag: left as it was
    };
    for (const auto& c : cases) EXPECT_EQ(Screen::processHTMLContent(c.html), c.rewritten) << c.html;
}

// What Done hands back reads as the same runs, sizes, colours, faces and breaks, and is drawn as
// the text it started from, cycle after cycle.
TEST(RichTextEditorHTML, DoneMarkupReadsBackAsWritten) {
    const char* const cases[] = {
        "<p dir=\"ltr\">Body <span style=\"font-size:18.0pt;color:#0000FF\">BIG</span></p><p dir=\"ltr\">Second</p>",
        "<p>a<br/>b</p><p><br/></p><p>c <font size=\"4\">four</font> <font size=\"1\">one</font> <font size=\"7\">7</font></p>",
        "x<br/>y <span style=\"font-size:13.5pt;font-family:Georgia;color:#000000\">exact</span> <b>z</b>",
    };
    const auto drawn = [](const std::string& html) {
        std::string out;
        const auto text = htmltext::AttributedText::fromHTML(html);
        for (const auto& paragraph : text.paragraphs()) {
            out += "|";
            for (const auto& run : paragraph.runs) {
                const auto& s = run.style;
                char style[160];
                std::snprintf(style, sizeof style, "{%s %.2f %.3f %.3f %.3f %d}", s.fontFamily.c_str(), double(s.fontSize),
                              double(s.color.red), double(s.color.green), double(s.color.blue), int(s.bold));
                out += style + run.text;
            }
        }
        return out;
    };
    for (const char* html : cases) {
        SCOPED_TRACE(html);
        const auto model = richtext::RichTextModel::fromHTML(html);
        std::string written = html;
        for (int cycle = 0; cycle < 3; ++cycle) {
            written = Screen::processHTMLContent(richtext::RichTextModel::fromHTML(written).toXHTML());
            EXPECT_TRUE(richtext::RichTextModel::fromHTML(written).sameContent(model)) << written;
            EXPECT_EQ(drawn(written), drawn(html)) << written;
        }
        EXPECT_EQ(written.find("<br/>") == std::string::npos, std::string(html).find("<br/>") == std::string::npos);
        EXPECT_EQ(written.find("<p>") == std::string::npos, std::string(html).find("<p") == std::string::npos);
    }
}

TEST(RichTextEditorHTML, ColourValues) {
    const struct {
        const char* text;
        std::optional<graphics::Color> colour;
    } cases[] = {
        {"rgb(255, 0, 0)", graphics::Color::rgb(1, 0, 0)},
        {"rgb(0,128,255)", graphics::Color::rgb(0, 128 / 255.0f, 1)},
        {"rgba(0, 0, 255, 0.5)", graphics::Color::rgb(0, 0, 1, 0.5f)},
        {"rgba(0, 0, 0, 0)", std::nullopt},  // transparent: no colour, not black
        {"rgb", std::nullopt},
        {"rgb()", std::nullopt},
        {"rgb(1, 2)", std::nullopt},
        {"rgb(a, b, c)", std::nullopt},
        {"#ff0000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto colour = Screen::colorFromRGBValue(c.text);
        ASSERT_EQ(colour.has_value(), c.colour.has_value());
        if (colour) {
            const auto a = colour->toRGB(), b = c.colour->toRGB();
            EXPECT_NEAR(a.red, b.red, 0.002);
            EXPECT_NEAR(a.green, b.green, 0.002);
            EXPECT_NEAR(a.blue, b.blue, 0.002);
            EXPECT_NEAR(a.alpha, b.alpha, 0.002);
        }
    }
}

bool wellFormed(const std::string& xml) {
    const std::string file = testsupport::makeTempDirectory("rc") + "/rc.xml";
    std::ofstream(file) << xml;
    return testsupport::run("xmllint --noout " + file);
}

TEST(RichTextEditorScreen, BoldColourAndPictureComeBackAsWellFormedRichText) {
    auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({100, 100, 200, 100}, std::nullopt, 0, "one two three");
    auto editor = std::make_shared<ZELFreeTextAnnotationEditor>(graphics::Rect{0, 0, 600, 800}, annotation, nullptr, false);
    auto screen = std::make_shared<Screen>();
    screen->setEditor(editor.get());
    ASSERT_TRUE(screen->view());
    auto& view = *screen->webView();
    EXPECT_EQ(view.evaluateScript("document.body.textContent"), "one two three");
    // Bold "one", colour "two", a picture after "three"; the bars follow the selection.
    view.editing().setSelection(0, 3);
    screen->bold();
    screen->checkSelection(false);
    EXPECT_EQ(screen->rightItems().at(3)->title(), "[B]");
    view.editing().setSelection(4, 7);
    screen->colorPickerDidChangeColor(*std::make_shared<ZELColorPickerViewController>(std::nullopt),
                                      graphics::Color::rgb(1, 0, 0));
    screen->checkSelection(false);
    EXPECT_EQ(screen->rightItems().at(3)->title(), "B");
    view.editing().setSelection(13, 13);
    auto bitmap = graphics::Context::makeBitmap({40, 20}, 1);
    bitmap->setFillColor(graphics::Color::rgb(0, 0.5f, 0));
    bitmap->fillRect({0, 0, 40, 20});
    screen->insertPicture(bitmap->makeImage());
    screen->checkSelection(false);
    EXPECT_TRUE(screen->leftItems().at(6)->isEnabled());  // undo
    screen->done();

    const auto rc = foundation::cast<foundation::String>(annotation->objectForKey("RC"));
    ASSERT_TRUE(rc);
    EXPECT_TRUE(wellFormed(rc->value())) << rc->value();
    EXPECT_NE(rc->value().find("<b>one</b>"), std::string::npos);
    EXPECT_NE(rc->value().find("<span style=\"color:#FF0000;\">two</span>"), std::string::npos);
    EXPECT_NE(rc->value().find("<img src=\"data:image/jpeg;base64,"), std::string::npos);
    EXPECT_EQ(foundation::cast<foundation::String>(annotation->objectForKey("Contents"))->value(), "one two three");

    // Opened again, the editor starts from the same runs.
    const auto again = richtext::RichTextModel::fromHTML(editor->getCurrentHTMLText());
    ASSERT_EQ(again.spans().size(), 5u);
    EXPECT_TRUE(again.spans()[0].attributes.bold);
    EXPECT_EQ(again.spans()[2].attributes.color, "#FF0000");
    EXPECT_FALSE(again.spans()[4].image.empty());
}

TEST(RichTextEditorScreen, CancelLeavesTheTextAsItWas) {
    auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({100, 100, 200, 100}, std::nullopt, 0, "kept");
    auto editor = std::make_shared<ZELFreeTextAnnotationEditor>(graphics::Rect{0, 0, 600, 800}, annotation, nullptr, false);
    auto screen = std::make_shared<Screen>();
    screen->setEditor(editor.get());
    ASSERT_TRUE(screen->view());
    screen->webView()->insertText(" more");
    screen->doCancel();
    EXPECT_EQ(foundation::cast<foundation::String>(annotation->objectForKey("Contents"))->value(), "kept");
    EXPECT_FALSE(annotation->objectForKey("RC"));
}

TEST(RichTextEditorScreen, TheFontListIsTheSharedMenuWithEachNameInItsFace) {
    auto annotation = ZELAnnotationBuilder::textAnnotationWithRect({100, 100, 200, 100}, std::nullopt, 0, "word");
    auto editor = std::make_shared<ZELFreeTextAnnotationEditor>(graphics::Rect{0, 0, 600, 800}, annotation, nullptr, false);
    auto screen = std::make_shared<Screen>();
    screen->setEditor(editor.get());
    ASSERT_TRUE(screen->view());
    screen->webView()->editing().setSelection(0, 4);
    screen->displayFontPicker(nullptr);
    ASSERT_TRUE(screen->popoverController());
    auto* menu = dynamic_cast<ZELMenuViewController*>(screen->popoverController()->contentViewController());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->menuItems().size(), 26u);
    for (const ZELMenuItem& item : menu->menuItems()) EXPECT_EQ(item.displayFont, item.title);
    EXPECT_EQ(menu->menuItems().at(8).title, "Courier");
    ASSERT_EQ(menu->delegate(), screen.get());
    menu->delegate()->menuControllerDidSelectMenuAtIndex(*menu, 8);
    EXPECT_FALSE(screen->popoverController());
    EXPECT_EQ(screen->webView()->evaluateScript("document.queryCommandValue('fontName')"), "Courier");
    screen->doCancel();
}

}  // namespace
