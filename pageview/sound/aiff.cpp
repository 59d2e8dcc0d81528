/*
 * Writes and reads AIFF and AIFF-C sound files, which are big-endian chunks inside one FORM chunk.
 * Writing goes through aiff_open, aiff_set_format, aiff_begin_sound_data, aiff_write_sound_data,
 * aiff_end_sound_data and aiff_close; the handle's state counts these steps from 0 to 3, and a
 * step out of turn returns 0 and writes nothing. Lengths not known at first are written
 * provisionally and patched later by seeking back. form_length counts the bytes after the 8-byte
 * FORM header, so form_length + 8 is the end of the file. Reading parses the format while opening,
 * and aiff_find_chunk then leads to the other chunks.
 */
#include "pageview/sound/aiff.h"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr unsigned char kFormatVersionStamp[4] = {0xA2, 0x80, 0x51, 0x40};  // AIFF-C version 1

// A count of 0 succeeds without looking at the pointer, which may then be null.
bool writeBytes(std::FILE* f, const void* bytes, size_t count) {
    return count == 0 || std::fwrite(bytes, 1, count, f) == count;
}

bool readBytes(std::FILE* f, void* bytes, size_t count) {
    return count == 0 || std::fread(bytes, 1, count, f) == count;
}

bool writeU16(std::FILE* f, uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return writeBytes(f, b, 2);
}

bool writeU32(std::FILE* f, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return writeBytes(f, b, 4);
}

uint16_t getU16(const unsigned char* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

// Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t getU32(const unsigned char* b) {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

// Refuses a position that off_t cannot hold, instead of letting the cast change it.
bool seekTo(std::FILE* f, uint64_t position) {
    if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool is(const aiff_fourcc& code, std::string_view text) {
    return text.size() == 4 && std::memcmp(code.data(), text.data(), 4) == 0;
}

aiff_fourcc fourcc(std::string_view text) {
    aiff_fourcc code{};
    std::memcpy(code.data(), text.data(), std::min<size_t>(4, text.size()));
    return code;
}

// Rounds up to whole bytes: 12 bits take (12 + 7) / 8 = 2. Zero or negative bits give 0, which
// aiff_end_sound_data refuses to divide by.
unsigned bytesPerSample(int bits) { return bits > 0 ? static_cast<unsigned>(bits + 7) / 8 : 0; }

// Reads `count` bytes and throws them away; the forward-only way of skipping.
bool discard(std::FILE* f, uint64_t count) {
    unsigned char buffer[4096];
    // Goes in pieces of the buffer's size: 10000 bytes are read as 4096, 4096 and 1808.
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, sizeof buffer));
        if (!readBytes(f, buffer, n)) return false;
        count -= n;
    }
    return true;
}

// Writes a counted text: count byte, at most 255 characters, a 0 byte to reach an even length.
// The number of bytes written, or -1.
int aiff_write_pstring(std::FILE* f, std::string_view text) {
    const size_t length = std::min<size_t>(text.size(), 255);
    const unsigned char count = static_cast<unsigned char>(length);
    const unsigned char pad = 0;
    if (!writeBytes(f, &count, 1) || !writeBytes(f, text.data(), length)) return -1;
    // The count byte is part of the even length, so it is the even texts that need the pad: 3
    // characters make 4 bytes, 4 characters make 5 and a pad.
    if (length % 2 == 0 && !writeBytes(f, &pad, 1)) return -1;
    return static_cast<int>(aiff_pstring_size(text));
}

// Reads a count byte; answers how many bytes follow up to the even boundary, -1 at the end of the file.
int aiff_read_pstring_length(std::FILE* f) {
    const int count = std::fgetc(f);
    if (count == EOF) return -1;
    // After a count of 4 there are 5 bytes, the pad included; after a count of 3 there are 3.
    return count % 2 == 0 ? count + 1 : count;
}

// How a compression type found in a file is kept in the handle: several spellings share one stored
// type, and the order flag tells apart the two byte orders stored as "NONE".
struct CompressionMapping {
    std::string_view read;
    std::string_view stored;
    int bytes;  // 0: keep what the format chunk says
    int bits;
    uint32_t order;
};

// The A-law and mu-law rows give the size of the expanded samples, 13 and 14 bits in 2 bytes, not
// that of the 8-bit codes in the file; they set no byte order.
constexpr CompressionMapping kCompressions[] = {
    {"NONE", "NONE", 0, 0, AIFF_BIG_ENDIAN},    {"twos", "NONE", 0, 0, AIFF_BIG_ENDIAN},
    {"lpcm", "NONE", 0, 0, AIFF_BIG_ENDIAN},    {"sowt", "NONE", 0, 0, AIFF_LITTLE_ENDIAN},
    {"FL32", "FL32", 4, 32, AIFF_BIG_ENDIAN},   {"fl32", "FL32", 4, 32, AIFF_BIG_ENDIAN},
    {"ALAW", "ALAW", 2, 13, 0},                 {"alaw", "ALAW", 2, 13, 0},
    {"ULAW", "ULAW", 2, 14, 0},                 {"ulaw", "ULAW", 2, 14, 0},
};

// Reads the "COMM" chunk into a read handle. 1 or -1.
int aiff_read_format(aiff_handle* h) {
    std::FILE* f = h->file.get();
    uint64_t size = 0;
    // 18 bytes are the fixed part: channels 2, frames 4, bits 2 and the rate 10.
    if (aiff_find_chunk("COMM", h, &size) != 1 || size < 18) return -1;
    unsigned char b[18];
    if (!readBytes(f, b, sizeof b)) return -1;
    h->channels = getU16(b);
    h->sample_frames = getU32(b + 2);
    h->bits_per_sample = static_cast<int16_t>(getU16(b + 6));
    h->sample_rate = aiff_extended_to_double(b + 8);
    h->bytes_per_sample = bytesPerSample(h->bits_per_sample);

    // Plain AIFF has no compression field, and below 18 + 4 = 22 bytes there is no room for one;
    // both are taken as big-endian PCM.
    if (size < 22 || !is(h->form_type, "AIFC")) {
        h->compression_type = fourcc("NONE");
        h->flags |= AIFF_BIG_ENDIAN;
        return 1;
    }
    aiff_fourcc type{};
    if (!readBytes(f, type.data(), type.size())) return -1;
    // Stays as four 0xFF bytes when no row of the table matches. The call still succeeds, so a
    // reader has to look at compression_type.
    h->compression_type.fill(static_cast<char>(0xFF));
    for (const auto& c : kCompressions) {
        if (!is(type, c.read)) continue;
        h->compression_type = fourcc(c.stored);
        if (c.bytes) {
            h->bytes_per_sample = static_cast<unsigned>(c.bytes);
            h->bits_per_sample = c.bits;
        }
        h->flags |= c.order;
        break;
    }
    // A forward-only file must be left at the next chunk's header, so the rest of the chunk, the
    // compression name, is read away. A seekable file can skip this, because aiff_find_chunk
    // starts again from the front.
    if ((h->flags & AIFF_NOT_SEEKABLE) && size >= 23) {
        const int length = aiff_read_pstring_length(f);
        if (length < 0 || !discard(f, static_cast<uint64_t>(length))) return -1;
    }
    return 1;
}

// Writes the header of the given mode; fills the write handle's counters.
bool writeHeader(aiff_handle* h) {
    std::FILE* f = h->file.get();
    const bool aifc = h->flags & AIFF_AIFC;
    // The length of 4 covers just the form type and is replaced in aiff_close.
    if (!writeBytes(f, "FORM", 4) || !writeU32(f, 4) || !writeBytes(f, aifc ? "AIFC" : "AIFF", 4)) return false;
    h->form_length = 4;
    h->state = 0;
    if (!aifc) {
        // Plain AIFF cannot state a byte order, so a request for little-endian is dropped here and
        // aiff_set_format sees big-endian.
        h->flags = (h->flags | AIFF_BIG_ENDIAN) & ~AIFF_LITTLE_ENDIAN;
    } else {
        if (!writeBytes(f, "FVER", 4) || !writeU32(f, 4) || !writeBytes(f, kFormatVersionStamp, 4)) return false;
        // 4 bytes of form type and 12 of the "FVER" chunk.
        h->form_length = 16;
        if (!(h->flags & (AIFF_BIG_ENDIAN | AIFF_LITTLE_ENDIAN))) h->flags |= AIFF_BIG_ENDIAN;
    }
    h->flags |= AIFF_WRITE;
    return true;
}

bool readHeader(aiff_handle* h) {
    unsigned char b[12];
    if (!readBytes(h->file.get(), b, sizeof b) || std::memcmp(b, "FORM", 4) != 0) return false;
    if (getU32(b + 4) == 0) return false;
    std::memcpy(h->form_type.data(), b + 8, 4);
    if (!is(h->form_type, "AIFF") && !is(h->form_type, "AIFC")) return false;
    // In a forward-only file "COMM" has to come before "SSND": the search stops at the sound data,
    // and opening fails.
    if (aiff_read_format(h) != 1) return false;
    h->state = 0;
    return true;
}

// The read flag wins, as it does in aiff_open.
bool isWriteHandle(const aiff_handle* h) { return h && !(h->flags & AIFF_READ) && (h->flags & AIFF_WRITE); }

// Checks that the chunk at `position` is named `id` and leaves the file after its 8-byte header.
bool checkChunkHeader(std::FILE* f, uint64_t position, const char* id) {
    unsigned char b[8];
    return seekTo(f, position) && readBytes(f, b, sizeof b) && std::memcmp(b, id, 4) == 0;
}

}  // namespace

std::unique_ptr<aiff_handle> aiff_open(const char* path, uint32_t mode) {
    if (!path || !(mode & (AIFF_READ | AIFF_WRITE))) return nullptr;
    auto h = std::make_unique<aiff_handle>();
    if (mode & AIFF_READ) {
        h->flags = (mode | AIFF_READ) & ~AIFF_WRITE;
        h->file.reset(std::fopen(path, "rb"));
        if (!h->file || !readHeader(h.get())) return nullptr;
    } else {
        h->flags = mode;
        // Opened for reading as well, because aiff_end_sound_data and aiff_close read chunk
        // headers back before patching. An existing file is emptied.
        h->file.reset(std::fopen(path, "w+b"));
        if (!h->file || !writeHeader(h.get())) return nullptr;
    }
    return h;
}

int aiff_set_format(aiff_handle* h, uint16_t channels, double sample_rate, int16_t bits_per_sample) {
    if (!isWriteHandle(h)) return -1;
    // The format is written once; a second call returns 0 and leaves the first one in place.
    if (h->state != 0) return 0;
    // A PDF sound stream may claim either; neither makes a playable file.
    if (channels == 0 || bits_per_sample < 1) return -1;
    std::FILE* f = h->file.get();
    const bool aifc = h->flags & AIFF_AIFC;
    const char* compression = (h->flags & AIFF_LITTLE_ENDIAN) ? "sowt" : "NONE";
    const std::string_view name = aiff_compression_name(compression);
    // For "NONE" the name has 38 characters, so it takes 40 bytes with count and pad, and the
    // chunk has 62.
    const uint32_t size = aifc ? static_cast<uint32_t>(22 + aiff_pstring_size(name)) : 18;

    unsigned char rate[10];
    aiff_double_to_extended(sample_rate, rate);
    // The 0 after the channels holds the place of the frame count, which aiff_end_sound_data fills
    // in.
    if (!writeBytes(f, "COMM", 4) || !writeU32(f, size) || !writeU16(f, channels) || !writeU32(f, 0) ||
        !writeU16(f, static_cast<uint16_t>(bits_per_sample)) || !writeBytes(f, rate, sizeof rate))
        return -1;
    if (aifc && (!writeBytes(f, compression, 4) || aiff_write_pstring(f, name) < 2)) return -1;

    // Where this chunk's header starts in the file: 4 + 8 = 12 in plain AIFF, 16 + 8 = 24 in
    // AIFF-C. It must be taken before form_length grows.
    h->format_chunk_position = h->form_length + 8;
    h->form_length += 8 + size;
    h->bytes_per_sample = bytesPerSample(bits_per_sample);
    h->state = 1;
    return 1;
}

int aiff_begin_sound_data(aiff_handle* h) {
    if (!isWriteHandle(h)) return -1;
    if (h->state != 1) return 0;
    std::FILE* f = h->file.get();
    // The size of 8 covers the two zero fields that follow, offset and block size; the real size
    // is patched in at the end. With the 8-byte header this makes the 16 added below.
    if (!writeBytes(f, "SSND", 4) || !writeU32(f, 8) || !writeU32(f, 0) || !writeU32(f, 0)) return -1;
    h->sound_chunk_position = h->form_length + 8;
    h->form_length += 16;
    h->sound_bytes = 0;
    h->state = 2;
    return 1;
}

int aiff_write_sound_data(aiff_handle* h, const void* bytes, size_t count) {
    if (!isWriteHandle(h)) return -1;
    if (h->state != 2) return 0;
    if (count > 0 && !bytes) return -1;
    // The bytes go out as they come, so the caller must supply them in the order the format chunk
    // names.
    if (!writeBytes(h->file.get(), bytes, count)) return -1;
    h->sound_bytes += count;
    h->form_length += count;
    return 1;
}

int aiff_end_sound_data(aiff_handle* h) {
    if (!isWriteHandle(h)) return -1;
    if (h->state != 2) return 0;
    std::FILE* f = h->file.get();
    // Chunks start at even positions. The pad counts in the form's length but not in the sound
    // chunk's own size, which is why sound_bytes stays as it is.
    if (h->sound_bytes % 2 != 0) {
        const unsigned char pad = 0;
        if (!writeBytes(f, &pad, 1)) return -1;
        h->form_length += 1;
    }
    // Reading and writing alternate below; every switch goes through a seek.
    if (!checkChunkHeader(f, h->sound_chunk_position, "SSND") || !seekTo(f, h->sound_chunk_position + 4) ||
        !writeU32(f, static_cast<uint32_t>(8 + h->sound_bytes)))
        return -1;

    // The channel count is read back from the file, because aiff_set_format does not keep it in
    // the handle.
    unsigned char b[8];
    if (!checkChunkHeader(f, h->format_chunk_position, "COMM") || !readBytes(f, b, sizeof b)) return -1;
    const uint16_t channels = getU16(b);
    if (channels == 0 || h->bytes_per_sample == 0) return -1;
    // An incomplete last frame is not counted: 10002 bytes of 16-bit stereo give 10002 / 2 / 2 =
    // 2500 frames.
    const uint64_t frames = h->sound_bytes / channels / h->bytes_per_sample;
    // The frame count lies behind the 8-byte chunk header and the 2 bytes of channels.
    if (!seekTo(f, h->format_chunk_position + 10) || !writeU32(f, static_cast<uint32_t>(frames))) return -1;

    if (!seekTo(f, h->form_length + 8)) return -1;
    h->state = 3;
    return 1;
}

// Returns 1 for a finished file, 2 when it was closed properly but the sound data was never ended,
// and -1 on failure. The handle gives up its file before fclose, so it isn't closed a second time.
int aiff_close(std::unique_ptr<aiff_handle> h) {
    if (!h) return -1;
    if (h->flags & AIFF_READ) return 1;
    if (!(h->flags & AIFF_WRITE)) return -1;
    std::FILE* f = h->file.get();
    bool ok = f != nullptr;
    if (ok) {
        ok = checkChunkHeader(f, 0, "FORM") && seekTo(f, 4) &&
             writeU32(f, static_cast<uint32_t>(h->form_length));
        // fclose flushes the buffered writes; its failure means the file is incomplete.
        ok = std::fclose(h->file.release()) == 0 && ok;
    }
    if (!ok) return -1;
    return h->state == 3 ? 1 : 2;
}

// On 1 the file stands at the first data byte of the chunk. A seekable file is searched from
// position 12, behind the FORM header and type, so chunks can be asked for in any order; a
// forward-only one goes on from where it is.
int aiff_find_chunk(std::string_view id, aiff_handle* h, uint64_t* size) {
    if (!h || !h->file || id.size() != 4) return 0;
    std::FILE* f = h->file.get();
    const bool forwardOnly = h->flags & AIFF_NOT_SEEKABLE;
    if (forwardOnly) {
        // An earlier search has read the sound chunk's header and cannot return to it. The file
        // stands at the sound data, so "SSND" is answered from the remembered size and any other
        // chunk counts as not found.
        if (h->flags & AIFF_SSND_PENDING) {
            if (id != "SSND") return 0;
            h->flags &= ~AIFF_SSND_PENDING;
            if (size) *size = h->pending_sound_size;
            return 1;
        }
    } else if (!seekTo(f, 12)) {
        return 0;
    }
    unsigned char b[8];
    while (readBytes(f, b, sizeof b)) {
        const uint64_t chunkSize = getU32(b + 4);
        if (std::memcmp(b, id.data(), 4) == 0) {
            if (size) *size = chunkSize;
            return 1;
        }
        // A chunk of odd size is followed by a pad byte outside its size: 5 bytes are skipped as
        // 6. In 64 bits the largest size does not wrap to 0.
        const uint64_t skip = chunkSize + (chunkSize % 2);
        if (!forwardOnly) {
            if (fseeko(f, static_cast<off_t>(skip), SEEK_CUR) != 0) return 0;
        } else if (std::memcmp(b, "SSND", 4) == 0) {
            // Reading on would lose the sound, so the search ends here and leaves the data for a
            // later request for "SSND".
            h->pending_sound_size = chunkSize;
            h->flags |= AIFF_SSND_PENDING;
            return 0;
        } else if (!discard(f, skip)) {
            return 0;
        }
    }
    return 0;
}

// aiff_set_format builds a string_view from the result, which must not be null, so "NONE" and
// "sowt" need their entries here.
const char* aiff_compression_name(std::string_view type) {
    if (type == "NONE" || type == "twos") return "Signed integer (big-endian) linear PCM";
    if (type == "sowt") return "Signed integer (little-endian) linear PCM";
    if (type == "FL32") return "Signed IEEE-754 single precision (big-endian) floating point PCM";
    if (type == "ULAW") return "Signed 8-bit mu-Law floating point PCM";
    if (type == "ALAW") return "Signed 8-bit A-Law floating point PCM";
    return nullptr;
}

// Writes an 80-bit extended number: sign, 15-bit exponent and a 64-bit mantissa with its leading 1
// stored. 44100 is 0.6729 * 2^16, so the exponent is 16 + 16382 = 0x400E and the upper mantissa
// half 0xAC440000.
void aiff_double_to_extended(double value, unsigned char out[10]) {
    std::memset(out, 0, 10);
    if (value == 0) return;
    unsigned sign = 0;
    if (std::signbit(value)) {
        sign = 0x80;
        value = -value;
    }
    // These starting values stand for infinity and are kept for whatever is not finite.
    unsigned exponent = 0x7FFF;
    uint32_t hi = 0x80000000u;
    uint32_t lo = 0;
    if (std::isfinite(value)) {
        int e = 0;
        const double m = std::frexp(value, &e);  // 0.5 <= m < 1
        // The bias is 16383, but frexp gives a mantissa below 1 where the format has one from 1 to
        // 2, so the exponent is one less.
        exponent = static_cast<unsigned>(e + 16382);
        const double high = std::ldexp(m, 32);
        hi = static_cast<uint32_t>(std::floor(high));
        lo = static_cast<uint32_t>(std::floor(std::ldexp(high - hi, 32)));
    }
    out[0] = static_cast<unsigned char>(sign | (exponent >> 8));
    out[1] = static_cast<unsigned char>(exponent & 0xFF);
    for (int i = 0; i < 4; ++i) {
        out[2 + i] = static_cast<unsigned char>(hi >> (24 - 8 * i));
        out[6 + i] = static_cast<unsigned char>(lo >> (24 - 8 * i));
    }
}

double aiff_extended_to_double(const unsigned char in[10]) {
    const bool negative = in[0] & 0x80;
    const int exponent = (in[0] & 0x7F) << 8 | in[1];
    const uint32_t hi = getU32(in + 2);
    const uint32_t lo = getU32(in + 6);
    double value = 0;
    if (exponent == 0 && hi == 0 && lo == 0) {
        value = 0;
    } else if (exponent == 0x7FFF) {
        value = std::numeric_limits<double>::infinity();
    } else {
        // The halves weigh 2^-31 and 2^-63 against the leading bit, hence 16383 + 31 and 16383 +
        // 63. For 44100 the upper half is 0xAC440000 * 2^(16398 - 16414), which is 44100 again.
        value = std::ldexp(static_cast<double>(hi), exponent - 16414) + std::ldexp(static_cast<double>(lo), exponent - 16446);
    }
    return negative ? -value : value;
}

// Must agree with what aiff_write_pstring writes, since aiff_set_format puts this size into the
// chunk header before the text: an empty text takes 2 bytes, 255 or more characters take 256.
size_t aiff_pstring_size(std::string_view text) {
    const size_t length = std::min<size_t>(text.size(), 255);
    return length + 1 + (length % 2 == 0 ? 1 : 0);
}
