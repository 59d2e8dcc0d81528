/*
 * Pins down how ZELPDFAnnotation turns a PDF annotation dictionary into values and back. Setters
 * are judged by the exact entries they leave, getters by what they read from entries written by
 * those setters or built by hand. Tests get an annotation from fromFile, withSubtype or
 * makeWithSubtype, act on it and compare the text from pdf(), so entry order and integer or float
 * kind count as well as the values. Tests share no state, but within one the steps often build on
 * the same annotation and its change flag, so their order matters. FakePage supplies the page side
 * for replies and appearance drawing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELObjectExtension.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/annotation/ZELPDFAnnotationPage.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"

namespace {

using namespace foundation;
using graphics::Color;

// PDF tells names from strings: this one prints as /Text, while str("Text") prints as (Text).
// Tests mix the two on purpose where the kind of value matters.
ObjectPtr name(std::string text) { return ZELNameObject::make(std::move(text)); }

// An annotation as read from a file: object 12 with the given dictionary.
std::shared_ptr<ZELPDFAnnotation> fromFile(DictionaryPtr dictionary) {
    // The number 12 and the ID are fixed, and later expectations name both. Each annotation built
    // here has the same identity, so tests that need a different one must set it themselves.
    auto object = ZELIndirectObject::make(12, 0, std::move(dictionary));
    object->setObjectID("OBJ-12");
    return ZELPDFAnnotation::makeWithAnnot(object);
}

// Builds a new dictionary on each call, so edits made to one annotation cannot reach another of
// the same subtype.
std::shared_ptr<ZELPDFAnnotation> withSubtype(const std::string& subtype) {
    return fromFile(Dictionary::make({{"Type", name("Annot")}, {"Subtype", name(subtype)}}));
}

// The value written in PDF syntax, with each number's kind: 2 is an integer, 2f a float.
std::string pdf(const ObjectPtr& value) {
    // A missing key comes back as a null pointer. Giving it a text of its own lets a failed
    // comparison print instead of crashing.
    if (!value) return "<none>";
    if (auto n = std::dynamic_pointer_cast<Number>(value)) {
        std::ostringstream out;
        // integer(2) gives 2, real(2) gives 2f, and a number that is neither kind gets a question
        // mark. The stream's default six significant digits hide float rounding: 0.8f widened to
        // double still prints as 0.8.
        out << n->doubleValue() << (ZELExtension::isFloat(value) ? "f" : ZELExtension::isInt(value) ? "" : "?");
        return out.str();
    }
    if (auto a = std::dynamic_pointer_cast<Array>(value)) {
        std::string s = "[";
        // A size above 1 means an item already follows the bracket, so the space goes between
        // items only: [6f 2f 0f], and [] for an empty array.
        for (const auto& item : *a) s += (s.size() > 1 ? " " : "") + pdf(item);
        return s + "]";
    }
    if (auto d = std::dynamic_pointer_cast<Dictionary>(value)) {
        std::string s = "<<";
        // Entries are printed in the dictionary's own iteration order, and the expected texts
        // depend on it: /Type before /Subtype, and /S, /D, /W in a border style.
        for (const auto& [key, item] : *d) s += " /" + key + " " + pdf(item);
        return s + " >>";
    }
    if (std::dynamic_pointer_cast<ZELNameObject>(value)) return value->description();
    if (auto t = std::dynamic_pointer_cast<String>(value)) return "(" + t->value() + ")";
    return value->description();
}

// A page whose answers the test sets and whose calls it can inspect. The replies are read at each
// call, so a test may add some after the page has been attached to an annotation.
class FakePage : public ZELPDFAnnotationPage {
public:
    std::vector<std::shared_ptr<ZELPDFAnnotation>> replies;
    int stampsDrawn = 0;
    float imageZoom = 0;

    std::vector<std::shared_ptr<ZELPDFAnnotation>> commentAnnotations() override { return replies; }
    // Counts the call and reports success in one expression: the first call makes the count 1, and
    // 1 > 0 is true.
    bool drawFileAppearance(const ZELPDFAnnotation&, graphics::Context&) override { return ++stampsDrawn > 0; }
    std::shared_ptr<graphics::Image> extractImageDataFromAppearanceStream(const ZELPDFAnnotation&, float zoom) override {
        // Keeps the zoom, since the null result gives the test nothing else to check. The field
        // starts at 0, so a later 2 can only have come through the annotation.
        imageZoom = zoom;
        return nullptr;
    }
};

TEST(AnnotationModelTest, TypeCodesFollowTheSubtypeName) {
    // The subtype may be a name or a string, but its case must match: "squiggly" gives 0. A number
    // is not taken as a code, so integer(11) gives 0 although 11 is the code of Squiggly.
    const std::vector<std::pair<ObjectPtr, int>> cases = {
        {name("Text"), 1},     {str("Link"), 2},       {name("Squiggly"), 11}, {str("Squiggly"), 11},
        {str("squiggly"), 0},  {nullptr, 0},           {name("Ink"), 15},      {name("Widget"), 20},
        {name("3D"), 25},      {name("EraseInk"), 26}, {name("LassoInk"), 27}, {name("Unknown"), 0},
        {integer(11), 0},      {str(""), 0},
    };
    for (const auto& [subtype, code] : cases)
        EXPECT_EQ(ZELPDFAnnotation::annotTypeFromSubtype(subtype), code) << pdf(subtype);
    // Codes 1 to 27 have no gaps and each survives the round trip through its name. The assertion
    // has to stop the test on a missing name, because the next line dereferences it.
    for (int code = 1; code <= 27; ++code) {
        auto subtype = ZELPDFAnnotation::subtypeFromAnnotType(code);
        ASSERT_TRUE(subtype);
        EXPECT_EQ(ZELPDFAnnotation::annotTypeFromSubtype(*subtype), code);
    }
    EXPECT_FALSE(ZELPDFAnnotation::subtypeFromAnnotType(0));
    EXPECT_FALSE(ZELPDFAnnotation::subtypeFromAnnotType(28));
}

TEST(AnnotationModelTest, NewAndWrappedAnnotations) {
    auto ink = ZELPDFAnnotation::makeWithSubtype("Ink");
    EXPECT_EQ(pdf(ink->annotRef()->objectData()), "<< /Type /Annot /Subtype /Ink >>");
    EXPECT_EQ(ink->type(), ZELPDFAnnotationTypeInk);
    EXPECT_EQ(ink->subtype(), "Ink");
    EXPECT_EQ(ink->num(), 0);
    EXPECT_EQ(ink->gen(), 0);
    EXPECT_EQ(ink->objectID(), "");
    // Being new and being changed are separate flags: creating an annotation sets the first and
    // leaves the second clear.
    EXPECT_TRUE(ink->isNew());
    EXPECT_FALSE(ink->hasChange());

    auto square = withSubtype("Square");
    EXPECT_EQ(square->type(), ZELPDFAnnotationTypeSquare);
    EXPECT_EQ(square->objectID(), "OBJ-12");
    EXPECT_FALSE(square->isNew());
    EXPECT_FALSE(square->hasChange());
    square->setSubtype("Circle");
    // The type code does not follow a later change of subtype: it remains that of the Square it
    // was made from.
    EXPECT_EQ(square->type(), ZELPDFAnnotationTypeSquare);
    EXPECT_EQ(ZELPDFAnnotation::makeWithAnnot(nullptr), nullptr);

    auto text = withSubtype("Text");
    text->setObject(str("hello"), "Contents");
    EXPECT_TRUE(text->hasChange());
    EXPECT_EQ(pdf(text->objectForKey("Contents")), "(hello)");
    // Clears the flag left by setObject, so that the next check proves the removal sets it too.
    text->setHasChange(false);
    text->removeObjectForKey("Contents");
    EXPECT_TRUE(text->hasChange());
    EXPECT_EQ(text->objectForKey("Contents"), nullptr);
    EXPECT_EQ(text->description(),
              "ZELPDFAnnotation {\n<ZELIndirectObject>{12, 0} (id=OBJ-12) {" +
                  text->annotRef()->objectData()->description() + "}\n}");
}

TEST(AnnotationModelTest, CapabilitiesByKind) {
    struct Case {
        const char* subtype;
        bool border, opacity, fill, endings, markup;
    };
    // Columns after the subtype are border, opacity, fill, line endings and markup. The unknown
    // subtype Bogus still has border and opacity, whereas fill, endings and markup are true only
    // for kinds listed with them. A new kind therefore needs a row if it must lack a border or
    // opacity.
    const Case cases[] = {
        {"Text", false, false, false, false, false},  {"Link", true, false, false, false, false},
        {"Stamp", false, false, false, false, false}, {"Sound", false, true, false, false, false},
        {"Highlight", false, true, false, false, true}, {"StrikeOut", false, true, false, false, true},
        {"EraseInk", false, false, false, false, false}, {"LassoInk", false, false, false, false, false},
        {"Square", true, true, true, false, false},   {"Circle", true, true, true, false, false},
        {"Polygon", true, true, true, false, false},  {"FreeText", true, true, true, false, false},
        {"Line", true, true, false, true, false},     {"PolyLine", true, true, false, true, false},
        {"Ink", true, true, false, false, false},     {"Bogus", true, true, false, false, false},
    };
    for (const auto& c : cases) {
        auto a = withSubtype(c.subtype);
        EXPECT_EQ(a->hasBorder(), c.border) << c.subtype;
        EXPECT_EQ(a->hasOpacity(), c.opacity) << c.subtype;
        EXPECT_EQ(a->hasFillColor(), c.fill) << c.subtype;
        EXPECT_EQ(a->hasLineEndingStyle(), c.endings) << c.subtype;
        EXPECT_EQ(a->isMarkupAnnotation(), c.markup) << c.subtype;
    }
    auto box = withSubtype("FreeText");
    EXPECT_TRUE(box->allowZeroBorder());
    // The answer depends on the current IT entry as well as on the type: the same FreeText box
    // stops allowing a zero border once it is a callout.
    box->setObject(name("FreeTextCallout"), "IT");
    EXPECT_FALSE(box->allowZeroBorder());
    EXPECT_FALSE(withSubtype("Square")->allowZeroBorder());

    auto ink = withSubtype("Ink");
    EXPECT_FALSE(ink->isInkHighlighterAnnotation());
    ink->setObject(boolean(true), "InkHighlighter");
    EXPECT_TRUE(ink->isInkHighlighterAnnotation());
    EXPECT_TRUE(withSubtype("Widget")->isWidget());
    EXPECT_TRUE(withSubtype("Link")->isLink());
}

// Applies the styles one after another to a single annotation, so entries left behind by an
// earlier style are part of what is expected. Reordering the calls would change the texts.
TEST(AnnotationModelTest, LineStylesWriteBorderStyleAndEffect) {
    auto a = withSubtype("Square");
    EXPECT_EQ(a->lineStyleIndex(), 0);
    a->applyBorderStyle(2);
    EXPECT_TRUE(a->hasChange());
    EXPECT_EQ(pdf(a->objectForKey("BS")), "<< /S /D /D [6f 2f 0f] >>");
    EXPECT_EQ(pdf(a->objectForKey("BE")), "<< /S /S >>");
    EXPECT_EQ(a->lineStyleIndex(), 2);

    a->applyBorderStyle(4);
    // Style 4 lives in BE, so BS goes back to solid. The dash array of style 2 stays in BS without
    // effect, because S no longer says dashed.
    EXPECT_EQ(pdf(a->objectForKey("BS")), "<< /S /S /D [6f 2f 0f] >>");
    EXPECT_EQ(pdf(a->objectForKey("BE")), "<< /S /C /I 2 >>");
    EXPECT_EQ(a->lineStyleIndex(), 4);

    a->applyBorderStyle(1);
    EXPECT_EQ(pdf(a->objectForKey("BS")), "<< /S /D /D [4f 0f] >>");
    // Leaving the cloudy style resets S in BE but keeps the intensity I. The index still reads 1,
    // so it is S that decides, not the presence of BE or I.
    EXPECT_EQ(pdf(a->objectForKey("BE")), "<< /S /S /I 2 >>");
    EXPECT_EQ(a->lineStyleIndex(), 1);
    a->applyBorderStyle(3);
    EXPECT_EQ(pdf(a->objectForKey("BS")), "<< /S /D /D [6f 10f 14f] >>");
    EXPECT_EQ(a->lineStyleIndex(), 3);
    a->applyBorderStyle(0);
    // The dash array of style 3 is still there, yet the index reads 0: D counts only while S is
    // /D.
    EXPECT_EQ(pdf(a->objectForKey("BS")), "<< /S /S /D [6f 10f 14f] >>");
    EXPECT_EQ(a->lineStyleIndex(), 0);

    // Reading dictionaries as files have them.
    const std::vector<std::pair<DictionaryPtr, int>> read = {
        {Dictionary::make({{"BS", Dictionary::make({{"S", name("D")}, {"D", Array::make({integer(3), integer(0)})}})}}), 0},
        {Dictionary::make({{"BS", Dictionary::make({{"S", name("D")}, {"D", Array::make({integer(4), integer(0)})}})}}), 1},
        {Dictionary::make({{"BS", Dictionary::make({{"S", name("D")}, {"D", Array::make({real(6.5f), real(10), real(14)})}})}}), 3},
        {Dictionary::make({{"BS", Dictionary::make({{"S", name("D")}, {"D", Array::make({integer(4)})}})}}), 0},
        {Dictionary::make({{"BS", Dictionary::make({{"S", name("S")}, {"D", Array::make({integer(4), integer(0)})}})}}), 0},
        {Dictionary::make({{"BS", Dictionary::make({{"S", name("D")}, {"D", Array::make({integer(4), integer(0)})}})},
                           {"BE", Dictionary::make({{"S", name("C")}})}}), 4},
    };
    // Dash [4 0] reads as 1, [3 0] matches no style and gives 0, and a lone [4] is too short and
    // gives 0. [6.5 10 14] still reads as 3, so the match is not exact. In the last row the dashes
    // alone would give 1, but the cloudy effect in BE takes precedence and gives 4.
    for (const auto& [dictionary, index] : read) EXPECT_EQ(fromFile(dictionary)->lineStyleIndex(), index) << pdf(dictionary);
}

TEST(AnnotationModelTest, LineEndings) {
    // The position in this table is the style index, so the order must follow
    // applyLineEndingStyle.
    const char* written[] = {"[/None /None]", "[/None /OpenArrow]", "[/None /ClosedArrow]", "[/OpenArrow /OpenArrow]"};
    auto line = withSubtype("Line");
    EXPECT_EQ(line->endingStyleIndex(), 0);
    // Counts down because an annotation without LE already reads as 0. Ending on 0 shows that
    // [/None /None] really replaces the arrows written before it.
    for (int index = 3; index >= 0; --index) {
        line->applyLineEndingStyle(index);
        EXPECT_EQ(pdf(line->objectForKey("LE")), written[index]);
        EXPECT_EQ(line->endingStyleIndex(), index);
    }
    // An index past the four styles writes an empty array, which reads back as style 0.
    line->applyLineEndingStyle(5);
    EXPECT_EQ(pdf(line->objectForKey("LE")), "[]");
    EXPECT_EQ(line->endingStyleIndex(), 0);
    // The order of the pair matters: a closed arrow at the start is none of the four styles,
    // although the same arrow at the end is style 2.
    line->setObject(Array::make({name("ClosedArrow"), name("None")}), "LE");
    EXPECT_EQ(line->endingStyleIndex(), 0);
}

TEST(AnnotationModelTest, WidthAndOpacity) {
    auto a = withSubtype("Ink");
    EXPECT_EQ(a->borderWidth(), 1.0f);
    EXPECT_EQ(a->opacity(), 1.0f);
    a->applyBorderStyle(1);
    // The width goes into the existing BS dictionary, so the dash style set just before must
    // survive next to the new W.
    a->applyBorderThickness(2.5f);
    EXPECT_EQ(pdf(a->objectForKey("BS")), "<< /S /D /D [4f 0f] /W 2.5f >>");
    EXPECT_EQ(a->borderWidth(), 2.5f);
    // The setter takes a percentage and the getter returns a fraction: 50 is stored as CA 0.5 and
    // read back as 0.5.
    a->applyOpacity(50);
    EXPECT_EQ(pdf(a->objectForKey("CA")), "0.5f");
    EXPECT_EQ(a->opacity(), 0.5f);
    EXPECT_EQ(fromFile(Dictionary::make({{"BS", Dictionary::make({{"W", integer(3)}})}}))->borderWidth(), 3.0f);
}

TEST(AnnotationModelTest, ColoursAreWrittenAsComponentArrays) {
    struct Case {
        const char* subtype;
        bool fill;
        Color color;
        const char* key;
        const char* written;
    };
    // The number of components tells the colour space: one for gray, three for RGB, four for CMYK.
    // Alpha has no place in the array: 0.5 is dropped, and 0 writes an empty array whatever the
    // colour. A FreeText fill goes to C, where other kinds use IC.
    const Case cases[] = {
        {"Square", false, Color::rgb(1, 0, 0), "C", "[1f 0f 0f]"},
        {"Square", false, Color::gray(0.5f), "C", "[0.5f]"},
        {"Square", false, Color::clear(), "C", "[]"},
        {"Square", false, Color::rgb(1, 0, 0, 0), "C", "[]"},
        {"Line", false, Color::rgb(0, 0, 1, 0.5f), "C", "[0f 0f 1f]"},
        {"Square", false, Color::cmyk(0, 0.5f, 1, 0.25f), "C", "[0f 0.5f 1f 0.25f]"},
        {"Circle", true, Color::rgb(0, 1, 0), "IC", "[0f 1f 0f]"},
        {"Polygon", true, Color::cmyk(1, 0, 0, 0), "IC", "[1f 0f 0f 0f]"},
        {"FreeText", true, Color::gray(0.25f), "C", "[0.25f]"},
    };
    for (const auto& c : cases) {
        auto a = withSubtype(c.subtype);
        c.fill ? a->applyFillColor(c.color) : a->applyBorderColor(c.color);
        EXPECT_TRUE(a->hasChange());
        EXPECT_EQ(pdf(a->objectForKey(c.key)), c.written) << c.subtype << " " << c.key;
        // IC must exist in exactly the rows that expect it. This catches a border colour written
        // as a fill, or a FreeText fill written to IC.
        EXPECT_EQ(a->objectForKey("IC") != nullptr, std::string(c.key) == "IC") << c.subtype;
        Color back = c.fill ? a->fillColor() : a->borderColor();
        // A fully transparent colour loses its components on writing, so it can only come back as
        // clear. The other rows compare components, since a partial alpha is not stored.
        if (c.color.alpha() == 0)
            EXPECT_EQ(back, Color::clear());
        else
            EXPECT_EQ(back.components(), c.color.components()) << c.subtype;
    }
    auto square = withSubtype("Square");
    EXPECT_EQ(square->borderColor(), Color::clear());
    EXPECT_EQ(square->fillColor(), Color::clear());
}

TEST(AnnotationModelTest, FreeTextColourRewritesTheDefaultAppearance) {
    struct Case {
        const char* da;  // nullptr: no DA
        Color color;
        const char* written;
    };
    // The old colour operators go with their operands, the new colour is put first as RGB with six
    // decimals, and the other operators stay. In "/HeBo 10 Tf 0 0 0 1 k 0.5 g" both k and g are
    // dropped, leaving the font behind the new rg. Gray and CMYK are converted: cmyk(0, 0, 0, 1)
    // becomes three zeros. A clear colour writes no operator, and a missing font becomes /Helv 12
    // Tf.
    const Case cases[] = {
        {"/Helv 12 Tf 1 0 0 rg", Color::rgb(0, 0, 1), "0.000000 0.000000 1.000000 rg /Helv 12 Tf"},
        {"1 0 0 rg /Helv 12 Tf", Color::rgb(0, 0, 1), "0.000000 0.000000 1.000000 rg /Helv 12 Tf"},
        {"/Helv 12 Tf 1 0 0 rg", Color::clear(), "/Helv 12 Tf"},
        {"/Cour 9 Tf 1 0 0 rg", Color::clear(), "/Cour 9 Tf"},
        {"0 g /Cour 9 Tf", Color::rgb(1, 0, 0), "1.000000 0.000000 0.000000 rg /Cour 9 Tf"},
        {"/HeBo 10 Tf 0 0 0 1 k 0.5 g", Color::gray(0.5f), "0.500000 0.500000 0.500000 rg /HeBo 10 Tf"},
        {"/Helv 12 Tf  0.2 0.4 0.6 rg 2 Tz", Color::cmyk(0, 0, 0, 1), "0.000000 0.000000 0.000000 rg /Helv 12 Tf 2 Tz"},
        {"1 0 0 rg", Color::rgb(0, 0, 1), "0.000000 0.000000 1.000000 rg /Helv 12 Tf"},
        {"", Color::rgb(0, 0, 1), "0.000000 0.000000 1.000000 rg /Helv 12 Tf"},
        {nullptr, Color::rgb(0, 0, 1), "0.000000 0.000000 1.000000 rg /Helv 12 Tf"},
        {nullptr, Color::clear(), "/Helv 12 Tf"},
    };
    for (const auto& c : cases) {
        auto box = withSubtype("FreeText");
        if (c.da) box->setObject(str(c.da), "DA");
        // For FreeText, C holds the fill. It is set beforehand so the check below can show that a
        // border colour touches DA alone.
        box->setObject(Array::make({real(1), real(1), real(0)}), "C");
        box->applyBorderColor(c.color);
        EXPECT_EQ(pdf(box->objectForKey("DA")), std::string("(") + c.written + ")") << (c.da ? c.da : "<none>");
        EXPECT_EQ(pdf(box->objectForKey("C")), "[1f 1f 0f]");  // the fill stays
    }
    auto box = withSubtype("FreeText");
    box->applyBorderColor(Color::rgb(0, 0, 1));
    // With no C entry present, the colour can only have been read back out of the DA string.
    EXPECT_EQ(box->borderColor(), Color::rgb(0, 0, 1));
}

TEST(AnnotationModelTest, SnapshotsRestoreTheDictionary) {
    auto a = withSubtype("Circle");
    a->applyOpacity(80);
    a->setHasChange(false);
    DataPtr snapshot = a->saveAnnotation();
    ASSERT_TRUE(snapshot);
    a->applyOpacity(20);
    a->applyBorderStyle(4);
    ASSERT_TRUE(a->restoreAnnotation(*snapshot));
    EXPECT_EQ(pdf(a->objectForKey("CA")), "0.8f");
    // Restoring replaces the whole dictionary and does not merge: BE was added after the snapshot,
    // so it has to disappear.
    EXPECT_EQ(a->objectForKey("BE"), nullptr);
    EXPECT_TRUE(a->hasChange());
    // The restored dictionary is not the snapshot's: a second restore starts clean again.
    a->applyOpacity(10);
    ASSERT_TRUE(a->restoreAnnotation(*snapshot));
    EXPECT_EQ(a->opacity(), 0.8f);

    // Restoring leaves the change flag as it finds it. It stayed true above after the edits, and
    // here it stays false, so a caller that wants the flag set must do it itself.
    a->setHasChange(false);
    ASSERT_TRUE(a->restoreAnnotation(*snapshot));
    EXPECT_FALSE(a->hasChange());

    // Bytes that are no dictionary archive change nothing.
    auto before = a->annotRef()->objectData();
    EXPECT_FALSE(a->restoreAnnotation(*Data::fromString("not an archive")));
    // This one is a valid archive, but its root is a string and not a dictionary, so decoding
    // alone is not enough for success.
    EXPECT_FALSE(a->restoreAnnotation(*KeyedArchiver::archivedDataWithRootObject(str("text"))));
    // Compares pointers, not contents: a failed restore must keep the very same dictionary object.
    EXPECT_EQ(a->annotRef()->objectData(), before);
}

TEST(AnnotationModelTest, CopiesAreDeep) {
    auto original = withSubtype("Square");
    original->applyBorderColor(Color::rgb(1, 0, 0));
    original->applyBorderStyle(2);
    original->setObject(ZELIndirectObject::make(3, 0, nullptr), "P");
    // The flags and page number get values other than the defaults, so the checks on the copy
    // prove that they are not carried over.
    original->setHasChange(true);
    original->setIsNew(true);
    original->setPageNo(4);

    auto copy = original->copyAnnotation();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->objectID(), "OBJ-12");
    EXPECT_EQ(copy->num(), 12);
    EXPECT_EQ(copy->type(), ZELPDFAnnotationTypeSquare);
    // Both layers must be new, the indirect object and its dictionary. A copy sharing either one
    // would pass edits back to the original.
    EXPECT_NE(copy->annotRef(), original->annotRef());
    EXPECT_NE(copy->annotRef()->objectData(), original->annotRef()->objectData());
    EXPECT_EQ(pdf(copy->annotRef()->objectData()), pdf(original->annotRef()->objectData()));
    EXPECT_FALSE(copy->hasChange());
    EXPECT_FALSE(copy->isNew());
    EXPECT_EQ(copy->pageNo(), 0);

    copy->applyBorderColor(Color::gray(0));
    // Changes the array nested two levels down in place. A copy of the top dictionary alone would
    // let the extra 9 show up in the original's dash array.
    foundation::cast<Array>(foundation::cast<Dictionary>(copy->objectForKey("BS"))->objectForKey("D"))->addObject(real(9));
    EXPECT_EQ(pdf(original->objectForKey("C")), "[1f 0f 0f]");
    EXPECT_EQ(pdf(original->objectForKey("BS")), "<< /S /D /D [6f 2f 0f] >>");
    EXPECT_EQ(std::dynamic_pointer_cast<ZELPDFAnnotation>(original->copy())->objectID(), "OBJ-12");

    // The stored form carries identity and dictionary.
    auto stored = std::dynamic_pointer_cast<ZELIndirectObject>(
        KeyedUnarchiver::unarchiveObjectWithData(*original->cloneAnnotData()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->objectID(), "OBJ-12");
    EXPECT_EQ(stored->num(), 12);
    EXPECT_EQ(pdf(stored->objectForKey("C")), "[1f 0f 0f]");

    // Merging shares the other object; kind and subtype stay.
    auto target = withSubtype("Circle");
    target->mergeAnnotData(*original);
    // From here both annotations hold one object, so an edit through either is seen by both. The
    // target still reports Circle although the shared dictionary says Square, so its kind is kept
    // apart from the dictionary.
    EXPECT_EQ(target->annotRef(), original->annotRef());
    EXPECT_TRUE(target->hasChange());
    EXPECT_EQ(target->type(), ZELPDFAnnotationTypeCircle);
    EXPECT_EQ(target->subtype(), "Circle");
}

TEST(AnnotationModelTest, CommentsAndAppearanceGoThroughThePage) {
    // Makes a reply whose IRT object carries nothing but an objectID, with number and generation
    // 0, so the match with the annotation answered has to go by that ID.
    auto replyTo = [](const std::string& objectID) {
        auto reply = ZELPDFAnnotation::makeWithSubtype("Text");
        auto irt = ZELIndirectObject::make(0, 0, nullptr);
        irt->setObjectID(objectID);
        reply->setObject(irt, "IRT");
        return reply;
    };
    auto page = std::make_shared<FakePage>();
    auto note = withSubtype("Text");
    page->replies = {replyTo("OBJ-13"), replyTo("")};
    EXPECT_FALSE(note->hasComment());  // no page
    note->setPage(page);
    EXPECT_FALSE(note->hasComment());
    auto fresh = ZELPDFAnnotation::makeWithSubtype("Text");
    fresh->setPage(page);
    EXPECT_FALSE(fresh->hasComment());  // an empty objectID answers no reply
    page->replies.push_back(replyTo("OBJ-12"));
    EXPECT_TRUE(note->hasComment());
    auto reply = page->replies.back();
    // The reply takes the same ID that its own IRT names, so the page does list an answer to it.
    // The false result below therefore comes from its being a reply, not from a failed match.
    reply->setObjectID("OBJ-12");
    reply->setPage(page);
    EXPECT_TRUE(reply->isIRTAnnotation());
    EXPECT_FALSE(reply->hasComment());  // a reply has no comments of its own

    auto context = graphics::Context::makeBitmap({4, 4});
    ASSERT_TRUE(context);
    EXPECT_FALSE(note->drawInContext(*context));  // not in the file
    // Drawing the file's appearance needs both this flag and a live page. The flag is the only
    // thing changed between the refused and the accepted call.
    note->setInPDFFile(true);
    EXPECT_TRUE(note->drawInContext(*context));
    EXPECT_EQ(page->stampsDrawn, 1);
    note->appearanceStreamImageAtZoom(2);
    EXPECT_EQ(page->imageZoom, 2.0f);

    // Drops the only owning pointer. Several annotations were given this page, so a null page()
    // shows that none of them keeps it alive; drawing and image requests must then fail quietly.
    page.reset();
    EXPECT_EQ(note->page(), nullptr);
    EXPECT_FALSE(note->drawInContext(*context));
    EXPECT_EQ(note->appearanceStreamImageAtZoom(1), nullptr);
}

TEST(AnnotationModelTest, MalformedValuesReadAsDefaults) {
    // Each entry has a kind or content its reader cannot use, such as a string for BS or two
    // components for C. Reading must fall back to the same defaults as for a missing key.
    auto odd = fromFile(Dictionary::make({
        {"Subtype", integer(5)},
        {"BS", str("solid")},
        {"BE", Array::make({name("C")})},
        {"CA", name("half")},
        {"C", Array::make({real(1), real(2)})},
        {"IC", Dictionary::make()},
        {"LE", Array::make({integer(1)})},
        {"DA", integer(3)},
        {"IT", integer(1)},
        {"CreationDate", integer(2024)},
        {"M", str("yesterday")},
    }));
    EXPECT_EQ(odd->type(), ZELPDFAnnotationTypeUnknown);
    EXPECT_EQ(odd->subtype(), "");
    EXPECT_EQ(odd->borderWidth(), 1.0f);
    EXPECT_EQ(odd->opacity(), 1.0f);
    EXPECT_EQ(odd->lineStyleIndex(), 0);
    EXPECT_EQ(odd->endingStyleIndex(), 0);
    EXPECT_EQ(odd->borderColor(), Color::clear());
    EXPECT_EQ(odd->fillColor(), Color::clear());
    EXPECT_EQ(odd->creationDate(), nullptr);
    EXPECT_EQ(odd->lastModifiedDate(), nullptr);
    odd->applyBorderStyle(1);
    odd->applyBorderThickness(2);
    // The unusable string in BS is replaced by a new dictionary, and the width is then added to
    // that one.
    EXPECT_EQ(pdf(odd->objectForKey("BS")), "<< /S /D /D [4f 0f] /W 2f >>");

    auto box = fromFile(Dictionary::make({{"Subtype", name("FreeText")}, {"DA", integer(3)}, {"C", str("red")}}));
    // An unreadable DA gives black for FreeText, unlike the clear colour that other kinds return
    // for an unreadable C.
    EXPECT_EQ(box->borderColor(), Color::black());
    EXPECT_EQ(box->fillColor(), Color::clear());
    box->applyBorderColor(Color::rgb(1, 1, 1));
    EXPECT_EQ(pdf(box->objectForKey("DA")), "(1.000000 1.000000 1.000000 rg /Helv 12 Tf)");

    // Objects whose data is no dictionary.
    for (ObjectPtr data : {ObjectPtr(), ObjectPtr(Array::make({name("Annot")})), ObjectPtr(Null::null())}) {
        auto empty = ZELPDFAnnotation::makeWithAnnot(ZELIndirectObject::make(1, 0, data));
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->type(), ZELPDFAnnotationTypeUnknown);
        empty->applyBorderStyle(4);
        empty->applyFillColor(Color::rgb(1, 0, 0));
        // With no dictionary to write to, the setters do nothing, and the change flag must not
        // claim otherwise.
        EXPECT_FALSE(empty->hasChange());
        EXPECT_EQ(empty->lineStyleIndex(), 0);
        EXPECT_FALSE(empty->hasComment());
        EXPECT_TRUE(empty->copyAnnotation());
    }
}

TEST(AnnotationModelTest, DatesReadFromPDFDateStrings) {
    auto a = fromFile(Dictionary::make({{"CreationDate", str("D:20240131123000+05'30'")}, {"M", str("D:20240131070000Z")}}));
    ASSERT_TRUE(a->creationDate());
    ASSERT_TRUE(a->lastModifiedDate());
    // 12:30 at an offset of +05:30 is 07:00 UTC, the instant that M gives directly with Z.
    // Ignoring the offset would put the two dates 19800 seconds apart.
    EXPECT_EQ(a->creationDate()->timeIntervalSince1970(), 1706684400.0);  // 2024-01-31 07:00:00 UTC
    EXPECT_EQ(a->lastModifiedDate()->timeIntervalSince1970(), 1706684400.0);
    EXPECT_EQ(withSubtype("Ink")->creationDate(), nullptr);
}

}  // namespace
