/*
 * Checks how stamp annotations are named, styled and drawn, mostly by drawing small annotation
 * dictionaries into bitmap pages and reading pixels back. The style table and the drawer's static
 * geometry and text helpers are also tested directly, and their natural sizes then serve to
 * compute the rectangles that drawn stamps should fill. Image stamps and stamps with an appearance
 * in the file get their content from a stub page. The style table depends on a resource directory
 * set in the environment before the tests run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "PDFEngines/annotation/ZELPDFAnnotationPage.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "editing/stamps/ZELStampDrawer.h"
#include "editing/stamps/ZELStampStyle.h"
#include "pageview/drawers/DrawerTestSupport.h"
#include "platform/foundation/Values.h"
#include "support/TestSupport.h"

using namespace drawertest;
using graphics::Rect;

namespace {

// The constant exists for the side effect of its initialiser, which runs before the tests build a
// style table. The last argument of setenv makes it replace a value already set, and the comma
// expression yields true.
const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

// A page that hands out stream bytes and, for file stamps, draws a red box as their appearance.
class StampPage : public ZELPDFAnnotationPage {
public:
    foundation::DataPtr bytes;
    bool drawsAppearance = false;
    graphics::AffineTransform seenCTM;
    std::vector<std::shared_ptr<ZELPDFAnnotation>> commentAnnotations() override { return {}; }
    // The transform is recorded before the early return, so it is known even when nothing is
    // drawn. The red box spans x 20 to 80 and y 20 to 50 in the coordinates the drawer has set up.
    // False reports that no appearance was drawn.
    bool drawFileAppearance(const ZELPDFAnnotation&, graphics::Context& context) override {
        seenCTM = context.ctm();
        if (!drawsAppearance) return false;
        context.setFillColor(graphics::Color::rgb(1, 0, 0));
        context.fillRect({20, 20, 60, 30});
        return true;
    }
    std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(const ZELPDFAnnotation&, float) override {
        return nullptr;
    }
    // Hands out the same bytes whatever stream is asked for, so a test can use a stream object
    // with an empty dictionary.
    foundation::DataPtr extractStreamData(const std::shared_ptr<ZELStreamObject>&) override { return bytes; }
};

// The box of pixels darker than white inside the page, in page units (zoom 1); null when none.
Rect inkBox(const graphics::Context& g) {
    // The starting values lie outside the bitmap on the wrong side, so the first inked pixel
    // replaces them all. If x1 is still negative at the end, no pixel was found.
    float x0 = 1e9, y0 = 1e9, x1 = -1, y1 = -1;
    for (int y = 0; y < g.pixelHeight(); ++y)
        for (int x = 0; x < g.pixelWidth(); ++x)
            if (!isWhite(g.pixel(x, y))) {
                // Bitmap rows count from the top and page units from the bottom: in a bitmap 100
                // high, row 0 covers y 99 to 100. Adding 1 to the upper bounds takes in the whole
                // pixel, so a single one gives a 1 x 1 box.
                const float py = float(g.pixelHeight() - 1 - y);
                x0 = std::min(x0, float(x)), x1 = std::max(x1, float(x + 1));
                y0 = std::min(y0, py), y1 = std::max(y1, py + 1);
            }
    return x1 < 0 ? Rect::null() : Rect{x0, y0, x1 - x0, y1 - y0};
}

// A 4 x 4 PNG: left half opaque blue, right half transparent.
std::vector<std::uint8_t> halfBluePNG() {
    auto g = graphics::Context::makeBitmap({4, 4});
    g->setFillColor(graphics::Color::rgb(0, 0, 1));
    g->fillRect({0, 0, 2, 4});
    return g->makeImage()->pngData();
}

}  // namespace

TEST(StampStyleTest, BundleTableAndPropertyLists) {
    ZELStampStyle styles;
    for (const char* name : {"Approved", "Asls", "Confidential", "Departmental", "Draft", "Experimental", "Expired",
                             "Final", "ForComment", "ForPublicRelease", "NotApproved", "NotPublicRelease", "Sold",
                             "TopSecret", "Witness", "InitialHere", "SignHere", "Revised", "Reviewed", "Received"}) {
        auto style = styles.styleForStamp(name);
        ASSERT_TRUE(style) << name;
        EXPECT_GT(ZELStampDrawer::naturalSize(*style, "X").height, 0) << name;
    }
    // The lookup is case-sensitive: this finds nothing although "Approved" is in the table.
    EXPECT_FALSE(styles.styleForStamp("approved"));
    // A file that cannot be read leaves an empty table.
    EXPECT_EQ(ZELStampStyle("/nonexistent/stampStyle.plist").count(), 0u);

    struct Case {
        const char* xml;
        bool ok;
    };
    const Case cases[] = {
        {"<plist><dict><key>a</key><array><integer>3</integer><real>1.5</real><true/></array></dict></plist>", true},
        {"<plist><dict><key>a</key></dict></plist>", false},                 // key without value
        {"<plist><dict><string>x</string></dict></plist>", false},           // value without key
        {"<plist><dict><key>a</key><string>x</string>", false},             // cut short
        {"<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><plist><string>&e;</string></plist>", true},
    };
    for (const Case& c : cases) {
        // Both iterators below must come from the same string object, hence the named copy.
        std::string xml = c.xml;
        auto value = ZELStampStyle::propertyListFromData({xml.begin(), xml.end()});
        EXPECT_EQ(bool(value), c.ok) << c.xml;
        // The last case refers to an entity that names a local file. Parsing it succeeds, but the
        // resulting text must not hold the file's content, for which "root" is the marker. The
        // first case yields a dictionary and skips this check.
        if (auto s = foundation::cast<foundation::String>(value)) {
            EXPECT_EQ(s->value().find("root"), std::string::npos);
        }
    }
}

TEST(StampDrawerTest, NameResolution) {
    struct Case {
        const char* dict;
        const char* name;
        // Not always part of the written name: plain SignHere and Witness end up with SH.
        const char* prefixAfterDrawing;
        bool styled;
        // The flag matters together with /AP: an in-file stamp with an /N entry gets no style,
        // though its name is still read. With just /D, or without /AP, it is styled like other
        // stamps.
        bool inFile = false;
    };
    // A leading SH, SB or #D is split off, so SHSignHere becomes SignHere. Without /Name the stamp
    // is a Draft. An unknown name falls back to the subject with its spaces removed, "Not
    // Approved" giving NotApproved; without a usable subject, name and style stay empty. The
    // one-letter name is too short to hold a two-letter prefix.
    const Case cases[] = {
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /Name /SHSignHere >>", "SignHere", "SH", true},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /Name /SignHere >>", "SignHere", "SH", true},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /Name /Witness >>", "Witness", "SH", true},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /Name /SBApproved >>", "Approved", "SB", true},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /Name /#DApproved >>", "Approved", "#D", true},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] >>", "Draft", "", true},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /Name /Mine /Subj (Not Approved) >>", "NotApproved", "", true},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /Name /CustomStamp >>", "", "", false},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /Name /S >>", "", "", false},
        // A stamp of the file with an appearance of its own is drawn by it, whatever its name.
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /AP << /N << >> >> >>", "", "", false, true},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /Name /Approved /AP << /N << >> >> >>", "Approved", "", false, true},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] /Name /Approved /AP << /D << >> >> >>", "Approved", "", true, true},
        {"<< /Subtype /Stamp /Rect [0 0 100 30] >>", "Draft", "", true, true},
    };
    for (const Case& c : cases) {
        auto a = annot(c.dict);
        a->setInPDFFile(c.inFile);
        ZELStampDrawer drawer(a);
        auto g = page();
        // Drawing comes before the checks because the table lists the prefix as it stands
        // afterwards.
        drawer.drawInContext(*g);
        EXPECT_EQ(drawer.Name(), c.name) << c.dict;
        EXPECT_EQ(drawer.prefix(), c.prefixAfterDrawing) << c.dict;
        EXPECT_EQ(bool(drawer.stampStyle()), c.styled) << c.dict;
    }
}

TEST(StampDrawerTest, DynamicLineShowsClockTimeAsWritten) {
    // The +07'00' offset does not shift the time: 150405 is shown as 15:04, with the seconds
    // dropped.
    EXPECT_EQ(ZELStampDrawer::dynamicLine("Ann", "D:20130102150405+07'00'", "en_US"), "By Ann at 15:04 PM, Jan 02, 2013");
    // An unreadable date leaves the time part empty, and the text before it stays, including its
    // trailing space.
    EXPECT_EQ(ZELStampDrawer::dynamicLine("Ann", "garbage", "en_US"), "By Ann at ");
}

TEST(StampDrawerTest, CornersAndFlagGeometry) {
    // The radius rises in steps, not in proportion to the height: 15 still has the radius of 12
    // and 25 that of 20, while 26 jumps to 10.
    const std::pair<float, float> radii[] = {{4, 0}, {5, 0}, {12, 10.f / 3}, {15, 10.f / 3}, {20, 5}, {25, 5}, {26, 10}};
    for (auto [height, radius] : radii) EXPECT_FLOAT_EQ(ZELStampDrawer::cornerRadius(height), radius) << height;

    Rect flag = ZELStampDrawer::flagPath({10, 0, 50, 30}, 12).pathBoundingBox();
    // The point is added to the left of the given rectangle: 10 - 12 = -2. The right edge stays at
    // 10 + 50 = 60.
    EXPECT_NEAR(flag.minX(), -2, 1e-3);
    EXPECT_NEAR(flag.maxX(), 60, 1e-3);
    // The rounded rectangle keeps to its box; a 4-unit-high one has square corners.
    graphics::Path low = ZELStampDrawer::roundedRectPath({0, 0, 40, 4});
    EXPECT_TRUE(low.containsPoint({0.1f, 0.1f}));
    graphics::Path tall = ZELStampDrawer::roundedRectPath({0, 0, 40, 40});
    // With a radius of 10, the corner's centre would be (10, 10), and this point lies about 13.4
    // from it, so outside the curve.
    EXPECT_FALSE(tall.containsPoint({0.5f, 0.5f}));
    EXPECT_TRUE(tall.containsPoint({20, 20}));
}

TEST(StampDrawerTest, TextStampKeepsHeightAndNaturalProportions) {
    ZELStampStyle styles;
    const graphics::Size natural = ZELStampDrawer::naturalSize(*styles.styleForStamp("Approved"), "APPROVED");
    const float height = 40;
    // The height decides the scale. A natural size of 50 x 20 would give a width of 100 at height
    // 40; the rectangle would run from x 100 to 300 and the drawing from 150 to 250, centred on
    // 100 + width.
    const float width = natural.width * height / natural.height;
    // Twice as wide as natural: the drawing is centred with the natural width.
    auto g = page(400, 200);
    ZELStampDrawer drawer(annot("<< /Subtype /Stamp /Name /SBApproved /Rect [100 50 " + std::to_string(100 + 2 * width) +
                                " 90] >>"));
    drawer.drawInContext(*g);
    Rect box = inkBox(*g);
    ASSERT_FALSE(box.isNull());
    EXPECT_NEAR(box.midX(), 100 + width, 1.5);
    EXPECT_NEAR(box.width(), width, 2);
    EXPECT_NEAR(box.minY(), 50, 1.5);
    EXPECT_NEAR(box.maxY(), 90, 1.5);
    // The text colour reaches the middle band; the gradient leaves the left edge paler than the right.
    bool green = false;
    for (float x = box.minX(); x < box.maxX(); x += 1) {
        auto c = at(*g, x, 70);
        // Green must lead red and blue by more than 0.2 and stay below 0.7, which rules out a pale
        // tint of the background. One matching sample along the middle line is enough.
        green |= c.green > c.red + 0.2f && c.green > c.blue + 0.2f && c.green < 0.7f;
    }
    EXPECT_TRUE(green);
    // Red serves as the measure of paleness: the closer a green shade is to white, the higher its
    // red. The right sample is taken near the lower edge, away from the middle line where the text
    // runs.
    EXPECT_GT(at(*g, box.minX() + 4, 70).red, at(*g, box.maxX() - 4, 52).red);
}

TEST(StampDrawerTest, SignHereFlagHasBlackTextAndPoint) {
    auto g = page(400, 200);
    ZELStampDrawer drawer(annot("<< /Subtype /Stamp /Name /Witness /Rect [50 50 250 90] >>"));
    drawer.drawInContext(*g);
    Rect box = inkBox(*g);
    ASSERT_FALSE(box.isNull());
    bool black = false;
    // Samples just the middle band of the 50 to 90 height, to look at the text and not the
    // outline; the half-unit step in x makes it harder to miss a thin letter stroke.
    for (float x = box.minX(); x < box.maxX(); x += 0.5f)
        for (float y = 60; y < 80; y += 1) {
            auto c = at(*g, x, y);
            black |= c.red < 0.2f && c.green < 0.2f && c.blue < 0.2f;
        }
    EXPECT_TRUE(black);
    // The point: ink at mid-height of the left end, none at its corners.
    EXPECT_FALSE(isWhite(at(*g, box.minX() + 1, box.midY())));
    EXPECT_TRUE(isWhite(at(*g, box.minX() + 1, box.minY() + 1)));
    EXPECT_TRUE(isWhite(at(*g, box.minX() + 1, box.maxY() - 1)));
}

TEST(StampDrawerTest, RotatedStampCoversItsRectangle) {
    // Rectangles of the stamp's natural proportions on the turned page.
    ZELStampStyle styles;
    const graphics::Size natural = ZELStampDrawer::naturalSize(*styles.styleForStamp("Draft"), "DRAFT");
    // "across" is the stamp's height and "along" its length in reading direction, kept in the
    // natural ratio. The drawing therefore has no reason to leave a margin, and its ink can be
    // compared with all four edges of the rectangle.
    const float across = 40, along = across * natural.width / natural.height;
    for (int degrees : {90, 180, 270}) {
        const bool upright = degrees != 180;
        // The rectangle is centred on (150, 150), and its sides swap for a quarter turn. If along
        // were 100, it would be {130, 100, 40, 100} at 90 and 270 degrees and {100, 130, 100, 40}
        // at 180.
        const Rect r{150 - (upright ? across : along) / 2, 150 - (upright ? along : across) / 2,
                     upright ? across : along, upright ? along : across};
        // A new page for each angle keeps ink from the previous one out of the measured box.
        auto g = page(300, 300);
        ZELStampDrawer drawer(annot("<< /Subtype /Stamp /Name /SBDraft /Rotate " + std::to_string(degrees) + " /Rect [" +
                                    std::to_string(r.minX()) + " " + std::to_string(r.minY()) + " " +
                                    std::to_string(r.maxX()) + " " + std::to_string(r.maxY()) + "] >>"));
        drawer.drawInContext(*g);
        Rect box = inkBox(*g);
        ASSERT_FALSE(box.isNull()) << degrees;
        EXPECT_NEAR(box.minX(), r.minX(), 1.5) << degrees;
        EXPECT_NEAR(box.maxX(), r.maxX(), 1.5) << degrees;
        EXPECT_NEAR(box.minY(), r.minY(), 1.5) << degrees;
        EXPECT_NEAR(box.maxY(), r.maxY(), 1.5) << degrees;
    }
}

TEST(StampDrawerTest, ImageStampsFromStreamAndFile) {
    auto holder = std::make_shared<StampPage>();
    holder->bytes = foundation::Data::make(halfBluePNG());
    auto a = annot("<< /Subtype /Stamp /Name /CustomStamp /CA 0.5 /Rect [10 10 90 90] >>");
    // The image stream is attached under the key "Image"; its dictionary is empty because the stub
    // page supplies the PNG bytes.
    a->setObject(ZELStreamObject::make(20, 0, foundation::Dictionary::make()), "Image");
    a->setPage(holder);
    auto g = page(100, 100);
    ZELStampDrawer(a).drawInContext(*g);
    // The image fills x 10 to 90, so its halves meet at 50: x 30 samples the opaque blue and x 70
    // the transparent part.
    auto left = at(*g, 30, 50), right = at(*g, 70, 50);
    EXPECT_NEAR(left.red, 0.5, 0.04);   // blue at CA 0.5 over white
    EXPECT_NEAR(left.blue, 1, 0.04);
    EXPECT_TRUE(isWhite(right));        // the image's transparency is kept

    // A stamp of the file draws its own appearance with the page's rotation undone.
    auto file = annot("<< /Subtype /Stamp /Name /CustomStamp /Rotate 90 /Rect [10 10 90 90] >>");
    file->setInPDFFile(true);
    file->setPage(holder);
    // From here the stub draws its red box; during the first drawing above it still returned
    // false.
    holder->drawsAppearance = true;
    // The first page already holds the blue image, so the appearance gets a clean one.
    auto h = page(100, 100);
    const graphics::AffineTransform before = h->ctm();
    ZELStampDrawer(file).drawInContext(*h);
    // This is the centre of the stub's box, which is found here if the box was drawn without a
    // turn.
    EXPECT_FALSE(isWhite(at(*h, 50, 35)));
    // A quarter turn left in the transform would move the scale from a to b, so matching both
    // against the untouched page shows that /Rotate 90 was cancelled.
    EXPECT_NEAR(holder->seenCTM.a, before.a, 1e-4);
    EXPECT_NEAR(holder->seenCTM.b, before.b, 1e-4);
}
