#include "cloud/services/ZUDBoxNetService.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "cloud/services/CloudJSON.h"
#include "platform/foundation/RunLoop.h"

using cloudjson::text;
using nlohmann::json;

namespace {

constexpr int64_t kPageSize = 1000;

// The answer of an upload: a collection holding the file.
bool uploadAccepted(const http::Response& r) {
    json answer = json::parse(r.body, nullptr, false);
    return answer.is_object() && answer.contains("entries") && answer["entries"].is_array() && !answer["entries"].empty() &&
           answer["entries"][0].is_object() && !text(answer["entries"][0], "id").empty();
}

}  // namespace

ZUDBoxNetService::ZUDBoxNetService() : CloudRESTService("Box") {}

void ZUDBoxNetService::tryToAuthorize() { checkStoredCredentials(false, false); }

void ZUDBoxNetService::authorizeInViewController(ui::ViewController* controller) {
    controller_ = controller;
    // Signing out is reported as the other services report it.
    if (isAuthorized_) return signOutAndReport();
    startSignIn([this](const ZUDCloudError* error) { loginFinished(error ? 1 : 0, error); });
}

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
    if (listCall_) listCall_->cancel();
    if (delegate_) delegate_->cloudServicesManagerDidBeginLoadDirectory(*this);
    dataList_.clear();
    effectiveExtensions();
    listPage(folderId, 0);
}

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
        const auto& filter = effectiveExtensions();
        for (const json& item : answer["entries"]) {
            if (!item.is_object()) continue;
            std::string type = text(item, "type"), id = text(item, "id"), name = text(item, "name");
            if (id.empty() || name.empty()) continue;
            if (type == "folder") {
                dataList_.push_back(makeCloudFileEntry({name, 0, kCloudFolderType, id, id, id, 0, id, ""}));
            } else if (type == "file") {
                std::string extension = cloudExtensionAsSpelled(name);
                if (std::find(filter.begin(), filter.end(), extension) == filter.end()) continue;
                dataList_.push_back(makeCloudFileEntry({name, cloudjson::integer(item, "size"), extension, id, "", id, 0, id, ""}));
            }
        }
        // Pages go on until the offset passes the total, even past an empty page.
        // The service may answer with a smaller page than asked for.
        int64_t limit = cloudjson::integer(answer, "limit");
        if (limit <= 0) limit = static_cast<int64_t>(answer["entries"].size());
        if (limit <= 0) limit = kPageSize;
        int64_t next = offset + limit;
        int64_t total = answer["total_count"].get<int64_t>();
        if (next < total && offset < (int64_t{1} << 40)) return listPage(folderId, next);
        listCall_.reset();
        if (delegate_) delegate_->cloudServicesManagerDidChangeData(*this);
        if (delegate_) delegate_->cloudServicesManagerDidEndLoadDirectory(*this);
    }));
}

void ZUDBoxNetService::downloadFile(const std::string& fileName, const std::string& fileId, const std::string& directory) {
    upload_.clear();
    http::Request request;
    request.url = session().config().apiBase + "/files/" + percentEncode(fileId) + "/content";
    transferDownload(std::move(request), fileName, fileId, directory, ProgressKind::Fraction);
}

void ZUDBoxNetService::uploadFile(const std::string& fileName, const std::string& localPath, const std::string& folderId) {
    if (delegate_) delegate_->beginUploadFile(*this, fileName, localPath, folderId);
    std::string folder = folderId.empty() ? rootPath() : folderId;
    upload_ = {fileName, localPath, folder};
    auto form = [fileName, localPath](const json& attributes) {
        return std::vector<http::FormPart>{
            {"attributes", attributes.dump(), "", "", "application/json"},
            // The content type the form gives the file: the name's extension.
            {"file", "", localPath, fileName, cloudExtensionAsSpelled(fileName)}};
    };
    http::Request request;
    request.url = session().config().contentBase + "/files/content";
    request.method = "POST";
    request.form = form({{"name", fileName}, {"parent", {{"id", folder}}}});
    // A name already taken in the folder: the file there gets the upload as its new version.
    transferCall_ = session().send(std::move(request), guarded([this, fileName, localPath, folder, form](const http::Response& r) {
        if (r.ok() && uploadAccepted(r)) {
            refresh();
            if (delegate_) delegate_->endUploadFile(*this, fileName, localPath, folder);
            return;
        }
        std::string existing;
        if (r.error == http::Error::Status && r.status == 409) {
            json answer = json::parse(r.body, nullptr, false);
            if (answer.is_object() && answer.contains("context_info") && answer["context_info"].is_object() &&
                answer["context_info"].contains("conflicts") && answer["context_info"]["conflicts"].is_object())
                existing = text(answer["context_info"]["conflicts"], "id");
        }
        if (existing.empty()) {
            auto error = r.ok() ? shapeError() : cloudErrorOf(r, serviceName());
            if (delegate_) delegate_->cloudServicesManagerDidFailToUpLoad(*this, &error, fileName, localPath, folder);
            return;
        }
        http::Request version;
        version.url = session().config().contentBase + "/files/" + percentEncode(existing) + "/content";
        version.method = "POST";
        version.form = form({{"name", fileName}});
        transferUpload(std::move(version), fileName, localPath, folder, folder, ProgressKind::Fraction,
                       [](const http::Response& answer, std::string&) { return uploadAccepted(answer); });
    }), guarded([this, fileName, localPath, folder](const http::Progress& p) {
        float fraction = p.sendTotal > 0 ? static_cast<float>(static_cast<double>(p.sent) / p.sendTotal) : 0.f;
        if (delegate_) delegate_->updateUploadFile(*this, fileName, localPath, folder, 0.f, std::min(fraction, 1.f));
    }));
}

void ZUDBoxNetService::deleteFileAtPath(const std::string& fileId) {
    http::Request request;
    request.url = session().config().apiBase + "/files/" + percentEncode(fileId);
    request.method = "DELETE";
    startDelete(fileId, std::move(request), nullptr);
}

void ZUDBoxNetService::cancelAllOperations() {
    bool uploading = upload_.size() == 3 && transferCall_ && transferCall_->isActive();
    session().cancelAll();
    if (!uploading) return;
    // A cancelled upload ends as a failed one.
    auto values = std::exchange(upload_, {});
    foundation::RunLoop::main().post(guarded([this, values] {
        auto error = cloudError(serviceName(), -103, "the upload was cancelled");
        if (delegate_) delegate_->cloudServicesManagerDidFailToUpLoad(*this, &error, values[0], values[1], values[2]);
    }));
}
