/*
 * Opens a PDF through an engine and a database accessor and keeps the list of page ids that
 * decides which page stands at which position. The factories build the document and, once it is
 * unlocked, repair the stored list, read it or build it from the file, and cache the outline. A
 * position is turned into a page id, the id into a database row, and the row's pageNoInFile into
 * the page the engine is asked for. The list, the display boxes and the table of live pages share
 * pagesMutex_, which is not recursive, so helpers that lock it themselves are called after it is
 * released. Replacing the list drops the boxes and renumbers the live pages.
 */
#include "PDFEngines/ZELPDFDocument.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELPDFEngineManager.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/ZELTextSelection.h"
#include "platform/data/Context.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Values.h"
#include "store/ZELDatabaseAccessor.h"

namespace {

constexpr int32_t kPagePresent = 0;

// A fixed date for rows made on first open. As the updatedDate of the first stored list, it makes
// that list sort before one stamped with the current time, so checkDuplicatePages keeps the later
// one.
foundation::DatePtr referenceDate() { return foundation::Date::dateWithTimeIntervalSinceReferenceDate(0); }

}  // namespace

std::shared_ptr<ZELPDFDocument> ZELPDFDocument::make(const std::string& path, std::shared_ptr<data::Context> context) {
    return makeWithEngine(ZELPDFEngineManager::newEngineWithPath(path), std::move(context));
}

namespace {

// Finishes a document once a shared_ptr owns it, as shared_from_this needs. A locked document is
// returned without a page list or selection; tryUnlockWithPassword runs the same setup later.
std::shared_ptr<ZELPDFDocument> made(std::shared_ptr<ZELPDFDocument> document) {
    if (!document->isLocked()) document->initWhenUnlocked();
    return document;
}

}  // namespace

std::shared_ptr<ZELPDFDocument> ZELPDFDocument::makeWithEngine(std::unique_ptr<ZELPDFEngine> engine,
                                                               std::shared_ptr<data::Context> context) {
    // The constructor reads the engine's path and lock state without a check of its own, so a
    // missing engine has to be stopped here.
    if (!engine || !context) return nullptr;
    return made(std::shared_ptr<ZELPDFDocument>(new ZELPDFDocument(std::move(engine), std::move(context), false)));
}

std::shared_ptr<ZELPDFDocument> ZELPDFDocument::makeForReading(const std::string& path,
                                                               std::shared_ptr<data::Context> context) {
    auto engine = ZELPDFEngineManager::newEngineWithPath(path);
    if (!engine || !context) return nullptr;
    return made(std::shared_ptr<ZELPDFDocument>(new ZELPDFDocument(std::move(engine), std::move(context), true)));
}

// Members are initialized in the order of their declaration: the path is read from the parameter
// before the engine is moved out of it, and the lock state is then read through engine_, because
// the parameter is empty by that time. The accessor gets a new child context together with its
// parent.
ZELPDFDocument::ZELPDFDocument(std::unique_ptr<ZELPDFEngine> engine, std::shared_ptr<data::Context> context,
                               bool readsOnly)
    : filePath_(engine->filePath()),
      engine_(std::move(engine)),
      databaseAccessor_(std::make_shared<ZELDatabaseAccessor>(
          data::Context::makeChild(context), context,
          readsOnly ? ZELDatabaseAccessor::Access::ReadOnly : ZELDatabaseAccessor::Access::ReadWrite)),
      isUnlocked_(!engine_->isLocked()),
      asStored_(readsOnly) {}

bool ZELPDFDocument::readsOnly() const { return databaseAccessor_->readsOnly(); }

// The last chance for changes that were left for a later save, such as boxes filled in by
// cachePageMediabox. The result is dropped, since nobody is left to hear of a failure.
ZELPDFDocument::~ZELPDFDocument() { databaseAccessor_->saveContext(); }

// The setup runs once per unlock: a second call returns at the first line, so the page list and
// selection are not rebuilt. True means the password was accepted, not that the database save
// worked; databaseSaveFailed tells that.
bool ZELPDFDocument::tryUnlockWithPassword(const std::string& password) {
    if (isUnlocked_) return true;
    if (!engine_->tryToUnlockWithPassword(password)) return false;
    unlockedPassword_ = password;
    isUnlocked_ = true;
    initWhenUnlocked();
    return true;
}

bool ZELPDFDocument::isEncrypted() { return engine_->isLocked(); }

bool ZELPDFDocument::isValidPDFFile() { return engine_->isValidPDFFile(); }

std::string ZELPDFDocument::noPageReason() { return engine_->noPageReason(); }

void ZELPDFDocument::reloadDocument() { engine_->reloadDocument(); }

bool ZELPDFDocument::initWhenUnlocked() {
    // The selection holds a plain pointer to the engine. textSelection_ is declared after engine_
    // and so is destroyed before the document lets go of the engine.
    textSelection_ = std::make_unique<ZELTextSelection>(engine_.get());
    // Duplicates go first, so that the list read below comes from the one row that is kept.
    bool saved = checkDuplicatePages();
    originalPageCount_ = engine_->pageCount();
    // Starts from an empty list, which also drops old boxes and sets any live pages to -1 until
    // the real list is in place.
    setPageArray({});
    // The call stands before "&& saved" so that it runs even when the earlier save failed; the
    // other way round the document would be left without pages.
    saved = cacheAllPagesInDatabase() && saved;
    // Saved with the context's next save.
    cacheOutLineInDatabase();
    if (!saved) databaseSaveFailed_ = true;
    return saved;
}

// Fetches the list rows sorted by updatedDate and deletes all but the last: of three rows, 0 and 1
// go and 2 stays. With one row or none, or a failed fetch, nothing is deleted, but the context is
// still saved.
bool ZELPDFDocument::checkDuplicatePages() {
    const auto context = databaseAccessor_->context();
    context->performBlockAndWait([&] {
        const auto rows = context->executeFetchRequest(
            {ZELEntityAttribute::kEntityName,
             {{"name", data::Comparison::Op::Equal, foundation::str(kRefPagesAttributeName)}},
             {{"updatedDate", true}}});
        // The newest list is the one the user last saw; older copies are stale.
        if (rows && rows->size() > 1)
            for (std::size_t i = 0; i + 1 < rows->size(); ++i) context->deleteObject((*rows)[i]);
    });
    // Saved outside the block: the accessor locks itself before the context everywhere else.
    return databaseAccessor_->saveContext();
}

// A stored list with entries wins and the file is not walked. A missing, unreadable or empty list
// leads to the first-open path: walk the file, insert one row per page, then store the ids in the
// same order.
bool ZELPDFDocument::cacheAllPagesInDatabase() {
    if (auto stored = pageArrayFromDatabase(); stored && !stored->empty()) {
        setPageArray(std::move(*stored));
        return true;
    }

    const auto context = databaseAccessor_->context();
    const auto created = referenceDate();
    const auto now = foundation::Date::now();
    // What the engine reports for one page. The pages are collected first because the rows are
    // inserted in one call that needs their number.
    struct Walked {
        int index;
        std::shared_ptr<ZELIndirectObject> pageRef;
        graphics::Rect box;
        float rotation;
    };
    std::vector<Walked> walked;
    engine_->iterateAllPageWithBlock([&](int index, const std::shared_ptr<ZELIndirectObject>& pageRef,
                                         graphics::Rect box, float rotation) {
        walked.push_back({index, pageRef, box, rotation});
    });
    // The rows' numbers are taken together: one look at the file rather than one per page.
    const auto rows = context->insertNewObjects(ZELEntityPage::kEntityName, walked.size());
    std::vector<std::string> ids;
    ids.reserve(walked.size());
    // Values are immutable, so rows share equal ones: a box is formatted once per size.
    const auto present = foundation::Number::numberWithInt(kPagePresent);
    // The values of the page before, reused while they repeat. A null pointer marks a value not
    // made yet, so the first page fills all three even where its rotation or gen equals the
    // initial 0.
    struct {
        graphics::Rect box;
        foundation::StringPtr text;
        float rotation = 0;
        foundation::NumberPtr turn;
        int32_t gen = 0;
        foundation::NumberPtr genNumber;
    } last;
    std::unordered_set<std::string> seenIDs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [index, pageRef, box, rotation] = walked[i];
        const auto& row = rows[i];
        // A page without a reference gives an empty id here and gets a made-up one just below.
        std::string pageID = pageRef ? pageRef->objectID() : std::string();
        // The stand-in also names the row, so that the list entry finds its row. A page object
        // the tree shows again is a page of its own there, with a row and annotations of its own.
        if (pageID.empty() || !seenIDs.insert(pageID).second) pageID = foundation::newUUIDString().substr(0, 8);
        // Field by field: Rect's == takes boxes of other signs as equal, their texts differ.
        if (!last.text || !(last.box.origin == box.origin && last.box.size == box.size)) {
            last.box = box;
            last.text = foundation::String::make(graphics::toString(box));
        }
        // The rotation is compared as the engine gave it but stored as a whole number, so 90.0 is
        // kept as 90.
        if (!last.turn || last.rotation != rotation) {
            last.rotation = rotation;
            last.turn = foundation::integer(foundation::Number::numberWithFloat(rotation)->intValue());
        }
        const int32_t gen = pageRef ? pageRef->gen() : 0;
        if (!last.genNumber || last.gen != gen) {
            last.gen = gen;
            last.genNumber = foundation::integer(gen);
        }
        // Both numbers begin as the engine's index. Later the position is looked up in the page
        // list, while pageNoInFile goes on naming the page to ask the engine for.
        const auto position = foundation::integer(index);
        row->setValues({{"pageID", foundation::String::make(pageID)},
                        {"pageNo", position},
                        {"pageNoInFile", position},
                        {"status", present},
                        {"createdDate", created},
                        {"addedDate", now},
                        {"updatedDate", now},
                        {"mediaBox", last.text},
                        {"rotation", last.turn},
                        {"num", foundation::integer(pageRef ? pageRef->num() : 0)},
                        {"gen", last.genNumber}});
        ids.push_back(std::move(pageID));
    }
    // The text has to be made before the ids are moved into the page list, which leaves the vector
    // without them.
    const std::string json = foundation::jsonStringFromStrings(ids).value_or("[]");
    setPageArray(std::move(ids));
    if (databaseAccessor_->fileAttributeWithName(kRefPagesAttributeName)) {
        // An unreadable list is overwritten and stamped now: a second row dated at the
        // reference date would lose to it at the next duplicate repair.
        databaseAccessor_->insertOrUpdateAttributeName(kRefPagesAttributeName, json);
    } else if (auto refPages = std::dynamic_pointer_cast<ZELEntityAttribute>(
                   context->insertNewObject(ZELEntityAttribute::kEntityName))) {
        refPages->setName(kRefPagesAttributeName);
        refPages->setValue(json);
        refPages->setCreatedDate(created);
        refPages->setUpdatedDate(created);
    }
    // One save carries the page rows and the list together, so a stored list does not go out ahead
    // of the rows its ids name.
    return databaseAccessor_->saveContext();
}

// Tells a list that cannot be read (nullopt) from one that is empty. Callers here treat both as
// not cached, but an empty array is still a valid answer. The strict reading as strings is tried
// first, the looser one only when it fails.
std::optional<std::vector<std::string>> ZELPDFDocument::pageArrayFromDatabase() {
    const auto row = databaseAccessor_->fileAttributeWithName(kRefPagesAttributeName);
    const auto text = row ? row->value() : nullptr;
    if (!text) return std::nullopt;
    if (auto ids = foundation::jsonStringsFromString(text->value())) return ids;
    // A list holding something else keeps its strings.
    const auto list = foundation::cast<foundation::Array>(foundation::jsonObjectFromString(text->value()));
    if (!list) return std::nullopt;
    std::vector<std::string> ids;
    ids.reserve(list->count());
    // From ["OBJ-3", 7, "OBJ-5"] the number is passed over and two ids come back, in their order.
    for (const auto& item : *list)
        if (const auto* id = foundation::textOf(item)) ids.push_back(*id);
    return ids;
}

bool ZELPDFDocument::isCachedInDatabase() {
    const auto stored = pageArrayFromDatabase();
    return stored && !stored->empty();
}

// When the list cannot be turned into JSON, the stored row stays as it was.
void ZELPDFDocument::updatePageArrayInDatabase() {
    if (auto json = foundation::jsonStringFromStrings(pageArray()))
        databaseAccessor_->insertOrUpdateAttributeName(kRefPagesAttributeName, *json);
}

int ZELPDFDocument::pageCount() const {
    std::lock_guard lock(pagesMutex_);
    return static_cast<int>(pageArray_.size());
}

// Returns a copy made under the lock, so the caller can walk it while another thread replaces the
// list.
std::vector<std::string> ZELPDFDocument::pageArray() const {
    std::lock_guard lock(pagesMutex_);
    return pageArray_;
}

// The list and the boxes change under one lock, so a reader cannot pair a new list with old boxes.
// The inner scope ends before placeLivePages, which takes the same mutex and would otherwise
// deadlock.
void ZELPDFDocument::setPageArray(std::vector<std::string> pageArray) {
    {
        std::lock_guard lock(pagesMutex_);
        pageArray_ = std::move(pageArray);
        // Rebuilt from the rows on next use, so boxes never belong to another list.
        pageMediabox_.reset();
    }
    placeLivePages();
}

// Works in two steps: under the lock it pairs each live page with its new position, then it tells
// the pages after the lock is released. A page whose id is no longer in the list gets -1.
void ZELPDFDocument::placeLivePages() {
    std::vector<std::pair<std::shared_ptr<ZELPDFPage>, int>> placed;
    {
        std::lock_guard lock(pagesMutex_);
        std::erase_if(livePages_, [](const auto& entry) { return entry.second.expired(); });
        if (livePages_.empty()) return;
        // The keys view strings of pageArray_, so this map is good only while the lock is held.
        // emplace keeps the first position of a repeated id, the same answer as pageNoForPageID
        // gives.
        std::unordered_map<std::string_view, int> position;
        for (int i = 0; i < int(pageArray_.size()); ++i)
            if (livePages_.count(pageArray_[std::size_t(i)])) position.emplace(pageArray_[std::size_t(i)], i);
        // A page may be released by another thread after the sweep above, so each weak pointer is
        // locked again. The strong pointers in placed keep the pages alive until they have been
        // told.
        for (const auto& [pageID, weak] : livePages_) {
            const auto found = position.find(pageID);
            if (auto page = weak.lock()) placed.emplace_back(std::move(page), found == position.end() ? -1 : found->second);
        }
    }
    // The page's own lock is never taken under pagesMutex_.
    for (const auto& [page, position] : placed) page->changePageNumber(position);
}

std::string ZELPDFDocument::pageIDForPageNo(int pageNo) const {
    std::lock_guard lock(pagesMutex_);
    if (pageNo < 0 || pageNo >= static_cast<int>(pageArray_.size())) return {};
    return pageArray_[pageNo];
}

int ZELPDFDocument::pageNoForPageID(const std::string& pageID) const {
    std::lock_guard lock(pagesMutex_);
    const auto found = std::find(pageArray_.begin(), pageArray_.end(), pageID);
    return found == pageArray_.end() ? -1 : int(found - pageArray_.begin());
}

// An empty id means the position is outside the list, so the database is not asked.
std::shared_ptr<ZELEntityPage> ZELPDFDocument::entityPageWithPageNo(int pageNo) {
    const auto pageID = pageIDForPageNo(pageNo);
    return pageID.empty() ? nullptr : databaseAccessor_->cachePageWithPageID(pageID);
}

// firstLoadLocksMutex_ covers only finding or making the entry. The mutex is returned unlocked and
// the caller locks it, so a slow load of one page does not hold up the others.
std::mutex& ZELPDFDocument::firstLoadLock(const std::string& pageID) {
    std::lock_guard lock(firstLoadLocksMutex_);
    auto& found = firstLoadLocks_[pageID];
    if (!found) found = std::make_unique<std::mutex>();
    return *found;
}

// Looks for a live object under the page's id, not its position, so a page that was moved is still
// found. An expired entry counts as none and is replaced.
std::shared_ptr<ZELPDFPage> ZELPDFDocument::loadPage(int pageNo) {
    const std::string pageID = pageIDForPageNo(pageNo);
    if (pageID.empty()) return nullptr;
    {
        std::lock_guard lock(pagesMutex_);
        const auto found = livePages_.find(pageID);
        if (found != livePages_.end())
            if (auto page = found->second.lock()) return page;
    }
    // Made without pagesMutex_, because newPage looks up the id again and takes that lock itself.
    // The table is not checked a second time afterwards, so two loads of one page at the same
    // moment would make two objects; this is why loading belongs to one thread.
    auto page = newPage(pageNo);
    if (!page) return nullptr;
    std::lock_guard lock(pagesMutex_);
    // Pages nobody holds any more make room first.
    std::erase_if(livePages_, [](const auto& entry) { return entry.second.expired(); });
    livePages_[pageID] = page;
    return page;
}

// The page gets a shared pointer to this document, so the document must already be owned by one. A
// row without pageNoInFile gives -1, the mark of a page that has no counterpart in the file.
std::shared_ptr<ZELPDFPage> ZELPDFDocument::newPage(int pageNo) {
    const auto row = entityPageWithPageNo(pageNo);
    if (!row) return nullptr;
    auto page = std::make_shared<ZELPDFPage>(shared_from_this(), pageNo, row->intForKey("pageNoInFile", -1));
    page->setUpdatedDate(row->updatedDate());
    return page;
}

// Holds the lock through the check, the building of the boxes and the read, so the position and
// the box belong to the same list. The first call after a change of the list pays for all pages,
// later ones only for an index.
graphics::Rect ZELPDFDocument::pageMediaBox(int pageNo) {
    std::lock_guard lock(pagesMutex_);
    if (pageNo < 0 || pageNo >= static_cast<int>(pageArray_.size())) return graphics::Rect::zero();
    if (!pageMediabox_) cachePageMediabox();
    if (!pageMediabox_ || pageNo >= static_cast<int>(pageMediabox_->size())) return graphics::Rect::zero();
    return (*pageMediabox_)[pageNo];
}

// The keys view the strings of pageIDs, so the caller must keep that vector alive and unchanged
// while it uses the result. Every id gets an entry up front; rows of other ids are passed over.
std::unordered_map<std::string_view, ZELPDFDocument::PageRowFields> ZELPDFDocument::pageRowFields(
    const std::vector<std::string>& pageIDs) {
    std::unordered_map<std::string_view, PageRowFields> found;
    found.reserve(pageIDs.size());
    for (const auto& pageID : pageIDs) found.emplace(pageID, PageRowFields{});
    const auto take = [&](std::string_view pageID, std::optional<std::string_view> mediaBox,
                          std::optional<int32_t> rotation, std::optional<int32_t> pageNoInFile) {
        const auto entry = found.find(pageID);
        if (entry == found.end()) return;
        PageRowFields& page = entry->second;
        // Starts afresh for each row, so that a newer row without a box does not keep the box of
        // an older one.
        page = PageRowFields{};
        page.hasRow = true;
        page.pageNoInFile = pageNoInFile.value_or(-1);
        // Box and rotation are taken together or not at all. A row lacking either is left with the
        // zero box, which cachePageMediabox takes as the sign to ask the engine.
        if (mediaBox && rotation) {
            page.box = graphics::rectFromString(*mediaBox);
            page.rotation = *rotation;
        }
    };
    // Rows come oldest first, so the newest row of an id wins.
    const bool scanned = databaseAccessor_->scanPageBoxes([&](const ZELDatabaseAccessor::PageBoxFields& row) {
        take(row.pageID, row.mediaBox, row.rotation, row.pageNoInFile);
    });
    // A scan that failed may have delivered some rows already, so all entries are reset before the
    // rows are read as objects instead.
    if (!scanned) {
        for (auto& [id, page] : found) page = PageRowFields{};
        for (const auto& row : databaseAccessor_->cachePagesWithPageIDs(pageIDs)) {
            const auto id = row->pageID();
            if (!id) continue;
            const auto mediaBox = row->mediaBox();
            const auto rotation = row->rotation();
            take(id->value(), mediaBox ? std::optional<std::string_view>(mediaBox->value()) : std::nullopt,
                 rotation ? std::optional<int32_t>(rotation->intValue()) : std::nullopt,
                 row->intForKey("pageNoInFile", -1));
        }
    }
    return found;
}

// Results are indexed from first, not from the start of the list. With five ids, first 3 and count
// 4, positions 3 and 4 are looked up and the entries for 5 and 6 stay -1. A negative count gives
// an empty result.
std::vector<int> ZELPDFDocument::pageNosInFile(const std::vector<std::string>& pageIDs, int first, int count) {
    std::vector<int> inFile(std::size_t(std::max(0, count)), -1);
    const auto rows = pageRowFields(pageIDs);
    for (int i = 0; i < count; ++i) {
        const int position = first + i;
        if (position < 0 || position >= int(pageIDs.size())) continue;
        const auto row = rows.find(pageIDs[std::size_t(position)]);
        if (row != rows.end() && row->second.hasRow) inFile[std::size_t(i)] = row->second.pageNoInFile;
    }
    return inFile;
}

// Runs with pagesMutex_ held by pageMediaBox, so nothing called from here may take that lock;
// pageRowFields is given the list directly for this reason.
void ZELPDFDocument::cachePageMediabox() {
    if (pageMediabox_) return;
    // What the newest row of each listed page gives; the ids point into pageArray_.
    auto found = pageRowFields(pageArray_);

    std::vector<graphics::Rect> boxes;
    boxes.reserve(pageArray_.size());
    for (const auto& pageID : pageArray_) {
        PageRowFields& page = found[pageID];
        // Only a row that names a page of the file can be completed from the engine. What is found
        // is written back to the row, so a later build need not ask again.
        if (page.hasRow && page.box == graphics::Rect::zero() && page.pageNoInFile >= 0) {
            page.box = engine_->pageMediaBox(page.pageNoInFile);
            page.rotation = engine_->pageRotate(page.pageNoInFile);
            // Saved with the context's next save.
            if (const auto row = databaseAccessor_->cachePageWithPageID(pageID)) {
                row->setMediaBox(graphics::toString(page.box));
                row->setRotation(page.rotation);
            }
        }
        // The exchange is done on a copy; the row keeps the box as the page has it, with the
        // rotation beside it. A box of 612 by 792 turned by 90 is shown as 792 by 612.
        graphics::Rect box = page.box;
        if (page.rotation == 90 || page.rotation == 270) std::swap(box.size.width, box.size.height);
        // Every id adds one box, with or without a row, so the index of a box stays equal to the
        // page's position.
        boxes.push_back(box);
    }
    pageMediabox_ = std::move(boxes);
}

// Reads pageArray_ without locking, so the caller must hold pagesMutex_. An id without a row has
// no entry, and a lookup has to allow for that.
std::unordered_map<std::string, std::shared_ptr<ZELEntityPage>> ZELPDFDocument::prepagePageMapping() const {
    std::unordered_map<std::string, std::shared_ptr<ZELEntityPage>> mapping;
    // Rows come oldest first, so the newest row of an id wins.
    for (auto& row : databaseAccessor_->cachePagesWithPageIDs(pageArray_))
        if (auto id = row->pageID()) mapping[id->value()] = std::move(row);
    return mapping;
}

// Only a positive length is kept; 0 or less is returned but asked for again next time. Two threads
// may both ask the engine on first use, and the atomic makes the later store harmless when they
// get the same number.
int ZELPDFDocument::xrefLength() {
    if (const int kept = xrefLength_.load(); kept > 0) return kept;
    const int length = engine_->documentXRefEntryLength();
    xrefLength_ = length;
    return length;
}

void ZELPDFDocument::updateModifiedDateForDocument() {
    std::error_code error;
    const auto folder = std::filesystem::path(filePath_).parent_path();
    // The overload with an error code does not throw when the date cannot be set, and the code is
    // then left unread.
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now(), error);
}

void ZELPDFDocument::markFirstPageChanged() {
    foundation::NotificationCenter::defaultCenter().postNotificationName(kFirstPageChangedNotification, this);
}

// For "/books/a.pdf" the folder is "/books/a/Resource". An alternative path is returned as given,
// without a check that it exists. A failure to make the folder is not reported, so the path alone
// does not prove that it is there.
std::string ZELPDFDocument::resourcePath() {
    if (!alternativeResourcePath_.empty()) return alternativeResourcePath_;
    const auto path = (std::filesystem::path(filePath_).replace_extension() / "Resource").string();
    if (!foundation::isDirectoryAtPath(path)) foundation::createDirectoryAtPath(path, true);
    return path;
}

std::unique_ptr<ZELTextSelection> ZELPDFDocument::newTextSelection() {
    return std::make_unique<ZELTextSelection>(engine_.get());
}

bool ZELPDFDocument::hasSelection() const { return textSelection_ && textSelection_->selectionResult().len > 0; }

void ZELPDFDocument::clearSelection() {
    if (!textSelection_) return;
    // Asked before clearing, since afterwards the answer would be no and the notification would
    // not be sent.
    const bool hadSelection = hasSelection();
    // A start left by a press that selected nothing goes too.
    textSelection_->clearSelection();
    if (hadSelection)
        foundation::NotificationCenter::defaultCenter().postNotificationName(kSelectionChangeNotification, this);
}
