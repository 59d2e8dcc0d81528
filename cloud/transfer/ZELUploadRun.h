#pragma once
// One run of the upload screen: the documents exported one at a time (on the shared operation
// queue) in the chosen form and written into the file-sharing folder or uploaded into the
// remote folder shown. Restricted documents are confirmed, locked ones asked a password for
// (kept for the run only), name clashes (letter case ignored, on the name that is uploaded)
// asked about: "Overwrite" replaces the file in one step (a file of the sharing folder by a
// rename, a remote file by the service's own replace), so a failure leaves the old one, and
// fails when that file is gone by then; "Don't" gives a free name (the document's own when the
// file it clashed with is gone by then). Clashes are checked against the folder as it is: the sharing folder read
// at each document, the remote folder listed afresh before each document and again after each
// answer, so files this run wrote count too; a new remote file is uploaded by the call that
// never replaces, and one refused because its name was taken meanwhile is checked again. An
// export that wrote nothing fails the document. Decisions and service callbacks are handled on
// the main thread; callbacks of another transfer or after the run ended are ignored.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/ZELCloudFileEntry.h"
#include "cloud/ZELTransfer.h"

class ZELFileManager;
class ZUDCloudServicesManager;
struct ZUDCloudError;

class ZELUploadRun : public std::enable_shared_from_this<ZELUploadRun> {
public:
    struct Host {
        std::function<void(float value)> progress;
        std::function<void(const std::string& title)> title;
        std::function<void(const ZELFileDU&, const std::string& text, std::function<void(bool proceed)>)> confirmRestricted;
        // nullopt after Cancel.
        std::function<void(const ZELFileDU&, std::function<void(std::optional<std::string>)>)> askPassword;
        std::function<void(const ZELFileDU&, std::function<void(bool overwrite)>)> askClash;
        std::function<void(const std::string& message, std::function<void()> dismissed)> alert;
        std::function<void()> uploadStarted;
        // At the end of a run that was not cancelled: the documents skipped or failed, in order.
        std::function<void(const std::vector<std::string>& names)> leftOut;
        std::function<void(bool cancelled)> finished;
    };
    // The first name of the form "stem (n).ext" that no taken name has (letter case ignored).
    using FreeNameRule = std::function<std::string(const std::string& name, const std::vector<std::string>& taken)>;

    // `service` null: the file-sharing folder. The remote folder is listed through the service,
    // whose listing callbacks come back through listingEnded / listingFailed.
    static std::shared_ptr<ZELUploadRun> make(std::shared_ptr<ZELFileManager> manager, ZUDCloudServicesManager* service,
                                              std::vector<ZELFileDUPtr> records, int sharingOption,
                                              std::string remoteFolder, Host host);
    void setFreeNameRule(FreeNameRule rule) { freeName_ = std::move(rule); }

    bool start();
    // Stops the client's transfer and a flattened export's drawing (leaving no file), and
    // completes the run at once.
    void cancel();
    void detachHost();

    void uploadBegan(const std::string& localPath);
    void uploadProgress(const std::string& localPath, float size, float uploaded);
    void uploadEnded(const std::string& localPath);
    void uploadFailed(const std::string& localPath, const ZUDCloudError* error = nullptr);
    void listingEnded();
    void listingFailed();

    enum class Waiting { Nothing, Worker, Restriction, Password, Clash, Alert, Listing, Upload };
    Waiting waiting() const { return waiting_; }
    bool isFinished() const { return finished_; }
    bool isCancelled() const { return cancelled_; }
    std::size_t processingIndex() const { return index_; }
    const std::vector<ZELFileDUPtr>& records() const { return records_; }

    // "" for a PDF that is not encrypted and allows printing and copying.
    static std::string restrictionText(const std::string& pdfPath, int option);
    // The file name a document is written or uploaded under: ".pdf" added unless it ends so.
    static std::string uploadName(const std::string& fileName);
    static std::string defaultFreeName(const std::string& name, const std::vector<std::string>& taken);
    // Where the cloud run's exported copies are made.
    static std::string uploadsFolder();

private:
    ZELUploadRun() = default;
    void step();
    void advance();
    void complete();
    void work();
    void workLocal(const ZELFileDUPtr& record);
    void workCloud(const ZELFileDUPtr& record);
    // Exports the record to `target` and hands the status to `done` on the main thread.
    void exportTo(const ZELFileDUPtr& record, const std::string& target, bool cloud,
                  std::function<void(int status)> done);
    void handleExportStatus(const ZELFileDUPtr& record, int status, std::function<void()> written);
    void upload(const ZELFileDUPtr& record);
    void failRecord(const ZELFileDUPtr& record, const std::string& message, int status);
    void ask(Waiting waiting, std::function<void()> question);
    std::string password() const;
    void forgetPassword();

    std::shared_ptr<ZELFileManager> manager_;
    ZUDCloudServicesManager* service_ = nullptr;
    std::vector<ZELFileDUPtr> records_;
    std::vector<ZELCloudFileEntryPtr> listing_;
    std::string remoteFolder_;
    int option_ = 0;
    Host host_;
    FreeNameRule freeName_;
    mutable std::mutex passwordMutex_;
    std::string password_;
    std::string folder_;
    // The current record's clash: the remote entry's id and name, or the sharing folder's file.
    std::string clashID_;
    std::string clashName_;
    bool settled_ = false;
    // The remote folder was listed for the current record since its last question.
    bool listed_ = false;
    // The current record's upload was refused once because its name was taken.
    bool refusedAsTaken_ = false;
    std::string localPath_;
    std::string remoteName_;
    // Why the last export wrote nothing, where it says (main thread).
    std::string exportFailure_;
    std::size_t index_ = 0;
    Waiting waiting_ = Waiting::Nothing;
    std::atomic<bool> cancelled_{false};
    bool finished_ = false;
};
