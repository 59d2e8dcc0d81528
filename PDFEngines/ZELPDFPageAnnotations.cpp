// The page's annotations with their rows, hit tests, streams and form widgets.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELBaseObject.h"
#include "PDFEngines/model/ZELIndirectObject.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "app/util/Util.h"
#include "components/pdfrenderer/AnnotationKinds.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFColorValues.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Path.h"
#include "platform/icloud/Ubiquity.h"
#include "store/ZELDatabaseAccessor.h"

namespace {

// Touches this far outside an annotation's Rect may still hit it.
constexpr float kHitSlop = 30;

// Matches by shared pointer, not by objectID: another annotation object made from the same row is
// not found, so callers must pass the object this page handed out.
bool contains(const ZELPDFPage::AnnotationList& list, const ZELPDFAnnotationPtr& annotation) {
    return std::find(list.begin(), list.end(), annotation) != list.end();
}

// Compares by pointer as contains does; an annotation that is not in the list leaves the list as
// it was, so callers need not test first.
void erase(ZELPDFPage::AnnotationList& list, const ZELPDFAnnotationPtr& annotation) {
    list.erase(std::remove(list.begin(), list.end(), annotation), list.end());
}

// Loading, adding and removing share this test, so that an annotation is taken out of the same
// list it was put into.
bool isMarkupKind(const ZELPDFAnnotation& annotation) {
    return annotation.isMarkupAnnotation() || annotation.isInkHighlighterAnnotation();
}

// A FreeText whose text colour (DA) equals its C colour is drawn without a border.
void clearFreeTextBorderWhenSameColour(ZELPDFAnnotation& annotation) {
    if (annotation.type() != ZELPDFAnnotationTypeFreeText) return;
    const auto c = foundation::cast<foundation::Array>(annotation.objectForKey("C"));
    const auto da = foundation::cast<foundation::String>(annotation.objectForKey("DA"));
    // Without a C colour there is no border to clear, and without a DA string there is nothing to
    // compare it with; an annotation already cleared has an empty C and stops here too.
    if (!c || c->count() == 0 || !da) return;
    const auto fill = ZELUIColorFromPDFColorArray(c);
    if (!fill || *fill != ZELColorFromDAString(da->value())) return;
    // The file's appearance stays: the file draws it as it is.
    const auto appearance = annotation.objectForKey("AP");
    // The AP is read before C changes and put back afterwards, because setObject on a free text
    // may drop the AP as a side effect. An empty array, unlike a removed key, still leaves a C
    // entry behind.
    annotation.setObject(foundation::Array::make(), "C");
    if (appearance) annotation.setObject(appearance, "AP");
}

foundation::DictionaryPtr pageUserInfo(int pageNumber) {
    return foundation::Dictionary::make({{"page", foundation::integer(pageNumber)}});
}

// The document is the sender, so an observer can listen to one open document and read the page
// from userInfo.
void post(const char* name, ZELPDFDocument* document, foundation::DictionaryPtr userInfo = nullptr) {
    foundation::NotificationCenter::defaultCenter().postNotificationName(name, document, std::move(userInfo));
}

// A single path component, not "." or "..".
bool isSingleComponent(const std::string& name) {
    // "photo.png" passes, while "a/photo.png" and the empty name fail. A NUL is refused because a
    // C file call would end the path there and open a different name.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::shared_ptr<ZELStreamObject> unarchiveStream(const foundation::DataPtr& data) {
    if (!data) return nullptr;
    // The archived classes must be registered before decoding, otherwise the unarchiver could not
    // map the class names in the data to types. Data whose root is not a stream gives null.
    ZELBaseObject::registerArchivedClasses();
    return foundation::cast<ZELStreamObject>(foundation::KeyedUnarchiver::unarchiveObjectWithData(*data));
}

}  // namespace

ZELPDFPage::~ZELPDFPage() = default;

// Never destroyed: pages are still read by work that runs on while the process exits.
const std::vector<std::string>& ZELPDFPage::supportedAnnots() { return pdfrenderer::programAnnotationKinds(); }

// --- loading ---

void ZELPDFPage::loadAnnotationsAndCache(bool cache) {
    // A quick way out for the usual case. The test is repeated once the reader locks are held,
    // since another thread may have finished the load while this one waited, and again under
    // lock_.
    if (loaded_) return;
    Lists lists;
    {
        // One reader of the page at a time, whichever object stands for it; the database and the
        // engine are read without the page's lock, which is taken only to put the lists in place.
        const auto owner = pageID_.empty() ? nullptr : document();
        // Declared outside the if so that the lock lasts to the end of the block. The order is the
        // document's lock for this page ID, then readMutex_; both are released before lock_ is
        // taken. A page without an ID or document has only its own readMutex_.
        std::unique_lock<std::mutex> page;
        if (owner) page = std::unique_lock(owner->firstLoadLock(pageID_));
        std::lock_guard read(readMutex_);
        if (loaded_) return;
        lists = readLists(cache);
    }
    std::lock_guard lock(lock_);
    // The reader locks are already released, so a second thread may have read lists of its own.
    // The first to arrive puts its lists in place and the later ones are dropped, so annotations
    // already handed out stay the ones in the lists.
    if (loaded_) return;
    // Merged rather than replaced: after a reload, a row the user has changed brings no file data,
    // but its entry from an earlier load remains and updateAnnotation can still compare with it.
    for (auto& [id, data] : lists.asInFile) asInFile_.insert_or_assign(id, std::move(data));
    lists_ = std::move(lists);
    // The page may have moved while its lists were read.
    for (const auto& annotation : lists_.all) annotation->setPageNo(pageNumber_);
    loaded_ = true;
}

// Takes the annotations from the page's rows when there are some, otherwise from the file, and
// sorts them into lists. It changes no list of the page itself; the caller puts the result in
// place under lock_.
ZELPDFPage::Lists ZELPDFPage::readLists(bool cache) {
    const auto owner = document();
    std::vector<std::shared_ptr<ZELIndirectObject>> objects;
    std::vector<foundation::DataPtr> asInFile;  // a row's data while it stands for the file's object
    bool hasRows = false;
    if (databaseAccessor_ && !pageID_.empty()) {
        for (const auto& row : databaseAccessor_->annotationForPage(pageID_)) {
            // Set before the row is decoded: even a row that yields no object shows that the page
            // was stored once, so the file must not be read over it.
            hasRows = true;
            if (auto object = row->indirectObject()) {
                objects.push_back(std::move(object));
                // Flag 1 is what the first load below gives to rows copied from the file, and
                // status 0 means the row was not changed since. Only then does the row's data
                // stand for the file's object.
                const bool unchanged = row->intForKey("flag") == 1 && row->intForKey("status") == 0;
                // Pushed together with the object, null included, so that index i means the same
                // annotation in both vectors.
                asInFile.push_back(unchanged ? row->data() : nullptr);
            }
        }
        // Rows the user removed still stand for the file's annotations: the file is not read again.
        if (!hasRows) hasRows = !databaseAccessor_->annotationForPage(pageID_, 1).empty();
    }
    auto* pdfEngine = owner ? owner->engine() : nullptr;
    bool store = false, rewritten = false;
    // When this is true, asInFile stays empty, so the loop below must test fromFile before it
    // indexes that vector.
    const bool fromFile = !hasRows && isPageInPDFFile() && pdfEngine;
    if (fromFile) {
        objects = pdfEngine->annotationsFromPage(pageNoInFile_);
        // A document that reads only leaves the first load to the package's reader.
        store = cache && databaseAccessor_ && !databaseAccessor_->readsOnly() && !pageID_.empty();
    }
    Lists lists;
    const int xref = owner ? owner->xrefLength() : 0;
    // Gives null when no shared_ptr owns the page, where shared_from_this would throw.
    const auto self = weak_from_this().lock();
    const auto now = foundation::Date::now();
    const auto& supported = supportedAnnots();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto annotation = ZELPDFAnnotation::makeWithAnnot(objects[i]);
        if (!annotation) continue;
        // Done before the data is cloned further down, so the stored row and the data remembered
        // as the file's both carry the cleared C.
        if (store) clearFreeTextBorderWhenSameColour(*annotation);
        annotation->setPage(self);
        annotation->setPageNo(pageNumber_);
        annotation->setDocument(owner);
        annotation->setEngine(pdfEngine);
        // With an xref length of 120, the numbers 1 to 119 count as objects of the file; 0 and 120
        // do not.
        annotation->setInPDFFile(annotation->num() >= 1 && annotation->num() < xref);
        if (annotation->type() == ZELPDFAnnotationTypeFreeText && annotation->isInPDFFile() && pdfEngine)
            annotation->setFileBoxStyle(pdfEngine->fileBoxStyle(objects[i]));
        if (annotation->isInPDFFile() && pdfEngine && annotation->objectForKey("AP"))
            annotation->setFileAppearanceBlends(pdfEngine->fileAppearanceBlends(objects[i]));
        // A changed free text of the file keeps the file's /AP only while it is the file's moved, a
        // square or a circle only while it has the file's style (ZELPDFAnnotation::setObject); a row
        // stored before that was kept whatever the change loses it here, and is written back.
        const bool shape =
            annotation->type() == ZELPDFAnnotationTypeSquare || annotation->type() == ZELPDFAnnotationTypeCircle;
        if (!fromFile && !asInFile[i] && (annotation->fileBoxStyle() || (shape && annotation->isInPDFFile())) &&
            annotation->objectForKey("AP") && pdfEngine && databaseAccessor_) {
            // The file's object is fetched afresh by number and generation, because the row holds
            // only the changed version and cannot tell what the appearance was drawn for.
            auto file = ZELPDFAnnotation::makeWithAnnot(ZELIndirectObject::make(
                annotation->num(), annotation->gen(),
                pdfEngine->fetchObjectWithNum(annotation->num(), annotation->gen(), true)));
            const auto fileData = file ? foundation::cast<foundation::Dictionary>(file->annotRef()->objectData()) : nullptr;
            // The stored row went through the same clearing at its first load; without it here, a
            // mere C difference would look like a change of the user's and cost the annotation its
            // AP.
            if (fileData) clearFreeTextBorderWhenSameColour(*file);
            // A file object that cannot be read counts as a mismatch: the AP cannot be shown to
            // fit, so it goes and the annotation is drawn from its own values.
            if (!fileData || !annotation->keepsFileAppearanceOf(*fileData)) {
                annotation->removeObjectForKey("AP");
                databaseAccessor_->updateAnnot(annotation->objectID(), annotation->cloneAnnotData(), pageID_);
                // The row has just been written with this removal, so the annotation must not
                // count as edited by the user.
                annotation->setHasChange(false);
                rewritten = true;
            }
        }
        // A fresh read clones the file's data; a stored row gives its own data while unchanged and
        // null once edited, and a null leaves the annotation unmarked.
        const auto data = fromFile ? annotation->cloneAnnotData() : asInFile[i];
        if (data) {
            annotation->setAsInFile(true);
            lists.asInFile.emplace(annotation->objectID(), data);
        }
        if (store) {
            if (auto row = databaseAccessor_->insertAnnotData(data, annotation->num(), annotation->gen(), pageID_)) {
                row->setAnnotID(annotation->objectID());
                // The index serves as seconds after the reference date, so the third annotation
                // gets 2 s. The created dates thus keep the file's order and lie far before those
                // of annotations the user adds later.
                row->setCreatedDate(foundation::Date::dateWithTimeIntervalSinceReferenceDate(double(i)));
                row->setAddedDate(now);
                row->setUpdatedDate(foundation::Date::dateWithTimeIntervalSinceReferenceDate(0));
                // The next load reads this flag, together with status 0, to recognise the row as
                // an unchanged copy of the file's object.
                row->setFlag(1);
            }
            annotation->setHasChange(false);
        }
        // Comes after the row is stored: a kind the program does not show still has its row, but
        // is left out of every list.
        if (std::find(supported.begin(), supported.end(), annotation->subtype()) == supported.end()) continue;
        lists.all.push_back(annotation);
        // The order of the tests matters: a reply goes to the comment list alone, even when its
        // kind would also fit a later branch. Here each annotation ends up in lists.all and
        // exactly one other list.
        if (annotation->isIRTAnnotation())
            lists.comment.push_back(annotation);
        else if (isMarkupKind(*annotation))
            lists.markup.push_back(annotation);
        else if (annotation->isWidget())
            lists.widget.push_back(annotation);
        else if (annotation->isLink())
            lists.link.push_back(annotation);
        else
            lists.graphic.push_back(annotation);
    }
    // One save covers all rows of the page. Both flags are set only where databaseAccessor_ was
    // tested, so it is not null here.
    if (store || rewritten) databaseAccessor_->saveContext();
    return lists;
}

void ZELPDFPage::changePageNumber(int pageNumber) {
    // The lock covers a load running at the same time: either that load has put its lists in place
    // and they are renumbered here, or it sees the new number when it does so.
    std::lock_guard lock(lock_);
    pageNumber_ = pageNumber;
    for (const auto& annotation : lists_.all) annotation->setPageNo(pageNumber);
}

// Forgets the loaded state but leaves the rows alone; the next call that loads builds the
// annotations again. Objects held from before then fail the pointer test in updateAnnotation and
// removeAnnotation, so callers must fetch them anew.
void ZELPDFPage::reloadAnnotations() {
    std::lock_guard lock(lock_);
    lists_.all.clear();
    lists_.comment.clear();
    lists_.graphic.clear();
    lists_.link.clear();
    lists_.widget.clear();
    loaded_ = false;
}

bool ZELPDFPage::isAnnotationsLoaded() const { return loaded_; }

ZELPDFPage::AnnotationList ZELPDFPage::annotations() {
    // Must run before the lock is taken, since a load takes lock_ itself. The list is returned as
    // a copy, so a caller can walk it while other threads add or remove annotations.
    loadAnnotations();
    std::lock_guard lock(lock_);
    return lists_.all;
}

ZELPDFPage::AnnotationList ZELPDFPage::markupAnnotations() {
    loadAnnotations();
    std::lock_guard lock(lock_);
    return lists_.markup;
}

ZELPDFPage::AnnotationList ZELPDFPage::graphicAnnotations() {
    loadAnnotations();
    std::lock_guard lock(lock_);
    return lists_.graphic;
}

ZELPDFPage::AnnotationList ZELPDFPage::widgetAnnotations() {
    loadAnnotations();
    std::lock_guard lock(lock_);
    return lists_.widget;
}

// Being const, this does not load: until some other call has loaded the page, the result is empty.
// annotationAtPoint loads first for this reason.
ZELPDFPage::AnnotationList ZELPDFPage::linkAnnotations() const {
    std::lock_guard lock(lock_);
    return lists_.link;
}

// Does not load either, so loadCommentForAnnotation finds no replies on a page that has not been
// loaded.
ZELPDFPage::AnnotationList ZELPDFPage::commentAnnotations() {
    std::lock_guard lock(lock_);
    return lists_.comment;
}

// --- editing ---

void ZELPDFPage::addAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) {
    const auto owner = document();
    // Without a document or database there is nowhere to keep the annotation, so it is not shown
    // in the lists either.
    if (!annotation || !owner || !databaseAccessor_) return;
    // The file's annotations become rows first, so that the new row does not stand for them.
    loadAnnotations();
    {
        std::lock_guard lock(lock_);
        annotation->setPage(weak_from_this().lock());
        annotation->setPageNo(pageNumber_);
        annotation->setDocument(owner);
        annotation->setEngine(owner->engine());
        // An empty ID marks an annotation that was never stored. It takes the next free object
        // number: with an xref length of 120 it becomes object 120, generation 0, and the length
        // grows to 121 so that the next new object gets 121. One that already has an ID keeps its
        // number.
        if (annotation->objectID().empty()) {
            annotation->setObjectID(foundation::newUUIDString());
            annotation->setNum(owner->xrefLength());
            annotation->setGen(0);
            owner->resizeXRefLength(owner->xrefLength() + 1);
        }
        // An annotation of the file brought back (an undone delete) takes its own row again, so
        // the export keeps its object instead of removing it.
        auto data = annotation->cloneAnnotData();
        // Tried before any insert, as a second row with the same ID would make the annotation load
        // twice.
        const auto restored = databaseAccessor_->restoreRemovedAnnot(annotation->objectID(), data, pageID_);
        // Status 0 on the restored row means its content is again that of the file; a new row
        // gives no such match and sets this to false.
        annotation->setAsInFile(restored && restored->intForKey("status") == 0);
        if (!restored)
            if (auto row = databaseAccessor_->insertAnnotData(std::move(data), annotation->num(), annotation->gen(), pageID_))
                row->setAnnotID(annotation->objectID());
        if (annotation->isIRTAnnotation()) lists_.comment.push_back(annotation);
        lists_.all.push_back(annotation);
        if (isMarkupKind(*annotation))
            lists_.markup.push_back(annotation);
        else if (annotation->isLink())
            lists_.link.push_back(annotation);
        else
            lists_.graphic.push_back(annotation);
    }
    // Written to the file before the call returns, as every other edit: nothing waits for a queue
    // the renders share, so a crash after the add keeps it.
    databaseAccessor_->saveContext();
    // Both marks are cleared only once the row is saved. With hasChange off, updateAnnotation
    // skips the annotation until it is edited again.
    annotation->setIsNew(false);
    annotation->setHasChange(false);
    if (pageNumber_ == 0) owner->markFirstPageChanged();
    // Posted after lock_ is released, because an observer may ask the page for its annotations at
    // once and that takes the lock.
    post(kAddAnnotationNotification, owner.get(), pageUserInfo(pageNumber_));
    owner->updateModifiedDateForDocument();
}

void ZELPDFPage::updateAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation, bool stampAuthorAndDate) {
    const auto owner = document();
    // An annotation without changes is left alone entirely: no new date, no save and no
    // notification.
    if (!annotation || !owner || !databaseAccessor_ || !annotation->hasChange()) return;
    {
        std::lock_guard lock(lock_);
        // Without this, an annotation removed meanwhile, or held from before a reload, could write
        // over the row of the current one.
        if (!contains(lists_.all, annotation)) return;
        if (stampAuthorAndDate) {
            // Author and date are set before the data is cloned below, so that they reach the row.
            annotation->setObject(foundation::str(Util::getAuthor()), "T");
            annotation->setObject(foundation::str(Util::PDFDateStringFromDate(*foundation::Date::now())), "M");
        }
        // The data under which the file's object was loaded goes along, so an edit that leads back
        // to it can be recognised: a row that comes back with status 0 stands for the file again.
        // Annotations that did not come from the file have no entry and pass null.
        const auto file = asInFile_.find(annotation->objectID());
        const auto row = databaseAccessor_->updateAnnot(annotation->objectID(), annotation->cloneAnnotData(), pageID_,
                                                        file == asInFile_.end() ? nullptr : file->second);
        annotation->setAsInFile(row && row->intForKey("status") == 0);
    }
    databaseAccessor_->saveContext();
    post(kAnnotationChangedNotification, owner.get(), pageUserInfo(pageNumber_));
    owner->updateModifiedDateForDocument();
    annotation->setHasChange(false);
    if (pageNumber_ == 0) owner->markFirstPageChanged();
}

void ZELPDFPage::removeAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) {
    const auto owner = document();
    if (!annotation || !owner || !databaseAccessor_) return;
    {
        std::lock_guard lock(lock_);
        // A second removal of the same annotation ends here, without another save or notification.
        if (!contains(lists_.all, annotation)) return;
        if (annotation->isIRTAnnotation()) erase(lists_.comment, annotation);
        // Removed by ID, while the in-memory lists are cleaned by pointer. Both happen under the
        // same lock, so no reader of the lists sees one without the other.
        databaseAccessor_->deletePageAnnotWithID(annotation->objectID(), pageID_);
        erase(lists_.all, annotation);
        // Follows the same tests as addAnnotation. A reply that came from a load sits in none of
        // these lists, and the erase then simply finds nothing.
        if (isMarkupKind(*annotation))
            erase(lists_.markup, annotation);
        else if (annotation->isLink())
            erase(lists_.link, annotation);
        else
            erase(lists_.graphic, annotation);
    }
    databaseAccessor_->saveContext();
    // Two notifications go out: observers of changes in general hear of the removal through the
    // first, those interested only in deletions through the second.
    post(kAnnotationChangedNotification, owner.get(), pageUserInfo(pageNumber_));
    post(kDeleteAnnotationNotification, owner.get(), pageUserInfo(pageNumber_));
    owner->updateModifiedDateForDocument();
    if (pageNumber_ == 0) owner->markFirstPageChanged();
}

// --- lookup ---

std::shared_ptr<ZELPDFAnnotation> ZELPDFPage::lookupAnnotation(const AnnotationList& list, graphics::Point point) {
    // Searched from the end, so where annotations overlap, the one later in the list wins.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const auto& annotation = *it;
        if (!annotation) continue;
        const graphics::Rect rect =
            ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect")));
        // A Rect may name its corners in either order, so it is standardized before growing; a
        // negative size would otherwise shrink. A Rect from 100 to 200 accepts points from 70 to
        // 230 here.
        const graphics::Rect grown = rect.standardized().inset(-kHitSlop, -kHitSlop);
        if (grown.isNull() || !grown.contains(point)) continue;
        // The grown Rect is only a cheap first filter. The drawer's hit path decides, so a point
        // inside the Rect but off the drawn shape falls through to the annotation below.
        const auto drawer = ZELDrawerFactory::drawerForAnnot(annotation);
        const auto path = drawer ? drawer->newHitPathRef() : nullptr;
        if (path && path->containsPoint(point, false)) return annotation;
    }
    return nullptr;
}

// Puts text notes and sounds at the end, where lookupAnnotation looks first, so a small icon on
// top of a large shape can be hit. Text, Square, Sound, Line becomes Square, Line, Text, Sound,
// and the Sound is tested first.
ZELPDFPage::AnnotationList ZELPDFPage::orderedGraphicAnnots() {
    AnnotationList ordered;
    AnnotationList last;
    for (const auto& annotation : graphicAnnotations()) {
        const auto type = annotation->type();
        (type == ZELPDFAnnotationTypeText || type == ZELPDFAnnotationTypeSound ? last : ordered).push_back(annotation);
    }
    ordered.insert(ordered.end(), last.begin(), last.end());
    return ordered;
}

std::shared_ptr<ZELPDFAnnotation> ZELPDFPage::annotationAtPoint(graphics::Point point) {
    loadAnnotations();
    // Links win over graphics and graphics over text markup, whatever their order on the page. The
    // widget and comment lists are not searched.
    if (auto hit = lookupAnnotation(linkAnnotations(), point)) return hit;
    if (auto hit = lookupAnnotation(orderedGraphicAnnots(), point)) return hit;
    return lookupAnnotation(markupAnnotations(), point);
}

ZELPDFPage::AnnotationList ZELPDFPage::loadCommentForAnnotation(const std::shared_ptr<ZELPDFAnnotation>& annotation) {
    // A copy, from which replies can be struck as they are found without touching the page's own
    // list.
    AnnotationList remaining = commentAnnotations();
    AnnotationList thread;
    if (!annotation || remaining.empty()) return thread;
    // Breadth by breadth: each reply is taken once, so a looping IRT chain ends.
    std::vector<std::string> parents{annotation->objectID()};
    while (!parents.empty() && !remaining.empty()) {
        std::vector<std::string> next;
        // With B replying to A and C replying to B, asking for A finds B in the first round and,
        // with B as the parent, C in the second.
        for (const auto& parentID : parents) {
            for (auto it = remaining.begin(); it != remaining.end();) {
                const auto irt = foundation::cast<ZELIndirectObject>((*it)->objectForKey("IRT"));
                // An empty parent ID is skipped, as it would otherwise match every IRT whose
                // object has no ID.
                if (irt && !parentID.empty() && irt->objectID() == parentID) {
                    thread.push_back(*it);
                    next.push_back((*it)->objectID());
                    it = remaining.erase(it);
                } else {
                    ++it;
                }
            }
        }
        parents = std::move(next);
    }
    auto creation = [](const ZELPDFAnnotationPtr& a) {
        // The date is compared as text, which follows time because PDF dates run from year down to
        // second; differing time zones are not evened out. A reply without a date sorts first.
        const auto text = foundation::cast<foundation::String>(a->objectForKey("CreationDate"));
        return text ? text->value() : std::string();
    };
    // Stable, so replies with equal dates keep the order in which they were found, a parent before
    // its own replies.
    std::stable_sort(thread.begin(), thread.end(),
                     [&](const auto& a, const auto& b) { return creation(a) < creation(b); });
    return thread;
}

// --- appearance ---

bool ZELPDFPage::drawFileAppearance(const ZELPDFAnnotation& annotation, graphics::Context& context) {
    auto* pdfEngine = engine();
    // Takes the page's number in the file, not pageNumber_, which changes when pages are moved.
    return pdfEngine && pdfEngine->renderFileAppearance(annotation.annotRef(), pageNoInFile_, context);
}

std::shared_ptr<graphics::Image> ZELPDFPage::extractImageDataFromAppearanceStream(const ZELPDFAnnotation& annotation,
                                                                                  float zoom) {
    return extractImageDataFromAppearanceStream(annotation, *this, zoom);
}

std::shared_ptr<graphics::Image> ZELPDFPage::extractImageDataFromAppearanceStream(const ZELPDFAnnotation& annotation,
                                                                                  const ZELPDFPage& page, float zoom) {
    // The engine is that of this page while the page number comes from the one passed in, so both
    // pages have to belong to the same file.
    auto* pdfEngine = engine();
    return pdfEngine ? pdfEngine->extractImageDataFromAppearanceStream(annotation.annotRef(), page.pageNoInFile(), zoom)
                     : nullptr;
}

// --- streams ---

foundation::DataPtr ZELPDFDocument::extractStreamData(const std::shared_ptr<ZELStreamObject>& stream) {
    if (!stream) return nullptr;
    // A stored row takes precedence over the file. If its data cannot be decoded the result is
    // null; the file is not tried instead.
    if (auto row = databaseAccessor_->pageStreamWithID(stream->objectID()); row && row->data()) {
        auto stored = unarchiveStream(row->data());
        return stored ? stored->streamData() : nullptr;
    }
    // Only numbers within the xref are asked of the engine.
    if (stream->num() >= 1 && stream->num() < xrefLength()) {
        auto loaded = engine_->loadStreamDataWithNum(stream->num(), stream->gen());
        return loaded ? loaded->streamData() : nullptr;
    }
    return nullptr;
}

namespace {

// Bounds both walks below. adopted keeps no record of visited objects, so for values that refer
// back to themselves this depth is what ends the recursion.
constexpr int kMaxCopyDepth = 64;

// Calls `visit` for every stream the value holds, through dictionaries, arrays and the data of
// indirect objects; each object once.
void forEachStream(const foundation::ObjectPtr& value, const std::function<void(ZELStreamObject&)>& visit,
                   std::set<const foundation::Object*>& seen, int depth) {
    // Annotations and their popups or pages can refer to each other, so an object already seen
    // ends the branch. The set holds bare pointers and is valid only while the walked value stays
    // alive.
    if (!value || depth > kMaxCopyDepth || !seen.insert(value.get()).second) return;
    // No else follows: a stream is an indirect object as well, and its dictionary is walked next
    // to reach the streams it names in turn.
    if (auto stream = std::dynamic_pointer_cast<ZELStreamObject>(value)) visit(*stream);
    if (auto indirect = std::dynamic_pointer_cast<ZELIndirectObject>(value)) {
        forEachStream(indirect->objectData(), visit, seen, depth + 1);
    } else if (auto dictionary = std::dynamic_pointer_cast<foundation::Dictionary>(value)) {
        for (const auto& [key, item] : *dictionary) forEachStream(item, visit, seen, depth + 1);
    } else if (auto array = std::dynamic_pointer_cast<foundation::Array>(value)) {
        for (const auto& item : *array) forEachStream(item, visit, seen, depth + 1);
    }
}

}  // namespace

// Fills in the bytes that streams of this document keep only in their rows. This has to come
// before adoptAnnotationOfAnotherDocument, which drops streams without bytes.
void ZELPDFDocument::holdStoredStreams(const ZELPDFAnnotation& annotation) {
    std::set<const foundation::Object*> seen;
    forEachStream(annotation.annotRef()->objectData(), [&](ZELStreamObject& stream) {
        // Bytes already held are kept. A stream without a usable row stays empty.
        if (stream.streamData()) return;
        if (auto row = databaseAccessor_->pageStreamWithID(stream.objectID()); row && row->data())
            if (auto stored = unarchiveStream(row->data())) stream.setStreamData(stored->streamData());
    }, seen, 0);
}

void ZELPDFDocument::downloadStreamFileIfNeeded(const std::string& path) {
    const auto status = icloud::itemStatus(path);
    if (!status || status->isDownloaded) return;
    // The empty coordinated read makes iCloud fetch the file and blocks until that is done. The
    // path is captured by value, since the queued block outlives this call.
    auto read = [path] {
        icloud::FileCoordinator coordinator;
        coordinator.coordinateReadingItemAtPath(path, [](const std::string&) {});
    };
    // The main thread must not wait for the network, so there the call returns before the file has
    // arrived; on other threads the file has been requested and waited for on return.
    if (foundation::RunLoop::isMainThread())
        foundation::globalQueue()->async(read);
    else
        read();
}

foundation::DataPtr ZELPDFPage::extractStreamData(const std::shared_ptr<ZELStreamObject>& stream) {
    const auto owner = document();
    return owner ? owner->extractStreamData(stream) : nullptr;
}

std::shared_ptr<ZELStreamObject> ZELPDFPage::extractStreamObject(const std::shared_ptr<ZELIndirectObject>& stream) {
    const auto owner = document();
    if (!stream || !owner) return nullptr;
    if (databaseAccessor_) {
        if (auto row = databaseAccessor_->pageStreamWithID(stream->objectID()); row && row->data()) {
            auto stored = unarchiveStream(row->data());
            // The row may come from another device: only a plain file name is looked up.
            if (!stored || !isSingleComponent(stored->streamFileName())) return nullptr;
            // The folder in the archive is the one it was stored with, possibly on another device;
            // this document's resource folder replaces it.
            stored->setStreamRelativePath(owner->resourcePath());
            return stored;
        }
    }
    auto* pdfEngine = owner->engine();
    auto extracted = pdfEngine ? pdfEngine->extractStreamDataWithNum(stream->num(), stream->gen()) : nullptr;
    // Only a stream the engine has put into a file is of use here, because callers work with its
    // path.
    return extracted && !extracted->streamFullPath().empty() ? extracted : nullptr;
}

std::string ZELPDFPage::extractStream(const std::shared_ptr<ZELStreamObject>& stream) {
    const auto extracted = extractStreamObject(stream);
    return extracted ? extracted->streamFullPath() : std::string();
}

namespace {

// Stores the stream as a new row of the page and saves; false when it cannot be archived.
bool storeStream(ZELDatabaseAccessor& accessor, ZELPDFDocument& document, const std::string& pageID,
                 const std::shared_ptr<ZELStreamObject>& stream) {
    // The stream must already have its number and ID, as both the archive and the row take them
    // from it.
    auto archive = foundation::KeyedArchiver::archivedDataWithRootObject(stream);
    if (!archive) return false;
    auto row = accessor.insertPageStreamWithData(std::move(archive), stream->num(), stream->gen(), pageID);
    if (!row) return false;
    row->setStreamID(stream->objectID());
    // The caller took the current xref length as the stream's number, so the length grows by one
    // only once the row exists. After a failure above, the next object uses the same number.
    document.resizeXRefLength(document.xrefLength() + 1);
    accessor.saveContext();
    return true;
}

}  // namespace

namespace {

// `value` as an annotation of this page may hold it: dictionaries and arrays the other document's
// file gave by reference held directly, streams that hold their bytes stored anew on `page`;
// null where it names what cannot come along (an object of that file not read with it).
foundation::ObjectPtr adopted(const foundation::ObjectPtr& value, ZELPDFPage& page, int depth) {
    // Null means "leave this out" to the callers: a dictionary then lacks the key, and an array
    // closes the gap and becomes shorter. Values nested deeper than the limit are left out too.
    if (!value || depth > kMaxCopyDepth) return nullptr;
    // Must come before the test for indirect objects, which a stream would also pass; it would
    // then be reduced to its dictionary and lose its bytes.
    if (auto stream = std::dynamic_pointer_cast<ZELStreamObject>(value)) {
        if (!stream->streamData()) return nullptr;
        // Streams named in the dictionary, such as images in an appearance's resources, are stored
        // first, so they take their object numbers before the stream that refers to them.
        auto dictionary = std::dynamic_pointer_cast<foundation::Dictionary>(adopted(stream->objectData(), page, depth + 1));
        return page.addStreamObjectWithData(stream->streamData(), dictionary ? dictionary : foundation::Dictionary::make());
    }
    // The number belongs to the other document and would name a different object here, so the
    // reference gives way to its content.
    if (auto indirect = std::dynamic_pointer_cast<ZELIndirectObject>(value)) return adopted(indirect->objectData(), page, depth + 1);
    if (auto dictionary = std::dynamic_pointer_cast<foundation::Dictionary>(value)) {
        auto out = foundation::Dictionary::make();
        for (const auto& [key, item] : *dictionary)
            if (auto kept = adopted(item, page, depth + 1)) out->setObject(kept, key);
        return out;
    }
    if (auto array = std::dynamic_pointer_cast<foundation::Array>(value)) {
        auto out = foundation::Array::make();
        for (const auto& item : *array)
            if (auto kept = adopted(item, page, depth + 1)) out->addObject(kept);
        return out;
    }
    return value;
}

}  // namespace

void ZELPDFPage::adoptAnnotationOfAnotherDocument(ZELPDFAnnotation& annotation) {
    const auto& object = annotation.annotRef();
    auto dictionary = object ? std::dynamic_pointer_cast<foundation::Dictionary>(adopted(object->objectData(), *this, 0)) : nullptr;
    // When nothing can be taken over, the annotation keeps its data as it was.
    if (!dictionary) return;
    // An appearance that lost its normal one is none: the drawer draws the annotation.
    const auto appearances = foundation::cast<foundation::Dictionary>(dictionary->objectForKey("AP"));
    if (appearances && !appearances->objectForKey("N")) dictionary->removeObjectForKey("AP");
    object->setObjectData(dictionary);
}

// Keeps the bytes in the page's row and returns a stream without them; extractStreamData fetches
// them by the stream's ID when they are needed.
std::shared_ptr<ZELStreamObject> ZELPDFPage::addStreamObjectWithData(
    const foundation::DataPtr& data, const std::shared_ptr<foundation::Dictionary>& streamDic) {
    const auto owner = document();
    if (!owner || !databaseAccessor_) return nullptr;
    auto stream = ZELStreamObject::make(owner->xrefLength(), 0, streamDic);
    stream->setObjectID(foundation::newUUIDString());
    // The bytes have to be in place while storeStream archives the stream, and are let go only
    // afterwards.
    stream->setStreamData(data);
    if (!storeStream(*databaseAccessor_, *owner, pageID_, stream)) return nullptr;
    stream->setStreamData(nullptr);  // the row keeps it
    return stream;
}

// The row records only the file's name and folder, not its bytes. extractStreamObject later looks
// for that name in the document's resource folder, so the file has to lie there and stay there.
std::shared_ptr<ZELStreamObject> ZELPDFPage::addStreamObjectWithDataAtPath(
    const std::string& path, const std::shared_ptr<foundation::Dictionary>& streamDic) {
    const auto owner = document();
    if (path.empty() || !owner || !databaseAccessor_) return nullptr;
    const std::filesystem::path filePath(path);
    const std::string name = filePath.filename().string();
    // A path ending in a slash has an empty file name and is refused, as is one ending in "..".
    if (!isSingleComponent(name)) return nullptr;
    auto stream = ZELStreamObject::make(owner->xrefLength(), 0, streamDic);
    stream->setObjectID(foundation::newUUIDString());
    stream->setStreamFileName(name);
    stream->setStreamRelativePath(filePath.parent_path().string());
    if (!storeStream(*databaseAccessor_, *owner, pageID_, stream)) return nullptr;
    return stream;
}

void ZELPDFPage::deleteStreamObject(const std::shared_ptr<ZELStreamObject>& stream) {
    // Only the row goes; a file that the stream names is not deleted here.
    if (!stream || !databaseAccessor_) return;
    databaseAccessor_->deletePageStreamWithID(stream->objectID());
    databaseAccessor_->saveContext();
}

std::shared_ptr<foundation::Dictionary> ZELPDFPage::soundDictionaryWithLength(int length, const std::string& encoding,
                                                                              int sampleRate) {
    // Describes one channel of 8 bits, so each sample takes one byte: a length of 16000 at a rate
    // of 8000 is two seconds of sound.
    return foundation::Dictionary::make({{"Type", ZELNameObject::make("Sound")},
                                         {"E", ZELNameObject::make(encoding)},
                                         {"C", foundation::integer(1)},
                                         {"B", foundation::integer(8)},
                                         {"Length", foundation::integer(length)},
                                         {"R", foundation::integer(sampleRate)}});
}

// --- form widgets ---

std::optional<ZELPDFPage::WidgetList> ZELPDFPage::getPageWidget() {
    // Widgets built once are shared by later callers, whose edits and modified marks live in these
    // very objects.
    if (auto built = builtPageWidget()) return built;
    loadAnnotations();
    AnnotationList annotations;
    {
        std::lock_guard lock(lock_);
        annotations = lists_.widget;
    }
    const auto owner = document();
    // This result is not remembered, so a later call tries again, for instance once the form can
    // be had.
    if (annotations.empty() || !owner) return std::nullopt;
    // The form is built (or waited for) without the page's lock.
    const auto form = owner->getAcroForm();
    if (!form) return std::nullopt;
    WidgetList widgets;
    for (const auto& annotation : annotations) {
        auto widget = form->findWidgetByIndirectObject(annotation->num(), annotation->gen());
        if (!widget) continue;
        // The form's widget takes over the data of the page's annotation, which may come from an
        // edited row.
        widget->mergeDataWithAnnot(annotation);
        widgets.push_back(std::move(widget));
    }
    std::lock_guard lock(lock_);
    // Another thread may have built its widgets while this one worked without the lock. The first
    // set is kept and returned to both, so that no edit lands in a set that
    // updateFormChangeIntoDatabase never sees.
    if (!formWidgets_) formWidgets_ = std::move(widgets);
    return formWidgets_;
}

// Never builds or waits; no value means that getPageWidget has not yet succeeded.
std::optional<ZELPDFPage::WidgetList> ZELPDFPage::builtPageWidget() const {
    std::lock_guard lock(lock_);
    return formWidgets_;
}

std::shared_ptr<ZELPDFFormWidgetProtocol> ZELPDFPage::getPageWidgetByWidgetObject(const foundation::ObjectPtr& object) {
    const auto reference = foundation::cast<ZELIndirectObject>(object);
    const auto widgets = getPageWidget();
    if (!reference || !widgets) return nullptr;
    for (const auto& widget : *widgets) {
        const auto annotation = widget ? widget->annot() : nullptr;
        if (annotation && annotation->num() == reference->num()) return widget;
    }
    return nullptr;
}

bool ZELPDFPage::updateFormChangeIntoDatabase() {
    std::optional<WidgetList> widgets;
    {
        std::lock_guard lock(lock_);
        // Reads what is built without building it: widgets nobody asked for cannot have been
        // modified.
        widgets = formWidgets_;
    }
    const auto owner = document();
    if (!widgets || !owner || !databaseAccessor_) return false;
    bool modified = false;
    for (const auto& widget : *widgets) {
        if (!widget || !widget->isModified()) continue;
        // Counts even when the annotation itself did not change, as the field's value may live in
        // the form and is written by updateAcroForm below.
        modified = true;
        const auto annotation = widget->annot();
        if (annotation && annotation->hasChange()) {
            databaseAccessor_->updateAnnot(annotation->objectID(), annotation->cloneAnnotData(), pageID_);
            // No file data was passed to updateAnnot for comparison, so the row counts as changed
            // from here on.
            annotation->setAsInFile(false);
            annotation->setHasChange(false);
        }
        widget->setModified(false);
    }
    if (!modified) return false;
    // Written to the file before the call returns, as every other edit: a kill after a field's
    // commit keeps it, and an export started next reads it.
    owner->updateAcroForm();
    databaseAccessor_->saveContext();
    return true;
}
