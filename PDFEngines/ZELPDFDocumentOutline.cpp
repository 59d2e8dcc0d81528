// The document's outline, bookmarks, document scripts, object look-ups and link targets.
#include <algorithm>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "forms/links/ZELLinkActionGoTo.h"
#include "forms/links/ZELLinkDest.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/UTF8.h"
#include "platform/foundation/Values.h"
#include "store/ZELDatabaseAccessor.h"
#include "viewer/outline/ZELOutline.h"

namespace {

// Keeps the outline and the bookmarks as archived trees in named database rows, gathers the
// document's JavaScript, and resolves link targets to positions in the current page list. Both
// trees are written through storeOutline, which replaces or inserts the row and saves the context,
// and read back through outlineFromAttribute. The outline falls back to the engine's tree when it
// has no row, while bookmarks come from their row alone. Link look-ups narrow step by step, from
// action to destination to page reference to page id, whose index in pageArray_ is the answer.
foundation::DatePtr referenceDate() { return foundation::Date::dateWithTimeIntervalSinceReferenceDate(0); }

// Stored trees are Base64 text of a keyed archive, in lines of 64 characters with CR LF.
std::optional<std::string> archivedText(const std::shared_ptr<ZELOutline>& outline) {
    const auto data = foundation::KeyedArchiver::archivedDataWithRootObject(outline);
    if (!data) return std::nullopt;
    return foundation::base64EncodeCRLFLines(data->bytes(), 64);
}

std::shared_ptr<ZELOutline> outlineFromText(const std::string& text) {
    // The unarchiver can rebuild the tree's classes by name once they are registered, so this
    // precedes decoding.
    ZELOutline::registerArchiveClasses();
    const auto data = foundation::Data::make(foundation::base64Decode(text));
    return std::dynamic_pointer_cast<ZELOutline>(foundation::KeyedUnarchiver::unarchiveObjectWithData(*data));
}

// A row made here carries the reference date as both dates.
void insertAttribute(const std::shared_ptr<data::Context>& context, const char* name, const std::string& value) {
    auto row = std::dynamic_pointer_cast<ZELEntityAttribute>(context->insertNewObject(ZELEntityAttribute::kEntityName));
    if (!row) return;
    row->setName(name);
    row->setValue(value);
    row->setCreatedDate(referenceDate());
    row->setUpdatedDate(referenceDate());
}

}  // namespace

// Null means either no row or a row that does not decode; loadOutline looks for the row itself to
// tell the two apart.
std::shared_ptr<ZELOutline> ZELPDFDocument::outlineFromAttribute(const char* name) {
    const auto row = databaseAccessor_->fileAttributeWithName(name);
    const auto value = row ? row->value() : nullptr;
    return value ? outlineFromText(value->value()) : nullptr;
}

std::shared_ptr<ZELOutline> ZELPDFDocument::loadOutline() {
    if (databaseAccessor_->fileAttributeWithName(kOutlineAttributeName)) {
        // A row that does not decode leaves the tree read before.
        if (auto stored = outlineFromAttribute(kOutlineAttributeName)) outlines_ = std::move(stored);
        return outlines_;
    }
    // Without a row, a tree already in memory wins over the engine's. The row made next is filled
    // from the engine's outline, not from outlines_.
    if (!outlines_) outlines_ = engine_->loadOutline();
    cacheOutLineInDatabase();
    return outlines_;
}

void ZELPDFDocument::cacheOutLineInDatabase() {
    // An existing row may hold an edited outline, so it is left as it is.
    if (databaseAccessor_->fileAttributeWithName(kOutlineAttributeName)) return;
    const auto outline = engine_->loadOutline();
    if (!outline) return;
    if (auto text = archivedText(outline)) insertAttribute(databaseAccessor_->context(), kOutlineAttributeName, *text);
}

// Returns false when the tree cannot be archived, leaving the row untouched, or when the save
// fails. An existing row keeps its created date.
bool ZELPDFDocument::storeOutline(const char* name, const std::shared_ptr<ZELOutline>& outline) {
    const auto text = archivedText(outline);
    if (!text) return false;
    if (auto row = databaseAccessor_->fileAttributeWithName(name)) {
        row->setValue(*text);
        row->setUpdatedDate(referenceDate());
    } else {
        insertAttribute(databaseAccessor_->context(), name, *text);
    }
    return databaseAccessor_->saveContext();
}

bool ZELPDFDocument::updateOutline(const std::shared_ptr<ZELOutline>& outline) {
    // The kept tree stays; the next loadOutline reads the row.
    return storeOutline(kOutlineAttributeName, outline);
}

std::shared_ptr<ZELOutline> ZELPDFDocument::loadBookmark() { return outlineFromAttribute(kBookmarkAttributeName); }

bool ZELPDFDocument::updateBookmark(const std::shared_ptr<ZELOutline>& bookmark) {
    return storeOutline(kBookmarkAttributeName, bookmark);
}

namespace {

// Moves each destination by position to its page's new position and drops the items whose page
// is gone, their children in their place; true when anything changed.
bool followPages(ZELOutlineItem::Items& items, const ZELOutlineItem::ItemPtr& parent,
                 const std::function<int(int)>& newPosition) {
    bool changed = false;
    ZELOutlineItem::Items kept;
    for (const auto& item : items) {
        if (!item) continue;
        auto kids = item->kids();
        // Kids are handled before their parent, so those that move up when the parent is dropped
        // already have their new positions. Say page 3 is deleted: an item at 3 with a kid at 5
        // first has the kid set to 4, then is dropped, and the kid takes its place in the list.
        if (followPages(kids, item, newPosition)) {
            item->setKids(kids);
            changed = true;
        }
        const auto goTo = std::dynamic_pointer_cast<ZELLinkActionGoTo>(item->action());
        const auto& dest = goTo && !goTo->namedDest() ? goTo->linkDest() : nullptr;
        // Only a destination given by position is mapped. Named destinations and page references
        // do not depend on the order of pages, so their items are kept; the 0 is a filler that the
        // next test never compares.
        const int moved = dest && !dest->isPageRef() ? newPosition(dest->pageNo()) : 0;
        if (!dest || dest->isPageRef() || moved == dest->pageNo()) {
            kept.push_back(item);
            continue;
        }
        changed = true;
        // A negative position means that the page is gone.
        if (moved >= 0) {
            dest->setPageNo(moved);
            kept.push_back(item);
            continue;
        }
        for (const auto& kid : item->kids()) {
            // The kid would otherwise still name the dropped item as its parent; at the top level
            // the new parent is null.
            kid->setParent(parent);
            kept.push_back(kid);
        }
    }
    // The caller's list is replaced only on a real change, so null entries skipped above do not
    // count as one by themselves.
    if (changed) items = std::move(kept);
    return changed;
}

}  // namespace

// newPosition takes an old page position and returns the new one, or a negative number for a
// removed page. The row is rewritten only when some item moved or was dropped.
void ZELPDFDocument::followPagesInBookmarks(const std::function<int(int)>& newPosition) {
    const auto bookmarks = loadBookmark();
    if (!bookmarks) return;
    auto items = bookmarks->items();
    if (!followPages(items, nullptr, newPosition)) return;
    bookmarks->setItems(std::move(items));
    storeOutline(kBookmarkAttributeName, bookmarks);
}

foundation::ObjectPtr ZELPDFDocument::fetchObjectWithNum(int num, int gen) {
    return fetchObjectWithNum(num, gen, false);
}

foundation::ObjectPtr ZELPDFDocument::fetchObjectWithNum(int num, int gen, bool recursion) {
    return engine_->fetchObjectWithNum(num, gen, recursion);
}

std::string ZELPDFDocument::namedJavaScript() {
    std::string scripts;
    const auto catalog = engine_->getCatalog();
    foundation::ObjectPtr names = catalog ? catalog->objectForKey("Names") : nullptr;
    if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(names)) names = fetchObjectWithNum(ref->num(), ref->gen());
    const auto namesDict = foundation::cast<foundation::Dictionary>(names);
    foundation::ObjectPtr tree = namesDict ? namesDict->objectForKey("JavaScript") : nullptr;
    if (auto ref = std::dynamic_pointer_cast<ZELIndirectObject>(tree)) tree = fetchObjectWithNum(ref->num(), ref->gen(), true);
    const auto root = foundation::cast<foundation::Dictionary>(tree);
    const auto entries = root ? root->objectForKeyAs<foundation::Array>("Names") : nullptr;
    if (!entries) return scripts;

    // Only the root's own names: kids are not followed.
    for (const auto& element : *entries) {
        // A name tree's array alternates names and values, so the name strings fail this cast and
        // are passed over.
        const auto action = foundation::cast<foundation::Dictionary>(element);
        const std::string* type = action ? action->textForKey("S") : nullptr;
        if (!type || *type != "JavaScript") continue;
        const auto js = action->objectForKey("JS");
        if (auto stream = std::dynamic_pointer_cast<ZELStreamObject>(js)) {
            // The script's bytes are loaded through the engine by object number, not taken from
            // the stream object found in the action.
            const auto loaded = engine_->loadStreamDataWithNum(stream->num(), stream->gen());
            const auto data = loaded ? loaded->streamData() : nullptr;
            // A script that is not UTF-8 text is left out rather than run garbled.
            if (!data || !foundation::isValidUTF8(data->view())) continue;
            scripts.append(data->view());
        } else if (const std::string* text = foundation::textOf(js)) {
            scripts += *text;
        } else {
            continue;
        }
        // The line break keeps a script ending in a line comment from swallowing the next one:
        // "a()" and "b()" become "a() \nb() \n".
        scripts += " \n";
    }
    return scripts;
}

int ZELPDFDocument::lookupPageNoFromLinkAction(const std::shared_ptr<ZELLinkActionGoTo>& action) {
    if (!action) return -1;
    // A named destination takes precedence over an explicit one; a name that resolves to nothing
    // ends as -1 in the next call.
    const auto dest = action->namedDest() ? lookupDestName(*action->namedDest()) : action->linkDest();
    return lookupPageByLinkDes(dest);
}

std::shared_ptr<ZELLinkDest> ZELPDFDocument::lookupDestName(const std::string& name) {
    return engine_->lookupDestName(name);
}

int ZELPDFDocument::lookupPageByLinkDes(const std::shared_ptr<ZELLinkDest>& dest) {
    if (!dest) return -1;
    if (dest->isPageRef()) return lookupPageNumberFromPageRef(dest->pageRef());
    // A position is returned as stored, without a check against the number of pages.
    return dest->pageNo();
}

int ZELPDFDocument::lookupPageNumberFromPageRef(const std::shared_ptr<ZELIndirectObject>& pageRef) {
    // Object 0 is never a page; rows of pages the file could not give carry it as their number.
    if (!pageRef || pageRef->num() <= 0) return kNotFound;
    std::string pageID;
    // Numbers below the file's cross-reference length belong to objects of the file, and others to
    // pages added since, whose object id is itself the page id. With a length of 120, object 45 is
    // looked up by its row, while object 130 is matched by its id.
    if (pageRef->num() < xrefLength()) {
        // A page of the file is found by its row, wherever the list now holds it.
        const auto row = databaseAccessor_->cachePageForNum(pageRef->num(), pageRef->gen());
        const auto id = row ? row->pageID() : nullptr;
        if (id) pageID = id->value();
    } else {
        pageID = pageRef->objectID();
    }
    // Covers a page without a row and a reference without an id.
    if (pageID.empty()) return kNotFound;
    // The lock covers just the search, after the database look-up is done. The result is the
    // zero-based place in the current order, so the third id gives 2, and a page no longer in the
    // list gives kNotFound.
    std::lock_guard lock(pagesMutex_);
    const auto found = std::find(pageArray_.begin(), pageArray_.end(), pageID);
    return found == pageArray_.end() ? kNotFound : int(found - pageArray_.begin());
}
