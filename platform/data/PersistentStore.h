#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Model.h"
#include "platform/data/SaveError.h"
#include "platform/data/Predicate.h"
#include "platform/foundation/Object.h"

namespace data {

// One SQLite database file holding the rows of a model, one table per entity. Opened in WAL
// mode with synchronous=NORMAL: a change is on disk once commit() returns, so a killed process
// loses nothing that was committed. Every statement binds its values as parameters. No commit
// copies the WAL back into the file (a checkpoint, which flushes both): once the WAL passes
// 1000 pages, a passive checkpoint runs on the store's own serial queue through a connection of
// its own, one at a time; the store's destruction stops it (what it copied is kept) and waits
// for it before the store's connection closes. The store holds its folder (PackageHold.h) from
// its open until then. A checkpoint also runs once commits pause for a second after one that asked
// for none (each such commit puts it off), so the end of a burst is copied back while a steady
// stream of small commits runs none. Once a checkpoint has copied all of the WAL,
// the WAL is emptied, or, when a commit or reader held it then, cut back to kWALSizeLimit as the
// next commit starts it over.
//
// Opened for building (durable false), the file is one no other connection reads (a package
// made in the temporary folder): the journal stays in memory, nothing is flushed and the file
// is held exclusively; whoever built it syncs it before it is placed, and the next durable
// open switches it to WAL. kBuildWithoutSyncOption among a managed document's store options
// asks for it.
inline constexpr char kBuildWithoutSyncOption[] = "BuildWithoutSync";
//
// Opened for reading (openForReading; kReadOnlyOption among a managed document's store options),
// the store writes nothing into the file: it makes no table, its commits are refused
// (WriteFailure::ReadOnly) without asking SQLite for the write lock, and neither a checkpoint nor
// its close copies the WAL back. The file's writer, another store on it, keeps it as it wrote it.
inline constexpr char kReadOnlyOption[] = "ReadOnly";
//
// Threading: all operations are serialised by the store's own lock; the checkpoint connection is
// used only on the store's checkpoint queue.
class PersistentStore {
public:
    struct Row {
        int64_t row = 0;
        std::vector<foundation::ObjectPtr> values;  // by attribute index
    };
    struct Change {
        enum class Type { Insert, Update, Delete };
        Type type = Type::Insert;
        const EntityDescription* entity = nullptr;
        int64_t row = 0;
        const std::vector<foundation::ObjectPtr>* values = nullptr;  // Insert and Update
    };

    // The most bytes a durable store's WAL keeps once a checkpoint has copied all of it back.
    static constexpr std::uintmax_t kWALSizeLimit = 4 << 20;

    // Opens (creating when missing) the database at path; nullptr when it cannot be opened or
    // its tables cannot be made. A store opened for building that is not there yet is written
    // as a copy of the model's empty store, made once per process, rather than made table by table.
    static std::shared_ptr<PersistentStore> open(const std::string& path, std::shared_ptr<const Model> model,
                                                 bool durable = true);
    // Opens an existing database for reading; nullptr when there is none or it cannot be read.
    static std::shared_ptr<PersistentStore> openForReading(const std::string& path, std::shared_ptr<const Model> model);

    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;
    ~PersistentStore();

    const std::string& path() const;
    const Model& model() const;
    // False for a store opened for building.
    bool isDurable() const;
    // True for a store opened for reading.
    bool isReadOnly() const;

    // A row number never handed out before for the entity.
    int64_t newRowNumber(const EntityDescription& entity);
    // The first of `count` such numbers in a row, checked against the file once.
    int64_t newRowNumbers(const EntityDescription& entity, int64_t count);
    // Stored rows that meet the conditions (only `onlyRow` when it is not 0), in row order;
    // nullopt when the database fails to read.
    std::optional<std::vector<Row>> fetchRows(const EntityDescription& entity,
                                              const std::vector<Condition>& conditions, int64_t onlyRow = 0);
    // A stored value as SQLite gives it, read without making an object; text lasts for the call.
    struct Cell {
        enum class Type { Null, Integer, Real, Text, Blob };
        Type type = Type::Null;
        int64_t integer = 0;
        double real = 0;
        std::string_view text;  // Text and Blob
    };
    // Calls `visit` with the cells of `attributes` (indices into the entity's attributes) for
    // every stored row, in row order, under the store's lock: `visit` must not call the store.
    // False when the database fails to read, which may come after some rows were visited.
    bool scanRows(const EntityDescription& entity, const std::vector<int>& attributes,
                  const std::function<void(const Cell* cells)>& visit);
    // Writes every change in one transaction; on failure nothing is written, `message` says why
    // and `failure` (when given) what kind of failure it was.
    bool commit(const std::vector<Change>& changes, std::string& message, WriteFailure* failure = nullptr);
    // SQLite's data version of this connection: it changes when another connection (another
    // process, or another store on the same file) commits, never for this store's own commits.
    // -1 when it cannot be read.
    int64_t dataVersion();
    // Told of this store's own commits, after they are written, under the store's lock: the
    // observer must not call the store.
    using CommitObserver = std::function<void(const std::vector<Change>&)>;
    void setCommitObserver(CommitObserver observer);

private:
    struct Impl;
    explicit PersistentStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace data
