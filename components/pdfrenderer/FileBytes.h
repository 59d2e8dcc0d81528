#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class PDFDoc;
typedef struct _GBytes GBytes;

namespace pdfrenderer {

// A file's bytes read once into memory, shared by every poppler document opened on them.
// Read rather than mapped, so a file truncated while open cannot fault the process.
// Immutable; safe to share between threads.
class FileBytes {
public:
    // nullptr when the file cannot be read.
    static std::shared_ptr<const FileBytes> read(const std::string& path);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    const char* data() const;
    std::size_t size() const;
    // Borrowed; the bytes hold their own reference.
    GBytes* bytes() const { return bytes_; }

private:
    explicit FileBytes(GBytes* bytes) : bytes_(bytes) {}
    GBytes* bytes_;
};

// A poppler core document over the bytes, its structures made safe to walk (see
// StructureGuard.h). The bytes must outlive the document. Never null; check isOk().
std::unique_ptr<PDFDoc> openCoreDocument(const FileBytes& bytes, const std::optional<std::string>& password);

}  // namespace pdfrenderer
