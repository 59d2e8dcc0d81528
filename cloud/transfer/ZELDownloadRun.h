#pragma once
// One run of the download screen: the ticked entries taken one at a time. A PDF whose display
// name a document of the target folder already has is asked about (overwrite or abort; the
// folder is listed off the main thread, and the old document deleted there only once the new
// one has been downloaded and imported, so a failure leaves it; an old document still in use
// after a short wait is kept, the new one keeps a name of its own, and the user is told); each
// file is downloaded into a private folder of the run (or, from the file-sharing folder, read
// where it lies) and imported into the target folder; a zip archive is, when the user agrees,
// unpacked off the main thread into a folder of its own (a password asked only when an
// encrypted entry's check fails) and its tree rebuilt as library folders (named without their
// extension; a file without one becomes an empty folder) with its PDFs imported (a few at a
// time, in order), every import awaited before the next entry. Every entry that did not become a
// document is named with its reason, and such an archive ends partly done. The run's private folders go when
// their last reader is done. Main thread only, except the unpacking and the tree's folders.
//
// The screen forwards the service's download callbacks; those of another transfer, or that
// arrive after the run finished or was cancelled, are ignored.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/ZELCloudFileEntry.h"
#include "cloud/transfer/ZELZipArchive.h"
#include "store/files/ZELEntityFile.h"

class ZELFileManager;
class ZUDCloudServicesManager;

class ZELDownloadRun : public std::enable_shared_from_this<ZELDownloadRun> {
public:
    struct Host {
        // Records done, with the fraction of the current one.
        std::function<void(float value)> progress;
        std::function<void(const std::string& name, std::function<void(bool overwrite)>)> askOverwrite;
        std::function<void(const std::string& name, std::function<void(bool unzip)>)> askUnzip;
        // The archive's file name; the answer is nullopt after Cancel.
        std::function<void(const std::string& archive, std::function<void(std::optional<std::string>)>)> askPassword;
        // An error with one OK; the run goes on once it is dismissed.
        std::function<void(const std::string& message, std::function<void()> dismissed)> alert;
        // The archives' entries that did not become documents, each "archive.zip/sub/x.pdf: reason";
        // told just before `finished` when there are any.
        std::function<void(const std::vector<std::string>& entries)> leftOut;
        // The names of the records that could not be imported.
        std::function<void(const std::vector<std::string>& invalid, bool cancelled)> finished;
    };

    // `service` null: the records are files of the file-sharing folder, read in place.
    static std::shared_ptr<ZELDownloadRun> make(std::shared_ptr<ZELFileManager> manager,
                                                ZUDCloudServicesManager* service,
                                                std::vector<ZELCloudFileEntryPtr> records, std::string parentID,
                                                Host host);

    // False (nothing started) with no records or when the private folder cannot be made.
    bool start();
    // Stops the client's transfer and ends the run at once; what is still under way only cleans up.
    void cancel();
    // The screen is gone: nothing more is asked of it.
    void detachHost() { host_ = {}; }

    void downloadProgress(const std::string& source, float size, float downloaded);
    void downloadEnded(const std::string& source);
    void downloadFailed(const std::string& source);

    bool isFinished() const { return finished_; }
    bool isCancelled() const { return cancelled_; }
    std::size_t processingIndex() const { return index_; }
    const std::vector<ZELCloudFileEntryPtr>& records() const { return records_; }
    // Awaiting: the target folder's look-up, an answer, the service, the unpacking or an import.
    enum class Waiting { Nothing, Checking, Overwrite, Download, Unzip, Unpacking, Password, Alert, Imports };
    Waiting waiting() const { return waiting_; }
    ZELZipLimits& limits() { return limits_; }

    static int statusOf(const ZELCloudFileEntry& entry);
    static void setStatus(ZELCloudFileEntry& entry, int status);
    // Where the runs' private folders are made.
    static std::string downloadsFolder();

    class Scratch;
    struct Plan;

private:
    ZELDownloadRun() = default;
    void next();
    void proceed(int status);
    void advance();
    void finish();
    void fetch(const ZELCloudFileEntryPtr& record);
    void received(const std::string& path, bool downloaded);
    void unzip(const std::string& archive);
    void unpacked(const ZELUnzipResult& result, const std::string& folder, const std::string& archive);
    void importAll(const std::shared_ptr<Plan>& plan);
    void archiveDone(const std::shared_ptr<Plan>& plan);
    // Lets go of the unpacked files and of the run folder, once the archive's imports have answered.
    static void releaseFolders(Plan& plan);
    void failRecord(int status, const std::string& message);
    static ZELEntityFilePtr existingDocument(ZELFileManager& manager, const std::string& folder,
                                             const std::string& displayName);
    void forgetPassword();
    ZELCloudFileEntryPtr current() const { return records_[index_]; }

    std::shared_ptr<ZELFileManager> manager_;
    ZUDCloudServicesManager* service_ = nullptr;
    std::vector<ZELCloudFileEntryPtr> records_;
    std::string parentID_;
    Host host_;
    std::shared_ptr<Scratch> scratch_;
    std::string pendingSource_;
    // The document an "Overwrite" replaces once the current record's import has succeeded.
    std::string replacing_;
    std::string password_;
    std::vector<std::string> leftOut_;
    ZELZipLimits limits_;
    std::size_t index_ = 0;
    int attempt_ = 0;
    Waiting waiting_ = Waiting::Nothing;
    bool cancelled_ = false;
    bool finished_ = false;
};
