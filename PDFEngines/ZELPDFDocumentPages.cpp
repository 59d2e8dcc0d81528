// Editing the virtual page list: inserting, deleting and moving pages. The file is never
// touched; the list, the rows and the display boxes change together.
#include "PDFEngines/ZELDisplayEngine.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "ZUDLib/Common/ZUDAppHelper.h"
#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "store/ZELDatabaseAccessor.h"

namespace {

// The size test has to come first: with a text shorter than the suffix the unsigned subtraction
// would wrap and compare would throw. The match is exact, so letter case counts.
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The box as displayed: width and height exchanged for a quarter turn.
graphics::Rect displayBox(graphics::Rect box, int rotation) {
    // Only 90 and 270 swap the sides, so 612 x 792 at 90 becomes 792 x 612. The origin stays as it
    // was, and any other value returns the box unchanged.
    if (rotation == 90 || rotation == 270) std::swap(box.size.width, box.size.height);
    return box;
}

}  // namespace

// A name that is not a plain file name gives an empty path, so no name with a directory part
// reaches the resource lookup.
std::string ZELPDFDocument::backgroundResourcePath(const std::string& name) {
    if (!foundation::isPlainFileName(name)) return {};
    return ZUDAppHelper::pathForResource(name);
}

// The new page takes box and rotation from the page before it, unless the background is a readable
// PDF. Null comes back before the list changes if that page does not load or no row can be made.
std::shared_ptr<ZELPDFPage> ZELPDFDocument::insertNewPageAfter(int pageNo, const std::string& background) {
    const auto before = loadPage(pageNo);
    if (!before) return nullptr;
    const int position = pageNo + 1;
    const auto row = databaseAccessor_->insertNewPageForFileAtPageNo(position);
    if (!row) return nullptr;

    graphics::Rect box = before->pageMediabox();
    float rotation = before->pageRotate();
    // The name is stored and later resolved again: only plain names are taken.
    if (foundation::isPlainFileName(background)) {
        const std::string path = backgroundResourcePath(background);
        if (endsWith(path, "pdf")) {
            ZELDisplayEngine paper(path);
            // A locked, invalid or empty paper file leaves the neighbour's box and rotation in
            // force; otherwise its first page decides both.
            if (paper.isValidPDFFile() && !paper.isLocked() && paper.pageCount() > 0) {
                box = paper.pageMediaBox(0);
                rotation = float(paper.pageRotate(0));
            }
        }
        auto metadata = foundation::Dictionary::make({{kBackgroundPagePathKey, foundation::str(background)}});
        if (auto json = foundation::jsonStringFromObject(metadata)) row->setMetadata(*json);
    }
    // A negative number marks a page with no counterpart in the file; text search, for one,
    // returns no hits for it.
    row->setPageNoInFile(-1);
    // The row keeps the unrotated box with the rotation beside it, while pageMediabox_ holds the
    // box already turned.
    row->setMediaBox(graphics::toString(box));
    row->setValue(foundation::Number::numberWithFloat(rotation), "rotation");
    // The current length serves as the object number, so the length must grow only afterwards: at
    // 120 the page gets 120 and the length becomes 121.
    row->setNum(xrefLength());
    row->setGen(0);

    const std::string pageID = row->pageID() ? row->pageID()->value() : std::string();
    {
        std::lock_guard lock(pagesMutex_);
        // Clamping keeps the iterators valid; a position past the end appends.
        const std::size_t at = std::min(std::size_t(position), pageArray_.size());
        // Boxes not built yet are built later from the rows.
        if (pageMediabox_ && pageMediabox_->size() == pageArray_.size())
            pageMediabox_->insert(pageMediabox_->begin() + std::ptrdiff_t(at), displayBox(box, int(rotation)));
        else
            pageMediabox_.reset();
        // The list grows only after the boxes are handled, because the size comparison above needs
        // both at their old length.
        pageArray_.insert(pageArray_.begin() + std::ptrdiff_t(at), pageID);
    }
    placeLivePages();
    updatePageArrayInDatabase();
    resizeXRefLength(xrefLength() + 1);
    databaseAccessor_->saveContext();
    // With position 3, a bookmark on page 2 stays and one on page 3 moves to 4.
    followPagesInBookmarks([position](int p) { return p >= position ? p + 1 : p; });

    // Loading waits until the list holds the new id, since before that this position named the
    // following page.
    auto page = loadPage(position);
    updateModifiedDateForDocument();
    foundation::NotificationCenter::defaultCenter().postNotificationName(kPageCountChangeNotification, this);
    return page;
}

void ZELPDFDocument::deletePage(int pageNo) {
    const auto row = entityPageWithPageNo(pageNo);
    if (!row) return;
    databaseAccessor_->deletePage(row);
    {
        std::lock_guard lock(pagesMutex_);
        if (pageNo >= int(pageArray_.size())) return;
        if (pageMediabox_ && pageMediabox_->size() == pageArray_.size())
            pageMediabox_->erase(pageMediabox_->begin() + pageNo);
        else
            pageMediabox_.reset();
        pageArray_.erase(pageArray_.begin() + pageNo);
    }
    placeLivePages();
    updatePageArrayInDatabase();
    databaseAccessor_->saveContext();
    // Deleting page 3 turns bookmark page 3 into -1 and 4 into 3, while 2 stays.
    followPagesInBookmarks([pageNo](int p) { return p == pageNo ? -1 : p > pageNo ? p - 1 : p; });

    // Deleting position 0 brings another page to the front, so what depends on the first page must
    // be told.
    if (pageNo == 0) {
        markFirstPageChanged();
        foundation::UserDefaults::standardUserDefaults().setObject(foundation::str("1"),
                                                                   settings::kHOMEVIEW_UPDATE_MODIFI_TIME);
    }
    updateModifiedDateForDocument();
    foundation::NotificationCenter::defaultCenter().postNotificationName(kPageCountChangeNotification, this);
}

// Moves one page; equal or out-of-range positions change nothing. For A B C D, from 0 to 2 gives B
// C A D.
void ZELPDFDocument::pushPagesFrom(int from, int to) {
    if (from == to) return;
    {
        std::lock_guard lock(pagesMutex_);
        const int count = int(pageArray_.size());
        if (from < 0 || from >= count || to < 0 || to >= count) return;
        // `to` counts in the list without the moved page.
        std::string pageID = std::move(pageArray_[std::size_t(from)]);
        pageArray_.erase(pageArray_.begin() + from);
        // After the erase the list has count - 1 entries, so the highest allowed `to` is exactly
        // its end and appends.
        pageArray_.insert(pageArray_.begin() + to, std::move(pageID));
        if (pageMediabox_ && int(pageMediabox_->size()) == count) {
            const graphics::Rect box = (*pageMediabox_)[std::size_t(from)];
            pageMediabox_->erase(pageMediabox_->begin() + from);
            pageMediabox_->insert(pageMediabox_->begin() + to, box);
        } else {
            pageMediabox_.reset();
        }
    }
    placeLivePages();
    updatePageArrayInDatabase();
    databaseAccessor_->saveContext();
    // Only pages between the two positions shift, by one towards the gap: for 0 to 2, page 0
    // becomes 2, 1 becomes 0, 2 becomes 1 and 3 stays.
    followPagesInBookmarks([from, to](int p) {
        if (p == from) return to;
        if (from < to && p > from && p <= to) return p - 1;
        if (to < from && p >= to && p < from) return p + 1;
        return p;
    });

    if (from == 0 || to == 0) markFirstPageChanged();
    updateModifiedDateForDocument();
    foundation::NotificationCenter::defaultCenter().postNotificationName(kPageCountChangeNotification, this);
}
