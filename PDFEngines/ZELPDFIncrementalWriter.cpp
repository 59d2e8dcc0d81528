#include "PDFEngines/ZELPDFIncrementalWriter.h"

#include <Object.h>  // before Dict.h and Stream.h
#include <PDFDoc.h>
#include <Stream.h>
#include <XRef.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/pdfrenderer/XRefChain.h"
#include "platform/foundation/FileSync.h"

namespace zelwriter {

namespace {

// The part the file is written to beside the target (private, see FileSync.h); removed unless
// it was placed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : path_(foundation::makePrivatePart(target, &fd_)) {}
    ~TemporaryFile() {
        if (file_) std::fclose(file_);
        else if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    FILE* stream() {
        if (!file_ && fd_ >= 0) file_ = ::fdopen(fd_, "wb");
        return file_;
    }
    // Flushes and closes, then places the file over `target`; true when it is there, whole.
    bool place(const std::string& target) {
        bool ok = file_ && std::fflush(file_) == 0 && !std::ferror(file_);
        ok = (std::fclose(file_) == 0) && ok;
        file_ = nullptr;
        fd_ = -1;
        if (!ok) return false;
        const std::string part = std::move(path_);
        path_.clear();
        return foundation::placePrivatePart(part, target);
    }

private:
    int fd_ = -1;
    std::string path_;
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

bool writeAll(int fd, const char* data, std::size_t length) {
    return foundation::writeAllBytes(fd, {reinterpret_cast<const uint8_t*>(data), length});
}

enum class Source { Failed, Same, Mended };

// Writes the source's bytes to `fd`: the file's own, which differ from those parsed only where a
// cross-reference loop was mended in memory (Mended); those parsed where the file, still of the
// size parsed, changed otherwise since. Failed when it is no longer a file of that size.
Source copySource(int in, int fd, std::string_view parsed) {
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || std::size_t(info.st_size) != parsed.size())
        return Source::Failed;
    std::vector<char> buffer(1 << 16);
    std::size_t at = 0;
    bool differs = false;
    while (at < parsed.size()) {
        const ssize_t n = ::read(in, buffer.data(), std::min(buffer.size(), parsed.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Source::Failed;
        if (std::memcmp(buffer.data(), parsed.data() + at, std::size_t(n)) != 0) differs = true;
        if (!writeAll(fd, buffer.data(), std::size_t(n))) return Source::Failed;
        at += std::size_t(n);
    }
    if (!differs) return Source::Same;
    // The file's bytes, mended as at opening, are those parsed: it is the file parsed.
    std::vector<char> copy(parsed.size());
    if (::pread(in, copy.data(), copy.size(), 0) != ssize_t(copy.size())) return Source::Failed;
    pdfrenderer::endCrossReferenceLoops(copy.data(), copy.size());
    if (std::string_view(copy.data(), copy.size()) == parsed) return Source::Mended;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !writeAll(fd, parsed.data(), parsed.size())) return Source::Failed;
    return Source::Same;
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
    std::vector<char> buffer(1 << 16);  // the stream's buffer outlives the stream
    TemporaryFile temporary(target);
    const Source source = temporary.isOpen() ? copySource(in, temporary.fd(), parsedBytes) : Source::Failed;
    ::close(in);
    if (source == Source::Failed) return false;
    // The file's own chain loops: the update stands alone, leaving its bytes as they are.
    if (source == Source::Mended) startXRef.reset();
    FILE* file = temporary.stream();
    if (!file || ::fseeko(file, off_t(parsedBytes.size()), SEEK_SET) != 0) return false;
    std::setvbuf(file, buffer.data(), _IOFBF, buffer.size());
    {
        HeaderOutStream out(file, Goffset(parsedBytes.size() - body.size()));
        writeUpdate(doc, out, startXRef, sourcePath);
    }
    if (!temporary.place(target)) return false;
    return true;
}

}  // namespace zelwriter
