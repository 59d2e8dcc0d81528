#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/data/FetchRequest.h"
#include "platform/data/ManagedObject.h"
#include "platform/data/Model.h"
#include "platform/data/ObjectID.h"
#include "platform/data/PersistentStore.h"
#include "platform/data/SaveError.h"

namespace data {


// A scratch pad of rows over a store or over a parent context. Inserts, changes and deletes
// stay in the context until save(): a root context then writes them to its store in one
// transaction; a child context hands them to its parent, whose own save writes them. A fetch
// sees the context's own unsaved changes over those of its parents over the store.
//
// Threading: every operation takes the context's lock (and its parents', child first), so a
// context may be used from any thread; a sequence of calls that must not interleave with
// another thread's needs a lock of the caller's own.
class Context : public std::enable_shared_from_this<Context> {
public:
    static std::shared_ptr<Context> makeWithStore(std::shared_ptr<PersistentStore> store);
    static std::shared_ptr<Context> makeChild(std::shared_ptr<Context> parent);

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    const std::shared_ptr<Context>& parentContext() const { return parent_; }
    const std::shared_ptr<PersistentStore>& persistentStore() const { return store_; }
    const Model& model() const;

    // A new object of the entity, inserted in this context; nullptr for an unknown entity.
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName);
    // `count` new objects of the entity at once (their row numbers taken together); empty for
    // an unknown entity.
    std::vector<std::shared_ptr<ManagedObject>> insertNewObjects(std::string_view entityName, std::size_t count);
    // nullopt when the request cannot run (unknown entity or key, the store failed to read).
    std::optional<std::vector<std::shared_ptr<ManagedObject>>> executeFetchRequest(const FetchRequest& request);
    // Reads many rows without making objects: calls `visit` with the values of `keys` for every
    // stored row of the entity, in row order (see PersistentStore::scanRows). Answers false,
    // calling nothing, when this context or a parent holds unsaved changes of the entity, which
    // the store would not show, or for an unknown entity or key; false also when the store fails
    // part way. Fetch the rows instead then.
    bool scanStoredRows(std::string_view entityName, const std::vector<std::string_view>& keys,
                        const std::function<void(const PersistentStore::Cell* cells)>& visit);
    // This context's object for a row, or nullptr when the row does not exist (or is deleted).
    std::shared_ptr<ManagedObject> existingObjectWithID(const ObjectID& id);
    // Deletes an object of this context; an object inserted and not yet saved just goes away.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    bool hasChanges() const;
    // Validates every inserted and changed object, then saves. On failure nothing is saved,
    // the changes stay here and `error` (when given) says why.
    bool save(SaveError* error = nullptr);
    // Told after each save of a root context that went to its store: None when the store wrote
    // the changes, else why it refused them. Runs on the saving thread with the context locked: it must not call the context.
    using WriteObserver = std::function<void(WriteFailure failure)>;
    void setWriteObserver(WriteObserver observer);

    // Runs the block with this context locked.
    void performBlockAndWait(const std::function<void()>& block);

private:
    friend class ManagedObject;
    struct Change {
        enum class Type { Inserted, Updated, Deleted };
        Type type = Type::Updated;
        std::shared_ptr<ManagedObject> object;
    };
    using ChangeList = std::vector<const Change*>;

    Context(std::shared_ptr<Context> parent, std::shared_ptr<PersistentStore> store);
    std::vector<std::unique_lock<std::recursive_mutex>> lockChain() const;
    std::unordered_map<int64_t, const Change*> unsavedView(const EntityDescription* entity) const;
    std::shared_ptr<ManagedObject> materialize(const EntityDescription* entity, int64_t row,
                                               const std::vector<foundation::ObjectPtr>& values);
    std::shared_ptr<ManagedObject> registeredObject(const ObjectID& id) const;
    std::shared_ptr<ManagedObject> adopt(const EntityDescription* entity, int64_t row,
                                         const std::vector<foundation::ObjectPtr>& values);
    ChangeList sortedChanges() const;
    void absorb(const ChangeList& changes);
    void objectDidChange(ManagedObject& object);

    std::shared_ptr<Context> parent_;
    std::shared_ptr<PersistentStore> store_;
    mutable std::recursive_mutex mutex_;
    // Clean objects are held weakly; changed ones are kept alive by changes_ until saved.
    std::unordered_map<ObjectID, std::weak_ptr<ManagedObject>, ObjectIDHash> registered_;
    std::unordered_map<ObjectID, Change, ObjectIDHash> changes_;
    std::size_t purgeAt_ = 256;
    WriteObserver writeObserver_;
};

}  // namespace data
