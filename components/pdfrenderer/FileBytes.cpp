#include "components/pdfrenderer/FileBytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <PDFDoc.h>
#include <Stream.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "components/pdfrenderer/FileAppearances.h"
#include "components/pdfrenderer/StructureGuard.h"
#include "components/pdfrenderer/XRefChain.h"

namespace pdfrenderer {

namespace {

// Files from this size on are read into a mapping that asks for huge pages: filling it then
// takes a few page faults instead of one per 4 KB, which costs more than the copy itself.
constexpr std::size_t kMappedBytes = std::size_t(256) << 10;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Reads what is left of `fd` into `buffer` from `size`; false on an error. Stops when full.
bool readInto(int fd, char* buffer, std::size_t capacity, std::size_t& size) {
    while (size < capacity) {
        const ssize_t n = ::read(fd, buffer + size, capacity - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        size += std::size_t(n);
    }
    return true;
}

// A large file read into anonymous memory (never the file mapped itself: a file truncated while
// open must not fault the process): the file's bytes and the mapping's length. Null when it did
// not fit the mapping, the file having grown, or on an error; `failed` tells the two apart.
char* readMapped(int fd, std::size_t length, std::size_t& size, std::size_t& mapped, bool& failed) {
    // Only whole huge pages inside the mapping can be huge, so it starts on a huge page's edge
    // and ends on one; what the file did not fill is let go after the read.
    const std::size_t capacity = (length + 1 + kHugePage - 1) / kHugePage * kHugePage;
    const std::size_t reserved = capacity + kHugePage;
    void* raw = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (first + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > first) ::munmap(raw, aligned - first);
    if (const std::size_t after = first + reserved - (aligned + capacity); after > 0)
        ::munmap(reinterpret_cast<void*>(aligned + capacity), after);
    void* address = reinterpret_cast<void*>(aligned);
    ::madvise(address, capacity, MADV_HUGEPAGE);
    auto* buffer = static_cast<char*>(address);
    size = 0;
    if (!readInto(fd, buffer, capacity, size) || size == capacity) {
        failed = size != capacity;
        ::munmap(address, capacity);
        return nullptr;
    }
    const auto pageSize = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t used = std::max(pageSize, (size + pageSize - 1) / pageSize * pageSize);
    if (used < capacity) ::munmap(buffer + used, capacity - used);
    endCrossReferenceLoops(buffer, size);
    mapped = used;
    return buffer;
}

// The file as this process knows it: its device, inode, size and times, settled or not (a copy
// just made is known by the same key when opened again).
std::string keyOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    char text[160];
    std::snprintf(text, sizeof text, "%llx-%llx-%llx-%llx.%lx-%llx.%lx", (unsigned long long)info.st_dev,
                  (unsigned long long)info.st_ino, (unsigned long long)info.st_size,
                  (unsigned long long)info.st_mtim.tv_sec, (long)info.st_mtim.tv_nsec,
                  (unsigned long long)info.st_ctim.tv_sec, (long)info.st_ctim.tv_nsec);
    return text;
}

// A file's times move in coarse steps, so two writes close together may leave the same times:
// a file changed less than this long ago has no identity yet.
constexpr time_t kSettledSeconds = 1;

std::string identityOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto nanoseconds = [](const struct timespec& t) { return (long long)t.tv_sec * 1000000000LL + t.tv_nsec; };
    if (nanoseconds(info.st_ctim) + (long long)kSettledSeconds * 1000000000LL >= nanoseconds(now)) return {};
    return keyOf(fd);
}

}  // namespace

std::shared_ptr<const FileBytes> FileBytes::read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const std::string before = identityOf(fd);
    // Shared with the other reads of the file as it stands.
    const auto appearances = FileAppearances::forFile(keyOf(fd));
    const auto identity = [&] {
        const std::string after = identityOf(fd);
        return after == before ? after : std::string();
    };
    std::size_t capacity = 1 << 16, size = 0;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    if (end >= off_t(kMappedBytes)) {
        bool failed = false;
        std::size_t mapped = 0;
        if (char* read = readMapped(fd, std::size_t(end), size, mapped, failed)) {
            std::string same = identity();
            ::close(fd);
            auto bytes = std::shared_ptr<FileBytes>(new FileBytes(read, size, mapped, std::move(same)));
            bytes->appearances_ = appearances;
            return bytes;
        }
        if (failed) {
            ::close(fd);
            return nullptr;
        }
        size = 0;
        ::lseek(fd, 0, SEEK_SET);  // grown since: read it the plain way
    }
    if (end > 0) capacity = std::size_t(end) + 1;  // one more byte to see the end at once
    auto* buffer = static_cast<char*>(std::malloc(capacity));
    bool ok = buffer != nullptr;
    while (ok) {
        if (size == capacity) {
            capacity *= 2;
            auto* grown = static_cast<char*>(std::realloc(buffer, capacity));
            if (!grown) {
                ok = false;
                break;
            }
            buffer = grown;
        }
        const std::size_t before = size;
        ok = readInto(fd, buffer, capacity, size);
        if (size < capacity || size == before) break;
    }
    std::string same = ok ? identity() : std::string();
    ::close(fd);
    if (!ok) {
        std::free(buffer);
        return nullptr;
    }
    endCrossReferenceLoops(buffer, size);
    auto bytes = std::shared_ptr<FileBytes>(new FileBytes(buffer, size, 0, std::move(same)));
    bytes->appearances_ = appearances;
    return bytes;
}

FileBytes::~FileBytes() {
    if (mapped_)
        ::munmap(data_, mapped_);
    else
        std::free(data_);
}

std::unique_ptr<PDFDoc> openUnguardedCoreDocument(const FileBytes& bytes, const std::optional<std::string>& password) {
    std::optional<GooString> pw;
    if (password) pw.emplace(*password);
    // MemStream reads the bytes in place and never frees them.
    auto* stream = new MemStream(bytes.data(), 0, Goffset(bytes.size()), Object(objNull));
    return std::make_unique<PDFDoc>(stream, pw, pw);
}

std::unique_ptr<PDFDoc> openCoreDocument(const FileBytes& bytes, const std::optional<std::string>& password) {
    auto doc = openUnguardedCoreDocument(bytes, password);
    if (doc->isOk()) guardStructure(*doc, bytes);
    return doc;
}

}  // namespace pdfrenderer
