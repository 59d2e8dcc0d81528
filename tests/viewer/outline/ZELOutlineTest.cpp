#include <gtest/gtest.h>

#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkActionURI.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Values.h"
#include "viewer/outline/ZELOutline.h"

using namespace foundation;

namespace {

// An unset title and an empty one are passed on as they are, so a test can tell them apart
// afterwards. The kids are shared pointers, so the same item can be handed to several parents,
// which the repeated-item test relies on.
ZELOutlineItemPtr item(std::optional<std::string> title, int page, ZELOutlineItem::Items kids = {}) {
    auto dest = std::make_shared<ZELLinkDest>();
    dest->setPageNo(page);
    dest->setDestKind(ZELLinkDestKindFit);
    auto action = std::make_shared<ZELLinkActionGoTo>();
    action->setLinkDest(dest);
    auto i = std::make_shared<ZELOutlineItem>();
    i->setTitle(std::move(title));
    i->setAction(action);
    i->setKids(std::move(kids));
    return i;
}

// Null can mean that archiving failed, that reading failed or that the root came back as another
// class. Tests that expect a refusal therefore do both steps themselves, to show which one
// refused.
std::shared_ptr<ZELOutline> roundTrip(const ObjectPtr& root) {
    DataPtr data = KeyedArchiver::archivedDataWithRootObject(root);
    if (!data) return nullptr;
    return std::dynamic_pointer_cast<ZELOutline>(KeyedUnarchiver::unarchiveObjectWithData(*data));
}

// Gives -1 when the action is missing, is not a go-to action or has no destination, so a lost
// action is not mistaken for page 0.
int pageOf(const ZELOutlineItem& i) {
    auto goTo = std::dynamic_pointer_cast<ZELLinkActionGoTo>(i.action());
    return goTo && goTo->linkDest() ? goTo->linkDest()->pageNo() : -1;
}

// Writes "items" as an archive of ZELOutline would, but holding whatever the test gives.
class FakeOutline final : public Object {
public:
    explicit FakeOutline(ObjectPtr items) : items_(std::move(items)) {}
    // The archive records this name, so the reader builds a real ZELOutline from whatever items_
    // holds.
    const char* className() const override { return "ZELOutline"; }
    bool supportsArchiving() const override { return true; }
    void encodeWithCoder(KeyedArchiver& coder) const override { coder.encodeObject(items_, "items"); }

private:
    ObjectPtr items_;
};

}  // namespace

TEST(ZELOutlineTest, TreeSurvivesArchivingWithParentsSet) {
    auto outline = std::make_shared<ZELOutline>(ZELOutlineItem::Items{
        item("Part one", 0, {item("Chapter 1", 1, {item("Section 1.1", 2)}), item("Chapter 2", 5)}),
        item(std::nullopt, 9),
        item("", 10),
    });
    auto uriItem = std::make_shared<ZELOutlineItem>();
    uriItem->setTitle("Web");
    auto uri = std::make_shared<ZELLinkActionURI>();
    uri->setURI("https://example.org");
    uriItem->setAction(uri);
    // This is a copy of the list, so the added item reaches the outline only through setItems
    // below.
    auto items = outline->items();
    items.push_back(uriItem);
    outline->setItems(items);

    auto back = roundTrip(outline);
    ASSERT_NE(back, nullptr);
    const auto& top = back->items();
    ASSERT_EQ(top.size(), 4u);
    // Top-level items have no parent, since the outline that holds them is not an item itself.
    for (const auto& i : top) EXPECT_EQ(i->parent(), nullptr);

    EXPECT_EQ(top[0]->title(), "Part one");
    EXPECT_EQ(pageOf(*top[0]), 0);
    ASSERT_EQ(top[0]->kids().size(), 2u);
    const auto& chapter1 = top[0]->kids()[0];
    EXPECT_EQ(chapter1->title(), "Chapter 1");
    // Compares identity with the restored item: the link must lead into the new tree.
    EXPECT_EQ(chapter1->parent(), top[0]);
    EXPECT_EQ(top[0]->kids()[1]->parent(), top[0]);
    EXPECT_EQ(pageOf(*top[0]->kids()[1]), 5);
    ASSERT_EQ(chapter1->kids().size(), 1u);
    EXPECT_EQ(chapter1->kids()[0]->parent(), chapter1);
    EXPECT_EQ(chapter1->kids()[0]->title(), "Section 1.1");
    EXPECT_FALSE(chapter1->kids()[0]->hasKids());

    // Tests whether a title is present, not its text; the empty title of the next item must come
    // back as present.
    EXPECT_FALSE(top[1]->title());
    EXPECT_EQ(pageOf(*top[1]), 9);
    EXPECT_EQ(top[2]->title(), "");
    auto backUri = std::dynamic_pointer_cast<ZELLinkActionURI>(top[3]->action());
    ASSERT_NE(backUri, nullptr);
    EXPECT_EQ(backUri->URI(), "https://example.org");
}

TEST(ZELOutlineTest, EmptyTreeAndItemWithoutAction) {
    auto empty = roundTrip(std::make_shared<ZELOutline>());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->items().empty());

    auto bare = std::make_shared<ZELOutlineItem>();
    auto back = roundTrip(std::make_shared<ZELOutline>(ZELOutlineItem::Items{bare}));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->items().size(), 1u);
    EXPECT_EQ(back->items()[0]->action(), nullptr);
    EXPECT_FALSE(back->items()[0]->title());
}

TEST(ZELOutlineTest, ItemsOfTheWrongKindFailTheArchive) {
    // The second array begins with a valid item, so checking just the first element would let it
    // through. The last two are not arrays at all, though the dictionary does have an "items" key.
    const ObjectPtr bad[] = {
        Array::make({str("not an item")}),
        Array::make({std::make_shared<ZELOutlineItem>(), integer(1)}),
        Dictionary::make({{"items", Array::make()}}),
        str("items"),
    };
    for (const ObjectPtr& items : bad) {
        SCOPED_TRACE(items->description());
        DataPtr data = KeyedArchiver::archivedDataWithRootObject(std::make_shared<FakeOutline>(items));
        // Proves that the null below comes from reading, not from a failed write.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(*data), nullptr);
    }
    // Missing "items" reads as an empty tree.
    DataPtr none = KeyedArchiver::archivedDataWithRootObject(std::make_shared<FakeOutline>(nullptr));
    ASSERT_NE(none, nullptr);
    auto outline = std::dynamic_pointer_cast<ZELOutline>(KeyedUnarchiver::unarchiveObjectWithData(*none));
    ASSERT_NE(outline, nullptr);
    EXPECT_TRUE(outline->items().empty());
}

// An archive lists each object once, so repeated items would let a few bytes stand for a
// tree of billions of entries; and an item listed twice cannot have one parent.
TEST(ZELOutlineTest, RepeatedItemsFailTheArchive) {
    // Each pass lists the previous item twice, so 41 objects describe a tree of 2^41 - 1 entries,
    // about 2.2 trillion. Code that walked it entry by entry would not finish.
    ZELOutlineItemPtr doubling = item("leaf", 0);
    for (int level = 0; level < 40; ++level) doubling = item("level", level, {doubling, doubling});

    auto shared = item("shared", 1);
    // Besides the doubled tree, one item is repeated within a list, under two siblings, and at two
    // depths in either order. A check within one list of kids, or along one branch, would miss
    // some of these.
    const std::shared_ptr<ZELOutline> trees[] = {
        std::make_shared<ZELOutline>(ZELOutlineItem::Items{doubling}),
        std::make_shared<ZELOutline>(ZELOutlineItem::Items{shared, shared}),
        std::make_shared<ZELOutline>(ZELOutlineItem::Items{item("a", 0, {shared}), item("b", 0, {shared})}),
        std::make_shared<ZELOutline>(ZELOutlineItem::Items{item("a", 0, {shared}), shared}),
        std::make_shared<ZELOutline>(ZELOutlineItem::Items{shared, item("a", 0, {shared})}),
    };
    for (std::size_t i = 0; i < std::size(trees); ++i) {
        SCOPED_TRACE(i);
        DataPtr data = KeyedArchiver::archivedDataWithRootObject(trees[i]);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(*data), nullptr);
    }
}
