// Malformed annotation values drawn through the factory under the sanitizers: each gives its
// decided picture, and a square drawn after it still appears.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PDFEngines/annotation/ZELPDFAnnotationPage.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "pageview/drawers/DrawerTestSupport.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/foundation/Values.h"

using namespace drawertest;

namespace {

// Initialised before main runs the tests, so the resource folder is in the environment before a
// drawer can look for it. The comma expression drops setenv's result; the constant exists only to
// make the call happen.
const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

// Stands in for the page of a file. It reports no file appearance and no appearance image, which
// leaves the drawers to paint by themselves, and it answers each request for stream data with the
// bytes of the current case.
class ImagePage : public ZELPDFAnnotationPage {
public:
    foundation::DataPtr bytes;
    std::vector<std::shared_ptr<ZELPDFAnnotation>> commentAnnotations() override { return {}; }
    bool drawFileAppearance(const ZELPDFAnnotation&, graphics::Context&) override { return false; }
    std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(const ZELPDFAnnotation&, float) override {
        return nullptr;
    }
    foundation::DataPtr extractStreamData(const std::shared_ptr<ZELStreamObject>&) override { return bytes; }
};

// A solid red picture, so that once decoded it cannot be mistaken for the white page.
std::vector<std::uint8_t> smallImage(bool jpeg) {
    auto g = graphics::Context::makeBitmap({8, 8});
    g->setFillColor(graphics::Color::rgb(1, 0, 0));
    g->fillRect({0, 0, 8, 8});
    auto image = g->makeImage();
    return jpeg ? image->jpegData(0.8f) : image->pngData();
}

// A PNG whose header claims the size; its pixel data is that of an 8 x 8 image.
std::vector<std::uint8_t> pngClaiming(std::uint32_t width, std::uint32_t height) {
    // In a PNG the 8-byte signature, 4-byte chunk length and 4-byte "IHDR" come first, so the
    // width starts at byte 16 and the height at byte 20.
    auto bytes = smallImage(false);
    for (int i = 0; i < 4; ++i) {
        // Highest byte first, with shifts of 24, 16, 8 and 0: 40000 is stored as 00 00 9C 40.
        bytes[16 + i] = std::uint8_t(width >> (24 - 8 * i));
        bytes[20 + i] = std::uint8_t(height >> (24 - 8 * i));
    }
    return bytes;
}

// A JPEG whose frame header claims the size.
std::vector<std::uint8_t> jpegClaiming(std::uint16_t width, std::uint16_t height) {
    auto bytes = smallImage(true);
    // Starts after the two-byte start marker and looks for a baseline (C0) or progressive (C2)
    // frame header. The bound i + 8 keeps the last byte written inside the file.
    for (std::size_t i = 2; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
            // After the marker come two length bytes and one precision byte, then the height
            // before the width, high byte first: 9000 is stored as 23 28. Only the first header
            // found is changed.
            bytes[i + 5] = std::uint8_t(height >> 8), bytes[i + 6] = std::uint8_t(height);
            bytes[i + 7] = std::uint8_t(width >> 8), bytes[i + 8] = std::uint8_t(width);
            break;
        }
    return bytes;
}

// Whether anything but white lies in the lower left 110 x 110 units.
bool painted(const graphics::Context& g) {
    // Samples the centre of each unit, from 0.5 to 109.5, and stops at the first mark. The area
    // reaches past the 100-unit shapes to catch strokes that spill over their edge.
    for (float y = 0.5f; y < 110; y += 1)
        for (float x = 0.5f; x < 110; x += 1)
            if (!isWhite(at(g, x, y))) return true;
    return false;
}

}  // namespace

TEST(BadValuesTest, DecidedPictureAndLaterDrawingIntact) {
    enum Picture { Blank, Painted };
    struct Case {
        std::string dict;
        Picture picture;
        // Empty means that the case has no image, and then neither a stream nor a page is
        // attached.
        std::vector<std::uint8_t> image = {};
    };
    // These prefixes hold the valid part of a dictionary and end in a space, so each case adds
    // just its bad value.
    const std::string ink = "/Subtype /Ink /Rect [0 0 100 100] /C [1 0 0] ";
    const std::string square = "/Subtype /Square /Rect [10 10 90 90] /C [1 0 0] ";
    const std::string line = "/Subtype /Line /Rect [0 0 100 100] /C [1 0 0] ";
    const std::string stamp = "/Subtype /Stamp /Name /CustomStamp /Rect [10 10 90 90] ";
    // Values that can be dropped or replaced leave a picture; those that leave no usable shape or
    // colour give Blank. For example, 7 QuadPoints numbers make no full quad, while 11 make one
    // with 3 to spare. Reversed Rect corners still paint. The claimed sizes cover both a long side
    // (40000 x 10, just 400,000 pixels) and a large area (9000 x 9000, 81 million).
    const std::vector<Case> cases = {
        {ink + "/BS << /W nan >> /InkList [[10 10 50 60 90 90]]", Painted},
        {ink + "/BS << /W -3 >> /InkList [[10 10 50 60 90 90]]", Painted},
        {ink + "/BS << /W 1e30 >> /InkList [[10 10 50 60 90 90]]", Painted},
        {ink + "/InkList [[nan 10 50 60 90 90 1e30 5]]", Painted},
        {ink + "/InkList [[1e30 10 inf 60 -inf 90]]", Blank},
        {ink + "/InkList []", Blank},
        {ink + "/InkList [[] []]", Blank},
        {ink + "/InkList [[10 10 50 60 90 90] [10 90 90 10]] /InkWidthList [[1 nan]]", Painted},
        {ink + "/InkList [[10 10 50 60 90 90]] /InkWidthList [[1e30 -2 inf]]", Painted},
        {ink + "/InkList 5 /InkWidthList (x)", Blank},
        {"/Subtype /Square /Rect [90 90 10 10] /C [1 0 0]", Painted},
        {"/Subtype /Square /Rect [nan 10 90 90] /C [1 0 0]", Blank},
        {"/Subtype /Square /Rect [1e30 10 90 90] /C [1 0 0]", Blank},
        {square + "/BS << /W 2 /S /D /D [-4 2] >>", Painted},
        {square + "/BS << /W 2 /S /D /D [nan 2 1e30] >>", Painted},
        {square + "/BS << /W 1e30 >>", Blank},  // the inset of half the width leaves nothing
        {"/Subtype /Square /Rect [10 10 90 90] /C [1 0 0 0 0]", Blank},
        {"/Subtype /Square /Rect [10 10 90 90] /C [1 0]", Blank},
        {"/Subtype /Circle /Rect [10 10 90 90] /C [nan 0 0] /IC [1 0 0 0 0]", Blank},
        {"/Subtype /Circle /Rect [10 10 90 90] /C [1 0 0] /CA nan", Painted},
        {"/Subtype /Highlight /Rect [0 0 100 100] /C [1 0 0] /QuadPoints [10 90 90 90 10 10 90]", Blank},
        {"/Subtype /Underline /Rect [0 0 100 100] /C [1 0 0] /QuadPoints [10 90 90 90 10 10 90 10 5 5 5]", Painted},
        {"/Subtype /StrikeOut /Rect [0 0 100 100] /C [1 0 0] /QuadPoints [nan 90 90 90 10 10 90 10]", Blank},
        {line + "/L [10 10 90]", Blank},
        {line + "/L [10 10 nan 90]", Blank},
        {line + "/L [10 10 90 90] /LE [/OpenArrow]", Painted},
        {line + "/L [10 10 90 90] /LE 7 /BS << /W 1e30 >>", Painted},
        {"/Subtype /PolyLine /Rect [0 0 100 100] /C [1 0 0] /Vertices [10 10 nan 50 90 90 50]", Painted},
        {"/Subtype /Polygon /Rect [0 0 100 100] /C [1 0 0] /Vertices []", Blank},
        {"/Subtype /Link /Rect [10 10 90 90] /C [1 0 0] /QuadPoints [10 90 90 90 10]", Painted},
        {stamp, Painted, smallImage(false)},
        {stamp, Painted, smallImage(true)},
        {stamp, Blank, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
        {stamp, Blank, {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3}},
        {stamp, Blank, pngClaiming(40000, 10)},
        {stamp, Blank, pngClaiming(9000, 9000)},
        {stamp, Blank, jpegClaiming(9000, 9000)},
        {"/Subtype /Stamp /Name /SBApproved /Rect [10 10 90 nan]", Blank},
        {"/Subtype /Stamp /Name /SBApproved /Rect [10 10 90 10.5]", Blank},
    };
    // One page serves all the cases; its bytes are replaced before each drawing that needs them.
    auto holder = std::make_shared<ImagePage>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        auto a = annot("<< " + c.dict + " >>");
        if (!c.image.empty()) {
            holder->bytes = foundation::Data::make(c.image);
            // The stream's own dictionary is empty. The picture comes from the page, which is why
            // the annotation must also be given its page.
            a->setObject(ZELStreamObject::make(20, 0, foundation::Dictionary::make()), "Image");
            a->setPage(holder);
        }
        // Bad values do not keep the factory from choosing: even the Blank cases must get a
        // drawer, which then paints nothing.
        auto drawer = ZELDrawerFactory::drawerForAnnot(a);
        ASSERT_TRUE(drawer);
        // A new bitmap for each case, so marks from an earlier one cannot make a Blank case look
        // painted.
        auto g = page(200, 200);
        drawer->drawInContext(*g);
        EXPECT_EQ(painted(*g), c.picture == Painted);

        // Drawn into the same context on purpose: a clip, transform or opacity left behind by the
        // bad annotation would hide, shift or fade this blue square.
        ZELDrawerFactory::drawerForAnnot(annot("<< /Subtype /Square /Rect [120 120 180 180] /C [0 0 1] /IC [0 0 1] >>"))
            ->drawInContext(*g);
        const auto inside = at(*g, 150, 150);
        // White has full blue as well, so it is the low red that proves the square was painted.
        EXPECT_LT(inside.red, 0.05f);
        EXPECT_GT(inside.blue, 0.95f);
    }
}
