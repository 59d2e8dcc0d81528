// The right tool bar: group members, the recent list, sliding; and tool dispatch: the
// annotation each tag starts with, the editor it gets and the hints shown once per run.
#include <gtest/gtest.h>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "app/settings/UserDefaultsKeys.h"
#include "editing/ZELEditorFactory.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Number.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "tools/toolbar/ZELRightToolBarExtendView.h"
#include "viewer/document/ZELRightToolBarView.h"
#include "viewer/document/ZELToolDispatch.h"
#include "viewer/bars/ZELToolbarViews.h"
#include "support/TestSupport.h"

namespace {

// Tests here drive the document's right-hand tool bar and the tables that turn a tool's integer
// tag into an annotation, an editor and a hint. The tag ties them together: a bar button carries
// it, a tap hands it to the delegate, and dispatch builds the annotation from it. The bar keeps
// its choices in the standard user defaults, both the member last picked in a group and the recent
// list, so a bar built later reads what an earlier one wrote. The bar tests therefore start from
// cleared keys and a reset device, and they set any idiom or stored index before constructing the
// bar. The dispatch tests need no such state.
class RightToolBar : public ::testing::Test {
protected:
    // Device and defaults are shared by the whole process. Without this reset, a member picked or
    // an idiom set in one test would change which buttons the next test's bar shows.
    void SetUp() override {
        ui::Device::currentDevice().resetToDefaults();
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(settings::kRecentButtonKey);
        for (const char* g : {"Markup", "Shape", "Ink", "Freetext", "Other"}) d.removeObjectForKey(settings::activeButtonIndexKey(g));
    }
};

// Reads the list back from the defaults and not from the bar, so it proves what was saved. A
// missing key gives an empty vector.
std::vector<int> storedRecent() {
    std::vector<int> out;
    if (auto a = foundation::UserDefaults::standardUserDefaults().arrayForKey(settings::kRecentButtonKey))
        for (size_t i = 0; i < a->count(); ++i) out.push_back(a->objectAtIndexAs<foundation::Number>(i)->intValue());
    return out;
}

TEST_F(RightToolBar, FreshInstallShowsTheFirstMemberOfEachGroupInBarOrder) {
    for (auto idiom : {ui::UserInterfaceIdiom::Pad, ui::UserInterfaceIdiom::Phone}) {
        // Set before the bar is built, because the expected buttons and width belong to a bar
        // constructed under that idiom.
        ui::Device::currentDevice().setUserInterfaceIdiom(idiom);
        ZELRightToolBarView bar;
        std::vector<int> tags;
        for (const auto& b : bar.toolbarButtons()) tags.push_back(b->tag());
        if (idiom == ui::UserInterfaceIdiom::Pad) {
            // The phone list below is this one without 20, 13 and 6; the order of the rest is the
            // same.
            EXPECT_EQ(tags, (std::vector<int>{10, 11, -4, 3, 20, 13, 0, 4, 6, 16}));
            // Height for ten buttons: 21 + 10 * 41 = 431.
            EXPECT_EQ(bar.frame(), graphics::Rect(0, 0, 61, 3 * 7 + 10 * (7 + 34)));
            // Each button takes a 41 point step, 34 for itself and 7 for the gap. The first starts
            // at 14, so the third starts at 14 + 82 = 96.
            EXPECT_EQ(bar.toolbarButtons()[2]->frame(), graphics::Rect(21, 14 + 2 * 41, 34, 34));
        } else {
            EXPECT_EQ(tags, (std::vector<int>{10, 11, -4, 3, 0, 4, 16}));
            EXPECT_EQ(bar.frame().size.width, 59);
        }
        EXPECT_FALSE(bar.undoButton()->isEnabled());
        EXPECT_FALSE(bar.isShow());
    }
}

TEST_F(RightToolBar, StoredGroupIndexChoosesTheMemberAndOneOutsideTheGroupReadsAsFirst) {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    // Indexes count from 0 within the group and are not tags: index 4 of the shapes is the button
    // tagged 7.
    d.setInteger(4, settings::activeButtonIndexKey("Shape"));
    // Too large an index and a negative one both fall back to the group's first member, so a bad
    // stored value still yields a button.
    d.setInteger(9, settings::activeButtonIndexKey("Markup"));
    d.setInteger(-1, settings::activeButtonIndexKey("Other"));
    ZELRightToolBarView bar;
    EXPECT_EQ(bar.shownButton(ZELRightToolBarView::Shape)->tag(), 7);  // polygon
    EXPECT_EQ(bar.shownButton(ZELRightToolBarView::Markup)->tag(), -4);
    EXPECT_EQ(bar.shownButton(ZELRightToolBarView::Other)->tag(), 16);
}

// All callbacks write to one log, so a test can check their order across kinds as well as which
// were called.
struct RecordingDelegate : ZELRightToolBarViewDelegate {
    std::vector<std::string> log;
    void toolBarDidCallActionAtIndex(int tag) override { log.push_back("tool " + std::to_string(tag)); }
    void toolBarDidShowStampOption(ui::View*, graphics::Rect) override { log.push_back("stamp"); }
    void toolBarDidShowImageStampPicker(ui::View*, graphics::Rect) override { log.push_back("image stamp"); }
    void rightToolBarViewMenuControllerIfNeed() override { log.push_back("menu"); }
    void rightToolBarDidTapUndoButton() override { log.push_back("undo"); }
    void rightToolBarDidTapRedoButton() override { log.push_back("redo"); }
};

TEST_F(RightToolBar, TapsStartToolsAndFillTheRecentList) {
    ZELRightToolBarView bar;
    RecordingDelegate delegate;
    bar.setDelegate(&delegate);
    // 5 is tapped twice to show that a repeat moves to the front instead of being listed again.
    for (int tag : {5, 0, 5, 16, 9, 1, 3, 12}) {
        // These buttons are never added to the bar; the click handler needs nothing from them but
        // the tag.
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setTag(tag);
        bar.doButtonClick(*button);
    }
    // Newest first. 3 and 12 start their tools, as the log shows, but do not enter the list, and 0
    // is no longer in it at the end.
    EXPECT_EQ(storedRecent(), (std::vector<int>{1, 9, 16, 5}));
    // Tag 16 reaches the delegate as a stamp request with a place to show it from, not as a tool
    // start.
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"tool 5", "tool 0", "tool 5", "stamp", "tool 9", "tool 1",
                                                      "tool 3", "tool 12"}));
    // Using a tool already in the list moves it to the front and keeps the others in their order.
    EXPECT_EQ(ZELRightToolBarView::recentListAfterUsing({1, 9, 16, 5}, 9), (std::vector<int>{9, 1, 16, 5}));
}

TEST_F(RightToolBar, ChoosingFromTheStripReplacesTheGroupButtonRemembersItAndStartsIt) {
    ZELRightToolBarView bar;
    RecordingDelegate delegate;
    bar.setDelegate(&delegate);
    ui::Button* line = bar.shownButton(ZELRightToolBarView::Shape);
    // Copied now because the choice puts another button in this one's place, and the check after
    // it needs the old position.
    const graphics::Rect place = line->frame();
    bar.handleGroupLongPress(ZELRightToolBarView::Shape, ui::GestureRecognizerState::Began, place.origin);
    ASSERT_TRUE(bar.extendView());
    ASSERT_EQ(bar.extendView()->extraButtons().size(), 4u);
    // Left of the group's button: 25 + 39 per button wide, its right edge 5 and its top 15 from
    // the button's corner, the buttons 34 square in a row from 20.
    const graphics::Point corner = line->superview() ? line->superview()->convertRectToView(place, &bar).origin : place.origin;
    // Four buttons give 25 + 4 * 39 = 181. The strip's buttons sit 15 down from its top, so
    // raising the strip by 15 puts them level with the group's button.
    EXPECT_EQ(bar.extendView()->frame(), (graphics::Rect{corner.x - 5 - 181, corner.y - 15, 181, 64}));
    EXPECT_EQ(bar.extendView()->extraButtons()[1]->frame(), (graphics::Rect{59, 15, 34, 34}));
    // The background has to be the first subview, or it would cover the buttons.
    EXPECT_TRUE(dynamic_cast<ZELToolbarBackgroundView*>(bar.extendView()->subviews().front().get()));
    ui::Button* polygon = bar.extendView()->extraButtons()[3].get();
    ASSERT_EQ(polygon->tag(), 7);
    // A point 5 inside the polygon button's corner, given in the bar's coordinates because that is
    // where the gesture handler looks it up.
    const graphics::Point over =
        bar.extendView()->convertPointToView({polygon->frame().origin.x + 5, polygon->frame().origin.y + 5}, &bar);
    bar.handleGroupLongPress(ZELRightToolBarView::Shape, ui::GestureRecognizerState::Ended, over);
    EXPECT_FALSE(bar.extendView());
    EXPECT_EQ(bar.shownButton(ZELRightToolBarView::Shape)->tag(), 7);
    EXPECT_EQ(bar.shownButton(ZELRightToolBarView::Shape)->frame(), place);
    // The fourth button of the strip is stored as 4, not 3: the strip leaves out the member
    // already on the bar, which here is index 0.
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().integerForKey(settings::activeButtonIndexKey("Shape")), 4);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"tool 7"}));
    // A second bar shows that the choice is read from the defaults and does not live only in the
    // first.
    ZELRightToolBarView again;
    EXPECT_EQ(again.shownButton(ZELRightToolBarView::Shape)->tag(), 7);
}

TEST_F(RightToolBar, SlidOutLeavesTheGrabberAtTheRightEdge) {
    auto parent = std::make_shared<ui::View>(graphics::Rect(0, 0, 768, 1004));
    auto bar = std::make_shared<ZELRightToolBarView>();
    // The bar needs its parent first, since both of its resting places are measured from the
    // parent's right edge.
    parent->addSubview(bar);
    bar->setTopPadding(44);
    bar->hideToolBar();
    EXPECT_EQ(bar->frame().origin.x, 768 - 15);
    // Centred in the space below the top padding, so 44 of padding moves it down by half, 22.
    EXPECT_EQ(bar->frame().origin.y, (1004 - bar->frame().size.height) / 2 + 22);
    bar->showToolBar();
    EXPECT_TRUE(bar->isShow());
    EXPECT_TRUE(bar->visible());
    // The condition never holds, so the loop runs for the full 0.4 seconds and gives the slide
    // time to end. The two flags above are already set before that.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.4);
    EXPECT_EQ(bar->frame().origin.x, 768 - 61);
}

TEST(ToolButtons, ButtonWithTag) {
    for (int tag = -6; tag <= 22; ++tag) {
        // 3, 10, 11 and 20 are on the bar yet get no button from this function, so the bar makes
        // those another way.
        const bool made = (tag >= -4 && tag <= 2) || (tag >= 4 && tag <= 9) || (tag >= 13 && tag <= 17);
        auto button = ZELRightToolBarView::buttonWithTag(tag);
        EXPECT_EQ(button != nullptr, made) << tag;
        if (button) { EXPECT_EQ(button->tag(), tag); }
    }
}

TEST(ToolbarViews, BackgroundFollowsItsBoundsAndMenuItemsUseTheirFont) {
    ZELToolbarBackgroundView panel(graphics::Rect(0, 0, 40, 40));
    panel.setFrame(graphics::Rect(0, 0, 61, 300));
    // Called directly because no layout pass runs in this test; the content layer and the shadow
    // must both take the new size.
    panel.layoutSubviews();
    EXPECT_EQ(panel.contentLayer()->frame(), graphics::Rect(0, 0, 61, 300));
    EXPECT_EQ(panel.layer().shadowPath(), graphics::Rect(0, 0, 61, 300));

    ZELMenuViewController menu({ZELMenuItem("Plain", nullptr, ""), ZELMenuItem("Mono", nullptr, "Courier")});
    ASSERT_TRUE(menu.view());
    auto plain = menu.cellForRowAtIndexPath(*menu.tableView(), {0, 0});
    auto mono = menu.cellForRowAtIndexPath(*menu.tableView(), {0, 1});
    EXPECT_EQ(plain->textLabel().font().fontName(), "Helvetica");
    EXPECT_EQ(plain->textLabel().font().pointSize(), 14);
    EXPECT_EQ(mono->textLabel().font().fontName(), "Courier");
    EXPECT_EQ(menu.contentSizeForViewInPopover(), (graphics::Size{150, 150}));
}

// Each tag's starting annotation: subtype, colour, width; and whether today's factory has an
// editor for it.
TEST(ToolDispatch, EachTagBuildsItsAnnotation) {
    struct Case {
        int tag;
        const char* subtype;  // null: nothing built
        // Empty means the annotation's C entry is not checked for this tag.
        std::vector<float> colour;
        float width;
    } cases[] = {
        {-4, "Highlight", {}, -1}, {-3, "Underline", {}, -1}, {-2, "StrikeOut", {}, -1}, {-1, "Squiggly", {}, -1},
        {0, "Line", {228 / 255.f, 121 / 255.f, 17 / 255.f}, 2},
        {1, "Square", {228 / 255.f, 121 / 255.f, 17 / 255.f}, 2},
        {2, "Circle", {228 / 255.f, 121 / 255.f, 17 / 255.f}, 2},
        {3, "Ink", {51 / 255.f, 58 / 255.f, 67 / 255.f}, 2},
        {4, "FreeText", {}, -1}, {5, "Text", {}, -1},
        {6, "Sound", {1, 1, 0}, -1},
        {7, "Polygon", {228 / 255.f, 121 / 255.f, 17 / 255.f}, 2},
        {8, "PolyLine", {228 / 255.f, 121 / 255.f, 17 / 255.f}, 2},
        {9, "Link", {}, -1}, {13, "EraseInk", {}, -1}, {14, "LassoInk", {}, -1}, {15, "FreeText", {}, -1},
        {20, "Ink", {0.99f, 0.93f, 0.55f}, 12},
        {10, nullptr, {}, 0}, {11, nullptr, {}, 0}, {12, nullptr, {}, 0}, {16, nullptr, {}, 0}, {17, nullptr, {}, 0},
        {18, nullptr, {}, 0}, {19, nullptr, {}, 0}, {-5, nullptr, {}, 0}, {21, nullptr, {}, 0},
    };
    for (const Case& c : cases) {
        auto annotation = ZELAnnotationForTool(c.tag, nullptr);
        // Tags without an annotation leave the loop here, as the checks below would dereference
        // null.
        if (!c.subtype) {
            EXPECT_FALSE(annotation) << c.tag;
            continue;
        }
        ASSERT_TRUE(annotation) << c.tag;
        EXPECT_EQ(annotation->subtype(), c.subtype) << c.tag;
        if (!c.colour.empty()) {
            auto colour = annotation->objectForKey("C");
            auto array = foundation::cast<foundation::Array>(colour);
            ASSERT_TRUE(array) << c.tag;
            ASSERT_EQ(array->count(), 3u) << c.tag;
            for (size_t i = 0; i < 3; ++i)
                EXPECT_NEAR(array->objectAtIndexAs<foundation::Number>(i)->doubleValue(), c.colour[i], 0.005) << c.tag;
        }
        // 3 and 20 both build an Ink annotation, and this flag is what tells the highlighter from
        // the pen.
        EXPECT_EQ(annotation->isInkHighlighterAnnotation(), c.tag == 20) << c.tag;
        // Today's factory has editors for text markups, lines, shapes, free text, sticky notes,
        // sound notes, polygons and polylines, links, ink and the highlighter, the eraser and the
        // lasso; the other kinds come later.
        auto editor = ZELEditorFactory::editorForAnnot(annotation, graphics::Rect(0, 0, 100, 100), nullptr, true);
        // Tags that built nothing have already been skipped, so every tag that gets here is
        // expected to have an editor.
        EXPECT_EQ(editor != nullptr, (c.tag >= -4 && c.tag <= 9) || c.tag == 13 || c.tag == 14 || c.tag == 15 ||
                                         c.tag == 20)
            << c.tag;
    }
}

TEST(ToolDispatch, ToolTableHintsAreSeparateForFreeTextAndCallout) {
    const ZELToolInfo* text = ZELToolInfoForTag(4);
    const ZELToolInfo* callout = ZELToolInfoForTag(15);
    ASSERT_TRUE(text && callout);
    EXPECT_STREQ(text->hint, callout->hint);
    // Both tags build a FreeText and share the hint's wording, but separate flags keep showing one
    // tool's hint from using up the other's.
    EXPECT_NE(text->hintFlag, callout->hintFlag);
    EXPECT_NE(ZELToolInfoForTag(3)->hintFlag, ZELToolInfoForTag(20)->hintFlag);
    // A tool can have an entry and still no event, so a caller has to check the field as well as
    // the entry. Tags 10 and 18 have no entry at all.
    EXPECT_EQ(ZELToolInfoForTag(9)->event, nullptr);
    EXPECT_FALSE(ZELToolInfoForTag(10));
    EXPECT_FALSE(ZELToolInfoForTag(18));
}

}  // namespace
