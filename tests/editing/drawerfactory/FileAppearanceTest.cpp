// Annotations of a file drawn by their own appearance, as pdftocairo draws them, and stamps
// drawn from the program's styles: in the page's picture (the window's tiles) and in its
// thumbnail (the library's cover).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/stamps/ZELStampDrawer.h"
#include "editing/stamps/ZELStampStyle.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/graphics/Context.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/JSON.h"
#include "platform/graphics/Image.h"
#include "components/pdfrenderer/TestPDF.h"
#include "support/PDFObjects.h"
#include "support/PeerPictures.h"
#include "support/TestSupport.h"

namespace {

using graphics::Rect;

const bool kResources = (setenv("LUMORA_RESOURCES", LUMORA_RESOURCES_DIR, 1), true);

// An appearance that paints nothing, as a typewriter text left empty has.
const std::string kPaintsNothing = "/Tx BMC EMC";

// How a case is to look: as pdftocairo draws the file, or as the program's own style.
enum class Look { AsTheFile, BuiltIn };

struct Case {
    const char* what;
    std::string annot;  // the annotation of the file; empty for the stamp the program adds
    Rect rect;          // where it stands (PDF user space, y up)
    Look look;
    std::string appearance;  // content of its /AP /N form, /BBox [0 0 width height]
    bool topFirst = false;   // its /Rect written top first
};

// Six annotations on one page, each in its own place.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"stamp with an appearance and no /Name, its /Rect written top first", "/Subtype /Stamp", {60, 640, 200, 60},
         Look::AsTheFile, "0 0 0 RG 2 w 10 20 m 50 55 90 5 130 40 c 160 60 180 10 190 30 c S", true},
        {"stamp named /Approved with an appearance of its own", "/Subtype /Stamp /Name /Approved", {340, 640, 60, 60},
         Look::AsTheFile, "0.1 0.3 0.9 rg 5 5 50 50 re f 1 1 1 RG 5 w 15 30 m 27 18 l 45 42 l S"},
        {"stamp named /Draft without an appearance", "/Subtype /Stamp /Name /Draft", {60, 500, 200, 60}, Look::BuiltIn,
         ""},
        {"stamp the program adds", "", {340, 500, 200, 60}, Look::BuiltIn, ""},
        {"caret with its /Rect written top first", "/Subtype /Caret", {60, 360, 40, 60}, Look::AsTheFile,
         "0 0.6 0 rg 0 0 m 40 0 l 20 60 l f", true},
        {"typewriter free text whose appearance paints nothing",
         "/Subtype /FreeText /IT /FreeTextTypeWriter /DA (/Helv 12 Tf 0 g) /Contents (Typed) /BS << /W 1 >>",
         {340, 380, 200, 30}, Look::AsTheFile, kPaintsNothing},
    };
    return all;
}

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// The page of every case but the program's stamp.
std::string casesFile() {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     ""};
    std::string annots;
    for (const Case& c : cases()) {
        if (c.annot.empty()) continue;
        const Rect r = c.rect;
        const std::string rect = "[" + number(r.minX()) + " " + number(c.topFirst ? r.maxY() : r.minY()) + " " +
                                 number(r.maxX()) + " " + number(c.topFirst ? r.minY() : r.maxY()) + "]";
        const int n = int(objects.size()) + 1;
        std::string dictionary = "<< /Type /Annot " + c.annot + " /Rect " + rect + " /F 4";
        if (!c.appearance.empty()) {
            dictionary += " /AP << /N " + std::to_string(n + 1) + " 0 R >>";
            objects.push_back(dictionary + " >>");
            objects.push_back(pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 " + number(r.width()) + " " +
                                                     number(r.height()) + "]",
                                                 c.appearance));
        } else {
            objects.push_back(dictionary + " >>");
        }
        annots += std::to_string(n) + " 0 R ";
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
    return pdfobjects::assemble(objects);
}

// `rect` (PDF user space) grown by 4 points, in pixels of a picture of the page `scale` pixels a point.
Rect pixelsOf(Rect rect, float scale) {
    const Rect r = rect.inset(-4, -4);
    return {r.minX() * scale, (792 - r.maxY()) * scale, r.width() * scale, r.height() * scale};
}

// The annotation drawn from its style alone, over white, in a picture of the page of `pixels`.
std::shared_ptr<graphics::Image> builtInPicture(const ZELPDFAnnotation& annotation, graphics::Size pixels) {
    auto copy = annotation.copyAnnotation();  // of no file
    auto g = graphics::Context::makeBitmap({612, 792}, pixels.width / 612);
    g->setFillColor(graphics::Color::white());
    g->fillRect({0, 0, 612, 792});
    if (auto drawer = ZELDrawerFactory::drawerForAnnot(copy)) drawer->drawInContext(*g);
    return g->makeImage();
}

// Pixels of `area` (pixels, y down) that are not white.
int inked(const graphics::Image& picture, Rect area) {
    int count = 0;
    for (int y = std::max(0, int(area.minY())); y < std::min(picture.pixelHeight(), int(area.maxY())); ++y)
        for (int x = std::max(0, int(area.minX())); x < std::min(picture.pixelWidth(), int(area.maxX())); ++x) {
            const auto p = picture.pixel(x, y);
            count += p.red + p.green + p.blue < 2.9f;
        }
    return count;
}

// `picture`, a drawing of the page, against pdftocairo's drawing of the file and against each
// annotation drawn from its style, case by case.
void expectEachCaseLooksRight(const graphics::Image& picture, const std::string& file,
                              const std::vector<ZELPDFAnnotationPtr>& annotations, double tolerance) {
    const auto peer = testsupport::pdftocairoPicture(file, 1, picture.pixelWidth());
    ASSERT_TRUE(peer);
    const float scale = float(picture.pixelWidth()) / 612;
    for (std::size_t k = 0; k < cases().size(); ++k) {
        const Case& c = cases()[k];
        SCOPED_TRACE(c.what);
        const Rect area = pixelsOf(c.rect, scale);
        std::shared_ptr<graphics::Image> expected = peer;
        if (c.look == Look::BuiltIn)
            expected = builtInPicture(*annotations[k], {float(picture.pixelWidth()), float(picture.pixelHeight())});
        ASSERT_TRUE(expected);
        // What is expected shows the annotation, unless it is the appearance that paints nothing.
        EXPECT_EQ(inked(*expected, area) > 0, c.appearance != kPaintsNothing);
        EXPECT_LT(testsupport::meanDifferenceIn(picture, *expected, area), tolerance);
    }
}

}  // namespace

// Each annotation of the file that has an appearance of its own is drawn by it, as pdftocairo
// draws it, whatever its kind, name or corner order: a stamp without /Name is no DRAFT label, a
// stamp named /Approved keeps its own badge, a caret written top first shows, a typewriter text
// whose appearance paints nothing shows nothing. A stamp without an appearance and one the
// program adds are drawn from the program's styles.
TEST(FileAppearanceTest, AnAnnotationWithAnAppearanceOfItsOwnIsDrawnByItAlone) {
    documenttest::Package package(casesFile());
    const std::string file = package.pdfPath();
    auto document = package.open();
    ASSERT_TRUE(document);
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    page->loadAnnotations();
    auto ours = ZELPDFAnnotation::makeWithSubtype("Stamp");
    const Rect made = cases()[3].rect;
    ours->setObject(ZELPDFArrayFromRect(made), "Rect");
    ours->setObject(ZELNameObject::make("Approved"), "Name");
    page->addAnnotation(ours);

    // The page's annotations in the order of the cases; the caret is none of them.
    std::vector<ZELPDFAnnotationPtr> annotations(cases().size());
    for (const auto& a : page->annotations())
        for (std::size_t k = 0; k < cases().size(); ++k)
            if (ZELRectFromPDFArray(foundation::cast<foundation::Array>(a->objectForKey("Rect"))).standardized() ==
                cases()[k].rect)
                annotations[k] = a;
    for (std::size_t k = 0; k < cases().size(); ++k)
        if (cases()[k].look == Look::BuiltIn) ASSERT_TRUE(annotations[k]) << cases()[k].what;

    {
        SCOPED_TRACE("the page's picture");
        const auto tile = page->newPageImageInZoom(2, true);
        ASSERT_TRUE(tile && tile->image());
        expectEachCaseLooksRight(*tile->image(), file, annotations, 2);
    }
    {
        SCOPED_TRACE("the thumbnail");
        const auto thumbnail = document->newImageForThumbnailOfPageNumber(0, {306, 396});
        ASSERT_TRUE(thumbnail && thumbnail->image());
        expectEachCaseLooksRight(*thumbnail->image(), file, annotations, 3);
    }
}

// Stamps the program makes, written into the annotated export with an appearance it draws and
// opened again from there: stamps of the file with an appearance, they look as they did, and as
// pdftocairo draws the export.
TEST(FileAppearanceTest, StampsOfTheProgramExportedAndOpenedAgainKeepTheirLook) {
    // Each in the proportions of its style, as the stamp tool places it (a sign-here flag 1.25 wide).
    std::vector<std::pair<const char*, Rect>> stamps;
    for (const auto& [name, style, text, bottom, height, flag] :
         {std::tuple{"Approved", "Approved", "APPROVED", 560.0f, 60.0f, 1.0f},
          std::tuple{"SHSignHere", "SignHere", "SIGN HERE", 400.0f, 40.0f, 1.25f}}) {
        const auto found = ZELStampStyle().styleForStamp(style);
        ASSERT_TRUE(found) << style;
        const graphics::Size natural = ZELStampDrawer::naturalSize(*found, text);
        stamps.emplace_back(name, Rect{100, bottom, natural.width * flag * height / natural.height, height});
    }
    documenttest::Package package(testpdf::build({{}}));
    auto document = package.open();
    ASSERT_TRUE(document);
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    page->loadAnnotations();
    for (const auto& [name, rect] : stamps) {
        auto stamp = ZELPDFAnnotation::makeWithSubtype("Stamp");
        stamp->setObject(ZELPDFArrayFromRect(rect), "Rect");
        stamp->setObject(ZELNameObject::make(name), "Name");
        page->addAnnotation(stamp);
    }
    const auto before = page->newPageImageInZoom(2, true);
    ASSERT_TRUE(before && before->image());
    const std::string exported = package.folder + "/exported.pdf";
    ASSERT_TRUE(document->saveAs(exported, false));

    documenttest::Package again(testsupport::readFile(exported));
    auto reopened = again.open();
    ASSERT_TRUE(reopened);
    auto read = reopened->loadPage(0);
    ASSERT_TRUE(read);
    const auto annotations = read->annotations();
    ASSERT_EQ(annotations.size(), stamps.size());
    for (const auto& a : annotations) EXPECT_TRUE(a->isInPDFFile() && a->hasAppearance());
    const auto after = read->newPageImageInZoom(2, true);
    ASSERT_TRUE(after && after->image());
    const auto peer = testsupport::pdftocairoPicture(exported, 1, after->image()->pixelWidth());
    ASSERT_TRUE(peer);
    const float scale = float(after->image()->pixelWidth()) / 612;
    for (const auto& [name, rect] : stamps) {
        SCOPED_TRACE(name);
        const Rect area = pixelsOf(rect, scale);
        EXPECT_GT(inked(*before->image(), area), 0);
        EXPECT_LT(testsupport::meanDifferenceIn(*after->image(), *before->image(), area), 5);
        EXPECT_LT(testsupport::meanDifferenceIn(*after->image(), *peer, area), 5);
    }
}

// Stamps pasted onto the page of the cases as a copy of a file's stamp comes from the pasteboard,
// their /AP naming an object of a file: one naming the signature's appearance (object 5) is drawn
// as the signature and exported with that appearance; one naming object 3, which in this file is
// the page (a copy from another file), is drawn by the program and exported with an appearance
// of its own, never naming the page.
TEST(FileAppearanceTest, AStampCopiedFromAFileKeepsItsAppearanceOnlyWhereTheFileHasIt) {
    documenttest::Package package(casesFile());
    auto document = package.open();
    ASSERT_TRUE(document);
    auto page = document->loadPage(0);
    ASSERT_TRUE(page);
    page->loadAnnotations();
    const Rect signature = cases()[0].rect, here{60, 200, 200, 60}, there{340, 200, 200, 60};
    for (const auto& [rect, named] : {std::pair{here, 5}, std::pair{there, 3}}) {
        auto stamp = ZELPDFAnnotation::makeWithSubtype("Stamp");
        stamp->setObject(ZELPDFArrayFromRect(rect), "Rect");
        stamp->setObject(foundation::Dictionary::make({{"N", ZELIndirectObject::make(named, 0, nullptr)}}), "AP");
        page->addAnnotation(stamp);
    }
    const auto picture = page->newPageImageInZoom(2, true);
    ASSERT_TRUE(picture && picture->image());
    const float scale = float(picture->image()->pixelWidth()) / 612;
    const auto pixels = [&](Rect r) { return Rect{r.minX() * scale, (792 - r.maxY()) * scale, r.width() * scale, r.height() * scale}; };
    // The copy here looks as the signature does; the one there shows the program's label.
    const graphics::Image& shown = *picture->image();
    double difference = 0;
    int compared = 0;
    const Rect from = pixels(signature), to = pixels(here);
    for (int y = 0; y < int(from.height()); ++y)
        for (int x = 0; x < int(from.width()); ++x, ++compared) {
            const auto p = shown.pixel(int(from.minX()) + x, int(from.minY()) + y);
            const auto q = shown.pixel(int(to.minX()) + x, int(to.minY()) + y);
            difference += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
        }
    EXPECT_LT(255 * difference / (3.0 * compared), 3) << "the copy of the signature";
    EXPECT_GT(inked(shown, pixels(there)), 0) << "the label";

    const std::string exported = package.folder + "/exported.pdf";
    ASSERT_TRUE(document->saveAs(exported, false));
    const auto json = foundation::cast<foundation::Dictionary>(
        foundation::jsonObjectFromString(testsupport::commandOutput("qpdf --json " + exported)));
    const auto qpdf = json ? json->objectForKeyAs<foundation::Array>("qpdf") : nullptr;
    ASSERT_TRUE(qpdf && qpdf->count() == 2);
    const auto objects = qpdf->objectAtIndexAs<foundation::Dictionary>(1);
    ASSERT_TRUE(objects);
    std::map<float, std::string> appearances;  // of the pasted stamps, by their left edge
    for (const auto& [key, value] : *objects) {
        const auto entry = foundation::cast<foundation::Dictionary>(value);
        const auto dict = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
        const auto rect = dict ? dict->objectForKeyAs<foundation::Array>("/Rect") : nullptr;
        const auto bottom = rect && rect->count() == 4 ? rect->objectAtIndexAs<foundation::Number>(1) : nullptr;
        if (!bottom || std::abs(bottom->floatValue() - 200) > 0.5f) continue;
        const auto ap = dict->objectForKeyAs<foundation::Dictionary>("/AP");
        const auto normal = ap ? ap->objectForKeyAs<foundation::String>("/N") : nullptr;
        appearances[rect->objectAtIndexAs<foundation::Number>(0)->floatValue()] = normal ? normal->value() : "(none)";
    }
    ASSERT_EQ(appearances.size(), 2u);
    EXPECT_EQ(appearances[here.minX()], "5 0 R");
    const std::string own = appearances[there.minX()];
    EXPECT_NE(own, "3 0 R");
    const auto form = objects->objectForKeyAs<foundation::Dictionary>("obj:" + own);
    const auto stream = form ? form->objectForKeyAs<foundation::Dictionary>("stream") : nullptr;
    const auto dict = stream ? stream->objectForKeyAs<foundation::Dictionary>("dict") : nullptr;
    ASSERT_TRUE(dict) << own;
    const auto subtype = dict->objectForKeyAs<foundation::String>("/Subtype");
    EXPECT_EQ(subtype ? subtype->value() : "", "/Form");
    // pdftocairo draws both as the page showed them.
    const auto peer = testsupport::pdftocairoPicture(exported, 1, shown.pixelWidth());
    ASSERT_TRUE(peer);
    for (const Rect& r : {here, there})
        EXPECT_LT(testsupport::meanDifferenceIn(shown, *peer, pixels(r), 4), 12) << r.minX();
}

// A picture comparison over an area that holds no pixel of both pictures (placed off the page)
// fails the test, for pictures compared pixel by pixel and for pages compared share by share.
TEST(PeerPictures, AComparisonOfNoPixelsFailsTheTest) {
    const auto picture = graphics::Context::takeImage(graphics::Context::makeBitmap({40, 40}));
    ASSERT_TRUE(picture);
    double difference = 0;
    EXPECT_NONFATAL_FAILURE(difference = testsupport::meanDifferenceIn(*picture, *picture, Rect(50, 50, 10, 10)),
                            "no pixel compared");
    EXPECT_EQ(difference, 255);
    const testsupport::PageInPicture page{{0, 0, 40, 40}, {40, 40}};
    const Rect offPage(-30, 0, 10, 10);
    difference = 0;
    EXPECT_NONFATAL_FAILURE(difference = testsupport::meanDifferenceIn(*picture, page, offPage, *picture, page, offPage),
                            "no pixel compared");
    EXPECT_EQ(difference, 255);
    EXPECT_EQ(testsupport::meanDifferenceIn(*picture, *picture, Rect(0, 0, 10, 10)), 0);
}
