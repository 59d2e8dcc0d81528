#pragma once
// The base of the cloud services: the folder stack (tracker list) kept in the user defaults
// under "Service" + the service's name, the entries of the folder last listed, the file-type
// filter, the signed-in flag and the delegate. A service subclass does the work over its
// client and reports through the delegate, always on the main thread. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/ZELCloudFileEntry.h"

class ZUDCloudServicesManager;

namespace ui {
class ViewController;
}

// Why a request failed; a null error pointer carries no reason.
struct ZUDCloudError {
    std::string domain;
    int code = 0;
    std::string message;
};

// The code of an upload refused because its name is taken in the folder.
inline constexpr int kZUDCloudErrorNameTaken = -104;

// Every callback defaults to nothing, so a delegate overrides those its requests produce.
class ZUDCloudServicesManagerDelegate {
public:
    virtual ~ZUDCloudServicesManagerDelegate() = default;
    using M = ZUDCloudServicesManager;
    using S = std::string;

    virtual void cloudServicesManagerDidBeginAuthorizing(M&) {}
    virtual void cloudServicesManagerDidEndAuthorizing(M&) {}
    virtual void cloudServicesManagerDidErrorWhenAuthorizing(M&, const ZUDCloudError*) {}
    virtual void beginDownloadFile(M&, const S& /*file*/, const S& /*src*/, const S& /*des*/) {}
    virtual void updateDownloadFile(M&, const S&, const S&, const S&, float /*size*/, float /*downloaded*/) {}
    virtual void endDownloadFile(M&, const S&, const S&, const S&) {}
    virtual void cloudServicesManagerDidFailToDownLoad(M&, const ZUDCloudError*, const S&, const S&, const S&) {}
    virtual void cloudServicesManagerDidFailToUpLoad(M&, const ZUDCloudError*, const S&, const S&, const S&) {}
    virtual void beginUploadFile(M&, const S&, const S&, const S&) {}
    virtual void updateUploadFile(M&, const S&, const S&, const S&, float /*size*/, float /*uploaded*/) {}
    virtual void endUploadFile(M&, const S&, const S&, const S&) {}
    virtual void cloudServicesManagerDidChangeData(M&) {}
    virtual void cloudServicesManagerDidBeginLoadDirectory(M&) {}
    virtual void cloudServicesManagerDidEndLoadDirectory(M&) {}
    virtual void cloudServicesManagerDidErrorWhenLoadDirectory(M&, const ZUDCloudError*) {}
    virtual void didBeginDeletePath(M&, const S& /*path*/) {}
    virtual void didEndDeletePath(M&, const S& /*path*/) {}
    virtual void cloudServicesManagerDidErrorWhenDeletePath(M&, const ZUDCloudError*) {}
};

class ZUDCloudServicesManager {
public:
    // Longest local name made from a remote one, in bytes.
    static constexpr std::size_t kMaxLocalNameBytes = 200;

    ZUDCloudServicesManager();
    virtual ~ZUDCloudServicesManager() = default;
    ZUDCloudServicesManager(const ZUDCloudServicesManager&) = delete;
    ZUDCloudServicesManager& operator=(const ZUDCloudServicesManager&) = delete;

    ZUDCloudServicesManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZUDCloudServicesManagerDelegate* delegate) { delegate_ = delegate; }
    std::vector<ZELCloudFileEntryPtr>& dataList() { return dataList_; }
    // [rootPath()] until something else is put there.
    std::vector<std::string>& trackerList() {
        ensureTracker();
        return trackerList_;
    }
    const std::optional<std::vector<std::string>>& extensions() const { return extensions_; }
    // Lower-cased on the way in.
    void setExtensions(std::optional<std::vector<std::string>> extensions);
    bool isAuthorized() const { return isAuthorized_; }
    void setIsAuthorized(bool authorized) { isAuthorized_ = authorized; }
    ui::ViewController* controller() const { return controller_; }

    // Empty in the base; each service answers its own.
    virtual std::string serviceName() const { return {}; }
    // The application's Documents folder in the base; each service answers its root designator.
    virtual std::string rootPath() const;

    // Back to [root] and a listing; false (and nothing done) when the stack is exactly [root].
    bool gotoRootPath();
    std::string trackerSavedKey() const;
    void saveTrackerList();
    // Replaces the stack with the stored one when there is one.
    void loadTrackerList();

    // Stores the screen; the services sign in from it, or sign out when signed in.
    virtual void authorizeInViewController(ui::ViewController* controller) { controller_ = controller; }
    // Lists the folder on top of the stack.
    virtual void refresh();
    virtual void tryToAuthorize() {}
    virtual void downloadFile(const std::string& /*fileName*/, const std::string& /*source*/,
                              const std::string& /*localDirectory*/) {}
    // Uploads a new file; never replaces one. A name already taken in the folder fails with
    // kZUDCloudErrorNameTaken where the service can refuse it (Google Drive cannot: it keeps
    // two files of one name).
    virtual void uploadFile(const std::string& /*fileName*/, const std::string& /*localPath*/,
                            const std::string& /*remoteFolder*/) {}
    virtual void listFilesWithFolder(const std::string& /*folder*/) {}
    // Pops one level, never below the root element, and lists.
    virtual void doBack();
    virtual void deleteFileAtPath(const std::string& /*path*/) {}
    virtual void cancelAllOperations() {}
    // Uploads the file in place of the remote file `existing` (its designator; named fileName in
    // remoteFolder) in one step, so that a failed upload leaves that file as it was; reported as
    // an upload. The only call that may replace a file.
    virtual void replaceFile(const std::string& /*fileName*/, const std::string& /*localPath*/,
                             const std::string& /*remoteFolder*/, const std::string& /*existing*/) {}

    // --- For the services.
    // The filter in force: ["pdf"] when none was set (and it is set so).
    const std::vector<std::string>& effectiveExtensions();
    // A file whose type (compared without regard to case) is in the filter, or a folder.
    bool acceptsEntry(const std::string& name, bool isFolder);
    // A remote name as one safe local file name: no "/", "\\" or NUL, not "." or "..", no
    // leading dot, at most kMaxLocalNameBytes bytes (cut on a UTF-8 boundary, the extension
    // kept); "" when nothing usable is left.
    static std::string safeLocalName(const std::string& remoteName);
    // directory + "/" + safeLocalName(name); "" when the name has nothing usable.
    static std::string localPathFor(const std::string& directory, const std::string& remoteName);

protected:
    std::vector<ZELCloudFileEntryPtr> dataList_;
    std::vector<std::string> trackerList_;
    std::optional<std::vector<std::string>> extensions_;
    bool isAuthorized_ = false;
    ZUDCloudServicesManagerDelegate* delegate_ = nullptr;
    ui::ViewController* controller_ = nullptr;
    bool trackerInitialised_ = false;

    // The stack starts as [rootPath()], taken on first use (virtual calls cannot run in the
    // base constructor).
    void ensureTracker();
};

using ZUDCloudServicesManagerPtr = std::shared_ptr<ZUDCloudServicesManager>;
