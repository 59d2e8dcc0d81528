/*
 * Builds action dictionaries by hand and checks what ZELLinkAction makes of them.
 * linkActionFromActionDict picks the class from the "S" entry, and that class then reads its own
 * entries; linkActionFromDest makes a GoTo action straight from a destination. Values may sit
 * behind indirect references, which are followed, except that a page reference is kept as it is. A
 * missing or unreadable entry leaves its field empty and the action still exists, while a missing
 * dictionary or type gives no action.
 */
#include <gtest/gtest.h>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkActionJavaScript.h"
#include "forms/links/ZELLinkActionNamed.h"
#include "forms/links/ZELLinkActionResetForm.h"
#include "forms/links/ZELLinkActionSubmitForm.h"
#include "forms/links/ZELLinkActionURI.h"
#include "platform/foundation/Values.h"

using namespace foundation;

namespace {

// Returns ObjectPtr so that names can stand beside strings and numbers in the tables below.
ObjectPtr name(const char* text) { return std::make_shared<ZELNameObject>(text); }

// With the default null data the reference leads to nothing, which is enough where only its
// identity matters.
std::shared_ptr<ZELIndirectObject> ref(int32_t num, ObjectPtr data = nullptr) {
    return std::make_shared<ZELIndirectObject>(num, 0, std::move(data));
}

// Gives a dictionary with only its type set; each test adds the entries it needs before the action
// is read.
DictionaryPtr action(const char* type) { return Dictionary::make({{"S", name(type)}}); }

}  // namespace

TEST(ZELLinkActionTest, PicksTheClassByType) {
    struct Case {
        ObjectPtr type;
        ZELLinkActionKind kind;
    };
    const Case cases[] = {
        {name("GoTo"), ZELLinkActionKind::GoTo},
        {name("URI"), ZELLinkActionKind::URI},
        {name("ResetForm"), ZELLinkActionKind::ResetForm},
        {name("SubmitForm"), ZELLinkActionKind::SubmitForm},
        {name("JavaScript"), ZELLinkActionKind::JavaScript},
        {name("Named"), ZELLinkActionKind::Named},
        {name("Launch"), ZELLinkActionKind::Unknown},
        {name("GoToR"), ZELLinkActionKind::Unknown},
        {name("uri"), ZELLinkActionKind::Unknown},  // names compare case-sensitively
        {str("URI"), ZELLinkActionKind::URI},       // a string read as the name
        {integer(3), ZELLinkActionKind::Unknown},
    };
    // Each type is put in a dictionary of its own. An unsupported type such as Launch, or a number
    // in place of a name, still gives an action, of the kind Unknown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->description());
        auto a = ZELLinkAction::linkActionFromActionDict(Dictionary::make({{"S", c.type}}));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind(), c.kind);
    }
    EXPECT_EQ(ZELLinkAction().kind(), ZELLinkActionKind::Unknown);
}

// No action at all is a different answer from an Unknown one: it means there was no dictionary, or
// a dictionary without "S".
TEST(ZELLinkActionTest, NoDictionaryOrNoTypeGivesNothing) {
    EXPECT_EQ(ZELLinkAction::linkActionFromActionDict(nullptr), nullptr);
    EXPECT_EQ(ZELLinkAction::linkActionFromActionDict(Dictionary::make({{"URI", str("http://a")}})), nullptr);
    // An array holding the same two names is not taken for a dictionary.
    EXPECT_EQ(ZELLinkAction::linkActionFromActionDict(Array::make({name("S"), name("URI")})), nullptr);
    EXPECT_EQ(ZELLinkAction::linkActionFromActionDict(Null::null()), nullptr);
}

TEST(ZELLinkActionTest, ActionDictionaryBehindAReference) {
    auto dict = action("URI");
    dict->setObject(str("https://example.org/"), "URI");
    // Reference 9 leads to reference 10, which leads to the dictionary, so following a single step
    // would not be enough.
    auto a = std::dynamic_pointer_cast<ZELLinkActionURI>(ZELLinkAction::linkActionFromActionDict(ref(9, ref(10, dict))));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->URI(), "https://example.org/");

    // Without an address the action is still a URI action, and its URI is an empty optional.
    auto missing = std::dynamic_pointer_cast<ZELLinkActionURI>(ZELLinkAction::linkActionFromActionDict(action("URI")));
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->URI());
}

TEST(ZELLinkActionTest, GoToReadsItsDestination) {
    // The page reference has data of its own, so the check below can tell a kept reference from
    // one replaced by the page dictionary.
    auto page = ref(12, Dictionary::make({{"Type", name("Page")}}));
    auto explicitDest = action("GoTo");
    explicitDest->setObject(Array::make({page, name("XYZ"), integer(0), integer(792), integer(0)}), "D");
    auto a = std::dynamic_pointer_cast<ZELLinkActionGoTo>(ZELLinkAction::linkActionFromActionDict(explicitDest));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->linkDest(), nullptr);
    EXPECT_FALSE(a->namedDest());
    const ZELLinkDest& d = *a->linkDest();
    // Compares pointers: the destination must hold this very reference.
    EXPECT_EQ(d.pageRef(), page);
    EXPECT_TRUE(d.isPageRef());
    // Only the page is read; the rest of the array stays unread.
    EXPECT_EQ(d.destKind(), ZELLinkDestKindXYZ);
    // The array gives 792 as a coordinate, yet the insets stay zero.
    EXPECT_EQ(d.edgeInsets(), ZELLinkDest::EdgeInsets{});
    EXPECT_EQ(d.zoom(), 0.0f);
    EXPECT_FALSE(d.changeLeft() || d.changeTop() || d.changeZoom());
    EXPECT_EQ(d.pageNo(), 0);

    // A string under "D" is a name to look up, so it fills namedDest and leaves linkDest null.
    auto named = action("GoTo");
    named->setObject(str("chapter.2"), "D");
    auto b = std::dynamic_pointer_cast<ZELLinkActionGoTo>(ZELLinkAction::linkActionFromActionDict(named));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->namedDest(), "chapter.2");
    EXPECT_EQ(b->linkDest(), nullptr);
}

// Destinations that lead nowhere: the action exists but holds neither destination.
TEST(ZELLinkActionTest, UnreadableDestinationsLeadNowhere) {
    const ObjectPtr values[] = {
        Array::make(),                              // empty array
        Array::make({integer(0), name("Fit")}),     // a page number is no page reference
        Array::make({Null::null(), name("Fit")}),
        integer(4),
        Dictionary::make({{"D", Array::make()}}),
    };
    for (const ObjectPtr& value : values) {
        SCOPED_TRACE(value->description());
        // Each value goes through both entrances, the "D" entry of an action and
        // linkActionFromDest, and they have to agree.
        auto dict = action("GoTo");
        dict->setObject(value, "D");
        auto a = std::dynamic_pointer_cast<ZELLinkActionGoTo>(ZELLinkAction::linkActionFromActionDict(dict));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->linkDest(), nullptr);
        EXPECT_FALSE(a->namedDest());

        auto fromDest = ZELLinkAction::linkActionFromDest(value);
        ASSERT_NE(fromDest, nullptr);
        EXPECT_EQ(fromDest->linkDest(), nullptr);
        EXPECT_FALSE(fromDest->namedDest());
    }
    // A missing "D" is treated like an unreadable one.
    auto noD = std::dynamic_pointer_cast<ZELLinkActionGoTo>(ZELLinkAction::linkActionFromActionDict(action("GoTo")));
    ASSERT_NE(noD, nullptr);
    EXPECT_EQ(noD->linkDest(), nullptr);
}

TEST(ZELLinkActionTest, LinkActionFromDest) {
    // Only a null destination gives no action here; an unreadable one gives a GoTo action that
    // holds nothing.
    EXPECT_EQ(ZELLinkAction::linkActionFromDest(nullptr), nullptr);

    // The page has no data behind it, and reading the destination does not need any.
    auto page = ref(5);
    auto a = ZELLinkAction::linkActionFromDest(Array::make({page, name("Fit")}));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind(), ZELLinkActionKind::GoTo);
    ASSERT_NE(a->linkDest(), nullptr);
    EXPECT_EQ(a->linkDest()->pageRef(), page);

    // A /Dest stored as an indirect array is read through the reference.
    auto indirect = ZELLinkAction::linkActionFromDest(ref(30, Array::make({page})));
    ASSERT_NE(indirect->linkDest(), nullptr);
    EXPECT_EQ(indirect->linkDest()->pageRef(), page);

    // Named destinations come as text strings, or as names in older files.
    for (const ObjectPtr& value : {ObjectPtr(str("intro")), name("intro"), ObjectPtr(ref(31, name("intro")))}) {
        SCOPED_TRACE(value->description());
        auto named = ZELLinkAction::linkActionFromDest(value);
        EXPECT_EQ(named->namedDest(), "intro");
        EXPECT_EQ(named->linkDest(), nullptr);
        // The same value is read again as the "D" of an action, which must give the same name.
        auto dict = action("GoTo");
        dict->setObject(value, "D");
        auto goTo = std::dynamic_pointer_cast<ZELLinkActionGoTo>(ZELLinkAction::linkActionFromActionDict(dict));
        ASSERT_NE(goTo, nullptr);
        EXPECT_EQ(goTo->namedDest(), "intro");
    }
}

// The rows set only the format bits, 4 for HTML and 0x100 for PDF, so the four switches checked at
// the end of the loop must stay off.
TEST(ZELLinkActionTest, SubmitFormFlags) {
    struct Case {
        ObjectPtr flags;
        ZELSubmitExportFormat format;
    };
    // For 0x104 both format bits are set and the HTML bit decides. With neither set the format is
    // Other, not HTML. A real number counts as a number, so 4.0 reads as 4.
    const Case cases[] = {
        {integer(4), ZELSubmitExportFormat::HTML},
        {integer(0x100), ZELSubmitExportFormat::PDF},
        {integer(0x104), ZELSubmitExportFormat::HTML},  // HTML wins
        {integer(0), ZELSubmitExportFormat::Other},
        {nullptr, ZELSubmitExportFormat::Other},
        {str("4"), ZELSubmitExportFormat::Other},       // flags of another kind read as 0
        {real(4.0f), ZELSubmitExportFormat::HTML},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags ? c.flags->description() : "absent");
        auto dict = action("SubmitForm");
        // The row with null flags stands for a dictionary without the entry.
        dict->setObject(c.flags, "Flags");
        auto a = std::dynamic_pointer_cast<ZELLinkActionSubmitForm>(ZELLinkAction::linkActionFromActionDict(dict));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->exportFormat(), c.format);
        EXPECT_FALSE(a->isExclude() || a->isIncludeNoValueFields() || a->isUseGetMethod() ||
                     a->isUseStandardDateFormat());
    }

    auto all = action("SubmitForm");
    // 0x20B is 0x200 + 8 + 2 + 1, which turns on all four switches. Neither 4 nor 0x100 is among
    // them, so the format is Other.
    all->setObject(integer(0x20B), "Flags");
    auto a = std::dynamic_pointer_cast<ZELLinkActionSubmitForm>(ZELLinkAction::linkActionFromActionDict(all));
    EXPECT_TRUE(a->isExclude());
    EXPECT_TRUE(a->isIncludeNoValueFields());
    EXPECT_TRUE(a->isUseGetMethod());
    EXPECT_TRUE(a->isUseStandardDateFormat());
    EXPECT_EQ(a->exportFormat(), ZELSubmitExportFormat::Other);
}

// The address may be a file specification, a dictionary with its own "F", or a plain string. Other
// kinds, or a specification without "F", leave the URL empty.
TEST(ZELLinkActionTest, SubmitFormAddressAndFields) {
    // One field is given by name and one by reference, the two ways a form action can list them
    // here.
    auto fields = Array::make({str("name"), ref(40)});
    struct Case {
        ObjectPtr fileSpec;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {Dictionary::make({{"FS", name("URL")}, {"F", str("https://forms.example/submit")}}),
         "https://forms.example/submit"},
        {str("https://forms.example/plain"), "https://forms.example/plain"},
        {Dictionary::make({{"FS", name("URL")}}), std::nullopt},
        {integer(1), std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        auto dict = action("SubmitForm");
        dict->setObject(c.fileSpec, "F");
        dict->setObject(fields, "Fields");
        auto a = std::dynamic_pointer_cast<ZELLinkActionSubmitForm>(ZELLinkAction::linkActionFromActionDict(dict));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->URL(), c.url);
        // The same array object is kept, so reference 40 inside it is not resolved on reading. The
        // field list does not depend on the address, and rows without a URL keep it too.
        EXPECT_EQ(a->fields(), fields);
    }
}

TEST(ZELLinkActionTest, ResetForm) {
    auto fields = Array::make({str("a"), str("b")});
    auto dict = action("ResetForm");
    // The value 1 is the exclude bit, the same as in a submit action.
    dict->setObject(integer(1), "Flags");
    dict->setObject(fields, "Fields");
    auto a = std::dynamic_pointer_cast<ZELLinkActionResetForm>(ZELLinkAction::linkActionFromActionDict(dict));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isExclude());
    EXPECT_EQ(a->fields(), fields);

    // No flags reads as 0, so nothing is excluded, and a string in place of the field array counts
    // as no list.
    auto bare = action("ResetForm");
    bare->setObject(str("not an array"), "Fields");
    auto b = std::dynamic_pointer_cast<ZELLinkActionResetForm>(ZELLinkAction::linkActionFromActionDict(bare));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isExclude());
    EXPECT_EQ(b->fields(), nullptr);
}

TEST(ZELLinkActionTest, JavaScriptAndNamedKeepTheirValue) {
    // A script may be a long text held in a stream. The stream itself is kept and its content is
    // not turned into text here.
    auto stream = std::make_shared<ZELStreamObject>(8, 0, Dictionary::make());
    const struct {
        ObjectPtr js;
        ObjectPtr expected;
    } scripts[] = {
        {stream, stream},
        {ref(9, stream), stream},
        {integer(1), nullptr},
        {name("app.alert(1)"), nullptr},
    };
    // Reference 9 is followed to the stream. A number or a name is no script, so the value is null
    // while the action is still made.
    for (const auto& c : scripts) {
        auto dict = action("JavaScript");
        dict->setObject(c.js, "JS");
        auto a = std::dynamic_pointer_cast<ZELLinkActionJavaScript>(ZELLinkAction::linkActionFromActionDict(dict));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->javaScript(), c.expected);
    }
    auto text = action("JavaScript");
    text->setObject(str("app.alert(1)"), "JS");
    auto t = std::dynamic_pointer_cast<ZELLinkActionJavaScript>(ZELLinkAction::linkActionFromActionDict(text));
    // A string script is compared by its text, read with textOf, where the rows above compare
    // object identity.
    ASSERT_NE(textOf(t->javaScript()), nullptr);
    EXPECT_EQ(*textOf(t->javaScript()), "app.alert(1)");

    // The name of the action may come as a name or as a string, and namedText gives the same text
    // for both.
    for (const ObjectPtr& n : {name("NextPage"), ObjectPtr(str("NextPage"))}) {
        auto dict = action("Named");
        dict->setObject(n, "N");
        auto a = std::dynamic_pointer_cast<ZELLinkActionNamed>(ZELLinkAction::linkActionFromActionDict(dict));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->namedText(), nullptr);
        EXPECT_EQ(*a->namedText(), "NextPage");
    }
    // A number is not kept as the name, although the action remains a Named one.
    auto wrong = action("Named");
    wrong->setObject(integer(2), "N");
    auto w = std::dynamic_pointer_cast<ZELLinkActionNamed>(ZELLinkAction::linkActionFromActionDict(wrong));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->named(), nullptr);
}

TEST(ZELLinkActionTest, ReferenceCyclesAreReadAsNothing) {
    // The reference holds itself as its data, so following it without a limit would not end. Each
    // entry that can be a reference is tried with it in turn.
    auto loop = ref(1);
    loop->setObjectData(loop);

    // In place of the dictionary the loop counts as no dictionary, hence no action.
    EXPECT_EQ(ZELLinkAction::linkActionFromActionDict(loop), nullptr);
    // Here the dictionary does have an "S" entry, only its value cannot be read, so the result is
    // Unknown and not null.
    auto typed = ZELLinkAction::linkActionFromActionDict(Dictionary::make({{"S", loop}}));
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->kind(), ZELLinkActionKind::Unknown);

    auto goTo = action("GoTo");
    // As a destination the loop gives neither a page nor a name, the same as any other unreadable
    // value.
    goTo->setObject(loop, "D");
    auto a = std::dynamic_pointer_cast<ZELLinkActionGoTo>(ZELLinkAction::linkActionFromActionDict(goTo));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->linkDest(), nullptr);
    EXPECT_FALSE(a->namedDest());
    auto fromDest = ZELLinkAction::linkActionFromDest(loop);
    ASSERT_NE(fromDest, nullptr);
    EXPECT_EQ(fromDest->linkDest(), nullptr);

    auto submit = action("SubmitForm");
    submit->setObject(loop, "F");
    // Unreadable flags count as 0, which gives the format Other.
    submit->setObject(loop, "Flags");
    auto s = std::dynamic_pointer_cast<ZELLinkActionSubmitForm>(ZELLinkAction::linkActionFromActionDict(submit));
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->URL());
    EXPECT_EQ(s->exportFormat(), ZELSubmitExportFormat::Other);

    // Breaks the cycle: while the reference owns itself through its data, its count cannot fall to
    // zero and it would not be freed.
    loop->setObjectData(nullptr);
}
