#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class PDFDoc;

namespace pdfrenderer {

class FileAppearances;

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

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // The file's device, inode, size and change times, the same before and after the read, so
    // these bytes are what the file holds for as long as it keeps them; empty when the file
    // changed while it was read or too recently for its times to tell a later change.
    const std::string& identity() const { return identity_; }
    // What is known of the file's appearances, shared by every document on the file in the
    // process (FileAppearances.h).
    const std::shared_ptr<FileAppearances>& appearances() const { return appearances_; }

private:
    // `mapped`: the length of the anonymous mapping at `data`; 0 for memory from malloc.
    FileBytes(char* data, std::size_t size, std::size_t mapped, std::string identity)
        : data_(data), size_(size), mapped_(mapped), identity_(std::move(identity)) {}
    char* const data_;
    const std::size_t size_;
    const std::size_t mapped_;
    const std::string identity_;
    std::shared_ptr<FileAppearances> appearances_;
};

// A poppler core document over the bytes, its structures made safe to walk (see
// StructureGuard.h). The bytes must outlive the document. Never null; check isOk().
std::unique_ptr<PDFDoc> openCoreDocument(const FileBytes& bytes, const std::optional<std::string>& password);
// The same, its structures left for the caller to guard.
std::unique_ptr<PDFDoc> openUnguardedCoreDocument(const FileBytes& bytes, const std::optional<std::string>& password);

}  // namespace pdfrenderer
