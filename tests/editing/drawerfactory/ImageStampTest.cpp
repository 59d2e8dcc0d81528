// Image stamps as other tools write them: an appearance that draws an image XObject.
#include <gtest/gtest.h>

#include <fstream>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELPDFPage.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "support/TestSupport.h"

namespace {

// A 300 x 300 page with a stamp at [70 110 230 190] whose appearance paints a black 4 x 2
// image over the whole box, made by mutool.
const char* kStampScript = R"(
var doc = new PDFDocument();
doc.insertPage(-1, doc.addPage([0, 0, 300, 300], 0, doc.newDictionary(), ""));
var page = doc.findPage(0);
var pix = new Pixmap(DeviceRGB, [0, 0, 4, 2], false);
pix.clear(0);
var image = doc.addImage(new Image(pix));
var form = doc.addStream("q 160 0 0 80 0 0 cm /Im0 Do Q", {
  Type: doc.newName("XObject"), Subtype: doc.newName("Form"), BBox: [0, 0, 160, 80],
  Resources: {XObject: {Im0: image}}});
page.Annots = doc.newArray();
page.Annots.push(doc.addObject({Type: doc.newName("Annot"), Subtype: doc.newName("Stamp"),
  Rect: [70, 110, 230, 190], Name: doc.newName("Image"), F: 4, AP: {N: form}}));
doc.save(scriptArgs[0]);
)";

struct DarkBox {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
};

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
    const std::string folder = testsupport::makeTempDirectory("stamp");
    std::ofstream(folder + "/make.js") << kStampScript;
    ASSERT_TRUE(testsupport::run("mutool run " + folder + "/make.js " + folder + "/stamp.pdf"));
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
    g->setFillColor(graphics::Color::white());
    g->fillRect({0, 0, 300, 300});
    drawer->drawInContext(*g);
    const DarkBox ours = darkBox(300, 300, [&](int x, int y) { return g->pixel(x, y); });
    EXPECT_NEAR(ours.minX, theirs.minX, 1);
    EXPECT_NEAR(ours.maxX, theirs.maxX, 1);
    EXPECT_NEAR(ours.minY, theirs.minY, 1);
    EXPECT_NEAR(ours.maxY, theirs.maxY, 1);
}

}  // namespace
