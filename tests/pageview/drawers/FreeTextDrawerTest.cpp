#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <tuple>

#include "DrawerTestSupport.h"
#include "pageview/drawers/ZELDrawerValues.h"
#include "pageview/drawers/ZELFreeTextDrawer.h"
#include "pageview/drawers/ZELSquareAndCycleDrawer.h"
#include "platform/graphics/Image.h"
#include "tests/support/PDFObjects.h"
#include "support/TestSupport.h"

using namespace drawertest;
using graphics::Point;
using graphics::Rect;

namespace {

bool near(const graphics::RGBA& c, float r, float g, float b) {
    const float t = 8 / 255.0f;
    return std::fabs(c.red - r) <= t && std::fabs(c.green - g) <= t && std::fabs(c.blue - b) <= t;
}

// Page-space bounds of the pixels near the colour.
Rect inkOf(const graphics::Context& g, float r, float gr, float b) {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    for (int y = 0; y < g.pixelHeight(); ++y)
        for (int x = 0; x < g.pixelWidth(); ++x)
            if (near(g.pixel(x, y), r, gr, b)) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    if (maxX < 0) return Rect{};
    const float s = g.scale(), h = float(g.pixelHeight());
    return {minX / s, (h - 1 - maxY) / s, (maxX - minX + 1) / s, (maxY - minY + 1) / s};
}

ZELPDFAnnotationPtr withRC(const std::string& dictionary, const std::string& rc) {
    auto a = annot(dictionary);
    a->setObject(foundation::String::make(rc), "RC");
    return a;
}

}  // namespace

TEST(FreeTextDrawerTest, BoxGeometry) {
    struct Case {
        const char* dict;
        Rect text;
    };
    const Case cases[] = {
        {"<< /Rect [0 0 200 100] /RD [10 5 10 5] /BS << /W 2 >> >>", {11, 6, 178, 88}},
        {"<< /Rect [0 0 200 100] >>", {0.5f, 0.5f, 199, 99}},
        {"<< /Rect [200 100 0 0] /BS << /W 0 >> >>", {0, 0, 200, 100}},
        // RD without four usable numbers is not read.
        {"<< /Rect [0 0 200 100] /RD [10 5 10] /BS << /W 0 >> >>", {0, 0, 200, 100}},
        {"<< /Rect [0 0 200 100] /RD [10 nan 10 5] /BS << /W 0 >> >>", {0, 0, 200, 100}},
        // Differences larger than the box turn it over; standardised, it lies between them.
        {"<< /Rect [0 0 20 20] /RD [15 0 15 0] /BS << /W 0 >> >>", {5, 0, 10, 20}},
    };
    for (const Case& c : cases) {
        ZELFreeTextDrawer d(annot(c.dict));
        Rect t = d.textDrawRect();
        EXPECT_NEAR(t.minX(), c.text.minX(), 1e-4) << c.dict;
        EXPECT_NEAR(t.minY(), c.text.minY(), 1e-4) << c.dict;
        EXPECT_NEAR(t.width(), c.text.width(), 1e-4) << c.dict;
        EXPECT_NEAR(t.height(), c.text.height(), 1e-4) << c.dict;
    }
    ZELFreeTextDrawer d(annot(cases[0].dict));
    EXPECT_EQ(d.annotRectFromTextRect(d.textDrawRect()), (Rect{0, 0, 200, 100}));

    // Callouts: six numbers with a knee, four straight, others none; nothing read past the array.
    struct Callout {
        const char* cl;
        std::size_t points;
    };
    const Callout callouts[] = {{"[100 100 150 150 200 150]", 3}, {"[100 100 200 150]", 2}, {"[100 100 200 150 7]", 2},
                                {"[100 100 200]", 0},             {"[100 nan 150 150 200 150]", 0},
                                {"[100 100 150 150 200 1e30]", 0}};
    for (const Callout& c : callouts)
        EXPECT_EQ(ZELFreeTextDrawer(annot(std::string("<< /Rect [200 100 300 200] /CL ") + c.cl + " >>")).CL().size(),
                  c.points)
            << c.cl;

    // Border path: the callout's widened outline and the box inside RD; hit path: Rect grown by 3.
    ZELFreeTextDrawer callout(annot("<< /Rect [200 100 300 200] /RD [5 5 5 5] /CL [100 100 150 150 200 150] /BS << /W 2 >> >>"));
    auto border = callout.newDrawBorderPathRef();
    EXPECT_TRUE(border->containsPoint({125, 125}));
    EXPECT_TRUE(border->containsPoint({175, 151.5f}));
    EXPECT_FALSE(border->containsPoint({175, 154}));
    EXPECT_TRUE(border->containsPoint({250, 150}));
    EXPECT_EQ(callout.newHitPathRef()->boundingBox(), (Rect{197, 97, 106, 106}));

    // Translation moves Rect and every CL number.
    auto a = annot("<< /Rect [200 100 300 200] /CL [100 100 150 150 200 150] >>");
    ZELFreeTextDrawer moved(a);
    moved.translateAnnotationByDelta({3, -2});
    EXPECT_EQ(moved.Rect(), (Rect{203, 98, 100, 100}));
    auto cl = foundation::cast<foundation::Array>(a->objectForKey("CL"));
    ASSERT_TRUE(cl);
    std::vector<float> expected = {103, 98, 153, 148, 203, 148};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(foundation::cast<foundation::Number>(cl->objectAtIndex(i))->floatValue(), expected[i]);
    EXPECT_EQ(moved.CL().front(), (Point{103, 98}));
}

TEST(FreeTextDrawerTest, PaintsBoxCalloutAndEnding) {
    auto g = page(400, 300);
    ZELFreeTextDrawer d(annot("<< /Subtype /FreeText /Rect [200 100 300 200] /C [1 1 0] /DA (/Helv 12 Tf 0 0 1 rg) "
                              "/BS << /W 2 >> /CL [100 100 150 150 200 150] /LE /OpenArrow >>"));
    d.drawInContext(*g);
    EXPECT_TRUE(near(at(*g, 250, 150), 1, 1, 0));     // fill C
    EXPECT_TRUE(near(at(*g, 250, 101), 0, 0, 1));     // border in the text colour
    EXPECT_TRUE(near(at(*g, 175, 150), 0, 0, 1));     // callout from the box to the knee
    EXPECT_TRUE(near(at(*g, 125, 125), 0, 0, 1));     // and on to the spot
    // The arrow's tip at the spot, its arms towards the knee.
    EXPECT_FALSE(isWhite(at(*g, 106, 100)));
    EXPECT_FALSE(isWhite(at(*g, 100, 106)));
    EXPECT_TRUE(isWhite(at(*g, 95, 95)));
    EXPECT_TRUE(isWhite(at(*g, 104, 108)));           // an open arrow is not filled

    // CA 0.5 over white, for the box and for rich text.
    auto half = page(400, 300);
    ZELFreeTextDrawer faded(withRC("<< /Subtype /FreeText /Rect [200 100 300 200] /C [1 1 0] /CA 0.5 /BS << /W 2 >> >>",
                                   "<body style=\"color:#0000ff;font-size:40pt\">I</body>"));
    faded.drawInContext(*half);
    EXPECT_TRUE(near(at(*half, 280, 120), 1, 1, 0.5f));
    EXPECT_TRUE(near(at(*half, 250, 101), 0.5f, 0.5f, 0.25f));  // black border at half over the faded fill
    EXPECT_FALSE(inkOf(*half, 0.5f, 0.5f, 0.75f).isEmpty());  // blue text at half over the faded yellow

    // A closed ending is filled with IC when present, else with C; an empty box leaves the callout.
    for (auto [ic, r, gr, b] : {std::tuple{"/IC [1 0 0]", 1.f, 0.f, 0.f}, std::tuple{"", 0.f, 1.f, 0.f}}) {
        auto h = page(400, 300);
        ZELFreeTextDrawer closed(annot(std::string("<< /Subtype /FreeText /Rect [200 100 202 200] "
                                                   "/C [0 1 0] /BS << /W 2 >> /CL [100 100 200 100] /LE [/ClosedArrow] ") +
                                       ic + " >>"));
        closed.drawInContext(*h);
        EXPECT_TRUE(near(at(*h, 108, 101.5f), r, gr, b)) << ic;
        EXPECT_TRUE(near(at(*h, 150, 100), 0, 0, 0)) << ic;
        EXPECT_TRUE(isWhite(at(*h, 201, 150))) << ic;
    }

    // A cloudy box bulges outwards from the box itself.
    auto c = page(400, 300);
    ZELFreeTextDrawer cloudy(annot("<< /Subtype /FreeText /Rect [100 100 300 200] /BE << /S /C >> /BS << /W 1 >> >>"));
    cloudy.drawInContext(*c);
    Rect cloud = inkOf(*c, 0, 0, 0);
    EXPECT_LT(cloud.minX(), 99);
    EXPECT_GT(cloud.maxX(), 301);
    EXPECT_LT(cloud.minY(), 99);
    EXPECT_GT(cloud.maxY(), 201);
    EXPECT_GT(cloud.minX(), 90);
}

TEST(FreeTextDrawerTest, PlainTextAlignsAndInsets) {
    auto box = [](const std::string& extra, bool skip = false) {
        auto g = page(300, 200);
        ZELFreeTextDrawer d(annot("<< /Subtype /FreeText /Rect [50 50 250 150] /BS << /W 0 >> "
                                  "/DA (/Helv 12 Tf 1 0 0 rg) /Contents (Hello) " + extra + " >>"));
        d.setSkipDrawTextContents(skip);
        d.drawInContext(*g);
        return inkOf(*g, 1, 0, 0);
    };
    Rect left = box(""), three = box("/Q 3"), centre = box("/Q 1"), right = box("/Q 2");
    ASSERT_FALSE(left.isEmpty());
    EXPECT_NEAR(left.minX(), 52, 1.5);           // inset by 2 from the left edge
    // From kTextInsetTop below the top of the box, downwards.
    EXPECT_LT(left.maxY(), 150 - ZELFreeTextDrawer::kTextInsetTop);
    EXPECT_NEAR(left.maxY(), 150 - ZELFreeTextDrawer::kTextInsetTop, 4);
    EXPECT_LT(left.minY(), 150 - 12);
    EXPECT_EQ(three, left);
    EXPECT_NEAR(centre.midX(), 150, 1.5);
    EXPECT_NEAR(right.maxX(), 248, 1.5);         // inset by 2 from the right edge
    EXPECT_NEAR(right.width(), left.width(), 1);
    // The editor hides plain text, not rich text.
    EXPECT_TRUE(box("", true).isEmpty());
    // A box with less room than the inset below its two lines keeps both.
    {
        const ZELFreeTextDrawer probe(annot("<< /Subtype /FreeText /DA (/Helv 12 Tf 1 0 0 rg) >>"));
        const float top = 50 + probe.textFont().sizeOfString("Hello Hello", 36).height + 1;
        auto g = page(300, 200);
        ZELFreeTextDrawer d(annot("<< /Subtype /FreeText /Rect [50 50 90 " + std::to_string(top) +
                                  "] /BS << /W 0 >> /DA (/Helv 12 Tf 1 0 0 rg) /Contents (Hello Hello) >>"));
        d.drawInContext(*g);
        const Rect two = inkOf(*g, 1, 0, 0);
        EXPECT_GT(two.maxY(), top - ZELFreeTextDrawer::kTextInsetTop);
        EXPECT_GT(two.height(), 18);
    }
    auto g = page(300, 200);
    ZELFreeTextDrawer rich(withRC("<< /Subtype /FreeText /Rect [50 50 250 150] /Contents (Hello) >>",
                                  "<?xml version=\"1.0\"?><body style=\"color:#00FF00\"><p>Rich</p></body>"));
    rich.setSkipDrawTextContents(true);
    rich.drawInContext(*g);
    EXPECT_FALSE(inkOf(*g, 0, 1, 0).isEmpty());
}

TEST(FreeTextDrawerTest, RichTextAsOtherToolsAndOurEditorWriteIt) {
    const std::string other =
        "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
        "xfa:APIVersion=\"Writer:11.0.23\" xfa:spec=\"2.0.2\" style=\"font-size:12.0pt;text-align:left;color:#FF0000;"
        "font-weight:normal;font-style:normal;font-family:Helvetica,sans-serif;font-stretch:normal\"><p dir=\"ltr\" "
        "style=\"text-align:right\"><span style=\"font-size:20pt\">Right</span></p></body>";
    const std::string ours =
        "<?xml version=\"1.0\"?><body  xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
        "xfa:APIVersion=\"Writer:10.0.0\" xfa:spec=\"2.0.2\"   style=\"font-size:12.0pt;text-align:left;color:#000000;"
        "font-weight:normal;font-style:normal;font-family:Helvetica;font-stretch:normal\">Plain<div><span "
        "style=\"color:#0000ff;font-size:x-large;\">Blue</span></div></body>";
    auto g = page(300, 200);
    // The DA colour and Contents do not apply to rich text.
    ZELFreeTextDrawer d(withRC("<< /Subtype /FreeText /Rect [50 50 250 150] /BS << /W 0 >> /DA (/Helv 12 Tf 0 1 0 rg) "
                               "/Contents (Ignored) >>", other));
    d.drawInContext(*g);
    Rect red = inkOf(*g, 1, 0, 0);
    ASSERT_FALSE(red.isEmpty());
    EXPECT_NEAR(red.maxX(), 248, 1.5);
    EXPECT_GT(red.height(), 12);                 // 20 point capitals
    EXPECT_TRUE(inkOf(*g, 0, 1, 0).isEmpty());

    auto h = page(300, 200);
    ZELFreeTextDrawer mine(withRC("<< /Subtype /FreeText /Rect [50 50 250 150] /BS << /W 0 >> >>", ours));
    mine.drawInContext(*h);
    Rect black = inkOf(*h, 0, 0, 0), blue = inkOf(*h, 0, 0, 1);
    ASSERT_FALSE(black.isEmpty());
    ASSERT_FALSE(blue.isEmpty());
    EXPECT_GT(black.minY(), blue.maxY());        // the div is the second line
    EXPECT_GT(blue.height(), black.height());

    // On a "Rotate" 90 annotation the text runs up the page, in the same box.
    auto r = page(300, 300);
    ZELFreeTextDrawer turned(withRC("<< /Subtype /FreeText /Rect [100 50 150 250] /Rotate 90 /BS << /W 0 >> >>",
                                    "<body style=\"color:#ff0000\">Turned text</body>"));
    turned.drawInContext(*r);
    Rect t = inkOf(*r, 1, 0, 0);
    ASSERT_FALSE(t.isEmpty());
    EXPECT_GT(t.height(), 2 * t.width());
    EXPECT_GE(t.minX(), 99);
    EXPECT_LE(t.maxX(), 151);
    EXPECT_GE(t.minY(), 49);
}

TEST(FreeTextDrawerTest, BadValuesKeepTheContextUsable) {
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<b>";
    std::string big = "<body>";
    while (big.size() < (1 << 20)) big += "<span style=\"color:#123456\">text</span> ";
    struct Case {
        const char* dict;
        std::string rc;
    };
    const Case cases[] = {
        {"<< /Rect [nan 0 100 100] /Contents (x) >>", ""},
        {"<< /Rect [0 0 1e30 100] /CL [0 0 1e30 1e30 5 5] /Contents (x) >>", ""},
        {"<< /Rect [100 100 0 0] /BS << /W nan >> /RD [-10 -10 -10 -10] /Contents (x) >>", ""},
        {"<< /Rect [0 0 100 100] /BS << /W -5 /S /D /D [-3] >> /LE /Fancy /CL [1 2 3 4 5] >>", ""},
        {"<< /Rect [0 0 100 100] /DA (1 2 rg /Nope -4 Tf) /Q 99999999 /C [1 2] /Contents (x) >>", ""},
        {"<< /Rect [0 0 100 100] /DA (/Helv 1e30 Tf) /Contents (x) >>", ""},
        {"<< /Rect [0 0 100 100] >>", "<body><p><b>unclosed<i>"},
        {"<< /Rect [0 0 100 100] >>", deep},
        {"<< /Rect [0 0 100 100] >>", big},
        {"<< /Rect [0 0 100 100] >>", "<img src=\"file:///etc/passwd\"><img src=\"http://127.0.0.1:9/x.png\">"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        auto g = page(200, 200);
        auto a = annot(std::string("<< /Subtype /FreeText ") + (c.dict + 2));
        if (!c.rc.empty()) a->setObject(foundation::String::make(c.rc), "RC");
        ZELFreeTextDrawer d(a);
        d.drawInContext(*g);
        d.newDrawBorderPathRef();
        // A square drawn after it still appears.
        ZELSquareAndCycleDrawer square(annot("<< /Subtype /Square /Rect [150 150 190 190] /C [1 0 0] /IC [0 0 1] >>"));
        square.drawInContext(*g);
        EXPECT_TRUE(near(at(*g, 170, 170), 0, 0, 1));
        EXPECT_TRUE(near(at(*g, 170, 150.2f), 1, 0, 0));
    }
}

namespace {

// A one-page PDF holding the annotation, without an appearance stream.
std::string pdfWithAnnotation(const std::string& dict, float width, float height) {
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(int(width)) + " " + std::to_string(int(height)) +
            "] /Annots [4 0 R] >>",
        "<< /Type /Annot " + dict.substr(2),
    };
    return pdfobjects::assemble(objects);
}

enum class Kind { Background, Fill, Ink, Other };

}  // namespace

// Box and border against poppler's own drawing of the annotation (pdftocairo, no appearance
// stream): every fill or border pixel of one lies within 2 px (plus the width's smoothing) of
// one of the same kind in the other, outside the glyphs; colours within 8/255.
TEST(FreeTextDrawerTest, BoxMatchesPdftocairo) {
    const std::string dict =
        "<< /Subtype /FreeText /Rect [40 40 260 160] /C [1 1 0.6] /DA (/Helv 14 Tf 0 0 1 rg) /BS << /W 3 >> "
        "/Contents (Hello free text) /Q 1 >>";
    const std::string folder = testsupport::makeTempDirectory("freetext");
    {
        std::ofstream(folder + "/a.pdf", std::ios::binary) << pdfWithAnnotation(dict, 300, 200);
    }
    for (float zoom : {1.0f, 4.0f}) {
        SCOPED_TRACE(zoom);
        const std::string png = folder + "/ref" + std::to_string(int(zoom));
        ASSERT_EQ(std::system(("pdftocairo -png -singlefile -r " + std::to_string(int(72 * zoom)) + " " + folder +
                               "/a.pdf " + png + " 2>/dev/null").c_str()),
                  0);
        auto reference = graphics::Image::fromFile(png + ".png");
        ASSERT_TRUE(reference);
        auto ours = page(300, 200, zoom);
        ZELFreeTextDrawer(annot(dict)).drawInContext(*ours);
        ASSERT_EQ(reference->pixelWidth(), ours->pixelWidth());
        ASSERT_EQ(reference->pixelHeight(), ours->pixelHeight());
        const int w = ours->pixelWidth(), h = ours->pixelHeight();
        auto kind = [](const graphics::RGBA& c) {
            if (near(c, 1, 1, 1)) return Kind::Background;
            if (near(c, 1, 1, 0.6f)) return Kind::Fill;
            if (near(c, 0, 0, 1)) return Kind::Ink;
            return Kind::Other;
        };
        std::vector<Kind> a(w * h), b(w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                a[y * w + x] = kind(ours->pixel(x, y));
                b[y * w + x] = kind(reference->pixel(x, y));
            }
        // Glyphs: what is not fill inside the border, in either picture, grown by 3 px.
        const int inset = int(std::ceil(3 * zoom)) + 2;
        const int x0 = int(40 * zoom) + inset, x1 = int(260 * zoom) - inset;
        const int y0 = h - int(160 * zoom) + inset, y1 = h - int(40 * zoom) - inset;
        std::vector<bool> glyph(w * h, false);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (a[y * w + x] != Kind::Fill || b[y * w + x] != Kind::Fill)
                    for (int dy = -3; dy <= 3; ++dy)
                        for (int dx = -3; dx <= 3; ++dx) glyph[std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1)] = true;
        const int reach = 2 + int(std::ceil(zoom));  // 2 px plus the width's smoothing
        auto within = [&](const std::vector<Kind>& in, int x, int y, Kind k) {
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < w && yy < h && in[yy * w + xx] == k) return true;
                }
            return false;
        };
        int misses = 0, painted = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (glyph[y * w + x]) continue;
                for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
                    Kind k = (*from)[y * w + x];
                    if (k != Kind::Fill && k != Kind::Ink) continue;
                    ++painted;
                    if (!within(*to, x, y, k)) ++misses;
                }
            }
        EXPECT_GT(painted, 1000);
        EXPECT_EQ(misses, 0);
        // The text is there in both, in the text colour, centred alike.
        int oursInk = 0, refInk = 0;
        for (int i = 0; i < w * h; ++i)
            if (glyph[i]) oursInk += a[i] == Kind::Ink, refInk += b[i] == Kind::Ink;
        EXPECT_GT(oursInk, 0);
        EXPECT_GT(refInk, 0);
    }
}

// Size 0 in /DA is the automatic size: the text comes out as tall as pdftocairo draws it.
TEST(FreeTextDrawerTest, AutomaticFontSizeAsPdftocairoPicksIt) {
    const std::string folder = testsupport::makeTempDirectory("autosize");
    const auto heightOf = [&](const std::string& da) {
        const std::string dict = "<< /Subtype /FreeText /Rect [20 20 280 180] /BS << /W 0 >> /DA (" + da +
                                 ") /Contents (Hamburg Hx) >>";
        std::ofstream(folder + "/a.pdf", std::ios::binary) << pdfWithAnnotation(dict, 300, 200);
        EXPECT_TRUE(testsupport::run("pdftocairo -png -singlefile -r 72 " + folder + "/a.pdf " + folder + "/ref"));
        auto reference = graphics::Image::fromFile(folder + "/ref.png");
        auto ours = page(300, 200);
        ZELFreeTextDrawer(annot(dict)).drawInContext(*ours);
        const Rect mine = inkOf(*ours, 0, 0, 1);
        int top = 1 << 20, bottom = -1;
        for (int y = 0; reference && y < reference->pixelHeight(); ++y)
            for (int x = 0; x < reference->pixelWidth(); ++x)
                if (near(reference->pixel(x, y), 0, 0, 1)) top = std::min(top, y), bottom = std::max(bottom, y);
        return std::pair{mine.height(), float(bottom - top + 1)};
    };
    const auto [automatic, theirs] = heightOf("/Helv 0 Tf 0 0 1 rg");
    ASSERT_GT(theirs, 0);
    EXPECT_NEAR(automatic, theirs, 2);
    EXPECT_NEAR(automatic, heightOf("/Helv 10 Tf 0 0 1 rg").first, 0.5f);
}

// Laying out text is cut to what the box can show and never beyond htmltext's paragraph
// bound; a character is never split.
TEST(FreeTextDrawerTest, TextForLayoutIsBounded) {
    using drawer_detail::textForLayout;
    const std::string megabyte(1 << 20, 'a');
    struct Case {
        std::string_view text;
        float size;
        graphics::Size box;
        std::size_t most;
    };
    const Case cases[] = {
        {megabyte, 12, {200, 100}, std::size_t((200 / 1.2 + 2) * (100 / 6.0 + 2))},
        {megabyte, 0, {INFINITY, INFINITY}, 16 * 1024},
        {megabyte, 12, {INFINITY, 10}, 16 * 1024},
        {"short", 12, {200, 100}, 5},
    };
    for (const Case& c : cases) {
        const std::string_view cut = textForLayout(c.text, c.size, c.box);
        EXPECT_LE(cut.size(), c.most);
        EXPECT_GE(cut.size(), std::min<std::size_t>(c.text.size(), 5));
    }
    std::string wide;
    for (int i = 0; i < 20000; ++i) wide += "\xc3\xbc";  // u-umlaut, two bytes each
    const std::string_view cut = textForLayout(wide, 0);
    EXPECT_EQ(cut.size() % 2, 0u);
    EXPECT_LE(cut.size(), 16u * 1024);

    // A megabyte of contents draws what a screenful of it draws.
    auto big = page(300, 200), small = page(300, 200);
    const std::string head = "<< /Subtype /FreeText /Rect [20 20 280 180] /BS << /W 0 >> /DA (/Helv 12 Tf 0 0 1 rg) ";
    std::string words;
    while (words.size() < (1 << 20)) words += "lorem ipsum dolor ";
    auto annotation = annot(head + ">>");
    annotation->setObject(foundation::String::make(words), "Contents");
    ZELFreeTextDrawer(annotation).drawInContext(*big);
    auto shortAnnotation = annot(head + ">>");
    shortAnnotation->setObject(foundation::String::make(words.substr(0, 4000)), "Contents");
    ZELFreeTextDrawer(shortAnnotation).drawInContext(*small);
    EXPECT_EQ(inkOf(*big, 0, 0, 1), inkOf(*small, 0, 0, 1));
}
