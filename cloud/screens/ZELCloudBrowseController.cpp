/*
 * Shows the folders and files of a cloud service, or local rows when there is none, in a table
 * with sign-in and action buttons. loadView sets the service up and asks it to authorize; after
 * that its delegate callbacks copy the listing into arrFiles_, sort it and reload the table. The
 * open folder is tracked in the service's trackerList: tapping a folder appends an ID, and a list
 * longer than one adds a Back row at the top. Because of that row, table rows and arrFiles_
 * indexes can differ by one, and entryAtRow does the conversion.
 */
#include "cloud/screens/ZELCloudBrowseController.h"

#include <algorithm>
#include <cctype>

#include "ZUDLib/Common/ZUDLoadingView.h"
#include "cloud/ZUDCloudServiceFactory.h"
#include "library/images/ZELLibraryImages.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewCell.h"

namespace {

// Each byte is passed as unsigned char because std::tolower is undefined for negative values,
// which bytes above 127 would be where char is signed.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const std::string kCellIdentifier = "cellIdentifier";

}  // namespace

ZELCloudBrowseController::ZELCloudBrowseController() = default;

// The service is let go only if this screen is still its delegate, so another screen that has
// taken it over keeps its callbacks.
ZELCloudBrowseController::~ZELCloudBrowseController() {
    if (service_ && service_->delegate() == this) service_->setDelegate(nullptr);
    if (loadingView_) loadingView_->close();
    if (alert_) alert_->setDelegate(nullptr);
}

// Folders come first, then names without regard to case, then the file type. A folder Zoo and the
// files b and A sort as Zoo, A, b. Names compare byte by byte, so File 10 precedes File 2, and
// entries equal on all three keep the service's order.
void ZELCloudBrowseController::sortEntries(std::vector<ZELCloudFileEntryPtr>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const ZELCloudFileEntryPtr& a, const ZELCloudFileEntryPtr& b) {
        const bool folderA = isCloudFolderEntry(*a), folderB = isCloudFolderEntry(*b);
        if (folderA != folderB) return folderA;
        const std::string nameA = lowered(cloudEntryText(*a, kCloudDataSourceFileName));
        const std::string nameB = lowered(cloudEntryText(*b, kCloudDataSourceFileName));
        if (nameA != nameB) return nameA < nameB;
        return cloudEntryText(*a, kCloudDataSourceFileType) < cloudEntryText(*b, kCloudDataSourceFileType);
    });
}

void ZELCloudBrowseController::loadView() {
    ui::ViewController::loadView();
    view()->setBackgroundColor(graphics::Color::gray(1));
    if (ZUDCloudServiceFactory::isSupportedCloudService(sharingService_) && !service_)
        service_ = ZUDCloudServiceFactory::cloudServiceManagerWithType(sharingService_);
    if (service_) {
        // The delegate has to be set before authorization starts at the end of this method, or
        // early callbacks would be missed.
        service_->setDelegate(this);
        prepareService(*service_);
    }
    navigationItem().setTitle(screenTitle());

    setAction("doCancel:", [this](ui::Responder*) { doCancel(); });
    setAction("doSignIn:", [this](ui::Responder*) { doSignIn(); });
    setAction("doAction:", [this](ui::Responder*) { doAction(); });
    closeItem_ = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Close"), ui::BarButtonItemStyle::Bordered,
                                                     this, "doCancel:");
    std::vector<std::shared_ptr<ui::BarButtonItem>> left = {closeItem_};
    if (service_) {
        signInItem_ = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Sign Out"),
                                                          ui::BarButtonItemStyle::Bordered, this, "doSignIn:");
        signInItem_->setEnabled(false);
        left.push_back(signInItem_);
    }
    navigationItem().setLeftBarButtonItems(left);
    actionItem_ = std::make_shared<ui::BarButtonItem>(actionTitle(), ui::BarButtonItemStyle::Done, this, "doAction:");
    actionItem_->setEnabled(false);
    navigationItem().setRightBarButtonItem(actionItem_);

    tableView_ = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableView_->setRowHeight(50);
    tableView_->setSectionHeaderHeight(0);
    tableView_->setSectionFooterHeight(0);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);

    didLoad();
    // The service is started last: it may report back at once, and the callbacks use the table and
    // the buttons made above. The folder trail is loaded before authorizing, so it is in place for
    // the listing that follows.
    if (service_) {
        service_->loadTrackerList();
        service_->tryToAuthorize();
    }
}

// Signing in is offered unasked on the first appearance only. The view can appear again when a
// sign-in screen closes, and without the flag a user who gave up would be sent straight back to
// it.
void ZELCloudBrowseController::viewDidAppear(bool) {
    if (!isFirstTimeView_) return;
    isFirstTimeView_ = false;
    if (service_ && !service_->isAuthorized()) service_->authorizeInViewController(this);
}

void ZELCloudBrowseController::doCancel() {
    if (service_) service_->saveTrackerList();
    dismissViewControllerAnimated(true);
}

void ZELCloudBrowseController::doSignIn() {
    if (!service_) return;
    if (!service_->isAuthorized()) {
        service_->authorizeInViewController(this);
        return;
    }
    // Yes takes the slot of the cancel button, so its work is in the last block; No is the other
    // button, does nothing, and is marked as the safe one below.
    alert_ = ui::AlertView::showWithBlocks(
        foundation::localizedString("Lumora Pro"), foundation::localizedString("Do you want to sign out this account?"),
        foundation::localizedString("Yes"), {foundation::localizedString("No")}, [](int) {},
        [this] {
            service_->authorizeInViewController(this);
            dismissViewControllerAnimated(true);
        });
    alert_->setTag(kSignOutTag);
    alert_->setSafeButtonIndex(1);
}

void ZELCloudBrowseController::showAlert(const std::string& message, int tag, std::function<void()> dismissed) {
    alert_ = ui::AlertView::showWithBlocks(foundation::localizedString("Lumora Pro"), message,
                                           foundation::localizedString("OK"), {}, [](int) {},
                                           [dismissed] {
                                               if (dismissed) dismissed();
                                           });
    alert_->setTag(tag);
}

void ZELCloudBrowseController::showProgress(const std::string& title, std::size_t count,
                                            std::function<void()> onCancel) {
    if (!panel_) panel_ = ZELExportPanels::makeProgressPanel();
    panel_->setTitle(title);
    panel_->setMaxValue(static_cast<float>(count));
    panel_->setValue(0);
    panel_->show(std::move(onCancel));
}

void ZELCloudBrowseController::askSecret(const std::string& title,
                                         std::function<void(std::optional<std::string>)> answer) {
    prompt_ = ZELExportPanels::makeTextPrompt();
    prompt_->ask(title, "", foundation::localizedString("Cancel"), foundation::localizedString("OK"), true,
                 std::move(answer));
}

std::shared_ptr<ui::Label> ZELCloudBrowseController::stateLabel(const std::string& text) {
    auto label = std::make_shared<ui::Label>(graphics::Rect{0, 0, 100, 30});
    label->setTextAlignment(graphics::TextAlignment::Right);
    label->setBackgroundColor(graphics::Color::clear());
    label->setFont(graphics::Font::boldSystemFont(13));
    label->setTextColor(graphics::Color::rgb(0, 0, 1));
    label->setTag(1000);
    label->setText(text);
    return label;
}

// Left empty because the alerts shown here answer through their blocks.
void ZELCloudBrowseController::alertViewClickedButtonAtIndex(ui::AlertView&, int) {}

// Closes the current view first even when showing, so authorizing followed by a directory load
// leaves one view on screen, and a single showLoading(false) removes it.
void ZELCloudBrowseController::showLoading(bool show) {
    if (loadingView_) {
        loadingView_->close();
        loadingView_.reset();
    }
    if (!show) return;
    loadingView_ = ZUDLoadingView::makeWithActivityIndicatorTitle(foundation::localizedString("Loading..."));
    loadingView_->show();
}

// The first ID in the trail stands for the top folder, so one ID gives no Back row and two or more
// give one.
bool ZELCloudBrowseController::hasBackRow() const { return service_ && service_->trackerList().size() > 1; }

// Undoes the shift of the Back row. With that row shown, row 3 is arrFiles_[2], while row 0 gives
// index -1 and so null; rows past the end, possible after the list has been cleared, give null
// too.
ZELCloudFileEntryPtr ZELCloudBrowseController::entryAtRow(int row) const {
    int index = row - (hasBackRow() ? 1 : 0);
    if (index < 0 || index >= static_cast<int>(arrFiles_.size())) return nullptr;
    return arrFiles_[index];
}

graphics::ImagePtr ZELCloudBrowseController::rowImage(const ZELCloudFileEntry* entry) {
    if (!entry) return ZELLibraryImages::named("images/back_icon");
    const std::string type = cloudEntryText(*entry, kCloudDataSourceFileType);
    if (type == "pdf") return ZELLibraryImages::named("images/pdf_icon");
    if (type == "zip") return ZELLibraryImages::named("images/zip_icon");
    return ZELLibraryImages::named("images/folder_icon");
}

int ZELCloudBrowseController::numberOfRowsInSection(ui::TableView&, int) {
    if (!service_) return localRowCount();
    return static_cast<int>(arrFiles_.size()) + (hasBackRow() ? 1 : 0);
}

std::shared_ptr<ui::TableViewCell> ZELCloudBrowseController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                   ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, kCellIdentifier);
    // A reused cell still carries its last row's look, so these parts are put back first;
    // otherwise a file could show a folder's arrow.
    cell->setBackgroundColor(graphics::Color::gray(1));
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    cell->textLabel().setText("");
    cell->imageView().setImage(nullptr);
    if (!service_) {
        configureLocalCell(*cell, indexPath.row);
        return cell;
    }
    if (hasBackRow() && indexPath.row == 0) {
        cell->textLabel().setText(foundation::localizedString("Back ..."));
        cell->imageView().setImage(rowImage(nullptr));
        return cell;
    }
    auto entry = entryAtRow(indexPath.row);
    if (!entry) return cell;
    cell->textLabel().setText(cloudEntryText(*entry, kCloudDataSourceFileName));
    cell->imageView().setImage(rowImage(entry.get()));
    if (isCloudFolderEntry(*entry)) cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    configureEntryCell(*cell, *entry);
    return cell;
}

void ZELCloudBrowseController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, false);
    if (!service_) return localRowSelected(indexPath.row);
    if (hasBackRow() && indexPath.row == 0) {
        service_->doBack();
        wentBack();
        return;
    }
    auto entry = entryAtRow(indexPath.row);
    if (!entry) return;
    if (isCloudFolderEntry(*entry)) {
        // The ID goes onto the trail before refresh, which is called last so that the listing is
        // for the folder just opened.
        service_->trackerList().push_back(cloudEntryText(*entry, kCloudDataSourceFileID));
        folderOpened(*entry);
        service_->refresh();
        return;
    }
    fileRowSelected(entry);
    table.reloadData();
}

void ZELCloudBrowseController::cloudServicesManagerDidBeginAuthorizing(M&) { showLoading(true); }

void ZELCloudBrowseController::cloudServicesManagerDidEndAuthorizing(M&) {
    if (signInItem_) {
        signInItem_->setTitle("Sign Out");
        signInItem_->setEnabled(true);
    }
    // A listing always follows; "Loading..." stays until it has arrived.
}

void ZELCloudBrowseController::cloudServicesManagerDidErrorWhenAuthorizing(M&, const ZUDCloudError*) {
    if (signInItem_) {
        signInItem_->setTitle("Sign In");
        signInItem_->setEnabled(true);
    }
    // Rows from before the failure must not stay tappable, so the list is emptied before the table
    // reads it again.
    arrFiles_.clear();
    if (tableView_) tableView_->reloadData();
    showLoading(false);
}

void ZELCloudBrowseController::cloudServicesManagerDidChangeData(M& service) {
    // Sorting works on a copy, so the service's own order is left alone and rows must be looked up
    // in arrFiles_, not in the service. It comes before listingChanged, which therefore sees the
    // order on screen.
    arrFiles_ = service.dataList();
    sortEntries(arrFiles_);
    listingChanged();
    if (tableView_) tableView_->reloadData();
}

void ZELCloudBrowseController::cloudServicesManagerDidBeginLoadDirectory(M&) {
    showLoading(true);
    listingBegan();
}

void ZELCloudBrowseController::cloudServicesManagerDidEndLoadDirectory(M&) {
    if (signInItem_) signInItem_->setEnabled(true);
    showLoading(false);
    listingEnded();
    if (tableView_) tableView_->reloadData();
}

void ZELCloudBrowseController::cloudServicesManagerDidErrorWhenLoadDirectory(M& service, const ZUDCloudError*) {
    showLoading(false);
    // A true result means the failure has been dealt with there, and neither the alert nor the
    // return to the top folder follows.
    if (listingFailed()) return;
    showAlert(foundation::localizedString("An error occurred: Failed to load files"), kLoadErrorTag);
    if (service.gotoRootPath()) wentBack();
}
