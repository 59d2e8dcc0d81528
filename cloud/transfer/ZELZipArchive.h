#pragma once
// Unpacking a zip archive (outside input) into a fresh folder. Entry names are normalised
// ("\\" is a separator, "." and empty components dropped); an absolute name, a ".." component
// or a NUL refuses the entry, and so does a symbolic link (none is ever created). Entries are
// inflated by zlib from minizip's raw reads, traditional PKWARE encryption decrypted here;
// AES and other strong encryption are refused. The unpacked bytes and the number of entries
// are bounded: past either the archive is refused. On any failure the folder is removed, so
// nothing is left behind. An archive of many entries is unpacked on a few threads, ending as
// unpacking in order would. Blocking: run it off the main thread.
#include <cstdint>
#include <optional>
#include <string>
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

struct ZELUnzipResult {
    ZELUnzipStatus status = ZELUnzipStatus::Damaged;
    std::vector<std::string> refused;  // entry names left out: unsafe names and links
    uint64_t bytesWritten = 0;
};

class ZELZipArchive {
public:
    // Unpacks `archive` into `folder`, which must not exist yet (it is made 0700). The password
    // is used only for encrypted entries.
    static ZELUnzipResult unpack(const std::string& archive, const std::string& folder,
                                 const std::string& password = {}, const ZELZipLimits& limits = {});

    // The entry's relative path made safe, or nullopt when it must be refused.
    static std::optional<std::string> normalisedEntryName(const std::string& raw);

    // The user-facing message of a failed unpack.
    static std::string messageFor(ZELUnzipStatus status, const std::string& archiveName);
};
