#include "platform/data/PersistentStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <condition_variable>
#include <map>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

#include "platform/data/PackageHold.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileSync.h"
#include "platform/foundation/Values.h"

namespace data {

using foundation::ObjectPtr;

namespace {

constexpr const char* kRowColumn = "_row";
// Longer In lists are looked up in slices, under SQLite's limit on bound parameters.
constexpr std::size_t kInSlice = 500;
constexpr std::size_t kMaxStatements = 128;
// SQLite's own threshold for its automatic checkpoint, in WAL frames (pages).
constexpr int kCheckpointFrames = 1000;
// Rounds one checkpoint runs while commits add frames meanwhile and each round copies some.
constexpr int kCheckpointRounds = 8;
// Seconds without a commit after one below the threshold, after which a checkpoint runs all the
// same: the end of a burst is copied back and the WAL emptied once commits pause.
constexpr double kQuietCheckpointSeconds = 1;

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

const char* columnType(AttributeKind kind) {
    switch (kind) {
    case AttributeKind::String: return "TEXT";
    case AttributeKind::Integer32: return "INTEGER";
    case AttributeKind::Double:
    case AttributeKind::Date: return "REAL";
    case AttributeKind::Binary: return "BLOB";
    }
    return "";
}

int bindValue(sqlite3_stmt* stmt, int index, const ObjectPtr& value) {
    if (!value) return sqlite3_bind_null(stmt, index);
    const auto text = [&](const foundation::String& s) {
        return sqlite3_bind_text64(stmt, index, s.value().data(), s.value().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    };
    const auto number = [&](const foundation::Number& n) {
        if (n.isInteger() || n.isBool()) return sqlite3_bind_int64(stmt, index, n.longLongValue());
        return sqlite3_bind_double(stmt, index, n.doubleValue());
    };
    const auto date = [&](const foundation::Date& d) {
        return sqlite3_bind_double(stmt, index, d.timeIntervalSinceReferenceDate());
    };
    const auto data = [&](const foundation::Data& d) {
        // A null pointer would bind NULL; an empty block must stay an empty block.
        static const char kEmpty = 0;
        const void* bytes = d.length() ? static_cast<const void*>(d.bytes().data()) : &kEmpty;
        return sqlite3_bind_blob64(stmt, index, bytes, d.length(), SQLITE_TRANSIENT);
    };
    // The classes themselves are told by their type alone, far cheaper than a cast for each value.
    const foundation::Object& object = *value;
    const std::type_info& type = typeid(object);
    if (type == typeid(foundation::String)) return text(static_cast<const foundation::String&>(object));
    if (type == typeid(foundation::Number)) return number(static_cast<const foundation::Number&>(object));
    if (type == typeid(foundation::Date)) return date(static_cast<const foundation::Date&>(object));
    if (type == typeid(foundation::Data)) return data(static_cast<const foundation::Data&>(object));
    if (auto* s = dynamic_cast<const foundation::String*>(&object)) return text(*s);
    if (auto* n = dynamic_cast<const foundation::Number*>(&object)) return number(*n);
    if (auto* d = dynamic_cast<const foundation::Date*>(&object)) return date(*d);
    if (auto* d = dynamic_cast<const foundation::Data*>(&object)) return data(*d);
    return SQLITE_MISMATCH;
}

ObjectPtr readValue(sqlite3_stmt* stmt, int column, AttributeKind kind) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return nullptr;
    switch (kind) {
    case AttributeKind::String: {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return foundation::String::make(std::string(text ? text : "", sqlite3_column_bytes(stmt, column)));
    }
    case AttributeKind::Integer32:
        return foundation::Number::numberWithInt(static_cast<int32_t>(sqlite3_column_int64(stmt, column)));
    case AttributeKind::Double:
        return foundation::Number::numberWithDouble(sqlite3_column_double(stmt, column));
    case AttributeKind::Date:
        return foundation::Date::dateWithTimeIntervalSinceReferenceDate(sqlite3_column_double(stmt, column));
    case AttributeKind::Binary: {
        const void* bytes = sqlite3_column_blob(stmt, column);
        return foundation::Data::make(bytes, bytes ? sqlite3_column_bytes(stmt, column) : 0);
    }
    }
    return nullptr;
}

// Copies a durable store's WAL back into its file on a serial queue of its own, through a
// connection of its own opened for each checkpoint, so that no commit waits for it. A passive
// checkpoint never blocks the store's writes; one runs at a time. Once it has copied all of the
// WAL, the WAL is emptied when no commit or reader holds it at that moment (never waited for);
// otherwise the next commit starts it over, cut back to kWALSizeLimit.
struct Checkpointer : std::enable_shared_from_this<Checkpointer> {
    std::string path;
    foundation::DispatchQueuePtr queue;
    std::mutex mutex;
    std::condition_variable idle;
    bool scheduled = false;  // queued or running
    bool again = false;      // asked for while running: commits came in meanwhile
    bool running = false;
    bool closed = false;
    bool quietAsked = false;  // a checkpoint after a pause is on its way
    std::chrono::steady_clock::time_point lastQuietCommit;  // the last commit that asked for one
    sqlite3* db = nullptr;  // the running checkpoint's connection, once open

    explicit Checkpointer(std::string storePath)
        : path(std::move(storePath)),
          queue(foundation::DispatchQueue::makeSerial("data.checkpoint", foundation::DispatchQueue::Priority::Low)) {}

    // The store's WAL hook: runs on the committing thread after each commit.
    static int walHook(void* context, sqlite3*, const char*, int frames) {
        auto* self = static_cast<Checkpointer*>(context);
        if (frames >= kCheckpointFrames) self->schedule();
        else self->scheduleAfterPause();
        return SQLITE_OK;
    }

    // Each commit below the threshold moves the quiet checkpoint to a second after it, so a
    // steady stream of commits (typing in a form field) runs none until it pauses.
    void scheduleAfterPause() {
        std::lock_guard lock(mutex);
        if (closed) return;
        lastQuietCommit = std::chrono::steady_clock::now();
        if (quietAsked) return;
        quietAsked = true;
        armQuiet(kQuietCheckpointSeconds);
    }

    void armQuiet(double seconds) {
        queue->after(seconds, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex);
                const double since =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - self->lastQuietCommit).count();
                if (!self->closed && since < kQuietCheckpointSeconds) {
                    self->armQuiet(kQuietCheckpointSeconds - since);
                    return;
                }
                self->quietAsked = false;
            }
            self->schedule();
        });
    }

    void schedule() {
        std::lock_guard lock(mutex);
        if (closed) return;
        if (scheduled) {
            again = running;
            return;
        }
        scheduled = true;
        queue->async([self = shared_from_this()] { self->run(); });
    }

    void run() {
        {
            std::lock_guard lock(mutex);
            if (closed) {
                scheduled = false;
                return;
            }
            running = true;
        }
        sqlite3* connection = nullptr;
        bool usable = sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
                      SQLITE_OK;
        {
            std::lock_guard lock(mutex);
            db = connection;
            usable = usable && !closed;
        }
        // Reading the header first opens the WAL on this connection.
        if (usable && sqlite3_exec(connection, "PRAGMA synchronous=NORMAL; PRAGMA schema_version", nullptr, nullptr,
                                   nullptr) == SQLITE_OK) {
            int frames = 0, copied = 0, before = -1;
            bool caughtUp = false;
            for (int round = 0; round < kCheckpointRounds && !isClosed(); ++round) {
                if (sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) !=
                    SQLITE_OK)
                    break;
                caughtUp = copied >= frames;
                if (caughtUp || copied <= before) break;
                before = copied;
            }
            // Nothing left to copy: without a busy handler this gives up at once when a commit or
            // a reader holds the WAL.
            if (caughtUp && !isClosed())
                sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        }
        {
            std::lock_guard lock(mutex);
            db = nullptr;
        }
        sqlite3_close_v2(connection);
        {
            std::lock_guard lock(mutex);
            running = false;
            // A commit that asked while this ran is the last of a burst, maybe: run once more
            // for it rather than wait for a next commit that may never come.
            scheduled = again && !closed;
            again = false;
            if (scheduled) queue->async([self = shared_from_this()] { self->run(); });
        }
        idle.notify_all();
    }

    bool isClosed() {
        std::lock_guard lock(mutex);
        return closed;
    }

    // No checkpoint runs once this returns: a queued one never starts, a running one is
    // interrupted (it keeps what it copied) and waited for.
    void close() {
        std::unique_lock lock(mutex);
        closed = true;
        if (db) sqlite3_interrupt(db);
        idle.wait(lock, [&] { return !running; });
    }
};

}  // namespace

struct PersistentStore::Impl {
    // Its folder, until the connection below is closed and no checkpoint runs.
    std::unique_ptr<PackageHold> hold;
    std::string path;
    std::shared_ptr<const Model> model;
    sqlite3* db = nullptr;
    std::mutex mutex;
    std::unordered_map<std::string, sqlite3_stmt*> statements;  // prepared once, reused
    std::map<const EntityDescription*, int64_t> nextRow;
    // Per entity: the INSERT, UPDATE and DELETE texts, by Change::Type.
    std::map<const EntityDescription*, std::array<std::string, 3>> writeTexts;
    CommitObserver commitObserver;
    std::shared_ptr<Checkpointer> checkpointer;  // durable stores
    bool durable = true;
    bool readOnly = false;
    // Made as a copy of the empty store: while it is built (held exclusively), an entity no row
    // number was handed out for has no rows, and is not asked.
    bool fromImage = false;

    bool surelyEmpty(const EntityDescription& entity) const {
        if (!fromImage || durable) return false;
        auto it = nextRow.find(&entity);
        return it != nextRow.end() && it->second == 1;
    }

    ~Impl() {
        if (checkpointer) checkpointer->close();
        for (auto& entry : statements) sqlite3_finalize(entry.second);
        sqlite3_close_v2(db);
    }

    bool exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

    sqlite3_stmt* statement(const std::string& sql) {
        auto it = statements.find(sql);
        if (it != statements.end()) {
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return nullptr;
        }
        if (statements.size() >= kMaxStatements) {  // In lists of many lengths make many texts
            for (auto& entry : statements) sqlite3_finalize(entry.second);
            statements.clear();
        }
        statements.emplace(sql, stmt);
        return stmt;
    }

    bool createTables() {
        for (const EntityDescription& entity : model->entities()) {
            if (!createTable(entity)) return false;
            if (!readLastRow(entity)) return false;
        }
        return true;
    }

    // The next row number of the entity, past its last stored row. Row numbers start at 1 (0
    // means "any row" to fetchRows); a file whose rows leave no number to hand out is refused.
    bool readLastRow(const EntityDescription& entity) {
        sqlite3_stmt* stmt = statement("SELECT COALESCE(MAX(" + quoted(kRowColumn) + "), 0) FROM " + quoted(entity.name()));
        if (!stmt || sqlite3_step(stmt) != SQLITE_ROW) {
            if (stmt) sqlite3_reset(stmt);
            // Read only, a table the file lacks (no writer made it yet) is read as empty.
            nextRow[&entity] = 1;
            return readOnly;
        }
        const int64_t last = std::max<int64_t>(sqlite3_column_int64(stmt, 0), 0);
        sqlite3_reset(stmt);
        if (last == INT64_MAX) return false;
        nextRow[&entity] = last + 1;
        return true;
    }

    bool createTable(const EntityDescription& entity) {
        std::string sql = "CREATE TABLE IF NOT EXISTS " + quoted(entity.name()) + " (" + quoted(kRowColumn) +
                          " INTEGER PRIMARY KEY";
        for (const auto& a : entity.attributes()) sql += ", " + quoted(a.name) + " " + columnType(a.kind);
        if (!exec(sql + ")")) return false;
        for (const std::string& key : entity.indexedAttributes())
            if (!exec("CREATE INDEX IF NOT EXISTS " + quoted(entity.name() + "_" + key) + " ON " +
                      quoted(entity.name()) + " (" + quoted(key) + ")"))
                return false;
        return true;
    }

    // One SELECT; `slice` replaces the values of the In condition at `sliced` (or -1).
    bool select(const EntityDescription& entity, const std::vector<Condition>& conditions, int64_t onlyRow,
                int sliced, const std::vector<ObjectPtr>* slice, std::map<int64_t, Row>& out) {
        std::string sql = "SELECT " + quoted(kRowColumn);
        for (const auto& a : entity.attributes()) sql += ", " + quoted(a.name);
        sql += " FROM " + quoted(entity.name()) + " WHERE 1";
        std::vector<const ObjectPtr*> binds;
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            const Condition& c = conditions[i];
            const std::string column = quoted(entity.attributes()[c.attribute].name);
            const auto& values = (static_cast<int>(i) == sliced) ? *slice : c.values;
            switch (c.op) {
            case Comparison::Op::Equal:
                sql += c.unfit ? " AND 0" : " AND " + column + " IS ?";
                break;
            case Comparison::Op::NotEqual:
                sql += c.unfit ? " AND 1" : " AND " + column + " IS NOT ?";
                break;
            case Comparison::Op::In:
                if (values.empty()) {
                    sql += " AND 0";
                    continue;
                }
                sql += " AND " + column + " IN (?";
                for (std::size_t k = 1; k < values.size(); ++k) sql += ",?";
                sql += ")";
                for (const auto& v : values) binds.push_back(&v);
                continue;
            }
            if (!c.unfit) binds.push_back(&c.values.front());
        }
        if (onlyRow) sql += " AND " + quoted(kRowColumn) + " = ?";
        sqlite3_stmt* stmt = statement(sql);
        if (!stmt) return false;
        int index = 1;
        for (const ObjectPtr* v : binds)
            if (bindValue(stmt, index++, *v) != SQLITE_OK) return false;
        if (onlyRow && sqlite3_bind_int64(stmt, index, onlyRow) != SQLITE_OK) return false;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Row row;
            row.row = sqlite3_column_int64(stmt, 0);
            for (std::size_t a = 0; a < entity.attributes().size(); ++a)
                row.values.push_back(readValue(stmt, static_cast<int>(a) + 1, entity.attributes()[a].kind));
            out[row.row] = std::move(row);
        }
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE;
    }

    const std::string& writeText(const EntityDescription& entity, Change::Type type) {
        auto [found, made] = writeTexts.try_emplace(&entity);
        auto& texts = found->second;
        if (made) {
            const auto& attributes = entity.attributes();
            std::string& insert = texts[std::size_t(Change::Type::Insert)];
            insert = "INSERT INTO " + quoted(entity.name()) + " (" + quoted(kRowColumn);
            for (const auto& a : attributes) insert += ", " + quoted(a.name);
            insert += ") VALUES (?";
            for (std::size_t i = 0; i < attributes.size(); ++i) insert += ", ?";
            insert += ")";
            std::string& update = texts[std::size_t(Change::Type::Update)];
            update = "UPDATE " + quoted(entity.name()) + " SET " + quoted(kRowColumn) + " = ?";
            for (const auto& a : attributes) update += ", " + quoted(a.name) + " = ?";
            update += " WHERE " + quoted(kRowColumn) + " = ?";
            texts[std::size_t(Change::Type::Delete)] =
                "DELETE FROM " + quoted(entity.name()) + " WHERE " + quoted(kRowColumn) + " = ?";
        }
        return texts[std::size_t(type)];
    }

    // The file of an empty store of the model, its tables and indexes made as open() makes them.
    static std::optional<std::vector<unsigned char>> makeEmptyImage(const std::shared_ptr<const Model>& model) {
        Impl image;
        image.model = model;
        if (sqlite3_open_v2(":memory:", &image.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            !image.exec("BEGIN IMMEDIATE"))
            return std::nullopt;
        for (const EntityDescription& entity : model->entities())
            if (!image.createTable(entity)) return std::nullopt;
        if (!image.exec("COMMIT")) return std::nullopt;
        sqlite3_int64 size = 0;
        unsigned char* bytes = sqlite3_serialize(image.db, "main", &size, 0);
        if (!bytes) return std::nullopt;
        std::vector<unsigned char> out(bytes, bytes + size);
        sqlite3_free(bytes);
        return out;
    }

    // Each model's empty store, made once per process (the model is held, so its address stays its own).
    // Never destroyed: stores are still made by work that runs on while the process exits.
    static const std::vector<unsigned char>* emptyImage(const std::shared_ptr<const Model>& model) {
        static std::mutex mutex;
        static auto& images =
            *new std::map<const Model*, std::pair<std::shared_ptr<const Model>, std::optional<std::vector<unsigned char>>>>;
        std::lock_guard lock(mutex);
        auto found = images.find(model.get());
        if (found == images.end()) found = images.emplace(model.get(), std::pair{model, makeEmptyImage(model)}).first;
        return found->second.second ? &*found->second.second : nullptr;
    }

    bool apply(const Change& change) {
        sqlite3_stmt* stmt = statement(writeText(*change.entity, change.type));
        if (!stmt || sqlite3_bind_int64(stmt, 1, change.row) != SQLITE_OK) return false;
        int index = 2;
        if (change.type != Change::Type::Delete) {
            for (const ObjectPtr& v : *change.values)
                if (bindValue(stmt, index++, v) != SQLITE_OK) return false;
            if (change.type == Change::Type::Update && sqlite3_bind_int64(stmt, index, change.row) != SQLITE_OK)
                return false;
        }
        int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE;
    }
};

namespace {

// Places the image at path as a new file in WAL mode, whole or not at all.
bool placeNewWALFile(const std::string& path, std::vector<unsigned char> bytes) {
    if (bytes.size() < 100) return false;
    bytes[18] = bytes[19] = 2;  // the header's write and read versions: WAL
    return foundation::placeNewFileWhole(path, bytes);
}

bool isAbsent(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// SQLite counts every allocation under one process-wide lock unless told otherwise, so stores
// used on several threads at once queue on it. Set before the library's first use.
void configureLibrary() {
    static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)configured;
}

}  // namespace

std::shared_ptr<PersistentStore> PersistentStore::open(const std::string& path, std::shared_ptr<const Model> model,
                                                       bool durable) {
    if (!model) return nullptr;
    configureLibrary();
    // A store made anew starts as a copy of the model's empty store rather than making its
    // tables again: its rows are numbered from 1, as an empty store's are. A durable one is
    // placed whole and flushed, already in WAL mode, so no journal is written to switch it.
    auto hold = std::make_unique<PackageHold>(std::filesystem::path(path).parent_path().string());
    if (!hold->granted()) return nullptr;
    const std::vector<unsigned char>* image = durable && !isAbsent(path) ? nullptr : Impl::emptyImage(model);
    const bool fromImage = image && (durable ? placeNewWALFile(path, *image) : foundation::writeNewFile(path, *image));
    auto impl = std::make_unique<Impl>();
    impl->hold = std::move(hold);
    impl->path = path;
    impl->model = std::move(model);
    impl->durable = durable;
    if (sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_busy_timeout(impl->db, 5000);
    const bool set = durable ? impl->exec("PRAGMA journal_mode=WAL") && impl->exec("PRAGMA synchronous=NORMAL") &&
                                   impl->exec("PRAGMA journal_size_limit=" + std::to_string(kWALSizeLimit))
                             : impl->exec("PRAGMA locking_mode=EXCLUSIVE") && impl->exec("PRAGMA journal_mode=MEMORY") &&
                                   impl->exec("PRAGMA synchronous=OFF");
    if (!set) return nullptr;
    if (durable) {
        // In place of SQLite's checkpoint inside the commit that fills the WAL past the threshold.
        impl->checkpointer = std::make_shared<Checkpointer>(path);
        sqlite3_wal_hook(impl->db, &Checkpointer::walHook, impl->checkpointer.get());
    }
    if (fromImage) {
        impl->fromImage = true;
        for (const EntityDescription& entity : impl->model->entities()) impl->nextRow[&entity] = 1;
        return std::shared_ptr<PersistentStore>(new PersistentStore(std::move(impl)));
    }
    if (!impl->exec("BEGIN IMMEDIATE")) return nullptr;
    if (!impl->createTables() || !impl->exec("COMMIT")) {
        impl->exec("ROLLBACK");
        return nullptr;
    }
    return std::shared_ptr<PersistentStore>(new PersistentStore(std::move(impl)));
}

std::shared_ptr<PersistentStore> PersistentStore::openForReading(const std::string& path,
                                                                 std::shared_ptr<const Model> model) {
    if (!model || isAbsent(path)) return nullptr;
    configureLibrary();
    auto hold = std::make_unique<PackageHold>(std::filesystem::path(path).parent_path().string());
    if (!hold->granted()) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->hold = std::move(hold);
    impl->path = path;
    impl->model = std::move(model);
    impl->readOnly = true;
    // Opened read-write all the same: a reader of a WAL file shares its index with the writer.
    if (sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_busy_timeout(impl->db, 5000);
    int set = 0;
    if (sqlite3_db_config(impl->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &set) != SQLITE_OK || set != 1 ||
        !impl->exec("PRAGMA query_only=1"))
        return nullptr;
    for (const EntityDescription& entity : impl->model->entities())
        if (!impl->readLastRow(entity)) return nullptr;
    return std::shared_ptr<PersistentStore>(new PersistentStore(std::move(impl)));
}

PersistentStore::PersistentStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PersistentStore::~PersistentStore() = default;

const std::string& PersistentStore::path() const { return impl_->path; }
const Model& PersistentStore::model() const { return *impl_->model; }
bool PersistentStore::isDurable() const { return impl_->durable; }
bool PersistentStore::isReadOnly() const { return impl_->readOnly; }

int64_t PersistentStore::newRowNumber(const EntityDescription& entity) { return newRowNumbers(entity, 1); }

int64_t PersistentStore::newRowNumbers(const EntityDescription& entity, int64_t count) {
    std::lock_guard lock(impl_->mutex);
    int64_t& next = impl_->nextRow[&entity];
    const auto take = [&] {
        const int64_t first = next;
        next += std::max<int64_t>(count, 0);
        return first;
    };
    // Another connection on the same file (another home sharing the package) may have taken
    // numbers since: never hand out one that is stored. A file being built has no other.
    if (!impl_->durable) return take();
    if (sqlite3_stmt* stmt = impl_->statement("SELECT COALESCE(MAX(" + quoted(kRowColumn) + "), 0) FROM " +
                                              quoted(entity.name()));
        stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        const int64_t last = sqlite3_column_int64(stmt, 0);
        sqlite3_reset(stmt);
        if (last < INT64_MAX && last + 1 > next) next = last + 1;
    }
    return take();
}

int64_t PersistentStore::dataVersion() {
    std::lock_guard lock(impl_->mutex);
    sqlite3_stmt* stmt = impl_->statement("PRAGMA data_version");
    if (!stmt || sqlite3_step(stmt) != SQLITE_ROW) return -1;
    const int64_t version = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    return version;
}

void PersistentStore::setCommitObserver(CommitObserver observer) {
    std::lock_guard lock(impl_->mutex);
    impl_->commitObserver = std::move(observer);
}

std::optional<std::vector<PersistentStore::Row>> PersistentStore::fetchRows(const EntityDescription& entity,
                                                                            const std::vector<Condition>& conditions,
                                                                            int64_t onlyRow) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->surelyEmpty(entity)) return std::vector<Row>{};
    std::map<int64_t, Row> rows;
    int sliced = -1;
    for (std::size_t i = 0; i < conditions.size() && sliced < 0; ++i)
        if (conditions[i].op == Comparison::Op::In && conditions[i].values.size() > kInSlice) sliced = static_cast<int>(i);
    if (sliced < 0) {
        if (!impl_->select(entity, conditions, onlyRow, -1, nullptr, rows)) return std::nullopt;
    } else {
        const auto& all = conditions[sliced].values;
        for (std::size_t start = 0; start < all.size(); start += kInSlice) {
            std::vector<ObjectPtr> slice(all.begin() + start, all.begin() + std::min(all.size(), start + kInSlice));
            if (!impl_->select(entity, conditions, onlyRow, sliced, &slice, rows)) return std::nullopt;
        }
    }
    std::vector<Row> out;
    out.reserve(rows.size());
    for (auto& entry : rows) out.push_back(std::move(entry.second));
    return out;
}

bool PersistentStore::scanRows(const EntityDescription& entity, const std::vector<int>& attributes,
                               const std::function<void(const Cell* cells)>& visit) {
    std::lock_guard lock(impl_->mutex);
    std::string sql = "SELECT " + quoted(kRowColumn);
    for (int a : attributes) {
        if (a < 0 || a >= int(entity.attributes().size())) return false;
        sql += ", " + quoted(entity.attributes()[a].name);
    }
    sqlite3_stmt* stmt = impl_->statement(sql + " FROM " + quoted(entity.name()) + " ORDER BY " + quoted(kRowColumn));
    if (!stmt) return false;
    std::vector<Cell> cells(attributes.size());
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int column = int(i) + 1;
            Cell& cell = cells[i];
            cell = Cell{};
            switch (sqlite3_column_type(stmt, column)) {
            case SQLITE_INTEGER:
                cell.type = Cell::Type::Integer;
                cell.integer = sqlite3_column_int64(stmt, column);
                break;
            case SQLITE_FLOAT:
                cell.type = Cell::Type::Real;
                cell.real = sqlite3_column_double(stmt, column);
                break;
            case SQLITE_TEXT:
                cell.type = Cell::Type::Text;
                cell.text = {reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                             std::size_t(sqlite3_column_bytes(stmt, column))};
                break;
            case SQLITE_BLOB:
                cell.type = Cell::Type::Blob;
                cell.text = {static_cast<const char*>(sqlite3_column_blob(stmt, column)),
                             std::size_t(sqlite3_column_bytes(stmt, column))};
                break;
            default:
                break;
            }
        }
        visit(cells.data());
    }
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
}

bool PersistentStore::commit(const std::vector<Change>& changes, std::string& message, WriteFailure* failure) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->readOnly) {
        message = "the store is open for reading";
        if (failure) *failure = WriteFailure::ReadOnly;
        return false;
    }
    // Read before a rollback answers anew.
    auto refused = [&] {
        message = sqlite3_errmsg(impl_->db);
        if (failure) {
            switch (sqlite3_errcode(impl_->db) & 0xff) {
                case SQLITE_FULL: *failure = WriteFailure::NoRoom; break;
                case SQLITE_READONLY:
                case SQLITE_PERM: *failure = WriteFailure::ReadOnly; break;
                case SQLITE_IOERR:
                case SQLITE_CANTOPEN: *failure = WriteFailure::IOError; break;
                case SQLITE_CONSTRAINT: *failure = WriteFailure::Conflict; break;
                default: *failure = WriteFailure::Other; break;
            }
        }
    };
    if (!impl_->exec("BEGIN IMMEDIATE")) {
        refused();
        return false;
    }
    for (const Change& change : changes) {
        if (!impl_->apply(change)) {
            refused();
            impl_->exec("ROLLBACK");
            return false;
        }
    }
    if (!impl_->exec("COMMIT")) {
        refused();
        impl_->exec("ROLLBACK");
        return false;
    }
    if (impl_->commitObserver) impl_->commitObserver(changes);
    return true;
}

}  // namespace data
