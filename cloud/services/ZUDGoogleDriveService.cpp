/*
 * Works on Google Drive content by file id: listings are queries whose pages follow one another by
 * token, downloads use the address that the listing put into each file's entry, and deletes
 * rebuild the file's address from its id. Both uploads end in upload(), which opens a resumable
 * session and then sends the bytes to the address that the reply names. dataList_ is emptied when
 * a listing starts and grows page by page, so it is complete only when the change report is made.
 */
#include "cloud/services/ZUDGoogleDriveService.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "cloud/services/CloudJSON.h"

using cloudjson::text;
using nlohmann::json;

namespace {

// A value inside a query's single quotes.
std::string quoted(const std::string& value) {
    std::string out;
    for (char c : value) {
        // A quote would end the query's literal and a backslash would alter it, so each gets a
        // backslash in front: O'Neil becomes O\'Neil.
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

ZUDGoogleDriveService::ZUDGoogleDriveService() : CloudRESTService("Google Drive") {}

std::string ZUDGoogleDriveService::fileAddress(const std::string& fileId) const {
    return session().config().apiBase + "/drive/v3/files/" + percentEncode(fileId);
}

void ZUDGoogleDriveService::isAuthorizedWithAuthentication() { reportSignedIn(); }

void ZUDGoogleDriveService::tryToAuthorize() { checkStoredCredentials(false, false); }

void ZUDGoogleDriveService::authorizeInViewController(ui::ViewController* controller) {
    controller_ = controller;
    // The signed-in flag, not the presence of credentials, decides between signing out and
    // starting a sign-in.
    if (isAuthorized_) return signOutAndReport();
    startSignIn([this](const ZUDCloudError* error) {
        if (error) {
            if (delegate_) delegate_->cloudServicesManagerDidErrorWhenAuthorizing(*this, error);
        } else {
            isAuthorizedWithAuthentication();
        }
        controller_ = nullptr;
    });
}

void ZUDGoogleDriveService::doCancelLogin() { cancelSignIn(); }

void ZUDGoogleDriveService::listFilesWithFolder(const std::string& folderId) {
    // Checked before anything changes, so a refused call leaves a running listing and dataList_ as
    // they were. Having no accepted extensions counts as an error, although folders would pass
    // without them.
    if (folderId.empty() || effectiveExtensions().empty()) {
        if (delegate_) delegate_->cloudServicesManagerDidErrorWhenLoadDirectory(*this, nullptr);
        return;
    }
    if (listCall_) listCall_->cancel();
    if (delegate_) delegate_->cloudServicesManagerDidBeginLoadDirectory(*this);
    dataList_.clear();
    listPage(folderId, "");
}

void ZUDGoogleDriveService::listPage(const std::string& folderId, const std::string& pageToken) {
    http::Request request;
    // For the folder "root" the query reads 'root' in parents and trashed = false before encoding.
    // nextPageToken has to be among the requested fields: otherwise the reply would leave it out
    // and the listing would stop after one page.
    request.url = session().config().apiBase + "/drive/v3/files?q=" +
                  percentEncode("'" + quoted(folderId) + "' in parents and trashed = false") +
                  "&fields=" + percentEncode("nextPageToken,files(id,name,mimeType,fileExtension,size)") +
                  "&pageSize=1000" + (pageToken.empty() ? "" : "&pageToken=" + percentEncode(pageToken));
    listCall_ = session().send(std::move(request), guarded([this, folderId](const http::Response& r) {
        if (!r.ok()) return reportListFailure(&r);
        json answer = json::parse(r.body, nullptr, false);
        if (!answer.is_object() || !answer.contains("files") || !answer["files"].is_array()) return reportListFailure(nullptr);
        const auto& filter = effectiveExtensions();
        for (const json& file : answer["files"]) {
            if (!file.is_object()) continue;
            std::string id = text(file, "id"), name = text(file, "name"), extension = text(file, "fileExtension");
            if (id.empty() || name.empty()) continue;
            bool folder = text(file, "mimeType") == kGoogleDriveFolderMimeType;
            // Drive's extension, compared without regard to case: "X.PDF" is a "pdf".
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            // Folders pass whatever the filter holds. A file for which Drive gives no extension is
            // compared as the empty string. The filter's entries must be lower case to match,
            // since only Drive's side is lowered.
            if (!folder && std::find(filter.begin(), filter.end(), extension) == filter.end()) continue;
            // A file's entry carries its download address, the form downloadFile expects: id "abc"
            // gives the API base plus "/drive/v3/files/abc?alt=media". Without alt=media Drive
            // would answer with the file's metadata instead of its content. A folder carries its
            // id, which listFilesWithFolder takes.
            ZELCloudFileFields fields{name, folder ? 0 : cloudjson::integer(file, "size"), folder ? kCloudFolderType : extension,
                                      folder ? id : fileAddress(id) + "?alt=media", folder ? id : "", id, 0, id, ""};
            dataList_.push_back(makeCloudFileEntry(fields));
        }
        std::string next = text(answer, "nextPageToken");
        if (!next.empty()) return listPage(folderId, next);
        listCall_.reset();
        if (delegate_) delegate_->cloudServicesManagerDidChangeData(*this);
        if (delegate_) delegate_->cloudServicesManagerDidEndLoadDirectory(*this);
    }));
}

void ZUDGoogleDriveService::downloadFile(const std::string& fileName, const std::string& address, const std::string& directory) {
    // The address comes from the caller and the request goes through the signed-in session, so
    // only the service's own addresses are followed. An empty one is reported with a null error, a
    // foreign one with code -102.
    if (address.empty() || !session().isOwnAddress(address)) {
        auto error = cloudError(serviceName(), -102, "the download address is not the service's");
        if (delegate_) delegate_->cloudServicesManagerDidFailToDownLoad(*this, address.empty() ? nullptr : &error, fileName,
                                                                        address, directory);
        return;
    }
    std::string name = fileName.empty() ? kCloudDefaultDownloadName : fileName;
    http::Request request;
    request.url = address;
    transferDownload(std::move(request), name, address, directory, ProgressKind::Bytes);
}

void ZUDGoogleDriveService::uploadFile(const std::string& fileName, const std::string& localPath, const std::string& parentId) {
    upload(fileName, localPath, parentId, "");
}

void ZUDGoogleDriveService::replaceFile(const std::string& fileName, const std::string& localPath,
                                        const std::string& parentId, const std::string& existing) {
    upload(fileName, localPath, parentId, existing);
}

void ZUDGoogleDriveService::upload(const std::string& fileName, const std::string& localPath, const std::string& parentId,
                                   const std::string& existing) {
    if (delegate_) delegate_->beginUploadFile(*this, fileName, localPath, parentId);
    struct stat info {};
    // The size is announced when the session is opened, so a file that cannot be read or measured
    // ends the upload before anything is sent.
    if (!isReadableFile(localPath) || ::stat(localPath.c_str(), &info) != 0) {
        if (delegate_) delegate_->cloudServicesManagerDidFailToUpLoad(*this, nullptr, fileName, localPath, parentId);
        return;
    }
    // Empty arguments stand for the root folder and the local file's own name. Later reports carry
    // these resolved values, while the two above carry the caller's.
    std::string parent = parentId.empty() ? rootPath() : parentId;
    std::string name = fileName.empty() ? cloudLastPathComponent(localPath) : fileName;
    http::Request start;
    start.headers = {{"Content-Type", "application/json; charset=UTF-8"},
                     {"X-Upload-Content-Type", "application/pdf"},
                     {"X-Upload-Content-Length", std::to_string(info.st_size)}};
    // A new file is a POST with name, parent and type; an existing one is a PATCH on its id with
    // an empty object, which leaves its name and folder as they are.
    if (existing.empty()) {
        start.url = session().config().contentBase + "/upload/drive/v3/files?uploadType=resumable";
        start.method = "POST";
        start.body = json{{"name", name}, {"parents", {parent}}, {"mimeType", "application/pdf"}}.dump();
    } else {
        // The file's own update: its content changes only once the new one has arrived whole.
        start.url = session().config().contentBase + "/upload/drive/v3/files/" + percentEncode(existing) +
                    "?uploadType=resumable";
        start.method = "PATCH";
        start.body = json::object().dump();
    }
    transferCall_ = session().send(std::move(start), guarded([this, name, localPath, parent](const http::Response& r) {
        std::string location = r.header("Location");
        // The bytes go to the address in the Location header, so a successful reply without one
        // cannot be continued and is reported as a shape error.
        if (!r.ok() || location.empty()) {
            auto error = r.ok() ? shapeError() : cloudErrorOf(r, serviceName());
            if (delegate_) delegate_->cloudServicesManagerDidFailToUpLoad(*this, &error, name, localPath, parent);
            return;
        }
        http::Request put;
        put.url = location;
        put.method = "PUT";
        put.headers = {{"Content-Type", "application/pdf"}};
        transferUpload(std::move(put), name, localPath, parent, parent, ProgressKind::None,
                       [](const http::Response& answer, std::string&) {
                           // The upload counts as done only when the final reply names a file id.
                           json file = json::parse(answer.body, nullptr, false);
                           return file.is_object() && !text(file, "id").empty();
                       });
    }));
}

void ZUDGoogleDriveService::deleteFileAtPath(const std::string& fileId) {
    http::Request request;
    request.url = fileAddress(fileId);
    request.method = "DELETE";
    // No reader for the reply is passed: Drive answers a successful delete with an empty body.
    startDelete(fileId, std::move(request), nullptr);
}

void ZUDGoogleDriveService::cancelAllOperations() { session().cancelAll(); }
