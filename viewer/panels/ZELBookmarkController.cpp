#include "viewer/panels/ZELBookmarkController.h"

#include <algorithm>

#include "PDFEngines/ZELPDFDocument.h"
#include "app/settings/UserDefaultsKeys.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "viewer/panels/ZELOutlineTree.h"

ZELBookmarkController::ZELBookmarkController(std::shared_ptr<ZELPDFDocument> document) : document_(std::move(document)) {}

ZELBookmarkController::~ZELBookmarkController() {
    if (tableview_) tableview_->setDataSource(nullptr), tableview_->setDelegate(nullptr);
}

float ZELBookmarkController::titleSize() const {
    const auto size = foundation::UserDefaults::standardUserDefaults().integerForKey(settings::kZELOutlineTextSize);
    return size > 0 ? static_cast<float>(size) : 13;
}

void ZELBookmarkController::loadView() {
    const graphics::Rect frame(0, 0, 235, 600);
    const float W = frame.size.width, H = frame.size.height;
    auto root = std::make_shared<ui::View>(frame);
    root->setAutoresizesSubviews(true);
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    statusLabel_ = std::make_shared<ui::Label>(graphics::Rect(10, 44, W - 10, 30));
    statusLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    statusLabel_->setBackgroundColor(graphics::Color::clear());
    statusLabel_->setFont(graphics::Font("Helvetica", 14));
    statusLabel_->setTextColor(graphics::Color::gray(119 / 255.0f));
    statusLabel_->setTextAlignment(graphics::TextAlignment::Center);
    root->addSubview(statusLabel_);

    toolbar_ = std::make_shared<ZELToolbar>(graphics::Rect(0, 0, W, 44));
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    toolbar_->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    toolbar_->addBottomShadow();
    if (auto image = ZELBundleImage("bookmark-up"))
        backLevelButton_ = std::make_shared<ui::BarButtonItem>(image, ui::BarButtonItemStyle::Plain);
    else
        backLevelButton_ = std::make_shared<ui::BarButtonItem>(std::string("Up"), ui::BarButtonItemStyle::Plain);
    backLevelButton_->setHandler([this](ui::BarButtonItem&) { doBackLevel(); });
    segment_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{foundation::localizedString("Outlines"), foundation::localizedString("Bookmarks")});
    if (auto outline = ZELBundleImage("bookmark-outline")) segment_->setImage(outline, 0);
    if (auto bookmarks = ZELBundleImage("bookmark-icon")) segment_->setImage(bookmarks, 1);
    segment_->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    segment_->setTintColor(graphics::Color::gray(236 / 255.0f));
    segment_->setFrame(graphics::Rect(0, 0, 90, 30));
    segment_->setSelectedSegmentIndex(isOutlines_ ? 0 : 1);
    segment_->addHandler([this](ui::Control& c) { didChangeSegmentControl(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex()); },
                         ui::ControlEventValueChanged);
    root->addSubview(toolbar_);

    tableview_ = std::make_shared<ui::TableView>(graphics::Rect(5, 50, W - 10, H - 50), ui::TableViewStyle::Grouped);
    tableview_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableview_->setBackgroundColor(graphics::Color::clear());
    tableview_->setRowHeight(
        foundation::UserDefaults::standardUserDefaults().integerForKey(settings::kZELOutlineTextSize) == 13 ? 60 : 80);
    tableview_->setAllowsSelectionDuringEditing(true);
    tableview_->setDataSource(this);
    tableview_->setDelegate(this);
    root->addSubview(tableview_);

    rootOutline_ = document_ ? document_->loadOutline() : nullptr;
    rootBookmark_ = document_ ? document_->loadBookmark() : nullptr;
    parents_.clear();
    bookmarkParents_.clear();
    outlines_ = outlinetree::levelFor(isOutlines_ ? rootOutline_.get() : rootBookmark_.get(), {});
    setView(root);
    showToolbarItems();
    updateEmptyNotice();
    tableview_->reloadData();
    addBookmarkObservation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        kAddBookmarkNotification, nullptr, [this](const foundation::Notification&) { reloadBookmark(); });
    if (document_)
        pagesObservation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
            ZELPDFDocument::kPageCountChangeNotification, document_.get(),
            [this](const foundation::Notification&) { reloadBookmark(); });
}

void ZELBookmarkController::viewDidUnload() {
    addBookmarkObservation_.remove();
    pagesObservation_.remove();
    if (tableview_) tableview_->setDataSource(nullptr), tableview_->setDelegate(nullptr);
    tableview_.reset();
    statusLabel_.reset();
    toolbar_.reset();
    outlines_.clear();
    parents_.clear();
    bookmarkParents_.clear();
}

void ZELBookmarkController::showToolbarItems() {
    if (!toolbar_) return;
    auto flexible = [] { return std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace); };
    if (mode_ == 0) {
        auto add = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Add);
        add->setHandler([this](ui::BarButtonItem&) { addBookmark(); });
        auto edit = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Edit);
        edit->setHandler([this](ui::BarButtonItem&) { changeEditMode(); });
        toolbar_->setItems({backLevelButton_, flexible(), std::make_shared<ui::BarButtonItem>(segment_), flexible(), add,
                            flexible(), edit});
    } else {
        auto done = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Done);
        done->setHandler([this](ui::BarButtonItem&) { doDone(); });
        toolbar_->setItems({flexible(), done});
    }
}

void ZELBookmarkController::updateEmptyNotice() {
    if (!statusLabel_) return;
    statusLabel_->setText(foundation::localizedString(isOutlines_ ? "Outline is empty" : "Bookmark is empty"));
    statusLabel_->setHidden(!outlines_.empty());
}

std::string ZELBookmarkController::rowText(int row) const {
    if (row < 0 || row >= static_cast<int>(outlines_.size())) return {};
    const auto& item = outlines_[static_cast<size_t>(row)];
    const std::string title = item->title().value_or("");
    if (isOutlines_) return title;
    const int page = outlinetree::pageOfItem(document_.get(), *item);
    if (page < 0) return title;
    std::string text = foundation::localizedString("P. %d - %@");
    if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(page + 1));
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, title);
    return text;
}

int ZELBookmarkController::numberOfRowsInSection(ui::TableView&, int) {
    if (backLevelButton_) backLevelButton_->setEnabled(!currentPath().empty());
    return static_cast<int>(outlines_.size());
}

std::shared_ptr<ui::TableViewCell> ZELBookmarkController::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(outlines_.size())) return cell;
    cell->textLabel().setFont(graphics::Font("Helvetica-Bold", titleSize()));
    cell->textLabel().setNumberOfLines(0);
    cell->textLabel().setText(rowText(indexPath.row));
    cell->setAccessoryType(outlines_[static_cast<size_t>(indexPath.row)]->hasKids()
                               ? ui::TableViewCellAccessoryType::DetailDisclosureButton
                               : ui::TableViewCellAccessoryType::None);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    if (indexPath.row == selectedRow_) table.selectRowAtIndexPath(indexPath, false, ui::TableViewScrollPosition::None);
    return cell;
}

void ZELBookmarkController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(outlines_.size())) return;
    if (mode_ == 1) {
        table.deselectRowAtIndexPath(indexPath, false);
        selectedRow_ = -1;
        editBookmark(indexPath.row);
        return;
    }
    if (indexPath.row == selectedRow_) {
        selectedRow_ = -1;
        table.deselectRowAtIndexPath(indexPath, false);
        return;
    }
    selectedRow_ = indexPath.row;
    const int page = outlinetree::pageOfItem(document_.get(), *outlines_[static_cast<size_t>(indexPath.row)]);
    if (page >= 0 && delegate_) delegate_->bookmarkControllerDidSelectPage(page);
}

void ZELBookmarkController::accessoryButtonTappedForRowWithIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(outlines_.size())) return;
    const auto item = outlines_[static_cast<size_t>(indexPath.row)];
    selectedRow_ = -1;
    path().push_back(item);
    outlines_ = item->kids();
    reloadLevel(true);
}

// An offset left by a longer list would put the rows above the view: it is kept within them.
void ZELBookmarkController::reloadLevel(bool fromTop) {
    if (!tableview_) return;
    tableview_->reloadData();
    const graphics::Point offset = tableview_->contentOffset();
    const graphics::Point min = tableview_->minimumContentOffset(), max = tableview_->maximumContentOffset();
    const float y = fromTop ? min.y : std::clamp(offset.y, min.y, std::max(min.y, max.y));
    if (y != offset.y) tableview_->setContentOffset({offset.x, y});
}

void ZELBookmarkController::doBackLevel() {
    selectedRow_ = -1;
    if (path().empty()) return;
    path().pop_back();
    outlines_ = outlinetree::levelFor(root().get(), path());
    reloadLevel();
}

void ZELBookmarkController::didChangeSegmentControl(int segment) {
    isOutlines_ = segment != 1;
    if (segment_ && segment_->selectedSegmentIndex() != segment) segment_->setSelectedSegmentIndex(segment);
    outlines_ = outlinetree::levelFor(root().get(), path());
    updateEmptyNotice();
    reloadLevel();
}

void ZELBookmarkController::present(std::shared_ptr<ZELBookmarkEditorController> editor) {
    editor->setDelegate(this);
    auto navigation = std::make_shared<ui::NavigationController>(editor);
    if (delegate_) delegate_->showEditorController(navigation);
}

void ZELBookmarkController::addBookmark() {
    present(std::make_shared<ZELBookmarkEditorController>(
        document_, root(), delegate_ ? delegate_->getCurrentPage() : 0, std::string(),
        isOutlines_ ? ZELBookmarkEditModeCreateOutline : ZELBookmarkEditModeCreateBookmark));
}

void ZELBookmarkController::editBookmark(int row) {
    if (row < 0 || row >= static_cast<int>(outlines_.size())) return;
    present(std::make_shared<ZELBookmarkEditorController>(
        outlines_[static_cast<size_t>(row)], document_, root(), path(),
        isOutlines_ ? ZELBookmarkEditModeEditOutline : ZELBookmarkEditModeEditBookmark));
}

void ZELBookmarkController::changeEditMode() {
    mode_ = 1;
    if (tableview_) tableview_->setEditing(true, true);
    showToolbarItems();
}

void ZELBookmarkController::doDone() {
    mode_ = 0;
    if (tableview_) tableview_->setEditing(false, true);
    showToolbarItems();
}

void ZELBookmarkController::storeTree() {
    if (!document_ || !root()) return;
    if (isOutlines_) document_->updateOutline(rootOutline_);
    else document_->updateBookmark(rootBookmark_);
}

void ZELBookmarkController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, ui::IndexPath indexPath) {
    if (style == ui::TableViewCellEditingStyle::Delete) doDeleteBookmarkAtIndex(indexPath.row);
}

void ZELBookmarkController::doDeleteBookmarkAtIndex(int row) {
    if (!root() || row < 0) return;
    outlinetree::deleteAt(*root(), path(), static_cast<size_t>(row));
    outlines_ = outlinetree::levelFor(root().get(), path());
    reloadLevel();
    storeTree();
}

void ZELBookmarkController::moveRow(int from, int to) {
    if (!root() || from < 0 || to < 0) return;
    if (!outlinetree::move(*root(), path(), static_cast<size_t>(from), static_cast<size_t>(to))) return;
    outlines_ = outlinetree::levelFor(root().get(), path());
    reloadLevel();
    storeTree();
}

void ZELBookmarkController::bookmarkEditorControllerDidDone(const std::shared_ptr<ZELOutline>& tree,
                                                            const ZELOutlineItem::Items& parents, int) {
    root() = tree;
    path() = parents;
    outlines_ = outlinetree::levelFor(root().get(), path());
    if (!outlines_.empty() && statusLabel_) statusLabel_->setHidden(true);
    reloadLevel();
}

void ZELBookmarkController::reloadBookmark() {
    rootBookmark_ = document_ ? document_->loadBookmark() : nullptr;
    bookmarkParents_.clear();
    if (isOutlines_) return;
    selectedRow_ = -1;  // the rows are made again, unselected
    outlines_ = outlinetree::levelFor(rootBookmark_.get(), {});
    updateEmptyNotice();
    reloadLevel();
}
