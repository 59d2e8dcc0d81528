#include "components/pdfrenderer/FileBytes.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <PDFDoc.h>
#include <Stream.h>

#include <cerrno>
#include <vector>

#include "components/pdfrenderer/StructureGuard.h"
#include "components/pdfrenderer/XRefChain.h"

namespace pdfrenderer {

std::shared_ptr<const FileBytes> FileBytes::read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::size_t capacity = 1 << 16, size = 0;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end > 0) capacity = std::size_t(end) + 1;  // one more byte to see the end at once
    ::lseek(fd, 0, SEEK_SET);
    auto* buffer = static_cast<char*>(g_try_malloc(capacity));
    bool ok = buffer != nullptr;
    while (ok) {
        if (size == capacity) {
            capacity *= 2;
            auto* grown = static_cast<char*>(g_try_realloc(buffer, capacity));
            if (!grown) {
                ok = false;
                break;
            }
            buffer = grown;
        }
        const ssize_t n = ::read(fd, buffer + size, capacity - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        size += std::size_t(n);
    }
    ::close(fd);
    if (!ok) {
        g_free(buffer);
        return nullptr;
    }
    endCrossReferenceLoops(buffer, size);
    return std::shared_ptr<const FileBytes>(new FileBytes(g_bytes_new_take(buffer, size)));
}

FileBytes::~FileBytes() { g_bytes_unref(bytes_); }

const char* FileBytes::data() const { return static_cast<const char*>(g_bytes_get_data(bytes_, nullptr)); }

std::size_t FileBytes::size() const { return g_bytes_get_size(bytes_); }

std::unique_ptr<PDFDoc> openCoreDocument(const FileBytes& bytes, const std::optional<std::string>& password) {
    std::optional<GooString> pw;
    if (password) pw.emplace(*password);
    // MemStream reads the bytes in place and never frees them.
    auto* stream = new MemStream(bytes.data(), 0, Goffset(bytes.size()), Object(objNull));
    auto doc = std::make_unique<PDFDoc>(stream, pw, pw);
    if (doc->isOk()) guardStructure(*doc, {bytes.data(), bytes.size()});
    return doc;
}

}  // namespace pdfrenderer
