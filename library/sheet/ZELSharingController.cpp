/*
 * Lays out the source table from type_ and turns a tap into a delegate call. Section count, row
 * counts, headers, rowAt and didSelectRowAtIndexPath each spell out the same layout, so a row that
 * is added or moved has to change in all the places that mention it. servicesSection() gives them
 * the shared position of the cloud services, whose list is filled in viewDidLoad. The type has to
 * be set before the table asks for its data: with the initial 0 there are no sections.
 */
#include "library/sheet/ZELSharingController.h"

#include "app/settings/UserDefaultsKeys.h"
#include "cloud/ZELSharing.h"
#include "library/images/ZELLibraryImages.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"

namespace {

// Decides between a popover size and a Cancel button, and whether dismissOnPhoneThen closes the
// sheet itself.
bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

}  // namespace

ZELSharingController::~ZELSharingController() {
    // The table is shared with the view hierarchy and may outlive this controller, so its pointers
    // back here are cleared.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void ZELSharingController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(ui::Screen::mainScreen().bounds());
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    // The table itself is the controller's view; there is no container around it.
    setView(tableView_);
}

void ZELSharingController::viewDidLoad() {
    // A flag rather than an emptiness test, so an empty list of services also counts as fetched
    // and is not asked for again if the view is loaded twice.
    if (!servicesFetched_) {
        cloudServices_ = ZUDCloudServiceFactory::supportedCloudServices();
        servicesFetched_ = true;
    }
    tableView_->setRowHeight(kRowHeight);
    // The popover gets a fixed width and the view's current height; elsewhere the sheet needs its
    // own Cancel button.
    if (isPad()) {
        setContentSizeForViewInPopover({kPopoverWidth, view()->frame().size.height});
    } else {
        auto cancel = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel);
        cancel->setHandler([this](ui::BarButtonItem&) { pressOnCancel(); });
        navigationItem().setLeftBarButtonItem(cancel);
    }
}

// Set at each appearance, so the title follows a type changed after loading. A type that is
// neither import nor upload leaves the title alone.
void ZELSharingController::viewWillAppear(bool) {
    if (type_ == ZELSourceSheetTypeImport) setTitle(foundation::localizedString("Import"));
    if (type_ == ZELSourceSheetTypeUpload) setTitle(foundation::localizedString("Upload"));
}

// Returning 0 for an unknown type matters because servicesSection() answers 1 for whatever is not
// import.
int ZELSharingController::numberOfSectionsInTableView(ui::TableView&) {
    if (type_ == ZELSourceSheetTypeImport) return 3;
    if (type_ == ZELSourceSheetTypeUpload) return 2;
    return 0;
}

// With five services the import sheet has 2, 2 and 5 rows, the upload sheet 1 and 5.
int ZELSharingController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section == servicesSection()) return static_cast<int>(cloudServices_.size());
    if (type_ == ZELSourceSheetTypeImport && (section == 0 || section == 1)) return 2;
    if (type_ == ZELSourceSheetTypeUpload && section == 0) return 1;
    return 0;
}

std::optional<std::string> ZELSharingController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == servicesSection()) return foundation::localizedString("Supported Services");
    if (type_ == ZELSourceSheetTypeImport && section == 1) return foundation::localizedString("Download Services");
    return std::nullopt;
}

// Text, icon and arrow for a position, or nullopt when the current type has no such row. The
// iTunes row is at section 1, row 0 when importing but at section 0, row 0 when uploading. The two
// "New" rows pass false to go without the disclosure arrow. Positions here must match those in
// didSelectRowAtIndexPath.
std::optional<ZELSharingController::Row> ZELSharingController::rowAt(ui::IndexPath at) const {
    if (at.section == servicesSection() && at.row >= 0 && at.row < static_cast<int>(cloudServices_.size())) {
        const auto& service = cloudServices_[static_cast<std::size_t>(at.row)];
        return Row{foundation::localizedString(service.name), service.iconName};
    }
    const Row iTunes{foundation::localizedString("iTunes"), "images/itunes_icon"};
    if (type_ == ZELSourceSheetTypeUpload && at.section == 0 && at.row == 0) return iTunes;
    if (type_ != ZELSourceSheetTypeImport) return std::nullopt;
    if (at.section == 0 && at.row == 0) return Row{foundation::localizedString("New Document"), "images/new_pdf_icon", false};
    if (at.section == 0 && at.row == 1) return Row{foundation::localizedString("New Folder"), "images/folder_add", false};
    if (at.section == 1 && at.row == 0) return iTunes;
    if (at.section == 1 && at.row == 1) return Row{foundation::localizedString("In-App Browser"), "images/browser_icon"};
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> ZELSharingController::cellForRowAtIndexPath(ui::TableView& table,
                                                                               ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "Cell");
    // A reused cell still carries the arrow and detail text of its former row, so both are reset
    // before the new row is applied.
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    if (cell->detailTextLabel()) cell->detailTextLabel()->setText("");
    const auto row = rowAt(indexPath);
    if (!row) return cell;
    cell->textLabel().setText(row->text);
    cell->imageView().setImage(ZELLibraryImages::named(row->image));
    if (row->disclosure) cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void ZELSharingController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    // Handled first and always left by return, so a tap in the services section cannot fall
    // through to the fixed rows below.
    if (indexPath.section == servicesSection()) {
        if (indexPath.row < static_cast<int>(cloudServices_.size()))
            select(cloudServices_[static_cast<std::size_t>(indexPath.row)].type);
        return;
    }
    if (type_ == ZELSourceSheetTypeUpload) {
        if (indexPath.section == 0) select(ZELSharingServiceITunes);
        return;
    }
    if (type_ != ZELSourceSheetTypeImport) return;
    if (indexPath.section == 0 && indexPath.row == 0)
        dismissOnPhoneThen(&ZELSharingControllerDelegate::ZELSharingControllerDidTapAddNewBlankPDFButton);
    else if (indexPath.section == 0 && indexPath.row == 1)
        dismissOnPhoneThen(&ZELSharingControllerDelegate::ZELSharingControllerDidTapAddNewFolderButton);
    else if (indexPath.section == 1 && indexPath.row == 0)
        select(ZELSharingServiceITunes);
    else if (indexPath.section == 1 && indexPath.row == 1 && delegate_) {
        // The download folder is stored before the browser is selected, so it is already known
        // when the delegate acts on the selection. This branch tests delegate_ itself because it
        // calls it directly; select does its own test.
        delegate_->ZELSharingControllerGetParentID();
        select(ZELSharingServiceBrowser);
    }
}

void ZELSharingController::select(int service) {
    if (delegate_) delegate_->ZELSharingControllerOnSelect(*this, service, nullptr, type_);
}

// The delegate is copied to a local first, so the call after the dismissal reads no member of a
// controller that the dismissal may have released. On a pad the sheet is left open for the
// delegate to close. Without a delegate nothing happens, not even the dismissal.
void ZELSharingController::dismissOnPhoneThen(void (ZELSharingControllerDelegate::*call)()) {
    if (!delegate_) return;
    ZELSharingControllerDelegate* delegate = delegate_;
    if (!isPad()) dismissViewControllerAnimated(false);
    (delegate->*call)();
}

void ZELSharingController::pressOnCancel() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // A key that was never stored counts as no pending reload. The flag is only read here, not
    // cleared.
    if (delegate_ && defaults.objectForKey(settings::kReloadHomeView) && defaults.boolForKey(settings::kReloadHomeView))
        delegate_->ZELSharingControllerDidCancelAndNeedReloadHomeView();
    dismissViewControllerAnimated(true);
}
