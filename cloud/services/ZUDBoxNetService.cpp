/*
 * Lists, downloads, uploads and deletes files on Box through its REST addresses and reports each
 * step to the delegate. A listing fetches page after page into dataList_ and announces the result
 * once, after the last page. New and replacing uploads share one path and differ only in the id of
 * the file to replace, which is empty for a new one. One listing and one upload are tracked at a
 * time, and starting another cancels the one before.
 */
#include "cloud/services/ZUDBoxNetService.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "cloud/services/CloudJSON.h"
#include "platform/foundation/RunLoop.h"

using cloudjson::text;
using nlohmann::json;

namespace {

// Asked for in each request, and the step to the next page when the answer gives no usable size.
constexpr int64_t kPageSize = 1000;

}  // namespace

ZUDBoxNetService::ZUDBoxNetService() : CloudRESTService("Box") {}

void ZUDBoxNetService::tryToAuthorize() { checkStoredCredentials(false, false); }

// Works as a switch: a signed-in user is signed out, anyone else starts a sign-in.
void ZUDBoxNetService::authorizeInViewController(ui::ViewController* controller) {
    controller_ = controller;
    // Signing out is reported as the other services report it.
    if (isAuthorized_) return signOutAndReport();
    startSignIn([this](const ZUDCloudError* error) { loginFinished(error ? 1 : 0, error); });
}

// A result of 1 means failure, and the error is passed on to the delegate; any other result counts
// as signed in.
void ZUDBoxNetService::loginFinished(int result, const ZUDCloudError* error) {
    if (result == 1) {
        if (delegate_) delegate_->cloudServicesManagerDidErrorWhenAuthorizing(*this, error);
        return;
    }
    reportSignedIn();
}

void ZUDBoxNetService::listFilesWithFolder(const std::string& folderId) {
    if (folderId.empty()) {
        if (delegate_) delegate_->cloudServicesManagerDidErrorWhenLoadDirectory(*this, nullptr);
        return;
    }
    // Cancelled before the list is cleared, so a late page of the old folder cannot land in the
    // new listing.
    if (listCall_) listCall_->cancel();
    if (delegate_) delegate_->cloudServicesManagerDidBeginLoadDirectory(*this);
    dataList_.clear();
    effectiveExtensions();
    listPage(folderId, 0);
}

// Fetches one page and calls itself from the answer for the next. A failed or misshapen page
// discards everything gathered so far, so a partial folder is not shown as whole.
void ZUDBoxNetService::listPage(const std::string& folderId, int64_t offset) {
    http::Request request;
    request.url = session().config().apiBase + "/folders/" + percentEncode(folderId) +
                  "/items?fields=" + percentEncode("id,type,name,size") + "&limit=" + std::to_string(kPageSize) +
                  "&offset=" + std::to_string(offset);
    listCall_ = session().send(std::move(request), guarded([this, folderId, offset](const http::Response& r) {
        json answer = r.ok() ? json::parse(r.body, nullptr, false) : json();
        if (!r.ok() || !answer.is_object() || !answer.contains("entries") || !answer["entries"].is_array() ||
            !answer.contains("total_count") || !answer["total_count"].is_number_integer()) {
            dataList_.clear();
            return reportListFailure(r.ok() ? nullptr : &r);
        }
        for (const json& item : answer["entries"]) {
            if (!item.is_object()) continue;
            std::string type = text(item, "type"), id = text(item, "id"), name = text(item, "name");
            // An entry without an id could not be opened and one without a name could not be
            // shown, so both are left out.
            if (id.empty() || name.empty()) continue;
            if (type == "folder") {
                dataList_.push_back(makeCloudFileEntry({name, 0, kCloudFolderType, id, id, id, 0, id, ""}));
            } else if (type == "file") {
                // Only files go through the extension filter; folders are listed regardless.
                if (!acceptsEntry(name, false)) continue;
                dataList_.push_back(makeCloudFileEntry({name, cloudjson::integer(item, "size"), cloudFileType(name), id, "", id, 0, id, ""}));
            }
        }
        // Pages go on until the offset passes the total, even past an empty page.
        // The service may answer with a smaller page than asked for.
        int64_t limit = cloudjson::integer(answer, "limit");
        // The step is the limit the service reports, else the number of entries received, else
        // kPageSize. It is always positive, so the offset moves on. With a total of 250 and a
        // limit of 100, the offsets are 0, 100 and 200; 300 passes the total and ends the listing.
        if (limit <= 0) limit = static_cast<int64_t>(answer["entries"].size());
        if (limit <= 0) limit = kPageSize;
        int64_t next = offset + limit;
        int64_t total = answer["total_count"].get<int64_t>();
        // The bound of 2^40 on the offset ends the listing even if the reported total keeps
        // growing.
        if (next < total && offset < (int64_t{1} << 40)) return listPage(folderId, next);
        listCall_.reset();
        if (delegate_) delegate_->cloudServicesManagerDidChangeData(*this);
        if (delegate_) delegate_->cloudServicesManagerDidEndLoadDirectory(*this);
    }));
}

void ZUDBoxNetService::downloadFile(const std::string& fileName, const std::string& fileId, const std::string& directory) {
    http::Request request;
    // Encoding the id, slashes included, keeps it a single path segment.
    request.url = session().config().apiBase + "/files/" + percentEncode(fileId) + "/content";
    transferDownload(std::move(request), fileName, fileId, directory, ProgressKind::Fraction);
}

void ZUDBoxNetService::uploadFile(const std::string& fileName, const std::string& localPath, const std::string& folderId) {
    upload(fileName, localPath, folderId, "");
}

void ZUDBoxNetService::replaceFile(const std::string& fileName, const std::string& localPath, const std::string& folderId,
                                   const std::string& existing) {
    upload(fileName, localPath, folderId, existing);
}

void ZUDBoxNetService::upload(const std::string& fileName, const std::string& localPath, const std::string& folderId,
                              const std::string& existing) {
    if (delegate_) delegate_->beginUploadFile(*this, fileName, localPath, folderId);
    // An empty folder id stands for the root, and the later reports carry the root's id.
    sendUpload(fileName, localPath, folderId.empty() ? rootPath() : folderId, existing);
}

void ZUDBoxNetService::sendUpload(const std::string& fileName, const std::string& localPath, const std::string& folder,
                                  const std::string& existing) {
    if (uploadOperation_) uploadOperation_->cancel();
    // The content type the form gives the file: the name's extension.
    uploadOperation_ = BoxAsyncUploadOperation::operationForUser(session(), folder, localPath, fileName,
                                                                 cloudExtensionAsSpelled(fileName), false, "", {});
    // An empty id uploads a new file; otherwise the file with this id gets a new version.
    uploadOperation_->setReplacesFileId(existing);
    uploadOperation_->setProgressHandler(guarded([this, fileName, localPath, folder](BoxAsyncUploadOperation&, double f) {
        if (delegate_) delegate_->updateUploadFile(*this, fileName, localPath, folder, 0.f, static_cast<float>(f));
    }));
    uploadOperation_->setCompletion(guarded([this, fileName, localPath, folder](BoxAsyncUploadOperation& operation, int code) {
        // The reset below may release the last other share, and the operation is still read
        // afterwards.
        auto keep = operation.shared_from_this();
        // A cancelled upload may report after its successor has been stored, so the member is
        // cleared only if it still holds this operation.
        if (uploadOperation_.get() == &operation) uploadOperation_.reset();
        if (code == BoxAsyncUploadOperation::kSucceeded) {
            refresh();
            if (delegate_) delegate_->endUploadFile(*this, fileName, localPath, folder);
            return;
        }
        // A new file whose name is taken in the folder is refused; only a replace makes a version.
        const http::Response& r = operation.response();
        // A 409 counts as a taken name only for a new file; on a replace it is reported as an
        // ordinary 409.
        const bool taken = operation.replacesFileId().empty() && r.error == http::Error::Status && r.status == 409;
        // Cancelling is tested first because the response of a stopped upload says nothing useful.
        // An HTTP success can still be a failure: access denied is reported as 403, anything else
        // as an answer of the wrong shape.
        ZUDCloudError error = operation.isCancelled() ? cloudError(serviceName(), -103, "the upload was cancelled")
                              : taken                 ? nameTakenError()
                              : r.ok() && code == BoxAsyncUploadOperation::kAccessDenied
                                  ? cloudError(serviceName(), 403, "access_denied")
                              : r.ok() ? shapeError()
                                       : cloudErrorOf(r, serviceName());
        if (delegate_) delegate_->cloudServicesManagerDidFailToUpLoad(*this, &error, fileName, localPath, folder);
    }));
    // Started last, once the replaced id and both handlers are in place.
    uploadOperation_->main();
}

void ZUDBoxNetService::deleteFileAtPath(const std::string& fileId) {
    http::Request request;
    request.url = session().config().apiBase + "/files/" + percentEncode(fileId);
    request.method = "DELETE";
    startDelete(fileId, std::move(request), nullptr);
}

void ZUDBoxNetService::cancelAllOperations() {
    session().cancelAll();
    // A cancelled upload ends as a failed one.
    if (uploadOperation_) uploadOperation_->cancel();
}
