#pragma once
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Data.h"
#include "platform/graphics/Geometry.h"
#include "viewer/outline/ZELTextItem.h"

class ZELPDFEngine;
class ZELPDFPage;
class ZELPDFAnnotation;
class ZELDatabaseAccessor;
class ZELEntityPage;
class ZELPageThumbnailManager;
class ZELTextSelection;
class ZELOutline;
class ZELLinkDest;
class ZELLinkActionGoTo;
class ZELIndirectObject;
class ZELStreamObject;
class ZELPDFFormProtocol;
class ZELTileImage;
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
    // A document for work that only reads the package (an export, a cover) while its reader may
    // write it: its accessor reads only (ZELDatabaseAccessor::Access::ReadOnly), so whatever it
    // would store (a page's first load, the page list, the outline, the form) stays in its own
    // context, and its form is made as stored (setFormAsStored).
    static std::shared_ptr<ZELPDFDocument> makeForReading(const std::string& path, std::shared_ptr<data::Context> context);
    bool readsOnly() const;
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
    // Why the file shows no page, for the user; empty when not known.
    std::string noPageReason();
    void reloadDocument();
    // Every change is written when it is made, so there is never anything to save.
    bool hasChange() const { return false; }
    bool saveChange() { return true; }
    void reloadPagesData() {}
    // True when a database save made while opening or unlocking failed; its rows stay in the
    // accessor's context and go out with the next save that succeeds.
    bool databaseSaveFailed() const { return databaseSaveFailed_; }

    // Pages. Positions are indexes into the page list.
    // The page at the position: while anyone holds a page loaded here, every load of the same
    // page answers that one object, whose position follows the list's edits (-1 once the page
    // is deleted); so page views made again, editors and undo records share its annotations.
    // nullptr outside 0..pageCount()-1 or when the position has no page row. Main thread.
    std::shared_ptr<ZELPDFPage> loadPage(int pageNo);
    // A new page owned by the caller with the row's pageNoInFile and updatedDate, shared with
    // nobody (what readers off the main thread take); nullptr when the position has no page row.
    std::shared_ptr<ZELPDFPage> newPage(int pageNo);
    // "" outside the list.
    std::string pageIDForPageNo(int pageNo) const;
    // The position of a page id in the list; -1 for an id not in it (a deleted page).
    int pageNoForPageID(const std::string& pageID) const;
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
    // The engine for what may outlive the document and reads the file: its form, whose scripts
    // run in turns of the main thread while the document may go away on another.
    const std::shared_ptr<ZELPDFEngine>& sharedEngine() const { return engine_; }
    const std::string& filePath() const { return filePath_; }
    const std::shared_ptr<ZELDatabaseAccessor>& databaseAccessor() const { return databaseAccessor_; }
    // The lock a page's first load of its annotations holds, one per page id whatever page
    // objects stand for the page: the look for its rows and the store of the file's annotations
    // are one step. Any thread.
    std::mutex& firstLoadLock(const std::string& pageID);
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
    // The streams of the annotation (a copy of one of this document's) that this document's store
    // keeps, a picture stamp's picture say, take their bytes, so that it shows them elsewhere.
    void holdStoredStreams(const ZELPDFAnnotation& annotation);
    // Makes a stream file that lives in the cloud container but not yet on this device local: a
    // coordinated read fetches it. Off the main thread the call waits for the bytes (bounded by
    // the coordinated read's timeout); on the main thread the read runs on a background queue.
    void downloadStreamFileIfNeeded(const std::string& path);

    // The interactive form, made once (through the form factory the forms target installs) from
    // the stored "AcroForm" dictionary, else from the engine's, which is then stored; null while
    // none can be made.
    static constexpr const char* kAcroFormAttributeName = "AcroForm";
    std::shared_ptr<ZELPDFFormProtocol> getAcroForm();
    // A document opened only to write a file from its store (an import's or a library cover, an
    // export): nothing shows its form, which then starts no script of its own and draws its
    // fields' values, and the texts the window showed for them, as stored. Set before the form
    // is made.
    void setFormAsStored() { asStored_ = true; }
    bool isFormAsStored() const { return asStored_; }
    // Stores the form's current dictionary, with the texts its fields show, and saves. Its
    // values may show on the first page: the cover is owed (markFirstPageChanged).
    void updateAcroForm();
    // The same for the form given, which may not be the document's yet (its build still going on).
    void updateAcroForm(const std::shared_ptr<ZELPDFFormProtocol>& form);
    // Stores the form when the texts its fields show (their format scripts') differ from those
    // stored, as after the window first formatted them. Main thread.
    void storeShownTexts();

private:
    ZELPDFDocument(std::unique_ptr<ZELPDFEngine> engine, std::shared_ptr<data::Context> context, bool readsOnly);
    // What the newest stored row of a page id holds; hasRow is false for an id without a row.
    struct PageRowFields {
        graphics::Rect box = graphics::Rect::zero();
        int rotation = 0;
        int pageNoInFile = -1;
        bool hasRow = false;
    };
    // Every id of `pageIDs` (the keys view its strings), read in one pass over the rows.
    std::unordered_map<std::string_view, PageRowFields> pageRowFields(const std::vector<std::string>& pageIDs);
    // The file's page of positions first..first+count-1 of `pageIDs` (-1 for an inserted page or
    // none), read in one pass.
    std::vector<int> pageNosInFile(const std::vector<std::string>& pageIDs, int first, int count);
    // Both with pagesMutex_ held.
    void cachePageMediabox();
    // The newest stored row of each page id of the page list.
    std::unordered_map<std::string, std::shared_ptr<ZELEntityPage>> prepagePageMapping() const;

    const std::string filePath_;
    std::shared_ptr<ZELPDFEngine> engine_;
    std::shared_ptr<ZELDatabaseAccessor> databaseAccessor_;
    bool isUnlocked_ = false;
    bool databaseSaveFailed_ = false;
    std::atomic<bool> asStored_ = false;
    std::atomic<int> xrefLength_ = 0;
    int originalPageCount_ = 0;
    std::string unlockedPassword_;
    std::string alternativeResourcePath_;
    std::string alternativeThumbnailPath_;
    ZELPageThumbnailManager* pageThumbManager_ = nullptr;

    std::mutex formMutex_;
    std::mutex firstLoadLocksMutex_;
    std::unordered_map<std::string, std::unique_ptr<std::mutex>> firstLoadLocks_;
    std::shared_ptr<ZELPDFFormProtocol> acroForm_;

    // Each live page of loadPage takes its place in the list; not with pagesMutex_ held.
    void placeLivePages();

    mutable std::mutex pagesMutex_;
    std::vector<std::string> pageArray_;
    // The pages loadPage handed out, by page id.
    std::unordered_map<std::string, std::weak_ptr<ZELPDFPage>> livePages_;
    std::optional<std::vector<graphics::Rect>> pageMediabox_;
    std::unique_ptr<ZELTextSelection> textSelection_;

    // --- Document services and page list editing ---
public:
    static constexpr const char* kPageCountChangeNotification = "PAGE_COUNT_CHANGE";
    static constexpr const char* kOutlineAttributeName = "Outline";
    static constexpr const char* kBookmarkAttributeName = "Bookmark";
    // The metadata key of an inserted page's background resource name.
    static constexpr const char* kBackgroundPagePathKey = "kZELBackgoundPagePath";
    // A page reference that names no position of the list.
    static constexpr int kNotFound = std::numeric_limits<int>::max();

    // Outline and bookmarks, stored as "Outline" and "Bookmark" rows (Base64 lines of a keyed
    // archive). The stored outline when it decodes, else the engine's, cached in the database
    // when no row exists; nullptr when there is none.
    std::shared_ptr<ZELOutline> loadOutline();
    // Adds the engine's outline as the "Outline" row when there is none yet; the caller saves.
    void cacheOutLineInDatabase();
    // Store the tree and save; false when it cannot be archived or the save fails.
    bool updateOutline(const std::shared_ptr<ZELOutline>& outline);
    // The stored bookmark tree; nullptr when there is none or it does not decode.
    std::shared_ptr<ZELOutline> loadBookmark();
    bool updateBookmark(const std::shared_ptr<ZELOutline>& bookmark);

    // The document-level scripts of the catalog's JavaScript name tree (its root's /Names only),
    // each followed by " \n"; empty when there are none.
    std::string namedJavaScript();
    // The engine's object of that number; members resolved with `recursion`.
    foundation::ObjectPtr fetchObjectWithNum(int num, int gen);
    foundation::ObjectPtr fetchObjectWithNum(int num, int gen, bool recursion);

    // Link targets. Page numbers as the destination gives them, or positions of the list for
    // destinations by page reference; -1 for no destination.
    int lookupPageNoFromLinkAction(const std::shared_ptr<ZELLinkActionGoTo>& action);
    std::shared_ptr<ZELLinkDest> lookupDestName(const std::string& name);
    int lookupPageByLinkDes(const std::shared_ptr<ZELLinkDest>& dest);
    // The position of the referenced page in the list (a moved page at its new position);
    // kNotFound for a page not in the list.
    int lookupPageNumberFromPageRef(const std::shared_ptr<ZELIndirectObject>& pageRef);

    // Search of one position's text: every run of the search text's words, in order, ignoring
    // case; each hit with a snippet, its glyph rectangles and its range in the snippet. Empty for
    // an inserted page or no hit. Safe on the shared operation queue.
    std::vector<std::shared_ptr<ZELTextItem>> searchResultOnPage(int pageNo, const std::string& searchTerms);
    // The same for positions `first`..pageCount()-1, their text read on up to `threads` threads
    // at once (the caller's and pool threads). `deliver` gets each position's hits in position
    // order, one call at a time, on whichever thread finished that run of positions. Every
    // thread checks `proceed` before each position and stops once it answers false; nothing is
    // delivered after that. Returns when every thread has stopped: true when all were delivered.
    // `textCutShort` tells that the page's text took too long to read whole: hits past what was
    // read by then are missing. Run it as one job of the shared operation queue, as searchResultOnPage.
    using SearchDelivery =
        std::function<void(int pageNo, std::vector<std::shared_ptr<ZELTextItem>> hits, bool textCutShort)>;
    bool searchPagesInOrder(int first, const std::string& searchTerms, int threads,
                            const std::function<bool()>& proceed, const SearchDelivery& deliver);
    // The ranges (UTF-16 units of `text`) of the search text's words found in order within
    // `range`, ignoring case by Unicode case folding; nullopt when a word is missing or empty
    // (two separators in a row, or one at either end).
    static std::optional<std::vector<ZELTextItem::Range>> rangesOfString(const std::string& searchTerms,
                                                                         ZELTextItem::Range range,
                                                                         const std::string& text);

    // A new picture of the whole page at the position, its annotations and form widgets drawn,
    // fitted to the width of `size`; nullptr for a position without a page. Safe on the shared
    // operation queue. With `passedOver` (a picture someone waits for), the file's appearances not
    // known yet are learnt within a glance of a fraction of the drawing bound for them all: one
    // slower is drawn otherwise and left for a later drawing to learn, and *passedOver tells.
    std::shared_ptr<ZELTileImage> newImageForThumbnailOfPageNumber(int pageNo, graphics::Size size,
                                                                   bool* passedOver = nullptr);

    // Page list editing, on the main thread. Each writes the list and the rows, saves, and
    // posts kPageCountChangeNotification.
    // A page after position `pageNo` with the box and rotation of that page, or of the first
    // page of a PDF background; nullptr when the position has no page. `background` names a
    // bundle resource; a name that is not a plain file name is ignored.
    std::shared_ptr<ZELPDFPage> insertNewPageAfter(int pageNo, const std::string& background);
    std::shared_ptr<ZELPDFPage> insertNewPageAfter(int pageNo) { return insertNewPageAfter(pageNo, {}); }
    // Marks the position's row deleted; nothing outside the list.
    void deletePage(int pageNo);
    // The page at `from` ends up at `to`; positions outside the list are ignored.
    void pushPagesFrom(int from, int to);
    // Bookmarks by position follow their pages through the three: each leads to the page it was
    // made for, and one whose page was deleted is dropped (its children take its place).
    // The bundle resource of a background name; empty for a name that is not a plain file name
    // or a missing resource.
    static std::string backgroundResourcePath(const std::string& name);

    // --- Export (ZELPDFDocumentExport.cpp) ---
    // Called with the target path and the fraction done, on the exporting thread.
    using ExportProgress = std::function<void(const std::string& target, float fraction)>;
    // Writes `target`: the file's bytes followed by one incremental update with every stored
    // change (annotations with new appearances, removals, streams, the form, the page order with
    // inserted and deleted pages, the outline, or the bookmarks when there is no outline and
    // `usesBookmark` is set), through a second engine of its own. The file is read back before it
    // takes the target's place: its page tree must show the document's pages, each page's object
    // in the document's order (ReadBack.h). False on any failure, with the reason in `failure`
    // when the file did not read back; the target is then as it was. Runs on a background thread.
    bool saveAs(const std::string& target, bool usesBookmark, const ExportProgress& progress,
                std::string* failure = nullptr);
    bool saveAs(const std::string& target, bool usesBookmark) { return saveAs(target, usesBookmark, nullptr); }

private:
    std::shared_ptr<ZELOutline> outlineFromAttribute(const char* name);
    bool storeOutline(const char* name, const std::shared_ptr<ZELOutline>& outline);
    // Stores the bookmarks with each position p as newPosition(p) (-1: the page is gone).
    void followPagesInBookmarks(const std::function<int(int)>& newPosition);
    // The file's page at a position of the list; -1 for an inserted page or none.
    int pageNoInFileAt(int pageNo);
    // The hits of one position whose page in the file is given, for search words already folded;
    // `cutShort` as extractTextFromPage's.
    std::vector<std::shared_ptr<ZELTextItem>> searchFilePage(int pageNo, int pageNoInFile,
                                                            const std::vector<std::u16string>& words,
                                                            bool* cutShort = nullptr);

    std::shared_ptr<ZELOutline> outlines_;
};
