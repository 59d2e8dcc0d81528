#pragma once
// The library bar: back, download (+), a two-way sort control, the search bar and Edit/Done,
// shown by mode (root, selection, search, sub-folder); in selection mode the command row of six
// buttons and, under the bar, the strip with the selected count. It only reports: search
// events go to its search delegate, commands to its delegate. Main thread only.
#include <memory>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"

enum ZELLibraryToolbarMode : int {
    ZELLibraryToolbarModeRoot = 0,
    ZELLibraryToolbarModeSelection = 1,
    ZELLibraryToolbarModeSearch = 2,
    ZELLibraryToolbarModeSubFolder = 3,
};

enum ZELLibraryCommand : int {
    ZELLibraryCommandMove = 0,
    ZELLibraryCommandDelete = 1,
    ZELLibraryCommandCopy = 2,
    ZELLibraryCommandEmail = 3,
    ZELLibraryCommandOpenIn = 4,
    ZELLibraryCommandUpload = 5,
};

class ZELCommandToolbar;

class ZELCommandToolbarDelegate {
public:
    virtual ~ZELCommandToolbarDelegate() = default;
    virtual void commandToolbarDidSelectCommand(ZELCommandToolbar&, ui::Button& /*button*/, int /*command*/) {}
};

// Six image buttons in the order move, copy, delete, e-mail, open in, upload; on a pad three at
// the left and three in a group centred in the row.
class ZELCommandToolbar : public ui::View {
public:
    explicit ZELCommandToolbar(graphics::Rect frame);
    void setDelegate(ZELCommandToolbarDelegate* delegate) { delegate_ = delegate; }
    const std::vector<std::shared_ptr<ui::Button>>& toolbarButtons() const { return toolbarButtons_; }
    ui::View* groupView() const { return group_.get(); }
    void doExecuteCommand(ui::Button& button);

private:
    std::vector<std::shared_ptr<ui::Button>> toolbarButtons_;
    std::shared_ptr<ui::View> group_;
    ZELCommandToolbarDelegate* delegate_ = nullptr;  // not owned
};

class ZELDocumentToolbarDelegate {
public:
    virtual ~ZELDocumentToolbarDelegate() = default;
    virtual void editingWithAction(int command, ui::Button& sender) = 0;
};

class ZELDocumentToolbar : public ui::View, public ui::SearchBarDelegate, public ZELCommandToolbarDelegate {
public:
    explicit ZELDocumentToolbar(graphics::Rect frame);

    ui::Button* btnBack() const { return btnBack_.get(); }
    ui::Button* btnDownload() const { return btnDownload_.get(); }
    ui::SearchBar* searchBar() const { return searchBar_.get(); }
    ui::Button* btnEdit() const { return btnEdit_.get(); }
    ui::SegmentedControl* segmentControl() const { return segmentControl_.get(); }
    ZELCommandToolbar* commandToolbar() const { return commandToolbar_.get(); }
    ui::View* selectedCountStrip() const { return labelView_.get(); }
    ui::Label* selectedCountLabel() const { return selectedFileCountLB_.get(); }

    int viewMode() const { return viewMode_; }
    void setViewMode(int mode);
    void updateSelectedFileCount(int count);
    void hideAllControls();
    void showAllControls();
    void setSearchBarDelegate(ui::SearchBarDelegate* delegate) { searchBarDelegate_ = delegate; }
    void setDelegate(ZELDocumentToolbarDelegate* delegate) { delegate_ = delegate; }

    void layoutSubviews() override;

    void searchBarTextDidBeginEditing(ui::SearchBar& bar) override;
    void searchBarTextDidChange(ui::SearchBar& bar, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;
    void searchBarCancelButtonClicked(ui::SearchBar& bar) override;
    void commandToolbarDidSelectCommand(ZELCommandToolbar&, ui::Button& button, int command) override;

private:
    std::shared_ptr<ui::Button> btnBack_;
    std::shared_ptr<ui::Button> btnDownload_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::Button> btnEdit_;
    std::shared_ptr<ui::SegmentedControl> segmentControl_;
    int viewMode_ = ZELLibraryToolbarModeRoot;
    std::shared_ptr<ZELCommandToolbar> commandToolbar_;
    std::shared_ptr<ui::Label> selectedFileCountLB_;
    std::shared_ptr<ui::View> labelView_;
    ui::SearchBarDelegate* searchBarDelegate_ = nullptr;  // not owned
    ZELDocumentToolbarDelegate* delegate_ = nullptr;      // not owned
};
