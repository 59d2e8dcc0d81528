/*
 * Keeps unsaved row changes in layers: each context has its own changes_ map, and a read lays the
 * maps from the root down to the asking context over the rows of the store. Objects belong to one
 * context and are found again through registered_, so a row has one live object per context. A
 * save validates first, then either hands the changes to the parent through absorb() or commits
 * them to the store in one call. The maps are guarded by the context's recursive mutex, and locks
 * along the parent chain are taken from child to parent.
 */
#include "platform/data/Context.h"

#include <algorithm>

#include "platform/data/PersistentStore.h"
#include "platform/data/Predicate.h"

namespace data {

using foundation::ObjectPtr;

std::shared_ptr<Context> Context::makeWithStore(std::shared_ptr<PersistentStore> store) {
    if (!store) return nullptr;
    return std::shared_ptr<Context>(new Context(nullptr, std::move(store)));
}

std::shared_ptr<Context> Context::makeChild(std::shared_ptr<Context> parent) {
    if (!parent) return nullptr;
    // The store is copied out in a statement of its own, because the constructor call below moves
    // from parent and argument evaluation order is not fixed.
    auto store = parent->store_;
    return std::shared_ptr<Context>(new Context(std::move(parent), std::move(store)));
}

Context::Context(std::shared_ptr<Context> parent, std::shared_ptr<PersistentStore> store)
    : parent_(std::move(parent)), store_(std::move(store)) {}

Context::~Context() = default;

const Model& Context::model() const { return store_->model(); }

// Locks this context first and then its parents up to the root. save() follows the same order,
// holding its own lock while absorb() takes the parent's, so a reader and a saver cannot each wait
// for the other. The locks last as long as the returned vector.
std::vector<std::unique_lock<std::recursive_mutex>> Context::lockChain() const {
    std::vector<std::unique_lock<std::recursive_mutex>> locks;
    for (const Context* c = this; c; c = c->parent_.get()) locks.emplace_back(c->mutex_);
    return locks;
}

// The unsaved changes of an entity as this context sees them: its own over its parents'.
std::unordered_map<int64_t, const Context::Change*> Context::unsavedView(const EntityDescription* entity) const {
    std::vector<const Context*> chain;
    for (const Context* c = this; c; c = c->parent_.get()) chain.push_back(c);
    std::unordered_map<int64_t, const Change*> view;
    // Runs from the root down to this context, so the nearest entry overwrites the others. If the
    // parent holds row 7 as Updated and this context holds it as Deleted, view[7] ends as Deleted.
    // The pointers lead into the changes_ maps, so they are good only while the chain stays locked
    // and those entries are not erased.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& [id, change] : (*it)->changes_)
            if (id.entity == entity) view[id.row] = &change;
    return view;
}

std::shared_ptr<ManagedObject> Context::registeredObject(const ObjectID& id) const {
    auto it = registered_.find(id);
    return it == registered_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<ManagedObject> Context::adopt(const EntityDescription* entity, int64_t row,
                                              const std::vector<ObjectPtr>& values) {
    auto object = entity->newObject();
    object->entity_ = entity;
    object->row_ = row;
    object->context_ = weak_from_this();
    object->values_ = values;
    // New inserts pass no values; the resize gives them one empty slot per attribute, so an
    // attribute index is in range for values_.
    object->values_.resize(entity->attributes().size());
    // Expired weak entries are swept only when the map has grown to the threshold, which keeps the
    // cost per object low. With 200 objects alive after a sweep the next comes at 400 entries;
    // with 100 alive it comes at 256.
    if (registered_.size() >= purgeAt_) {
        std::erase_if(registered_, [](const auto& entry) { return entry.second.expired(); });
        purgeAt_ = std::max<std::size_t>(256, registered_.size() * 2);
    }
    registered_[object->objectID()] = object;
    return object;
}

std::shared_ptr<ManagedObject> Context::materialize(const EntityDescription* entity, int64_t row,
                                                    const std::vector<ObjectPtr>& values) {
    // Handing back the registered object keeps one object per row in this context. An object with
    // an entry in changes_ keeps its values, since overwriting them would lose unsaved edits.
    ObjectID id{entity, row};
    if (auto object = registeredObject(id)) {
        if (!changes_.count(id)) object->values_ = values;  // a clean object takes the latest values
        return object;
    }
    return adopt(entity, row, values);
}

std::shared_ptr<ManagedObject> Context::insertNewObject(std::string_view entityName) {
    auto objects = insertNewObjects(entityName, 1);
    return objects.empty() ? nullptr : std::move(objects.front());
}

std::vector<std::shared_ptr<ManagedObject>> Context::insertNewObjects(std::string_view entityName, std::size_t count) {
    std::lock_guard lock(mutex_);
    const EntityDescription* entity = model().entity(entityName);
    if (!entity || count == 0) return {};
    // The whole block of row numbers is taken in one call: with first = 10 and a count of 3 the
    // objects get rows 10, 11 and 12.
    const int64_t first = store_->newRowNumbers(*entity, int64_t(count));
    std::vector<std::shared_ptr<ManagedObject>> objects;
    objects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto object = adopt(entity, first + int64_t(i), {});
        changes_[object->objectID()] = {Change::Type::Inserted, object};
        objects.push_back(std::move(object));
    }
    return objects;
}

std::optional<std::vector<std::shared_ptr<ManagedObject>>> Context::executeFetchRequest(const FetchRequest& request) {
    auto locks = lockChain();
    const EntityDescription* entity = model().entity(request.entityName);
    if (!entity) return std::nullopt;
    auto conditions = compilePredicate(*entity, request.predicate);
    if (!conditions) return std::nullopt;
    std::vector<std::pair<int, bool>> order;  // attribute index, ascending
    for (const SortDescriptor& sort : request.sortDescriptors) {
        int index = entity->attributeIndex(sort.key);
        if (index < 0) return std::nullopt;
        order.emplace_back(index, sort.ascending);
    }

    // Unsaved changes first: a save to the store between the two reads must not hide a row.
    auto view = unsavedView(entity);
    auto stored = store_->fetchRows(*entity, *conditions);
    if (!stored) return std::nullopt;

    // Candidates point at values owned by `stored` or by changed objects, which spares copying
    // them for the sort. Both must outlive the list, which the local variable and the held locks
    // ensure.
    struct Candidate {
        int64_t row;
        const std::vector<ObjectPtr>* values;
    };
    std::vector<Candidate> candidates;
    // A stored row with an unsaved change is left out here even if its stored values match; the
    // next loop judges it by its unsaved values.
    for (const auto& row : *stored)
        if (!view.count(row.row)) candidates.push_back({row.row, &row.values});
    for (const auto& [row, change] : view)
        if (change->type != Change::Type::Deleted && matches(*conditions, change->object->values_))
            candidates.push_back({row, &change->object->values_});

    // The first differing key decides and the row number breaks ties, so the order is total.
    // Sorting descending on the values 5, 9, 5 of rows 1, 2, 3 gives rows 2, 1, 3.
    std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        for (const auto& [index, ascending] : order) {
            int c = compareValues((*a.values)[index], (*b.values)[index]);
            if (c) return ascending ? c < 0 : c > 0;
        }
        return a.row < b.row;
    });

    std::vector<std::shared_ptr<ManagedObject>> objects;
    objects.reserve(candidates.size());
    // A row changed in this context yields its registered object untouched. A row changed only in
    // a parent yields an object of this context filled with the parent's values, so the parent's
    // own object is not handed out.
    for (const Candidate& c : candidates) objects.push_back(materialize(entity, c.row, *c.values));
    return objects;
}

bool Context::scanStoredRows(std::string_view entityName, const std::vector<std::string_view>& keys,
                             const std::function<void(const PersistentStore::Cell* cells)>& visit) {
    // The chain stays locked through the whole scan, so `visit` runs with this context and its
    // parents locked.
    auto locks = lockChain();
    const EntityDescription* entity = model().entity(entityName);
    if (!entity) return false;
    std::vector<int> attributes;
    for (const auto key : keys) {
        const int index = entity->attributeIndex(key);
        if (index < 0) return false;
        attributes.push_back(index);
    }
    for (const Context* c = this; c; c = c->parent_.get())
        for (const auto& entry : c->changes_)
            if (entry.first.entity == entity) return false;
    return store_->scanRows(*entity, attributes, visit);
}

std::shared_ptr<ManagedObject> Context::existingObjectWithID(const ObjectID& id) {
    auto locks = lockChain();
    // Entities are compared by pointer, so an ID from another model is refused even when the
    // entity names are equal.
    if (!id.entity || model().entity(id.entity->name()) != id.entity) return nullptr;
    if (auto object = registeredObject(id)) return object->deleted_ ? nullptr : object;
    auto view = unsavedView(id.entity);
    if (auto it = view.find(id.row); it != view.end()) {
        if (it->second->type == Change::Type::Deleted) return nullptr;
        return materialize(id.entity, id.row, it->second->object->values_);
    }
    auto stored = store_->fetchRows(*id.entity, {}, id.row);
    if (!stored || stored->empty()) return nullptr;
    return materialize(id.entity, id.row, stored->front().values);
}

void Context::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    std::lock_guard lock(mutex_);
    // An object of another context, a detached one and one already deleted are ignored without a
    // report.
    if (!object || object->context_.lock().get() != this || object->deleted_) return;
    object->deleted_ = true;
    ObjectID id = object->objectID();
    auto it = changes_.find(id);
    // The store has not seen this row, so dropping the entry is enough and the object is detached
    // at once. A row known further down needs a Deleted entry instead, which replaces an Updated
    // one and keeps the object alive until the save.
    if (it != changes_.end() && it->second.type == Change::Type::Inserted) {
        changes_.erase(it);
        registered_.erase(id);
        object->context_.reset();
    } else {
        changes_[id] = {Change::Type::Deleted, object};
    }
}

void Context::objectDidChange(ManagedObject& object) {
    // Called with mutex_ held.
    if (object.deleted_) return;
    ObjectID id = object.objectID();
    // An existing entry is left as it is: an inserted row that is edited again must still be saved
    // as an insert.
    if (!changes_.count(id)) changes_[id] = {Change::Type::Updated, object.shared_from_this()};
}

bool Context::hasChanges() const {
    std::lock_guard lock(mutex_);
    return !changes_.empty();
}

Context::ChangeList Context::sortedChanges() const {
    ChangeList list;
    for (const auto& entry : changes_) list.push_back(&entry.second);
    // Sorting by entity name and row makes the write order independent of the hash map's order.
    // The list points into changes_, so entries must stay there until the list is done with.
    std::sort(list.begin(), list.end(), [](const Change* a, const Change* b) {
        const ObjectID x = a->object->objectID(), y = b->object->objectID();
        if (x.entity != y.entity) return x.entity->name() < y.entity->name();
        return x.row < y.row;
    });
    return list;
}

// Takes over a child's saved changes as this context's own unsaved ones.
void Context::absorb(const ChangeList& changes) {
    // Runs inside the child's save(), which already holds the child's lock. Values are copied into
    // objects of this context, because the child's objects keep belonging to the child.
    std::lock_guard lock(mutex_);
    for (const Change* change : changes) {
        const ManagedObject& from = *change->object;
        ObjectID id = from.objectID();
        auto mine = changes_.find(id);
        auto object = registeredObject(id);
        switch (change->type) {
        case Change::Type::Inserted:
            changes_[id] = {Change::Type::Inserted, adopt(id.entity, id.row, from.values_)};
            break;
        case Change::Type::Updated:
            // A row already deleted here stays deleted; the child's edit is dropped.
            if (mine != changes_.end() && mine->second.type == Change::Type::Deleted) break;
            if (!object) object = adopt(id.entity, id.row, from.values_);
            object->values_ = from.values_;
            // An entry already here keeps its type, so a row inserted here and edited in the child
            // remains one insert with the new values.
            if (mine == changes_.end()) changes_[id] = {Change::Type::Updated, object};
            break;
        case Change::Type::Deleted:
            // Insert here and delete in the child cancel out, and the store hears of neither. The
            // object is marked and detached before the erase, which may drop the last reference to
            // it.
            if (mine != changes_.end() && mine->second.type == Change::Type::Inserted) {
                mine->second.object->deleted_ = true;
                mine->second.object->context_.reset();
                changes_.erase(mine);
                registered_.erase(id);
                break;
            }
            if (!object) object = adopt(id.entity, id.row, from.values_);
            object->deleted_ = true;
            changes_[id] = {Change::Type::Deleted, object};
            break;
        }
    }
}

bool Context::save(SaveError* error) {
    std::lock_guard lock(mutex_);
    // With nothing to save the store is not touched and the write observer is not called.
    if (changes_.empty()) return true;
    ChangeList changes = sortedChanges();

    SaveError failure;
    // Validation goes through the whole list before anything is handed on, so the error names each
    // failing object and no part of the changes has been saved. Deleted objects need not be valid.
    for (const Change* change : changes) {
        if (change->type == Change::Type::Deleted) continue;
        std::string reason;
        if (!change->object->validateForSave(reason)) failure.failures.push_back({change->object, reason});
    }
    if (!failure.failures.empty()) {
        failure.kind = SaveError::Kind::Validation;
        failure.message = "validation failed";
        if (error) *error = std::move(failure);
        return false;
    }

    if (parent_) {
        // The parent now holds the changes as unsaved ones; they reach the store when the root
        // context is saved.
        parent_->absorb(changes);
    } else {
        std::vector<PersistentStore::Change> writes;
        writes.reserve(changes.size());
        for (const Change* change : changes) {
            using T = PersistentStore::Change::Type;
            T type = change->type == Change::Type::Inserted  ? T::Insert
                     : change->type == Change::Type::Updated ? T::Update
                                                             : T::Delete;
            // The write list points at the objects' values; the entries in changes_ keep those
            // objects alive during the commit.
            writes.push_back({type, change->object->entity_, change->object->row_, &change->object->values_});
        }
        const bool written = store_->commit(writes, failure.message, &failure.writeFailure);
        // Called before changes_ is cleared and before a failed save returns, so the observer's
        // own state is up to date when the caller sees the result.
        if (writeObserver_) writeObserver_(written ? WriteFailure::None : failure.writeFailure);
        if (!written) {
            failure.kind = SaveError::Kind::Store;
            if (error) *error = std::move(failure);
            return false;
        }
    }

    // Deleted objects leave the registry and lose their context, while inserted and updated ones
    // stay registered as clean. The clear must come last, because the list points into changes_.
    for (const Change* change : changes) {
        if (change->type != Change::Type::Deleted) continue;
        registered_.erase(change->object->objectID());
        change->object->context_.reset();
    }
    changes_.clear();
    return true;
}

void Context::setWriteObserver(WriteObserver observer) {
    std::lock_guard lock(mutex_);
    writeObserver_ = std::move(observer);
}

void Context::performBlockAndWait(const std::function<void()>& block) {
    // The mutex is recursive, so the block may call this context's own methods.
    std::lock_guard lock(mutex_);
    if (block) block();
}

}  // namespace data
