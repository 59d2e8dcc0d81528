/*
 * Runs the home screen: two lists, Recent and Documents, take turns in one area above a tab strip,
 * under a toolbar placed in the navigation bar. thumbView() makes a list on first use, and
 * changeDocumentType() attaches the current one and detaches the other. Toolbar, tab and search
 * events go down to the lists, which report folders, counts and files to open back through
 * delegate calls. Opening a file presents a document window, whose return refreshes the lists.
 * Notifications and user-default flags mark data as stale, and a storage change is confirmed in an
 * alert before the file manager carries it out.
 */
#include "library/ZELHomeVC.h"

#include "ZUDLib/Common/ZUDAppHelper.h"
#include "app/services/ZELAnalyticsClient.h"
#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "library/grid/ZELImageCache.h"
#include "library/grid/ZELLibraryThumbItemView.h"
#include "library/images/ZELLibraryImages.h"
#include "library/info/ZELHtmlInfoViewController.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UTF8.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Window.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"
#include "store/files/ZELPDFFileMonitor.h"
#include "store/files/ZELRecentManager.h"
#include "viewer/base/ZELGlobalState.h"

namespace {

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

}  // namespace

ZELHomeVC::ZELHomeVC() {
    setTitle("Documents");
    // The presenters are function members with these defaults. Their callers test them first, so
    // one can be replaced or emptied without touching the buttons.
    supportSheetPresenter = [this](ui::Button& sender) {
        // The sheet is held in a member so that it outlives this call; a second tap replaces the
        // earlier sheet.
        supportSheet_ = std::make_unique<ZELSupportSheet>(*this);
        // A button's frame is in its superview's coordinates, so without a superview there is no
        // place to show the sheet from.
        if (ui::View* superview = sender.superview()) supportSheet_->showFromRect(sender.frame(), *superview);
    };
    settingsPresenter = [this](ui::Button& sender) { showSettings(sender); };
    welcomePresenter = [this] { ZELHtmlInfoViewController::showWelcome(*this); };
}

// The settings controller and its navigation are made once and used again. A pad shows them in a
// popover at the button, other devices as a modal screen.
void ZELHomeVC::showSettings(ui::Button& sender) {
    if (!appSettingsViewController_) {
        appSettingsViewController_ = ZELAppSettingsViewController::initInAppSetting(this);
        settingsNavigation_ = std::make_shared<ui::NavigationController>(appSettingsViewController_);
    }
    if (!isPad()) {
        // The navigation is kept between visits, so it is first taken back to its root; otherwise
        // it would reopen on the page last left.
        settingsNavigation_->popToRootViewControllerAnimated(false);
        presentViewController(settingsNavigation_, true);
        return;
    }
    if (!settingsPopover_) settingsPopover_ = std::make_shared<ui::PopoverController>(settingsNavigation_);
    settingsPopover_->setPopoverContentSize({320, 610});
    // The popover is presented in this screen's view, so the button's frame has to be converted
    // from the tab strip's coordinates first.
    const graphics::Rect anchor =
        sender.superview() ? sender.superview()->convertRectToView(sender.frame(), view()) : sender.frame();
    settingsPopover_->presentPopoverFromRect(anchor, view(), ui::PopoverArrowDirectionAny, true);
}

void ZELHomeVC::settingsViewControllerDidEnd(ZELAppSettingsViewController&) {
    // Mirrors showSettings: the popover is closed where one was made, and otherwise the modal
    // screen.
    if (isPad() && settingsPopover_) settingsPopover_->dismissPopoverAnimated(true);
    else dismissViewControllerAnimated(true);
}

ZELHomeVC::~ZELHomeVC() {
    // The alert has this object as its delegate and may still be held elsewhere, so the link is
    // cut before the object goes.
    if (storageAlert_) storageAlert_->setDelegate(nullptr);
    // The document window may outlive the library (its return to it under way).
    if (documentController_) documentController_->setDelegate(nullptr);
    // The toolbar sits in the navigation bar, not in this screen's view. Left there, it would stay
    // visible with handlers that still point to this object.
    if (toolbarView_) toolbarView_->removeFromSuperview();
}

void ZELHomeVC::loadView() {
    ui::ViewController::loadView();
    view()->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    // The tab strip has to exist before changeDocumentType below, which inserts the list
    // underneath it.
    loadTabView();
    initTopToolbar();
    btnClearAllRecents_ = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Clear"),
                                                              ui::BarButtonItemStyle::Bordered, this, "pressOnClearAllRecentFiles");
    // Registers the handler under the same name that the bar button was given above; the two
    // strings must stay equal.
    setAction("pressOnClearAllRecentFiles", [this](ui::Responder*) { pressOnClearAllRecentFiles(); });
    // The view counts as loaded by now, so this call attaches the list for the type that was
    // recorded earlier, even if it was chosen before the view existed.
    changeDocumentType(currentDocumentType_);
    showBarTitle(currentDocumentType_ == ZELLibraryListRecent);
}

// The navigation bar's title shows on the Recent tab; on the Documents tab the library bar's
// centre holds the sort control instead.
void ZELHomeVC::showBarTitle(bool shown) {
    if (!titlePlaceholder_) {
        titlePlaceholder_ = std::make_shared<ui::View>(graphics::Rect());
        titlePlaceholder_->setUserInteractionEnabled(false);
    }
    // An empty view in the title slot hides the title text, while null gives the slot back to it.
    // The text itself stays set either way.
    navigationItem().setTitleView(shown ? nullptr : titlePlaceholder_);
}

void ZELHomeVC::loadTabView() {
    tabStyle_ = TavTabStyle::defaultStyle();
    tabStyle_->setTabsViewHeight(44);
    // With the bar height and the shadow radius both 0, the strip ends flush with the bottom edge
    // and the footer below gets a height of 0.
    tabStyle_->tabBarHeight = 0;
    tabStyle_->setTabHeight(44);
    tabStyle_->shadowRadius = 0;
    tabStyle_->unselectedTabColor = graphics::Color::gray(90 / 255.0f);
    tabStyle_->unselectedTitleTextColor = graphics::Color::gray(0.9f);
    tabStyle_->unselectedTitleShadowColor = graphics::Color::gray(0.33f);
    if (!isPad()) tabStyle_->selectedTitleFont = tabStyle_->unselectedTitleFont = graphics::Font("Helvetica-Bold", 13);

    const graphics::Rect bounds = view()->bounds();
    // Places the strip at the bottom: in a view 480 high with a strip of 44, its top is at 480 -
    // 44 + 0 = 436. The flexible top margin keeps it there when the view changes height.
    const float height = static_cast<float>(tabStyle_->tabsViewHeight());
    tabsContainerView_ = std::make_shared<ZELDocumentTabsView>(
        graphics::Rect(0, bounds.size.height - height + tabStyle_->tabBarHeight, bounds.size.width, height));
    tabsContainerView_->setDelegate(this);
    tabsContainerView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    tabsContainerView_->setStyle(tabStyle_);
    tabsContainerView_->setLeftInset(isPad() ? 35 : 30);
    tabsContainerView_->setRightInset(isPad() ? 35 : 30);
    view()->addSubview(tabsContainerView_);
    tabsContainerView_->setBackgroundColor(graphics::Color::gray(60 / 255.0f));
    // The order of the two calls fixes the indexes that tabsViewDidSelectTabAtIndex tests: 0 is
    // Recent and 1 is Documents.
    tabsContainerView_->addTabWithTile(foundation::localizedString("Recent"), true);
    tabsContainerView_->addTabWithTile(foundation::localizedString("Documents"), true);
    tabsContainerView_->setSelectedIndex(1);

    footerView_ = std::make_shared<TavTabsFooterView>(
        graphics::Rect(0, 0, bounds.size.width, tabStyle_->tabBarHeight + tabStyle_->shadowRadius), tabStyle_);
    footerView_->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    footerView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    tabsContainerView_->addSubview(footerView_);
    tabsContainerView_->bringSubviewToFront(footerView_.get());

    // Builds one icon button on the strip. The mask names the margin that may grow, so the info
    // button stays at the left edge and the settings button at the right.
    auto makeButton = [&](graphics::Rect frame, const char* image, uint32_t mask) {
        auto button = std::make_shared<ui::Button>(frame, ui::ButtonType::Custom);
        button->setImage(ZELLibraryImages::named(image), ui::ControlStateNormal);
        button->titleLabel().setFont(graphics::Font::systemFont(13));
        button->setAutoresizingMask(mask);
        tabsContainerView_->addSubview(button);
        return button;
    };
    infoButton_ = makeButton(graphics::Rect(2, 4, 40, 35), "images/info", ui::ViewAutoresizingFlexibleRightMargin);
    // The presenter is looked up at the tap, not here, so one that is set later still takes
    // effect.
    infoButton_->addHandler(
        [this](ui::Control& sender) {
            if (supportSheetPresenter) supportSheetPresenter(static_cast<ui::Button&>(sender));
        },
        ui::ControlEventTouchUpInside);
    // In a strip 320 wide the button runs from 280 to 320, against the right edge.
    settingsButton_ = makeButton(graphics::Rect(bounds.size.width - 40, 4, 40, 35), "images/setting",
                                 ui::ViewAutoresizingFlexibleLeftMargin);
    settingsButton_->addHandler(
        [this](ui::Control& sender) {
            if (settingsPresenter) settingsPresenter(static_cast<ui::Button&>(sender));
        },
        ui::ControlEventTouchUpInside);
}

// Builds the toolbar to the size of the navigation bar. A height of 44 stands in when there is no
// navigation controller or its bar has no height yet; refreshUIs sets the frame again later.
void ZELHomeVC::initTopToolbar() {
    auto* navigation = navigationController();
    graphics::Rect frame(0, 0, view()->bounds().size.width, 44);
    if (navigation) {
        navigation->navigationBar().setBarStyle(ui::BarStyle::Black);
        const graphics::Rect bar = navigation->navigationBar().bounds();
        if (bar.size.height > 0) frame.size.height = bar.size.height;
    }
    toolbarView_ = std::make_shared<ZELDocumentToolbar>(frame);
    toolbarView_->setBackgroundColor(graphics::Color::clear());
    toolbarView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleWidth |
                                      ui::ViewAutoresizingFlexibleRightMargin | ui::ViewAutoresizingFlexibleHeight);
    toolbarView_->btnBack()->addHandler([this](ui::Control&) { onBackButtonTouch(); }, ui::ControlEventTouchUpInside);
    toolbarView_->btnDownload()->addHandler(
        [this](ui::Control& sender) { onDownloadButtonTouch(static_cast<ui::Button&>(sender)); },
        ui::ControlEventTouchUpInside);
    toolbarView_->btnEdit()->addHandler([this](ui::Control&) { pressOnBarButtonEdit(); }, ui::ControlEventTouchUpInside);
    // The stored option is folded to a valid segment: 0 selects the first and anything else the
    // second. This happens before the handler is attached, so restoring the choice cannot run
    // onSortTypeChanged.
    toolbarView_->segmentControl()->setSelectedSegmentIndex(
        defaults().integerForKey(settings::kZELLastSortingOption) == 0 ? 0 : 1);
    toolbarView_->segmentControl()->addHandler([this](ui::Control&) { onSortTypeChanged(); },
                                               ui::ControlEventValueChanged);
    toolbarView_->setDelegate(this);
    toolbarView_->setSearchBarDelegate(this);
    // Without a navigation controller the toolbar is still made, since other methods use it, but
    // it is attached to nothing.
    if (navigation) navigation->navigationBar().addSubview(toolbarView_);
}

void ZELHomeVC::viewDidLoad() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Needs a controller that is already held by a shared pointer. The blocks below keep a weak
    // one, so a waiting notification does not keep the screen alive.
    std::weak_ptr<ui::ViewController> alive = shared_from_this();
    // Posted from any thread; the lists on screen go back to the root on the main queue.
    for (const char* name : {ZELFileManager::kRefetchAllDatabaseDataNotificationKey, ZELPDFFileMonitor::kChangeNotification}) {
        observations_.push_back(center.addObserverForName(name, nullptr, [this, alive](const foundation::Notification&) {
            // The weak pointer is tested inside the queued block, not when the notification
            // arrives, because the screen may go away between the two.
            foundation::DispatchQueue::mainQueue()->async([this, alive] {
                if (!alive.lock()) return;
                // Only a list with a superview is reset, which is the one changeDocumentType
                // attached. A list that was never made is skipped and not created for this.
                for (auto* list : {recentThumbView_.get(), documenThumbView_.get()})
                    if (list && list->superview()) list->resetData();
            });
        }));
    }
    observations_.push_back(center.addObserverForName(
        ZELRecentManager::kRecentUpdatedNotification, nullptr, [this, alive](const foundation::Notification&) {
            foundation::DispatchQueue::mainQueue()->async([this, alive] {
                if (alive.lock() && recentThumbView_ && recentThumbView_->superview()) recentThumbView_->resetData();
            });
        }));
    observations_.push_back(center.addObserverForName(
        ui::ApplicationDidEnterBackgroundNotification, nullptr, [this, alive](const foundation::Notification&) {
            // Closes the popover within the notification call and without animation, not through
            // the queue, so that it is gone when the app leaves the screen.
            if (alive.lock() && settingsPopover_ && settingsPopover_->isPopoverVisible())
                settingsPopover_->dismissPopoverAnimated(false);
        }));
    observations_.push_back(center.addObserverForName(
        settings::kAppSettingChanged, nullptr, [this, alive](const foundation::Notification& note) {
            auto info = note.userInfo();
            // The notification serves several settings. One that carries no number for the cloud
            // setting is ignored here.
            auto enabled = info ? info->objectForKeyAs<foundation::Number>(settings::kZELCloudEnabled) : nullptr;
            if (!enabled) return;
            // The value is copied out first, so the queued block does not depend on the
            // notification still being there.
            const bool value = enabled->boolValue();
            foundation::DispatchQueue::mainQueue()->async([this, alive, value] {
                if (alive.lock()) settingsChanged(settings::kZELCloudEnabled, value);
            });
        }));
}

void ZELHomeVC::viewWillAppear(bool) {
    refreshUIs();
    auto& d = defaults();
    // One-time flag: cleared once the list has been reloaded, so the next appearance does not
    // reload again.
    if (d.boolForKey(settings::kReloadHomeView)) {
        thumbView(ZELLibraryListDocuments).updateData();
        d.setBool(false, settings::kReloadHomeView);
        d.synchronize();
    }
    if (d.boolForKey(settings::kHOMEVIEW_UPDATE_MODIFI_TIME)) {
        // The key is removed before the times are reloaded, so the request is served once.
        d.removeObjectForKey(settings::kHOMEVIEW_UPDATE_MODIFI_TIME);
        d.synchronize();
        thumbView(ZELLibraryListDocuments).reloadLastModifiedOfFilesInGridView();
    }
    // Refreshes the thumbnail of the one file named in the global state; with no path waiting,
    // nothing is done.
    if (auto path = ZELGlobalState::shareState().takeNeedUpdateDocumentThumbnail())
        thumbView(ZELLibraryListDocuments).reloadThumbnailForFileInGridView(*path);
    // Attaches the current list again and gives it the view's present size, which may have changed
    // while the screen was covered.
    changeDocumentType(currentDocumentType_);
}

void ZELHomeVC::viewDidAppear(bool) {
    const std::string version = ZUDAppHelper::currentVersion();
    // The version string is itself the defaults key, so version "2.0" looks for an entry named
    // "2.0", and each new version shows the welcome once. Without a presenter nothing is recorded,
    // so the welcome is still due later.
    if (version.empty() || !welcomePresenter || defaults().objectForKey(version)) return;
    showWelcome();
    defaults().setObject(foundation::Date::now(), version);
    defaults().synchronize();
}

void ZELHomeVC::showWelcome() {
    if (welcomePresenter) welcomePresenter();
}

void ZELHomeVC::didReceiveMemoryWarning() {
    ui::ViewController::didReceiveMemoryWarning();
    // Drops only lists that are off screen; thumbView() makes them again when needed. A reference
    // obtained from thumbView() must therefore not be kept beyond the current call.
    if (recentThumbView_ && !recentThumbView_->superview()) recentThumbView_.reset();
    if (documenThumbView_ && !documenThumbView_->superview()) documenThumbView_.reset();
}

// Returns the list for a type, making it on first use, so even a plain query can create a view.
// Any type other than Documents gives the Recent list.
ZELThumbView& ZELHomeVC::thumbView(int type) {
    auto& list = type == ZELLibraryListDocuments ? documenThumbView_ : recentThumbView_;
    if (!list) {
        // Before the view is loaded there is no size to take; changeDocumentType sets the proper
        // frame when it attaches the list.
        graphics::Rect frame = isViewLoaded() ? view()->bounds() : graphics::Rect();
        frame.size.height -= kTabStripHeight;
        list = ZELThumbView::make(frame, type);
        list->setDelegate(this);
        list->setBackgroundColor(graphics::Color::clear());
        list->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                                  ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
        list->setClipsToBounds(true);
    }
    // Asking for the Recent list also brings the Clear button up to date, on each call and not
    // just when the list is made.
    if (type == ZELLibraryListRecent && btnClearAllRecents_) btnClearAllRecents_->setEnabled(list->getCountOfFiles() > 0);
    return *list;
}

ZELThumbView* ZELHomeVC::currentThumbView() const {
    // Unlike thumbView() this makes nothing, so the result is null until the current list exists.
    return currentDocumentType_ == ZELLibraryListDocuments ? documenThumbView_.get() : recentThumbView_.get();
}

const std::vector<ZELEntityFilePtr>& ZELHomeVC::files() const {
    // Gives callers something valid to refer to while there is no list. Otherwise the reference
    // points into the list and lasts no longer than the list does.
    static const std::vector<ZELEntityFilePtr> none;
    return documenThumbView_ ? documenThumbView_->data() : none;
}

void ZELHomeVC::reloadData() { thumbView(ZELLibraryListDocuments).updateData(); }

void ZELHomeVC::changeDocumentType(int type) {
    // Recorded before the check on the view, so that a choice made early is applied when loadView
    // calls this method.
    currentDocumentType_ = type;
    if (!isViewLoaded()) return;
    graphics::Rect frame = view()->bounds();
    frame.size.height -= kTabStripHeight;
    const int other = type == ZELLibraryListDocuments ? ZELLibraryListRecent : ZELLibraryListDocuments;
    // The other list is detached but kept, with its contents, for the next switch. It is looked up
    // through its member because thumbView() would create it merely to hide it.
    if (auto& hidden = other == ZELLibraryListDocuments ? documenThumbView_ : recentThumbView_)
        hidden->removeFromSuperview();
    auto& list = thumbView(type == ZELLibraryListDocuments ? ZELLibraryListDocuments : ZELLibraryListRecent);
    list.setFrame(frame);
    // Inserted below the strip so that the tabs stay on top. A list that is already in place is
    // left where it is and just gets the new frame.
    if (list.superview() != view()) view()->insertSubviewBelow(list.shared_from_this(), tabsContainerView_.get());
}

void ZELHomeVC::updateTitle() {
    // On the Documents tab the title is blank during a selection, and otherwise names the folder
    // that is open.
    if (currentDocumentType_ == ZELLibraryListRecent) setTitle(foundation::localizedString("Recent"));
    else setTitle(isEditing_ ? "" : thumbView(ZELLibraryListDocuments).getCurrentRootTitle());
}

void ZELHomeVC::tabsViewDidSelectTabAtIndex(unsigned index) {
    if (index == 0) {
        // Brings an existing list up to date before it is shown. If there is none yet,
        // changeDocumentType makes it.
        if (recentThumbView_) recentThumbView_->updateData();
        toolbarView_->hideAllControls();
        toolbarView_->setHidden(true);
        // Clears the screen's own flag only; the Documents list keeps its editing state, from
        // which the flag is restored when the user comes back to that tab.
        isEditing_ = false;
        changeDocumentType(ZELLibraryListRecent);
        navigationItem().setLeftBarButtonItem(nullptr);
        navigationItem().setRightBarButtonItem(btnClearAllRecents_);
        showBarTitle(true);
    } else if (index == 1) {
        toolbarView_->showAllControls();
        toolbarView_->setHidden(false);
        isEditing_ = thumbView(ZELLibraryListDocuments).isEditing();
        changeDocumentType(ZELLibraryListDocuments);
        // Sets the mode the toolbar already has, so that it is applied again after showAllControls
        // above.
        toolbarView_->setViewMode(toolbarView_->viewMode());
        navigationItem().setRightBarButtonItem(nullptr);
        showBarTitle(false);
    } else {
        // An index with no list behind it changes neither the list nor the title.
        refreshUIs();
        return;
    }
    updateTitle();
    refreshUIs();
}

void ZELHomeVC::refreshUIs() {
    // The bar keeps to the navigation bar's width (it may not have had it when the bar was made).
    if (auto* navigation = navigationController(); navigation && toolbarView_) {
        const graphics::Rect bar = navigation->navigationBar().bounds();
        if (bar.size.width > 0 && toolbarView_->frame() != bar) toolbarView_->setFrame(bar);
    }
    // Runs the rotation code with the orientation already in force. The lists adapt to their
    // layout, and since nothing is turning, the settings popover stays open.
    willRotateToInterfaceOrientation(ui::Application::sharedApplication().statusBarOrientation(), 0);
}

void ZELHomeVC::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double) {
    for (auto* list : {recentThumbView_.get(), documenThumbView_.get()})
        if (list) list->updateUIsWhenRotateWithOrientation(orientation);
    // A turn into portrait closes the settings popover.
    const bool turning = orientation != ui::Application::sharedApplication().statusBarOrientation();
    if (isPad() && turning && ui::isPortrait(orientation) && settingsPopover_) settingsPopover_->dismissPopoverAnimated(false);
}

void ZELHomeVC::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    changeDocumentType(currentDocumentType_);
    // One kept open points again at its button, where the turn moved it.
    if (settingsPopover_ && settingsPopover_->isPopoverVisible() && settingsButton_ && settingsButton_->superview()) {
        // The layout is finished first; otherwise the button's frame would still be the one from
        // before the turn and the popover would point at the old place.
        if (ui::Window* window = view()->window()) window->layoutIfNeeded();
        const graphics::Rect anchor = settingsButton_->superview()->convertRectToView(settingsButton_->frame(), view());
        settingsPopover_->presentPopoverFromRect(anchor, view(), ui::PopoverArrowDirectionAny, false);
    }
}

// --- the library bar ---

void ZELHomeVC::onBackButtonTouch() { thumbView(ZELLibraryListDocuments).goBackFolder(); }

void ZELHomeVC::onSortTypeChanged() {
    const int index = toolbarView_->segmentControl()->selectedSegmentIndex();
    thumbView(ZELLibraryListDocuments).changeSortType(index == 0 ? 0 : 1);
    // The list gets 0 or 1 while the raw index is stored. That agrees with initTopToolbar, which
    // reads anything but 0 as the second segment.
    defaults().setInteger(index, settings::kZELLastSortingOption);
    defaults().synchronize();
}

void ZELHomeVC::pressOnBarButtonEdit() {
    isEditing_ = !isEditing_;
    auto& list = thumbView(ZELLibraryListDocuments);
    // Entering a selection always gives the selection mode. Leaving it has to ask the list which
    // folder is open, because the back button belongs to subfolders and not to the root.
    toolbarView_->setViewMode(isEditing_ ? ZELLibraryToolbarModeSelection
                              : list.isRootFolder() ? ZELLibraryToolbarModeRoot
                                                    : ZELLibraryToolbarModeSubFolder);
    // The list follows the flag only while it is the current one; the Recent list is never put
    // into editing here.
    if (currentDocumentType_ == ZELLibraryListDocuments) list.setEditing(isEditing_);
    refreshUIs();
    setTitle(toolbarView_->viewMode() == ZELLibraryToolbarModeSelection ? "" : list.getCurrentRootTitle());
}

void ZELHomeVC::pressOnClearAllRecentFiles() {
    thumbView(ZELLibraryListRecent).clearAllRecentFiles();
    // Disabled at once, without waiting for the list to report its new count.
    if (btnClearAllRecents_) btnClearAllRecents_->setEnabled(false);
}

void ZELHomeVC::searchBarTextDidChange(ui::SearchBar&, const std::string& text) {
    const std::string trimmed = Util::trimString(text);
    // The text is trimmed first, so a field holding only spaces counts as cleared.
    if (trimmed.empty()) {
        // Cleared: the whole folder again.
        thumbView(ZELLibraryListDocuments).updateData();
        return;
    }
    // A search needs at least three UTF-16 units: "ab" is skipped and "abc" runs. Two accented
    // letters take four bytes in UTF-8 but are still two units, so they are skipped. A short text
    // leaves the list as it is, so going back from "abc" to "ab" keeps the results for "abc".
    if (foundation::utf16FromUTF8(trimmed).size() <= 2) return;  // characters, not bytes
    ZELAnalyticsClient::logEvent("SearchDocuments");
    thumbView(ZELLibraryListDocuments).filterDocumentBySearchString(trimmed);
}

void ZELHomeVC::searchBarCancelButtonClicked(ui::SearchBar&) {
    auto& list = thumbView(ZELLibraryListDocuments);
    // Puts the toolbar back into the mode of the folder that is open, and the reload after it
    // removes the filter.
    toolbarView_->setViewMode(list.isRootFolder() ? ZELLibraryToolbarModeRoot : ZELLibraryToolbarModeSubFolder);
    list.updateData();
}

void ZELHomeVC::ZELThumbViewOnGoingFolder(ZELThumbView& list, bool root, const std::string& title, int) {
    // Both lists report to this object, but the title and the back button follow the Documents
    // list alone.
    if (&list != documenThumbView_.get()) return;
    // The title changes only while that list is the current one, so a folder change behind the
    // Recent tab does not overwrite "Recent".
    if (currentDocumentType_ == ZELLibraryListDocuments) setTitle(title);
    if (isPad()) toolbarView_->btnBack()->setTitle(list.getPreviousFolderTitle(), ui::ControlStateNormal);
    toolbarView_->setViewMode(root ? ZELLibraryToolbarModeRoot : ZELLibraryToolbarModeSubFolder);
}

void ZELHomeVC::ZELThumbViewUpdateNumberOfSelectedFiles(int count) { toolbarView_->updateSelectedFileCount(count); }

void ZELHomeVC::ZELThumbViewDidUpdateNumberOfFiles(int count) {
    if (btnClearAllRecents_) btnClearAllRecents_->setEnabled(count > 0);
}

// --- opening and coming back ---

void ZELHomeVC::ZELThumbViewOnReadingPDFFile(ZELThumbView* list, const ZELEntityFilePtr& fileObj) {
    auto manager = ZELFileManager::defaultManager();
    // The order matters: the file and the manager are tested for null before the manager is asked
    // whether the file is still valid. The user gets the same message in each case.
    if (!fileObj || !manager || !manager->validateFileObject(fileObj)) {
        Util::displayAlertWithMessage(foundation::localizedString("File is not existing!"), 0);
        return;
    }
    // A window that is still presented is closed first, without animation, so that the screen is
    // free to present the next one.
    if (documentController_ && documentController_->presentingViewController())
        documentController_->dismissViewControllerAnimated(false);
    documentController_.reset();
    graphics::Point start;
    if (isViewLoaded()) {
        // The cover starts at the last touch, converted from the list's coordinates to this
        // view's. Without a list the window's origin is used instead.
        start = list ? list->convertPointToView(list->lastTouchPoint(), view()) : view()->convertPointFromView({0, 0}, nullptr);
    }
    documentController_ = std::make_shared<ZELDocumentTabBarController>(fileObj->path(), fileObj->fileName());
    ++documentWindowsMade_;
    documentController_->setDelegate(this);
    documentController_->setReturnCenterPoint(start);
    documentController_->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    presentViewController(documentController_, false);
    // A file handed over has no cell to grow out of: its viewer shows at once.
    if (list) animateOpening(start, currentCover(list, fileObj->path()));
    if (recentThumbView_) recentThumbView_->updateData();
}

// The cover the document's cell shows now (a new preview replaces a cell's cover at once), else
// the cached preview; null when neither is at hand (the disk is not read here).
graphics::ImagePtr ZELHomeVC::currentCover(ZELThumbView* list, const std::string& path) {
    if (auto* grid = list ? list->gridView() : nullptr) {
        // Looks only at cells that are loaded, and matches by path because a cell's index says
        // nothing about which file it shows.
        for (int index : grid->loadedIndexes()) {
            auto* cell = grid->cellForItemAtIndex(index);
            auto* content = cell ? dynamic_cast<ZELLibraryThumbItemView*>(cell->contentView().get()) : nullptr;
            if (content && content->hasCover() && content->file() && content->file()->path() == path)
                return content->imageThumb()->image();
        }
    }
    return ZELImageCache::shareCache()->cachedImage(ZELManagedDocument::previewPathForFileURL(path));
}

// A card with the cover grows out of the start point over the presented window in 0.5 s and is
// then taken away, leaving the window itself; input waits until then.
void ZELHomeVC::animateOpening(graphics::Point start, graphics::ImagePtr cover) {
    // A second opening may come while an earlier card is still growing. That card is removed here,
    // and its own completion still runs and ends its hold on input.
    if (auto previous = openingCover_.lock()) previous->removeFromSuperview();
    if (!documentController_ || !documentController_->isViewLoaded() || !isViewLoaded()) return;
    auto* shown = documentController_->view();
    ui::View* parent = shown ? shown->superview() : nullptr;
    // All the early returns come before input is blocked, so that no block is left without its
    // matching end.
    if (!parent) return;
    // The end state is read from the presented view itself, so that the full-grown card covers it
    // exactly, including any rotation held in its transform.
    const graphics::AffineTransform transform = shown->transform();
    const graphics::Point center = shown->center();
    auto card = std::make_shared<ui::ImageView>(graphics::Rect({0, 0}, shown->bounds().size));
    card->setBackgroundColor(graphics::Color::white());
    card->setContentMode(ui::ViewContentModeScaleAspectFit);
    card->setImage(std::move(cover));
    // The start point is in this view's coordinates, but the card is placed in the window's
    // parent, hence the conversion.
    card->setCenter(view()->convertPointToView(start, parent));
    // Starts at one hundredth of the size, combined with the window's own transform: a card of 768
    // by 1024 begins at about 8 by 10.
    card->setTransform(graphics::AffineTransform::makeScale(0.01f, 0.01f).concat(transform));
    parent->addSubview(card);
    openingCover_ = card;
    ui::Application::sharedApplication().beginIgnoringInteractionEvents();
    std::weak_ptr<ui::ImageView> grown = card;
    // The first block holds card by reference and so has to run before this method returns. The
    // completion comes half a second later and holds a weak pointer instead.
    ui::View::animate(
        0.5,
        [&card, transform, center] {
            card->setTransform(transform);
            card->setCenter(center);
        },
        [grown](bool) {
            if (auto done = grown.lock()) done->removeFromSuperview();
            // Runs even if the card is already gone, because each begin needs exactly one end or
            // the app would stay deaf to touches.
            ui::Application::sharedApplication().endIgnoringInteractionEvents();
        });
}

void ZELHomeVC::ZELDocumentTabBarControllerDidDeleteFileAtPath(const std::string&) {
    // A deleted file can stand in both lists, so both are reloaded; thumbView() makes either one
    // if it is missing.
    thumbView(ZELLibraryListDocuments).updateData();
    thumbView(ZELLibraryListRecent).updateData();
}

void ZELHomeVC::ZELDocumentTabBarControllerDidRetunLibrary(bool reload) {
    auto& d = defaults();
    // The caller's wish and the stored flag are joined, so either one is enough to reload. This is
    // the key kRELOAD_HOME_VIEW, not the kReloadHomeView that viewWillAppear reads.
    if (d.boolForKey(settings::kRELOAD_HOME_VIEW)) reload = true;
    d.setBool(false, settings::kRELOAD_HOME_VIEW);
    d.synchronize();
    auto& documents = thumbView(ZELLibraryListDocuments);
    if (reload) documents.updateData();
    // Done with or without a reload, since the document may have been changed while it was open.
    documents.reloadLastModifiedOfFilesInGridView();
    if (recentThumbView_ && recentThumbView_->superview()) recentThumbView_->updateData();
    documentController_.reset();
}

// --- the storage switch ---

void ZELHomeVC::settingsChanged(const std::string& key, bool value) {
    auto manager = ZELFileManager::defaultManager();
    // Nothing is asked when the setting already agrees with the storage in use. This also covers
    // the write that takes a refused switch back, which would otherwise bring up the question
    // again.
    if (key != settings::kZELCloudEnabled || !manager || value == manager->isUbiquity()) return;
    // While the question is open a further change is ignored, so storageSwitchTo_ keeps the value
    // the visible alert is about.
    if (storageAlert_ && storageAlert_->isVisible()) return;
    storageSwitchTo_ = value;
    storageSwitchAccepted_ = false;
    const char* message =
        value ? "Do you want to switch to your iCloud storage? You can turn this option OFF to switch back to your "
                "local storage at anytime. Your documents WON'T be lost while switching between iCloud & Local Storage."
              : "Do you want to switch to your local storage? You can turn this option ON to switch back to your "
                "iCloud storage again at any time. Your documents WON'T be lost while switching between iCloud & "
                "Local Storage.";
    // "YES" is passed in the place of the cancel button and "NO" as the other one. That is why the
    // click handler compares with cancelButtonIndex() to detect consent.
    storageAlert_ = ui::AlertView::make(foundation::localizedString("Lumora Pro"), foundation::localizedString(message),
                                        this, foundation::localizedString("YES"), {foundation::localizedString("NO")});
    storageAlert_->setTag(kStorageSwitchAlertTag);
    // Index 1 is "NO", the answer that leaves the library where it is.
    storageAlert_->setSafeButtonIndex(1);
    storageAlert_->show();
}

void ZELHomeVC::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    // Records the answer and does nothing else. The switch waits for the dismissal, which also
    // comes when the alert closes without a click, and then the flag is still false.
    if (alert.tag() == kStorageSwitchAlertTag && buttonIndex == alert.cancelButtonIndex()) storageSwitchAccepted_ = true;
}

void ZELHomeVC::alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int) {
    // An alert that is no longer the current one is ignored, so its late dismissal cannot act on
    // the state of a newer question.
    if (alert.tag() != kStorageSwitchAlertTag || &alert != storageAlert_.get()) return;
    // This may release the last hold on the alert, so the parameter must not be used after this
    // line.
    storageAlert_.reset();
    // A local copy is taken because the completion below runs later, when another question may
    // have changed the member.
    const bool to = storageSwitchTo_;
    auto restore = [to] {
        // Writes the opposite of the wanted value: a switch to the cloud that is refused or fails
        // stores false again, so the setting matches the storage still in use.
        defaults().setBool(!to, settings::kZELCloudEnabled);
        defaults().synchronize();
    };
    auto manager = ZELFileManager::defaultManager();
    // Only the user's own "YES" moves the library; "NO", Escape or closing the window keep it.
    if (!storageSwitchAccepted_ || !manager) {
        restore();
        return;
    }
    ZELAnalyticsClient::logEvent(to ? "SwitchToiCloud" : "SwitchToLocalStorage");
    std::weak_ptr<ui::ViewController> alive = shared_from_this();
    // The completion tells success by the presence of a root path, and the error value is not
    // looked at. On success the recent tabs are cleared and the Documents list is reset for the
    // new storage; on failure the setting goes back before the message appears.
    manager->storeDataInCloud(to, false,
                              [this, alive, restore](std::optional<std::string> root, std::optional<ZELFileManager::Error>) {
                                  if (!alive.lock()) return;
                                  if (root) {
                                      ZELDocumentTabBarController::clearAllRecentTabs();
                                      thumbView(ZELLibraryListDocuments).resetData();
                                      return;
                                  }
                                  restore();
                                  Util::displayAlertWithMessage(
                                      foundation::localizedString("Cannot switch to iCloud. Please make sure you enable "
                                                                  "iCloud for this device and try again"),
                                      0);
                              });
}
