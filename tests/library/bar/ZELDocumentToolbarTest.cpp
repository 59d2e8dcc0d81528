/*
 * Checks the library toolbar: which controls each view mode shows and where they sit, the
 * selected-count text, the mode a cancelled search returns to, and the commands that taps on the
 * command row report. The fixture is itself the toolbar's delegate, so a tap ends up as a number
 * in its command list. The device idiom and the status bar orientation are shared by the whole
 * process, so they are set before a toolbar is built, and the phone tests put them back when they
 * finish.
 */
#include <gtest/gtest.h>

#include "library/bar/ZELDocumentToolbar.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace {

// Hands itself to the toolbar as its delegate. GoogleTest makes a new fixture for each test, so
// the command list starts empty every time.
class Toolbar : public ::testing::Test, public ZELDocumentToolbarDelegate {
protected:
    void SetUp() override {
        // Every test starts as a pad, whatever idiom an earlier one left, and the idiom is in
        // place before the toolbar is built and laid out.
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        bar = std::make_shared<ZELDocumentToolbar>(graphics::Rect(0, 0, 768, 44));
        bar->setDelegate(this);
        bar->layoutIfNeeded();
    }
    // Keeps the command numbers in the order of the taps; the button itself is not needed.
    void editingWithAction(int command, ui::Button&) override { commands.push_back(command); }

    std::shared_ptr<ZELDocumentToolbar> bar;
    std::vector<int> commands;
};

TEST_F(Toolbar, ModesShowTheirControls) {
    struct Case {
        int mode;
        bool back, download, sort, edit, search, row;
        const char* editTitle;
    };
    // The root mode stays last because the frame checks after the loop read the toolbar in the
    // mode the loop leaves behind.
    const Case cases[] = {
        {ZELLibraryToolbarModeSelection, false, false, false, true, false, true, "Done"},
        {ZELLibraryToolbarModeSearch, false, false, false, false, true, false, "Edit"},
        {ZELLibraryToolbarModeSubFolder, true, true, true, true, true, false, "Edit"},
        {ZELLibraryToolbarModeRoot, false, true, true, true, true, false, "Edit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        bar->setViewMode(c.mode);
        // The controls in the bar are shown by their alpha, the command row and the count strip by
        // their hidden flag. Only an alpha of exactly 1 counts as shown, and it is read right
        // after the mode change, with no layout or waiting between.
        EXPECT_EQ(bar->btnBack()->alpha() == 1, c.back);
        EXPECT_EQ(bar->btnDownload()->alpha() == 1, c.download);
        EXPECT_EQ(bar->segmentControl()->alpha() == 1, c.sort);
        EXPECT_EQ(bar->btnEdit()->alpha() == 1, c.edit);
        EXPECT_EQ(bar->searchBar()->alpha() == 1, c.search);
        EXPECT_EQ(!bar->commandToolbar()->isHidden(), c.row);
        EXPECT_EQ(!bar->selectedCountStrip()->isHidden(), c.row);
        EXPECT_EQ(bar->btnEdit()->titleForState(ui::ControlStateNormal).value_or(""), c.editTitle);
        EXPECT_EQ(bar->searchBar()->showsCancelButton(), c.mode == ZELLibraryToolbarModeSearch);
    }
    // Root layout: download at the left, Edit at the right, the search bar 120 wide just left of Edit.
    EXPECT_EQ(bar->btnDownload()->frame(), (graphics::Rect{3, 5, 34, 34}));
    // The bar is 768 wide with margins of 3 and buttons of 34: 768 - 3 - 34 = 731 for Edit, and
    // 731 - 3 - 120 = 608 for the search bar.
    EXPECT_EQ(bar->btnEdit()->frame(), (graphics::Rect{731, 5, 34, 34}));
    EXPECT_EQ(bar->searchBar()->frame(), (graphics::Rect{608, 5, 120, 34}));
    bar->setViewMode(ZELLibraryToolbarModeSearch);
    // In the search mode the field takes the full width less a margin of 3 on both sides: 768 - 6
    // = 762.
    EXPECT_EQ(bar->searchBar()->frame(), (graphics::Rect{3, 5, 762, 34}));
}

TEST_F(Toolbar, SelectedCountAndItsReset) {
    bar->setViewMode(ZELLibraryToolbarModeSelection);
    bar->updateSelectedFileCount(2);
    EXPECT_EQ(bar->selectedCountLabel()->text(), "Selected: 2");
    bar->setViewMode(ZELLibraryToolbarModeSelection);  // the mode shown: nothing resets
    EXPECT_EQ(bar->selectedCountLabel()->text(), "Selected: 2");
    bar->updateSelectedFileCount(0);
    EXPECT_EQ(bar->selectedCountLabel()->text(), "💡Tap the folder/file title to rename.");
    bar->updateSelectedFileCount(3);
    // Leaving the selection mode with a count of 3 brings the hint back, just as a count of zero
    // does. The strip is hidden by then, so the label is read directly.
    bar->setViewMode(ZELLibraryToolbarModeRoot);
    EXPECT_EQ(bar->selectedCountLabel()->text(), "💡Tap the folder/file title to rename.");
}

TEST_F(Toolbar, CancelReturnsByWhereTheSearchStarted) {
    // The sub-folder is visited first to show that Cancel returns to the mode in which the search
    // began, not to the last sub-folder seen.
    bar->setViewMode(ZELLibraryToolbarModeSubFolder);
    bar->setViewMode(ZELLibraryToolbarModeRoot);  // back at the root after a sub-folder
    bar->searchBarTextDidBeginEditing(*bar->searchBar());
    EXPECT_EQ(bar->viewMode(), ZELLibraryToolbarModeSearch);
    bar->searchBarCancelButtonClicked(*bar->searchBar());
    EXPECT_EQ(bar->viewMode(), ZELLibraryToolbarModeRoot);
    bar->setViewMode(ZELLibraryToolbarModeSubFolder);
    bar->searchBarTextDidBeginEditing(*bar->searchBar());
    // Text typed before Cancel must be gone afterwards, so that the next search starts empty.
    bar->searchBar()->setText("rep");
    bar->searchBarCancelButtonClicked(*bar->searchBar());
    EXPECT_EQ(bar->viewMode(), ZELLibraryToolbarModeSubFolder);
    EXPECT_EQ(bar->searchBar()->text(), "");
}

TEST_F(Toolbar, CommandRowTapsReportTheirCommand) {
    bar->setViewMode(ZELLibraryToolbarModeSelection);
    auto* row = bar->commandToolbar();
    const auto& buttons = row->toolbarButtons();
    // The size is asserted because the checks below index into the list.
    ASSERT_EQ(buttons.size(), 6u);
    std::vector<int> tags;
    for (auto& b : buttons) tags.push_back(b->tag());
    EXPECT_EQ(tags, (std::vector<int>{0, 2, 1, 3, 4, 5}));  // move, copy, delete, e-mail, open in, upload
    // Pad: three at the left from x 14 every 41, three in a group no closer than 130 to the left.
    EXPECT_EQ(buttons[1]->frame(), (graphics::Rect{55, 5, 34, 34}));
    // The last three buttons live in a group view of their own, yet the list still holds all six,
    // so index 3 is the first one in the group.
    ASSERT_TRUE(row->groupView());
    EXPECT_GE(row->groupView()->frame().minX(), 130);
    EXPECT_EQ(buttons[3]->superview(), row->groupView());

    // Taps through the window: copy reports 2, delete 1.
    auto window = std::make_shared<ui::Window>(graphics::Rect(0, 0, 768, 1024));
    window->addSubview(bar);
    ui::HeadlessHost host(window);
    // Indexes 1 and 2 carry the tags 2 and 1, so the reported commands show that the tag is sent
    // and not the position.
    for (int i : {1, 2}) {
        const graphics::Rect b = buttons[i]->bounds();
        host.tap(buttons[i]->convertPointToView({b.midX(), b.midY()}, nullptr));
    }
    EXPECT_EQ(commands, (std::vector<int>{2, 1}));
    // Hidden in the root mode, the row's buttons take no taps.
    bar->setViewMode(ZELLibraryToolbarModeRoot);
    // The point (17, 17) is the middle of a 34 by 34 button, the same spot that reported a command
    // while the row was visible.
    host.tap(buttons[1]->convertPointToView({17, 17}, nullptr));
    EXPECT_EQ(commands.size(), 2u);
}

TEST_F(Toolbar, PhoneLayoutByOrientationAndMode) {
    // The search bar ends 3 short of Edit, which starts at width - 37. For width 320 that is 283 -
    // 3 = 280, which is 213 + 67 in the root and 208 + 72 in a sub-folder. Landscape has room for
    // the full 120 and the placeholder: 480 - 40 - 120 = 320.
    struct Case {
        float width;
        ui::InterfaceOrientation orientation;
        int mode;
        graphics::Rect search;
        const char* placeholder;
    } cases[] = {
        {320, ui::InterfaceOrientation::Portrait, ZELLibraryToolbarModeRoot, {213, 5, 67, 34}, ""},
        {320, ui::InterfaceOrientation::PortraitUpsideDown, ZELLibraryToolbarModeSubFolder, {208, 5, 72, 34}, ""},
        {480, ui::InterfaceOrientation::LandscapeLeft, ZELLibraryToolbarModeRoot, {320, 5, 120, 34}, "Search"},
        {568, ui::InterfaceOrientation::LandscapeRight, ZELLibraryToolbarModeSubFolder, {408, 5, 120, 34}, "Search"},
        {320, ui::InterfaceOrientation::Portrait, ZELLibraryToolbarModeSearch, {3, 5, 314, 34}, ""},
    };
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << " mode " << k.mode);
        ui::Application::sharedApplication().setStatusBarOrientation(k.orientation);
        // Each case builds its own toolbar after the idiom and orientation are set, because the
        // fixture's one was built as a pad.
        auto phone = std::make_shared<ZELDocumentToolbar>(graphics::Rect(0, 0, k.width, 44));
        phone->setViewMode(k.mode);
        phone->layoutIfNeeded();
        EXPECT_EQ(phone->searchBar()->frame(), k.search);
        EXPECT_EQ(phone->searchBar()->placeholder(), k.placeholder);
        if (k.mode != ZELLibraryToolbarModeSearch) {
            EXPECT_EQ(phone->btnEdit()->frame(), (graphics::Rect{k.width - 37, 5, 34, 34}));
        }
        if (k.mode == ZELLibraryToolbarModeSubFolder) {
            EXPECT_EQ(phone->btnBack()->frame(), (graphics::Rect{3, 5, 34, 34}));
            // With Back shown, download moves one place to the right: 3 + 34 + 3 = 40.
            EXPECT_EQ(phone->btnDownload()->frame(), (graphics::Rect{40, 5, 34, 34}));
        } else if (k.mode == ZELLibraryToolbarModeRoot) {
            EXPECT_EQ(phone->btnDownload()->frame(), (graphics::Rect{3, 5, 34, 34}));
        }
        // The selected-count strip below the bar, in the phone's smaller type.
        EXPECT_EQ(phone->selectedCountStrip()->frame(), (graphics::Rect{0, 44, k.width, 30}));
        EXPECT_EQ(phone->selectedCountLabel()->font().pointSize(), 13);
    }
    // SetUp sets the idiom but not the orientation, so without this line the last case's value
    // would carry over into later tests. The checks in the loop are EXPECTs, which let the test
    // run on to here after a failure.
    ui::Application::sharedApplication().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
}

TEST_F(Toolbar, PhoneRowIsOneLine) {
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    ZELCommandToolbar row(graphics::Rect(0, 0, 320, 44));
    // The last button starts at 14 + 5 * 41 = 219 and ends at 253, inside the row's width of 286,
    // so no group view is needed.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(row.toolbarButtons()[i]->frame(), (graphics::Rect{14 + 41.0f * i, 5, 34, 34}));
    EXPECT_FALSE(row.groupView());
    EXPECT_EQ(row.frame().size.width, 320 - 34);
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
}

}  // namespace
