#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "DrawerTestSupport.h"
#include "PDFEngines/annotation/ZELPDFAnnotationPage.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "pageview/drawers/ZELLineDrawer.h"
#include "pageview/drawers/ZELSquareAndCycleDrawer.h"
#include "platform/foundation/Number.h"

using namespace drawertest;
using graphics::Rect;

namespace {

// The bundle images come from the source tree.
const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

// Lengths of the alternating dark and light runs along a row, from x0 to x1 (page units, zoom 1).
std::vector<int> runs(const graphics::Context& g, float y, int x0, int x1) {
    std::vector<int> out;
    bool dark = false;
    for (int x = x0; x < x1; ++x) {
        bool d = at(g, x + 0.5f, y).red < 0.5f;
        if (out.empty() || d != dark) {
            out.push_back(0);
            dark = d;
        }
        ++out.back();
    }
    return out;
}

class Replies : public ZELPDFAnnotationPage {
public:
    std::vector<std::shared_ptr<ZELPDFAnnotation>> replies;
    std::vector<std::shared_ptr<ZELPDFAnnotation>> commentAnnotations() override { return replies; }
    bool drawFileAppearance(const ZELPDFAnnotation&, graphics::Context&) override { return false; }
    std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(const ZELPDFAnnotation&, float) override {
        return nullptr;
    }
};

}  // namespace

TEST(BaseDrawerTest, ReadsStyleWithDefaultsAndClamps) {
    ZELAnnotationDrawer none(nullptr);
    EXPECT_EQ(none.Rect(), Rect());
    EXPECT_EQ(none.C(), graphics::Color::clear());
    EXPECT_EQ(none.CA(), 1);
    EXPECT_EQ(none.lineWidth(), 1);

    struct Case {
        const char* dict;
        float ca, width;
        bool hasColor;
    };
    const Case cases[] = {
        {"<< /Subtype /Square /CA 0.5 /BS << /W 3 >> /C [1 0 0] >>", 0.5f, 3, true},
        {"<< /Subtype /Square /CA 7 /BS << /W -2 >> /C [1 0] >>", 1, 1, false},
        {"<< /Subtype /Square /CA -1 /BS << /W nan >> /C [1 0 0 0 0] >>", 1, 1, false},
        {"<< /Subtype /Square /CA -0.5 /Border [0 0 4] /C [0 0 1] >>", 1, 4, true},
        {"<< /Subtype /Square /CA 0 /Border [0 0 0] /BS << /W 2 >> /C [0 0 1] >>", 0, 2, true},
        {"<< /Subtype /Square /Border [0 0 0 [3]] /C [0 0 1] >>", 1, 0, true},
        {"<< /Subtype /Square /Border [0 0] /C [0 0 1] >>", 1, 1, true},
        {"<< /Subtype /Square /CA nan /BS << /W 1e30 >> /C [] >>", 1, 100000, true},
    };
    for (const Case& c : cases) {
        ZELAnnotationDrawer d(annot(c.dict));
        EXPECT_EQ(d.CA(), c.ca) << c.dict;
        EXPECT_EQ(d.lineWidth(), c.width) << c.dict;
        EXPECT_EQ(d.C().has_value(), c.hasColor) << c.dict;
    }
}

TEST(BaseDrawerTest, DashesReadOwnPatternsAndPDFArrays) {
    struct Case {
        const char* bs;
        std::vector<int> pattern;  // the runs after the first, alternating on and off
    };
    const Case cases[] = {
        {"<< /W 2 /S /D /D [4 0] >>", {4, 4, 4, 4}},
        {"<< /W 2 /S /D /D [6 2 0] >>", {6, 2, 6, 2}},
        {"<< /W 2 /S /D /D [3 5] >>", {3, 5, 3, 5}},        // a PDF array: phase 0
        {"<< /W 2 /S /D >>", {3, 3, 3, 3}},                 // no D: dashes of 3
        {"<< /W 2 /S /S /D [4 0] >>", {}},                 // solid style
        {"<< /W 2 /S /D /D [-1 2] >>", {}},                // negative: solid
    };
    for (const Case& c : cases) {
        auto g = page();
        ZELLineDrawer d(annot(std::string("<< /Subtype /Line /L [10 11 190 11] /C [0 0 0] /BS ") + c.bs + " >>"));
        d.drawInContext(*g);
        std::vector<int> r = runs(*g, 11, 10, 120);
        if (c.pattern.empty()) {
            EXPECT_EQ(r.size(), 1u) << c.bs;
            continue;
        }
        ASSERT_GT(r.size(), 6u) << c.bs;
        EXPECT_EQ(std::vector<int>(r.begin(), r.begin() + 4), c.pattern) << c.bs;
    }
    // [6 10 14]: phase 14 of a period of 16: 2 off first, then 6 on and 10 off.
    auto g = page();
    ZELLineDrawer d(annot("<< /Subtype /Line /L [10 11 190 11] /C [0 0 0] /BS << /W 2 /S /D /D [6 10 14] >> >>"));
    d.drawInContext(*g);
    std::vector<int> r = runs(*g, 11, 10, 120);
    ASSERT_GT(r.size(), 4u);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], 6);
    EXPECT_EQ(r[2], 10);

    // Ink is never dashed.
    auto ink = page();
    ZELInkDrawer inkDrawer(annot("<< /Subtype /Ink /InkList [[10 11 190 11]] /C [0 0 0] /BS << /W 2 /S /D /D [4 0] >> >>"));
    inkDrawer.setSmoothType(ZELInkSmoothTypeLine);
    inkDrawer.drawInContext(*ink);
    EXPECT_EQ(runs(*ink, 11, 20, 120).size(), 1u);
}

TEST(BaseDrawerTest, TransformsAndTranslation) {
    auto t = ZELAnnotationDrawer::transformMatrixFromBounds({0, 0, 10, 10}, {5, 5, 20, 40});
    EXPECT_EQ(t.apply(graphics::Point{10, 10}), (graphics::Point{25, 45}));
    EXPECT_EQ(t.apply(graphics::Point{0, 0}), (graphics::Point{5, 5}));

    auto a = annot("<< /Subtype /Square /Rect [10 10 20 20] >>");
    ZELAnnotationDrawer d(a);
    d.translateAnnotationByDelta({3, -2});
    EXPECT_EQ(d.Rect(), (Rect{13, 8, 10, 10}));
    auto written = foundation::cast<foundation::Array>(a->objectForKey("Rect"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->objectAtIndexAs<foundation::Number>(1)->floatValue(), 8);
    EXPECT_EQ(d.newDrawBorderPathRef()->boundingBox(), (Rect{10, 5, 16, 16}));
}

TEST(BaseDrawerTest, CommentIndicatorKeepsItsDeviceSize) {
    auto replies = std::make_shared<Replies>();
    auto target = ZELIndirectObject::make(12, 0, nullptr);
    target->setObjectID("OBJ-12");
    auto reply = annot("<< /Subtype /Text >>");
    reply->setObject(target, "IRT");
    replies->replies.push_back(reply);

    // Device pixels covered by the indicator at each zoom; 22 page units when zoomed out.
    struct Case {
        float zoom;
        int pixels;
    };
    for (Case c : {Case{1, 22}, Case{2, 22}, Case{4, 22}, Case{0.5f, 11}}) {
        auto a = annot("<< /Subtype /Square /Rect [20 20 60 60] >>");
        a->setPage(replies);
        ZELAnnotationDrawer d(a);
        d.setDrawCommentIndicator(true);
        auto g = page(120, 120, c.zoom);
        d.drawInContext(*g);
        int minX = 1 << 20, maxX = -1;
        for (int x = 0; x < g->pixelWidth(); ++x)
            for (int y = 0; y < g->pixelHeight(); ++y)
                if (!isWhite(g->pixel(x, y))) minX = std::min(minX, x), maxX = std::max(maxX, x);
        // The bubble fills the image from 2 to 20 of its 22 units.
        EXPECT_NEAR(minX, 60 * c.zoom + c.pixels * 2 / 22.0, 1) << c.zoom;
        EXPECT_NEAR(maxX - minX + 1, c.pixels * 18 / 22.0, 1) << c.zoom;
    }
    // Without replies, or without the switch, nothing is added.
    auto g = page(120, 120);
    ZELAnnotationDrawer plain(annot("<< /Subtype /Square /Rect [20 20 60 60] >>"));
    plain.setDrawCommentIndicator(true);
    plain.drawInContext(*g);
    EXPECT_TRUE(isWhite(at(*g, 65, 65)));
}
