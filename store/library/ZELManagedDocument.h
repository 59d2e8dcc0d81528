#pragma once
// One library document package opened as a managed document: its store, the database
// accessor used to merge rows arriving from another device, and, between openPDFFile and
// closePDFFile, the ZELPDFDocument of its "Document.pdf". It writes the package's preview,
// keeps the thumbnail folder, and offers blocking open, save and close for background threads.
// Made by ZELFileManager's factory.
//
// Threading: openPDFFile, closePDFFile on the main thread, or on one background thread for a
// package no one else has open (the import builds its packages so); createPreviewImage on the
// caller's thread; the blocking calls only off the main thread (on it they answer NO at once).
// Imports merge on a queue of their own.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/ManagedDocument.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/graphics/Image.h"
#include "platform/icloud/Ubiquity.h"

class ZELDatabaseAccessor;
class ZELStoreSyncWatcher;
class ZELPDFDocument;

class ZELManagedDocument : public data::ManagedDocument {
public:
    static constexpr const char* kDidUpdatePreviewNotification = "ZELManagedDocumentDidUpdatePreviewNotification";
    static constexpr const char* kImportedDataNotification = "ZELManagedDocumentImportedDataNotification";
    static constexpr double kImportNoticeDelay = 0.5;

    static std::shared_ptr<ZELManagedDocument> make(const std::string& fileURL, foundation::DictionaryPtr options);
    ~ZELManagedDocument() override;

    const std::string& URLForPDFFile() const { return pdfPath_; }
    // Over a child of the store's main context while the store is open; nullptr otherwise.
    std::shared_ptr<ZELDatabaseAccessor> databaseAccessor() const;

    // The PDF document, made when there is none (or only one a borrower made for reading over a
    // store that writes) and the store is open; nullptr when it is not. Over a store opened for
    // reading it reads only, as openPDFFileForReading's.
    std::shared_ptr<ZELPDFDocument> openPDFFile();
    // The PDF document for work that only reads the package (an export, a cover): one that reads
    // only (ZELPDFDocument::makeForReading), the document's own when it has one such, else made,
    // and kept as the document's when it has none. A PDF document that writes (the reader's) is
    // never handed out here. nullptr while the store is closed.
    std::shared_ptr<ZELPDFDocument> openPDFFileForReading();
    // Asked before an open: the PDF document is made on the document's queue as the store opens,
    // for openPDFFile to take, so the caller's thread skips the file's parse and page rows. Let
    // go untaken when the store closes.
    void preparePDFFileOnOpen() { preparePDFFile_ = true; }
    void closePDFFile();
    // The name the PDF document's messages give it, for a package not yet at its place in the
    // library (an import); the package's display name otherwise. Set before openPDFFile.
    void setDisplayName(std::string name) { displayName_ = std::move(name); }
    std::shared_ptr<ZELPDFDocument> reloadPDFFile();
    // Writes "preview.jpg" when missing and posts kDidUpdatePreviewNotification.
    void createPreviewImage();
    // The same without the post: the bytes written (empty when no picture could be made), or
    // nullopt when there was nothing to do (no PDF, a preview already there).
    std::optional<std::vector<uint8_t>> writePreviewImage();
    // The same for a package being imported, which someone waits for: the file's appearances
    // slow to learn are drawn otherwise, and `owed` says so (redrawPreviewImage once it is placed).
    std::optional<std::vector<uint8_t>> writePreviewImageAtOnce(bool& owed);
    // Draws "preview.jpg" again over the one there and posts kDidUpdatePreviewNotification.
    void redrawPreviewImage();
    // Posts kDidUpdatePreviewNotification for the package: user info "path" and, when there
    // are bytes, "image".
    static void announcePreview(const std::string& package, std::vector<uint8_t> bytes, void* sender);
    // Deletes "preview.jpg" (the first page changed): the document owes its cover until one is
    // written.
    void pageThumbnailUpdated();
    // At exit, before all drawing stops: the covers owed by documents still alive are drawn, each
    // within the drawing bound, in one job ahead of the shared operation queue, waited for at
    // most `seconds` while the main loop turns (work on the queue may wait for it). Main thread.
    static void writeOwedCovers(double seconds);

    std::string resourceURL() const;  // made when missing
    std::string thumbnailPath() const;
    std::string previewPath() const;
    graphics::ImagePtr previewImage() const;

    bool synchronousOpen();
    bool synchronousClose();
    bool synchronousSaveToURL(const std::string& url, SaveOperation forSaveOperation);

    bool isDownloadPDFFile() const;
    bool downloadPDFFile(std::optional<icloud::Error>* error);
    void downloadPDFFileWithCompletionHandler(std::function<void(const std::string&, std::optional<icloud::Error>)> completion);

    int32_t numberOfChangesFromLastSync() const { return numberOfChangesFromLastSync_; }
    void resetNumberOfChangesFromLastSync() { numberOfChangesFromLastSync_ = 0; }

    void didImportUbiquitousContent(const foundation::Notification& notification);
    void mergeDataWithUserInfo(const foundation::DictionaryPtr& userInfo);
    void notifyAboutDocumentImportedData();

    const std::string& additionalPDFPath() const { return additionalPDFPath_; }
    void setAdditionalPDFPath(std::string path) { additionalPDFPath_ = std::move(path); }

    // Class-level operations on a package path.
    static std::string thumbnailPathForFileURL(const std::string& package);  // made when missing
    static std::string cachePathForFileURL(const std::string& package);      // made when missing
    static std::string previewPathForFileURL(const std::string& package);
    static graphics::ImagePtr previewImageForFileURL(const std::string& package);
    static std::shared_ptr<icloud::FileCoordinator> shareFileCoordinator();
    static void cancelActiveDownloading();
    static bool downloadPDFFileURL(const std::string& path, std::optional<icloud::Error>* error);
    static float percentDownloadedDocumentURL(const std::string& package);
    static void downloadPDFFileForDocumentURL(
        const std::string& package, std::function<void(const std::string&, std::optional<icloud::Error>)> completion);
    // Walks a package for downloading: skips names holding ".nosync"; a folder is handed to the
    // block (its answer unused) and walked; a file other than ".au" is collected and, when not
    // downloaded, handed to the block, a NO ending this folder's walk. Links are skipped, never
    // followed; each folder is walked once, at most 32 deep.
    static void allContentAtURL(const std::string& folder, std::vector<std::string>* outArray,
                                const std::function<bool(const std::string&)>& block);

    // The preview's size in points: 158 x 205 on a pad, 77 x 100 otherwise.
    static graphics::Size previewSize();

protected:
    void storeDidOpen() override;
    void storeWillClose() override;
    void storeDidReopen() override;
    void handleError(const std::string&, bool) override {}

private:
    static constexpr int kMaximumContentDepth = 32;
    static void allContentAtURL(const std::string& folder, std::vector<std::string>* outArray,
                                const std::function<bool(const std::string&)>& block,
                                std::set<std::pair<dev_t, ino_t>>& visited, int depth);
    std::optional<std::string> ownThumbnailFolder(const std::string& package) const;
    // The package where it is now, as the library spells it: the folder the store opened in is
    // followed through renames and moves. fileURL() while the store is closed or once the
    // folder is gone.
    std::string currentPackage() const;
    // Writes the preview into the package, wherever it is by then; `package` tells where.
    // `again`: over a preview already there; `owed`: as writePreviewImageAtOnce.
    std::optional<std::vector<uint8_t>> writePreviewImage(std::string* package, bool again = false,
                                                          bool* owed = nullptr);
    std::shared_ptr<ZELPDFDocument> makePDFDocument(bool forReading = false);
    ZELManagedDocument(const std::string& fileURL, foundation::DictionaryPtr options);

    std::string pdfPath_;
    std::string displayName_;
    std::string additionalPDFPath_;
    mutable std::mutex mutex_;
    std::shared_ptr<ZELDatabaseAccessor> accessor_;
    std::shared_ptr<ZELPDFDocument> pdfDocument_;
    std::atomic<bool> preparePDFFile_{false};
    std::shared_ptr<ZELPDFDocument> preparedPDFDocument_;  // under mutex_
    foundation::NotificationToken firstPageObservation_;
    foundation::NotificationToken importObservation_;
    std::unique_ptr<ZELStoreSyncWatcher> syncWatcher_;  // packages in the cloud container
    // The package folder the store opened in (a descriptor that follows it), and the start of its
    // path then as the library spelled it and as it resolved; under mutex_.
    struct PackageFolder {
        int fd = -1;
        std::string spelled, resolved;
    };
    PackageFolder packageFolder_;
    foundation::DispatchQueuePtr noticeQueue_;
    foundation::DispatchQueuePtr mergeQueue_;
    std::atomic<int64_t> importCounter_{0};
    std::atomic<int32_t> numberOfChangesFromLastSync_{0};
};

