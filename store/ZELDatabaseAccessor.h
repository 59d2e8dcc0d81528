#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Context.h"
#include "platform/data/SaveError.h"
#include "platform/foundation/Data.h"
#include "store/ZELEntityAnnotation.h"
#include "store/ZELEntityAttribute.h"
#include "store/ZELEntityPage.h"
#include "store/ZELEntityStream.h"

// The only way the document model reads and writes the rows of a document's database.
// Fetches and inserts use context(), a child of the managed document's mainThreadContext();
// saveContext() pushes the child's changes into the main context and writes them to the file.
// Look-ups that answer one row take the newest matching row (the last inserted) when several
// match. Fetch failures answer nothing or an empty list.
//
// An accessor that reads only (work that only reads a document whose reader may write it) keeps
// whatever is inserted or changed through it in its own context, where its reads find it: none of
// it reaches the main-thread context or the file.
//
// Threading: every operation takes the accessor's lock, so calls from any threads never
// overlap. Rows it returns belong to context(); use one from one thread at a time.
class ZELDatabaseAccessor {
public:
    enum class Access { ReadWrite, ReadOnly };
    // `context` is both the accessor's context and its main-thread context.
    explicit ZELDatabaseAccessor(std::shared_ptr<data::Context> context);
    ZELDatabaseAccessor(std::shared_ptr<data::Context> context, std::shared_ptr<data::Context> mainThreadContext,
                        Access access = Access::ReadWrite);
    bool readsOnly() const { return access_ == Access::ReadOnly; }
    ZELDatabaseAccessor(const ZELDatabaseAccessor&) = delete;
    ZELDatabaseAccessor& operator=(const ZELDatabaseAccessor&) = delete;

    // Pages.
    std::shared_ptr<ZELEntityPage> cachePageWithPageID(const std::string& pageID);
    // Every page row whose pageID is in the list, in no particular order.
    std::vector<std::shared_ptr<ZELEntityPage>> cachePagesWithPageIDs(const std::vector<std::string>& pageIDs);
    std::shared_ptr<ZELEntityPage> cachePageForNum(int32_t num, int32_t gen);
    // What a page list's display boxes need of a page row; texts last for the call only.
    struct PageBoxFields {
        std::string_view pageID;
        std::optional<std::string_view> mediaBox;
        std::optional<int32_t> rotation, pageNoInFile;
    };
    // Calls `visit` for every page row, oldest first, read straight from the file without making
    // rows. False, having called nothing, while the context holds unsaved page rows; false also
    // when the file fails to read part way. Fetch the rows instead then.
    bool scanPageBoxes(const std::function<void(const PageBoxFields&)>& visit);
    // A new row with a fresh UUID page id, pageNo = pageNoInFile = pageNo, status 0, all dates now.
    std::shared_ptr<ZELEntityPage> insertNewPageForFileAtPageNo(int32_t pageNo);
    // Marks the row deleted (pageNo -1, status 1); the row stays.
    void deletePage(const std::shared_ptr<ZELEntityPage>& page);

    // Annotations. Lists are oldest createdDate first.
    std::vector<std::shared_ptr<ZELEntityAnnotation>> annotationForPage(const std::string& pageID);  // status != 1
    std::vector<std::shared_ptr<ZELEntityAnnotation>> annotationForPage(const std::string& pageID, int32_t status);
    // Rows of the page with that number; the generation takes no part.
    std::vector<std::shared_ptr<ZELEntityAnnotation>> annotationsWithPage(const std::string& pageID, int32_t num,
                                                                          int32_t gen);
    // A new row with a fresh UUID annotID (callers set the annotation's own id), status 0, dates now.
    std::shared_ptr<ZELEntityAnnotation> insertAnnotData(foundation::DataPtr data, int32_t num, int32_t gen,
                                                         const std::string& forPage);
    // The next three take the row of that annotID, on the page of `pageID` when one is given: an
    // annotation of the file that several pages list has a row, of the same id, on each.
    // New data, status 2 and updatedDate now for the row; nullptr when there is none. A row copied
    // from the file whose new data is `fileData`, what the file has, is unchanged again instead
    // (status 0, updatedDate at the reference date, as the first load left it).
    std::shared_ptr<ZELEntityAnnotation> updateAnnot(const std::string& annotID, foundation::DataPtr data,
                                                     const std::string& pageID = {},
                                                     const foundation::DataPtr& fileData = nullptr);
    // A row copied from the file (flag 1) is marked removed (status 1); any other row is deleted.
    void deletePageAnnotWithID(const std::string& annotID, const std::string& pageID = {});
    // The removed file row back as changed (status 2) with new data, or as unchanged (status 0)
    // when it was never changed and the data is what it holds; nullptr when there is no such row.
    std::shared_ptr<ZELEntityAnnotation> restoreRemovedAnnot(const std::string& annotID, foundation::DataPtr data,
                                                             const std::string& pageID = {});

    // Named values.
    std::shared_ptr<ZELEntityAttribute> fileAttributeWithName(const std::string& name);
    // The row of that name (made when missing, createdDate now) with the value and updatedDate now.
    std::shared_ptr<ZELEntityAttribute> insertOrUpdateAttributeName(const std::string& name, const std::string& value);

    // Streams.
    std::shared_ptr<ZELEntityStream> pageStreamWithID(const std::string& streamID);
    // A new row with a fresh UUID streamID (callers set the stream's own id).
    std::shared_ptr<ZELEntityStream> insertPageStreamWithData(foundation::DataPtr data, int32_t num, int32_t gen,
                                                              const std::string& forPage);
    // The page's stream rows, ascending object number.
    std::vector<std::shared_ptr<ZELEntityStream>> pageStreamsForPage(const std::string& pageID);
    void deletePageStreamWithID(const std::string& streamID);

    // Saving. True when the changes are saved (or there was nothing to save). On failure the
    // changes stay in the context they were in and the answer is false. An accessor that reads
    // only saves nothing: its changes stay in its context, and the answer is true.
    bool saveContext();            // the child, then the main-thread context (which writes the file)
    bool saveBackgroundContext();  // the child only
    bool saveManagedObjectContext(const std::shared_ptr<data::Context>& context);  // with repair passes
    // Offers every row named in the error its repair; true when one of them changed.
    bool repairForSaveError(const data::SaveError& error, const std::shared_ptr<data::Context>& context);

    // The same row as the accessor's context sees it; nullptr for nullptr or a row it cannot see.
    std::shared_ptr<data::ManagedObject> objectWithIDFromManagedObject(const std::shared_ptr<data::ManagedObject>& object);

    std::shared_ptr<data::Context> context() const;
    void setContext(std::shared_ptr<data::Context> context);
    std::shared_ptr<data::Context> mainThreadContext() const;
    void setMainThreadContext(std::shared_ptr<data::Context> context);

private:
    template <class Row>
    std::vector<std::shared_ptr<Row>> fetch(std::vector<data::Comparison> predicate,
                                            std::vector<data::SortDescriptor> sort = {});
    template <class Row>
    std::shared_ptr<Row> fetchLast(std::vector<data::Comparison> predicate);
    template <class Row>
    std::shared_ptr<Row> insert();

    mutable std::recursive_mutex mutex_;
    const Access access_ = Access::ReadWrite;
    std::shared_ptr<data::Context> context_;
    std::shared_ptr<data::Context> mainThreadContext_;
};
