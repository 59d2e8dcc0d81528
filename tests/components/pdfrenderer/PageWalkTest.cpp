/*
 * Builds small PDFs in memory, writes each to disk, and compares two lists of their pages: the one
 * Document::walkPages reports and the one gathered from poppler's Catalog and Page objects. The
 * lists must agree entry by entry, in order, including places where no page could be read. Equal
 * lists cannot show who read the tree, so walkPageTree is then called directly on the same file,
 * and whether it returns a value is checked against the case's flag.
 */
#include "components/pdfrenderer/PageWalk.h"

#include <gtest/gtest.h>

#include <Catalog.h>
#include <PDFDoc.h>
#include <Page.h>
#include <goo/GooString.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "components/pdfrenderer/FileBytes.h"
#include "support/TestSupport.h"
#include "tests/support/PDFObjects.h"

using pdfrenderer::Document;

namespace {

// What poppler's own page objects say of every page, as the walk reports pages.
std::vector<std::optional<Document::PageEntry>> popplersPages(const std::string& path) {
    // Comes before the PDFDoc, since poppler's documents rely on its global parameters being set
    // up.
    pdfrenderer::holdPopplerGlobals();
    PDFDoc doc(std::make_unique<GooString>(path));
    std::vector<std::optional<Document::PageEntry>> pages;
    // Turns two corners into an origin and a size: x from 10 to 110.5 becomes x 10, width 100.5.
    // The subtraction is done in double and narrowed to float afterwards.
    const auto rect = [](const PDFRectangle* r) {
        return graphics::Rect(float(r->x1), float(r->y1), float(r->x2 - r->x1), float(r->y2 - r->y1));
    };
    // Poppler numbers pages from 1. A document that did not open gives an empty list.
    for (int i = 1; doc.isOk() && i <= doc.getNumPages(); ++i) {
        Page* page = doc.getCatalog()->getPage(i);
        const Ref* ref = page ? doc.getCatalog()->getPageRef(i) : nullptr;
        // An unreadable page still takes its place as an empty entry, so later pages keep their
        // index when compared with the walk.
        if (!page || !ref) {
            pages.emplace_back();
            continue;
        }
        pages.push_back(
            Document::PageEntry{ref->num, ref->gen, rect(page->getMediaBox()), rect(page->getCropBox()), page->getRotate()});
    }
    return pages;
}

// Two missing pages match, a missing and a present one do not. Boxes are compared with no
// tolerance here.
bool sameEntry(const std::optional<Document::PageEntry>& a, const std::optional<Document::PageEntry>& b) {
    if (!a || !b) return !a && !b;
    return a->num == b->num && a->gen == b->gen && a->mediaBox == b->mediaBox && a->cropBox == b->cropBox &&
           a->rotation == b->rotation;
}

}  // namespace

// Page trees whose pages the walk reads itself (from the bytes or through poppler's objects)
// and trees it leaves to poppler's pages: either way, Document::walkPages reports what
// poppler's own page objects say of every page.
TEST(PDFRendererPageWalk, PagesMatchPopplersOwnPageObjects) {
    const std::string content = "1 0 0 RG 0 0 m 10 10 l S";
    // Objects: 1 catalog, 2 the root of the pages, 3 a content stream, then the case's own.
    const auto file = [&](const std::string& root, const std::vector<std::string>& more) {
        // An object's number is its place in this list, so the first entry of `more` is object 4.
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", root,
                                            pdfobjects::stream("", content)};
        objects.insert(objects.end(), more.begin(), more.end());
        return pdfobjects::assemble(objects);
    };
    // Left without its closing ">>" so that each case can add keys. /Parent is 2 even for a page
    // listed under inner node 5, where inheriting down /Kids gives a turn of 180 and up /Parent
    // 90.
    const std::string page = "<< /Type /Page /Parent 2 0 R /Contents 3 0 R";
    const struct {
        const char* name;
        std::string pdf;
        bool walkedItself;
    } cases[] = {
        {"own boxes and turns",
         file("<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
              {page + " /MediaBox [0 0 200 300] >>", page + " /MediaBox [10 20 110.5 -40] /Rotate -90 >>",
               page + " /MediaBox [0 0 300 200] /Rotate 450 >>"}),
         true},
        {"inherited through a node, a page listed twice",
         file("<< /Type /Pages /Kids [4 0 R 5 0 R 4 0 R] /Count 3 /MediaBox [0 0 500 400] /Rotate 90 >>",
              {page + " >>", "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R] /Count 1 /Rotate 180 >>",
               page + " /MediaBox [0 0 50 60] >>"}),
         true},
        {"values through references, a real turn, a dictionary without kids",
         file("<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
              {page + " /MediaBox 7 0 R /Rotate 8 0 R >>", page + " /MediaBox [0 0 100 100] /Rotate 90.0 >>",
               "<< /Type /Pages /Parent 2 0 R /MediaBox [0 0 70 80] /Contents 3 0 R >>", "[0 0 400 100]", "270"}),
         true},
        {"a crop box", file("<< /Type /Pages /Kids [4 0 R] /Count 1 >>", {page + " /MediaBox [0 0 200 300] /CropBox [10 10 100 100] >>"}), false},
        {"an all-zero media box", file("<< /Type /Pages /Kids [4 0 R] /Count 1 >>", {page + " /MediaBox [0 0 0 0] >>"}), false},
        {"contents of the wrong kind", file("<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>", {page + " /MediaBox [0 0 200 300] >>", "<< /Type /Page /Parent 2 0 R /Contents 12 >>"}), false},
        {"a kid that is no reference", file("<< /Type /Pages /Kids [4 0 R 7] /Count 2 >>", {page + " >>"}), false},
        {"a count poppler does not find", file("<< /Type /Pages /Kids [4 0 R] /Count 3 >>", {page + " >>"}), false},
    };
    const std::string folder = testsupport::makeTempDirectory("walk");
    for (const auto& c : cases) {
        const std::string path = folder + "/walk.pdf";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the readers open the path, which every case overwrites.
        std::ofstream(path, std::ios::binary) << c.pdf;
        const auto expected = popplersPages(path);
        auto document = Document::open(path);
        ASSERT_TRUE(document) << c.name;
        std::vector<std::optional<Document::PageEntry>> walked;
        document->walkPages([&](int, const std::optional<Document::PageEntry>& entry) { walked.push_back(entry); });
        // Stops here on a mismatch, as the loop below indexes both lists by the same number.
        ASSERT_EQ(walked.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < walked.size(); ++i) EXPECT_TRUE(sameEntry(walked[i], expected[i])) << c.name << " page " << i;

        // Whether the walk read the tree itself or left it to poppler's pages.
        const auto bytes = pdfrenderer::FileBytes::read(path);
        ASSERT_TRUE(bytes);
        PDFDoc doc(std::make_unique<GooString>(path));
        // Fails in both directions: a tree taken on when it should be left to poppler is an error
        // even if the pages matched.
        EXPECT_EQ(pdfrenderer::walkPageTree(doc, {bytes->data(), bytes->size()}).has_value(), c.walkedItself) << c.name;
    }
}
