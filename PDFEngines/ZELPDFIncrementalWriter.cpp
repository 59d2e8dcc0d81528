#include "PDFEngines/ZELPDFIncrementalWriter.h"

#include <Object.h>  // before Dict.h and Stream.h
#include <PDFDoc.h>
#include <Stream.h>
#include <XRef.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zelwriter {

namespace {

constexpr std::size_t kCompared = 4096;

// Closes and removes the temporary file unless it was handed over.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        const std::filesystem::path path(target);
        const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
        path_ = folder + "/." + path.filename().string() + ".XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) path_.clear();
    }
    ~TemporaryFile() {
        if (file_) std::fclose(file_);
        else if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    FILE* stream() {
        if (!file_ && fd_ >= 0) file_ = ::fdopen(fd_, "wb");
        return file_;
    }
    // Flushes, syncs and closes; true when every byte reached the disk.
    bool finish() {
        bool ok = file_ && std::fflush(file_) == 0 && !std::ferror(file_) && ::fsync(fd_) == 0;
        ok = (std::fclose(file_) == 0) && ok;
        file_ = nullptr;
        fd_ = -1;
        return ok;
    }
    void release() { path_.clear(); }

private:
    std::string path_;
    int fd_ = -1;
    FILE* file_ = nullptr;
};

bool readAt(int fd, char* buffer, std::size_t length, off_t offset) {
    while (length > 0) {
        const ssize_t n = ::pread(fd, buffer, length, offset);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        buffer += n;
        length -= std::size_t(n);
        offset += n;
    }
    return true;
}

// The source still holds the parsed bytes: same size, same first and last pages.
bool sourceMatches(int fd, std::string_view parsed) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || std::size_t(info.st_size) != parsed.size()) return false;
    const std::size_t n = std::min(kCompared, parsed.size());
    std::vector<char> buffer(n);
    if (!readAt(fd, buffer.data(), n, 0) || std::memcmp(buffer.data(), parsed.data(), n) != 0) return false;
    const off_t tail = off_t(parsed.size() - n);
    return readAt(fd, buffer.data(), n, tail) && std::memcmp(buffer.data(), parsed.data() + tail, n) == 0;
}

bool copyAll(int in, int out, std::size_t size) {
    loff_t inOffset = 0, outOffset = 0;
    bool fallback = false;
    while (std::size_t(inOffset) < size) {
        const std::size_t remaining = size - std::size_t(inOffset);
        if (!fallback) {
            const ssize_t n = ::copy_file_range(in, &inOffset, out, &outOffset, remaining, 0);
            if (n > 0) continue;
            if (n == 0) return false;  // the file shrank
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            fallback = true;
        }
        char buffer[1 << 16];
        const std::size_t want = std::min(remaining, sizeof buffer);
        if (!readAt(in, buffer, want, inOffset)) return false;
        for (std::size_t done = 0; done < want;) {
            const ssize_t n = ::pwrite(out, buffer + done, want - done, outOffset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += std::size_t(n);
            outOffset += n;
        }
        inOffset += loff_t(want);
    }
    return true;
}

// The update section: updated objects, the cross-reference section and the trailer.
void writeUpdate(PDFDoc& doc, OutStream& out, long long startXRef, const std::string& fileName) {
    XRef* xref = doc.getXRef();
    unsigned char* fileKey = nullptr;
    CryptAlgorithm algorithm = cryptRC4;
    int keyLength = 0;
    xref->getEncryptionParameters(&fileKey, &algorithm, &keyLength);

    XRef update;
    update.add(0, 65535, 0, false);
    xref->lock();
    for (int num = 0; num < xref->getNumObjects(); ++num) {
        XRefEntry* entry = xref->getEntry(num, false);
        if (!entry->getFlag(XRefEntry::Updated)) continue;
        if (entry->type == xrefEntryFree) {
            if (entry->gen != 0) update.add(num, entry->gen, 0, false);
            continue;
        }
        const Ref ref{num, entry->type == xrefEntryCompressed ? 0 : entry->gen};
        Object object = xref->fetch(ref, 1);
        if (object.isNone() || object.isError()) object = Object(objNull);
        const Goffset offset = out.getPos();
        out.printf("%i %i obj\r\n", ref.num, ref.gen);
        PDFDoc::writeObject(&object, &out, xref, 0, fileKey, algorithm, keyLength, ref);
        out.printf("\r\nendobj\r\n");
        update.add(ref, offset, true);
    }
    xref->unlock();
    if (update.getNumObjects() == 1) return;

    const Goffset updateOffset = out.getPos();
    int size = xref->getNumObjects();
    Ref root{xref->getRootNum(), xref->getRootGen()};
    Ref streamRef{size, 0};
    const bool stream = xref->isXRefStream();
    if (stream) {
        ++size;
        update.add(streamRef, updateOffset, true);
    }
    Object trailer = PDFDoc::createTrailerDict(size, true, Goffset(startXRef), &root, xref, fileName.c_str(),
                                               updateOffset);
    if (stream)
        PDFDoc::writeXRefStreamTrailer(std::move(trailer), &update, &streamRef, updateOffset, &out, xref);
    else
        PDFDoc::writeXRefTableTrailer(std::move(trailer), &update, false, updateOffset, &out, xref);
}

}  // namespace

std::optional<long long> lastStartXRef(std::string_view bytes) {
    const std::size_t from = bytes.size() > 2048 ? bytes.size() - 2048 : 0;
    const std::size_t at = bytes.rfind("startxref");
    if (at == std::string_view::npos || at < from) return std::nullopt;
    std::size_t i = at + 9;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t')) ++i;
    long long value = 0;
    const std::size_t digits = i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - digits < 18)
        value = value * 10 + (bytes[i++] - '0');
    if (i == digits || value < 0 || std::size_t(value) >= bytes.size()) return std::nullopt;
    return value;
}

bool writeIncrementalUpdate(PDFDoc& doc, const std::string& sourcePath, std::string_view parsedBytes,
                            const std::string& target) {
    const auto startXRef = lastStartXRef(parsedBytes);
    if (!startXRef || target.empty()) return false;
    const int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    if (!sourceMatches(in, parsedBytes)) return false;

    std::vector<char> buffer(1 << 16);  // the stream's buffer outlives the stream
    TemporaryFile temporary(target);
    if (!temporary.isOpen() || ::fchmod(temporary.fd(), 0644) != 0) return false;
    if (!copyAll(in, temporary.fd(), parsedBytes.size())) return false;
    FILE* file = temporary.stream();
    if (!file || ::fseeko(file, off_t(parsedBytes.size()), SEEK_SET) != 0) return false;
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    {
        FileOutStream out(file, 0);
        writeUpdate(doc, out, *startXRef, sourcePath);
    }
    if (!temporary.finish()) return false;
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) return false;
    temporary.release();
    // The new name is durable once the folder is synced.
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace zelwriter
