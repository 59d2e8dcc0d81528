#include "PDFEngines/ZELPDFIncrementalWriter.h"

#include <Object.h>  // before Dict.h and Stream.h
#include <PDFDoc.h>
#include <Stream.h>
#include <XRef.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace zelwriter {

namespace {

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

// A file stream whose positions count from the file's "%PDF-" header, as the file's own
// offsets do (poppler's FileOutStream counts from the start of the file).
class HeaderOutStream : public OutStream {
public:
    HeaderOutStream(FILE* file, Goffset header) : file_(file), header_(header) {}
    void close() override {}
    Goffset getPos() override { return Goffset(::ftello(file_)) - header_; }
    void put(char c) override { std::fputc(c, file_); }
    void printf(const char* format, ...) override GCC_PRINTF_FORMAT(2, 3) {
        va_list arguments;
        va_start(arguments, format);
        std::vfprintf(file_, format, arguments);
        va_end(arguments);
    }

private:
    FILE* file_;
    Goffset header_;
};

// The source is still a file of the size parsed. (What is written is the parsed bytes, which
// may differ from the file's where a cross-reference loop was mended in memory.)
bool sourceMatches(int fd, std::string_view parsed) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && std::size_t(info.st_size) == parsed.size();
}

bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

// Writes one object of the document as "num gen obj"; answers where it starts.
Goffset writeObjectAt(XRef* xref, OutStream& out, Ref ref, Object& object, const Ref& encrypt,
                      unsigned char* fileKey, CryptAlgorithm algorithm, int keyLength) {
    const Goffset offset = out.getPos();
    out.printf("%i %i obj\r\n", ref.num, ref.gen);
    // The encryption dictionary itself is never encrypted.
    const bool plain = ref == encrypt;
    PDFDoc::writeObject(&object, &out, xref, 0, plain ? nullptr : fileKey, algorithm, keyLength, ref);
    out.printf("\r\nendobj\r\n");
    return offset;
}

// The update section: the updated objects (every object when `startXRef` is absent), a
// cross-reference section and the trailer. /Size is one past the highest object number in use.
void writeUpdate(PDFDoc& doc, OutStream& out, std::optional<long long> startXRef, const std::string& fileName) {
    XRef* xref = doc.getXRef();
    unsigned char* fileKey = nullptr;
    CryptAlgorithm algorithm = cryptRC4;
    int keyLength = 0;
    xref->getEncryptionParameters(&fileKey, &algorithm, &keyLength);
    Ref encrypt = Ref::INVALID();
    if (Object* trailer = xref->getTrailerDict(); trailer && trailer->isDict()) {
        const Object& entry = trailer->dictLookupNF("Encrypt");
        if (entry.isRef()) encrypt = entry.getRef();
    }
    const bool complete = !startXRef;
    // A rebuilt table may run far past the last object: a complete section ends there.
    int entries = xref->getNumObjects();
    if (complete) {
        while (entries > 1 && xref->getEntry(entries - 1, false)->type == xrefEntryFree) --entries;
    }

    XRef update;
    update.add(0, 65535, 0, false);
    int highest = 0;
    xref->lock();
    for (int num = 1; num < xref->getNumObjects(); ++num) {
        XRefEntry* entry = xref->getEntry(num, false);
        if (complete && num >= entries) break;
        const bool updated = entry->getFlag(XRefEntry::Updated);
        if (entry->type == xrefEntryFree) {
            if (updated && entry->gen != 0) {
                update.add(num, entry->gen, 0, false);
                highest = num;
            } else if (complete) {
                update.add(num, std::max(entry->gen, 0), 0, false);
            }
            continue;
        }
        const Ref ref{num, entry->type == xrefEntryCompressed ? 0 : entry->gen};
        if (!updated && !complete) {
            highest = num;
            continue;
        }
        Object object = xref->fetch(ref, 1);
        if (object.isNone() || object.isError()) object = Object(objNull);
        const Goffset offset = writeObjectAt(xref, out, ref, object, encrypt, fileKey, algorithm, keyLength);
        update.add(ref, offset, true);
        highest = num;
    }
    xref->unlock();
    if (update.getNumObjects() == 1) return;

    const Goffset updateOffset = out.getPos();
    int size = highest + 1;
    Ref root{xref->getRootNum(), xref->getRootGen()};
    Ref streamRef{size, 0};
    const bool stream = !complete && xref->isXRefStream();
    if (stream) {
        ++size;
        update.add(streamRef, updateOffset, true);
    }
    Object trailer = PDFDoc::createTrailerDict(size, !complete, Goffset(startXRef.value_or(0)), &root, xref,
                                               fileName.c_str(), updateOffset);
    if (stream)
        PDFDoc::writeXRefStreamTrailer(std::move(trailer), &update, &streamRef, updateOffset, &out, xref);
    else
        PDFDoc::writeXRefTableTrailer(std::move(trailer), &update, complete, updateOffset, &out, xref);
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

namespace {

// At `offset`: "xref" or "num gen obj" (a cross-reference stream), after white space.
bool startsXRefSection(std::string_view bytes, std::size_t offset) {
    std::size_t i = offset;
    const auto space = [&] {
        const std::size_t from = i;
        while (i < bytes.size() && std::strchr(" \t\r\n\f", bytes[i]) && bytes[i]) ++i;
        return i > from;
    };
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') ++i;
        return i > from;
    };
    space();
    if (bytes.substr(i, 4) == "xref") return true;
    return digits() && space() && digits() && space() && bytes.substr(i, 3) == "obj";
}

// "num gen obj" at `offset`, after white space: where a reader finds the object.
bool objectAt(std::string_view bytes, Goffset offset, int num, int gen) {
    if (offset < 0 || std::size_t(offset) >= bytes.size()) return false;
    std::size_t i = std::size_t(offset);
    const auto space = [&] {
        const std::size_t from = i;
        while (i < bytes.size() && bytes[i] && std::strchr(" \t\r\n\f", bytes[i])) ++i;
        return i > from;
    };
    const auto number = [&](int expected) {
        const std::size_t from = i;
        long long value = 0;
        while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - from < 12) value = value * 10 + (bytes[i++] - '0');
        return i > from && value == expected;
    };
    space();
    return number(num) && space() && number(gen) && space() && bytes.substr(i, 3) == "obj";
}

// The file's own sections, from the last one: true when each object they list is where they
// say (at its offset, or in an object stream they list). Where not, readers rebuild the table,
// so an update that leans on these sections would hand on their faults.
bool sectionsSound(std::string_view body, long long startXRef) {
    MemStream stream(body.data(), 0, Goffset(body.size()), Object(objNull));
    bool rebuilt = false;
    XRef sections(&stream, Goffset(startXRef), 0, &rebuilt);
    if (!sections.isOk() || rebuilt) return false;
    for (int num = 1; num < sections.getNumObjects(); ++num) {
        const XRefEntry* entry = sections.getEntry(num, false);
        if (entry->type == xrefEntryUncompressed && !objectAt(body, entry->offset, num, entry->gen)) return false;
        if (entry->type == xrefEntryCompressed &&
            (entry->offset <= 0 || entry->offset >= sections.getNumObjects() ||
             sections.getEntry(int(entry->offset), false)->type != xrefEntryUncompressed))
            return false;
    }
    return true;
}

std::size_t headerOffset(std::string_view bytes) {
    const std::size_t at = bytes.substr(0, 1024).find("%PDF-");
    return at == std::string_view::npos ? 0 : at;
}

}  // namespace

bool writeIncrementalUpdate(PDFDoc& doc, const std::string& sourcePath, std::string_view parsedBytes,
                            const std::string& target) {
    if (parsedBytes.empty() || target.empty()) return false;
    // Offsets count from the header, as PDF allows; a last startxref that names no
    // cross-reference section, or sections that name objects where they are not, get a complete
    // one in the update instead of a /Prev.
    const std::string_view body = parsedBytes.substr(headerOffset(parsedBytes));
    auto startXRef = lastStartXRef(body);
    if (startXRef && (!startsXRefSection(body, std::size_t(*startXRef)) || !sectionsSound(body, *startXRef)))
        startXRef.reset();

    const int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const bool same = sourceMatches(in, parsedBytes);
    ::close(in);
    if (!same) return false;

    std::vector<char> buffer(1 << 16);  // the stream's buffer outlives the stream
    TemporaryFile temporary(target);
    if (!temporary.isOpen() || ::fchmod(temporary.fd(), 0644) != 0) return false;
    if (!writeAll(temporary.fd(), parsedBytes.data(), parsedBytes.size())) return false;
    FILE* file = temporary.stream();
    if (!file || ::fseeko(file, off_t(parsedBytes.size()), SEEK_SET) != 0) return false;
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    {
        HeaderOutStream out(file, Goffset(parsedBytes.size() - body.size()));
        writeUpdate(doc, out, startXRef, sourcePath);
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
