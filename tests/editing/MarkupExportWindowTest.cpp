// Text markups of every kind, over one line and over two, at several opacities, shown by a page
// view in a window and exported annotated: pdftocairo and mutool draw the export as the window
// showed it, and the text under a highlight stays readable.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "editing/builder/ZELAnnotationBuilder.h"
#include "platform/graphics/Image.h"
#include "support/PDFObjects.h"
#include "tests/pageview/PageViewTestSupport.h"

using namespace pageviewtest;
using graphics::Rect;

namespace {

constexpr float kPageHeight = 792;
constexpr int kLines = 36;

// A page of kLines lines of Helvetica 12, 20 points apart, from y = 760 down.
std::string linesFile() {
    std::string text = "BT /F1 12 Tf 14 TL 72 760 Td";
    for (int i = 0; i < kLines; ++i) text += " (Alpha Bravo Charlie Delta Echo Foxtrot) Tj 0 -20 Td";
    text += " ET";
    const std::string path = testsupport::makeTempDirectory("lines") + "/lines.pdf";
    std::ofstream(path, std::ios::binary) << pdfobjects::assemble({
                                     "<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                                     pdfobjects::stream("", text),
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                 });
    return path;
}

// The boxes of the page's text lines from `pdftotext -bbox-layout`, top first, in page space.
std::vector<Rect> lineBoxes(const std::string& pdf) {
    std::vector<Rect> boxes;
    const std::string html = runCommand("pdftotext -bbox-layout -f 1 -l 1 " + pdf + " - 2>/dev/null");
    const std::regex line(R"re(<line xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re");
    for (std::sregex_iterator it(html.begin(), html.end(), line), end; it != end; ++it) {
        const float x0 = std::stof((*it)[1]), y0 = std::stof((*it)[2]), x1 = std::stof((*it)[3]), y1 = std::stof((*it)[4]);
        boxes.emplace_back(x0, kPageHeight - y1, x1 - x0, y1 - y0);
    }
    return boxes;
}

struct Markup {
    const char* subtype;
    graphics::Color color;
    int lines;      // how many lines it covers
    float opacity;  // percent, as the tool bar's slider sets it
};

// Every kind over one line and over two, at full opacity and at two the slider offers.
std::vector<Markup> markups() {
    const struct {
        const char* subtype;
        graphics::Color color;
    } kinds[] = {{"Highlight", graphics::Color::rgb(0.81f, 0.96f, 0.65f)},
                 {"Underline", graphics::Color::rgb(0, 0, 1)},
                 {"StrikeOut", graphics::Color::rgb(1, 0, 0)},
                 {"Squiggly", graphics::Color::rgb(0, 0.5f, 0)}};
    std::vector<Markup> out;
    for (float opacity : {100.0f, 50.0f, 25.0f})
        for (const auto& kind : kinds)
            for (int lines : {1, 2}) out.push_back({kind.subtype, kind.color, lines, opacity});
    return out;
}

// The picture's pixel at (x, y) pixels of a page (y up from its foot) drawn `scale` pixels a
// point, whose page starts at `origin` pixels.
graphics::RGBA at(const graphics::Image& image, graphics::Point origin, float scale, int x, int y) {
    return image.pixel(int(origin.x) + x, int(origin.y + kPageHeight * scale) - 1 - y);
}

float difference(const graphics::RGBA& a, const graphics::RGBA& b) {
    return std::max({std::fabs(a.red - b.red), std::fabs(a.green - b.green), std::fabs(a.blue - b.blue)});
}

class MarkupExportWindow : public PageViewWindowTest {
protected:
    void SetUp() override {
        PageViewWindowTest::SetUp();
        page = opened.document->loadPage(0);
    }
    void show() {
        view = std::make_shared<ZELPDFPageView>(Rect{0, 0, 612, 792}, page, &controller);
        view->setPageDelegate(&viewer);
        window->addSubview(view);
        view->loadPage(true);
        drainQueue();
        ui::HeadlessHost::advance(0.5);
        drainQueue();
    }

    std::string source = linesFile();
    Opened opened{source};
    std::shared_ptr<ZELPDFPage> page;
};

}  // namespace

TEST_F(MarkupExportWindow, EveryKindAndOpacityIsDrawnByOtherReadersAsTheWindowShowsIt) {
    const std::vector<Rect> lines = lineBoxes(source);
    ASSERT_EQ(lines.size(), size_t(kLines));
    struct Placed {
        Markup markup;
        std::vector<Rect> lines;
    };
    std::vector<Placed> placed;
    size_t next = 0;
    for (const Markup& m : markups()) {
        std::vector<Rect> covered(lines.begin() + long(next), lines.begin() + long(next + size_t(m.lines)));
        next += size_t(m.lines);
        auto annotation = ZELAnnotationBuilder::markupAnnotationWithRotate(0, m.color, m.subtype);
        annotation->setObject(ZELAnnotationBuilder::getQuadPoint(covered), "QuadPoints");
        annotation->setObject(ZELAnnotationBuilder::getRectBoundSelectText(covered), "Rect");
        annotation->applyOpacity(m.opacity);
        page->addAnnotation(annotation);
        placed.push_back({m, covered});
    }
    ASSERT_EQ(next, lines.size());
    show();
    const auto shot = host->render();
    ASSERT_TRUE(shot);
    const float scale = float(shot->pixelWidth()) / window->bounds().width();
    const Rect pageOnScreen = view->convertRectToView(view->imageView()->frame(), window.get());
    ASSERT_NEAR(pageOnScreen.width(), 612, 1);
    const graphics::Point origin{pageOnScreen.minX() * scale, pageOnScreen.minY() * scale};

    // The export drawn at the window's resolution.
    const std::string out = opened.folder + "/exported.pdf";
    ASSERT_TRUE(opened.document->saveAs(out, false));
    const std::string dpi = std::to_string(int(std::lround(72 * scale)));
    ASSERT_TRUE(testsupport::run("pdftocairo -png -r " + dpi + " -f 1 -l 1 -singlefile " + out + " " + opened.folder + "/cairo"));
    ASSERT_TRUE(testsupport::run("mutool draw -q -r " + dpi + " -o " + opened.folder + "/mu.png " + out + " 1"));

    // The text of each highlight's region reads as it did.
    for (const Placed& p : placed) {
        if (std::string(p.markup.subtype) != "Highlight") continue;
        const Rect region = p.lines.front().unionWith(p.lines.back());
        const std::string text = runCommand(
            "pdftotext -f 1 -l 1 -r 72 -x " + std::to_string(int(region.minX()) - 1) + " -y " +
            std::to_string(int(kPageHeight - region.maxY()) - 1) + " -W " + std::to_string(int(region.width()) + 2) +
            " -H " + std::to_string(int(region.height()) + 2) + " " + out + " -");
        std::string expected;
        for (int i = 0; i < p.markup.lines; ++i) expected += "Alpha Bravo Charlie Delta Echo Foxtrot\n";
        EXPECT_EQ(text.substr(0, expected.size()), expected) << p.markup.lines << " line(s) at " << p.markup.opacity;
    }

    for (const char* file : {"/cairo.png", "/mu.png"}) {
        const auto drawn = graphics::Image::fromFile(opened.folder + file);
        ASSERT_TRUE(drawn);
        ASSERT_EQ(drawn->pixelWidth(), int(std::lround(612 * scale)));
        for (const Placed& p : placed) {
            SCOPED_TRACE(testing::Message() << file << " " << p.markup.subtype << " over " << p.markup.lines
                                            << " line(s) at " << p.markup.opacity << "%");
            // Tolerance: a pixel of the window differs when no pixel of the drawing within one
            // pixel of it is within 0.25 in every channel; a line's box (grown by the squiggle's
            // swing) may hold 2% of those, the renderers' own edges of glyphs.
            for (size_t k = 0; k < p.lines.size(); ++k) {
                const Rect box = p.lines[k].inset(-1, -3);
                int differing = 0, total = 0, darkInWindow = 0, darkDrawn = 0;
                for (int y = int(box.minY() * scale); y < int(box.maxY() * scale); ++y)
                    for (int x = int(box.minX() * scale); x < int(box.maxX() * scale); ++x) {
                        const auto seen = at(*shot, origin, scale, x, y);
                        const auto other = at(*drawn, {0, 0}, scale, x, y);
                        ++total;
                        float nearest = 1;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                nearest = std::min(nearest, difference(seen, at(*drawn, {0, 0}, scale, x + dx, y + dy)));
                        if (nearest > 0.25f) ++differing;
                        darkInWindow += seen.red + seen.green + seen.blue < 1.2f;
                        darkDrawn += other.red + other.green + other.blue < 1.2f;
                    }
                EXPECT_LE(differing, total / 50) << "line " << k;
                // Text stays readable: every line keeps dark glyph pixels, well darker than any
                // markup colour alone (the lightest kept is 1.2 of 3 channels), as in the window.
                EXPECT_GT(darkDrawn, total / 20) << "line " << k;
                EXPECT_GT(darkDrawn, darkInWindow / 2) << "line " << k;
            }
        }
    }
}
