#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/graphics/Geometry.h"

class ZELPDFEngine;
class ZELPDFPage;
class ZELDatabaseAccessor;
class ZELEntityPage;
class ZELPageThumbnailManager;
class ZELTextSelection;
class ZELStreamObject;
class ZELPDFFormProtocol;
namespace data {
class Context;
}

// One open PDF: its engine, the database accessor over a private child of the package's
// store context, and the virtual page list (page ids in display order, kept in the database
// as the JSON text of the attribute "RefPages"). The PDF file is never changed while open;
// every change goes to the database when it is made.
//
// Page ids: "OBJ-<object number>" for a page of the file, a UUID text for an inserted page
// or a page whose object cannot be read. Objects made while the document is open take the
// object number xrefLength() and generation 0.
//
// Threading: creation, unlocking and the list operations run on the main thread. Pages and
// display boxes may also be asked for from the operation queue: the page list and the box
// cache are guarded by the document's own lock.
class ZELPDFDocument : public std::enable_shared_from_this<ZELPDFDocument> {
public:
    static constexpr const char* kFirstPageChangedNotification = "ZELPDFDocumentFirstPageChanged";
    static constexpr const char* kRefPagesAttributeName = "RefPages";

    // Opens the file with the hybrid engine; `context` is the package store's main context.
    // nullptr without a context.
    static std::shared_ptr<ZELPDFDocument> make(const std::string& path, std::shared_ptr<data::Context> context);
    // The same over an engine made by the caller.
    static std::shared_ptr<ZELPDFDocument> makeWithEngine(std::unique_ptr<ZELPDFEngine> engine,
                                                          std::shared_ptr<data::Context> context);
    // Saves the accessor's context first.
    ~ZELPDFDocument();
    ZELPDFDocument(const ZELPDFDocument&) = delete;
    ZELPDFDocument& operator=(const ZELPDFDocument&) = delete;

    // State.
    // True at once when already unlocked; a wrong password changes nothing.
    bool tryUnlockWithPassword(const std::string& password);
    bool isLocked() const { return !isUnlocked_; }
    bool isEncrypted();  // the engine's lock state
    bool isValidPDFFile();
    void reloadDocument();
    // Every change is written when it is made, so there is never anything to save.
    bool hasChange() const { return false; }
    bool saveChange() { return true; }
    void reloadPagesData() {}
    // True when a database save made while opening or unlocking failed; its rows stay in the
    // accessor's context and go out with the next save that succeeds.
    bool databaseSaveFailed() const { return databaseSaveFailed_; }

    // Pages. Positions are indexes into the page list.
    // nullptr outside 0..pageCount()-1 or when the position has no page row.
    std::shared_ptr<ZELPDFPage> loadPage(int pageNo);
    // A new page owned by the caller with the row's pageNoInFile and updatedDate; nullptr
    // when the position has no page row.
    std::shared_ptr<ZELPDFPage> newPage(int pageNo);
    // "" outside the list.
    std::string pageIDForPageNo(int pageNo) const;
    std::shared_ptr<ZELEntityPage> entityPageWithPageNo(int pageNo);
    // The display box of the position (width and height exchanged for a rotation of 90 or
    // 270); the zero rectangle outside the list. Builds the box cache on first use.
    graphics::Rect pageMediaBox(int pageNo);

    int pageCount() const;
    int originalPageCount() const { return originalPageCount_; }
    std::vector<std::string> pageArray() const;
    // Also drops the display boxes of the old list.
    void setPageArray(std::vector<std::string> pageArray);

    ZELPDFEngine* engine() const { return engine_.get(); }
    const std::string& filePath() const { return filePath_; }
    const std::shared_ptr<ZELDatabaseAccessor>& databaseAccessor() const { return databaseAccessor_; }
    // Kept in memory only, for the engine that writes the export.
    const std::string& unlockedPassword() const { return unlockedPassword_; }
    void setUnlockedPassword(std::string password) { unlockedPassword_ = std::move(password); }

    // Page list storage.
    // The list stored in "RefPages"; nullopt when the row is missing or its text is not a JSON array.
    std::optional<std::vector<std::string>> pageArrayFromDatabase();
    bool isCachedInDatabase();
    // Writes the list into "RefPages"; the caller saves.
    void updatePageArrayInDatabase();
    // Keeps only the newest "RefPages" row and saves; false when the save fails.
    bool checkDuplicatePages();
    // Reads the stored list, or on first open writes one page row per page of the file and the
    // list, all in one save; false when that save fails.
    bool cacheAllPagesInDatabase();
    bool initWhenUnlocked();

    // Object numbers: the file's cross-reference entry count, read once from the engine.
    int xrefLength();
    void resizeXRefLength(int) {}

    // Shared services.
    // Touches the modification date of the folder holding the file (the package); errors ignored.
    void updateModifiedDateForDocument();
    // Posts kFirstPageChangedNotification with the document as object.
    void markFirstPageChanged();
    // The alternative resource folder when set, else "<file without extension>/Resource", made
    // when missing.
    std::string resourcePath();
    const std::string& alternativeResourcePath() const { return alternativeResourcePath_; }
    void setAlternativeResourcePath(std::string path) { alternativeResourcePath_ = std::move(path); }
    const std::string& alternativeThumbnailPath() const { return alternativeThumbnailPath_; }
    void setAlternativeThumbnailPath(std::string path) { alternativeThumbnailPath_ = std::move(path); }
    // Not owned.
    ZELPageThumbnailManager* pageThumbManager() const { return pageThumbManager_; }
    void setPageThumbManager(ZELPageThumbnailManager* manager) { pageThumbManager_ = manager; }

    // Text selection. The document's selection is made at unlock (nullptr while locked).
    static constexpr const char* kSelectionChangeNotification = "kZELSelectionChange";
    ZELTextSelection* selection() const { return textSelection_.get(); }
    // A selection of the caller's own over the engine; it must not outlive the document.
    std::unique_ptr<ZELTextSelection> newTextSelection();
    bool hasSelection() const;
    // Clears the selection (start and end too); posts kSelectionChangeNotification when it had
    // rectangles.
    void clearSelection();

    // Streams of the pages: the data of a stored stream (found by its id), else of the file's
    // stream of that number; null otherwise.
    foundation::DataPtr extractStreamData(const std::shared_ptr<ZELStreamObject>& stream);
    // Files are always local until cloud storage exists.
    void downloadStreamFileIfNeeded(const std::string&) {}

    // The interactive form, made once (through the form factory the forms target installs) from
    // the stored "AcroForm" dictionary, else from the engine's, which is then stored; null while
    // none can be made.
    static constexpr const char* kAcroFormAttributeName = "AcroForm";
    std::shared_ptr<ZELPDFFormProtocol> getAcroForm();
    // Stores the form's current dictionary and saves.
    void updateAcroForm();

private:
    ZELPDFDocument(std::unique_ptr<ZELPDFEngine> engine, std::shared_ptr<data::Context> context);
    // Both with pagesMutex_ held.
    void cachePageMediabox();
    std::unordered_map<std::string, std::shared_ptr<ZELEntityPage>> prepagePageMapping() const;

    const std::string filePath_;
    std::unique_ptr<ZELPDFEngine> engine_;
    std::shared_ptr<ZELDatabaseAccessor> databaseAccessor_;
    bool isUnlocked_ = false;
    bool databaseSaveFailed_ = false;
    std::atomic<int> xrefLength_ = 0;
    int originalPageCount_ = 0;
    std::string unlockedPassword_;
    std::string alternativeResourcePath_;
    std::string alternativeThumbnailPath_;
    ZELPageThumbnailManager* pageThumbManager_ = nullptr;

    std::mutex formMutex_;
    std::shared_ptr<ZELPDFFormProtocol> acroForm_;

    mutable std::mutex pagesMutex_;
    std::vector<std::string> pageArray_;
    std::optional<std::vector<graphics::Rect>> pageMediabox_;
    std::unique_ptr<ZELTextSelection> textSelection_;
};
