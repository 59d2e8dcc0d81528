#include "editing/builder/ZELAnnotationBuilder.h"

#include <gtest/gtest.h>

#include "PDFEngines/ZELDisplayEngine.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Values.h"
#include "store/DocumentModel.h"
#include "support/TestSupport.h"

using graphics::Rect;
using B = ZELAnnotationBuilder;

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Entries that are not numbers are skipped, and a value that is no array gives an empty vector. A
// missing key therefore looks the same as an empty array, which is why presence is checked
// separately where it matters.
std::vector<float> numbers(const foundation::ObjectPtr& value) {
    std::vector<float> out;
    if (auto array = foundation::cast<foundation::Array>(value))
        for (std::size_t i = 0; i < array->count(); ++i)
            if (auto n = array->objectAtIndexAs<foundation::Number>(i)) out.push_back(n->floatValue());
    return out;
}

std::string text(const ZELPDFAnnotation& annotation, std::string_view key) {
    const std::string* value = foundation::textOf(annotation.objectForKey(key));
    return value ? *value : "<none>";
}

std::string nameOf(const ZELPDFAnnotation& annotation, std::string_view key) {
    auto value = foundation::cast<ZELNameObject>(annotation.objectForKey(key));
    return value ? value->content() : "<none>";
}

}  // namespace

TEST(AnnotationBuilder, SelectionRectanglesMergeByLine) {
    // Rectangles are x, y, width, height. In the first case A and B join to {0, 0, 22, 11}, which
    // C (x from 20, y from 2) overlaps, giving {0, 0, 32, 12}. In the second the lines share only
    // y 20 to 21, one unit of ten, and must stay apart.
    const struct {
        const char* name;
        std::vector<Rect> rects;
        std::vector<Rect> merged;
    } cases[] = {
        // C does not reach A; it is compared with A ∪ B.
        {"one line of three words", {{0, 0, 12, 10}, {10, 1, 12, 10}, {20, 2, 12, 10}}, {{0, 0, 32, 12}}},
        {"two lines overlapping a little", {{0, 20, 50, 10}, {0, 11, 50, 10}}, {{0, 20, 50, 10}, {0, 11, 50, 10}}},
        {"side by side, only touching", {{0, 0, 10, 10}, {10, 0, 10, 10}}, {{0, 0, 10, 10}, {10, 0, 10, 10}}},
        {"one rectangle", {{5, 5, 1, 1}}, {{5, 5, 1, 1}}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole vectors are compared, so the order of the merged rectangles counts as well as
        // their values.
        EXPECT_EQ(B::mergedSelectionRects(c.rects), c.merged);
    }
    // Each rectangle gives x, y+h, x+w, y+h, x, y, x+w, y.
    const Rect r{10, 20, 30, 40};
    // For r the left and right edges are 10 and 40, the bottom and top 20 and 60. The order is
    // upper left, upper right, lower left, lower right, not a walk around the outline.
    EXPECT_EQ(numbers(B::getQuadPoint(std::vector<Rect>{r})), (std::vector<float>{10, 60, 40, 60, 10, 20, 40, 20}));
    // The bound is the union written as two corners: x runs from 0 to 40 and y from 0 to 60.
    EXPECT_EQ(numbers(B::getRectBoundSelectText(std::vector<Rect>{r, {0, 0, 5, 5}})), (std::vector<float>{0, 0, 40, 60}));
}

TEST(AnnotationBuilder, EveryToolGetsTheBaseAndItsOwnKeys) {
    const auto red = graphics::Color::rgb(1, 0, 0);
    const Rect box{10, 20, 100, 50};

    // Without a colour the annotation gets no C, yet its default appearance string still names
    // red, so the text has a colour to be drawn in.
    auto freeText = B::textAnnotationWithRect(box, std::nullopt, 2, "hello");
    EXPECT_TRUE(freeText->isNew());
    EXPECT_EQ(nameOf(*freeText, "Type"), "Annot");
    EXPECT_EQ(nameOf(*freeText, "Subtype"), "FreeText");
    // Rect holds corners rather than a size: 10 + 100 = 110 and 20 + 50 = 70.
    EXPECT_EQ(numbers(freeText->objectForKey("Rect")), (std::vector<float>{10, 20, 110, 70}));
    EXPECT_FALSE(freeText->objectForKey("C"));
    EXPECT_EQ(text(*freeText, "DA"), "1 0 0 rg /Helv 12 Tf");
    EXPECT_EQ(text(*freeText, "Contents"), "hello");
    EXPECT_EQ(text(*freeText, "CreationDate"), text(*freeText, "M"));
    // Rules out the case where the line above passes because both dates are missing, and pins the
    // "D:" prefix of PDF dates.
    EXPECT_EQ(text(*freeText, "CreationDate").rfind("D:", 0), 0u);
    EXPECT_NE(text(*freeText, "T"), "<none>");
    auto bs = foundation::cast<foundation::Dictionary>(freeText->objectForKey("BS"));
    ASSERT_TRUE(bs);
    // The single number is wrapped in an array so that numbers() can read it.
    EXPECT_EQ(numbers(foundation::Array::make({bs->objectForKey("W")})), std::vector<float>{2});

    EXPECT_EQ(nameOf(*B::freeTextCalloutAnnotationWithRect(box, red, 1, ""), "IT"), "FreeTextCallout");

    // L keeps the direction from start to end, while Rect is sorted into lower left and upper
    // right: x 50 and 10 become 10 and 50. The line width of 3 does not widen Rect.
    auto line = B::lineAnnotationWithStartPoint({50, 10}, {10, 40}, red, 3);
    EXPECT_EQ(numbers(line->objectForKey("L")), (std::vector<float>{50, 10, 10, 40}));
    EXPECT_EQ(numbers(line->objectForKey("Rect")), (std::vector<float>{10, 10, 50, 40}));
    EXPECT_EQ(numbers(line->objectForKey("C")), (std::vector<float>{1, 0, 0}));

    // No stroke exists yet, so Rect is all zeros, but InkList is already there as an array.
    auto ink = B::inkAnnotationWithColor(red, 1);
    EXPECT_EQ(numbers(ink->objectForKey("Rect")), (std::vector<float>{0, 0, 0, 0}));
    ASSERT_TRUE(foundation::cast<foundation::Array>(ink->objectForKey("InkList")));
    EXPECT_FALSE(B::eraseAnnotation()->objectForKey("C"));
    EXPECT_EQ(nameOf(*B::lassoAnnotation(), "Subtype"), "LassoInk");

    // With no page there is no selection to cover: Rect is zero and QuadPoints is left out, while
    // rotation and the default highlight colour are still set.
    auto markup = B::highlightAnnotationInPage(nullptr);
    EXPECT_EQ(numbers(markup->objectForKey("Rect")), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(numbers(foundation::Array::make({markup->objectForKey("Rotate")})), std::vector<float>{0});
    EXPECT_FALSE(markup->objectForKey("QuadPoints"));
    EXPECT_EQ(numbers(markup->objectForKey("C")), (std::vector<float>{0.81f, 0.96f, 0.65f}));
    EXPECT_EQ(numbers(foundation::Array::make({B::markupAnnotationWithRotate(90, red, "Underline")->objectForKey("Rotate")})),
              std::vector<float>{90});

    // A note of its own is yellow; a reply, made by passing a parent, carries no colour.
    EXPECT_EQ(numbers(B::noteAnnotationWithRect(box, "n")->objectForKey("C")), (std::vector<float>{1, 1, 0}));
    auto parent = ZELIndirectObject::make(7, 0, foundation::Dictionary::make());
    parent->setObjectID("PARENT-ID");
    auto reply = B::noteAnnotationWithRect(Rect::zero(), "re", parent);
    EXPECT_FALSE(reply->objectForKey("C"));
    // The reply points at its parent by number and object ID only. The parent was made with a
    // dictionary, but the reference holds no object data, so the parent's content is not carried
    // inside the reply.
    auto irt = foundation::cast<ZELIndirectObject>(reply->objectForKey("IRT"));
    ASSERT_TRUE(irt);
    EXPECT_EQ(irt->objectID(), "PARENT-ID");
    EXPECT_EQ(irt->num(), 7);
    EXPECT_FALSE(irt->objectData());

    EXPECT_EQ(nameOf(*B::stampAnnotationWithRect(box, red, "Approved"), "Name"), "Approved");
    // A null image still gives a complete custom stamp with its name, and no colour.
    auto custom = B::customStampAnnotationWithRect(box, nullptr);
    EXPECT_EQ(nameOf(*custom, "Name"), "CustomStamp");
    EXPECT_FALSE(custom->objectForKey("C"));
    EXPECT_EQ(nameOf(*B::soundAnnotationWithRect(box, red, "Speaker"), "Name"), "Speaker");
    EXPECT_EQ(nameOf(*B::polyLineAnnotationWithColor(red, 1), "Subtype"), "PolyLine");
    // With both null arguments the optional keys are left out altogether instead of being stored
    // empty.
    auto link = B::linkAnnotationWithRect(box, nullptr, nullptr, red, 1);
    EXPECT_FALSE(link->objectForKey("A"));
    EXPECT_FALSE(link->objectForKey("QuadPoints"));
}

namespace {

class BuilderOnPage : public ::testing::Test {
protected:
    // The PDF must be on disk before the engine and the document open it. A failed ASSERT here
    // ends the setup, and GoogleTest then skips the test body, so the tests can use page without
    // checking it.
    void SetUp() override {
        const std::string folder = testsupport::makeTempDirectory("builder");
        const std::string path = folder + "/Document.pdf";
        ASSERT_TRUE(testpdf::write(path, testpdf::build({{.content = testpdf::textAt(72, 700, "Hello world of text")}})));
        engine = std::make_unique<ZELDisplayEngine>(path);
        glyphsText = engine->extractTextFromPage(0, "\n", &glyphs);
        context = data::Context::makeWithStore(
            data::PersistentStore::open(folder + "/Document.sqlite", store::documentModel()));
        document = ZELPDFDocument::make(path, context);
        ASSERT_TRUE(document);
        page = document->loadPage(0);
        ASSERT_TRUE(page);
    }

    // Aims at the centre of the word's second glyph, so the word needs at least two letters. For
    // "world", found at index 6, that is glyph 7. A word not in the text gives npos, and npos + 1
    // wraps to 0, so the first glyph is used and the comparison reports it. The ASSERT leaves only
    // this helper, not the calling test.
    void selectWord(const std::string& word) {
        const Rect r = glyphs[glyphsText.find(word) + 1];
        page->selectWordAtPoint({r.midX(), r.midY()});
        ASSERT_EQ(page->extractSelectionText(), word);
    }

    std::unique_ptr<ZELDisplayEngine> engine;
    std::string glyphsText;
    // Glyph boxes in step with glyphsText: the index of a character in the text is the index of
    // its box.
    std::vector<Rect> glyphs;
    std::shared_ptr<data::Context> context;
    std::shared_ptr<ZELPDFDocument> document;
    std::shared_ptr<ZELPDFPage> page;
};

}  // namespace

TEST_F(BuilderOnPage, MarkupCoversTheSelectionAndExtendMergesOverlappingMarkupsWithTheirThreads) {
    selectWord("world");
    auto first = B::highlightAnnotationInPage(page);
    // Read before the selection changes, as the expected values come from the same live selection
    // that the highlight was built from.
    const auto selection = B::getRectsFromPage(*page);
    EXPECT_EQ(numbers(first->objectForKey("QuadPoints")), numbers(B::getQuadPoint(selection)));
    EXPECT_EQ(numbers(first->objectForKey("Rect")), numbers(B::getRectBoundSelectText(selection)));
    // An older highlight of another colour with a note and a reply.
    first->setObject(foundation::Array::make({foundation::real(0), foundation::real(0), foundation::real(1)}), "C");
    first->setObject(foundation::str("old note"), "Contents");
    page->addAnnotation(first);
    // The reply is built from the reference of a highlight already on the page, so that the page
    // can find it as part of that highlight's thread.
    auto reply = B::noteAnnotationWithRect(Rect::zero(), "a reply", first->annotRef());
    page->addAnnotation(reply);
    ASSERT_EQ(page->loadCommentForAnnotation(first).size(), 1u);

    // The selection grows over "world of"; Extend merges the old highlight into one new one.
    page->selectUpToWordAtPoint({glyphs[glyphsText.find("of")].midX(), glyphs[glyphsText.find("of")].midY()});
    // Makes sure the grown selection really meets the old highlight; otherwise the merge below
    // would have nothing to take in.
    ASSERT_TRUE(page->isOverlapSelectionMarkupAnnotation("Highlight", page->markupAnnotations()));
    B::AnnotationList merged, created;
    auto extended = B::extendHighlightAnnotationInPage(page, merged, &created);
    ASSERT_TRUE(extended);
    // Receives what the merge replaced, the highlight first and its reply after it.
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], first);
    EXPECT_EQ(merged[1], reply);
    // Blue comes from the old highlight. The builder's default highlight colour would show that
    // nothing was carried over.
    EXPECT_EQ(numbers(extended->objectForKey("C")), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(text(*extended, "Contents"), "old note");
    const auto markups = page->markupAnnotations();
    // The old highlight has left the page, so the selected text is not marked twice.
    ASSERT_EQ(markups.size(), 1u);
    EXPECT_EQ(markups[0], extended);
    const auto thread = page->loadCommentForAnnotation(extended);
    ASSERT_EQ(thread.size(), 1u);
    EXPECT_EQ(text(*thread[0], "Contents"), "a reply");
    // The moved reply is reported as made by the merge, so undo can take it off again.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], thread[0]);
    // Checked by containment, since the new bound also takes in "of" and is larger than the old
    // one.
    const Rect bound = ZELRectFromPDFArray(foundation::cast<foundation::Array>(extended->objectForKey("Rect")));
    EXPECT_TRUE(bound.contains(ZELRectFromPDFArray(foundation::cast<foundation::Array>(first->objectForKey("Rect")))));

    // Without a page nothing is built.
    B::AnnotationList none;
    EXPECT_FALSE(B::extendUnderlineAnnotationInPage(nullptr, none));
    EXPECT_TRUE(none.empty());
}

TEST_F(BuilderOnPage, SignatureIsATenthOfThePageWideAndCentredOnTheTouch) {
    // Stored by the signature pad: 300 x 100 in pad coordinates (y down).
    auto stored = B::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 1), 2);
    stored->setObject(ZELPDFArrayFromRect({0, 0, 300, 100}), "Rect");
    stored->setObject(foundation::Array::make({foundation::Array::make(
                          {foundation::real(0), foundation::real(0), foundation::real(300), foundation::real(100)})}),
                      "InkList");
    const graphics::Point touch{200, 300};
    // The ink keeps the colour and width it was drawn with, whatever the caller asks.
    auto placed = B::signatureAnnotationWithTouchPoint(touch, graphics::Color::rgb(1, 0, 0), 5, stored->saveAnnotation(), page);
    EXPECT_EQ(numbers(placed->objectForKey("C")), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(placed->borderWidth(), 2);
    const Rect rect = ZELRectFromPDFArray(foundation::cast<foundation::Array>(placed->objectForKey("Rect")));
    // A tenth of the 612-unit page width is 61.2, and the 300 x 100 proportions give 61.2 * 100 /
    // 300 = 20.4. Centred on (200, 300), the rectangle runs from (169.4, 289.8) to (230.6, 310.2).
    EXPECT_NEAR(rect.width(), 61.2, 0.01);
    EXPECT_NEAR(rect.height(), 20.4, 0.01);
    EXPECT_NEAR(rect.midX(), touch.x, 0.01);
    EXPECT_NEAR(rect.midY(), touch.y, 0.01);
    // The pad's first point (top left) lands at the rectangle's top left on the page (y up).
    const auto points = numbers(foundation::cast<foundation::Array>(placed->objectForKey("InkList"))->objectAtIndex(0));
    ASSERT_EQ(points.size(), 4u);
    // The y axis is turned over: pad point (0, 0) lands at (169.4, 310.2) and (300, 100) at
    // (230.6, 289.8).
    EXPECT_NEAR(points[0], rect.minX(), 0.01);
    EXPECT_NEAR(points[1], rect.maxY(), 0.01);
    EXPECT_NEAR(points[2], rect.maxX(), 0.01);
    EXPECT_NEAR(points[3], rect.minY(), 0.01);

    // Without signature data the plain ink comes back; a signature of no width stays as stored.
    EXPECT_EQ(numbers(B::signatureAnnotationWithTouchPoint(touch, std::nullopt, 1, nullptr, page)->objectForKey("Rect")),
              (std::vector<float>{0, 0, 0, 0}));
    // A width of 0 has no proportion to scale by, so the stored rectangle must come back unmoved,
    // even with a touch point given.
    stored->setObject(ZELPDFArrayFromRect({0, 0, 0, 100}), "Rect");
    auto flat = B::signatureAnnotationWithTouchPoint(touch, std::nullopt, 1, stored->saveAnnotation(), page);
    EXPECT_EQ(numbers(flat->objectForKey("Rect")), (std::vector<float>{0, 0, 0, 100}));
}
