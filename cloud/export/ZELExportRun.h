#pragma once
// One export run of the option sheet: the chosen form of each library document written, one
// document at a time on the shared operation queue, into a folder of its own under the
// application's private "ExportingTmp" (the previous run's folder is removed when the next
// run starts, and the last one at exit; the mail program, the Open-In application and the
// print spooler read the files after the run). Protected files are confirmed, locked ones
// asked a password for, files that could not be written are named in an alert and left out.
// The run's state outlives its sheet: a worker holds the run, and the cancel flag is atomic.
// Everything but the worker block runs on the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/ZELTransfer.h"
#include "store/files/ZELEntityFile.h"

class ZELFileManager;

class ZELExportRun : public std::enable_shared_from_this<ZELExportRun> {
public:
    // What the run asks of its screen; each runs on the main thread. Unset ones count as "no".
    struct Host {
        std::function<void(float value)> progress;  // documents done, with the fraction of the current one
        // The document is encrypted or forbids printing or copying: go on with it? `text` says so
        // (restrictionText).
        std::function<void(const ZELFileDU&, const std::string& text, std::function<void(bool proceed)>)>
            confirmRestricted;
        // The document is locked: the password to try, or nullopt to skip it.
        std::function<void(const ZELFileDU&, std::function<void(std::optional<std::string>)>)> askPassword;
        std::function<void(const std::string& message)> alert;
        // The records written, in order; `cancelled` when the run was stopped.
        std::function<void(const std::vector<ZELFileDUPtr>& written, bool cancelled)> finished;
    };

    static std::shared_ptr<ZELExportRun> make(std::shared_ptr<ZELFileManager> manager,
                                              const std::vector<ZELEntityFilePtr>& items, int sharingOption, Host host,
                                              std::string password = {});

    // Makes the run's folder and queues the first document; false (and nothing started) when
    // the folder cannot be made.
    bool start();
    // Stops the run after the document under way; a flattened one stops drawing at once and
    // leaves no file.
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isFinished() const { return finished_; }
    // The screen is gone: nothing more is asked of it, and the run stops.
    void detachHost();

    const std::string& folder() const { return folder_; }
    const std::vector<ZELFileDUPtr>& records() const { return records_; }
    const std::vector<ZELFileDUPtr>& written() const { return written_; }
    std::size_t processingIndex() const { return index_; }
    // The password last entered (tried on every later document).
    std::string password() const;
    void forgetPassword();

    // What the user is asked of a restricted document exported as `option`: a flattened copy
    // of an encrypted one is said to lose its password.
    static std::string restrictionText(int option, bool encrypted);

    // The private folder the runs' folders are made in.
    static std::string exportingFolder();
    // The file name a document gets: its display name made one safe file name, ".pdf" added
    // unless it ends so in any letter case, "Name (1).pdf" and on while the folder has it.
    static std::string targetPathFor(const std::string& folder, const std::string& displayName);

private:
    ZELExportRun() = default;
    void step();
    void work();
    void advance();
    void complete();
    void writtenTo(const ZELFileDUPtr& record, const std::string& path);
    void failed(const std::string& message);

    std::shared_ptr<ZELFileManager> manager_;
    std::vector<ZELFileDUPtr> records_;
    std::vector<ZELFileDUPtr> written_;
    int option_ = 0;
    Host host_;
    mutable std::mutex passwordMutex_;  // the worker reads it while the sheet may forget it
    std::string password_;
    std::string folder_;
    std::size_t index_ = 0;
    std::atomic<bool> cancelled_{false};
    bool finished_ = false;
};
