#pragma once
// The application delegate: the launch sequence (crash hooks, analytics session, first-run
// stamp, window with the loading screen, the shared file manager made off the main thread, the
// home screen, the first-run import of the bundled PDFs), files handed over by other
// applications, remote notifications and the life-cycle stamps; writes the disk refused are told
// of, and asked about at quit (ZELUnsavedChanges). Main thread only, except the file manager's
// creation.
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/storage/ZELStorageOptionVC.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "store/library/ZELFileManager.h"

class ZELEntityFile;
class ZELHomeVC;
class ZELFileManager;
class ZELSourceSheetActions;
class ZELUnsavedChanges;
class ZUDLoadingView;
namespace ui {
class Window;
}

class ZELAppDelegate : public ui::ApplicationDelegate,
                       public ZELStorageOptionDelegate,
                       public ui::NavigationControllerDelegate {
public:
    // The window's background: red 228, green 227, blue 228.
    static graphics::Color windowBackgroundColor();
    static constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackground";
    static constexpr const char* kDropboxDidLinkNotification = "kZELDropboxDidLinkNotification";

    ZELAppDelegate();
    ~ZELAppDelegate() override;

    // The delegate of the shared application, when it is one of these.
    static ZELAppDelegate* applicationDelegate();

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationDidBecomeActive() override;
    void applicationWillTerminate() override;
    // Asks first while some changes are unwritten (ZELUnsavedChanges).
    bool applicationShouldTerminate() override;
    void applicationDidReceiveMemoryWarning() override;

    // A file URL ("file://" + path, percent escapes allowed) or a plain absolute path handed over
    // by another application. YES when it was taken (any file URL): a file whose first 1,024
    // bytes hold "%PDF-" is imported and opened, whatever its name; a missing file or one of
    // another kind is reported by an alert.
    bool applicationHandleOpenURL(const std::string& url);
    // URLs handed over by a later start of the application: opened now, or once the home
    // screen is in place.
    void openHandedOverURLs(const std::vector<std::string>& urls);
    // A file dropped on the window: handed over as another application's would be.
    bool applicationOpenURL(const std::string& url) override {
        openHandedOverURLs({url});
        return true;
    }
    // Handed-over files not yet shown or reported; those reported as failed in this process
    // (counted past the delegate's life, for the exit status).
    int pendingOpens() const {
        return static_cast<int>(launchURLs_.size() + toShow_.size()) + queuedOpens_ + openingNow_;
    }
    static int failedOpens() { return failedOpens_; }
    // A handed-over document is on screen whose open has not yet drawn its first page, put up its
    // password prompt or failed. The next one waits for that, so that each shows its outcome.
    bool awaitsOpenOutcome() const { return !showing_.empty(); }
    // Handed-over documents whose open failed or waits for their password (in any tab).
    int unopenedDocuments() const { return static_cast<int>(unopened_.size()); }
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token);
    void applicationDidReceiveRemoteNotification(const foundation::DictionaryPtr& userInfo);

    void setupWindowAndRootView();
    void setupDefaultManagerInBackground();
    void setupHomeScreen();
    void setupInFirstTimeIfNeeded();
    void importInitData();

    void showCloudAlertView();
    void storageOption(ZELStorageOptionVC& controller, bool didSelect) override;
    static bool iCloudIsAvailable();

    // The shared file manager, made once however many callers race for it.
    static std::shared_ptr<ZELFileManager> ensureDefaultManager();

    // Signal and exception hooks: each records "Signal"/"Uncaught" with "Crash!" through the
    // analytics client; a signal then takes its default action again.
    static void installCrashHandlers();

    // URLs handed over at launch (the files named on the command line): their reading and import
    // begin at once, on workers, while the window and the home screen are made; each opens once
    // the home is in place, as if another application had handed it over then.
    void setLaunchURLs(const std::vector<std::string>& urls);

    bool isFirstRun() const { return isFirstRun_; }
    void setIsFirstRun(bool firstRun) { isFirstRun_ = firstRun; }
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<ui::Window> window) { window_ = std::move(window); }
    ZELHomeVC* homeVC() const { return homeVC_.get(); }
    ui::NavigationController* navigator() const { return navigator_.get(); }
    // The source sheet the home screen's (+) button opens, and what its rows do.
    ZELSourceSheetActions* sourceSheetActions() const { return sourceSheetActions_.get(); }

private:
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ZELHomeVC> homeVC_;
    std::shared_ptr<ui::NavigationController> navigator_;
    std::unique_ptr<ZELSourceSheetActions> sourceSheetActions_;
    std::string relinkUserId_;
    bool isFirstRun_ = false;
    std::vector<std::string> launchURLs_;
    int queuedOpens_ = 0;
    int openingNow_ = 0;
    static inline int failedOpens_ = 0;
    void finishOpen(bool failed, const std::string& message);
    // A handed-over file being read and imported, and the spinner shown meanwhile (none until
    // the window is there, none once the work has ended).
    struct PendingOpen {
        std::shared_ptr<ZUDLoadingView> loading;
        bool ended = false;
        void showLoading();
        void end();
    };
    // Starts reading and importing the file `url` names on a worker; null when it names none.
    std::shared_ptr<PendingOpen> beginOpen(const std::string& url);
    std::vector<std::shared_ptr<PendingOpen>> launchOpens_;  // begun before the window was made
    // An imported file opened from the home screen in its turn, or reported when it could not be
    // imported.
    void showImported(const std::shared_ptr<PendingOpen>& open, const std::string& name,
                      const std::shared_ptr<ZELEntityFile>& item, ZELFileManager::ImportFailure failure);
    void showNextImported();
    void openEnded(const foundation::Notification& notification);
    // Imported, waiting for the one on screen (its spinner up until then).
    std::deque<std::pair<std::shared_ptr<PendingOpen>, std::shared_ptr<ZELEntityFile>>> toShow_;
    std::string showing_;                                 // its package
    std::set<std::string> handedOver_, unopened_;         // packages
    foundation::NotificationToken openOutcomes_;
    std::unique_ptr<ZELUnsavedChanges> unsavedChanges_;
    // Runs `work` now if the home screen is in place, else as soon as it is.
    void afterHomeScreen(std::function<void()> work);
    std::vector<std::function<void()>> afterHomeScreen_;
    // Blocks queued for later hold a weak reference to this and do nothing once it is gone.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>();
};
