/*
 * Lists, downloads, uploads and deletes Dropbox content by path, each operation being a POST with
 * a JSON argument. Listings and deletes go to the API base with the argument in the body;
 * transfers go to the content base with it in a header, which leaves the body to the file's bytes.
 * A listing gathers its pages in a vector shared by the reply callbacks and fills dataList_ only
 * after the last page. A finished sign-in is posted as a notification, which the observer set up
 * by the constructor turns into the signed-in report.
 */
#include "cloud/services/ZUDDropBoxService.h"

#include <nlohmann/json.hpp>

#include "cloud/services/CloudJSON.h"
#include "platform/foundation/NotificationCenter.h"

using cloudjson::text;
using nlohmann::json;

namespace {

// The API names the root "" where the folder stack names it "/".
std::string apiPath(const std::string& path) { return path == "/" ? std::string() : path; }

// An empty folder counts as the root and a trailing slash is not doubled: with "a.pdf", both ""
// and "/" give "/a.pdf", and both "/Docs" and "/Docs/" give "/Docs/a.pdf".
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == "/") return "/" + name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// An argument in a header: JSON with every character outside ASCII escaped.
std::string headerArgument(const json& value) { return value.dump(-1, ' ', true); }

}  // namespace

ZUDDropBoxService::ZUDDropBoxService() : CloudRESTService("Dropbox") {
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, kZELDropboxDidLinkNotification, nullptr,
        guarded([this](const foundation::Notification&) { dropboxDidLinked(); }));
}

ZUDDropBoxService::~ZUDDropBoxService() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }

// The session's credentials alone decide the outcome. Without them the old listing is dropped and
// the delegate gets the authorizing error with a null error, which here means "not linked" and
// carries no details.
void ZUDDropBoxService::reportLinkState() {
    if (session().hasCredentials()) {
        reportSignedIn();
    } else {
        isAuthorized_ = false;
        dataList_.clear();
        if (delegate_) delegate_->cloudServicesManagerDidErrorWhenAuthorizing(*this, nullptr);
    }
}

void ZUDDropBoxService::tryToAuthorize() { checkStoredCredentials(true, true); }

// Works as a switch: with credentials present it forgets them, otherwise it starts a sign-in.
void ZUDDropBoxService::authorizeInViewController(ui::ViewController* controller) {
    controller_ = controller;
    if (session().hasCredentials()) {
        forgetCredentials();
    } else {
        startSignIn([this](const ZUDCloudError* error) {
            if (!error) {
                // Success is not reported to the delegate here: the notification reaches
                // dropboxDidLinked, which makes the report.
                foundation::NotificationCenter::defaultCenter().postNotificationName(kZELDropboxDidLinkNotification);
            } else if (delegate_) {
                delegate_->cloudServicesManagerDidErrorWhenAuthorizing(*this, error);
            }
        });
    }
    // Runs after both branches. Once a sign-in has been started it reports what the session holds
    // at that moment; the sign-in's own result comes through the callback above.
    reportLinkState();
}

void ZUDDropBoxService::dropboxDidLinked() { reportSignedIn(); }

void ZUDDropBoxService::listFilesWithFolder(const std::string& path) {
    if (path.empty()) {
        if (delegate_) delegate_->cloudServicesManagerDidErrorWhenLoadDirectory(*this, nullptr);
        return;
    }
    // listCall_ follows one listing at a time. An older one left running would, on its last page,
    // overwrite dataList_ with another folder's entries.
    if (listCall_) listCall_->cancel();
    if (delegate_) delegate_->cloudServicesManagerDidBeginLoadDirectory(*this);
    json argument = {{"path", apiPath(path)}, {"recursive", false}, {"include_deleted", false}, {"limit", 2000}};
    listPage("/2/files/list_folder", argument.dump(), std::make_shared<std::vector<ZELCloudFileFields>>());
}

// Sends one page request and, from its reply, calls itself for the next. The argument comes ready
// as text because the first request describes the folder while the following ones carry only the
// cursor.
void ZUDDropBoxService::listPage(const std::string& endpoint, const std::string& argument,
                                 std::shared_ptr<std::vector<ZELCloudFileFields>> kept) {
    http::Request request;
    request.url = session().config().apiBase + endpoint;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = argument;
    listCall_ = session().send(std::move(request), guarded([this, kept](const http::Response& r) {
        if (!r.ok()) return reportListFailure(&r);
        json answer = json::parse(r.body, nullptr, false);
        // The parse does not throw: broken JSON gives a value that is not an object and ends here.
        // One bad page fails the whole listing, with null passed because the request itself
        // succeeded.
        if (!answer.is_object() || !answer.contains("entries") || !answer["entries"].is_array())
            return reportListFailure(nullptr);
        for (const json& child : answer["entries"]) {
            if (!child.is_object()) continue;
            std::string tag = text(child, ".tag"), name = text(child, "name"), path = text(child, "path_display");
            if (path.empty()) path = text(child, "path_lower");
            if ((tag != "folder" && tag != "file") || name.empty() || path.empty()) continue;
            bool folder = tag == "folder";
            int64_t size = 0;
            if (!folder && child.contains("size") && child["size"].is_number_integer()) size = child["size"].get<int64_t>();
            kept->push_back({name, size, folder ? kCloudFolderType : cloudFileType(name), path, folder ? path : "", path, 0,
                             path, folder ? "folder" : "page_white"});
        }
        bool more = answer.contains("has_more") && answer["has_more"].is_boolean() && answer["has_more"].get<bool>();
        std::string cursor = text(answer, "cursor");
        if (more && !cursor.empty()) {
            listPage("/2/files/list_folder/continue", json{{"cursor", cursor}}.dump(), kept);
            return;
        }
        listCall_.reset();
        // The list is replaced only now, after the last page. With no accepted extensions it stays
        // empty and the listing ends as an error, without the change and end reports.
        dataList_.clear();
        const auto& filter = effectiveExtensions();
        if (filter.empty()) {
            if (delegate_) delegate_->cloudServicesManagerDidErrorWhenLoadDirectory(*this, nullptr);
            return;
        }
        for (const auto& fields : *kept)
            if (acceptsEntry(fields.name, fields.type == kCloudFolderType)) dataList_.push_back(makeCloudFileEntry(fields));
        if (delegate_) delegate_->cloudServicesManagerDidChangeData(*this);
        if (delegate_) delegate_->cloudServicesManagerDidEndLoadDirectory(*this);
    }));
}

void ZUDDropBoxService::downloadFile(const std::string& fileName, const std::string& path, const std::string& directory) {
    http::Request request;
    request.url = session().config().contentBase + "/2/files/download";
    request.method = "POST";
    request.headers = {{"Dropbox-API-Arg", headerArgument({{"path", path}})}};
    transferDownload(std::move(request), fileName, path, directory, ProgressKind::Fraction);
}

void ZUDDropBoxService::uploadFile(const std::string& fileName, const std::string& localPath, const std::string& folder) {
    upload(fileName, localPath, folder, joinPath(folder, fileName), false);
}

void ZUDDropBoxService::replaceFile(const std::string& fileName, const std::string& localPath, const std::string& folder,
                                    const std::string& existing) {
    // Without an existing path the target falls back to folder plus name, still in overwrite mode,
    // so a file already there is replaced.
    upload(fileName, localPath, folder, existing.empty() ? joinPath(folder, fileName) : existing, true);
}

void ZUDDropBoxService::upload(const std::string& fileName, const std::string& localPath, const std::string& folder,
                               const std::string& destination, bool overwrite) {
    if (delegate_) delegate_->beginUploadFile(*this, fileName, localPath, folder);
    http::Request request;
    request.url = session().config().contentBase + "/2/files/upload";
    request.method = "POST";
    // "overwrite" replaces the file only once the new content has arrived whole; "add" without
    // autorename is refused when the name is taken.
    request.headers = {{"Content-Type", "application/octet-stream"},
                       {"Dropbox-API-Arg", headerArgument({{"path", destination},
                                                           {"mode", overwrite ? "overwrite" : "add"},
                                                           {"autorename", false},
                                                           {"mute", false}})}};
    // The first callback accepts the upload only if the reply names a display path, and hands that
    // path back through where, since the stored spelling may differ from the requested one. The
    // second recognises a refusal because the name is taken.
    transferUpload(std::move(request), fileName, localPath, folder, destination, ProgressKind::Fraction,
                   [](const http::Response& r, std::string& where) {
                       json answer = json::parse(r.body, nullptr, false);
                       if (!answer.is_object()) return false;
                       std::string path = text(answer, "path_display");
                       if (path.empty()) return false;
                       where = path;
                       return true;
                   },
                   [](const http::Response& r) {
                       // Dropbox uses 409 for other endpoint errors too, so the summary must also
                       // begin with "path/conflict": "path/conflict/file/" matches,
                       // "path/insufficient_space/" does not. Calling rfind with position 0 tests
                       // only the start.
                       if (r.error != http::Error::Status || r.status != 409) return false;
                       json answer = json::parse(r.body, nullptr, false);
                       return answer.is_object() && text(answer, "error_summary").rfind("path/conflict", 0) == 0;
                   });
}

void ZUDDropBoxService::deleteFileAtPath(const std::string& path) {
    http::Request request;
    request.url = session().config().apiBase + "/2/files/delete_v2";
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = json{{"path", path}}.dump();
    // The end names the path the service gives for what it deleted.
    startDelete(path, std::move(request), [](const http::Response& r) {
        json answer = json::parse(r.body, nullptr, false);
        const json* metadata = answer.is_object() ? cloudjson::object(answer, "metadata") : nullptr;
        return metadata ? text(*metadata, "path_display") : std::string();
    });
}

void ZUDDropBoxService::cancelAllOperations() { session().cancelAll(); }
