/*
 * Turns an archive into files in three passes over the same entry indexes. The first pass reads
 * the whole directory and checks the declared totals, the second gives each entry a target path or
 * a refusal, and the third extracts. Paths are settled before any thread starts, so the workers
 * share just the read-only plan, a counter handing out entries, a running byte total and the
 * lowest failed index. A refusal concerns one entry and the run goes on; any status other than
 * Unpacked ends the run and discards the folder. Results go into slots indexed by entry and are
 * read after all threads are joined, which keeps the report in archive order.
 */
#include "cloud/transfer/ZELZipArchive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"

namespace {

// These three masks test bits 0, 6 and 3 of an entry's general purpose flag.
constexpr uLong kEncrypted = 1u << 0;
constexpr uLong kStrongEncryption = 1u << 6;
constexpr uLong kDataDescriptor = 1u << 3;
constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;
constexpr int kMethodAES = 99;
// The encrypted data of an entry begins with this many random-looking bytes, which are not part of
// the file and are not counted in its uncompressed size.
constexpr std::size_t kCryptHeaderSize = 12;
constexpr std::size_t kMaxComponentBytes = 255;
constexpr std::size_t kUnpackThreads = 4;
constexpr std::size_t kEntriesPerThread = 8;

// Traditional PKWARE encryption: three keys stepped by each plain byte.
class PkwareKeys {
public:
    // The password is fed through the same update as plain bytes, so a keys object is good for one
    // entry only: after decoding, its state depends on everything decoded so far.
    explicit PkwareKeys(const std::string& password) : table_(get_crc_table()) {
        for (unsigned char c : password) update(c);
    }
    ~PkwareKeys() { keys_ = {}; }
    unsigned char decode(unsigned char c) {
        // With the low 16 bits only, the product below is at most 65535 * 65534 = 4294770690,
        // which still fits 32 bits.
        uint32_t temp = (keys_[2] & 0xffff) | 2;
        unsigned char plain = c ^ static_cast<unsigned char>(((temp * (temp ^ 1)) >> 8) & 0xff);
        // The keys step on the plain byte, not the encrypted one, so bytes must be decoded
        // strictly in order and none may be skipped.
        update(plain);
        return plain;
    }

private:
    uint32_t crc(uint32_t value, unsigned char c) const { return table_[(value ^ c) & 0xff] ^ (value >> 8); }
    void update(unsigned char c) {
        keys_[0] = crc(keys_[0], c);
        // Unsigned arithmetic wraps modulo 2^32, which the cipher relies on.
        keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813u + 1;
        keys_[2] = crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
    }
    const z_crc_t* table_;
    std::array<uint32_t, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
};

// minizip's handle is a plain void pointer, so a unique_ptr<void> with this deleter closes it on
// every return path.
struct ZipCloser {
    void operator()(void* file) const {
        if (file) unzClose(file);
    }
};

// Closes the descriptor on early returns; the path that must see the result of close takes the
// descriptor out first and leaves -1 here.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool isSymbolicLink(const unz_file_info64& info) {
    // The high byte of the version field names the system that made the entry; 3 is Unix, and only
    // then do the upper 16 bits of the external attributes hold a file mode. For example
    // 0xA1FF0000 gives 0xA1FF, whose type bits 0xA000 are S_IFLNK.
    const unsigned host = (info.version >> 8) & 0xff;
    return host == 3 && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// Makes every directory of `relative` (a normalised name) below `base`; false when one of them
// exists as something else.
bool makeDirectories(const std::string& base, const std::string& relative) {
    std::string path = base;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        path += "/" + relative.substr(start, slash - start);
        // EEXIST is normal: an earlier entry, or another thread at this moment, may have made the
        // same folder. The check that follows decides whether what exists is usable.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat st {};
        // lstat rather than stat, so a symbolic link that points to a directory does not count as
        // one.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        start = slash + 1;
    }
    return true;
}

std::string parentOf(const std::string& relative) {
    auto slash = relative.rfind('/');
    // An empty result means the unpack folder itself, as for "b.pdf"; "a/b.pdf" gives "a".
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// Where each entry goes: its normalised path, or why it is left out. Folders come first: a file
// whose path a folder needs, or an earlier file took, gets a free name in its folder, one that no
// entry of the archive has as its own.
struct Target {
    // Relative to the unpack folder, with "/" between components and none at either end.
    std::string path;
    bool directory = false;
    std::optional<ZELLeftOutReason> refused;
};

// The longest start of `text` of at most `bytes` bytes that ends at a UTF-8 character boundary.
std::string cutAtCharacter(const std::string& text, std::size_t bytes) {
    // Past this line text[bytes] exists, so the loop below may look at the first byte that is cut
    // off. For "a" plus a two-byte character and a limit of 2, that byte is a continuation byte
    // (10xxxxxx), so the end moves back to 1 and "a" is left.
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// "stem n.ext" beside the path, the stem cut short where the number would not fit the name;
// nullopt (and why) when none fits.
std::optional<std::string> freeName(const std::string& path, const std::unordered_set<std::string>& taken,
                                    const std::unordered_set<std::string>& reserved, std::size_t maxPath,
                                    ZELLeftOutReason& why) {
    const std::string parent = parentOf(path);
    const std::string leaf = parent.empty() ? path : path.substr(parent.size() + 1);
    const auto dot = leaf.rfind('.');
    // A leading dot does not start an extension: ".pdf" is all stem and becomes ".pdf 2".
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string stem = hasExtension ? leaf.substr(0, dot) : leaf;
    const std::string extension = hasExtension ? leaf.substr(dot) : std::string();
    // Set ahead of the loop because each nullopt returned inside it is a matter of length.
    why = ZELLeftOutReason::NameTooLong;
    // The bound allows one more number than there are names in both sets together, and each number
    // gives a different candidate, so the candidates cannot all be in use.
    for (std::size_t n = 2; n < taken.size() + reserved.size() + 3; ++n) {
        const std::string tail = " " + std::to_string(n) + extension;
        if (tail.size() >= kMaxComponentBytes) return std::nullopt;
        // For " 2.pdf", which is 6 bytes, the stem may keep 249 of the 255; at " 10.pdf" it is cut
        // again, to 248.
        const std::string start = cutAtCharacter(stem, kMaxComponentBytes - tail.size());
        if (start.empty()) return std::nullopt;
        const std::string name = start + tail;
        const std::string candidate = parent.empty() ? name : parent + "/" + name;
        if (candidate.size() > maxPath) return std::nullopt;
        if (!taken.count(candidate) && !reserved.count(candidate)) return candidate;
    }
    why = ZELLeftOutReason::NameTaken;
    return std::nullopt;
}

// Two passes are needed because a later entry can claim a path as a folder. For "x.pdf" followed
// by "x.pdf/a.pdf", the first pass puts the folder "x.pdf" into `taken`, so in the second the file
// becomes "x 2.pdf". `reserved` holds the files' own names: with "a.pdf", "a.pdf" and "a 2.pdf",
// the second entry becomes "a 3.pdf" and the third keeps its name.
std::vector<Target> planTargets(const std::vector<std::string>& raws, const std::vector<bool>& links, std::size_t maxPath,
                                std::vector<std::pair<std::string, std::string>>& renamed) {
    std::vector<Target> targets(raws.size());
    std::unordered_set<std::string> taken, reserved;
    for (std::size_t i = 0; i < raws.size(); ++i) {
        const std::string& raw = raws[i];
        Target& t = targets[i];
        ZELLeftOutReason why = ZELLeftOutReason::UnsafePath;
        const auto name = ZELZipArchive::normalisedEntryName(raw, &why);
        if (!name) t.refused = why;
        else if (links[i]) t.refused = ZELLeftOutReason::Link;
        else if (name->size() > maxPath) t.refused = ZELLeftOutReason::NameTooLong;
        if (t.refused) continue;
        t.path = *name;
        // Normalising drops the trailing separator that marks a folder, so the raw name is asked.
        // It cannot be empty here, since an empty name was refused above.
        t.directory = raw.back() == '/' || raw.back() == '\\';
        if (t.directory) taken.insert(t.path);
        else reserved.insert(t.path);
        // Stopping at the first parent already present is enough, because whatever put it there
        // also put in all of its own parents.
        for (std::string parent = parentOf(t.path); !parent.empty(); parent = parentOf(parent))
            if (!taken.insert(parent).second) break;
    }
    for (std::size_t i = 0; i < raws.size(); ++i) {
        Target& t = targets[i];
        // The insert is the claim itself: the first file to reach a free path gets it, and only a
        // failed insert goes on to look for another name.
        if (t.refused || t.directory || taken.insert(t.path).second) continue;
        ZELLeftOutReason why = ZELLeftOutReason::NameTaken;
        if (auto free = freeName(t.path, taken, reserved, maxPath, why)) {
            t.path = *free;
            taken.insert(t.path);
            renamed.emplace_back(t.path, raws[i]);
        } else {
            t.refused = why;
        }
    }
    return targets;
}

// Reads errno, so it must be called straight after the failing call, before anything else can
// change it.
ZELUnzipStatus writeFailure() { return (errno == ENOSPC || errno == EDQUOT) ? ZELUnzipStatus::DiskFull : ZELUnzipStatus::WriteFailed; }

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than asked, so the loop carries on from where it stopped.
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Belongs to one thread and one reader, as minizip keeps the current entry and read position in
// the handle. The folder, password, limits and byte counter are held by reference and must outlive
// it.
class Extractor {
public:
    Extractor(unzFile zip, const std::string& folder, const std::string& password, const ZELZipLimits& limits,
              std::atomic<uint64_t>& bytesWritten)
        : zip_(zip), folder_(folder), password_(password), limits_(limits), bytesWritten_(bytesWritten) {}

    // Unpacks the current entry to its target; Unpacked when it was written or left out (then
    // with the reason in `refused`).
    ZELUnzipStatus entry(const Target& target, std::optional<ZELLeftOutReason>& refused) {
        // The caller must have moved the reader to the entry that `target` was planned for.
        // Refused entries and folders return before any of their data is opened.
        if (target.refused) {
            refused = target.refused;
            return ZELUnzipStatus::Unpacked;
        }
        if (target.directory) {
            if (!makeFolder(target.path)) refused = ZELLeftOutReason::NameTaken;
            return ZELUnzipStatus::Unpacked;
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return ZELUnzipStatus::Damaged;
        // Unlike a refusal this ends the whole archive: one entry in an unsupported form fails the
        // unpack.
        if ((info.flag & kStrongEncryption) || info.compression_method == kMethodAES) return ZELUnzipStatus::Unsupported;
        if (info.compression_method != kMethodStored && info.compression_method != kMethodDeflated)
            return ZELUnzipStatus::Unsupported;
        // An archive need not list its folders, so the parents are made from the file's own path.
        if (!makeFolder(parentOf(target.path))) {
            refused = errno == ENAMETOOLONG ? ZELLeftOutReason::NameTooLong : ZELLeftOutReason::NameTaken;
            return ZELUnzipStatus::Unpacked;
        }

        int method = 0, level = 0;
        // The last argument asks for raw reads: the bytes come as stored, neither decrypted,
        // inflated nor checked, which leaves all three to copyData.
        if (unzOpenCurrentFile2(zip_, &method, &level, 1) != UNZ_OK) return ZELUnzipStatus::Damaged;
        Fd out;
        const std::string path = folder_ + "/" + target.path;
        // O_EXCL: a file is never written over, whatever the plan missed.
        out.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out.fd < 0) {
            // Kept because closing the entry may change errno, which both the tests below and
            // writeFailure depend on.
            const int error = errno;
            unzCloseCurrentFile(zip_);
            if (error == ENAMETOOLONG) {
                refused = ZELLeftOutReason::NameTooLong;
                return ZELUnzipStatus::Unpacked;
            }
            // The plan compares names byte by byte, so "A.pdf" and "a.pdf" pass as different; on a
            // file system that ignores letter case the second open ends here and that entry is
            // left out.
            if (error == EEXIST || error == ELOOP || error == EISDIR || error == ENOTDIR) {
                refused = ZELLeftOutReason::NameTaken;
                return ZELUnzipStatus::Unpacked;
            }
            errno = error;
            return writeFailure();
        }
        ZELUnzipStatus status = copy(info, out.fd);
        unzCloseCurrentFile(zip_);
        // A delayed write error may show up only at close, so its result counts. The exchange
        // leaves -1 in `out`, which keeps the destructor from closing the descriptor a second
        // time.
        if (status == ZELUnzipStatus::Unpacked && ::close(std::exchange(out.fd, -1)) != 0) status = writeFailure();
        return status;
    }

private:
    // Makes a folder (a normalised name) and its parents once: the unpack folder is private and
    // nothing written into it replaces a folder, so one made and checked stays one.
    bool makeFolder(const std::string& relative) {
        // The empty name is the unpack folder, which unpack has already made.
        if (relative.empty() || made_.count(relative)) return true;
        if (!makeDirectories(folder_, relative)) return false;
        // Records the folder and its parents, stopping at the first one known, since its parents
        // were recorded with it.
        for (std::string parent = relative; !parent.empty() && made_.insert(parent).second; parent = parentOf(parent)) {
        }
        return true;
    }

    // An encrypted entry whose one-byte check passed and whose data then fails to inflate or
    // match its CRC was, far more likely, opened with a wrong password that passed the check
    // by chance (1 in 256): the password is asked again (Cancel ends it).
    ZELUnzipStatus copy(const unz_file_info64& info, int fd) {
        ZELUnzipStatus status = copyData(info, fd);
        if ((info.flag & kEncrypted) && status == ZELUnzipStatus::Damaged) return ZELUnzipStatus::NeedsPassword;
        return status;
    }

    // Each block read is decrypted in place, stripped of what belongs to the encryption header,
    // then passed to emit directly (stored) or through inflate. Success needs the header complete,
    // the deflate stream ended, and both length and CRC equal to the directory's values. An empty
    // stored entry passes with 0 bytes and CRC 0.
    ZELUnzipStatus copyData(const unz_file_info64& info, int fd) {
        const bool encrypted = info.flag & kEncrypted;
        std::unique_ptr<PkwareKeys> keys;
        std::size_t headerLeft = 0;
        std::array<unsigned char, kCryptHeaderSize> header{};
        if (encrypted) {
            keys = std::make_unique<PkwareKeys>(password_);
            headerLeft = kCryptHeaderSize;
        }
        z_stream stream{};
        const bool deflated = info.compression_method == kMethodDeflated;
        // Negative window bits select a bare deflate stream, as zip entries carry no zlib header
        // or trailer.
        if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) return ZELUnzipStatus::Damaged;
        struct End {
            z_stream* s;
            bool on;
            ~End() {
                if (on) inflateEnd(s);
            }
        } end{&stream, deflated};

        std::array<unsigned char, 65536> in;  // only read where written
        std::array<unsigned char, 65536> outBuffer;
        uLong crc = crc32(0, nullptr, 0);
        uint64_t written = 0;
        bool streamEnded = false;
        for (;;) {
            int n = unzReadCurrentFile(zip_, in.data(), static_cast<unsigned>(in.size()));
            if (n < 0) return ZELUnzipStatus::Damaged;
            if (n == 0) break;
            unsigned char* data = in.data();
            std::size_t size = static_cast<std::size_t>(n);
            if (keys) {
                // The header is decrypted along with the data, since its 12 bytes also step the
                // keys.
                for (std::size_t i = 0; i < size; ++i) data[i] = keys->decode(data[i]);
                // The header may be spread over several reads, so headerLeft carries over; each
                // byte lands at 12 minus headerLeft, from 0 to 11.
                while (headerLeft > 0 && size > 0) {
                    header[kCryptHeaderSize - headerLeft] = *data++;
                    --size;
                    if (--headerLeft == 0) {
                        // The last header byte repeats a byte the directory knows. Normally that
                        // is the top byte of the CRC, 0x89 for 0x89ABCDEF; with a data descriptor
                        // the CRC was not known when the header was written, so the high byte of
                        // the DOS time is used, 0x7C for a dosDate of 0x5A217C40.
                        const unsigned char check = (info.flag & kDataDescriptor)
                                                        ? static_cast<unsigned char>((info.dosDate >> 8) & 0xff)
                                                        : static_cast<unsigned char>((info.crc >> 24) & 0xff);
                        if (header[kCryptHeaderSize - 1] != check) return ZELUnzipStatus::NeedsPassword;
                    }
                }
            }
            // The block held nothing but header bytes.
            if (size == 0) continue;
            auto emit = [&](const unsigned char* bytes, std::size_t count) -> ZELUnzipStatus {
                written += count;
                // The atomic add returns the total including this block, across all threads. It is
                // tested before the write, so a block that passes the limit never reaches the
                // disk.
                const uint64_t total = bytesWritten_ += count;
                if (total > limits_.maxTotalBytes || written > info.uncompressed_size)
                    return total > limits_.maxTotalBytes ? ZELUnzipStatus::TooLarge : ZELUnzipStatus::Damaged;
                crc = crc32(crc, bytes, static_cast<uInt>(count));
                return writeAll(fd, bytes, count) ? ZELUnzipStatus::Unpacked : writeFailure();
            };
            if (!deflated) {
                if (auto s = emit(data, size); s != ZELUnzipStatus::Unpacked) return s;
                continue;
            }
            if (streamEnded) continue;  // bytes after the end of the deflate stream are ignored
            stream.next_in = data;
            stream.avail_in = static_cast<uInt>(size);
            // A full output buffer may mean that inflate holds more, so it is called again until
            // it leaves room. When the output ends exactly at 65536 bytes, the extra call can make
            // no progress and returns Z_BUF_ERROR with nothing produced, which is why that code is
            // not treated as damage.
            do {
                stream.next_out = outBuffer.data();
                stream.avail_out = static_cast<uInt>(outBuffer.size());
                int z = inflate(&stream, Z_NO_FLUSH);
                if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) return ZELUnzipStatus::Damaged;
                std::size_t produced = outBuffer.size() - stream.avail_out;
                if (produced > 0)
                    if (auto s = emit(outBuffer.data(), produced); s != ZELUnzipStatus::Unpacked) return s;
                if (z == Z_STREAM_END) {
                    streamEnded = true;
                    break;
                }
            } while (stream.avail_out == 0);
        }
        if (encrypted && headerLeft > 0) return ZELUnzipStatus::Damaged;
        // The data ran out before the deflate stream's end marker: the entry is cut short.
        if (deflated && !streamEnded) return ZELUnzipStatus::Damaged;
        if (written != info.uncompressed_size || crc != info.crc) return ZELUnzipStatus::Damaged;
        return ZELUnzipStatus::Unpacked;
    }

    unzFile zip_;
    const std::string& folder_;
    const std::string& password_;
    const ZELZipLimits& limits_;
    // One counter for all extractors, so the size limit holds for the archive and not per thread.
    std::atomic<uint64_t>& bytesWritten_;
    // Known to this extractor alone; another thread may make the same folder again, which
    // makeDirectories accepts.
    std::unordered_set<std::string> made_;
};

std::string format(const char* key, const std::string& name) {
    std::string text = foundation::localizedString(key);
    // Replaces the first placeholder only and does not scan the inserted name, so a "%@" in an
    // archive's name stays as it is.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, name);
    return text;
}

}  // namespace

// Example: "a\./b//c.pdf" becomes "a/b/c.pdf". `why` has a meaning only when nullopt is returned;
// it is set to UnsafePath at the start even for a name that turns out good.
std::optional<std::string> ZELZipArchive::normalisedEntryName(const std::string& raw, ZELLeftOutReason* why) {
    if (why) *why = ZELLeftOutReason::UnsafePath;
    if (raw.empty() || raw.find('\0') != std::string::npos) return std::nullopt;
    std::string name = raw;
    for (char& c : name)
        if (c == '\\') c = '/';
    // Tested after the separators are unified, so a leading backslash counts as absolute too.
    if (name.front() == '/') return std::nullopt;
    std::string out;
    std::size_t start = 0;
    bool first = true;
    // With "<=" a name ending in a separator gives one last empty part, which is dropped; when no
    // separator is left, start becomes size + 1 and the loop ends.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string part = name.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        // Refused rather than resolved, even where the path would stay inside the folder, as in
        // "a/../b".
        if (part == "..") return std::nullopt;
        // `first` stays true across dropped parts, so "./C:/x" is refused as well.
        if (first && part.size() == 2 && part[1] == ':') return std::nullopt;  // a drive letter
        if (part.size() > kMaxComponentBytes) {
            if (why) *why = ZELLeftOutReason::NameTooLong;
            return std::nullopt;
        }
        first = false;
        if (!out.empty()) out += '/';
        out += part;
    }
    // Names made only of dropped parts, such as "./", name nothing and are refused as UnsafePath.
    if (out.empty()) return std::nullopt;
    return out;
}

ZELUnzipResult ZELZipArchive::unpack(const std::string& archive, const std::string& folder,
                                     const std::string& password, const ZELZipLimits& limits) {
    ZELUnzipResult result;
    // For failures after the folder was made here. It also clears both lists, since they would
    // describe files that have just been removed.
    auto fail = [&](ZELUnzipStatus status) {
        foundation::removeItemAtPath(folder);
        result.status = status;
        result.refused.clear();
        result.renamed.clear();
        return result;
    };
    // This return and the next do not go through fail: the folder is not this call's own yet, and
    // removing it could delete something that was there before.
    if (!foundation::isReadableRegularFile(archive)) return (result.status = ZELUnzipStatus::Damaged, result);
    if (::mkdir(folder.c_str(), 0700) != 0) return (result.status = errno == ENOSPC ? ZELUnzipStatus::DiskFull
                                                                                     : ZELUnzipStatus::WriteFailed,
                                                    result);
    std::unique_ptr<void, ZipCloser> zip(unzOpen64(archive.c_str()));
    if (!zip) return fail(ZELUnzipStatus::Damaged);
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return fail(ZELUnzipStatus::Damaged);
    // An early exit on the count the archive states; the loop below also counts the entries it
    // really meets.
    if (global.number_entry > limits.maxEntries) return fail(ZELUnzipStatus::TooLarge);

    // The entries, and their declared sizes first: a bomb that says what it is goes without
    // writing a byte.
    std::vector<unz64_file_pos> entries;
    std::vector<std::string> names;
    std::vector<bool> links;
    uint64_t declared = 0;
    // A name's length is a 16-bit field, so 65535 bytes and a terminator hold the longest one.
    std::array<char, 65536> name{};
    int at = unzGoToFirstFile(zip.get());
    for (; at == UNZ_OK; at = unzGoToNextFile(zip.get())) {
        unz_file_info64 info{};
        unz64_file_pos pos{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, name.data(), name.size() - 1, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzGetFilePos64(zip.get(), &pos) != UNZ_OK)
            return fail(ZELUnzipStatus::Damaged);
        declared += info.uncompressed_size;
        if (declared > limits.maxTotalBytes) return fail(ZELUnzipStatus::TooLarge);
        if (entries.size() >= limits.maxEntries) return fail(ZELUnzipStatus::TooLarge);
        entries.push_back(pos);
        // Built from the length and not as a C string, so a NUL inside the name survives and
        // normalisedEntryName can refuse it.
        names.emplace_back(name.data(), std::min<std::size_t>(info.size_filename, name.size() - 1));
        links.push_back(isSymbolicLink(info));
    }
    // Stopping for another reason than the end of the list means the directory could not be read
    // through.
    if (at != UNZ_END_OF_LIST_OF_FILE) return fail(ZELUnzipStatus::Damaged);

    // Every entry's path is settled first, all distinct; then the entries are unpacked on a few
    // threads, each with its own reader, taking them in order.
    const std::size_t maxPath = PATH_MAX > folder.size() + 2 ? PATH_MAX - folder.size() - 2 : 0;
    const std::vector<Target> targets = planTargets(names, links, maxPath, result.renamed);
    std::vector<std::unique_ptr<void, ZipCloser>> readers;
    readers.push_back(std::move(zip));
    // One thread per 8 entries, up to 4 and up to the number of cores: 15 entries give 1, 16 give
    // 2, 32 or more give 4. hardware_concurrency may return 0 when it does not know, hence the
    // max.
    const std::size_t threads = std::min<std::size_t>({kUnpackThreads, entries.size() / kEntriesPerThread,
                                                       std::max(1u, std::thread::hardware_concurrency())});
    if (threads > 1)
        while (readers.size() < threads) {
            std::unique_ptr<void, ZipCloser> reader(unzOpen64(archive.c_str()));
            // Failing to open another reader is no error; the work is shared among those already
            // open.
            if (!reader) break;
            readers.push_back(std::move(reader));
        }
    std::atomic<uint64_t> bytesWritten{0};
    std::atomic<std::size_t> next{0};
    // The first entry (in the archive's order) that failed: those after it are not begun, those
    // before it are finished, so the status is the one unpacking in order would give.
    std::atomic<std::size_t> firstFailure{entries.size()};
    // Each slot is written by the one thread that drew its index, so neither vector needs a lock.
    std::vector<ZELUnzipStatus> statuses(entries.size(), ZELUnzipStatus::Unpacked);
    std::vector<std::optional<ZELLeftOutReason>> refused(entries.size());
    const auto unpackEntries = [&](unzFile reader) {
        Extractor extractor(reader, folder, password, limits, bytesWritten);
        for (;;) {
            // Indexes are drawn in rising order, so when an entry fails, all those before it have
            // already been drawn and their threads finish them.
            const std::size_t i = next++;
            if (i >= entries.size() || i > firstFailure.load()) return;
            ZELUnzipStatus status = unzGoToFilePos64(reader, &entries[i]) == UNZ_OK ? extractor.entry(targets[i], refused[i])
                                                                                     : ZELUnzipStatus::Damaged;
            if (status == ZELUnzipStatus::Unpacked) continue;
            statuses[i] = status;
            // Lowers the shared value to i unless it is already lower; a failed exchange reloads
            // `first` and the test runs again. If entries 7 and 3 both fail, 3 remains whichever
            // comes first.
            for (std::size_t first = firstFailure.load(); i < first && !firstFailure.compare_exchange_weak(first, i);) {
            }
            return;
        }
    };
    std::vector<std::thread> helpers;
    // Reader 0 stays with the calling thread, so there is one helper fewer than readers.
    for (std::size_t i = 1; i < readers.size(); ++i) helpers.emplace_back(unpackEntries, readers[i].get());
    unpackEntries(readers[0].get());
    // Must come before the results are read and before fail removes the folder, as a helper still
    // running could be writing into it.
    for (auto& helper : helpers) helper.join();
    if (firstFailure.load() < entries.size()) return fail(statuses[firstFailure.load()]);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (refused[i]) result.refused.push_back({names[i].substr(0, names[i].find('\0')), *refused[i]});
    result.bytesWritten = bytesWritten.load();
    result.status = ZELUnzipStatus::Unpacked;
    return result;
}

std::string ZELZipArchive::reasonText(ZELLeftOutReason reason) {
    // There is no default case; NotPDF leaves the switch and shares the final return with any
    // value outside the enum.
    switch (reason) {
    case ZELLeftOutReason::UnsafePath: return foundation::localizedString("unsafe path");
    case ZELLeftOutReason::NameTooLong: return foundation::localizedString("name too long");
    case ZELLeftOutReason::NameTaken: return foundation::localizedString("name already taken by a file");
    case ZELLeftOutReason::Link: return foundation::localizedString("symbolic link");
    case ZELLeftOutReason::NoSpace: return foundation::localizedString("not enough space");
    case ZELLeftOutReason::NotPDF: break;
    }
    return foundation::localizedString("not a PDF");
}

std::string ZELZipArchive::messageFor(ZELUnzipStatus status, const std::string& archiveName) {
    // Unpacked gives an empty message, so a caller can tell that there is nothing to show; Damaged
    // takes the return after the switch.
    switch (status) {
    case ZELUnzipStatus::Unpacked:
        return {};
    case ZELUnzipStatus::NeedsPassword:
        return format("The password for \"%@\" is wrong", archiveName);
    case ZELUnzipStatus::Unsupported:
        return format("\"%@\" uses an encryption or compression that is not supported (such as AES)", archiveName);
    case ZELUnzipStatus::TooLarge:
        return format("\"%@\" unpacks to more than the allowed size or number of files", archiveName);
    case ZELUnzipStatus::DiskFull:
        return format("There is not enough space to unzip \"%@\"", archiveName);
    case ZELUnzipStatus::WriteFailed:
        return format("\"%@\" could not be unzipped", archiveName);
    case ZELUnzipStatus::Damaged:
        break;
    }
    return format("\"%@\" is damaged or not a zip archive", archiveName);
}
