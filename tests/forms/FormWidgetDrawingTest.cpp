#include <gtest/gtest.h>

#include <cmath>

#include "forms/FormTestFiles.h"
#include "forms/ZELFormFieldChoice.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ZELFormWidgetButton.h"
#include "forms/ZELFormWidgetChoice.h"
#include "forms/ZELFormWidgetText.h"
#include "components/htmltext/HTMLText.h"
#include "forms/ZELRichTextDrawing.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "support/StyledFormPDF.h"
#include "support/UntouchedFormPDF.h"

namespace {

constexpr int kWidth = 300, kHeight = 400;

std::string widget(const std::string& entries) { return "<< /Type /Annot /Subtype /Widget /F 4 /P 3 0 R " + entries + " >>"; }

// Widgets without appearance streams in a form that asks viewers to make them. Objects 4 to
// 11 are the widgets (left, center, right, comb, check on, check off, list, combo).
const std::string& drawingFile() {
    static const std::string path = bridgepdf::write(
        bridgepdf::build({
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R] "
            "/NeedAppearances true /DR << /Font << /Helv 12 0 R /ZaDb 13 0 R >> >> /DA (/Helv 12 Tf 0 g) >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R] >>",
            widget("/FT /Tx /T (left) /V (Left) /Q 0 /DA (/Helv 12 Tf 0 g) /Rect [20 340 200 370]"),
            widget("/FT /Tx /T (center) /V (Centre) /Q 1 /DA (/Helv 12 Tf 0 g) /Rect [20 300 200 330]"),
            widget("/FT /Tx /T (right) /V (Right) /Q 2 /DA (/Helv 12 Tf 0 g) /Rect [20 260 200 290]"),
            widget("/FT /Tx /T (comb) /Ff 16777216 /MaxLen 5 /V (12345) /DA (/Helv 12 Tf 0 g) /Rect [20 220 120 250]"),
            widget("/FT /Btn /T (on) /V /Yes /AS /Yes /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) /Rect [20 180 40 200]"),
            widget("/FT /Btn /T (off) /V /Off /AS /Off /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) /Rect [60 180 80 200]"),
            widget("/FT /Ch /T (list) /Opt [(one) (two) (three)] /V (two) /DA (/Helv 12 Tf 0 g) /Rect [20 80 150 150]"),
            widget("/FT /Ch /T (combo) /Ff 131072 /Opt [[(e1) (Name one)]] /V (e1) /DA (/Helv 12 Tf 0 g) /Rect [160 80 280 100]"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
        }),
        "draw.pdf");
    return path;
}

// A page-sized picture: luminance of each pixel, rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<float> luminance;
    float at(int x, int y) const { return x < 0 || y < 0 || x >= width || y >= height ? 1 : luminance[y * width + x]; }
};

Picture pictureOf(const graphics::Image& image) {
    Picture p{image.pixelWidth(), image.pixelHeight(), {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto c = image.pixel(x, y);
            const float a = c.alpha;  // over white
            p.luminance.push_back((0.3f * c.red + 0.59f * c.green + 0.11f * c.blue) * a + (1 - a));
        }
    return p;
}

Picture peer(const std::string& command, const std::string& out) {
    EXPECT_TRUE(formfiles::run(command));
    auto image = graphics::Image::fromFile(out);
    EXPECT_TRUE(image);
    return image ? pictureOf(*image) : Picture{};
}

// The bounding box of the ink (luminance below the threshold) inside a page rectangle, in
// pixels of a 72 dpi picture; empty when there is none.
struct Box {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    bool empty() const { return maxX < 0; }
    float midX() const { return (minX + maxX) / 2.f; }
    float midY() const { return (minY + maxY) / 2.f; }
};

Box ink(const Picture& p, const graphics::Rect& page, float threshold = 0.6f) {
    Box box;
    for (int y = int(kHeight - page.maxY()) + 1; y < int(kHeight - page.minY()) - 1; ++y)
        for (int x = int(page.minX()) + 1; x < int(page.maxX()) - 1; ++x)
            if (p.at(x, y) < threshold) {
                box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
                box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
            }
    return box;
}

// Our export drawing of every widget of the file (no highlight, flattened).
struct Drawn {
    formfiles::OpenForm open{drawingFile()};
    std::vector<std::shared_ptr<ZELFormWidget>> widgets;
    Drawn() {
        for (int num = 4; num <= 11; ++num) {
            auto w = open.form->findWidget(num, 0);
            w->mergeDataWithAnnot(w->formAnnot());
            widgets.push_back(w);
        }
    }
    void draw(graphics::Context& context) {
        for (auto& w : widgets) w->drawInContext(context, false, true);
    }
    Picture bitmap() {
        auto context = graphics::Context::makeBitmap({kWidth, kHeight});
        context->setFillColor(graphics::Color::white());
        context->fillRect({0, 0, kWidth, kHeight});
        draw(*context);
        return pictureOf(*context->makeImage());
    }
};

}  // namespace

// Tolerance: 3 pixels at 72 dpi for ink edges and centres; the fonts are the same family
// (Helvetica served by the URW fonts in every renderer) but hinting and rounding differ.
TEST(FormWidgetDrawing, ExportDrawingMatchesPeersInkBoxes) {
    const std::string folder = testsupport::makeTempDirectory("peers");
    const Picture cairo = peer("pdftocairo -png -r 72 -singlefile " + drawingFile() + " " + folder + "/pc", folder + "/pc.png");
    const Picture mupdf = peer("mutool draw -q -r 72 -o " + folder + "/mu.png " + drawingFile(), folder + "/mu.png");
    Drawn drawn;
    const Picture ours = drawn.bitmap();
    constexpr float tolerance = 3;

    // Alignment and vertical centring of plain text (both peers).
    for (int i = 0; i < 3; ++i) {
        const graphics::Rect rect = drawn.widgets[i]->Rect();
        const Box mine = ink(ours, rect);
        ASSERT_FALSE(mine.empty()) << i;
        for (const Picture* other : {&cairo, &mupdf}) {
            const Box theirs = ink(*other, rect);
            ASSERT_FALSE(theirs.empty());
            SCOPED_TRACE("widget " + std::to_string(i) + (other == &cairo ? " pdftocairo" : " mutool"));
            EXPECT_NEAR(mine.minX, theirs.minX, tolerance);
            EXPECT_NEAR(mine.maxX, theirs.maxX, tolerance);
            EXPECT_NEAR(mine.midY(), theirs.midY(), tolerance);
        }
    }
    // Comb cells: each digit's centre.
    const graphics::Rect comb = drawn.widgets[3]->Rect();
    const float cell = comb.width() / 5;
    for (int k = 0; k < 5; ++k) {
        const graphics::Rect one(comb.minX() + cell * k, comb.minY(), cell, comb.height());
        const Box mine = ink(ours, one);
        for (const Picture* other : {&cairo, &mupdf}) {
            const Box theirs = ink(*other, one);
            ASSERT_FALSE(mine.empty() || theirs.empty()) << k;
            EXPECT_NEAR(mine.midX(), theirs.midX(), tolerance) << k;
        }
    }
    // Check marks: on shows a mark near the peers' centre, off shows none.
    for (const Picture* other : {&cairo, &mupdf}) {
        const Box mine = ink(ours, drawn.widgets[4]->Rect()), theirs = ink(*other, drawn.widgets[4]->Rect());
        ASSERT_FALSE(mine.empty() || theirs.empty());
        EXPECT_NEAR(mine.midX(), theirs.midX(), tolerance);
        EXPECT_NEAR(mine.midY(), theirs.midY(), tolerance);
        EXPECT_TRUE(ink(*other, drawn.widgets[5]->Rect()).empty());
    }
    EXPECT_TRUE(ink(ours, drawn.widgets[5]->Rect()).empty());

    // The selected row of the list box: pdftocairo marks it (mutool does not); ours is grey.
    auto band = [](const Picture& p, const graphics::Rect& rect, float threshold) {
        Box rows;
        for (int y = int(kHeight - rect.maxY()) + 1; y < int(kHeight - rect.minY()) - 1; ++y) {
            int dark = 0;
            for (int x = int(rect.minX()) + 1; x < int(rect.maxX()) - 1; ++x) dark += p.at(x, y) < threshold;
            if (dark > rect.width() * 0.6) rows.minY = std::min(rows.minY, y), rows.maxY = std::max(rows.maxY, y), rows.maxX = 1;
        }
        return rows;
    };
    const Box ourRow = band(ours, drawn.widgets[6]->Rect(), 0.75f), cairoRow = band(cairo, drawn.widgets[6]->Rect(), 0.5f);
    ASSERT_FALSE(ourRow.empty() || cairoRow.empty());
    // Our rows are a line height plus 3 points apart and start 3 points down (poppler's are a
    // line height apart): the same row lies within half a row of it.
    EXPECT_NEAR(ourRow.midY(), cairoRow.midY(), (graphics::Font("Helvetica", 12).lineHeight() + 3) / 2);

    // The combo box shows the option's name, as pdftocairo does (mutool shows the export value).
    const Box mine = ink(ours, drawn.widgets[7]->Rect()), theirs = ink(cairo, drawn.widgets[7]->Rect());
    ASSERT_FALSE(mine.empty() || theirs.empty());
    EXPECT_NEAR(mine.minX, theirs.minX, tolerance);
    EXPECT_NEAR(mine.maxX, theirs.maxX, tolerance);
}

TEST(FormWidgetDrawing, ThePdfExportDrawsWhatTheBitmapDraws) {
    Drawn drawn;
    const Picture bitmap = drawn.bitmap();
    const std::string folder = testsupport::makeTempDirectory("export");
    {
        auto pdf = graphics::Context::makePDF(folder + "/export.pdf", {0, 0, kWidth, kHeight});
        pdf->beginPage();
        drawn.draw(*pdf);
        pdf->endPage();
        ASSERT_TRUE(pdf->close());
    }
    const Picture exported = peer("pdftocairo -png -r 72 -singlefile " + folder + "/export.pdf " + folder + "/e", folder + "/e.png");
    for (const auto& w : drawn.widgets) {
        const Box a = ink(bitmap, w->Rect()), b = ink(exported, w->Rect());
        EXPECT_EQ(a.empty(), b.empty());
        if (a.empty() || b.empty()) continue;
        EXPECT_NEAR(a.minX, b.minX, 1);
        EXPECT_NEAR(a.maxX, b.maxX, 1);
        EXPECT_NEAR(a.minY, b.minY, 1);
        EXPECT_NEAR(a.maxY, b.maxY, 1);
    }
    EXPECT_TRUE(formfiles::run("pdftotext " + folder + "/export.pdf " + folder + "/export.txt"));
    EXPECT_NE(formfiles::readFile(folder + "/export.txt").find("Centre"), std::string::npos);
}

namespace {

// Objects 4 to 10: password "abc", plain "***", required, read-only, dashed border, a list of
// 20 options with the 15th selected, the same list with none selected.
const std::string& screenFile() {
    static const std::string path = [] {
        std::string options;
        for (int i = 1; i <= 20; ++i) options += "(row" + std::to_string(i) + ") ";
        const std::string da = "/DA (/Helv 12 Tf 0 g) ";
        return bridgepdf::write(
            bridgepdf::build({
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >> >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
                widget("/FT /Tx /T (pw) /Ff 8192 /V (abc) " + da + "/Q 1 /Rect [20 360 200 380]"),
                widget("/FT /Tx /T (stars) /V (***) " + da + "/Q 1 /Rect [20 330 200 350]"),
                widget("/FT /Tx /T (required) /Ff 2 " + da + "/Rect [20 300 200 320]"),
                widget("/FT /Tx /T (readonly) /Ff 1 /V (r) " + da + "/Rect [20 270 200 290]"),
                widget("/FT /Tx /T (dashed) /MK << /BC [0] >> /BS << /S /D /D [3 2] >> " + da + "/Rect [20 240 200 260]"),
                widget("/FT /Ch /T (long) /Opt [" + options + "] /V (row15) " + da + "/Rect [20 100 150 200]"),
                widget("/FT /Ch /T (none) /Opt [" + options + "] " + da + "/Rect [160 100 290 200]"),
            }),
            "screen.pdf");
    }();
    return path;
}

struct Screen {
    formfiles::OpenForm open{screenFile()};
    std::shared_ptr<ZELFormWidget> widget(int num) {
        auto w = open.form->findWidget(num, 0);
        w->mergeDataWithAnnot(w->formAnnot());
        return w;
    }
    static Picture render(ZELFormWidget& w, bool highlight, bool flatten) {
        auto context = graphics::Context::makeBitmap({kWidth, kHeight});
        context->setFillColor(graphics::Color::white());
        context->fillRect({0, 0, kWidth, kHeight});
        w.drawInContext(*context, highlight, flatten);
        return pictureOf(*context->makeImage());
    }
    // The colour of a pixel at a page point, as drawn.
    static graphics::RGBA colorAt(ZELFormWidget& w, bool highlight, bool flatten, graphics::Point p) {
        auto context = graphics::Context::makeBitmap({kWidth, kHeight});
        context->setFillColor(graphics::Color::white());
        context->fillRect({0, 0, kWidth, kHeight});
        w.drawInContext(*context, highlight, flatten);
        return context->pixel(int(p.x), kHeight - 1 - int(p.y));
    }
};

}  // namespace

TEST(FormWidgetDrawing, ScreenDrawingRules) {
    Screen screen;
    // A password shows one star per character, aligned as the text.
    auto pw = screen.widget(4), stars = screen.widget(5);
    const Box a = ink(Screen::render(*pw, false, true), pw->Rect());
    const Box b = ink(Screen::render(*stars, false, true), stars->Rect());
    ASSERT_FALSE(a.empty() || b.empty());
    EXPECT_EQ(a.minX, b.minX);
    EXPECT_EQ(a.maxX, b.maxX);

    // Required: pink fill with highlighting, a pink frame without, nothing at export.
    auto required = screen.widget(6);
    const graphics::Point inside{100, 310}, edge{20.5f, 310};
    EXPECT_GT(Screen::colorAt(*required, true, false, inside).green, 0.8f);
    EXPECT_LT(Screen::colorAt(*required, true, false, inside).green, 0.85f);
    EXPECT_EQ(Screen::colorAt(*required, false, false, inside).green, 1.f);
    EXPECT_LT(Screen::colorAt(*required, false, false, edge).green, 0.95f);
    EXPECT_EQ(Screen::colorAt(*required, false, true, edge).green, 1.f);
    // Read-only fields are never highlighted.
    auto readOnly = screen.widget(7);
    EXPECT_EQ(Screen::colorAt(*readOnly, true, false, {150, 280}).red, 1.f);
    EXPECT_LT(Screen::colorAt(*screen.widget(8), true, false, {150, 250}).red, 1.f);

    // A dashed border: gaps along the top edge.
    const Picture dashed = Screen::render(*screen.widget(8), false, true);
    int dark = 0, light = 0;
    for (int x = 30; x < 190; ++x) (dashed.at(x, kHeight - 260) < 0.5f ? dark : light)++;
    EXPECT_GT(dark, 40);
    EXPECT_GT(light, 40);

    // Lists scroll to their first selected row, or to the end when none is selected.
    for (int num : {9, 10}) {
        auto list = screen.widget(num);
        const Picture p = Screen::render(*list, false, true);
        const Box text = ink(p, list->Rect());
        ASSERT_FALSE(text.empty());
        // The grey band of the 15th row lies inside the box.
        if (num == 9) {
            int bandRows = 0;
            for (int y = text.minY; y <= text.maxY; ++y) bandRows += p.at(int(list->Rect().maxX()) - 5, y) < 0.8f;
            EXPECT_GT(bandRows, 8);
        }
    }

    // The editing border: the box, grown by one point for text.
    EXPECT_FALSE(pw->isDrawBorder());
    pw->setIsEditing(true);
    EXPECT_TRUE(pw->isDrawBorder());
    EXPECT_EQ(pw->newDrawBorderPathRef()->boundingBox(), pw->Rect().inset(-1, -1));
    EXPECT_EQ(screen.widget(9)->newDrawBorderPathRef()->boundingBox(), screen.widget(9)->Rect());

    // Size 0: a line height of at most 0.8 of the box, never above 12 points.
    pw->setFontName(graphics::Font("Helvetica", 0));
    pw->validateFontSize();
    EXPECT_GT(pw->fontName().pointSize(), 0);
    EXPECT_LE(pw->fontName().pointSize(), 12);
    EXPECT_LE(pw->fontName().lineHeight(), 0.8f * pw->Rect().height() + 0.5f);
    // A widget not yet paired has an empty rectangle: automatic size stays automatic, nothing is drawn.
    auto fresh = ZELFormWidget::make(pw->field());
    fresh->setFontName(graphics::Font("Helvetica", 0));
    fresh->validateFontSize();
    EXPECT_EQ(fresh->fontName().pointSize(), 0);
    auto context = graphics::Context::makeBitmap({10, 10});
    fresh->drawInContext(*context, true, false);

    // /MK /R 90: the text runs along the turned box.
    Drawn drawn;
    auto& left = static_cast<ZELFormWidgetText&>(*drawn.widgets[0]);
    auto mk = foundation::Dictionary::make();
    mk->setObject(foundation::Number::numberWithInt(90), "R");
    foundation::cast<foundation::Dictionary>(left.annot()->annotRef())->setObject(mk, "MK");
    const Box turned = ink(Screen::render(left, false, true), left.Rect());
    ASSERT_FALSE(turned.empty());
    EXPECT_GT(turned.maxY - turned.minY, turned.maxX - turned.minX);

    EXPECT_EQ(htmltext::AttributedText::fromHTML("<body><p>A &amp; B</p><p>C&#233;<br/>D</p></body>").string(), "A & B\nC\u00e9\nD");
    auto& list = static_cast<ZELFormWidgetChoice&>(*drawn.widgets[6]);
    EXPECT_FALSE(list.isSelectedChoiceAtIndex(99));
    EXPECT_EQ(list.choiceAtIndex(-1), std::nullopt);
    list.selectChoiceAtIndex(99);
    EXPECT_TRUE(list.isSelectedChoiceAtIndex(1));
}

// Rich text values keep their styles; text without styles of its own takes the widget's font
// and colour; nothing is drawn outside the box.
TEST(FormWidgetDrawing, RichTextKeepsItsStyles) {
    auto context = graphics::Context::makeBitmap({200, 100}, 1, true);
    context->setFillColor(graphics::Color::white());
    context->fillRect({0, 0, 200, 100});
    ZELDrawRichText(*context, "<?xml version=\"1.0\"?><body><p>Plain <span style=\"color:#FF0000\">Red</span></p>"
                              "<p>wrapped wrapped wrapped wrapped wrapped wrapped</p></body>",
                    {20, 20, 100, 30}, graphics::Font("Helvetica", 12), graphics::Color::rgb(0, 0, 1));
    int red = 0, blue = 0, outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const auto c = context->pixel(x, y);
            const bool inside = x >= 20 && x < 120 && y >= 20 && y < 50;
            if (c.red > 0.8f && c.green < 0.3f && c.blue < 0.3f) ++red;
            if (c.blue > 0.8f && c.red < 0.3f && c.green < 0.3f) ++blue;
            if (!inside && (c.red < 0.9f || c.green < 0.9f || c.blue < 0.9f)) ++outside;
        }
    EXPECT_GT(red, 10);
    EXPECT_GT(blue, 10);
    EXPECT_EQ(outside, 0);
}

namespace {

// Exported (no highlight, flattened), a widget draws in the file's style: the check box the
// ZapfDingbats character its /MK caption names, the text field its /MK background, the list
// box its rows from /TI while the selected one shows from there.
TEST(FormWidgetDrawing, CaptionBackgroundAndFirstRowOfTheFile) {
    const auto drawn = [](const std::string& bytes, int num) {
        formfiles::OpenForm open(bridgepdf::write(bytes, "styled.pdf"));
        auto widget = open.form->findWidget(num, 0);
        EXPECT_TRUE(widget);
        auto context = graphics::Context::makeBitmap({612, 792});
        context->setFillColor(graphics::Color::white());
        context->fillRect({0, 0, 612, 792});
        if (widget) {
            widget->mergeDataWithAnnot(widget->formAnnot());
            widget->drawInContext(*context, false, true);
        }
        return context->makeImage();
    };
    const auto& fields = styledform::fields();
    const std::string file = styledform::pdf();

    // The cross (8) is not the check (4) another caption draws; /CA keeps its length, so the
    // file's offsets stay.
    std::string checked = file;
    checked.replace(checked.find("/CA (8)"), 7, "/CA (4)");
    EXPECT_GT(styledform::differingPixels(drawn(file, 5), fields[0].rect, drawn(checked, 5), fields[0].rect, 792), 10);

    const auto text = drawn(file, 8);
    const float area = (fields[3].rect.width() - 4) * (fields[3].rect.height() - 4);
    EXPECT_GT(styledform::pixelsOfColour(text, fields[3].rect, fields[3].background, 792), area / 2);

    // Elder (4) is selected and /TI is 3: its grey row is the second from the top.
    const auto list = drawn(file, 7);
    const graphics::Rect box = fields[2].rect;
    const auto greyRow = [&](float fromTop) {
        const auto p = list->pixel(int(box.midX()), int(792 - box.maxY() + fromTop));
        return p.red < 0.6f && std::abs(p.red - p.blue) < 0.1f;
    };
    int firstGrey = -1;
    for (int y = 2; y < int(box.height()) - 2 && firstGrey < 0; ++y)
        if (greyRow(float(y))) firstGrey = y;
    EXPECT_GT(firstGrey, 10);
    EXPECT_LT(firstGrey, 30);
}

}  // namespace

namespace {

// A push button without an appearance of its own, drawn for an export: its caption (accented) in
// its /DA colour, blue, over its grey background, which its border colour matches.
TEST(FormWidgetDrawing, APushButtonShowsItsCaptionInItsTextColour) {
    formfiles::OpenForm open(bridgepdf::write(untouchedform::pdf(false), "push.pdf"));
    auto widget = open.form->findWidget(11, 0);
    ASSERT_TRUE(widget);
    auto context = graphics::Context::makeBitmap({612, 792});
    context->setFillColor(graphics::Color::white());
    context->fillRect({0, 0, 612, 792});
    widget->mergeDataWithAnnot(widget->formAnnot());
    widget->drawInContext(*context, false, true);
    const auto image = context->makeImage();
    const graphics::Rect box = untouchedform::kReset;
    EXPECT_GT(styledform::pixelsOfColour(image, box, {0, 0, 1, 1}, 792), 30);
    EXPECT_GT(styledform::pixelsOfColour(image, box, {0.8f, 0.8f, 0.8f, 1}, 792), box.width() * box.height() / 2);
}

}  // namespace
