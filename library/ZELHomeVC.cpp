#include "library/ZELHomeVC.h"

#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELPDFFileMonitor.h"
#include "store/library/ZELRecentManager.h"
#include "viewer/base/ZELGlobalState.h"

ZELHomeVC::ZELHomeVC() { setTitle("Documents"); }

ZELHomeVC::~ZELHomeVC() = default;

void ZELHomeVC::loadView() {
    ui::ViewController::loadView();
    view()->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    tableView_ = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);
    reloadData();
}

void ZELHomeVC::viewDidLoad() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<ui::ViewController> alive = shared_from_this();
    for (const char* name : {ZELFileManager::kRefetchAllDatabaseDataNotificationKey,
                             ZELPDFFileMonitor::kChangeNotification, ZELRecentManager::kRecentUpdatedNotification}) {
        // Posted from any thread; the list reloads on the main queue while the screen lives.
        observations_.push_back(center.addObserverForName(name, nullptr, [this, alive](const foundation::Notification&) {
            foundation::DispatchQueue::mainQueue()->async([this, alive] {
                if (alive.lock()) reloadData();
            });
        }));
    }
}

void ZELHomeVC::viewWillAppear(bool) {
    if (ZELGlobalState::shareState().takeNeedUpdateDocumentThumbnail()) reloadData();
}

void ZELHomeVC::reloadData() {
    files_.clear();
    if (auto manager = ZELFileManager::defaultManager())
        if (auto list = manager->listFiles(manager->rootPath(), 1, 0)) files_ = std::move(*list);
    if (tableView_) tableView_->reloadData();
}

int ZELHomeVC::numberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(files_.size()); }

std::shared_ptr<ui::TableViewCell> ZELHomeVC::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    static const std::string identifier = "ZELHomeCell";
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(files_.size()))
        cell->textLabel().setText(files_[indexPath.row]->fileName());
    return cell;
}

void ZELHomeVC::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, false);
    if (indexPath.row >= 0 && indexPath.row < static_cast<int>(files_.size()))
        ZELThumbViewOnReadingPDFFile(&table, files_[indexPath.row]);
}

void ZELHomeVC::ZELThumbViewOnReadingPDFFile(ui::View* thumbView, const ZELEntityFilePtr& fileObj) {
    auto manager = ZELFileManager::defaultManager();
    if (!fileObj || !manager || !manager->validateFileObject(fileObj)) {
        Util::displayAlertWithMessage(foundation::localizedString("File is not existing!"), 0);
        return;
    }
    if (documentController_ && documentController_->presentingViewController())
        documentController_->dismissViewControllerAnimated(false);
    documentController_ = std::make_shared<ZELDocumentTabBarController>(fileObj->path(), fileObj->fileName());
    documentController_->setDelegate(this);
    if (thumbView && isViewLoaded()) {
        const graphics::Rect frame = thumbView->convertRectToView(thumbView->bounds(), view());
        documentController_->setReturnCenterPoint(
            {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
    }
    documentController_->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    presentViewController(documentController_, false);
}

void ZELHomeVC::ZELDocumentTabBarControllerDidDeleteFileAtPath(const std::string& path) {
    auto manager = ZELFileManager::defaultManager();
    if (manager && manager->fileWithPath(path)) manager->deleteFileWithFileID(path);
    reloadData();
}

void ZELHomeVC::ZELDocumentTabBarControllerDidRetunLibrary(bool reload) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(settings::kRELOAD_HOME_VIEW)) reload = true;
    defaults.setBool(false, settings::kRELOAD_HOME_VIEW);
    defaults.synchronize();
    if (reload) reloadData();
    documentController_.reset();
}
