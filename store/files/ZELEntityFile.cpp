/*
 * Derives what a library item is from the text of its path: package or folder, display name,
 * suffix, parent and file URL. The path helpers work on strings alone and ignore trailing slashes.
 * The constructor uses them once to set the kind and the name, and the setters do not derive these
 * again. Only isValidFile looks at the disk, and just for packages.
 */
#include "store/files/ZELEntityFile.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/URLEncoding.h"

namespace ZELLibraryPath {

static std::string trimmed(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string lastPathComponent(const std::string& path) {
    std::string p = trimmed(path);
    if (p == "/") return "";
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string deletingLastPathComponent(const std::string& path) {
    std::string p = trimmed(path);
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string pathExtension(const std::string& path) {
    std::string name = lastPathComponent(path);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& path) {
    std::string p = trimmed(path);
    std::string name = lastPathComponent(p);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return p;
    // Cuts the dot and what follows it: in "/a/b.zel" the name has 5 bytes with its dot at 1, so 4
    // bytes go and "/a/b" stays.
    return p.substr(0, p.size() - (name.size() - dot));
}

}  // namespace ZELLibraryPath

using namespace ZELLibraryPath;

ZELEntityFile::ZELEntityFile(std::string path) : path_(std::move(path)) {
    isDirectory_ = pathExtension(path_) != kPackageExtension;
    std::string name = lastPathComponent(deletingPathExtension(path_));
    // A package carries two suffixes, so a second cut is needed: "Report.3F2A9C1B.zel" gives
    // "Report.3F2A9C1B", then "Report".
    if (!isDirectory_) name = lastPathComponent(deletingPathExtension(name));
    fileName_ = name;
}

std::string ZELEntityFile::fileURL() const {
    std::string url = "file://";
    std::string::size_type start = 0;
    while (start <= path_.size()) {
        auto slash = path_.find('/', start);
        std::string part = path_.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Encoded part by part, so that the separators stay plain slashes.
        url += foundation::urlEncodedString(part);
        if (slash == std::string::npos) break;
        url += '/';
        start = slash + 1;
    }
    return url;
}

std::string ZELEntityFile::parentPath() const { return deletingLastPathComponent(path_); }

std::string ZELEntityFile::pathExtensionIncludeUUID() const {
    std::string last = lastPathComponent(path_);
    if (pathExtension(last).empty()) return "";
    // Nothing follows the name and its separator; this also keeps the substr below in range.
    if (last.size() <= fileName_.size() + 1) return "";
    return last.substr(fileName_.size() + 1);
}

std::string ZELEntityFile::pdfFilePath() const { return path_ + "/" + kPDFFileName; }

bool ZELEntityFile::isValidFile() const { return isDirectory_ || foundation::isRegularFileNoFollow(pdfFilePath()); }
