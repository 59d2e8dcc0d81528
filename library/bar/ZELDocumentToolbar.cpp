/*
 * Lays out a bar whose current mode decides which controls are visible and where they sit.
 * setViewMode stores the mode and sets visibility, then layoutSubviews reads the stored mode to
 * place the frames. The bar is the search bar's own delegate, so it can change mode before passing
 * text, search and cancel events to its search delegate. A tap in the command row travels from the
 * button's tag through the row's delegate, which is the bar, to editingWithAction. No handlers are
 * attached here to back, download, sort and Edit, which the accessors expose. The back button's
 * tag remembers whether the bar belongs to the root or a sub-folder.
 */
#include "library/bar/ZELDocumentToolbar.h"

#include <algorithm>
#include <cmath>

#include "library/images/ZELLibraryImages.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace {

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

constexpr float kButton = 34;

std::shared_ptr<ui::Button> imageButton(const char* image) {
    auto button = std::make_shared<ui::Button>(graphics::Rect(0, 0, kButton, kButton), ui::ButtonType::Custom);
    button->setImage(ZELLibraryImages::named(image), ui::ControlStateNormal);
    return button;
}

}  // namespace

// Builds the buttons once, then places them for the device: a single run on the phone, two halves
// on the pad. Frames are computed from the size passed in, not from the narrower frame the row
// gives itself.
ZELCommandToolbar::ZELCommandToolbar(graphics::Rect frame) : ui::View(frame) {
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    struct Item {
        int command;
        const char* image;
    };
    // The order here is the order on screen and differs from the command numbers: copy is second
    // but has the value 2, delete is third with the value 1. Identify a button by its tag, not by
    // its index in toolbarButtons_.
    static const Item items[] = {{ZELLibraryCommandMove, "images/folder2move"}, {ZELLibraryCommandCopy, "images/duplicate"},
                                 {ZELLibraryCommandDelete, "images/delete"},    {ZELLibraryCommandEmail, "images/email"},
                                 {ZELLibraryCommandOpenIn, "images/action"},    {ZELLibraryCommandUpload, "images/upload"}};
    for (const Item& item : items) {
        auto button = imageButton(item.image);
        button->setTag(item.command);
        button->addHandler([this](ui::Control& sender) { doExecuteCommand(static_cast<ui::Button&>(sender)); },
                           ui::ControlEventTouchUpInside);
        toolbarButtons_.push_back(button);
    }
    const float W = frame.size.width, H = frame.size.height;
    // The row ends one button width short of the given frame. It is added above the bar's other
    // controls, and this leaves uncovered nearly all of the place at the right edge where Edit,
    // shown as "Done", takes its taps.
    setFrame(graphics::Rect(0, 0, W - kButton, H));
    const float y0 = std::trunc((H - kButton) / 2);
    const int n = static_cast<int>(toolbarButtons_.size());
    // The step of 41 is a 34-point button and a 7-point gap, so the six buttons start at 14, 55,
    // 96, 137, 178 and 219, and the last ends at 253.
    if (!isPad()) {
        for (int i = 0; i < n; ++i) {
            toolbarButtons_[i]->setFrame(graphics::Rect(14 + 41.0f * i, y0, kButton, kButton));
            toolbarButtons_[i]->setAutoresizingMask(ui::ViewAutoresizingFlexibleTopMargin |
                                                    ui::ViewAutoresizingFlexibleBottomMargin);
            addSubview(toolbarButtons_[i]);
        }
        return;
    }
    for (int i = 0; i < n / 2; ++i) {
        toolbarButtons_[i]->setFrame(graphics::Rect(14 + 41.0f * i, y0, kButton, kButton));
        addSubview(toolbarButtons_[i]);
    }
    // With six buttons half is 123, and half - 7 = 116 is the width of three buttons with their
    // two gaps. For a frame 768 wide, x is (734 - 116) / 2 = 309. The lower bound, 130, is where
    // the third button on the left ends (96 + 34), so on a narrow bar the group cannot start over
    // it.
    const float half = std::floor(41.0f * n / 2);
    const float x = std::max(std::trunc(((W - kButton) - (half - 7)) / 2), half + 7);
    group_ = std::make_shared<ui::View>(graphics::Rect(x, y0, 41.0f * n - 7, kButton));
    group_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin);
    addSubview(group_);
    // n - n / 2 gives the group the extra button if the count becomes odd. Positions are relative
    // to the group, which already carries y0, so y is 0 here.
    for (int k = 0; k < n - n / 2; ++k) {
        auto& button = toolbarButtons_[n / 2 + k];
        button->setFrame(graphics::Rect(14 + 41.0f * k, 0, kButton, kButton));
        group_->addSubview(button);
    }
}

// The tag set in the constructor is the command number. Without a delegate the tap does nothing.
void ZELCommandToolbar::doExecuteCommand(ui::Button& button) {
    if (delegate_) delegate_->commandToolbarDidSelectCommand(*this, button, button.tag());
}

ZELDocumentToolbar::ZELDocumentToolbar(graphics::Rect frame) : ui::View(frame) {
    const float W = frame.size.width, H = frame.size.height;
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    // The strip starts at y = H, just below the bar's own bounds, so it overlays whatever lies
    // under the bar and needs the bar not to clip its subviews.
    labelView_ = std::make_shared<ui::View>(graphics::Rect(0, H, W, 30));
    labelView_->setBackgroundColor(graphics::Color::gray(50 / 255.0f, 0.7f));
    labelView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    selectedFileCountLB_ = std::make_shared<ui::Label>(graphics::Rect(5, 0, W, 30));
    selectedFileCountLB_->setBackgroundColor(graphics::Color::clear());
    selectedFileCountLB_->setTextColor(graphics::Color::white());
    selectedFileCountLB_->setTextAlignment(graphics::TextAlignment::Center);
    selectedFileCountLB_->setFont(graphics::Font::boldSystemFont(isPad() ? 15 : 13));
    selectedFileCountLB_->setText(foundation::localizedString("Tap folder or file name to rename"));
    labelView_->addSubview(selectedFileCountLB_);
    labelView_->setHidden(true);
    addSubview(labelView_);

    btnBack_ = imageButton("images/go-back");
    // The tag is state, not decoration: 0 stands for the root and 1 for a sub-folder. Cancelling a
    // search reads it to choose the mode to return to.
    btnBack_->setTag(0);
    btnBack_->setAlpha(0);
    addSubview(btnBack_);
    btnDownload_ = imageButton("images/plus");
    addSubview(btnDownload_);

    segmentControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{foundation::localizedString("Name"), foundation::localizedString("Date")});
    addSubview(segmentControl_);

    searchBar_ = std::make_shared<ui::SearchBar>(graphics::Rect(0, 0, 120, kButton));
    searchBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    searchBar_->setBackgroundColor(graphics::Color::clear());
    searchBar_->setPlaceholder(foundation::localizedString("Search"));
    searchBar_->setDelegate(this);
    addSubview(searchBar_);

    btnEdit_ = std::make_shared<ui::Button>(graphics::Rect(0, 0, kButton, kButton), ui::ButtonType::Custom);
    btnEdit_->setTitle(foundation::localizedString("Edit"), ui::ControlStateNormal);
    btnEdit_->setTitleColor(graphics::Color::white(), ui::ControlStateNormal);
    btnEdit_->titleLabel().setFont(graphics::Font::boldSystemFont(13));
    btnEdit_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                  ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    addSubview(btnEdit_);

    // Added last, so it lies above the other controls and has to stay hidden outside selection
    // mode. The mask set here replaces the one the row gave itself.
    commandToolbar_ = std::make_shared<ZELCommandToolbar>(bounds());
    commandToolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                                         ui::ViewAutoresizingFlexibleLeftMargin |
                                         ui::ViewAutoresizingFlexibleRightMargin |
                                         ui::ViewAutoresizingFlexibleBottomMargin);
    commandToolbar_->setHidden(true);
    commandToolbar_->setDelegate(this);
    addSubview(commandToolbar_);
    // Several controls have no useful frame yet; the first layout pass places them for the root
    // mode, which viewMode_ starts with.
    setNeedsLayout();
}

// Shows the five plain controls through alpha, leaving their hidden flag to hideAllControls and
// showAllControls. A mode change therefore does not bring back controls hidden that way. A value
// outside the four modes is stored too, but hides everything and leaves the Edit title and the
// cancel button as they were.
void ZELDocumentToolbar::setViewMode(int mode) {
    // The same mode again shows its controls again and keeps the count.
    if (mode != viewMode_) updateSelectedFileCount(0);
    viewMode_ = mode;
    auto show = [](ui::View& view, bool on) { view.setAlpha(on ? 1 : 0); };
    bool back = false, download = false, sort = false, edit = false, search = false, row = false;
    switch (mode) {
        case ZELLibraryToolbarModeRoot:
            download = sort = edit = search = true;
            btnBack_->setTag(0);
            break;
        // Selection and search leave the back button's tag alone, so the folder level survives
        // them.
        case ZELLibraryToolbarModeSelection: edit = row = true; break;
        case ZELLibraryToolbarModeSearch: search = true; break;
        case ZELLibraryToolbarModeSubFolder:
            back = download = sort = edit = search = true;
            btnBack_->setTag(1);
            break;
        default: break;
    }
    show(*btnBack_, back);
    show(*btnDownload_, download);
    show(*segmentControl_, sort);
    show(*btnEdit_, edit);
    show(*searchBar_, search);
    if (mode >= ZELLibraryToolbarModeRoot && mode <= ZELLibraryToolbarModeSubFolder) {
        searchBar_->setShowsCancelButton(mode == ZELLibraryToolbarModeSearch, mode == ZELLibraryToolbarModeSearch);
        btnEdit_->setTitle(foundation::localizedString(mode == ZELLibraryToolbarModeSelection ? "Done" : "Edit"),
                           ui::ControlStateNormal);
    }
    commandToolbar_->setHidden(!row);
    labelView_->setHidden(!row);
    // Laying out at once means the frames already fit the new mode when the call returns.
    setNeedsLayout();
    layoutIfNeeded();
}

// The number replaces the first "%d" as text, not through a format call, so a translation without
// "%d" is shown unchanged. A count of 3 gives "Selected: 3" in the untranslated text; zero or less
// shows the rename hint.
void ZELDocumentToolbar::updateSelectedFileCount(int count) {
    if (count > 0) {
        std::string text = foundation::localizedString("Selected: %d");
        if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
        selectedFileCountLB_->setText(text);
    } else {
        selectedFileCountLB_->setText(foundation::localizedString("💡Tap the folder/file title to rename."));
    }
}

// Leaves the command row and the count strip untouched, as they follow the mode alone.
void ZELDocumentToolbar::hideAllControls() {
    for (ui::View* view : {static_cast<ui::View*>(btnBack_.get()), static_cast<ui::View*>(btnDownload_.get()),
                           static_cast<ui::View*>(segmentControl_.get()), static_cast<ui::View*>(btnEdit_.get()),
                           static_cast<ui::View*>(searchBar_.get())})
        view->setHidden(true);
}

// Clears the hidden flag only; a control appears if the current mode also gave it alpha 1. In
// selection mode that is Edit alone.
void ZELDocumentToolbar::showAllControls() {
    for (ui::View* view : {static_cast<ui::View*>(btnBack_.get()), static_cast<ui::View*>(btnDownload_.get()),
                           static_cast<ui::View*>(segmentControl_.get()), static_cast<ui::View*>(btnEdit_.get()),
                           static_cast<ui::View*>(searchBar_.get())})
        view->setHidden(false);
}

void ZELDocumentToolbar::layoutSubviews() {
    ui::View::layoutSubviews();
    const graphics::Rect B = bounds();
    const float y = B.midY() - kButton / 2;
    auto centred = [&](float w, float h) { return graphics::Rect(B.midX() - w / 2, B.midY() - h / 2, w, h); };
    // Fits the search bar between the sort control and Edit with 3 points on each side, at most
    // 120 wide and aligned to Edit. Edit's frame must be set first. In root mode on a bar 320
    // wide, Edit starts at 283 and the slot ends at 210, so the width is 283 - 210 - 6 = 67 and
    // the search bar runs from 213 to 280.
    auto placeSearch = [&](graphics::Rect slot) {
        const float w = std::min(120.0f, btnEdit_->frame().minX() - slot.maxX() - 6);
        searchBar_->setFrame(graphics::Rect(btnEdit_->frame().minX() - 3 - w, y, w, kButton));
    };
    // Controls a mode does not show keep their old frames. In selection mode this includes Edit,
    // which stays where the last root or sub-folder layout put it, apart from its autoresizing.
    switch (viewMode_) {
        case ZELLibraryToolbarModeRoot: {
            btnDownload_->setFrame(graphics::Rect(3, y, kButton, kButton));
            btnEdit_->setFrame(graphics::Rect(B.maxX() - 3 - kButton, y, kButton, kButton));
            const graphics::Rect slot = centred(100, 26);
            segmentControl_->setFrame(slot);
            placeSearch(slot);
            break;
        }
        case ZELLibraryToolbarModeSearch:
            searchBar_->setFrame(graphics::Rect(3, y, B.size.width - 6, kButton));
            break;
        case ZELLibraryToolbarModeSubFolder: {
            btnBack_->setFrame(graphics::Rect(3, y, kButton, kButton));
            btnDownload_->setFrame(graphics::Rect(btnBack_->frame().maxX() + 3, y, kButton, kButton));
            btnEdit_->setFrame(graphics::Rect(B.maxX() - 3 - kButton, y, kButton, kButton));
            const graphics::Rect slot = centred(90, 26);
            segmentControl_->setFrame(slot);
            placeSearch(slot);
            break;
        }
        default: break;  // selection: the row lays itself out
    }
    // On the phone every layout pass resets the placeholder, empty in portrait, where the search
    // field is narrow. A placeholder set elsewhere lasts only until the next pass.
    if (!isPad()) {
        const auto o = ui::Application::sharedApplication().statusBarOrientation();
        const bool portrait = o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
        searchBar_->setPlaceholder(portrait ? "" : foundation::localizedString("Search"));
    }
}

// Widens the search bar when editing starts; this event is not passed on to the search delegate.
// The placeholder is restored in the completion, after the layout that may have emptied it.
void ZELDocumentToolbar::searchBarTextDidBeginEditing(ui::SearchBar&) {
    setViewMode(ZELLibraryToolbarModeSearch);
    ui::View::animate(0.3, [this] { layoutIfNeeded(); },
                      [this](bool) { searchBar_->setPlaceholder(foundation::localizedString("Search")); });
}

void ZELDocumentToolbar::searchBarTextDidChange(ui::SearchBar& bar, const std::string& text) {
    if (searchBarDelegate_) searchBarDelegate_->searchBarTextDidChange(bar, text);
}

// Drops the keyboard but keeps the text and the search mode, so Cancel stays available to end the
// search.
void ZELDocumentToolbar::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    setViewMode(ZELLibraryToolbarModeSearch);
    bar.resignFirstResponder();
    if (searchBarDelegate_) searchBarDelegate_->searchBarSearchButtonClicked(bar);
}

// Picks the mode from the back button's tag: a search begun in a sub-folder finds 1 and returns
// there. The text is cleared before the search delegate is told, so a delegate reading the bar
// finds it empty.
void ZELDocumentToolbar::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    setViewMode(btnBack_->tag() == 1 ? ZELLibraryToolbarModeSubFolder : ZELLibraryToolbarModeRoot);
    bar.setText("");
    bar.resignFirstResponder();
    ui::View::animate(0.3, [this] { layoutIfNeeded(); });
    if (searchBarDelegate_) searchBarDelegate_->searchBarCancelButtonClicked(bar);
}

void ZELDocumentToolbar::commandToolbarDidSelectCommand(ZELCommandToolbar&, ui::Button& button, int command) {
    if (delegate_) delegate_->editingWithAction(command, button);
}
