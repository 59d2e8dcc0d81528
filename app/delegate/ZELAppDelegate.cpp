/*
 * Runs the application from launch to quit and takes handed-over files from URL to open document.
 * At launch the window shows a loading screen while a worker clears leftovers and makes the file
 * manager; the main queue then builds the home screen and releases the work that waited for it.
 * For a handed-over file, beginOpen checks and imports it on a worker, showImported queues the
 * result, and showNextImported puts one document up at a time until openEnded reports its outcome.
 * The counters and path sets behind this belong to the main thread, and blocks queued for later
 * test lifetime_ before they touch the delegate.
 */
#include "app/delegate/ZELAppDelegate.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string_view>
#include <mutex>

#include "ZUDLib/Common/ZUDLoadingView.h"
#include "app/delegate/ZELLibraryPanels.h"
#include "app/delegate/ZELSourceSheetActions.h"
#include "app/delegate/ZELUnsavedChanges.h"
#include "app/services/ZELAnalyticsClient.h"
#include "app/services/ZELPushClient.h"
#include "app/services/ZELRatingPrompt.h"
#include "app/services/ZELServiceCalls.h"
#include "app/settings/SettingsReaders.h"
#include "app/settings/UserDefaultsKeys.h"
#include "app/util/Util.h"
#include "cloud/export/ZELExportRun.h"
#include "cloud/transfer/ZELDownloadRun.h"
#include "cloud/transfer/ZELUploadRun.h"
#include "cloud/screens/ZELUploadVC.h"
#include "cloud/services/CloudServices.h"
#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "components/thumbitem/ZELThumbItemView.h"
#include "library/ZELHomeVC.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileSync.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URLEncoding.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/icloud/Ubiquity.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"
#include "viewer/base/ZELGlobalState.h"
#include "viewer/base/ZELLoadingViewController.h"
#include "viewer/document/ZELDocumentController.h"

namespace {

// Set before the signal handlers are installed, so that a handler only has to read an integer;
// while it is negative, nothing is written.
int gCrashLogFd = -1;

// What a process that ended during an export or a download left: the parts beside the
// file-sharing folder's files and the run folders of exports, uploads and downloads. Before any
// run of this process starts.
void removeExportLeftovers() {
    foundation::removeLeftoverParts(foundation::documentsDirectory());
    // The run folders go whole, so a run already under way would lose its files here.
    foundation::removeItemAtPath(ZELExportRun::exportingFolder());
    foundation::removeItemAtPath(ZELUploadRun::uploadsFolder());
    foundation::removeItemAtPath(ZELDownloadRun::downloadsFolder());
}

// Keeps to calls that are allowed inside a signal handler: write, sigemptyset, sigaction and
// raise. Allocating, locking or using stdio here could deadlock if the signal interrupted the same
// operation.
extern "C" void crashSignalHandler(int signal) {
    static const char line[] = "analytics error Signal Crash!\n";
    // The count leaves out the literal's terminating zero. A failed write is ignored, as nothing
    // more could be done about it here.
    if (gCrashLogFd >= 0) [[maybe_unused]] ssize_t n = ::write(gCrashLogFd, line, sizeof line - 1);
    // The default action again, then the signal again: a fault would otherwise repeat forever.
    struct sigaction action = {};
    // The signal is blocked while its own handler runs, so the one raised below stays pending and
    // ends the process once the handler returns.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

// Rethrowing is how the text of the current exception is reached. Something thrown that is not a
// std::exception, or a terminate without an exception, is logged with empty text. The abort raises
// SIGABRT, so once the handlers are installed crashSignalHandler runs as well and adds its own
// line.
void uncaughtExceptionHandler() {
    std::string what;
    if (auto exception = std::current_exception()) {
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    }
    ZELAnalyticsClient::logError("Uncaught", "Crash!", what);
    std::abort();
}

// Synchronized at once, because the process may end right after the call.
void stampTermination() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::Date::now(), settings::kAppTerminateNormallyKey);
    defaults.synchronize();
}

// Missing means that nothing exists at the path. A file that is there but cannot be opened, for
// instance for lack of permission, counts as Other and is reported as invalid.
enum class FileKind { PDF, Other, Missing };

// A PDF by its content: "%PDF-" within the first 1,024 bytes.
FileKind kindOfFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (!file) return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Other;
    char head[1024];
    // A short file or a failed read gives a smaller n, down to 0; the search below is limited to n
    // bytes because the rest of the buffer is uninitialized.
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    static constexpr std::string_view kHeader = "%PDF-";
    return std::string_view(head, n).find(kHeader) != std::string_view::npos ? FileKind::PDF : FileKind::Other;
}

// The file path of a file URL or of an absolute path; nullopt for other URLs.
std::optional<std::string> filePathOfURL(const std::string& url) {
    if (url.rfind("file://", 0) == 0) {
        auto path = foundation::urlDecodedString(std::string_view(url).substr(7));
        // An escaped zero byte would end the path early in fopen, which would then open a
        // different file from the one named.
        if (!path || path->empty() || (*path)[0] != '/' || path->find('\0') != std::string::npos)
            return std::nullopt;
        return path;
    }
    // A plain path is not decoded: a percent sign in it is part of the file name.
    if (!url.empty() && url[0] == '/' && url.find('\0') == std::string::npos) return url;
    return std::nullopt;
}

// Only the first "%@" is replaced; a text without one is returned as it is, without the name.
std::string fileMessage(const char* key, const std::string& name) {
    std::string format = foundation::localizedString(key);
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, name);
    return format;
}

}  // namespace

graphics::Color ZELAppDelegate::windowBackgroundColor() {
    return graphics::Color::rgb(228 / 255.0f, 227 / 255.0f, 228 / 255.0f, 1);
}

ZELAppDelegate::ZELAppDelegate() : unsavedChanges_(std::make_unique<ZELUnsavedChanges>()) {
    // This notification is what clears showing_ after a document has been accepted, and so lets
    // the next one onto the screen.
    openOutcomes_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELDocumentController::kOpenOutcomeNotification, nullptr,
        [this](const foundation::Notification& notification) { openEnded(notification); });
}

ZELAppDelegate::~ZELAppDelegate() {
    // These are the imported documents still waiting their turn. An open still on a worker is not
    // in this list; it finds lifetime_ expired and ends its own spinner.
    for (auto& waiting : toShow_) waiting.first->end();
    // Cleared only while it still points here, so a delegate set since then stays in place.
    if (ui::Application::sharedApplication().delegate() == this) ui::Application::sharedApplication().setDelegate(nullptr);
}

ZELAppDelegate* ZELAppDelegate::applicationDelegate() {
    return dynamic_cast<ZELAppDelegate*>(ui::Application::sharedApplication().delegate());
}

void ZELAppDelegate::installCrashHandlers() {
    std::set_terminate(uncaughtExceptionHandler);
    gCrashLogFd = ZELServiceLog::shared().fileDescriptor();
    struct sigaction action = {};
    action.sa_handler = crashSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal : {SIGABRT, SIGILL, SIGBUS}) ::sigaction(signal, &action, nullptr);
}

// The crash handlers go in first so that the remaining steps are covered by them. The file manager
// is started after the window exists, because its reply on the main queue replaces the loading
// screen with the home screen.
bool ZELAppDelegate::applicationDidFinishLaunching() {
    installCrashHandlers();
    registerCloudServices();
    ZELUploadVC::installPresenter();
    installLibraryProgressPanel();
    installDocumentLinkBrowser();
    ZELAnalyticsClient::startSession(settings::analyticsKey());

    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // A missing date is what marks the first run. It is written to disk straight away, so the next
    // launch finds it even if this one is cut short.
    if (!defaults.objectForKey(settings::kBPXLFirstRunDateKey)) {
        isFirstRun_ = true;
        defaults.setObject(foundation::Date::now(), settings::kBPXLFirstRunDateKey);
        defaults.synchronize();
    }
    // No recording survives a launch, so a crash in one cannot leave it set.
    defaults.setBool(false, settings::kRecording_Sound);
    defaults.synchronize();
    if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone && !Util::isIphone5())
        ui::Application::sharedApplication().setStatusBarHidden(true);

    ZELPrepareThumbItemDateTexts();  // the home screen's cells show dates
    ZELGlobalState::shareState();  // observes first-page changes from now on
    setupWindowAndRootView();
    // These opens began before there was a window to show a spinner in; those that have ended
    // meanwhile show none. The list is emptied only after setupWindowAndRootView, which tests
    // whether it is empty.
    for (auto& open : std::exchange(launchOpens_, {})) open->showLoading();
    ZELServiceCalls::setToastPositionBottom();
    setupDefaultManagerInBackground();
    ZELRatingPrompt::appLaunched(true);
    ZELServiceCalls::setMailerAppStoreID(settings::appStoreIdentifier());
    ZELPushClient::setApplicationId(settings::pushApplicationID(), settings::pushClientKey());
    ZELPushClient::registerForRemoteNotificationTypes(ZELPushClient::Badge | ZELPushClient::Sound |
                                                      ZELPushClient::Alert);
    return true;
}

void ZELAppDelegate::setupWindowAndRootView() {
    if (window_) return;
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setBackgroundColor(windowBackgroundColor());
    // A file handed over at launch replaces the loading screen in moments: no picture is decoded
    // for it.
    window_->setRootViewController(std::make_shared<ZELLoadingViewController>(launchOpens_.empty()));
    window_->makeKeyAndVisible();
}

std::shared_ptr<ZELFileManager> ZELAppDelegate::ensureDefaultManager() {
    static std::mutex creation;
    // The launch worker and the workers of beginOpen can arrive together, so the lock covers both
    // the look-up and the creation. The mutex is not recursive: ZELFileManager::make must not call
    // back into this function.
    std::lock_guard lock(creation);
    auto manager = ZELFileManager::defaultManager();
    if (!manager) {
        manager = ZELFileManager::make();
        ZELFileManager::setDefaultManager(manager);
    }
    return manager;
}

void ZELAppDelegate::setupDefaultManagerInBackground() {
    // The worker's part uses no member, so only the main-queue part needs the test. The delegate
    // is also destroyed on the main thread, so it cannot vanish between the test and the calls
    // after it.
    std::weak_ptr<int> alive = lifetime_;
    foundation::DispatchQueue::globalQueue(foundation::DispatchQueue::Priority::High)->async([this, alive] {
        removeExportLeftovers();  // the home screen, and with it any export, comes after
        ensureDefaultManager();
        foundation::DispatchQueue::mainQueue()->async([this, alive] {
            if (alive.expired()) return;
            if (isFirstRun_)
                setupInFirstTimeIfNeeded();
            else
                setupHomeScreen();
        });
    });
}

void ZELAppDelegate::setupHomeScreen() {
    homeVC_ = std::make_shared<ZELHomeVC>();
    // The actions refer to the home screen, and the presenters below hold a bare pointer to the
    // actions, so the two must be replaced together.
    sourceSheetActions_ = std::make_unique<ZELSourceSheetActions>(*homeVC_);
    homeVC_->sourceSheetPresenter = [actions = sourceSheetActions_.get()](ui::Button& sender) {
        actions->showSharingController(sender, ZELSourceSheetTypeImport);
    };
    homeVC_->uploadSheetPresenter = [actions = sourceSheetActions_.get()](ui::Button& sender) {
        actions->showSharingController(sender, ZELSourceSheetTypeUpload);
    };
    installHomeExport(*homeVC_);
    navigator_ = std::make_shared<ui::NavigationController>(homeVC_);
    if (window_) window_->setRootViewController(navigator_);
    // Imports that finished early are shown now, after the navigator is set, since
    // showNextImported dismisses modal screens through it. With homeVC_ already set, work that
    // calls afterHomeScreen again runs at once instead of joining the list.
    for (auto& work : std::exchange(afterHomeScreen_, {})) work();
    // The URLs are moved out first; with homeVC_ set they are now queued for opening rather than
    // stored again.
    openHandedOverURLs(std::exchange(launchURLs_, {}));
}

void ZELAppDelegate::afterHomeScreen(std::function<void()> work) {
    if (homeVC_) return work();
    afterHomeScreen_.push_back(std::move(work));
}

void ZELAppDelegate::openHandedOverURLs(const std::vector<std::string>& urls) {
    if (!homeVC_) {
        launchURLs_.insert(launchURLs_.end(), urls.begin(), urls.end());
        return;
    }
    std::weak_ptr<int> alive = lifetime_;
    for (auto& url : urls) {
        // Counted until the block runs; beginOpen then counts the file in openingNow_ within the
        // same turn, so pendingOpens() shows no gap to other main-queue work.
        ++queuedOpens_;
        foundation::DispatchQueue::mainQueue()->async([this, alive, url] {
            if (alive.expired()) return;
            --queuedOpens_;
            applicationHandleOpenURL(url);
        });
    }
}

void ZELAppDelegate::setupInFirstTimeIfNeeded() {
    // The home screen comes first, so that it has replaced the loading screen before the import
    // puts up its own spinner.
    setupHomeScreen();
    importInitData();
}

void ZELAppDelegate::importInitData() {
    auto loading = ZUDLoadingView::defaultLoadingView();
    loading->loadingTitle(foundation::localizedString("Initializing data...")).show();
    ZELFileManager::setUpInitialDataWithCompletionHandler([loading] { loading->close(); });
}

void ZELAppDelegate::setLaunchURLs(const std::vector<std::string>& urls) {
    // Poppler's tables are read meanwhile on another worker.
    if (!urls.empty()) foundation::DispatchQueue::globalQueue()->async([] { pdfrenderer::holdPopplerGlobals(); });
    // A URL without a usable path gives null and is dropped here, with no alert and no count. For
    // the others only the showing waits for the home screen.
    for (const auto& url : urls)
        if (auto open = beginOpen(url)) launchOpens_.push_back(std::move(open));
}

void ZELAppDelegate::PendingOpen::showLoading() {
    // A launch file may be finished before its spinner is asked for, and nothing would be left to
    // close a spinner made then. A second call keeps the first spinner.
    if (ended || loading) return;
    loading = ZUDLoadingView::makeWithActivityIndicatorTitle(foundation::localizedString("Please wait. Processing..."));
    loading->show();
}

void ZELAppDelegate::PendingOpen::end() {
    // Recorded even when there is no spinner, so that a later showLoading does nothing.
    ended = true;
    if (loading) loading->close();
}

bool ZELAppDelegate::applicationHandleOpenURL(const std::string& url) {
    // No Dropbox session exists in this build, so no URL is a sign-in callback.
    auto open = beginOpen(url);
    if (!open) return false;
    // The spinner is made after the work is under way: its first text may wait on the fonts.
    open->showLoading();
    return true;
}

std::shared_ptr<ZELAppDelegate::PendingOpen> ZELAppDelegate::beginOpen(const std::string& url) {
    auto path = filePathOfURL(url);
    if (!path) return nullptr;

    // Each URL taken adds one here, and finishOpen must take it off exactly once, whether the file
    // is of the wrong kind, fails to import or is ready to show. When the delegate is gone its
    // counter is too, so those exits skip it.
    ++openingNow_;
    auto open = std::make_shared<PendingOpen>();
    // The path begins with a slash, so rfind always finds one: "/tmp/a.pdf" gives "a.pdf".
    const std::string name = path->substr(path->rfind('/') + 1);
    std::weak_ptr<int> alive = lifetime_;
    auto imported = [this, alive, open, name](ZELEntityFilePtr item, ZELFileManager::ImportFailure failure) {
        // With the delegate gone only the open itself, kept alive by the capture, may still be
        // touched.
        if (alive.expired()) return open->end();
        afterHomeScreen([this, open, name, item, failure] { showImported(open, name, item, failure); });
    };
    // The file's first bytes are read, and its import begun, off the main thread. What comes
    // back runs on the main thread, in a later turn.
    foundation::DispatchQueue::globalQueue()->async([this, alive, open, name, path = *path, imported] {
        const FileKind kind = kindOfFile(path);
        // A launch file can get here before the launch worker has made the manager; whichever
        // comes first creates it.
        if (kind == FileKind::PDF) return ensureDefaultManager()->importFileFromPath(path, nullptr, imported);
        // The spinner, the counters and the alert belong to the main thread, so the outcome is
        // sent back there.
        foundation::DispatchQueue::mainQueue()->async([this, alive, open, name, kind] {
            open->end();
            if (alive.expired()) return;
            finishOpen(true, kind == FileKind::Missing ? fileMessage("The file \"%@\" was not found", name)
                                                       : ZELFileManager::importFailureMessage(
                                                             ZELFileManager::ImportFailure::Invalid, name));
        });
    });
    return open;
}

void ZELAppDelegate::showImported(const std::shared_ptr<PendingOpen>& open, const std::string& name,
                                  const ZELEntityFilePtr& item, ZELFileManager::ImportFailure failure) {
    if (!item) {
        open->end();
        return finishOpen(true, ZELFileManager::importFailureMessage(failure, name));
    }
    toShow_.emplace_back(open, item);
    // Ends the import only: the document has moved from openingNow_ to toShow_, so pendingOpens()
    // goes on counting it until its turn comes.
    finishOpen(false, {});
    showNextImported();
}

void ZELAppDelegate::showNextImported() {
    // An accepted document leaves showing_ set, which ends the loop until openEnded clears it. A
    // refused one clears showing_ below, and the loop tries the next at once.
    while (homeVC_ && showing_.empty() && !toShow_.empty()) {
        auto [open, item] = std::move(toShow_.front());
        toShow_.pop_front();
        open->end();
        // What the home screen shows modally (presented through its navigation controller).
        for (ui::ViewController* presenter : {static_cast<ui::ViewController*>(navigator_.get()),
                                              static_cast<ui::ViewController*>(homeVC_.get())})
            if (presenter && presenter->presentedViewController()) {
                presenter->dismissViewControllerAnimated(false);
                break;
            }
        // Set before the open starts, so that an outcome posted during the call below already
        // finds its path here and in handedOver_.
        showing_ = item->path();
        handedOver_.insert(showing_);
        // The controller of an earlier document may still be there, so its presence alone does not
        // prove that this one was accepted; a change in the number of windows made does.
        const std::size_t windowsBefore = homeVC_->documentWindowsMade();
        homeVC_->ZELThumbViewOnReadingPDFFile(nullptr, item);
        // Refused with an alert (no new document window): no reader will tell of it.
        if (!homeVC_->documentController() || homeVC_->documentWindowsMade() == windowsBefore) {
            unopened_.insert(showing_);
            showing_.clear();
        }
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setBool(true, settings::kRELOAD_HOME_VIEW);
        defaults.synchronize();
    }
}

void ZELAppDelegate::openEnded(const foundation::Notification& notification) {
    const auto* info = notification.userInfo().get();
    const std::string* path = info ? info->textForKey(ZELDocumentController::kOpenPathKey) : nullptr;
    const std::string* outcome = info ? info->textForKey(ZELDocumentController::kOpenOutcomeKey) : nullptr;
    if (!path || !outcome) return;
    // Documents opened by hand are left out of the count. A drawn page takes a document off the
    // list, even after a password prompt had put it there; closing leaves its entry as it was, and
    // every other outcome adds it.
    if (handedOver_.contains(*path)) {
        if (*outcome == ZELDocumentController::kOpenedPage) unopened_.erase(*path);
        else if (*outcome != ZELDocumentController::kOpenClosed) unopened_.insert(*path);
    }
    // Documents in other tabs report here too; only the one being waited for may move the queue
    // on.
    if (*path != showing_) return;
    showing_.clear();
    // In a later turn: the reader telling of its open is not replaced under its own call.
    std::weak_ptr<int> alive = lifetime_;
    foundation::DispatchQueue::mainQueue()->async([this, alive] {
        if (!alive.expired()) showNextImported();
    });
}

// Lowers the count on success as well, so it must run once for each URL beginOpen took; only a
// failure adds to failedOpens_ and shows the message.
void ZELAppDelegate::finishOpen(bool failed, const std::string& message) {
    --openingNow_;
    if (!failed) return;
    ++failedOpens_;
    ui::AlertView::showWithBlocks("Lumora Pro", message, "Dismiss", {}, [](int) {}, [] {});
}

void ZELAppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token) {
    // Only the number of bytes is passed on, not the token itself.
    ZELPushClient::storeDeviceToken(token.size());
    foundation::DispatchQueue::globalQueue()->async([] { ZELPushClient::subscribeToChannelInBackground(""); });
}

void ZELAppDelegate::applicationDidReceiveRemoteNotification(const foundation::DictionaryPtr& userInfo) {
    if (ui::Application::sharedApplication().applicationState() != ui::ApplicationState::Active || !userInfo) return;
    // Narrows the payload step by step: {"aps": {"alert": {"body": "Hi"}}} ends at "Hi", and
    // {"aps": {"alert": "Hi"}} gets there one step sooner. If what remains is not text, nothing is
    // shown.
    foundation::ObjectPtr message = userInfo->objectForKey("aps");
    if (auto aps = foundation::cast<foundation::Dictionary>(message)) message = aps->objectForKey("alert");
    // The localized form of an alert: its body, shown as plain text.
    if (auto alert = foundation::cast<foundation::Dictionary>(message)) message = alert->objectForKey("body");
    if (auto text = foundation::cast<foundation::String>(message)) Util::displayAlertWithMessage(text->value(), 0);
}

void ZELAppDelegate::applicationDidEnterBackground() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::Date::now(), settings::kAppTerminateNormallyKey);
    // In any other state the date above is set but neither announced nor synchronized here.
    if (ui::Application::sharedApplication().applicationState() == ui::ApplicationState::Background) {
        foundation::NotificationCenter::defaultCenter().postNotificationName(kApplicationDidEnterBackgroundNotification);
        defaults.synchronize();
    }
}

void ZELAppDelegate::applicationWillEnterForeground() { ZELRatingPrompt::appEnteredForeground(true); }

void ZELAppDelegate::applicationDidBecomeActive() {
    ZELServiceCalls::checkForUpdateDaily();
    ZELRatingPrompt::appEnteredForeground(true);
}

// No page being drawn keeps the process from ending: renders, thumbnails and the covers of imports
// still running end at once, leaving no picture. The covers of documents changed in this session
// are drawn first, each within the drawing bound.
void ZELAppDelegate::applicationWillTerminate() {
    ZELManagedDocument::writeOwedCovers(2 * pdfrenderer::kDrawingBoundSeconds);
    pdfrenderer::stopAllDrawing();
    // Stamped last, so the date is written only once the covers and the stopping of drawing are
    // done.
    stampTermination();
}

bool ZELAppDelegate::applicationShouldTerminate() { return unsavedChanges_->shouldTerminate(); }

// Stamped here too, because a process ended for lack of memory may not reach
// applicationWillTerminate.
void ZELAppDelegate::applicationDidReceiveMemoryWarning() { stampTermination(); }

void ZELAppDelegate::showCloudAlertView() {
    auto options = std::make_shared<ZELStorageOptionVC>();
    // The answer comes back through storageOption, which also dismisses the sheet.
    options->setDelegate(this);
    options->setTitle(foundation::localizedString("Storage Options"));
    auto navigation = std::make_shared<ui::NavigationController>(options);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    if (window_ && window_->rootViewController()) window_->rootViewController()->presentViewController(navigation, true);
}

void ZELAppDelegate::storageOption(ZELStorageOptionVC& controller, bool didSelect) {
    controller.dismissViewControllerAnimated(true);
    // Without a selection the initial data is imported and the iCloud step is skipped.
    if (!didSelect) {
        importInitData();
        return;
    }
    auto loading = ZUDLoadingView::defaultLoadingView();
    loading->loadingTitle(foundation::localizedString("Setting up iCloud...")).show();
    ensureDefaultManager()->storeDataInCloud(true, true, [loading](std::optional<std::string>,
                                                                   std::optional<ZELFileManager::Error> error) {
        // Closed on success and failure alike, and before any alert goes up.
        loading->close();
        if (error) Util::displayAlertWithMessage(foundation::localizedString("Error when settings iCloud. Please try again later."), 0);
    });
}

// Availability is judged only by whether a container path exists, and is asked afresh on each
// call.
bool ZELAppDelegate::iCloudIsAvailable() { return icloud::containerPath().has_value(); }
