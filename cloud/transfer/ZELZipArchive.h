#pragma once
// Unpacking a zip archive (outside input) into a fresh folder. Entry names are normalised
// ("\\" is a separator, "." and empty components dropped); an absolute name, a ".." component,
// a NUL or a name too long for the file system refuses the entry, and so does a symbolic link
// (none is ever created); each refusal comes with its reason. A file whose normalised name another
// entry needs for a folder, or an earlier file already has, is written under a free name in the
// same folder ("x 2.pdf", the name cut short where the number would not fit): nothing is overwritten. Entries are
// inflated by zlib from minizip's raw reads, traditional PKWARE encryption decrypted here;
// AES and other strong encryption are refused. The unpacked bytes and the number of entries
// are bounded: past either the archive is refused. On any failure the folder is removed, so
// nothing is left behind. An archive of many entries is unpacked on a few threads, ending as
// unpacking in order would. Blocking: run it off the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ZELZipLimits {
    uint64_t maxTotalBytes = 4ull << 30;  // all entries together, as unpacked
    uint64_t maxEntries = 20000;
};

enum class ZELUnzipStatus {
    Unpacked,
    NeedsPassword,  // an encrypted entry's check failed with the password given
    Damaged,        // not a zip archive, or an entry that does not inflate or match its CRC
    Unsupported,    // AES or another encryption or compression this reader does not do
    TooLarge,       // past the limits: a zip bomb
    DiskFull,
    WriteFailed,
};

// Why an entry of an archive did not become a document.
enum class ZELLeftOutReason {
    UnsafePath,   // absolute, "..", a drive letter or a NUL
    NameTooLong,  // a component or the whole path past what the file system takes
    NameTaken,    // no free name was left for it
    Link,         // a symbolic link
    NotPDF,       // another kind of file, or a ".pdf" that could not be imported
    NoSpace,      // a PDF the library's disk had no room for
};

struct ZELRefusedEntry {
    std::string name;  // the entry's name in the archive
    ZELLeftOutReason reason = ZELLeftOutReason::UnsafePath;
    bool operator==(const ZELRefusedEntry&) const = default;
};

struct ZELUnzipResult {
    ZELUnzipStatus status = ZELUnzipStatus::Damaged;
    std::vector<ZELRefusedEntry> refused;  // entries left out, in the archive's order
    // Entries written under another name than their own: (written path, entry name).
    std::vector<std::pair<std::string, std::string>> renamed;
    uint64_t bytesWritten = 0;
};

class ZELZipArchive {
public:
    // Unpacks `archive` into `folder`, which must not exist yet (it is made 0700). The password
    // is used only for encrypted entries.
    static ZELUnzipResult unpack(const std::string& archive, const std::string& folder,
                                 const std::string& password = {}, const ZELZipLimits& limits = {});

    // The entry's relative path made safe, or nullopt when it must be refused (and why).
    static std::optional<std::string> normalisedEntryName(const std::string& raw, ZELLeftOutReason* why = nullptr);

    // The user-facing words for a reason ("unsafe path").
    static std::string reasonText(ZELLeftOutReason reason);

    // The user-facing message of a failed unpack.
    static std::string messageFor(ZELUnzipStatus status, const std::string& archiveName);
};
