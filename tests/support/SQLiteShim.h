#pragma once
// A VFS over SQLite's default one, made the default while it lives: every file passes through to
// the real one. A file `watches` chose as it was opened asks `write` before each write and `sync`
// before each flush; an answer other than SQLITE_OK is returned in place of the real call. Files
// opened through it keep working after it is gone, unwatched. One at a time in a process.
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>

namespace testsupport {

class SQLiteShim {
public:
    struct Hooks {
        std::function<bool(const char* name, int flags)> watches;
        std::function<int()> write;
        std::function<int()> sync;
    };

    explicit SQLiteShim(Hooks hooks) {
        std::atomic_store(&active(), std::make_shared<const Hooks>(std::move(hooks)));
        base() = sqlite3_vfs_find(nullptr);
        shim() = *base();
        shim().zName = "test-shim";
        shim().szOsFile = int(sizeof(File)) + base()->szOsFile;
        shim().xOpen = open;
        ok_ = sqlite3_vfs_register(&shim(), 1) == SQLITE_OK;
    }
    ~SQLiteShim() {
        std::atomic_store(&active(), std::shared_ptr<const Hooks>());
        sqlite3_vfs_unregister(&shim());
        sqlite3_vfs_register(base(), 1);
    }
    SQLiteShim(const SQLiteShim&) = delete;
    SQLiteShim& operator=(const SQLiteShim&) = delete;

    bool ok() const { return ok_; }

private:
    struct File {
        sqlite3_file file;
        bool watched;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static std::shared_ptr<const Hooks>& active() {
        static std::shared_ptr<const Hooks> hooks;
        return hooks;
    }
    static sqlite3_vfs*& base() {
        static sqlite3_vfs* vfs = nullptr;
        return vfs;
    }
    static sqlite3_vfs& shim() {
        static sqlite3_vfs vfs;
        return vfs;
    }
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }
    // The hook's answer for a watched file; SQLITE_OK otherwise.
    static int ask(sqlite3_file* f, std::function<int()> Hooks::*hook) {
        if (!reinterpret_cast<File*>(f)->watched) return SQLITE_OK;
        const auto hooks = std::atomic_load(&active());
        return hooks && hooks.get()->*hook ? (hooks.get()->*hook)() : SQLITE_OK;
    }
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        static const sqlite3_io_methods methods = {
            3,
            [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
            [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); },
            [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
                const int rc = ask(f, &Hooks::write);
                return rc != SQLITE_OK ? rc : real(f)->pMethods->xWrite(real(f), b, n, o);
            },
            [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
            [](sqlite3_file* f, int flags) {
                const int rc = ask(f, &Hooks::sync);
                return rc != SQLITE_OK ? rc : real(f)->pMethods->xSync(real(f), flags);
            },
            [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
            [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
            [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
            [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
            [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
            [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
            [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
            [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
                return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
            },
            [](sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); },
            [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
            [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); },
            [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return real(f)->pMethods->xFetch(real(f), o, n, out); },
            [](sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); },
        };
        auto* shimFile = reinterpret_cast<File*>(file);
        shimFile->file.pMethods = nullptr;
        const auto hooks = std::atomic_load(&active());
        shimFile->watched = hooks && hooks->watches && hooks->watches(name, flags);
        const int rc = base()->xOpen(base(), name, shimFile->real(), flags, outFlags);
        if (shimFile->real()->pMethods) shimFile->file.pMethods = &methods;
        return rc;
    }

    bool ok_ = false;
};

}  // namespace testsupport
