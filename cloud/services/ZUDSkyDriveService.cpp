/*
 * Reads and changes a user's drive through Microsoft Graph. The first sign-in check is answered
 * later from the main run loop, through start-up state shared by all instances; once start-up is
 * done, a check is answered within the call. A listing follows the next-page address in each
 * reply, gathers raw fields in pendingItems_ and moves the accepted ones into dataList_ after the
 * last page. Both uploads go through upload() and differ only in the conflict behaviour they ask
 * for.
 */
#include "cloud/services/ZUDSkyDriveService.h"

#include <nlohmann/json.hpp>

#include "cloud/services/CloudJSON.h"
#include "platform/foundation/RunLoop.h"

using cloudjson::text;
using nlohmann::json;

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    // The length test comes first because size() is unsigned: for a shorter text the subtraction
    // would wrap round.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The shared client: started once per process; its start-up answer goes to the service that
// registered last, and only while that service lives.
struct SharedClient {
    bool started = false;
    bool starting = false;
    // Not owned. It may be used only while currentAlive has not expired; tryToAuthorize sets the
    // two together.
    ZUDSkyDriveService* current = nullptr;
    std::weak_ptr<bool> currentAlive;
};

SharedClient& sharedClient() {
    static SharedClient client;
    return client;
}

}  // namespace

ZUDSkyDriveService::ZUDSkyDriveService() : CloudRESTService("SkyDrive") {}

ZUDSkyDriveService::~ZUDSkyDriveService() {
    // A service that registered later must keep its place, so the pointer is cleared only if it is
    // this one.
    if (sharedClient().current == this) sharedClient().current = nullptr;
}

void ZUDSkyDriveService::resetSharedClientForTesting() { sharedClient() = SharedClient{}; }

void ZUDSkyDriveService::signInAnswer(bool hasSession) {
    if (hasSession) {
        reportSignedIn();
    } else {
        isAuthorized_ = false;
        if (delegate_) delegate_->cloudServicesManagerDidErrorWhenAuthorizing(*this, nullptr);
    }
}

void ZUDSkyDriveService::signInFailed(const ZUDCloudError* error) {
    isAuthorized_ = false;
    if (delegate_) delegate_->cloudServicesManagerDidErrorWhenAuthorizing(*this, error);
}

// Answers from the credentials already held, without starting a sign-in. If A calls first, the
// start-up is posted; if B calls before it runs, B takes A's place and returns, and the start-up
// then answers B only. Calls made after the start-up are answered before they return.
void ZUDSkyDriveService::tryToAuthorize() {
    if (delegate_) delegate_->cloudServicesManagerDidBeginAuthorizing(*this);
    SharedClient& client = sharedClient();
    client.current = this;
    client.currentAlive = alive_;
    if (client.starting) return;  // the start-up answers this service
    if (!client.started) {
        client.starting = true;
        foundation::RunLoop::main().post([] {
            SharedClient& c = sharedClient();
            // The flags change before the answer goes out, so a delegate that calls tryToAuthorize
            // again from its callback gets a direct answer. With starting still set, that call
            // would wait for a start-up that has already run.
            c.starting = false;
            c.started = true;
            if (c.current && !c.currentAlive.expired()) c.current->signInAnswer(c.current->session().hasCredentials());
        });
        return;
    }
    signInAnswer(session().hasCredentials());
}

void ZUDSkyDriveService::authorizeInViewController(ui::ViewController* controller) {
    controller_ = controller;
    // Both are needed to sign out: credentials without the signed-in flag lead to a sign-in
    // instead.
    if (session().hasCredentials() && isAuthorized_) {
        logout();
        return;
    }
    startSignIn([this](const ZUDCloudError* error) {
        if (error)
            signInFailed(error);
        else
            signInAnswer(true);
    });
}

void ZUDSkyDriveService::logout() { signOutAndReport(); }

std::string ZUDSkyDriveService::childrenAddress(const std::string& designator) const {
    const std::string& api = session().config().apiBase;
    const std::string select = "?$select=" + percentEncode("id,name,size,folder,file") + "&$top=1000";
    if (designator == rootPath()) return api + "/me/drive/root/children" + select;
    // A folder may be given as "abc" or "abc/files"; the 6 characters of "/files" are cut, so both
    // lead to "/me/drive/items/abc/children". The root has returned above with its own address.
    std::string id = endsWith(designator, "/files") ? designator.substr(0, designator.size() - 6) : designator;
    return api + "/me/drive/items/" + percentEncode(id) + "/children" + select;
}

void ZUDSkyDriveService::listFilesWithFolder(const std::string& path) {
    if (path.empty()) {
        if (delegate_) delegate_->cloudServicesManagerDidErrorWhenLoadDirectory(*this, nullptr);
        return;
    }
    if (listCall_) listCall_->cancel();
    if (delegate_) delegate_->cloudServicesManagerDidBeginLoadDirectory(*this);
    // All pages append to this one member, so entries left by a listing that failed or was
    // cancelled would otherwise turn up in the new one.
    pendingItems_.clear();
    listPage(childrenAddress(path));
}

// Takes a complete address because the link to a following page already holds the folder, the
// fields and the position.
void ZUDSkyDriveService::listPage(const std::string& address) {
    http::Request request;
    request.url = address;
    listCall_ = session().send(std::move(request), guarded([this](const http::Response& r) {
        if (!r.ok()) return reportListFailure(&r);
        json answer = json::parse(r.body, nullptr, false);
        if (!answer.is_object() || !answer.contains("value") || !answer["value"].is_array()) return reportListFailure(nullptr);
        for (const json& item : answer["value"]) {
            if (!item.is_object()) continue;
            std::string id = text(item, "id"), name = text(item, "name");
            if (id.empty() || name.empty()) continue;
            // Folders and files only: albums, packages and the like are left out.
            if (item.contains("folder") && item["folder"].is_object())
                pendingItems_.push_back(
                    {name, cloudjson::integer(item, "size"), kCloudFolderType, id, id, id, cloudjson::integer(item["folder"], "childCount"), id, ""});
            else if (item.contains("file") && item["file"].is_object())
                pendingItems_.push_back({name, cloudjson::integer(item, "size"), cloudFileType(name), id, "", id, 0, id, ""});
        }
        std::string next = text(answer, "@odata.nextLink");
        if (!next.empty()) {
            // Further pages only from the service itself: the token goes nowhere else.
            if (!session().isOwnAddress(next)) return reportListFailure(nullptr);
            return listPage(next);
        }
        listCall_.reset();
        // This check comes before dataList_ is touched, so with no accepted extensions the
        // previous entries stay in place.
        const auto& filter = effectiveExtensions();
        if (filter.empty()) {
            if (delegate_) delegate_->cloudServicesManagerDidErrorWhenLoadDirectory(*this, nullptr);
            return;
        }
        dataList_.clear();
        for (const auto& fields : pendingItems_)
            if (acceptsEntry(fields.name, fields.type == kCloudFolderType)) dataList_.push_back(makeCloudFileEntry(fields));
        pendingItems_.clear();
        if (delegate_) delegate_->cloudServicesManagerDidChangeData(*this);
        if (delegate_) delegate_->cloudServicesManagerDidEndLoadDirectory(*this);
    }));
}

void ZUDSkyDriveService::downloadFile(const std::string& fileName, const std::string& fileId, const std::string& directory) {
    if (fileId.empty()) {
        if (delegate_) delegate_->cloudServicesManagerDidFailToDownLoad(*this, nullptr, fileName, fileId, directory);
        return;
    }
    http::Request request;
    request.url = session().config().apiBase + "/me/drive/items/" + percentEncode(fileId) + "/content";
    transferDownload(std::move(request), fileName.empty() ? kCloudDefaultDownloadName : fileName, fileId, directory,
                     ProgressKind::Bytes);
}

void ZUDSkyDriveService::uploadFile(const std::string& fileName, const std::string& localPath, const std::string& folder) {
    upload(fileName, localPath, folder, false);
}

// The existing item's id is not used: the file to replace is found by folder and name, so a name
// the folder does not hold yet creates a new file.
void ZUDSkyDriveService::replaceFile(const std::string& fileName, const std::string& localPath, const std::string& folder,
                                     const std::string&) {
    upload(fileName, localPath, folder, true);
}

void ZUDSkyDriveService::upload(const std::string& fileName, const std::string& localPath, const std::string& folder,
                                bool replace) {
    if (delegate_) delegate_->beginUploadFile(*this, fileName, localPath, folder);
    if (!isReadableFile(localPath)) {
        if (delegate_) delegate_->cloudServicesManagerDidFailToUpLoad(*this, nullptr, fileName, localPath, folder);
        return;
    }
    std::string target = folder.empty() ? rootPath() : folder;
    std::string name = fileName.empty() ? cloudLastPathComponent(localPath) : fileName;
    std::string id = endsWith(target, "/files") && target != rootPath() ? target.substr(0, target.size() - 6) : target;
    std::string parent = target == rootPath() ? "/me/drive/root" : "/me/drive/items/" + percentEncode(id);
    http::Request request;
    // Folder "abc" and name "a.pdf" give "/me/drive/items/abc:/a.pdf:/content"; the colons enclose
    // a path relative to the folder's item. The name must be encoded, or a "?" or "#" in it would
    // end the path early. With "fail" a taken name is refused, with "replace" the file's content
    // is overwritten.
    request.url = session().config().contentBase + parent + ":/" + percentEncode(name) +
                  ":/content?@microsoft.graph.conflictBehavior=" + (replace ? "replace" : "fail");
    request.method = "PUT";
    request.headers = {{"Content-Type", "application/octet-stream"}};
    // The resolved folder serves as both folder and destination. The first callback requires an
    // item id in the reply before the upload counts as stored; the second recognises the 409 that
    // Graph gives for a taken name.
    transferUpload(std::move(request), name, localPath, target, target, ProgressKind::Bytes,
                   [](const http::Response& r, std::string&) {
                       json item = json::parse(r.body, nullptr, false);
                       return item.is_object() && !text(item, "id").empty();
                   },
                   [](const http::Response& r) { return r.error == http::Error::Status && r.status == 409; });
}

void ZUDSkyDriveService::deleteFileAtPath(const std::string& fileId) {
    http::Request request;
    request.url = session().config().apiBase + "/me/drive/items/" + percentEncode(fileId);
    request.method = "DELETE";
    // A deleted item is reported with the empty path.
    startDelete(fileId, std::move(request), [](const http::Response&) { return std::string(); });
}

void ZUDSkyDriveService::cancelAllOperations() { session().cancelAll(); }
