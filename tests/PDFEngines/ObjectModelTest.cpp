#include <gtest/gtest.h>

#include <functional>

#include "PDFEngines/model/PageObj.h"
#include "PDFEngines/model/ZELBaseObject.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELObjectExtension.h"
#include "PDFEngines/model/ZELPageObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Values.h"

namespace {

using namespace foundation;

ObjectPtr roundTrip(const ObjectPtr& value) {
    DataPtr data = KeyedArchiver::archivedDataWithRootObject(value);
    return data ? KeyedUnarchiver::unarchiveObjectWithData(*data) : nullptr;
}

bool archiveContains(const ObjectPtr& value, std::string_view text) {
    DataPtr data = KeyedArchiver::archivedDataWithRootObject(value);
    return data && data->view().find(text) != std::string_view::npos;
}

TEST(ObjectModelTest, NameAndStringWithTheSameTextAreOneKey) {
    auto subtype = ZELNameObject::make("Subtype");
    auto plain = str("Subtype");
    EXPECT_TRUE(subtype->isEqual(*plain));
    EXPECT_TRUE(plain->isEqual(*subtype));
    EXPECT_EQ(subtype->hash(), plain->hash());
    EXPECT_TRUE(subtype->isEqual(*ZELNameObject::make("Subtype")));
    EXPECT_FALSE(ZELNameObject::make("Text")->isEqual(*str("text")));
    EXPECT_FALSE(ZELNameObject::make("1")->isEqual(*integer(1)));
    EXPECT_EQ(subtype->description(), "/Subtype");
    auto copy = std::dynamic_pointer_cast<ZELNameObject>(subtype->copy());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, subtype);
    EXPECT_EQ(copy->content(), "Subtype");

    // A dictionary as read from a file, keyed by names, then edited with plain strings.
    auto bs = ZELNameObject::make("BS");
    auto annotation = Dictionary::make();
    annotation->setObject(ZELNameObject::make("Text"), subtype->content());
    annotation->setObject(Dictionary::make(), bs->content());
    annotation->setObject(ZELNameObject::make("Annot"), "Type");
    EXPECT_TRUE(isEqual(annotation->objectForKey("Subtype"), str("Text")));
    annotation->setObject(Dictionary::make({{"W", integer(2)}}), "BS");
    EXPECT_EQ(annotation->count(), 3u);
    EXPECT_EQ(annotation->allKeys()[1], "BS");
    EXPECT_EQ(annotation->objectForKeyAs<Dictionary>("BS")->count(), 1u);
    EXPECT_EQ(*annotation->textForKey("Type"), "Annot");
}

TEST(ObjectModelTest, IndirectObjectsForwardToTheirData) {
    auto dictionary = Dictionary::make({{"Subtype", ZELNameObject::make("Stamp")}, {"F", integer(4)}});
    auto ref = ZELIndirectObject::make(12, 0, dictionary);
    auto outer = ZELIndirectObject::make(13, 0, ref);
    EXPECT_EQ(ref->objectForKey("F"), dictionary->objectForKey("F"));
    EXPECT_EQ(outer->objectForKey("F"), dictionary->objectForKey("F"));
    EXPECT_EQ(cast<Dictionary>(outer), dictionary);
    EXPECT_EQ(cast<Dictionary>(outer)->count(), 2u);
    EXPECT_EQ(ref->objectAtIndex(0), nullptr);

    auto array = ZELIndirectObject::make(1, 0, ZELIndirectObject::make(2, 0, Array::make({str("a"), str("b")})));
    EXPECT_TRUE(isEqual(array->objectAtIndex(1), str("b")));
    EXPECT_EQ(array->objectForKey("a"), nullptr);

    auto empty = ZELIndirectObject::make(5, 0, nullptr);
    EXPECT_EQ(empty->objectForKey("F"), nullptr);
    EXPECT_EQ(empty->objectAtIndex(0), nullptr);
    EXPECT_EQ(empty->makeAsName(), nullptr);
    EXPECT_EQ(empty->lastPathComponent(), std::nullopt);

    auto approved = ZELNameObject::make("Approved");
    auto name = ZELIndirectObject::make(6, 0, ZELIndirectObject::make(7, 0, approved));
    EXPECT_EQ(name->makeAsName(), approved);
    EXPECT_EQ(name->lastPathComponent(), "Approved");
    EXPECT_EQ(*textOf(name), "Approved");
    EXPECT_TRUE(ZELExtension::isName(name));
    EXPECT_EQ(ZELIndirectObject::make(8, 0, str("Approved"))->makeAsName(), nullptr);
    EXPECT_EQ(ZELIndirectObject::make(8, 0, str("a/b/c.pdf"))->lastPathComponent(), "c.pdf");
    EXPECT_EQ(ZELIndirectObject::make(9, 0, Null::null())->lastPathComponent(), std::nullopt);
    EXPECT_EQ(ZELIndirectObject::make(9, 0, integer(3))->lastPathComponent(), std::nullopt);

    // A chain that loops back on itself ends instead of hanging.
    auto a = ZELIndirectObject::make(1, 0, nullptr);
    auto b = ZELIndirectObject::make(2, 0, a);
    a->setObjectData(b);
    EXPECT_EQ(a->objectForKey("x"), nullptr);
    EXPECT_EQ(a->lastPathComponent(), std::nullopt);
    EXPECT_EQ(a->description(),
              "<ZELIndirectObject>{1, 0} (id=) {<ZELIndirectObject>{2, 0} (id=) {<ZELIndirectObject>{1, 0} (id=) {...}}}");
    a->setObjectData(nullptr);
}

TEST(ObjectModelTest, CopyNamesTheSameObjectWithoutItsValue) {
    auto parent = Dictionary::make();
    const std::vector<ZELIndirectObjectPtr> originals = {
        ZELIndirectObject::make(7, 0, Dictionary::make({{"A", integer(1)}})),
        ZELStreamObject::make(7, 0, Dictionary::make()),
        ZELPageObject::make(7, 0, nullptr),
    };
    for (const auto& original : originals) {
        original->setObjectID("OBJ-7");
        original->setIndex(3);
        original->setParent(parent);
        auto copy = std::dynamic_pointer_cast<ZELIndirectObject>(original->copy());
        ASSERT_TRUE(copy);
        EXPECT_STREQ(copy->className(), original->className());
        EXPECT_EQ(copy->num(), 7);
        EXPECT_EQ(copy->gen(), 0);
        EXPECT_EQ(copy->objectID(), "OBJ-7");
        EXPECT_EQ(copy->objectData(), nullptr);
        EXPECT_EQ(copy->index(), 0);
        EXPECT_EQ(copy->parent(), nullptr);
        EXPECT_FALSE(copy->isEqual(*original));  // identity
    }
    EXPECT_EQ(originals[0]->parent(), parent);
    parent.reset();
    EXPECT_EQ(originals[0]->parent(), nullptr);  // not owned
    EXPECT_EQ(originals[0]->description(), "<ZELIndirectObject>{7, 0} (id=OBJ-7) {{A = 1; }}");
}

TEST(ObjectModelTest, EveryClassSurvivesArchiving) {
    auto shared = ZELIndirectObject::make(4, 0, nullptr);
    shared->setObjectID("OBJ-4");
    auto dictionary = Dictionary::make({{"Subtype", ZELNameObject::make("Ink")}, {"P", shared}, {"Again", shared}});
    auto annot = ZELIndirectObject::make(12, 1, dictionary);
    annot->setObjectID("OBJ-12");
    annot->setParent(dictionary);
    auto back = std::dynamic_pointer_cast<ZELIndirectObject>(roundTrip(annot));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->className(), "ZELIndirectObject");
    EXPECT_EQ(back->num(), 12);
    EXPECT_EQ(back->gen(), 1);
    EXPECT_EQ(back->objectID(), "OBJ-12");
    EXPECT_EQ(back->parent(), nullptr);
    auto subtype = std::dynamic_pointer_cast<ZELNameObject>(back->objectForKey("Subtype"));
    ASSERT_TRUE(subtype);
    EXPECT_EQ(subtype->content(), "Ink");
    auto p = std::dynamic_pointer_cast<ZELIndirectObject>(back->objectForKey("P"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->objectID(), "OBJ-4");
    EXPECT_EQ(p, back->objectForKey("Again"));
    annot->setParent(nullptr);

    auto stream = ZELStreamObject::make(2147483647, 0, Dictionary::make({{"Length", integer(0)}}));
    stream->setStreamFileName("ap.bin");
    stream->setStreamRelativePath("/tmp/streams");
    EXPECT_FALSE(archiveContains(stream, "streamData"));
    auto streamBack = std::dynamic_pointer_cast<ZELStreamObject>(roundTrip(stream));
    ASSERT_TRUE(streamBack);
    EXPECT_EQ(streamBack->streamData(), nullptr);
    EXPECT_EQ(streamBack->streamRelativePath(), "");
    EXPECT_EQ(streamBack->streamFullPath(), "");
    EXPECT_EQ(streamBack->streamFileName(), "ap.bin");
    EXPECT_EQ(streamBack->num(), 2147483647);
    stream->setStreamData(Data::fromString("q 1 0 0 1 0 0 cm Q"));
    streamBack = std::dynamic_pointer_cast<ZELStreamObject>(roundTrip(stream));
    ASSERT_TRUE(streamBack && streamBack->streamData());
    EXPECT_EQ(streamBack->streamData()->view(), "q 1 0 0 1 0 0 cm Q");

    auto page = ZELPageObject::make(3, 0, nullptr);
    page->setPageNo(3);
    page->setRotate(90);
    page->setMediaBox(graphics::Rect(0, 0, 612, 792));
    page->setBackgroundImagePath("/tmp/page.png");
    EXPECT_TRUE(archiveContains(page, "{{0, 0}, {612, 792}}"));
    auto pageBack = std::dynamic_pointer_cast<ZELPageObject>(roundTrip(page));
    ASSERT_TRUE(pageBack);
    EXPECT_EQ(pageBack->pageNo(), 3);
    EXPECT_EQ(pageBack->rotate(), 90);
    EXPECT_EQ(pageBack->mediaBox(), graphics::Rect(0, 0, 612, 792));
    EXPECT_EQ(pageBack->backgroundImagePath(), "");

    EXPECT_TRUE(std::dynamic_pointer_cast<ZELBaseObject>(roundTrip(std::make_shared<ZELBaseObject>())));
}

// Writes whatever the test asks under a class name of the object model.
class Impostor final : public Object {
public:
    Impostor(const char* name, std::function<void(KeyedArchiver&)> write) : name_(name), write_(std::move(write)) {}
    const char* className() const override { return name_; }
    bool supportsArchiving() const override { return true; }
    void encodeWithCoder(KeyedArchiver& coder) const override { write_(coder); }

private:
    const char* name_;
    std::function<void(KeyedArchiver&)> write_;
};

TEST(ObjectModelTest, ArchivedValuesOfTheWrongKindAreRefused) {
    ZELBaseObject::registerArchivedClasses();
    const std::vector<std::pair<const char*, std::function<void(KeyedArchiver&)>>> faults = {
        {"ZELIndirectObject", [](KeyedArchiver& c) { c.encodeObject(str("7"), "Num"); }},
        {"ZELIndirectObject", [](KeyedArchiver& c) { c.encodeInt64(1LL << 40, "Gen"); }},
        {"ZELIndirectObject", [](KeyedArchiver& c) { c.encodeObject(integer(7), "ObjectID"); }},
        {"ZELNameObject", [](KeyedArchiver& c) { c.encodeObject(Data::fromString("Ink"), "Content"); }},
        {"ZELStreamObject", [](KeyedArchiver& c) { c.encodeObject(str("bytes"), "streamData"); }},
        {"ZELPageObject", [](KeyedArchiver& c) { c.encodeObject(real(1), "mediaBox"); }},
    };
    for (const auto& [name, write] : faults) {
        DataPtr data = KeyedArchiver::archivedDataWithRootObject(std::make_shared<Impostor>(name, write));
        ASSERT_TRUE(data);
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(*data), nullptr) << name;
    }
    // Missing keys give zero values; a malformed box gives the zero rectangle.
    auto sparse = std::make_shared<Impostor>("ZELPageObject", [](KeyedArchiver& c) { c.encodeObject(str("{{1, x"), "mediaBox"); });
    auto page = std::dynamic_pointer_cast<ZELPageObject>(roundTrip(sparse));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->num(), 0);
    EXPECT_EQ(page->objectData(), nullptr);
    EXPECT_EQ(page->mediaBox(), graphics::Rect());
}

TEST(ObjectModelTest, NumberKindsTellPdfKindsApart) {
    struct Case {
        ObjectPtr value;
        bool isBool, isInt, isFloat;
    };
    const std::vector<Case> cases = {
        {boolean(true), true, false, false},
        {integer(1), false, true, false},
        {real(1), false, false, true},
        {Number::numberWithDouble(1), false, false, false},
        {Number::numberWithLongLong(1), false, false, false},
        {Number::numberWithUnsignedLongLong(1), false, false, false},
        {str("1"), false, false, false},
        {ZELIndirectObject::make(1, 0, integer(1)), false, true, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(ZELExtension::isBool(cases[i].value), cases[i].isBool) << i;
        EXPECT_EQ(ZELExtension::isInt(cases[i].value), cases[i].isInt) << i;
        EXPECT_EQ(ZELExtension::isFloat(cases[i].value), cases[i].isFloat) << i;
    }
}

TEST(ObjectModelTest, StringOperations) {
    auto name = ZELExtension::makeAsName(*str("FreeText"));
    EXPECT_EQ(name->content(), "FreeText");
    EXPECT_TRUE(ZELExtension::isName(name));
    EXPECT_FALSE(ZELExtension::isName(str("FreeText")));
    EXPECT_EQ(ZELExtension::makeAsName(ObjectPtr(name)), name);
    EXPECT_EQ(ZELExtension::makeAsName(ObjectPtr(integer(1))), nullptr);
    EXPECT_EQ(*ZELExtension::content(name), "FreeText");
    EXPECT_EQ(*ZELExtension::content(str("x")), "x");

    EXPECT_EQ(ZELExtension::stringByCapitalizedFirstLetter("ink"), "Ink");
    EXPECT_EQ(ZELExtension::stringByCapitalizedFirstLetter(""), "");
    EXPECT_EQ(ZELExtension::stringByCapitalizedFirstLetter("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(ZELExtension::stringByCapitalizedFirstLetter("Ink"), "Ink");

    EXPECT_TRUE(ZELExtension::stringIsNullOrEmpty(nullptr));
    EXPECT_TRUE(ZELExtension::stringIsNullOrEmpty(str("")));
    EXPECT_FALSE(ZELExtension::stringIsNullOrEmpty(str(" ")));

    const std::string id = ZELExtension::stringWith8RandomChars();
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(ZELExtension::stringWithNewUUID().size(), 36u);
}

TEST(ObjectModelTest, PageObjKeepsItsPageNumber) {
    PageObj page(4);
    EXPECT_EQ(page.pageNo(), 4);
    EXPECT_FALSE(page.isNew());
    EXPECT_EQ(page.backgroundName(), "");
}

}  // namespace
