#pragma once
// One upload to Box: the file posted as a multipart form to the upload address of its folder
// (or, with a file to replace, of that file: its new version) through the signed-in user's
// session, which sends the token in the Authorization header. Progress reaches the handler as
// a fraction; the end reaches the completion with the response code: 1 accepted, 2 no answer
// or not accepted (also after a cancel), 3 access denied. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/services/CloudSession.h"

class BoxAsyncUploadOperation : public std::enable_shared_from_this<BoxAsyncUploadOperation> {
public:
    enum ResponseCode : int { kNone = 0, kSucceeded = 1, kFailed = 2, kAccessDenied = 3 };
    // The operation and the fraction sent (0 to 1).
    using ProgressHandler = std::function<void(BoxAsyncUploadOperation&, double fraction)>;
    // The did-complete callback: the operation and its response code.
    using Completion = std::function<void(BoxAsyncUploadOperation&, int responseCode)>;

    // `user` is the signed-in user's session and must outlive the operation; `data` is the
    // local file's path.
    static std::shared_ptr<BoxAsyncUploadOperation> operationForUser(CloudSession& user, const std::string& folderId,
                                                                     const std::string& data,
                                                                     const std::string& fileName,
                                                                     const std::string& contentType, bool shouldShare,
                                                                     const std::string& message,
                                                                     const std::vector<std::string>& emails);

    CloudSession& user() const { return *user_; }
    const std::string& folderId() const { return folderId_; }
    const std::string& fileToUpload() const { return fileToUpload_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& dataContentType() const { return dataContentType_; }
    bool shouldShare() const { return shouldShare_; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& emails() const { return emails_; }
    const ProgressHandler& progressHandler() const { return progressHandler_; }
    void setProgressHandler(ProgressHandler handler) { progressHandler_ = std::move(handler); }
    void setCompletion(Completion completion) { completion_ = std::move(completion); }
    // The request while it runs.
    const CloudCallPtr& formRequest() const { return formRequest_; }
    // The Box id of a file this upload gives a new version; empty for a new file in the folder.
    const std::string& replacesFileId() const { return replacesFileId_; }
    void setReplacesFileId(std::string id) { replacesFileId_ = std::move(id); }

    // The address the form goes to.
    std::string uploadAddress() const;
    // Sends the form; an operation cancelled before goes straight to finishing.
    void main();
    // Stops the request; the operation then ends with code 2, reported on a later turn.
    void cancel();
    void setProgress(float fraction);
    void setDoubleValue(double fraction);

    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }
    bool isCancelled() const { return cancelled_; }
    int responseCode() const { return responseCode_; }
    // The answer that ended the request (empty before, and after a cancel).
    const http::Response& response() const { return response_; }

private:
    BoxAsyncUploadOperation() = default;
    void complete(int code);
    void finish();

    CloudSession* user_ = nullptr;
    std::string folderId_;
    std::string fileToUpload_;
    std::string fileName_;
    std::string dataContentType_;
    bool shouldShare_ = false;
    std::string message_;
    std::vector<std::string> emails_;
    ProgressHandler progressHandler_;
    Completion completion_;
    CloudCallPtr formRequest_;
    std::string replacesFileId_;
    http::Response response_;
    int responseCode_ = kNone;
    bool executing_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
};
