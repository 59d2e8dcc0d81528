#pragma once
// One item of the library on disk: a folder, a document package or the library root. A plain
// in-memory record that derives what it can from its path. Not thread-safe: one thread at a time.
#include <memory>
#include <string>

#include "platform/foundation/Date.h"

class ZELEntityFile {
public:
    static constexpr const char* kPackageExtension = "zel";
    static constexpr const char* kFolderExtension = "folder";
    static constexpr const char* kPDFFileName = "Document.pdf";

    explicit ZELEntityFile(std::string path);

    const std::string& fileName() const { return fileName_; }
    void setFileName(std::string name) { fileName_ = std::move(name); }
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    const foundation::DatePtr& lastModified() const { return lastModified_; }
    void setLastModified(foundation::DatePtr date) { lastModified_ = std::move(date); }
    const foundation::DatePtr& lastOpened() const { return lastOpened_; }
    void setLastOpened(foundation::DatePtr date) { lastOpened_ = std::move(date); }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    bool isUbiquity() const { return isUbiquity_; }
    void setIsUbiquity(bool ubiquity) { isUbiquity_ = ubiquity; }
    bool isDirectory() const { return isDirectory_; }

    // 0 folder, 1 document.
    int type() const { return isDirectory_ ? 0 : 1; }
    // "file://" and the path, percent-encoded.
    std::string fileURL() const;
    std::string parentPath() const;
    // The last component after the display name and its separator: "3F2A9C1B.zel" for a package,
    // "folder" for a folder; empty for a component without an extension (the root). Read it
    // before changing fileName.
    std::string pathExtensionIncludeUUID() const;
    std::string pdfFilePath() const;
    // A folder always; a document when its Document.pdf exists.
    bool isValidFile() const;

private:
    std::string fileName_;
    std::string path_;
    foundation::DatePtr lastModified_;
    foundation::DatePtr lastOpened_;
    bool selected_ = false;
    bool isUbiquity_ = false;
    bool isDirectory_ = true;
};

using ZELEntityFilePtr = std::shared_ptr<ZELEntityFile>;

namespace ZELLibraryPath {

// The last path component ("" for "/"), ignoring trailing separators.
std::string lastPathComponent(const std::string& path);
// The path without its last component.
std::string deletingLastPathComponent(const std::string& path);
// The text after the last dot of the last component; "" when it has none (or only a leading dot).
std::string pathExtension(const std::string& path);
std::string deletingPathExtension(const std::string& path);

}  // namespace ZELLibraryPath
