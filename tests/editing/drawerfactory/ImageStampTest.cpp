// Image stamps as other tools write them: an appearance that draws an image XObject.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "support/TestSupport.h"

namespace {

// A 300 x 300 page with a stamp at [70 110 230 190] whose appearance paints a black 4 x 2
// image over the whole box, made by mutool in the forms editors write: `appearance` is the
// script's expression for the /N form, with `image` (opaque) and `masked` (with a soft mask).
std::string stampScript(const std::string& appearance) {
    // The form expression is spliced in between two raw strings. It can call form() and group()
    // and use image or masked because the script defines them before the annotation. The result is
    // saved to the first script argument.
    return R"(
var doc = new PDFDocument();
doc.insertPage(-1, doc.addPage([0, 0, 300, 300], 0, doc.newDictionary(), ""));
var page = doc.findPage(0);
var pix = new Pixmap(DeviceRGB, [0, 0, 4, 2], false);
pix.clear(0);
var image = doc.addImage(new Image(pix));
var alpha = new Pixmap(DeviceRGB, [0, 0, 4, 2], true);
alpha.clear(0);
var masked = doc.addImage(new Image(alpha));
function form(content, bbox, resources, matrix) {
  var d = {Type: doc.newName("XObject"), Subtype: doc.newName("Form"), BBox: bbox, Resources: resources};
  if (matrix) d.Matrix = matrix;
  return doc.addStream(content, d);
}
function group(content, bbox, resources) {
  return doc.addStream(content, {Type: doc.newName("XObject"), Subtype: doc.newName("Form"), BBox: bbox,
    Resources: resources, Group: {S: doc.newName("Transparency"), CS: doc.newName("DeviceRGB")}});
}
page.Annots = doc.newArray();
page.Annots.push(doc.addObject({Type: doc.newName("Annot"), Subtype: doc.newName("Stamp"),
  Rect: [70, 110, 230, 190], Name: doc.newName("Image"), F: 4, AP: {N: )" +
           appearance + R"(}}));
doc.save(scriptArgs[0]);
)";
}

// Smallest and largest dark column and row, both inclusive. The start values are reversed, so the
// first dark pixel sets all four, and a picture with none keeps maxX at -1, which the test uses to
// notice an empty reference.
struct DarkBox {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
};

// Takes a callable giving a colour for (x, y), so one scan serves the reference image, the bitmap
// context and the scaled page picture. Red alone is enough to tell a black image from a white
// page.
template <typename Pixel>
DarkBox darkBox(int width, int height, Pixel pixel) {
    DarkBox box;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixel(x, y).red < 0.5f) {
                box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
                box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
            }
    return box;
}

TEST(ImageStampTest, AStampOfAnImageDrawsAsPdftocairoDrawsIt) {
    // Each form has to land on the same 160 x 80 rectangle, columns 70 to 229 and rows 110 to 189,
    // by fitting its box to Rect. The 640 x 320 box is scaled by 0.25; the box at (100, 50) moves
    // by (-30, 60); the matrix turns 320 x 160 into [7 9 167 89], which then moves by (63, 101);
    // the 800 x 400 box is scaled by 0.2.
    const struct {
        const char* what;
        std::string appearance;
    } cases[] = {
        {"box of the stamp's size", R"(form("q 160 0 0 80 0 0 cm /Im0 Do Q", [0, 0, 160, 80], {XObject: {Im0: image}}))"},
        {"larger box scaled into the rectangle",
         R"(form("q 640 0 0 320 0 0 cm /Im0 Do Q", [0, 0, 640, 320], {XObject: {Im0: image}}))"},
        {"box away from the origin", R"(form("q 160 0 0 80 100 50 cm /Im0 Do Q", [100, 50, 260, 130], {XObject: {Im0: image}}))"},
        {"matrix turning a larger box",
         R"(form("q 320 0 0 160 0 0 cm /Im0 Do Q", [0, 0, 320, 160], {XObject: {Im0: image}}, [0.5, 0, 0, 0.5, 7, 9]))"},
        {"nested form drawing a soft-masked image",
         R"(form("/FRM Do", [0, 0, 160, 80],
                 {XObject: {FRM: form("q 160 0 0 80 0 0 cm /Im0 Do Q", [0, 0, 160, 80], {XObject: {Im0: masked}})}}))"},
        {"transparency group drawing a soft-masked image",
         R"(group("q 160 0 0 80 0 0 cm /Im0 Do Q", [0, 0, 160, 80], {XObject: {Im0: masked}}))"},
        {"form holding a transparency group",
         R"(form("q /FRM Do Q", [0, 0, 160, 80],
                 {XObject: {FRM: group("q 160 0 0 80 0 0 cm /Im0 Do Q", [0, 0, 160, 80], {XObject: {Im0: image}})}}))"},
        {"nested form, larger inner box",
         R"(form("q 1 0 0 1 0 0 cm /FRM Do Q", [0, 0, 800, 400],
                 {XObject: {FRM: form("q 800 0 0 400 0 0 cm /Im0 Do Q", [0, 0, 800, 400], {XObject: {Im0: masked}})}}))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = testsupport::makeTempDirectory("stamp");
        // The temporary stream is closed at the end of this statement, so the script is fully
        // written before mutool reads it.
        std::ofstream(folder + "/make.js") << stampScript(c.appearance);
        ASSERT_TRUE(testsupport::run("mutool run " + folder + "/make.js " + folder + "/stamp.pdf"));
        // At 72 dpi one pixel is one point, so the 300 x 300 scan covers the page; -singlefile
        // keeps a page number out of the name, giving ref.png.
        ASSERT_TRUE(testsupport::run("pdftocairo -png -r 72 -singlefile " + folder + "/stamp.pdf " + folder + "/ref"));
        const auto reference = graphics::Image::fromFile(folder + "/ref.png");
        ASSERT_TRUE(reference);
        const DarkBox theirs = darkBox(300, 300, [&](int x, int y) { return reference->pixel(x, y); });
        ASSERT_GE(theirs.maxX, 0);

        documenttest::Package package(testsupport::readFile(folder + "/stamp.pdf"));
        auto document = package.open();
        ASSERT_TRUE(document);
        auto page = document->loadPage(0);
        ASSERT_TRUE(page);
        page->loadAnnotations();
        const auto annotations = page->annotations();
        ASSERT_EQ(annotations.size(), 1u);
        auto drawer = ZELDrawerFactory::drawerForAnnot(annotations[0]);
        ASSERT_TRUE(drawer);
        auto g = graphics::Context::makeBitmap({300, 300}, 1);
        // The ground must be white, since darkBox takes every pixel with low red for the stamp.
        g->setFillColor(graphics::Color::white());
        g->fillRect({0, 0, 300, 300});
        // No page transform is set. The rectangle lies evenly about the page's middle, 300 - 190 =
        // 110, so its rows are the same counted from the top or the bottom; a stamp moved up or
        // down would lose this.
        drawer->drawInContext(*g);
        // The drawer's picture, and the page's picture with its annotations.
        const DarkBox drawn = darkBox(300, 300, [&](int x, int y) { return g->pixel(x, y); });
        const auto tile = page->newPageImageInZoom(1, true);
        ASSERT_TRUE(tile && tile->image());
        // Sampled at the middle of each point of the page.
        const auto& picture = *tile->image();
        // The tile's pixels need not be one per point. At scale 2, point 70 is read at int(70.5 *
        // 2) = 141, so all the boxes are in points and can be compared.
        const float scale = picture.scale();
        const DarkBox shown = darkBox(300, 300, [&](int x, int y) {
            return picture.pixel(int((float(x) + 0.5f) * scale), int((float(y) + 0.5f) * scale));
        });
        for (const DarkBox& ours : {drawn, shown}) {
            EXPECT_NEAR(ours.minX, theirs.minX, 1);
            EXPECT_NEAR(ours.maxX, theirs.maxX, 1);
            EXPECT_NEAR(ours.minY, theirs.minY, 1);
            EXPECT_NEAR(ours.maxY, theirs.maxY, 1);
        }
    }
}

}  // namespace
