#pragma once
// Writes AIFF and AIFF-C sound files around raw samples and reads their header.
// All numbers in the file are big-endian; the sample rate is an 80-bit IEEE extended number.
// Not thread-safe: one handle belongs to one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

inline constexpr uint32_t AIFF_READ = 0x01;
inline constexpr uint32_t AIFF_WRITE = 0x02;
inline constexpr uint32_t AIFF_BIG_ENDIAN = 0x04;     // samples are big-endian linear PCM
inline constexpr uint32_t AIFF_LITTLE_ENDIAN = 0x08;  // samples are little-endian linear PCM
inline constexpr uint32_t AIFF_AIFC = 0x10;           // write an AIFF-C file
inline constexpr uint32_t AIFF_NOT_SEEKABLE = 0x20;   // read forward only, skip chunks by reading
inline constexpr uint32_t AIFF_SSND_PENDING = 0x20000000;  // internal: "SSND" header already read

using aiff_fourcc = std::array<char, 4>;

struct aiff_handle {
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> file;
    uint32_t flags = 0;
    int state = 0;                    // writing: 0 header, 1 format, 2 sound started, 3 sound ended
    unsigned bytes_per_sample = 0;    // whole bytes holding one sample
    int bits_per_sample = 0;          // read handle only
    int channels = 0;                 // read handle only
    double sample_rate = 0;           // read handle only
    uint64_t sample_frames = 0;       // read handle only
    uint64_t form_length = 0;         // bytes after the FORM size field (writing)
    uint64_t pending_sound_size = 0;  // size of an "SSND" chunk whose header was consumed
    uint64_t sound_bytes = 0;         // sample bytes written so far
    uint64_t format_chunk_position = 0;
    uint64_t sound_chunk_position = 0;
    aiff_fourcc form_type{};         // "AIFF" or "AIFC" as read
    aiff_fourcc compression_type{};  // as read; all bits set when unrecognised
};

// Opens `path` for reading (reads the header and format) or for writing (creates or truncates the
// file and writes the FORM header). AIFF_READ wins when both modes are given. Empty on failure.
std::unique_ptr<aiff_handle> aiff_open(const char* path, uint32_t mode);

// Writes the "COMM" chunk. 1 written; 0 when already written; -1 for no handle, a read handle,
// zero channels, a sample size below 1 bit, or a write failure.
int aiff_set_format(aiff_handle* handle, uint16_t channels, double sample_rate, int16_t bits_per_sample);

// Writes the "SSND" chunk header. 1 written; 0 when the format is not yet written or sound data
// already began; -1 for no handle, a read handle or a write failure.
int aiff_begin_sound_data(aiff_handle* handle);

// Appends sample bytes unchanged. 1 when all were written; 0 outside sound data; -1 otherwise.
int aiff_write_sound_data(aiff_handle* handle, const void* bytes, size_t count);

// Pads the samples to an even length and patches the "SSND" size and the frame count.
// 1 done; 0 when sound data has not begun or already ended; -1 for no handle, a read handle or a failure.
int aiff_end_sound_data(aiff_handle* handle);

// Releases the handle and closes its file. Read handle: 1. Write handle: patches the form length and
// answers 1 when the sound data was ended, 2 when not, -1 when patching or closing fails.
// -1 for no handle or a handle of neither mode.
int aiff_close(std::unique_ptr<aiff_handle> handle);

// Positions a read handle's file at the data of the next chunk named `id` and stores its size.
// Seekable files search from the first chunk; forward-only files from the current position, and stop
// at an "SSND" chunk, which stays pending for a later search for "SSND". 1 found, 0 not.
int aiff_find_chunk(std::string_view id, aiff_handle* handle, uint64_t* size);

// The readable name of a compression type, or nullptr when it has none.
const char* aiff_compression_name(std::string_view type);

// 80-bit IEEE 754 extended conversions of the sample rate.
void aiff_double_to_extended(double value, unsigned char out[10]);
double aiff_extended_to_double(const unsigned char in[10]);

// Bytes a counted text (count byte, at most 255 characters, pad to even) takes in the file.
size_t aiff_pstring_size(std::string_view text);
