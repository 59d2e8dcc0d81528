/*
 * Posts one local file to Box as a multipart form and boils the answer down to a single response
 * code. main() builds the form and hands it to the session; the answer, or a turn posted by
 * cancel(), leads to complete(), which closes the operation before it reports. The three state
 * flags decide what each call may still do, and a finished operation cannot be started again. The
 * session's callbacks hold the operation weakly, so its owner must keep the shared pointer until
 * the completion has run.
 */
#include "cloud/services/BoxAsyncUploadOperation.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cloud/services/CloudJSON.h"
#include "platform/foundation/RunLoop.h"

using nlohmann::json;

namespace {

// An answer that names the file it stored.
bool accepted(const std::string& body) {
    // With exceptions off, a body that is not JSON gives a discarded value, which is no object, so
    // the next test returns false instead of throwing.
    json answer = json::parse(body, nullptr, false);
    // Each test makes the next one legal: an answer with "entries": [] stops at the empty check,
    // before element 0 is read.
    return answer.is_object() && answer.contains("entries") && answer["entries"].is_array() && !answer["entries"].empty() &&
           answer["entries"][0].is_object() && !cloudjson::text(answer["entries"][0], "id").empty();
}

}  // namespace

std::shared_ptr<BoxAsyncUploadOperation> BoxAsyncUploadOperation::operationForUser(
    CloudSession& user, const std::string& folderId, const std::string& data, const std::string& fileName,
    const std::string& contentType, bool shouldShare, const std::string& message, const std::vector<std::string>& emails) {
    std::shared_ptr<BoxAsyncUploadOperation> operation(new BoxAsyncUploadOperation());
    operation->user_ = &user;
    operation->folderId_ = folderId;
    operation->fileToUpload_ = data;
    operation->fileName_ = fileName;
    operation->dataContentType_ = contentType;
    operation->shouldShare_ = shouldShare;
    operation->message_ = message;
    operation->emails_ = emails;
    return operation;
}

std::string BoxAsyncUploadOperation::uploadAddress() const {
    const std::string& base = user_->config().contentBase;
    if (!replacesFileId_.empty()) return base + "/files/" + percentEncode(replacesFileId_) + "/content";
    return base + "/files/content";
}

void BoxAsyncUploadOperation::main() {
    if (executing_ || finished_) return;
    // No request goes out and the completion is not called here; responseCode() stays kNone.
    if (cancelled_) return finish();
    executing_ = true;
    json attributes = {{"name", fileName_}};
    if (replacesFileId_.empty()) attributes["parent"] = {{"id", folderId_}};
    http::Request request;
    request.url = uploadAddress();
    request.method = "POST";
    request.form.push_back({"attributes", attributes.dump(), "", "", "application/json"});
    if (shouldShare_) {
        request.form.push_back({"share", "1", "", "", ""});
        request.form.push_back({"message", message_, "", "", ""});
        for (const auto& email : emails_) request.form.push_back({"emails[]", email, "", "", ""});
    }
    // Box expects the attributes part ahead of the file part, so the file is pushed last.
    request.form.push_back({"file", "", fileToUpload_, fileName_, dataContentType_});
    std::weak_ptr<BoxAsyncUploadOperation> weak = weak_from_this();
    formRequest_ = user_->send(
        std::move(request),
        [weak](const http::Response& r) {
            auto self = weak.lock();
            if (!self || self->finished_) return;
            self->response_ = r;
            int code = kSucceeded;
            if (r.body.empty() || !r.ok()) code = kFailed;
            else if (r.body.find("access_denied") != std::string::npos) code = kAccessDenied;
            else if (!accepted(r.body)) code = kFailed;
            self->complete(code);
        },
        [weak](const http::Progress& p) {
            auto self = weak.lock();
            // An unknown total would mean dividing by zero. With 50 of 200 bytes sent the handler
            // gets 0.25.
            if (!self || self->finished_ || p.sendTotal <= 0) return;
            self->setProgress(static_cast<float>(static_cast<double>(p.sent) / static_cast<double>(p.sendTotal)));
        });
}

void BoxAsyncUploadOperation::cancel() {
    if (cancelled_ || finished_) return;
    cancelled_ = true;
    // Before main() only the flag is set; main() then sees it and finishes.
    if (!executing_) return;
    if (formRequest_) formRequest_->cancel();
    formRequest_.reset();
    // As a request that ended without an answer: failed, on a later turn.
    std::weak_ptr<BoxAsyncUploadOperation> weak = weak_from_this();
    // Posting keeps the completion from running inside the caller's cancel(). The finished_ test
    // stops a second report if the operation has ended by then.
    foundation::RunLoop::main().post([weak] {
        if (auto self = weak.lock(); self && !self->finished_) self->complete(kFailed);
    });
}

void BoxAsyncUploadOperation::setProgress(float fraction) { setDoubleValue(fraction); }

void BoxAsyncUploadOperation::setDoubleValue(double fraction) {
    if (progressHandler_) progressHandler_(*this, std::clamp(fraction, 0.0, 1.0));
}

void BoxAsyncUploadOperation::complete(int code) {
    responseCode_ = code;
    // finish() clears completion_, so a copy is taken first. The callback then finds isFinished()
    // true and the request released.
    auto completion = completion_;
    finish();
    if (completion) completion(*this, code);
}

void BoxAsyncUploadOperation::finish() {
    executing_ = false;
    finished_ = true;
    if (formRequest_) formRequest_->cancel();
    formRequest_.reset();
    // Dropping the handlers frees what they captured, which also breaks a cycle when a handler
    // holds this operation.
    progressHandler_ = nullptr;
    completion_ = nullptr;
}
