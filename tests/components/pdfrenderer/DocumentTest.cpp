#include "components/pdfrenderer/Document.h"

#include <gtest/gtest.h>
#include <poppler.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "components/pdfrenderer/TestPDF.h"
#include "platform/graphics/Context.h"
#include "support/TestSupport.h"
#include "tests/support/PDFObjects.h"

using pdfrenderer::Document;

namespace {

std::string writePDF(const std::string& name, const std::vector<testpdf::Page>& pages) {
    const std::string path = testsupport::makeTempDirectory("pdf") + "/" + name;
    EXPECT_TRUE(testpdf::write(path, testpdf::build(pages)));
    return path;
}

bool sameSurfaces(cairo_surface_t* a, cairo_surface_t* b) {
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return false;
    for (int y = 0; y < h; ++y) {
        const auto* rowA = cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a);
        const auto* rowB = cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b);
        if (std::memcmp(rowA, rowB, size_t(w) * 4) != 0) return false;
    }
    return true;
}

int darkPixels(cairo_surface_t* s) {
    int count = 0;
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(s); ++x) {
            const auto* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
            count += (p[0] + p[1] + p[2]) < 384;
        }
    return count;
}

// A page drawn by poppler-glib itself on white at `scale`, into `width` x `height` pixels.
pdfrenderer::SurfacePtr popplersOwnRender(PopplerDocument* doc, int index, double scale, int width, int height) {
    pdfrenderer::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    PopplerPage* page = poppler_document_get_page(doc, index);
    poppler_page_render(page, cr);
    g_object_unref(page);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

}  // namespace

TEST(PDFRendererDocument, OpensValidLockedAndBrokenFiles) {
    const std::string dir = testsupport::makeTempDirectory("files");
    testpdf::write(dir + "/junk.pdf", "not a PDF at all");
    EXPECT_FALSE(Document::isValidFile(dir + "/missing.pdf"));
    EXPECT_FALSE(Document::isValidFile(dir + "/junk.pdf"));
    EXPECT_FALSE(Document::isValidFile(dir));
    EXPECT_FALSE(Document::open(dir + "/junk.pdf")->isValid());

    const std::string plain = writePDF("plain.pdf", {{.content = testpdf::textAt(72, 700, "Secret")}});
    const std::string locked = dir + "/locked.pdf";
    const std::string command = "qpdf --encrypt user owner 256 -- '" + plain + "' '" + locked + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    EXPECT_TRUE(Document::isValidFile(locked));
    auto doc = Document::open(locked);
    EXPECT_TRUE(doc->isValid());
    EXPECT_TRUE(doc->isLocked());
    EXPECT_EQ(doc->pageCount(), 0);
    EXPECT_FALSE(doc->pageInfo(0));
    EXPECT_FALSE(doc->unlockWithPassword("wrong"));
    EXPECT_TRUE(doc->isLocked());
    EXPECT_TRUE(doc->unlockWithPassword("user"));
    EXPECT_FALSE(doc->isLocked());
    EXPECT_EQ(doc->pageCount(), 1);
    ASSERT_TRUE(doc->textParser(0));
    EXPECT_EQ(doc->textParser(0)->glyphs().size(), 6u);
    EXPECT_TRUE(doc->renderPage(0, {612, 792}, {0, 0, 612, 792}, 1));
}

// A password is read as poppler-glib reads it: UTF-8 made Latin-1, so a file whose password
// was set in Latin-1 opens with the same text typed; text Latin-1 cannot hold opens nothing.
// The page then draws with the password that opened it.
TEST(PDFRendererDocument, UnlocksWithPasswordsTurnedToLatin1) {
    const std::string plain = writePDF("plain.pdf", {{.content = testpdf::textAt(72, 700, "Secret")}});
    const std::string locked = testsupport::makeTempDirectory("latin1") + "/locked.pdf";
    const std::string command = "qpdf --encrypt 'p\xC3\xA4ssw\xC3\xB6rd' owner 128 --use-aes=y -- '" + plain + "' '" +
                                locked + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const struct {
        const char* password;
        bool opens;
    } cases[] = {
        {"p\xC3\xA4ssw\xC3\xB6rd", true},
        {"p\xE4ssw\xF6rd", false},  // the Latin-1 bytes themselves are no UTF-8
        {"p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC", false},
        {"passwort", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        auto doc = Document::open(locked);
        ASSERT_TRUE(doc->isLocked());
        EXPECT_EQ(doc->unlockWithPassword(c.password), c.opens);
        EXPECT_EQ(doc->isLocked(), !c.opens);
        if (!c.opens) continue;
        auto page = doc->renderPage(0, {612, 792}, {0, 0, 612, 792}, 1);
        ASSERT_TRUE(page);
        EXPECT_GT(darkPixels(page.get()), 0);
    }
}

TEST(PDFRendererDocument, PageInfoFollowsCropBoxAndRotation) {
    std::vector<testpdf::Page> pages;
    for (int rotate : {0, 90, 180, 270}) pages.push_back({.cropBox = "50 100 350 500", .rotate = rotate});
    pages.push_back({.mediaBox = "0 0 200 100", .rotate = 45});
    auto doc = Document::open(writePDF("boxes.pdf", pages));
    ASSERT_EQ(doc->pageCount(), 5);
    EXPECT_FALSE(doc->pageInfo(5));
    EXPECT_FALSE(doc->pageInfo(-1));

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto info = doc->pageInfo(i);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->rotation, 90 * i);
        EXPECT_EQ(info->pageRect, graphics::Rect(50, 100, 300, 400));
        EXPECT_EQ(info->rotatedPageRect, i % 2 ? graphics::Rect(0, 0, 400, 300) : graphics::Rect(0, 0, 300, 400));
        // The displayed page's space covers the crop box exactly.
        EXPECT_EQ(info->pageRotationTransform.apply(info->rotatedPageRect), info->pageRect);
    }
    // The displayed page's bottom left corner: the page turned clockwise by its rotation.
    const graphics::Point corners[] = {{50, 100}, {350, 100}, {350, 500}, {50, 500}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(doc->pageInfo(i)->pageRotationTransform.apply(graphics::Point{0, 0}), corners[i]) << i;
    EXPECT_EQ(doc->pageInfo(4)->rotation, 0);
}

TEST(PDFRendererDocument, DrawsPageContentWithoutAnnotations) {
    const std::string content = testpdf::textAt(72, 700, "Content") + " 1 0 0 rg 72 400 200 100 re f";
    const std::vector<std::string> annots = {
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [72 300 172 330] /AP << /N 6 0 R >> >>",
        "<< /Type /Annot /Subtype /Text /Rect [300 600 320 620] /Contents (note) /C [1 1 0] >>",
        "<< /Type /Annot /Subtype /Square /Rect [300 100 500 200] /C [0 1 0] /BS << /W 5 >> >>",
    };
    const std::string plain = writePDF("plain.pdf", {{.content = content}});
    const std::string annotated = writePDF("annotated.pdf", {{.content = content, .annots = annots}});

    // Other renderers do draw these annotations.
    const std::string dir = testsupport::makeTempDirectory("png");
    ASSERT_EQ(std::system(("pdftocairo -png -singlefile '" + plain + "' " + dir + "/a").c_str()), 0);
    ASSERT_EQ(std::system(("pdftocairo -png -singlefile '" + annotated + "' " + dir + "/b").c_str()), 0);
    cairo_surface_t* a = cairo_image_surface_create_from_png((dir + "/a.png").c_str());
    cairo_surface_t* b = cairo_image_surface_create_from_png((dir + "/b.png").c_str());
    EXPECT_FALSE(sameSurfaces(a, b));
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);

    auto withAnnots = Document::open(annotated);
    auto without = Document::open(plain);
    for (double scale : {1.0, 2.0}) {
        auto x = withAnnots->renderPage(0, {612, 792}, {0, 0, 612, 792}, scale);
        auto y = without->renderPage(0, {612, 792}, {0, 0, 612, 792}, scale);
        ASSERT_TRUE(x && y);
        EXPECT_GT(darkPixels(y.get()), 0);
        EXPECT_TRUE(sameSurfaces(x.get(), y.get()));
    }
    // The annotations stay out after the caches are dropped, and out of the text.
    withAnnots->clearCaches();
    EXPECT_TRUE(sameSurfaces(withAnnots->renderPage(0, {612, 792}, {0, 0, 612, 792}, 1).get(),
                             without->renderPage(0, {612, 792}, {0, 0, 612, 792}, 1).get()));
    EXPECT_EQ(withAnnots->textParser(0)->glyphs().size(), 7u);
}

// Annotations of kinds the program does not draw itself are drawn with the page by their own
// appearance, as other readers draw them, a /Rect written top first too; without an appearance
// they stay out, and so do the program's kinds and popups (the window of a note). Both pages: one
// drawn through poppler-glib, one (a soft mask in a tiling pattern) through Splash; drawn as tiles
// and as vectors.
TEST(PDFRendererDocument, AnnotationsOfOtherKindsShowByTheirOwnAppearance) {
    const std::string pattern =
        "/Pattern cs /P1 scn 0 600 100 100 re f";  // a soft mask in a tiling pattern: drawn with Splash
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R 9 0 R 10 0 R 11 0 R 12 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Pattern << /P1 6 0 R >> >> /Annots [13 0 R 14 0 R 15 0 R 16 0 R 17 0 R] >>",
        pdfobjects::stream("", pattern),
        pdfobjects::stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] /XStep 100 "
                           "/YStep 100 /Resources << /ExtGState << /G1 << /SMask << /S /Luminosity /G 18 0 R >> >> "
                           ">> >>",
                           "/G1 gs 1 0 0 rg 0 0 100 100 re f"),
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 30]", "0 0 1 rg 0 0 100 30 re f"),
    };
    const std::vector<std::string> annots = {
        "<< /Type /Annot /Subtype /Caret /Rect [100 460 140 400] /AP << /N 7 0 R >> >>",
        "<< /Type /Annot /Subtype /Caret /Rect [300 400 340 460] >>",
        "<< /Type /Annot /Subtype /FileAttachment /Rect [400 400 420 420] /FS (notes.txt) >>",
        "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /AP << /N 7 0 R >> >>",
        "<< /Type /Annot /Subtype /Popup /Rect [300 100 400 200] /Open true /AP << /N 7 0 R >> >>",
    };
    for (int copy = 0; copy < 2; ++copy) objects.insert(objects.end(), annots.begin(), annots.end());
    objects.push_back(pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency "
                                         "/CS /DeviceGray >>",
                                         "0.2 g 0 0 50 100 re f 1 g 50 0 50 100 re f"));
    const std::string path = testsupport::makeTempDirectory("pdf") + "/kinds.pdf";
    ASSERT_TRUE(testpdf::write(path, pdfobjects::assemble(objects)));

    // Pixels at page points: the caret drawn, the rest not.
    const graphics::Point caret{120, 430}, bare{320, 430}, attachment{410, 410}, square{150, 150}, popup{350, 110};
    const auto expectKinds = [&](cairo_surface_t* surface, double scale) {
        const auto at = [&](graphics::Point p) {
            const auto* pixel = cairo_image_surface_get_data(surface) +
                                int((792 - p.y) * scale) * cairo_image_surface_get_stride(surface) +
                                int(p.x * scale) * 4;
            return std::array<int, 3>{pixel[2], pixel[1], pixel[0]};
        };
        EXPECT_EQ(at(caret), (std::array<int, 3>{0, 0, 255})) << "the caret by its appearance";
        for (const auto& p : {bare, attachment, square, popup})
            EXPECT_EQ(at(p), (std::array<int, 3>{255, 255, 255})) << p.x << " " << p.y;
    };
    const std::string dir = testsupport::makeTempDirectory("png");
    ASSERT_EQ(std::system(("pdftocairo -png -r 72 '" + path + "' " + dir + "/peer").c_str()), 0);
    auto doc = Document::open(path);
    ASSERT_TRUE(doc->isValid());
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        pdfrenderer::SurfacePtr peer(
            cairo_image_surface_create_from_png((dir + "/peer-" + std::to_string(page + 1) + ".png").c_str()));
        ASSERT_EQ(cairo_surface_status(peer.get()), CAIRO_STATUS_SUCCESS);
        const auto* pixel = cairo_image_surface_get_data(peer.get()) +
                            int(792 - caret.y) * cairo_image_surface_get_stride(peer.get()) + int(caret.x) * 4;
        EXPECT_EQ(pixel[0] + pixel[1] * 256 + pixel[2] * 65536, 255) << "pdftocairo draws the caret blue";
        for (double scale : {1.0, 2.0}) {
            auto tile = doc->renderPage(page, {612, 792}, {0, 0, 612, 792}, scale);
            ASSERT_TRUE(tile);
            expectKinds(tile.get(), scale);
        }
        pdfrenderer::SurfacePtr vector(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 612, 792));
        cairo_t* cr = cairo_create(vector.get());
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        EXPECT_TRUE(doc->drawPage(page, cr));
        cairo_destroy(cr);
        cairo_surface_flush(vector.get());
        expectKinds(vector.get(), 1);
    }
}

TEST(PDFRendererDocument, RendersAClipOfTheScaledPage) {
    auto doc = Document::open(
        writePDF("tile.pdf", {{.content = testpdf::textAt(72, 700, "Tiles") + " 0 0 1 rg 100 100 300 300 re f"}}));
    auto whole = doc->renderPage(0, {1224, 1584}, {0, 0, 1224, 1584}, 1);
    auto tile = doc->renderPage(0, {1224, 1584}, {150, 700, 300, 200.5f}, 2);
    ASSERT_TRUE(whole && tile);
    EXPECT_EQ(cairo_image_surface_get_width(tile.get()), 600);
    EXPECT_EQ(cairo_image_surface_get_height(tile.get()), 401);
    // The blue square covers view (200, 784) to (800, 1384) at zoom 2.
    auto pixel = [](cairo_surface_t* s, int x, int y) {
        return *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) +
                                            x * 4);
    };
    EXPECT_EQ(pixel(whole.get(), 300, 850), 0xFF0000FFu);
    EXPECT_EQ(pixel(tile.get(), 2 * (300 - 150), 2 * (850 - 700)), 0xFF0000FFu);
    EXPECT_EQ(pixel(tile.get(), 2 * (199 - 150), 2 * (850 - 700)), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(tile.get(), 2 * (201 - 150), 2 * (785 - 700)), 0xFF0000FFu);
    EXPECT_EQ(pixel(tile.get(), 2 * (201 - 150), 2 * (783 - 700)), 0xFFFFFFFFu);

    EXPECT_FALSE(doc->renderPage(1, {612, 792}, {0, 0, 10, 10}, 1));
    EXPECT_FALSE(doc->renderPage(0, {612, 792}, {0, 0, 0, 10}, 1));
    EXPECT_FALSE(doc->renderPage(0, {0, 792}, {0, 0, 10, 10}, 1));
    EXPECT_FALSE(doc->renderPage(0, {61200, 79200}, {0, 0, 20000, 10}, 2));
}

TEST(PDFRendererDocument, ACanvasLargerThanTheTileIsWhiteBeyondIt) {
    // Blue to every edge: a drawing not held to the tile's pixels would spill into the canvas.
    auto doc = Document::open(writePDF("blue.pdf", {{.content = "0 0 1 rg 0 0 612 792 re f"}}));
    ASSERT_TRUE(doc);
    auto tile = doc->renderPage(0, {612, 792}, {150, 100, 300, 200.5f}, 2);
    auto canvas = doc->renderPage(0, {612, 792}, {150, 100, 300, 200.5f}, 2, 603, 404);
    ASSERT_TRUE(tile && canvas);
    ASSERT_EQ(cairo_image_surface_get_width(canvas.get()), 603);
    ASSERT_EQ(cairo_image_surface_get_height(canvas.get()), 404);
    int differing = 0, notWhite = 0;
    for (int y = 0; y < 404; ++y)
        for (int x = 0; x < 603; ++x) {
            const auto at = [&](cairo_surface_t* s) {
                return *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                                    y * cairo_image_surface_get_stride(s) + x * 4);
            };
            if (x < 600 && y < 401) differing += at(canvas.get()) != at(tile.get());
            else notWhite += at(canvas.get()) != 0xFFFFFFFFu;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(notWhite, 0);
    // A canvas smaller than the tile leaves the tile's own size.
    auto small = doc->renderPage(0, {612, 792}, {150, 100, 300, 200.5f}, 2, 10, 10);
    ASSERT_TRUE(small);
    EXPECT_TRUE(sameSurfaces(small.get(), tile.get()));
}

TEST(PDFRendererDocument, GlyphsCarryOneCharacterEach) {
    auto doc = Document::open(writePDF(
        "glyphs.pdf", {{.content = testpdf::textAt(72, 700, "AfBxC", "F2") + " " + testpdf::textAt(72, 600, "Hi you")}}));
    auto parser = doc->textParser(0);
    ASSERT_TRUE(parser);
    std::vector<std::string> contents;
    for (const auto& g : parser->glyphs()) contents.push_back(g.content);
    const std::vector<std::string> expected = {"A", "f", "i", "B", "\xF0\x9F\x98\x80", "C", "\n", "H", "i", " ", "y", "o", "u"};
    EXPECT_EQ(contents, expected);
    const auto& g = parser->glyphs();
    // "f" read as "fi" splits the glyph's width; the line break has no width.
    EXPECT_FLOAT_EQ(g[1].frame.maxX(), g[2].frame.minX());
    EXPECT_NEAR(g[1].frame.minX(), g[0].frame.maxX(), 0.01);
    EXPECT_EQ(g[6].frame.width(), 0);
    EXPECT_GT(g[9].frame.width(), 0);
    EXPECT_NEAR(g[0].frame.minX(), 72, 0.5);
    EXPECT_LT(g[0].frame.minY(), 700);
    EXPECT_GT(g[0].frame.maxY(), 715);
    EXPECT_FALSE(doc->textParser(1));
}

// A paper's page turned by its /Rotate reads as the page unturned: the same characters in the
// same order (its left column before its right one), each at the same place on the page.
TEST(PDFRendererDocument, ATurnedPageReadsAsThePageUnturned) {
    std::vector<testpdf::Page> pages;
    for (const int rotate : {0, 90, 180, 270}) pages.push_back({.rotate = rotate, .content = testpdf::twoColumnPaper()});
    auto doc = Document::open(writePDF("turned.pdf", pages));
    const auto unturned = doc->textParser(0);
    ASSERT_TRUE(unturned);
    std::string text;
    for (const auto& g : unturned->glyphs()) text += g.content;
    ASSERT_LT(text.find(testpdf::kPaperLeft.back()), text.find(testpdf::kPaperRight.front())) << text;
    for (int page = 1; page < 4; ++page) {
        SCOPED_TRACE(testing::Message() << "rotate " << doc->pageInfo(page)->rotation);
        const auto parser = doc->textParser(page);
        ASSERT_TRUE(parser);
        std::string turnedText;
        for (const auto& g : parser->glyphs()) turnedText += g.content;
        ASSERT_EQ(turnedText, text);
        const bool quarter = doc->pageInfo(page)->rotation % 180 != 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const graphics::Rect frame = parser->glyphs()[i].frame;
            const graphics::Rect onPage = quarter ? doc->pageInfo(page)->pageRotationTransform.apply(frame) : frame;
            const graphics::Rect expected = unturned->glyphs()[i].frame;
            ASSERT_NEAR(onPage.minX(), expected.minX(), 0.01) << i;
            ASSERT_NEAR(onPage.minY(), expected.minY(), 0.01) << i;
            ASSERT_NEAR(onPage.maxX(), expected.maxX(), 0.01) << i;
            ASSERT_NEAR(onPage.maxY(), expected.maxY(), 0.01) << i;
        }
    }
}

// The words of lines running down, up and upside down beside upright text are parted by spaces
// that span the gap between them, across the line's thickness.
TEST(PDFRendererDocument, SpacesOfSidewaysLinesLieBetweenTheirWords) {
    std::string content = testpdf::twoColumnPaper();
    for (const char* matrix : {"0 -1 1 0 560 500", "0 1 -1 0 40 200", "-1 0 0 -1 400 80"})
        content += std::string(" BT /F1 10 Tf ") + matrix + " Tm (Alpha Bravo) Tj ET";
    auto doc = Document::open(writePDF("sideways.pdf", {{.content = content}}));
    const auto parser = doc->textParser(0);
    ASSERT_TRUE(parser);
    const auto& g = parser->glyphs();
    int lines = 0;
    for (std::size_t i = 0; i + 11 <= g.size(); ++i) {
        std::string word;
        for (std::size_t k = i; k < i + 11; ++k) word += g[k].content;
        if (word != "Alpha Bravo") continue;
        ++lines;
        SCOPED_TRACE(testing::Message() << "line " << lines);
        const graphics::Rect a = g[i + 4].frame, space = g[i + 5].frame, b = g[i + 6].frame;
        const bool down = std::fabs(a.midY() - b.midY()) > std::fabs(a.midX() - b.midX());
        // Along the line: from the end of "Alpha" to the start of "Bravo"; across it: as thick.
        const auto along = [&](const graphics::Rect& r) {
            return down ? std::pair(r.minY(), r.maxY()) : std::pair(r.minX(), r.maxX());
        };
        const auto across = [&](const graphics::Rect& r) {
            return down ? std::pair(r.minX(), r.maxX()) : std::pair(r.minY(), r.maxY());
        };
        const auto [from, to] = along(space);
        EXPECT_GT(to - from, 1);
        const float aNear = along(a).first < along(b).first ? along(a).second : along(a).first;
        const float bNear = along(a).first < along(b).first ? along(b).first : along(b).second;
        EXPECT_NEAR(std::min(from, to), std::min(aNear, bNear), 0.5);
        EXPECT_NEAR(std::max(from, to), std::max(aNear, bNear), 0.5);
        EXPECT_NEAR(across(space).first, across(a).first, 3);
        EXPECT_NEAR(across(space).second, across(a).second, 3);
    }
    EXPECT_EQ(lines, 3);
}

// The text's lines: the glyphs between the zero-width line breaks.
std::vector<std::string> linesOf(const pdfrenderer::TextParser& text) {
    std::vector<std::string> lines(1);
    for (const auto& g : text.glyphs()) {
        if (g.content == "\n" && g.frame.width() == 0)
            lines.emplace_back();
        else
            lines.back() += g.content;
    }
    return lines;
}

// poppler's own text of a page (pdftotext), its lines without the empty ones.
std::vector<std::string> pdftotextLines(const std::string& path, int page) {
    const std::string number = std::to_string(page + 1);
    std::istringstream text(
        testsupport::commandOutput("pdftotext -f " + number + " -l " + number + " '" + path + "' -"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        line.erase(std::remove(line.begin(), line.end(), '\f'), line.end());
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// A page's text is poppler's own text of the page, line for line, however many strings it is
// written in and wherever a word is parted between two of them; a page turned by its /Rotate
// reads as the page upright. None of them is cut short.
TEST(PDFRendererDocument, ThePagesTextIsPopplersOwnWhateverTheNumberOfStrings) {
    struct Case {
        const char* name;
        testpdf::Page page;
        int methods;  // the times "Methods" is written in two strings
    };
    const std::vector<Case> cases = {
        {"2,540 strings, y down in units of 0.75 pt", testpdf::manyStrings(2540, {2000}, 0.75f), 1},
        {"5,100 strings, y down in points", testpdf::manyStrings(5100, {2000, 4001}, 1), 2},
        {"2,540 strings, y up", testpdf::manyStrings(2540, {2000}, 0), 1},
        {"2,540 strings, y down, on a page turned a quarter", testpdf::manyStrings(2540, {2000}, 0.75f, 90), 1},
        {"40 strings", testpdf::manyStrings(40, {20}, 0.75f), 1},
        {"3,000 small words at scattered places", testpdf::scatteredWords(3000), 0},
        {"a paper's two columns", {.content = testpdf::twoColumnPaper()}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second page is the first set upright: poppler's own text of it is the one expected.
        testpdf::Page upright = c.page;
        upright.rotate = 0;
        const std::string path = writePDF("strings.pdf", {c.page, upright});
        auto doc = Document::open(path);
        bool cutShort = true;
        const auto text = doc->textParser(0, &cutShort);
        ASSERT_TRUE(text);
        EXPECT_FALSE(cutShort);
        const std::vector<std::string> lines = linesOf(*text), expected = pdftotextLines(path, 1);
        ASSERT_GT(expected.size(), 1u);
        EXPECT_EQ(lines, expected);
        int methods = 0;
        for (const auto& line : lines)
            for (auto at = line.find("Methods"); at != std::string::npos; at = line.find("Methods", at + 1)) ++methods;
        EXPECT_EQ(methods, c.methods);
    }
}

TEST(PDFRendererDocument, TextOfEveryPageOfALongDocument) {
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < 20; ++i) pages.push_back({.content = testpdf::textAt(72, 700, "Page" + std::to_string(i))});
    auto doc = Document::open(writePDF("long.pdf", pages));
    auto first = doc->textParser(0);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 20; ++i) {
            auto parser = doc->textParser(i);
            ASSERT_TRUE(parser);
            std::string text;
            for (const auto& g : parser->glyphs()) text += g.content;
            EXPECT_EQ(text, "Page" + std::to_string(i));
            const graphics::Rect& p = parser->glyphs()[0].frame;
            ASSERT_EQ(doc->objectsAtPoint(i, {p.midX(), p.midY()}, {.returnTextBlocks = true}).textBlocks.size(), 1u);
        }
    // A parser handed out earlier outlives the cache.
    EXPECT_EQ(first->glyphs().size(), 5u);
}

TEST(PDFRendererDocument, StampsDrawTheirAppearanceIntoTheirBoundingBox) {
    const std::vector<std::string> annots = {
        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] >>",
        "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 130] /AP << /N 6 0 R >> >>",
        "<< /Type /Annot /Subtype /Stamp /F 2 /Rect [300 300 400 330] /AP << /N 6 0 R >> >>",
    };
    auto doc = Document::open(writePDF("stamps.pdf", {{}, {.annots = annots}}));
    EXPECT_TRUE(doc->fileAnnotations(0).empty());
    EXPECT_TRUE(doc->fileAnnotations(2).empty());
    auto stamps = doc->fileAnnotations(1);
    ASSERT_EQ(stamps.size(), 2u);
    EXPECT_EQ(stamps[0].index(), 1);
    EXPECT_EQ(stamps[1].index(), 2);
    EXPECT_EQ(stamps[0].boundingBox(), graphics::Rect(100, 100, 100, 30));

    // A red page in PDF space at scale 2; the blue appearance lands in the moved box only.
    const graphics::RGBA red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    auto context = graphics::Context::makeBitmap({612, 792}, 2);
    context->setFillColor(graphics::Color::rgb(1, 0, 0));
    context->fillRect({0, 0, 612, 792});
    stamps[0].setBoundingBox({300, 500, 200, 60});
    ASSERT_TRUE(stamps[0].draw(*context));
    const auto pixel = [&](float x, float y) { return context->pixel(int(x * 2), int((792 - y) * 2)); };
    EXPECT_EQ(pixel(302, 502), blue);
    EXPECT_EQ(pixel(498, 558), blue);
    EXPECT_EQ(pixel(298, 530), red);
    EXPECT_EQ(pixel(400, 562), red);
    EXPECT_EQ(pixel(150, 115), red);
    // A hidden stamp draws nothing, and its bitmap covers nothing either.
    EXPECT_TRUE(stamps[1].draw(*context));
    EXPECT_EQ(pixel(350, 315), red);

    doc.reset();
    EXPECT_FALSE(stamps[0].draw(*context));
}

// An ink annotation drawn by its appearance, a blue band along the top of its box, into a clip
// over part of it: only that part is drawn, where the whole would put it; a part the band misses
// draws nothing and still counts as drawn. An appearance that shows nothing is drawn too: it is
// the annotation's drawing, as other readers draw it.
TEST(PDFRendererDocument, AFileAnnotationDrawsOnlyThePartInsideTheClip) {
    const std::string path = testsupport::makeTempDirectory("pdf") + "/ink.pdf";
    ASSERT_TRUE(testpdf::write(path, pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 6 0 R] >>",
        "<< /Type /Annot /Subtype /Ink /Rect [100 100 300 300] /InkList [[100 290 300 290]] /AP << /N 5 0 R >> >>",
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [100 100 300 300]", "0 0 1 rg 100 280 200 20 re f"),
        "<< /Type /Annot /Subtype /Ink /Rect [400 100 500 200] /InkList [[400 150 500 150]] /AP << /N 7 0 R >> >>",
        pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [400 100 500 200]", ""),
    })));
    auto doc = Document::open(path);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->fileAnnotations(0).size(), 2u);
    EXPECT_FALSE(doc->fileAnnotation(0, 2));
    auto band = doc->fileAnnotation(0, 0), empty = doc->fileAnnotation(0, 1);
    ASSERT_TRUE(band && empty);
    EXPECT_EQ(band->index(), 0);
    EXPECT_EQ(empty->index(), 1);

    const graphics::RGBA red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    struct Case {
        const char* what;
        std::optional<graphics::Rect> clip;
        bool drawn;
        std::vector<std::pair<graphics::Point, graphics::RGBA>> pixels;
    };
    const Case cases[] = {
        {"whole", std::nullopt, true, {{{150, 290}, blue}, {{295, 285}, blue}, {{150, 250}, red}}},
        {"the top half", graphics::Rect{200, 200, 100, 100}, true, {{{250, 290}, blue}, {{295, 285}, blue}, {{150, 290}, red}}},
        {"the bottom half", graphics::Rect{100, 100, 200, 100}, true, {{{150, 150}, red}}},
        {"outside", graphics::Rect{0, 0, 50, 50}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto context = graphics::Context::makeBitmap({612, 792}, 2);
        context->setFillColor(graphics::Color::rgb(1, 0, 0));
        context->fillRect({0, 0, 612, 792});
        if (c.clip) context->clipToRect(*c.clip);
        EXPECT_EQ(band->draw(*context), c.drawn);
        for (const auto& [at, colour] : c.pixels)
            EXPECT_EQ(context->pixel(int(at.x * 2), int((792 - at.y) * 2)), colour) << at.x << " " << at.y;
    }
    auto context = graphics::Context::makeBitmap({612, 792}, 2);
    EXPECT_TRUE(empty->draw(*context));
    context->clipToRect({400, 100, 50, 100});
    EXPECT_TRUE(empty->draw(*context));
    EXPECT_EQ(context->pixel(900, 1300), (graphics::RGBA{0, 0, 0, 0})) << "nothing painted";
}

// Pages are released after drawing and drawn again on demand, without building a text layout:
// the pixels stay those of poppler's own render of the page.
TEST(PDFRendererDocument, PagesDrawnAgainMatchPopplersOwnRender) {
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < 12; ++i)
        pages.push_back({.content = testpdf::textAt(72, 700, "Page " + std::to_string(i)) + " 0 0 1 rg 100 100 50 50 re f"});
    const std::string path = writePDF("many.pdf", pages);
    auto doc = Document::open(path);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* plain = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    ASSERT_TRUE(plain);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 12; ++i) {
            auto ours = doc->renderPage(i, {612, 792}, {0, 0, 612, 792}, 1.5);
            ASSERT_TRUE(ours);
            const auto theirs = popplersOwnRender(plain, i, 1.5, 918, 1188);
            EXPECT_TRUE(sameSurfaces(ours.get(), theirs.get())) << "page " << i << " round " << round;
            EXPECT_GT(darkPixels(ours.get()), 0);
        }
    g_object_unref(plain);
    EXPECT_EQ(doc->textParser(11)->glyphs().size(), 7u);
}

// A PDF of `pages` pages of text set in a Type 1 font whose program is embedded once, behind a
// filter, and shared by every page (as typeset manuals are); empty when the font is missing.
std::string pagesInEmbeddedType1Font(const std::string& path, int pages) {
    const std::string font = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular";
    const std::string program = testsupport::readFile(font + ".t1");
    const std::string metrics = testsupport::readFile(font + ".afm");
    const std::size_t clear = program.find("eexec");
    const std::size_t trailer = program.find("0000000000");
    if (clear == std::string::npos || trailer == std::string::npos) return {};
    const std::size_t length1 = program.find_first_not_of("\r\n", clear + 5);
    std::string widths;
    for (int code = 32; code <= 126; ++code) {
        const std::size_t at = metrics.find("C " + std::to_string(code) + " ; WX ");
        widths += (at == std::string::npos ? "0" : std::to_string(std::atoi(metrics.c_str() + at + 10 + (code > 99)))) + " ";
    }
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : program) encoded += {hex[c >> 4], hex[c & 15]};
    encoded += ">";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FirstChar 32 /LastChar 126 /Widths [" +
            widths + "] /FontDescriptor 4 0 R >>",
        "<< /Type /FontDescriptor /FontName /NimbusRoman-Regular /Flags 34 /FontBBox [-168 -281 1000 924] "
        "/ItalicAngle 0 /Ascent 683 /Descent -217 /CapHeight 662 /StemV 84 /FontFile 5 0 R >>",
        pdfobjects::stream("/Filter /ASCIIHexDecode /Length1 " + std::to_string(length1) + " /Length2 " +
                               std::to_string(trailer - length1) + " /Length3 " + std::to_string(program.size() - trailer),
                           encoded)};
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        std::string content = "BT /F1 11 Tf 14 TL 72 740 Td ";
        for (int line = 0; line < 40; ++line)
            content += "(Page " + std::to_string(page + 1) + ", line " + std::to_string(line + 1) +
                       ": sphinx of black quartz, judge my vow.) '\n";
        content += "ET";
        kids += std::to_string(objects.size() + 1) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " + std::to_string(objects.size() + 2) + " 0 R >>");
        objects.push_back(pdfobjects::stream("", content));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::ofstream(path, std::ios::binary) << pdfobjects::assemble(objects);
    return path;
}

// The renderer decodes such font programs once for the whole document: pages drawn after the
// first must still match poppler's own drawing pixel for pixel, in two rounds and out of order.
TEST(PDFRendererDocument, PagesSharingAnEmbeddedType1FontMatchPopplersOwnRender) {
    constexpr int kPages = 6;
    const std::string path =
        pagesInEmbeddedType1Font(testsupport::makeTempDirectory("type1") + "/typeset.pdf", kPages);
    ASSERT_FALSE(path.empty()) << "the Type 1 font of fonts-urw-base35 is missing";
    auto doc = Document::open(path);
    ASSERT_EQ(doc->pageCount(), kPages);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* plain = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    ASSERT_TRUE(plain);
    for (int round = 0; round < 2; ++round)
        for (int i : {0, 3, 1, 5, 2, 4}) {
            auto ours = doc->renderPage(i, {612, 792}, {0, 0, 612, 792}, 1.25);
            ASSERT_TRUE(ours);
            const auto theirs = popplersOwnRender(plain, i, 1.25, 765, 990);
            EXPECT_GT(darkPixels(ours.get()), 10000) << "page " << i;
            EXPECT_TRUE(sameSurfaces(ours.get(), theirs.get())) << "page " << i << " round " << round;
        }
    g_object_unref(plain);
    // The text still comes from the same font.
    EXPECT_NE(doc->textParser(3)->glyphs().size(), 0u);
}

// The first drawing hands the document over to the drawing library's own parse of the bytes:
// text, boxes and decoded fonts read before it hold after it, and pages still match poppler's
// own drawing.
TEST(PDFRendererDocument, WhatWasReadBeforeTheFirstDrawingHoldsAfterIt) {
    const std::string path = pagesInEmbeddedType1Font(testsupport::makeTempDirectory("type1") + "/handover.pdf", 2);
    ASSERT_FALSE(path.empty()) << "the Type 1 font of fonts-urw-base35 is missing";
    auto doc = Document::open(path);
    const auto before = doc->textParser(1);
    const auto info = doc->pageInfo(1);
    ASSERT_TRUE(before && info);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* plain = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    ASSERT_TRUE(plain);
    for (int i : {1, 0}) {
        auto ours = doc->renderPage(i, {612, 792}, {0, 0, 612, 792}, 1);
        ASSERT_TRUE(ours);
        EXPECT_TRUE(sameSurfaces(ours.get(), popplersOwnRender(plain, i, 1, 612, 792).get())) << "page " << i;
    }
    g_object_unref(plain);
    const auto after = doc->textParser(1);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->glyphs().size(), before->glyphs().size());
    for (std::size_t i = 0; i < after->glyphs().size(); ++i) {
        EXPECT_EQ(after->glyphs()[i].content, before->glyphs()[i].content);
        EXPECT_EQ(after->glyphs()[i].frame, before->glyphs()[i].frame);
    }
    EXPECT_EQ(doc->pageInfo(1)->rotatedPageRect, info->rotatedPageRect);
}

// poppler-glib leaks the cell of a tiling pattern that paints through a soft mask each time it
// draws one; such pages are drawn another way (the leak checker of the test build would see it).
TEST(PDFRendererDocument, TilingPatternsWithSoftMasksDrawWithoutLeaking) {
    const std::string cell = "/G1 gs 1 0 0 rg 0 0 100 100 re f";
    const std::string mask = "0.2 g 0 0 50 100 re f 1 g 50 0 50 100 re f";
    const std::string content = "/Pattern cs /P1 scn 0 0 400 400 re f";
    using pdfobjects::stream;
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
        "/Resources << /Pattern << /P1 5 0 R >> >> >>",
        stream("", content),
        stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 100] /XStep 100 /YStep 100 "
               "/Resources << /ExtGState << /G1 << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>",
               cell),
        stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >>", mask)};
    const std::string file = pdfobjects::assemble(objects);
    const std::string path = testsupport::makeTempDirectory("pdf") + "/pattern.pdf";
    ASSERT_TRUE(testpdf::write(path, file));

    // Through the mask the left half of each cell is red at 20 %, the right half full red, as
    // poppler-glib draws it (not asked here: it would leak).
    auto doc = Document::open(path);
    auto ours = doc->renderPage(0, {400, 400}, {0, 0, 400, 400}, 1);
    ASSERT_TRUE(ours);
    auto near = [&](int x, int y, int r, int g, int b) {
        const uint32_t p = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(ours.get()) +
                                                              y * cairo_image_surface_get_stride(ours.get()) + x * 4);
        return std::abs(int(p >> 16 & 0xFF) - r) <= 3 && std::abs(int(p >> 8 & 0xFF) - g) <= 3 &&
               std::abs(int(p & 0xFF) - b) <= 3;
    };
    for (int cellX = 0; cellX < 400; cellX += 100)
        for (int y : {10, 150, 390}) {
            EXPECT_TRUE(near(cellX + 25, y, 255, 204, 204)) << cellX << " " << y;
            EXPECT_TRUE(near(cellX + 75, y, 255, 0, 0)) << cellX << " " << y;
        }
}

namespace {

}  // namespace

// Each font that cannot be loaded is told once per file, however many documents open it and
// however often it is drawn, under the name the document was given (the file's own by default).
TEST(PDFRendererDocument, EachFontThatCannotBeLoadedIsToldOncePerFileByName) {
    const std::string folder = testsupport::makeTempDirectory("fonts");
    // Told once per content in the process: a comment makes this test's files its own.
    const std::string own = "% " + folder + "\n";
    ASSERT_TRUE(testpdf::write(folder + "/first.pdf", testpdf::brokenFonts({"Brokenone", "Brokentwo", "Brokenthree"}) + own));
    ASSERT_TRUE(testpdf::write(folder + "/Document.pdf", testpdf::brokenFonts({"Brokenface"}) + own));
    const std::string said = testsupport::standardErrorOf([&] {
        for (const auto& [file, name] : std::vector<std::pair<std::string, std::string>>{
                 {"first.pdf", ""}, {"first.pdf", "Again"}, {"Document.pdf", "My report"}}) {
            auto doc = Document::open(folder + "/" + file);
            ASSERT_TRUE(doc->isValid());
            if (!name.empty()) doc->setDisplayName(name);
            // Opened, drawn whole, zoomed in twice and drawn as vectors: the fonts fail each time.
            for (double scale : {1.0, 2.0, 4.0}) {
                auto tile = doc->renderPage(0, {612, 792}, {0, 0, 612, 792}, scale);
                ASSERT_TRUE(tile);
                if (scale == 1.0) EXPECT_GT(darkPixels(tile.get()), 0) << "Helvetica's text is drawn";
                doc->clearCaches();
            }
            pdfrenderer::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 612, 792));
            cairo_t* cr = cairo_create(surface.get());
            EXPECT_TRUE(doc->drawPage(0, cr));
            cairo_destroy(cr);
        }
    });
    EXPECT_EQ(said.find("some font thing failed"), std::string::npos) << said;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(said.substr(at, end - at));
    std::sort(lines.begin(), lines.begin() + std::min<std::size_t>(lines.size(), 3));
    auto line = [](const std::string& file, const std::string& font) {
        return "lumora-pro: " + file + ": the font \"" + font + "\" on page 1 could not be loaded; text set in it is left out";
    };
    EXPECT_EQ(lines, (std::vector<std::string>{line("first.pdf", "Brokenone"), line("first.pdf", "Brokenthree"),
                                               line("first.pdf", "Brokentwo"), line("My report", "Brokenface")}))
        << said;
}
