/*
 * Archives link actions with KeyedArchiver, reads them back with KeyedUnarchiver and compares what
 * returns with what went in. Most checks go through roundTrip, which casts the result to the class
 * the caller expects. The actions are built in two ways, through setters or from an action
 * dictionary, and both must survive storage. The last tests cover stored values of a wrong kind
 * and the text form of edge insets.
 */
#include <gtest/gtest.h>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkActionJavaScript.h"
#include "forms/links/ZELLinkActionNamed.h"
#include "forms/links/ZELLinkActionResetForm.h"
#include "forms/links/ZELLinkActionSubmitForm.h"
#include "forms/links/ZELLinkActionURI.h"
#include "forms/links/ZELLinkActionUnknown.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Values.h"

using namespace foundation;

namespace {

// Returns null both when archiving fails and when the object read back is not a T, so callers test
// for null before they use the result. Only the archiving failure is reported here.
template <class T>
std::shared_ptr<T> roundTrip(const ObjectPtr& object) {
    DataPtr data = KeyedArchiver::archivedDataWithRootObject(object);
    if (!data) {
        ADD_FAILURE() << "not archived: " << object->className();
        return nullptr;
    }
    // The dynamic cast doubles as a check of the class: an action that came back as another kind
    // gives null.
    return std::dynamic_pointer_cast<T>(KeyedUnarchiver::unarchiveObjectWithData(*data));
}

}  // namespace

TEST(LinkArchiveTest, GoToKeepsItsDestination) {
    // The reference carries no data, so its number 12 and generation 3 are all that can identify
    // the page afterwards.
    auto page = std::make_shared<ZELIndirectObject>(12, 3, nullptr);
    auto dest = std::make_shared<ZELLinkDest>();
    dest->setPageRef(page);
    dest->setPageNo(7);
    dest->setDestKind(ZELLinkDestKindFitR);
    // The values mix a fraction, a negative number and 0.1f, which has no exact binary form. They
    // are compared for equality below, so storage may not round them.
    dest->setEdgeInsets({792.25f, -3.5f, 0.1f, 612});
    dest->setZoom(1.75f);
    // Left and zoom are switched on and top is left alone, which shows that the three flags are
    // stored separately.
    dest->setChangeLeft(true);
    dest->setChangeZoom(true);
    auto action = std::make_shared<ZELLinkActionGoTo>();
    action->setLinkDest(dest);

    auto back = roundTrip<ZELLinkActionGoTo>(action);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->namedDest());
    ASSERT_NE(back->linkDest(), nullptr);
    const ZELLinkDest& d = *back->linkDest();
    ASSERT_TRUE(d.isPageRef());
    EXPECT_EQ(d.pageRef()->num(), 12);
    EXPECT_EQ(d.pageRef()->gen(), 3);
    EXPECT_EQ(d.pageNo(), 7);
    EXPECT_EQ(d.destKind(), ZELLinkDestKindFitR);
    EXPECT_EQ(d.edgeInsets(), (ZELLinkDest::EdgeInsets{792.25f, -3.5f, 0.1f, 612}));
    EXPECT_EQ(d.zoom(), 1.75f);
    EXPECT_TRUE(d.changeLeft());
    EXPECT_FALSE(d.changeTop());
    EXPECT_TRUE(d.changeZoom());

    // A bookmark's destination: a page number and Fit, no reference.
    auto byNumber = std::make_shared<ZELLinkDest>();
    byNumber->setPageNo(3);
    byNumber->setDestKind(ZELLinkDestKindFit);
    auto bookmark = std::make_shared<ZELLinkActionGoTo>();
    bookmark->setLinkDest(byNumber);
    auto b = roundTrip<ZELLinkActionGoTo>(bookmark);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->linkDest(), nullptr);
    EXPECT_FALSE(b->linkDest()->isPageRef());
    EXPECT_EQ(b->linkDest()->pageNo(), 3);
    EXPECT_EQ(b->linkDest()->destKind(), ZELLinkDestKindFit);

    // A named destination excludes an explicit one: after the round trip linkDest is still null,
    // not an empty object.
    auto named = std::make_shared<ZELLinkActionGoTo>();
    named->setNamedDest("section-4");
    auto n = roundTrip<ZELLinkActionGoTo>(named);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->namedDest(), "section-4");
    EXPECT_EQ(n->linkDest(), nullptr);
}

TEST(LinkArchiveTest, EveryKindComesBackAsItsClass) {
    auto uri = std::make_shared<ZELLinkActionURI>();
    uri->setURI("mailto:someone@example.org");
    auto js = std::make_shared<ZELLinkActionJavaScript>();
    js->setJavaScript(str("this.print()"));
    auto named = std::make_shared<ZELLinkActionNamed>();
    named->setNamed(std::make_shared<ZELNameObject>("LastPage"));

    // The list also holds a plain ZELLinkAction and a GoTo without a destination, so actions with
    // nothing set must be storable too.
    const ObjectPtr actions[] = {uri, js, named, std::make_shared<ZELLinkActionUnknown>(),
                                 std::make_shared<ZELLinkAction>(), std::make_shared<ZELLinkActionGoTo>()};
    for (const ObjectPtr& object : actions) {
        SCOPED_TRACE(object->className());
        auto back = roundTrip<ZELLinkAction>(object);
        ASSERT_NE(back, nullptr);
        // The class name is compared as well as the kind, because a plain ZELLinkAction reports
        // the kind Unknown and the kind alone might not tell it from ZELLinkActionUnknown.
        EXPECT_STREQ(back->className(), object->className());
        EXPECT_EQ(back->kind(), std::static_pointer_cast<ZELLinkAction>(object)->kind());
    }
    EXPECT_EQ(roundTrip<ZELLinkActionURI>(uri)->URI(), "mailto:someone@example.org");
    EXPECT_EQ(*textOf(roundTrip<ZELLinkActionJavaScript>(js)->javaScript()), "this.print()");
    auto n = roundTrip<ZELLinkActionNamed>(named);
    // The name object is read through namedText, which gives a pointer that is null when there is
    // no text.
    ASSERT_NE(n->namedText(), nullptr);
    EXPECT_EQ(*n->namedText(), "LastPage");
}

// Form actions keep what they were built with, so a stored one still submits where it did.
TEST(LinkArchiveTest, FormActionsKeepTheirSettings) {
    // Both form actions below share this array. The submit action compares the whole content with
    // isEqual, since unarchiving builds a new array.
    auto fields = Array::make({str("name"), str("email")});
    auto submitDict = Dictionary::make({
        {"S", std::make_shared<ZELNameObject>("SubmitForm")},
        {"F", Dictionary::make({{"F", str("https://forms.example/in")}})},
        {"Fields", fields},
        {"Flags", integer(0x10B)},
    });
    // Flags 0x10B is 0x100 + 8 + 2 + 1: PDF format, GET, fields without a value included, and the
    // field list taken as exclusions. Bit 0x200 is clear, so the standard date format stays off.
    auto submit = roundTrip<ZELLinkActionSubmitForm>(ZELLinkAction::linkActionFromActionDict(submitDict));
    ASSERT_NE(submit, nullptr);
    EXPECT_EQ(submit->URL(), "https://forms.example/in");
    ASSERT_NE(submit->fields(), nullptr);
    EXPECT_TRUE(submit->fields()->isEqual(*fields));
    EXPECT_TRUE(submit->isExclude());
    EXPECT_TRUE(submit->isIncludeNoValueFields());
    EXPECT_TRUE(submit->isUseGetMethod());
    EXPECT_FALSE(submit->isUseStandardDateFormat());
    EXPECT_EQ(submit->exportFormat(), ZELSubmitExportFormat::PDF);

    // The type is a string here and a name above; both are accepted when the action is built.
    auto resetDict = Dictionary::make({{"S", str("ResetForm")}, {"Flags", integer(1)}, {"Fields", fields}});
    auto reset = roundTrip<ZELLinkActionResetForm>(ZELLinkAction::linkActionFromActionDict(resetDict));
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->isExclude());
    ASSERT_NE(reset->fields(), nullptr);
    EXPECT_EQ(reset->fields()->count(), 2u);

    // An action built without a dictionary starts as HTML, unlike one read from a dictionary
    // without flags, whose format is Other. The stored form has to keep that default.
    auto plain = roundTrip<ZELLinkActionSubmitForm>(std::make_shared<ZELLinkActionSubmitForm>());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->URL());
    EXPECT_EQ(plain->fields(), nullptr);
    EXPECT_EQ(plain->exportFormat(), ZELSubmitExportFormat::HTML);
}

// The setters take objects of any kind and archiving does not object either. The kind is checked
// on reading, where one wrong value makes the whole result null instead of an action with a gap.
TEST(LinkArchiveTest, ValuesOfTheWrongKindFailTheWholeArchive) {
    auto js = std::make_shared<ZELLinkActionJavaScript>();
    js->setJavaScript(integer(5));
    auto named = std::make_shared<ZELLinkActionNamed>();
    named->setNamed(Array::make());
    // The script holds a number and the name holds an array, neither of which can be read as text.
    for (const ObjectPtr& object : {ObjectPtr(js), ObjectPtr(named)}) {
        DataPtr data = KeyedArchiver::archivedDataWithRootObject(object);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(*data), nullptr) << object->className();
    }
}

TEST(LinkArchiveTest, EdgeInsetsTextForm) {
    // Whole numbers are written without a decimal point, so 792 does not become 792.0.
    EXPECT_EQ(ZELLinkDest::stringFromEdgeInsets({792, 0, 0.5f, -12.25f}), "{792, 0, 0.5, -12.25}");

    struct Case {
        const char* text;
        ZELLinkDest::EdgeInsets insets;
    };
    // Blanks around the braces and numbers are allowed, and so are exponents: 3e2 reads as 300. A
    // missing number, a missing brace or a word gives all zeros, with no partial result such as
    // {1, 2, 3, 0}.
    const Case cases[] = {
        {"{1, 2, 3, 4}", {1, 2, 3, 4}},
        {"  { 1.5 ,-2,3e2,  4 }", {1.5f, -2, 300, 4}},
        {"{1, 2, 3}", {}},
        {"{1, 2, 3, 4", {}},
        {"1, 2, 3, 4", {}},
        {"{a, 2, 3, 4}", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZELLinkDest::edgeInsetsFromString(c.text), c.insets) << c.text;
    }
}
