/*
 * Keeps several documents open as tabs in one window and shows the reader of the selected one. The
 * strip's tabs, readers_ and paths_ run in parallel, so one index names the same document in all
 * three and has to stay in step through additions and closings. A change of tab arrives from the
 * strip as a pair of calls: the first notes the outgoing index, the second installs the new
 * reader's view and starts the timer that tears down the old one. Deleting from the menu closes
 * the tab by that same route before the package is removed in the background. The way back to the
 * library runs once per window and closes the readers that are left.
 */
#include "viewer/window/ZELDocumentTabBarController.h"

#include <algorithm>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "app/services/ZELAnalyticsClient.h"
#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "cloud/ZELSharing.h"
#include "cloud/export/ZELExportFileController.h"
#include "forms/ZELForm.h"
#include "pageview/ZELPDFPageView.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Font.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "store/library/ZELFileManager.h"
#include "viewer/window/ZELRecentTabs.h"

namespace {

// Falls back to the last path component when there is no manager or the package does not resolve:
// "a/b/report" gives "report", and a path without a slash is returned whole.
std::string fileNameOf(const std::string& package) {
    auto manager = ZELFileManager::defaultManager();
    if (auto file = manager ? manager->resolveFilePath(package) : nullptr) return file->fileName();
    const auto slash = package.find_last_of('/');
    return slash == std::string::npos ? package : package.substr(slash + 1);
}

}  // namespace

// The package is only recorded here. loadView builds the tabs from the recent list, so the entry
// must be in it before the view loads, and the list is refreshed before the entry goes in.
ZELDocumentTabBarController::ZELDocumentTabBarController(const std::string& packagePath, const std::string&) {
    style_ = TavTabStyle::defaultStyle();
    style_->setTabsViewHeight(40);
    style_->tabBarHeight = 3;
    style_->setTabHeight(36);
    recenttabs::refresh();
    recenttabs::add(packagePath);
}

// The sheet, the strip and the readers hold plain pointers back to this window and may be kept
// alive by others, so each is detached before the members go. A reader loses its delegate first,
// so that closing its document cannot call back into a half-destroyed window.
ZELDocumentTabBarController::~ZELDocumentTabBarController() {
    if (closePrevTimer_) closePrevTimer_->invalidate();
    if (actionSheet_) actionSheet_->setDelegate(nullptr);
    if (tabs_) tabs_->setDelegate(nullptr);
    for (auto& reader : readers_) {
        reader->setDelegate(nullptr);
        reader->closeManagedDocument();
    }
}

void ZELDocumentTabBarController::clearAllRecentTabs() { recenttabs::clearAll(); }

// --- the window ---

void ZELDocumentTabBarController::loadView() {
    const graphics::Rect bounds = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                              ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    root->setBackgroundColor(graphics::Color::gray(50 / 255.0f));
    // The hidden tab strip waits above the top edge; the view sits below the status bar, so
    // without the clip the strip's lower half would show over it.
    root->setClipsToBounds(true);
    setView(root);

    const float stripHeight = static_cast<float>(style_->tabsViewHeight());
    tabs_ = std::make_shared<ZELDocumentTabsView>(graphics::Rect(0, 0, bounds.size.width, stripHeight));
    // The insets leave room for the two buttons, each 40 wide, that lie over the ends of the
    // strip.
    tabs_->setLeftInset(40);
    tabs_->setRightInset(40);
    tabs_->setDelegate(this);
    tabs_->setBackgroundColor(graphics::Color::gray(10 / 255.0f));
    tabs_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    tabs_->setStyle(style_);
    tabs_->setOpaque(true);
    ui::Layer& stripLayer = tabs_->layer();
    stripLayer.setMasksToBounds(false);
    // The strip is cached as a bitmap, shadow included; without the screen's scale below, that
    // bitmap would look blurred on a dense display.
    stripLayer.setShouldRasterize(true);
    stripLayer.setRasterizationScale(ui::Screen::mainScreen().scale());
    stripLayer.setShadowColor(graphics::Color::black());
    stripLayer.setShadowOpacity(0.7f);
    // updateShadow gives the shadow a path 12 high starting at y 0. With a strip of 40 the offset
    // is 28, so the shadow covers 28 to 40 and its blur shows just under the strip's lower edge.
    stripLayer.setShadowOffset({0, stripHeight - 12});
    stripLayer.setShadowRadius(1.5f);
    // No reader exists yet, so this sets the full-width shadow that starts at x 0.
    updateShadow();
    root->addSubview(tabs_);

    // An unusable entry gets no tab but stays in the list, so a position in the recent list is not
    // a tab index. Removals therefore go by path.
    for (const auto& entry : recenttabs::load()) {
        if (!recenttabs::isUsablePackage(entry.path)) continue;
        addReader(entry.path, recenttabs::lastPage(entry.path));
    }
    // The list is newest first, so tab 0 is the package given to the constructor, provided it was
    // usable.
    if (!readers_.empty()) tabs_->setSelectedIndex(0);

    libraryButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    libraryButton_->setFrame(graphics::Rect(0, 2, 40, 35));
    // A missing image leaves a text button in the same frame; the title may shrink from 11 to 8
    // points to fit the width of 40.
    if (auto image = ZELBundleImage("arrow_w")) libraryButton_->setImage(image, ui::ControlStateNormal);
    else {
        libraryButton_->setTitle(foundation::localizedString("Library"), ui::ControlStateNormal);
        libraryButton_->titleLabel().setFont(graphics::Font::systemFont(11));
        libraryButton_->titleLabel().setAdjustsFontSizeToFitWidth(true);
        libraryButton_->titleLabel().setMinimumFontSize(8);
    }
    libraryButton_->addHandler([this](ui::Control&) { doReturnLibrary(); }, ui::ControlEventTouchUpInside);
    actionButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    actionButton_->setFrame(graphics::Rect(bounds.size.width - 40, 2, 40, 35));
    if (auto image = ZELBundleImage("images/action")) actionButton_->setImage(image, ui::ControlStateNormal);
    else actionButton_->setTitle("...", ui::ControlStateNormal);
    actionButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    actionButton_->addHandler([this](ui::Control&) { doActionMenu(); }, ui::ControlEventTouchUpInside);
    root->addSubview(libraryButton_);
    root->addSubview(actionButton_);

    // The top is raised by the bar height and the shadow radius, and the height is their sum, so
    // the footer always ends at the strip's lower edge: with a radius of 2 it would start at 35
    // and be 5 high.
    const graphics::Rect footerFrame(0, stripHeight - style_->tabBarHeight - style_->shadowRadius, bounds.size.width,
                                     style_->tabBarHeight + style_->shadowRadius);
    footerView_ = std::make_shared<TavTabsFooterView>(footerFrame, style_);
    footerView_->setBackgroundColor(graphics::Color::clear());
    footerView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    root->insertSubview(footerView_, 0);
    // This second footer has the same frame but lives inside the strip, so it slides away with it
    // when the bar hides; the one in the root view stays where it is.
    auto inside = std::make_shared<TavTabsFooterView>(footerFrame, style_);
    inside->setBackgroundColor(graphics::Color::clear());
    tabs_->addInsideFooterView(inside);

    // Comes last because it needs the root view set, a tab selected, and the footer already at
    // index 0 for the reader's view to be inserted above it.
    loadCurrentSelectedDocument();
    isTabbarHiden_ = false;
}

// The three sequences grow together at the end, which gives the new document the same index in
// each. The tab comes first, so for a moment the strip has one more entry than readers_.
void ZELDocumentTabBarController::addReader(const std::string& path, int page) {
    tabs_->addTabWithTile(fileNameOf(path));
    auto reader = std::make_shared<ZELDocumentController>(path, page);
    readers_.push_back(reader);
    paths_.push_back(path);
}

// The range check covers both an empty selection and a strip that is briefly longer than readers_.
// The pointer is borrowed: it is good only while the tab stays open, so take it again after
// anything that may close one.
ZELDocumentController* ZELDocumentTabBarController::selectedDocument() const {
    if (!tabs_) return nullptr;
    const int index = tabs_->selectedIndex();
    return index >= 0 && index < static_cast<int>(readers_.size()) ? readers_[index].get() : nullptr;
}

std::string ZELDocumentTabBarController::selectedTitle() const {
    const int index = tabs_ ? tabs_->selectedIndex() : -1;
    if (index < 0 || index >= static_cast<int>(tabs_->tabViews().size())) return {};
    return tabs_->tabViews()[index]->titleLabel().text();
}

bool ZELDocumentTabBarController::hasPage() const {
    auto* reader = selectedDocument();
    return reader && reader->firstPageShown();
}

bool ZELDocumentTabBarController::waitsForPassword() const {
    auto* reader = selectedDocument();
    auto* prompt = reader ? reader->passwordAlert() : nullptr;
    return prompt && prompt->isVisible();
}

// An empty string means that no tab is selected; callers test for it before they use the path.
std::string ZELDocumentTabBarController::selectedPath() const {
    const int index = tabs_ ? tabs_->selectedIndex() : -1;
    return index >= 0 && index < static_cast<int>(paths_.size()) ? paths_[index] : std::string();
}

// Null covers three cases alike: no selected tab, no file manager, and a package that does not
// resolve.
ZELEntityFilePtr ZELDocumentTabBarController::resolvedSelectedFile() const {
    const std::string path = selectedPath();
    auto manager = ZELFileManager::defaultManager();
    return path.empty() || !manager ? nullptr : manager->resolveFilePath(path);
}

// contentView_ is weak, so once a reader has dropped its view there is simply nothing to lay out.
void ZELDocumentTabBarController::layoutContent() {
    auto content = contentView_.lock();
    if (content && isViewLoaded()) content->setFrame(view()->bounds());
}

// Puts the selected reader's view into the window. It can be called at any time: with no
// selection, before the window's view exists, or when the right view is already showing, it does
// nothing.
void ZELDocumentTabBarController::loadCurrentSelectedDocument() {
    ZELDocumentController* reader = selectedDocument();
    if (!reader || !isViewLoaded()) return;
    // Whether the view is loaded is asked first, so that the comparison does not request a view
    // from a reader that has none yet.
    if (reader->isViewLoaded() && contentView_.lock().get() == reader->view()) return;
    if (!recenttabs::isUsablePackage(selectedPath())) {
        // The package went while the tab was in the background: nothing is opened or written.
        reader->setIsDeleted(true);
        Util::displayAlertWithMessage(foundation::localizedString("File is not existing!"), 0);
        const int index = tabs_->selectedIndex();
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        auto* self = this;
        // The closing waits for the next turn of the main queue because this method may be running
        // inside the strip's own selection callback, where removing a tab would change the strip
        // under it. Closing leads back here for the next selected tab, so several missing packages
        // in a row go one at a time.
        foundation::DispatchQueue::mainQueue()->async([weak, self, index] {
            if (weak.lock()) self->closeTabAtIndex(index);
        });
        return;
    }
    // The queue is shared, so this drops whatever the outgoing reader still had waiting. It must
    // come before the new reader's view is requested, or operations queued by that view would be
    // cancelled as well.
    ZELOperationQueue::shareQueue().cancelAllOperations();
    if (auto old = contentView_.lock()) old->removeFromSuperview();
    // The delegate and the host are set before the view is requested, since building it may
    // already ask this window for the bar height or the last page.
    reader->setDelegate(this);
    reader->setHostedViewController(this);
    auto content = reader->viewPtr();
    content->setClipsToBounds(true);
    content->setBackgroundColor(graphics::Color::gray(115 / 255.0f));
    content->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    content->setFrame(view()->bounds());
    view()->insertSubview(content, 1);  // above the footer, below the strip and buttons
    contentView_ = content;
    if (auto manager = ZELFileManager::defaultManager()) manager->updateLastOpenedDateForFile(selectedPath());
    // On the first load the window has not appeared yet, and its own viewWillAppear and
    // viewDidAppear pass the calls on to the reader. On a later switch nobody else would send
    // them, so they are sent here.
    if (isAppear_) {
        reader->viewWillAppear(false);
        reader->viewDidAppear(false);
    }
}

// Tears down the reader left behind by a switch, at once and without waiting for the timer. The
// index is cleared at the end whether or not anything was closed, so a second call is harmless.
void ZELDocumentTabBarController::closePrevTab() {
    if (closePrevTimer_) closePrevTimer_->invalidate();
    closePrevTimer_.reset();
    // The noted index can equal the selected one, for instance when the same tab is selected
    // again; that reader is on screen and must not be closed.
    if (prevSelecredIndex_ >= 0 && prevSelecredIndex_ < static_cast<int>(readers_.size()) &&
        prevSelecredIndex_ != tabs_->selectedIndex()) {
        auto& reader = readers_[prevSelecredIndex_];
        if (reader->isViewLoaded()) {
            reader->viewDidDisappear(false);
            reader->closeDocument();
        }
    }
    prevSelecredIndex_ = -1;
}

// --- the strip ---

bool ZELDocumentTabBarController::tabsViewShouldSelectTabAtIndex(unsigned) {
    // Going from tab 0 to 1 and back to 0 within the delay: the second call finds 0 noted and 1
    // selected, closes reader 0, then notes 1. Reader 0 is loaded afresh when the selection lands
    // on it.
    if (prevSelecredIndex_ >= 0) closePrevTab();  // a quick second switch: the first goes now
    // The strip still reports the outgoing tab here; once the selection has moved, that index
    // could no longer be read.
    prevSelecredIndex_ = tabs_->selectedIndex();
    return true;
}

void ZELDocumentTabBarController::tabsViewDidSelectTabAtIndex(unsigned) {
    loadCurrentSelectedDocument();
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto* self = this;
    // A fresh timer replaces a pending one, so the delay counts from the latest switch. The weak
    // pointer tells whether the window still exists, and the plain one supplies the derived type.
    if (closePrevTimer_) closePrevTimer_->invalidate();
    closePrevTimer_ = foundation::Timer::scheduledTimerWithTimeInterval(kClosePreviousDelay, false, [weak, self](foundation::Timer&) {
        if (weak.lock()) self->closePrevTab();
    });
}

bool ZELDocumentTabBarController::tabsViewShouldDeleteTabAtIndex(unsigned) {
    // Any earlier switch is finished first, because its noted index would be replaced by the next
    // line and that reader would never be torn down.
    if (prevSelecredIndex_ >= 0) closePrevTab();
    prevSelecredIndex_ = tabs_->selectedIndex();
    return true;
}

// Removes the reader and path that belong to a tab the strip has just dropped. The index is the
// one from before the removal, which still fits readers_ and paths_ until they are erased below.
void ZELDocumentTabBarController::tabsViewDidDeleteTabAtIndex(unsigned index) {
    const int a = static_cast<int>(index);
    if (a >= static_cast<int>(readers_.size())) return;
    // By path: the list may hold entries that had no tab.
    recenttabs::remove(paths_[a]);
    // This copy keeps the reader alive past the erase, until the method ends.
    auto reader = readers_[a];
    // Whether or not it was shown, the closed reader is torn down now and its package closed.
    if (auto content = contentView_.lock(); content && reader->isViewLoaded() && content.get() == reader->view()) {
        reader->viewDidDisappear(false);
        contentView_.reset();
    }
    reader->setDelegate(nullptr);
    reader->closeManagedDocument();
    readers_.erase(readers_.begin() + a);
    paths_.erase(paths_.begin() + a);
    // Indexes above the closed tab move down by one: with 3 noted, closing tab 1 makes it 2. If
    // the closed tab itself was noted, nothing is left to tear down, so the note is cleared.
    if (prevSelecredIndex_ > a) --prevSelecredIndex_;
    else if (prevSelecredIndex_ == a) prevSelecredIndex_ = -1;
    // Runs after the erase and the shift so that the noted index and the strip's selection use the
    // same numbering. If the selected tab did not change, the two are equal and no reader is
    // closed.
    closePrevTab();
    // When a background tab was closed, the shown view is already the right one and the load
    // returns early.
    if (!readers_.empty()) loadCurrentSelectedDocument();
    else doReturnLibrary();
}

// Goes through the strip's own delete button so that the same pair of delegate calls runs as for a
// tap. An index that is no longer valid is ignored.
void ZELDocumentTabBarController::closeTabAtIndex(int index) {
    if (!tabs_ || index < 0 || index >= static_cast<int>(tabs_->tabViews().size())) return;
    tabs_->didTapDeleteButton(*tabs_->tabViews()[index]);
}

// --- the tab bar ---

float ZELDocumentTabBarController::tabBarHeight() const { return static_cast<float>(style_->tabsViewHeight()); }

void ZELDocumentTabBarController::hideTabbar() {
    isTabbarHiden_ = true;
    if (!tabs_) return;
    // Each piece moves just past the top edge and keeps its x and size: a strip 40 high goes to y
    // -40, a button 35 high to -37. showTabbar puts them back at 0 and 2.
    ui::View::animate(0.3, [this] {
        const float h = tabs_->frame().size.height;
        tabs_->setFrame({{0, -h}, tabs_->frame().size});
        libraryButton_->setFrame({{0, -2 - libraryButton_->frame().size.height}, libraryButton_->frame().size});
        actionButton_->setFrame({{actionButton_->frame().origin.x, -2 - actionButton_->frame().size.height},
                                 actionButton_->frame().size});
    });
}

void ZELDocumentTabBarController::updateShadow() {
    if (!tabs_) return;
    ZELDocumentController* reader = selectedDocument();
    ZELLeftToolBarController* bar = reader ? reader->leftToolbarController() : nullptr;
    // With a tool bar 60 wide that is out, the shadow starts at 44, which leaves an overlap of 16.
    // Without a visible, loaded bar it starts at 0.
    const float x = bar && bar->isShow() && bar->isViewLoaded() ? bar->view()->bounds().size.width - 16 : 0;
    const graphics::Size screen = ui::Screen::mainScreen().bounds().size;
    // The longer side of the screen is used as the width, so the shadow still spans the strip
    // after a rotation.
    const graphics::Rect path(x, 0, std::max(screen.width, screen.height), 12);
    ui::View::animate(0.2, [&] { tabs_->layer().setShadowPath(path); });
}

void ZELDocumentTabBarController::showTabbar() {
    isTabbarHiden_ = false;
    if (!tabs_) return;
    ui::View::animate(0.3, [this] {
        tabs_->setFrame({{0, 0}, tabs_->frame().size});
        libraryButton_->setFrame({{0, 2}, libraryButton_->frame().size});
        actionButton_->setFrame({{actionButton_->frame().origin.x, 2}, actionButton_->frame().size});
    });
}

void ZELDocumentTabBarController::documentControllerDidShowHideTabar() {
    if (isTabbarHiden_) showTabbar();
    else hideTabbar();
}

// --- pages ---

std::string ZELDocumentTabBarController::pathOf(const ZELDocumentController& reader) const {
    // Readers are matched by address, not by selection, because the one just left can still report
    // for a moment after a switch.
    for (std::size_t i = 0; i < readers_.size(); ++i)
        if (readers_[i].get() == &reader) return paths_[i];
    return {};
}

int ZELDocumentTabBarController::selectedPage() const {
    const std::string path = selectedPath();
    return path.empty() ? 0 : recenttabs::lastPage(path);
}

int ZELDocumentTabBarController::selectedPage(const ZELDocumentController& reader) const {
    const std::string path = pathOf(reader);
    return path.empty() ? 0 : recenttabs::lastPage(path);
}

void ZELDocumentTabBarController::setSelectedPage(const ZELDocumentController& reader, int page) {
    // The path is looked up now, while the reader still has its tab. The queued block holds only
    // copies, so the write can finish after the tab or the whole window has gone.
    const std::string path = pathOf(reader);
    if (path.empty()) return;
    // One serial queue keeps the writes in order: the last page turned is the one stored.
    static const auto pages = foundation::DispatchQueue::makeSerial("ZELLastPages",
                                                                    foundation::DispatchQueue::Priority::Background);
    pages->async([path, page] { recenttabs::setLastPage(path, page); });
}

void ZELDocumentTabBarController::documentControllerOpenFailed(ZELDocumentController& reader) {
    // Only the entry in the recent list goes; the tab and its reader stay until the user closes
    // them.
    if (const std::string path = pathOf(reader); !path.empty()) recenttabs::remove(path);
}

void ZELDocumentTabBarController::documentControllerAskToReturnLibrary() { doReturnLibrary(); }

// --- the action menu ---

ZELExportFileController& ZELDocumentTabBarController::exportController() {
    // Made on first use and then kept, so the hook below is installed once.
    if (!exportFileController_) {
        exportFileController_ = std::make_shared<ZELExportFileController>(this);
        // Every export, share, print and upload of the window reads the form as it shows.
        exportFileController_->setWillShare([this] {
            // Every reader is flushed and not just the selected one, since sendEmailFileAtPath can
            // name the package of another tab.
            for (const auto& reader : readers_) reader->storePendingFormEdits();
        });
    }
    return *exportFileController_;
}

namespace {

// False also while the document is not open yet, and for a form without fields, so a Reset Form
// row appears only when there is something to reset.
bool documentHasForm(ZELDocumentController* reader) {
    if (!reader || !reader->document()) return false;
    auto form = std::dynamic_pointer_cast<ZELForm>(reader->document()->getAcroForm());
    return form && form->numberOfFields() > 0;
}

}  // namespace

void ZELDocumentTabBarController::doActionMenu() {
    // A separate flag marks the list as fetched, because an empty list of services is a valid
    // answer and would otherwise be asked for at each opening.
    if (!cloudServicesFetched_) {
        cloudServices_ = ZUDCloudServiceFactory::supportedCloudServices();
        cloudServicesFetched_ = true;
    }
    // The order of these titles is a contract with actionSheetClickedButtonAtIndex, which tells
    // the choices apart by position alone. A row added or moved here needs the same change there.
    std::vector<std::string> others = {foundation::localizedString("Open In..."), foundation::localizedString("Email..."),
                                       foundation::localizedString("Print...")};
    for (const auto& service : cloudServices_) {
        std::string title = foundation::localizedString("Upload to %@...");
        // The service name takes the place of the two-character marker; a translation without the
        // marker is shown as it stands.
        if (auto at = title.find("%@"); at != std::string::npos) title.replace(at, 2, service.name);
        others.push_back(title);
    }
    others.push_back(foundation::localizedString("Save to iTunes"));
    if (documentHasForm(selectedDocument())) others.push_back(foundation::localizedString("Reset Form"));
    // A sheet from an earlier opening is cut off, so that a late click on it cannot be read
    // against the new menu.
    if (actionSheet_) actionSheet_->setDelegate(nullptr);
    actionSheet_ = std::make_shared<ui::ActionSheet>(foundation::localizedString("Document"), this,
                                                     foundation::localizedString("Cancel"),
                                                     foundation::localizedString("Delete"), others);
    actionSheet_->showFromRect(actionButton_->frame(), view(), true);
}

void ZELDocumentTabBarController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int i) {
    if (i == sheet.cancelButtonIndex()) return;
    // The file is resolved before any choice is looked at, so with a package that no longer
    // resolves every row, Delete included, does nothing.
    auto file = resolvedSelectedFile();
    if (!file) return;
    const std::vector<ZELEntityFilePtr> files{file};
    const int d = sheet.destructiveButtonIndex();
    // Rows are counted from the Delete button. With Delete at 0 and two services: Open In is 1,
    // Email 2, Print 3, the uploads 4 and 5, Save to iTunes 6 and Reset Form 7; row 5 picks
    // service 5 - 0 - 4 = 1.
    const int n = static_cast<int>(cloudServices_.size());
    if (i == d) {
        ZELAnalyticsClient::logEvent("DeleteInDocumentViewer");
        if (foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kRecording_Sound)) {
            Util::displayAlertWithMessage(
                foundation::localizedString("You are recording. Please complete [Stop or Save] it  first."),
                ZELTabsView::recordingAlertTag);
            return;
        }
        // The file is not touched yet. Yes is button 0, which is the index
        // alertViewWillDismissWithButtonIndex waits for, so the order of the two titles matters.
        confirmAlert_ = ui::AlertView::make(foundation::localizedString("Lumora Pro"),
                                            foundation::localizedString("Do you want to delete this file?"), this,
                                            std::nullopt, {foundation::localizedString("Yes"), foundation::localizedString("No")});
        confirmAlert_->setTag(kDeleteConfirmTag);
        confirmAlert_->setDestructiveButtonIndex(0);
        confirmAlert_->show();
    } else if (i == d + 1) {
        ZELAnalyticsClient::logEvent("OpenInInDocumentViewer");
        exportController().presentShareWithFile(files, ZELSharingServiceOpenInViewer);
        exportController().setOpenInTempView(actionButton_);
    } else if (i == d + 2) {
        ZELAnalyticsClient::logEvent("EmailInDocumentViewer");
        exportController().presentShareWithFile(files, ZELSharingServiceEmailTo);
    } else if (i == d + 3) {
        ZELAnalyticsClient::logEvent("PrintInDocumentViewer");
        exportController().presentShareWithFile(files, ZELSharingServicePrint);
    } else if (i >= d + 4 && i < d + 4 + n) {
        ZELAnalyticsClient::logEvent("UploadToDropboxInDocumentViewer");
        exportController().presentShareWithFile(files, cloudServices_[i - d - 4].type);
    } else if (i == d + 4 + n) {
        // The last row exists only for a document with a form, so the test is made again before
        // the index is taken as Reset Form.
        exportController().presentShareWithFile(files, ZELSharingServiceITunes);
    } else if (i == d + 5 + n && documentHasForm(selectedDocument())) {
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        auto* self = this;
        ui::AlertView::showWithBlocks(
            foundation::localizedString("Lumora Pro"), foundation::localizedString("Do you want to reset all fields?"),
            foundation::localizedString("YES"), {foundation::localizedString("NO")}, [](int) {},
            [weak, self] {
                if (weak.lock()) self->resetForm();
            })->setDestructiveButtonIndex(0);
    }
}

void ZELDocumentTabBarController::resetForm() {
    if (ZELDocumentController* reader = selectedDocument()) reader->resetAllFormFields();
}

void ZELDocumentTabBarController::alertViewWillDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    // The tag keeps other alerts that report to this window from starting a deletion.
    if (alert.tag() != kDeleteConfirmTag || buttonIndex != 0) return;
    ZELDocumentController* reader = selectedDocument();
    if (!reader) return;
    reader->setIsDeleted(true);
    // Path and file are taken before the tab closes; afterwards the selection names another
    // document or none.
    const std::string path = selectedPath();
    const ZELEntityFilePtr file = resolvedSelectedFile();
    const std::size_t count = readers_.size();
    // The last tab's closing returns to the library and reports the reload once.
    if (count == 1) isNeedReloadHomeview_ = true;
    // The reader's work ends or is cancelled as its tab closes; the package goes once none of it
    // holds the package any more, off the main thread.
    closeTabAtIndex(tabs_->selectedIndex());
    // With other tabs still open, nothing has returned to the library yet; the flag waits here
    // until doReturnLibrary reads it.
    isNeedReloadHomeview_ = true;
    auto manager = ZELFileManager::defaultManager();
    if (!manager || !file) return;
    auto keep = shared_from_this();
    // The lambda is mutable so that the strong reference can be moved on to the main-thread block.
    // With a copy, the worker could be the last to release the window and would destroy its views
    // off the main thread.
    foundation::DispatchQueue::globalQueue()->async([keep, this, manager, path, item = file->path()]() mutable {
        const bool deleted = manager->deleteFileWithFileID(item);
        // The window is let go on the main thread.
        foundation::DispatchQueue::mainQueue()->async([keep = std::move(keep), this, path, deleted] {
            if (!deleted)
                Util::displayAlertWithMessage(
                    foundation::withArgument(foundation::localizedString("Could not delete \"%@\"."),
                                             ZELEntityFile(path).fileName()),
                    0);
            else if (delegate_)
                delegate_->ZELDocumentTabBarControllerDidDeleteFileAtPath(path);
        });
    });
}

void ZELDocumentTabBarController::sendEmailFileAtPath(const std::string& path, const std::string& mailto) {
    auto manager = ZELFileManager::defaultManager();
    auto file = manager ? manager->resolveFilePath(path) : nullptr;
    if (file) exportController().presentShareWithFile({file}, ZELSharingServiceEmailTo, mailto);
}

void ZELDocumentTabBarController::printDocument() {
    ZELAnalyticsClient::logEvent("PrintInDocumentViewer");
    if (auto file = resolvedSelectedFile()) exportController().presentShareWithFile({file}, ZELSharingServicePrint);
}

// --- returning ---

void ZELDocumentTabBarController::doReturnLibrary() {
    // The flag is never reset, so a second tap, or the last tab closing during the animation, does
    // not start another return.
    if (returning_) return;
    returning_ = true;
    if (ZELDocumentController* reader = selectedDocument()) {
        // A recording in progress is kept, not lost with the window.
        reader->saveSoundAnnotationIfNeed();
        reader->setCancelBackgroundRunning(true);
    }
    if (closePrevTimer_) closePrevTimer_->invalidate();
    // The value is copied and cleared now, so this return reports it exactly once however long the
    // animation takes.
    const bool reload = isNeedReloadHomeview_;
    isNeedReloadHomeview_ = false;
    auto keep = shared_from_this();
    auto* self = this;
    // The strong reference keeps the window alive through the animation and the dismissal. The
    // delegate hears about the return only after the window is dismissed, and by then every reader
    // has been closed.
    auto finish = [keep, self, reload](bool) {
        for (auto& reader : self->readers_) {
            reader->setDelegate(nullptr);
            reader->closeManagedDocument();
        }
        auto* delegate = self->delegate_;
        self->dismissViewControllerAnimated(false, [keep, delegate, reload] {
            if (delegate) delegate->ZELDocumentTabBarControllerDidRetunLibrary(reload);
        });
    };
    // Without a loaded view there is nothing to animate, so the closing steps run directly.
    if (!isViewLoaded()) {
        finish(true);
        return;
    }
    ui::View::animate(kReturnDuration, [this] {
        // A point of (0, 0) counts as not set, and the window then shrinks in place. Otherwise it
        // moves to that point while it scales to a fifth of its size.
        if (returnCenterPoint_.x != 0 || returnCenterPoint_.y != 0) view()->setCenter(returnCenterPoint_);
        view()->setTransform(view()->transform().scale(0.2f, 0.2f));
    }, finish);
}

// --- keys, appearance, rotation, memory ---

bool ZELDocumentTabBarController::keyPressed(ui::Key key) {
    // The result says whether the key was used. With no reader even Print is left unhandled.
    ZELDocumentController* reader = selectedDocument();
    if (!reader) return false;
    if (key == ui::Key::Print) {
        printDocument();
        return true;
    }
    if (key == ui::Key::Back || key == ui::Key::Forward) {
        // The key presses the reader's own button, so it follows the same enabled state and
        // handler as a tap. A disabled button leaves the key unhandled, and it is not offered to
        // the reader.
        ui::Button* step = key == ui::Key::Back ? reader->pageUndoButton() : reader->pageRedoButton();
        if (!step || !step->isEnabled()) return false;
        step->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        return true;
    }
    return reader->keyPressed(key);
}

void ZELDocumentTabBarController::viewWillAppear(bool animated) {
    isAppear_ = true;
    layoutContent();
    if (auto* reader = selectedDocument(); reader && reader->isViewLoaded()) {
        // While another screen covered this one, the device may have turned without the reader
        // being told. The rotation calls are made up for here, with no duration, before the reader
        // appears.
        if (interfaceOrientation() != lastOrientation_ && presentedViewController()) {
            reader->willAnimateRotationToInterfaceOrientation(interfaceOrientation(), 0);
            reader->didRotateFromInterfaceOrientation(interfaceOrientation());
        }
        reader->viewWillAppear(animated);
    }
}

void ZELDocumentTabBarController::viewDidAppear(bool animated) {
    lastOrientation_ = interfaceOrientation();
    isAppear_ = true;
    if (auto* reader = selectedDocument(); reader && reader->isViewLoaded()) reader->viewDidAppear(animated);
}

// Cleared already at this stage, so a reader loaded from now on gets no appearance calls from
// loadCurrentSelectedDocument.
void ZELDocumentTabBarController::viewWillDisappear(bool) { isAppear_ = false; }

void ZELDocumentTabBarController::viewDidDisappear(bool animated) {
    isAppear_ = false;
    if (auto* reader = selectedDocument(); reader && reader->isViewLoaded()) reader->viewDidDisappear(animated);
}

uint32_t ZELDocumentTabBarController::supportedInterfaceOrientations() {
    auto* reader = selectedDocument();
    return reader ? reader->supportedInterfaceOrientations() : 2;
}

bool ZELDocumentTabBarController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    auto* reader = selectedDocument();
    return reader ? reader->shouldAutorotateToInterfaceOrientation(orientation) : true;
}

void ZELDocumentTabBarController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    // The content takes its new frame first, so that the reader arranges its pages for the size it
    // is turning to.
    layoutContent();
    if (auto* reader = selectedDocument(); reader && reader->isViewLoaded())
        reader->willAnimateRotationToInterfaceOrientation(o, duration);
}

void ZELDocumentTabBarController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation o) {
    layoutContent();
    if (auto* reader = selectedDocument(); reader && reader->isViewLoaded()) reader->didRotateFromInterfaceOrientation(o);
    // Remembered so that the next viewWillAppear does not repeat a rotation the reader has already
    // handled.
    lastOrientation_ = interfaceOrientation();
}

void ZELDocumentTabBarController::didReceiveMemoryWarning() {
    ZELBaseViewController::didReceiveMemoryWarning();
    // Only the reader on screen keeps its document; the others, including one still waiting for
    // its delayed teardown, give theirs up while their tabs remain.
    ZELDocumentController* selected = selectedDocument();
    for (auto& reader : readers_)
        if (reader.get() != selected) reader->closeManagedDocument();
}
