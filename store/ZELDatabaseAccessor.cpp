#include "store/ZELDatabaseAccessor.h"

#include "platform/foundation/UUID.h"
#include "platform/foundation/Values.h"

namespace {

constexpr int kRepairPasses = 5;
constexpr int32_t kRemoved = 1;  // status of a removed page, and of a removed annotation of the file
constexpr int32_t kChanged = 2;  // status of a changed annotation
constexpr int32_t kFromFile = 1;  // flag of an annotation row copied from the file

using Op = data::Comparison::Op;

data::Comparison equal(const char* key, foundation::ObjectPtr value) { return {key, Op::Equal, std::move(value)}; }
data::Comparison equal(const char* key, const std::string& value) { return equal(key, foundation::str(value)); }
data::Comparison equal(const char* key, int32_t value) { return equal(key, foundation::integer(value)); }

// The annotID, and the pageID when given.
std::vector<data::Comparison> annotOnPage(const std::string& annotID, const std::string& pageID) {
    std::vector<data::Comparison> predicate{equal("annotID", annotID)};
    if (!pageID.empty()) predicate.push_back(equal("pageID", pageID));
    return predicate;
}

}  // namespace

ZELDatabaseAccessor::ZELDatabaseAccessor(std::shared_ptr<data::Context> context)
    : context_(context), mainThreadContext_(std::move(context)) {}

ZELDatabaseAccessor::ZELDatabaseAccessor(std::shared_ptr<data::Context> context,
                                         std::shared_ptr<data::Context> mainThreadContext, Access access)
    : access_(access), context_(std::move(context)), mainThreadContext_(std::move(mainThreadContext)) {}

template <class Row>
std::vector<std::shared_ptr<Row>> ZELDatabaseAccessor::fetch(std::vector<data::Comparison> predicate,
                                                             std::vector<data::SortDescriptor> sort) {
    std::vector<std::shared_ptr<Row>> rows;
    if (!context_) return rows;
    auto found = context_->executeFetchRequest({Row::kEntityName, std::move(predicate), std::move(sort)});
    if (!found) return rows;
    for (auto& object : *found)
        if (auto row = std::dynamic_pointer_cast<Row>(object)) rows.push_back(std::move(row));
    return rows;
}

// Rows come in insertion order, so the last one is the newest of any duplicates.
template <class Row>
std::shared_ptr<Row> ZELDatabaseAccessor::fetchLast(std::vector<data::Comparison> predicate) {
    auto rows = fetch<Row>(std::move(predicate));
    return rows.empty() ? nullptr : rows.back();
}

template <class Row>
std::shared_ptr<Row> ZELDatabaseAccessor::insert() {
    return context_ ? std::dynamic_pointer_cast<Row>(context_->insertNewObject(Row::kEntityName)) : nullptr;
}

std::shared_ptr<ZELEntityPage> ZELDatabaseAccessor::cachePageWithPageID(const std::string& pageID) {
    std::lock_guard lock(mutex_);
    return fetchLast<ZELEntityPage>({equal("pageID", pageID)});
}

std::vector<std::shared_ptr<ZELEntityPage>> ZELDatabaseAccessor::cachePagesWithPageIDs(
    const std::vector<std::string>& pageIDs) {
    std::lock_guard lock(mutex_);
    auto ids = foundation::Array::make();
    for (const auto& id : pageIDs) ids->addObject(foundation::str(id));
    return fetch<ZELEntityPage>({{"pageID", Op::In, ids}});
}

std::shared_ptr<ZELEntityPage> ZELDatabaseAccessor::cachePageForNum(int32_t num, int32_t gen) {
    std::lock_guard lock(mutex_);
    return fetchLast<ZELEntityPage>({equal("num", num), equal("gen", gen)});
}

bool ZELDatabaseAccessor::scanPageBoxes(const std::function<void(const PageBoxFields&)>& visit) {
    std::lock_guard lock(mutex_);
    if (!context_) return false;
    using Cell = data::PersistentStore::Cell;
    const auto integer = [](const Cell& cell) {
        return cell.type == Cell::Type::Integer ? std::optional<int32_t>(int32_t(cell.integer)) : std::nullopt;
    };
    return context_->scanStoredRows(
        ZELEntityPage::kEntityName, {"pageID", "mediaBox", "rotation", "pageNoInFile"}, [&](const Cell* cells) {
            PageBoxFields fields;
            if (cells[0].type != Cell::Type::Text) return;
            fields.pageID = cells[0].text;
            if (cells[1].type == Cell::Type::Text) fields.mediaBox = cells[1].text;
            fields.rotation = integer(cells[2]);
            fields.pageNoInFile = integer(cells[3]);
            visit(fields);
        });
}

std::shared_ptr<ZELEntityPage> ZELDatabaseAccessor::insertNewPageForFileAtPageNo(int32_t pageNo) {
    std::lock_guard lock(mutex_);
    auto page = insert<ZELEntityPage>();
    if (!page) return nullptr;
    auto now = foundation::Date::now();
    page->setPageID(foundation::newUUIDString());
    page->setPageNo(pageNo);
    page->setPageNoInFile(pageNo);
    page->setStatus(0);
    page->setAddedDate(now);
    page->setCreatedDate(now);
    page->setUpdatedDate(now);
    return page;
}

void ZELDatabaseAccessor::deletePage(const std::shared_ptr<ZELEntityPage>& page) {
    std::lock_guard lock(mutex_);
    if (!page) return;
    page->setPageNo(-1);
    page->setStatus(kRemoved);
}

std::vector<std::shared_ptr<ZELEntityAnnotation>> ZELDatabaseAccessor::annotationForPage(const std::string& pageID) {
    std::lock_guard lock(mutex_);
    return fetch<ZELEntityAnnotation>({equal("pageID", pageID), {"status", Op::NotEqual, foundation::integer(kRemoved)}},
                                      {{"createdDate", true}});
}

std::vector<std::shared_ptr<ZELEntityAnnotation>> ZELDatabaseAccessor::annotationForPage(const std::string& pageID,
                                                                                         int32_t status) {
    std::lock_guard lock(mutex_);
    return fetch<ZELEntityAnnotation>({equal("pageID", pageID), equal("status", status)}, {{"createdDate", true}});
}

std::vector<std::shared_ptr<ZELEntityAnnotation>> ZELDatabaseAccessor::annotationsWithPage(const std::string& pageID,
                                                                                           int32_t num, int32_t) {
    std::lock_guard lock(mutex_);
    return fetch<ZELEntityAnnotation>({equal("pageID", pageID), equal("num", num)});
}

std::shared_ptr<ZELEntityAnnotation> ZELDatabaseAccessor::insertAnnotData(foundation::DataPtr data, int32_t num,
                                                                          int32_t gen, const std::string& forPage) {
    std::lock_guard lock(mutex_);
    auto annotation = insert<ZELEntityAnnotation>();
    if (!annotation) return nullptr;
    auto now = foundation::Date::now();
    annotation->setAnnotID(foundation::newUUIDString());
    annotation->setPageID(forPage);
    annotation->setData(std::move(data));
    annotation->setNum(num);
    annotation->setGen(gen);
    annotation->setStatus(0);
    annotation->setCreatedDate(now);
    annotation->setAddedDate(now);
    annotation->setUpdatedDate(now);
    return annotation;
}

std::shared_ptr<ZELEntityAnnotation> ZELDatabaseAccessor::updateAnnot(const std::string& annotID,
                                                                      foundation::DataPtr data,
                                                                      const std::string& pageID,
                                                                      const foundation::DataPtr& fileData) {
    std::lock_guard lock(mutex_);
    auto annotation = fetchLast<ZELEntityAnnotation>(annotOnPage(annotID, pageID));
    if (!annotation) return nullptr;
    // Back to what the file has: the row stands for the file's own object again, which the export
    // leaves as it is.
    if (fileData && data && annotation->intForKey("flag") == kFromFile && data->isEqual(*fileData)) {
        annotation->setData(fileData);
        annotation->setStatus(0);
        annotation->setUpdatedDate(foundation::Date::dateWithTimeIntervalSinceReferenceDate(0));
        return annotation;
    }
    annotation->setData(std::move(data));
    annotation->setStatus(kChanged);
    annotation->setUpdatedDate(foundation::Date::now());
    return annotation;
}

void ZELDatabaseAccessor::deletePageAnnotWithID(const std::string& annotID, const std::string& pageID) {
    std::lock_guard lock(mutex_);
    auto annotation = fetchLast<ZELEntityAnnotation>(annotOnPage(annotID, pageID));
    if (!annotation) return;
    if (annotation->intForKey("flag") == kFromFile)
        annotation->setStatus(kRemoved);
    else
        context_->deleteObject(annotation);
}

std::shared_ptr<ZELEntityAnnotation> ZELDatabaseAccessor::restoreRemovedAnnot(const std::string& annotID,
                                                                              foundation::DataPtr data,
                                                                              const std::string& pageID) {
    std::lock_guard lock(mutex_);
    auto annotation = fetchLast<ZELEntityAnnotation>(annotOnPage(annotID, pageID));
    if (!annotation || annotation->intForKey("status") != kRemoved) return nullptr;
    // A row never changed since it was copied from the file, brought back as it was, stands for
    // the file's own object again: the export leaves it and its appearance as they are.
    const auto stored = annotation->data();
    const auto updated = annotation->updatedDate();
    if (updated && updated->timeIntervalSinceReferenceDate() == 0 && stored && data && stored->isEqual(*data)) {
        annotation->setStatus(0);
        return annotation;
    }
    annotation->setData(std::move(data));
    annotation->setStatus(kChanged);
    annotation->setUpdatedDate(foundation::Date::now());
    return annotation;
}

std::shared_ptr<ZELEntityAttribute> ZELDatabaseAccessor::fileAttributeWithName(const std::string& name) {
    std::lock_guard lock(mutex_);
    return fetchLast<ZELEntityAttribute>({equal("name", name)});
}

std::shared_ptr<ZELEntityAttribute> ZELDatabaseAccessor::insertOrUpdateAttributeName(const std::string& name,
                                                                                     const std::string& value) {
    std::lock_guard lock(mutex_);
    auto attribute = fetchLast<ZELEntityAttribute>({equal("name", name)});
    if (!attribute) {
        attribute = insert<ZELEntityAttribute>();
        if (!attribute) return nullptr;
        auto now = foundation::Date::now();
        attribute->setName(name);
        attribute->setCreatedDate(now);
        attribute->setUpdatedDate(now);
    }
    attribute->setUpdatedDate(foundation::Date::now());
    attribute->setValue(value);
    return attribute;
}

std::shared_ptr<ZELEntityStream> ZELDatabaseAccessor::pageStreamWithID(const std::string& streamID) {
    std::lock_guard lock(mutex_);
    return fetchLast<ZELEntityStream>({equal("streamID", streamID)});
}

std::shared_ptr<ZELEntityStream> ZELDatabaseAccessor::insertPageStreamWithData(foundation::DataPtr data, int32_t num,
                                                                              int32_t gen, const std::string& forPage) {
    std::lock_guard lock(mutex_);
    auto stream = insert<ZELEntityStream>();
    if (!stream) return nullptr;
    stream->setStreamID(foundation::newUUIDString());
    stream->setPageID(forPage);
    stream->setNum(num);
    stream->setGen(gen);
    stream->setData(std::move(data));
    return stream;
}

std::vector<std::shared_ptr<ZELEntityStream>> ZELDatabaseAccessor::pageStreamsForPage(const std::string& pageID) {
    std::lock_guard lock(mutex_);
    return fetch<ZELEntityStream>({equal("pageID", pageID)}, {{"num", true}});
}

void ZELDatabaseAccessor::deletePageStreamWithID(const std::string& streamID) {
    std::lock_guard lock(mutex_);
    if (auto stream = fetchLast<ZELEntityStream>({equal("streamID", streamID)})) context_->deleteObject(stream);
}

bool ZELDatabaseAccessor::saveContext() {
    std::lock_guard lock(mutex_);
    // The main context is saved only once the child's changes have reached it.
    return saveManagedObjectContext(context_) && saveManagedObjectContext(mainThreadContext_);
}

bool ZELDatabaseAccessor::saveBackgroundContext() {
    std::lock_guard lock(mutex_);
    return saveManagedObjectContext(context_);
}

bool ZELDatabaseAccessor::saveManagedObjectContext(const std::shared_ptr<data::Context>& context) {
    std::lock_guard lock(mutex_);
    if (readsOnly() || !context || !context->hasChanges()) return true;
    data::SaveError error;
    if (context->save(&error)) return true;
    // Retry only after a row mended itself; a failure nothing can mend is reported at once.
    for (int pass = 0; pass < kRepairPasses && repairForSaveError(error, context); ++pass)
        if (context->save(&error)) return true;
    return false;
}

bool ZELDatabaseAccessor::repairForSaveError(const data::SaveError& error, const std::shared_ptr<data::Context>&) {
    std::lock_guard lock(mutex_);
    bool repaired = false;
    for (const auto& failure : error.failures)
        if (auto row = std::dynamic_pointer_cast<ZELManagedObject>(failure.object))
            repaired = row->repairForError(failure) || repaired;
    return repaired;
}

std::shared_ptr<data::ManagedObject> ZELDatabaseAccessor::objectWithIDFromManagedObject(
    const std::shared_ptr<data::ManagedObject>& object) {
    std::lock_guard lock(mutex_);
    if (!object || !context_) return nullptr;
    return context_->existingObjectWithID(object->objectID());
}

std::shared_ptr<data::Context> ZELDatabaseAccessor::context() const {
    std::lock_guard lock(mutex_);
    return context_;
}

void ZELDatabaseAccessor::setContext(std::shared_ptr<data::Context> context) {
    std::lock_guard lock(mutex_);
    context_ = std::move(context);
}

std::shared_ptr<data::Context> ZELDatabaseAccessor::mainThreadContext() const {
    std::lock_guard lock(mutex_);
    return mainThreadContext_;
}

void ZELDatabaseAccessor::setMainThreadContext(std::shared_ptr<data::Context> context) {
    std::lock_guard lock(mutex_);
    mainThreadContext_ = std::move(context);
}
