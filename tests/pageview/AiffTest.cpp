/*
 * Checks the AIFF library from both sides: files it writes are compared with images built by hand
 * or read back, and hand-built images are given to its reader. Writing goes open, set format,
 * begin, write, end, close, and some tests leave steps out or swap them to pin down the results: 1
 * for success, 0 for a step out of order, -1 for a refused handle or argument, and 2 from a close
 * without the end step. The last test compares the written files with what sox reads from them.
 */
#include "pageview/sound/aiff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds big-endian file images by hand.
struct ByteWriter {
    Bytes bytes;
    // Adds the characters with no length or terminator. The methods return the writer for
    // chaining: text("FORM").u32(52) gives the bytes 46 4F 52 4D 00 00 00 34.
    ByteWriter& text(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& u16(uint16_t v) {
        bytes.push_back(v >> 8);
        bytes.push_back(v & 0xFF);
        return *this;
    }
    ByteWriter& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    ByteWriter& raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// 8000 as a 10-byte extended float: the exponent field 0x400B is 12 above the bias 0x3FFF, and the
// significand 0xFA00... stands for 1.953125, so the value is 1.953125 * 4096.
const Bytes kRate8000 = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
const std::string kBigEndianName = "Signed integer (big-endian) linear PCM";
const std::string kLittleEndianName = "Signed integer (little-endian) linear PCM";

// A "COMM" chunk body of the common part: channels, frames, bits, rate.
Bytes commonFormat(uint16_t channels, uint32_t frames, uint16_t bits, const Bytes& rate = kRate8000) {
    // 2 + 4 + 2 + 10 bytes, hence the "COMM" size of 18 in plain files.
    return ByteWriter{}.u16(channels).u32(frames).u16(bits).raw(rate).bytes;
}

class AiffTest : public ::testing::Test {
protected:
    std::string dir = testsupport::makeTempDirectory("aiff");
    std::string path = dir + "/sound.aiff";

    Bytes readFile() const {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void writeFile(const Bytes& bytes) const {
        // Truncating matters where a test writes several images in turn: a shorter one must not
        // keep the tail of the one before.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Writes a whole file through the library; answers aiff_close's result.
    int writeSound(uint32_t mode, uint16_t channels, double rate, int16_t bits, const Bytes& samples,
                   size_t pieces = 1) const {
        auto h = aiff_open(path.c_str(), AIFF_WRITE | mode);
        // -100 is none of the results that the tests expect from aiff_close, so a failed open
        // cannot pass for one.
        if (!h) return -100;
        EXPECT_EQ(aiff_set_format(h.get(), channels, rate, bits), 1);
        EXPECT_EQ(aiff_begin_sound_data(h.get()), 1);
        // Rounds up so that no more than `pieces` writes are made: 20 bytes in 3 pieces give a
        // step of 7 and writes of 7, 7 and 6. `pieces` must not be 0.
        const size_t step = (samples.size() + pieces - 1) / pieces;
        for (size_t at = 0; at < samples.size(); at += step)
            EXPECT_EQ(aiff_write_sound_data(h.get(), samples.data() + at, std::min(step, samples.size() - at)), 1);
        EXPECT_EQ(aiff_end_sound_data(h.get()), 1);
        return aiff_close(std::move(h));
    }
};

uint32_t u32At(const Bytes& b, size_t at) {
    // The bytes are widened to unsigned before shifting, so the top one does not land in a sign
    // bit. There is no range check: at + 3 has to lie inside the vector.
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST_F(AiffTest, PlainAiffIsLaidOutByteForByte) {
    const Bytes samples = {1, 2, 3, 4, 5};
    ASSERT_EQ(writeSound(0, 1, 8000, 8, samples), 1);

    // The form length is 4 for the type, 26 for the "COMM" chunk and 22 for the "SSND" chunk. The
    // sound size 13 is 8 bytes of offset and block size plus 5 samples; the pad byte counts in the
    // form length but not there.
    const Bytes expected = ByteWriter{}
                               .text("FORM").u32(52).text("AIFF")
                               .text("COMM").u32(18).raw(commonFormat(1, 5, 8))
                               .text("SSND").u32(13).u32(0).u32(0).raw(samples).raw({0})
                               .bytes;
    EXPECT_EQ(readFile(), expected);
    EXPECT_EQ(expected.size(), 60u);
}

TEST_F(AiffTest, AifcWritesVersionCompressionAndCountedName) {
    struct Case {
        uint32_t order;
        const char* compression;
        const std::string& name;
        Bytes namePad;
    };
    const Case cases[] = {
        {0, "NONE", kBigEndianName, {0}},                 // 38 characters: pad to even
        {AIFF_BIG_ENDIAN, "NONE", kBigEndianName, {0}},
        {AIFF_LITTLE_ENDIAN, "sowt", kLittleEndianName, {}},  // 41 characters: already even
    };
    const Bytes samples = {1, 2, 3, 4, 5};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression);
        ASSERT_EQ(writeSound(AIFF_AIFC | c.order, 1, 8000, 8, samples), 1);
        // 18 common bytes and 4 of compression type, then the count byte, the name and its pad: 22
        // + 1 + 38 + 1 = 62 for the big-endian name and 22 + 1 + 41 = 64 for the other.
        const uint32_t commSize = static_cast<uint32_t>(22 + 1 + c.name.size() + c.namePad.size());
        const Bytes body = ByteWriter{}
                               .text("FVER").u32(4).raw({0xA2, 0x80, 0x51, 0x40})
                               .text("COMM").u32(commSize).raw(commonFormat(1, 5, 8))
                               .text(c.compression).raw({static_cast<unsigned char>(c.name.size())})
                               .text(c.name).raw(c.namePad)
                               .text("SSND").u32(13).u32(0).u32(0).raw(samples).raw({0})
                               .bytes;
        const Bytes expected = ByteWriter{}.text("FORM").u32(static_cast<uint32_t>(body.size() + 4))
                                   .text("AIFC").raw(body).bytes;
        EXPECT_EQ(readFile(), expected);
    }
    // The big-endian AIFF-C "COMM" chunk is 62 bytes.
    EXPECT_EQ(22 + aiff_pstring_size(kBigEndianName), 62u);
}

TEST_F(AiffTest, FrameCountFollowsChannelsAndSampleSize) {
    struct Case {
        uint16_t channels;
        int16_t bits;
        size_t bytes;
        uint32_t frames;
    };
    // A frame takes channels times bytes per sample: 4000 / (2 * 2) = 1000, 6 / (1 * 2) = 3, 20 /
    // (3 * 3) = 2 with 2 bytes over, and 7 / 1 = 7.
    const Case cases[] = {
        {2, 16, 4000, 1000},
        {1, 12, 6, 3},    // 12 bits take two bytes
        {3, 24, 20, 2},   // the incomplete frame is dropped
        {1, 1, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The data goes in as three writes, so the frame count has to come from the total. The 20
        // bytes arrive as 7, 7 and 6, which splits the 9-byte frames.
        ASSERT_EQ(writeSound(0, c.channels, 22050, c.bits, Bytes(c.bytes, 0x11), 3), 1);
        const Bytes file = readFile();
        // 22 is past the form header (12), the chunk header (8) and the channel count (2).
        EXPECT_EQ(u32At(file, 22), c.frames);
        // 42 is the size field of "SSND", whose header starts at 38. Bytes of an incomplete frame
        // still count here: 8 + 20 = 28.
        EXPECT_EQ(u32At(file, 42), 8 + c.bytes);
        EXPECT_EQ(file.size() % 2, 0u);
        EXPECT_EQ(u32At(file, 4), file.size() - 8);
    }
}

TEST_F(AiffTest, WrittenFilesReadBack) {
    Bytes samples(4000);
    // Neighbouring bytes differ and the pattern repeats only after 256, so a lost or swapped byte
    // shows up in the comparison.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<unsigned char>(i * 7);
    for (uint32_t mode : {0u, AIFF_AIFC, AIFF_AIFC | AIFF_LITTLE_ENDIAN}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(writeSound(mode, 2, 44100, 16, samples, 4), 1);

        auto h = aiff_open(path.c_str(), AIFF_READ);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->channels, 2);
        EXPECT_EQ(h->bits_per_sample, 16);
        EXPECT_EQ(h->bytes_per_sample, 2u);
        EXPECT_EQ(h->sample_rate, 44100.0);
        EXPECT_EQ(h->sample_frames, 1000u);
        EXPECT_EQ(std::string(h->form_type.data(), 4), mode ? "AIFC" : "AIFF");
        // Little-endian files store "sowt", yet the handle shows "NONE" for them; the flags
        // checked next carry the byte order.
        EXPECT_EQ(std::string(h->compression_type.data(), 4), "NONE");
        EXPECT_EQ(h->flags & (AIFF_BIG_ENDIAN | AIFF_LITTLE_ENDIAN),
                  (mode & AIFF_LITTLE_ENDIAN) ? AIFF_LITTLE_ENDIAN : AIFF_BIG_ENDIAN);

        uint64_t size = 0;
        // Leaves the file at the chunk's content, so fread can start at once. The size covers the
        // 8 bytes of offset and block size, which the comparison skips: 8 + 4000 = 4008.
        ASSERT_EQ(aiff_find_chunk("SSND", h.get(), &size), 1);
        EXPECT_EQ(size, 8 + samples.size());
        Bytes read(size);
        ASSERT_EQ(std::fread(read.data(), 1, read.size(), h->file.get()), read.size());
        EXPECT_EQ(Bytes(read.begin() + 8, read.end()), samples);
        EXPECT_EQ(aiff_find_chunk("MARK", h.get(), &size), 0);
        EXPECT_EQ(aiff_close(std::move(h)), 1);
    }
}

TEST_F(AiffTest, StepsOutOfOrderAnswerZeroAndChangeNothing) {
    auto h = aiff_open(path.c_str(), AIFF_WRITE);
    ASSERT_TRUE(h);
    const unsigned char sample = 9;
    EXPECT_EQ(aiff_begin_sound_data(h.get()), 0);
    EXPECT_EQ(aiff_write_sound_data(h.get(), &sample, 1), 0);
    EXPECT_EQ(aiff_end_sound_data(h.get()), 0);
    EXPECT_EQ(aiff_set_format(h.get(), 1, 8000, 8), 1);
    // Refused because a format is already set; the expected file below still has one channel.
    EXPECT_EQ(aiff_set_format(h.get(), 2, 8000, 8), 0);
    EXPECT_EQ(aiff_end_sound_data(h.get()), 0);
    // Closing right after the format: the form length covers the header and the format chunk.
    EXPECT_EQ(aiff_close(std::move(h)), 2);
    // 30 is the 4 type bytes plus the 26-byte "COMM" chunk. No sound was begun, so the frame count
    // is 0 and there is no "SSND" chunk.
    const Bytes expected = ByteWriter{}.text("FORM").u32(30).text("AIFF")
                               .text("COMM").u32(18).raw(commonFormat(1, 0, 8)).bytes;
    EXPECT_EQ(readFile(), expected);
}

TEST_F(AiffTest, CloseBeforeEndKeepsFirstSizes) {
    auto h = aiff_open(path.c_str(), AIFF_WRITE);
    ASSERT_TRUE(h);
    const Bytes samples = {1, 2, 3, 4};
    ASSERT_EQ(aiff_set_format(h.get(), 1, 8000, 8), 1);
    ASSERT_EQ(aiff_begin_sound_data(h.get()), 1);
    ASSERT_EQ(aiff_write_sound_data(h.get(), samples.data(), samples.size()), 1);
    EXPECT_EQ(aiff_close(std::move(h)), 2);
    const Bytes file = readFile();
    ASSERT_EQ(file.size(), 58u);
    // Closing does bring the form length up to date: 58 - 8 = 50, samples included. The frame
    // count and the sound size keep their first values, since the end step was left out.
    EXPECT_EQ(u32At(file, 4), 50u);
    EXPECT_EQ(u32At(file, 22), 0u);  // frames
    EXPECT_EQ(u32At(file, 42), 8u);  // sound chunk size
}

TEST_F(AiffTest, RefusesMissingHandlesAndWrongModes) {
    const unsigned char sample = 0;
    EXPECT_EQ(aiff_set_format(nullptr, 1, 8000, 8), -1);
    EXPECT_EQ(aiff_begin_sound_data(nullptr), -1);
    EXPECT_EQ(aiff_write_sound_data(nullptr, &sample, 1), -1);
    EXPECT_EQ(aiff_end_sound_data(nullptr), -1);
    EXPECT_EQ(aiff_close(nullptr), -1);
    EXPECT_EQ(aiff_close(std::make_unique<aiff_handle>()), -1);

    EXPECT_FALSE(aiff_open(path.c_str(), 0));
    EXPECT_FALSE(aiff_open(path.c_str(), AIFF_READ));  // no such file
    EXPECT_FALSE(aiff_open((dir + "/missing/sound.aiff").c_str(), AIFF_WRITE));

    // Leaves a file of 54 + 2 = 56 bytes, the size checked at the end to show that the refused
    // calls wrote nothing.
    ASSERT_EQ(writeSound(0, 1, 8000, 8, {1, 2}), 1);
    auto h = aiff_open(path.c_str(), AIFF_READ | AIFF_WRITE);  // reading wins
    ASSERT_TRUE(h);
    EXPECT_EQ(aiff_set_format(h.get(), 1, 8000, 8), -1);
    EXPECT_EQ(aiff_begin_sound_data(h.get()), -1);
    EXPECT_EQ(aiff_write_sound_data(h.get(), &sample, 1), -1);
    EXPECT_EQ(aiff_end_sound_data(h.get()), -1);
    EXPECT_EQ(aiff_close(std::move(h)), 1);
    EXPECT_EQ(readFile().size(), 56u);  // untouched
}

TEST_F(AiffTest, SetFormatRefusesEmptyChannelsAndSampleSizes) {
    auto h = aiff_open(path.c_str(), AIFF_WRITE);
    ASSERT_TRUE(h);
    // -1 marks a bad argument, unlike the 0 for a step out of order. The handle stays usable, as
    // the valid call after these shows.
    EXPECT_EQ(aiff_set_format(h.get(), 0, 8000, 8), -1);
    EXPECT_EQ(aiff_set_format(h.get(), 1, 8000, 0), -1);
    EXPECT_EQ(aiff_set_format(h.get(), 1, 8000, -16), -1);
    EXPECT_EQ(aiff_set_format(h.get(), 1, 8000, 8), 1);  // nothing was written before
    EXPECT_EQ(aiff_close(std::move(h)), 2);
    EXPECT_EQ(readFile().size(), 38u);
}

TEST(AiffExtended, ConvertsCommonRates) {
    struct Case {
        double rate;
        Bytes bytes;
    };
    // Two bytes hold the sign and the exponent plus 0x3FFF, the other eight the significand with
    // its leading 1 stored. For 44100, 0x400E - 0x3FFF = 15 and 0xAC44 is 44100 itself; 22050
    // differs just in the exponent. A double has 53 significant bits, so the last 11 of the 64 are
    // zero for 1/3.
    const Case cases[] = {
        {8000, {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}},
        {11025, {0x40, 0x0C, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {22050, {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {0.75, {0x3F, 0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {-8000, {0xC0, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}},
        {0, Bytes(10, 0)},
        {1.0 / 3, {0x3F, 0xFD, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xA8, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Bytes out(10);
        aiff_double_to_extended(c.rate, out.data());
        EXPECT_EQ(out, c.bytes);
        // Compared exactly: the 53 bits of a double fit into the 64, so nothing may be rounded on
        // the way back.
        EXPECT_EQ(aiff_extended_to_double(out.data()), c.rate);
    }
}

TEST(AiffExtended, SpecialValues) {
    const Bytes infinity = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    Bytes out(10);
    aiff_double_to_extended(std::numeric_limits<double>::infinity(), out.data());
    EXPECT_EQ(out, infinity);
    aiff_double_to_extended(std::numeric_limits<double>::quiet_NaN(), out.data());
    EXPECT_EQ(out, infinity);
    aiff_double_to_extended(-0.0, out.data());
    // The sign of a negative zero is dropped in writing, although reading keeps one, as checked
    // below.
    EXPECT_EQ(out, Bytes(10, 0));

    // Any significand with the top exponent reads as infinity; a sign on zero is kept.
    const Bytes negativeInfinity = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(aiff_extended_to_double(negativeInfinity.data()), -std::numeric_limits<double>::infinity());
    const Bytes negativeZero = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::signbit(aiff_extended_to_double(negativeZero.data())));
    // The smallest double survives a round trip.
    const double tiny = std::numeric_limits<double>::denorm_min();
    aiff_double_to_extended(tiny, out.data());
    EXPECT_EQ(aiff_extended_to_double(out.data()), tiny);
}

TEST(AiffPstring, SizeIsEvenAndCutAt255) {
    // A count byte, the characters, and a pad where that sum is odd: 1 + 0 + 1 = 2, 1 + 1 = 2, 1 +
    // 2 + 1 = 4. The count byte holds at most 255, so 300 characters take 1 + 255.
    EXPECT_EQ(aiff_pstring_size(""), 2u);
    EXPECT_EQ(aiff_pstring_size("a"), 2u);
    EXPECT_EQ(aiff_pstring_size("ab"), 4u);
    EXPECT_EQ(aiff_pstring_size(std::string(300, 'x')), 256u);
}

// An AIFF-C image with a chunk of odd size before "COMM" and the given compression type.
Bytes aifcImage(std::string_view compression) {
    const std::string name = "four";
    const Bytes comm = ByteWriter{}.raw(commonFormat(1, 2, 16)).text(compression)
                           .raw({static_cast<unsigned char>(name.size())}).text(name)
                           .raw(name.size() % 2 ? Bytes{} : Bytes{0}).bytes;
    // The pad after the 3-byte "NAME" is left out of its size; a reader that ignores this looks
    // for the next chunk one byte early. The "COMM" content starts at offset 44, the compression
    // type at 62 and the name's count byte at 66, which the cut images below rely on.
    const Bytes body = ByteWriter{}
                           .text("FVER").u32(4).raw({0xA2, 0x80, 0x51, 0x40})
                           .text("NAME").u32(3).text("abc").raw({0})
                           .text("COMM").u32(static_cast<uint32_t>(comm.size())).raw(comm)
                           .text("MARK").u32(2).u16(0)
                           .text("SSND").u32(12).u32(0).u32(0).u32(0xA1B2C3D4)
                           .bytes;
    return ByteWriter{}.text("FORM").u32(static_cast<uint32_t>(body.size() + 4)).text("AIFC").raw(body).bytes;
}

TEST_F(AiffTest, ReadsAifcCompressionTypes) {
    struct Case {
        const char* read;
        const char* stored;
        unsigned bytesPerSample;
        int bits;
        uint32_t order;
    };
    // The image says 16 bits throughout, yet "fl32", "ALAW" and "ulaw" must report 32, 13 and 14,
    // so the type overrides the stored size. The integer types share the name "NONE" and differ in
    // the order flag; the last three have neither flag.
    const Case cases[] = {
        {"NONE", "NONE", 2, 16, AIFF_BIG_ENDIAN},
        {"twos", "NONE", 2, 16, AIFF_BIG_ENDIAN},
        {"lpcm", "NONE", 2, 16, AIFF_BIG_ENDIAN},
        {"sowt", "NONE", 2, 16, AIFF_LITTLE_ENDIAN},
        {"fl32", "FL32", 4, 32, AIFF_BIG_ENDIAN},
        {"ALAW", "ALAW", 2, 13, 0},
        {"ulaw", "ULAW", 2, 14, 0},
        {"ima4", "\xFF\xFF\xFF\xFF", 2, 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        writeFile(aifcImage(c.read));
        auto h = aiff_open(path.c_str(), AIFF_READ);
        ASSERT_TRUE(h);
        EXPECT_EQ(std::string(h->compression_type.data(), 4), c.stored);
        EXPECT_EQ(h->bytes_per_sample, c.bytesPerSample);
        EXPECT_EQ(h->bits_per_sample, c.bits);
        EXPECT_EQ(h->flags & (AIFF_BIG_ENDIAN | AIFF_LITTLE_ENDIAN), c.order);
        EXPECT_EQ(h->sample_frames, 2u);
        EXPECT_EQ(aiff_close(std::move(h)), 1);
    }
}

TEST_F(AiffTest, RejectsMalformedFiles) {
    // Zero frames, so the file counts as valid without an "SSND" chunk.
    const Bytes comm = ByteWriter{}.text("COMM").u32(18).raw(commonFormat(1, 0, 8)).bytes;
    auto form = [](std::string_view type, const Bytes& body) {
        return ByteWriter{}.text("FORM").u32(static_cast<uint32_t>(body.size() + 4)).text(type).raw(body).bytes;
    };
    const Bytes valid = form("AIFF", comm);
    const Bytes aifc = aifcImage("NONE");
    // The largest 32-bit size, and an odd one: rounding it up to even in 32 bits would wrap to 0.
    const Bytes hugeChunk = ByteWriter{}.text("APPL").u32(0xFFFFFFFF).text("xx").bytes;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"not FORM", ByteWriter{}.text("RIFF").u32(22).text("AIFF").raw(comm).bytes},
        {"other form type", form("WAVE", comm)},
        {"zero form length", ByteWriter{}.text("FORM").u32(0).text("AIFF").raw(comm).bytes},
        {"header only", Bytes(valid.begin(), valid.begin() + 12)},
        {"no COMM", form("AIFF", ByteWriter{}.text("SSND").u32(8).u32(0).u32(0).bytes)},
        {"short COMM", form("AIFF", ByteWriter{}.text("COMM").u32(17).raw(commonFormat(1, 0, 8)).bytes)},
        {"truncated COMM", Bytes(valid.begin(), valid.end() - 3)},
        {"huge chunk first", form("AIFF", hugeChunk)},
        {"truncated AIFC type", Bytes(aifc.begin(), aifc.begin() + 62)},
    };
    for (uint32_t mode : {AIFF_READ, AIFF_READ | AIFF_NOT_SEEKABLE}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode & AIFF_NOT_SEEKABLE ? " forward" : ""));
            writeFile(c.bytes);
            EXPECT_FALSE(aiff_open(path.c_str(), mode));
        }
        // The control: an intact file opens in the same mode, so the refusals above come from the
        // damage.
        writeFile(valid);
        EXPECT_TRUE(aiff_open(path.c_str(), mode));
    }
    // Only forward-only reading consumes the compression name, so only it sees the name cut short.
    writeFile(Bytes(aifc.begin(), aifc.begin() + 68));
    // At 68 bytes the image still holds the count byte and the first letter of the name.
    EXPECT_TRUE(aiff_open(path.c_str(), AIFF_READ));
    EXPECT_FALSE(aiff_open(path.c_str(), AIFF_READ | AIFF_NOT_SEEKABLE));
}

TEST_F(AiffTest, ReadsForwardOnlyFromPipe) {
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Bytes image = aifcImage("sowt");
    // Opening a pipe waits for the other end, so the writer needs its own thread. It joins when
    // destroyed, and `image` is declared earlier so that it is still there while the thread runs.
    std::jthread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    });
    auto h = aiff_open(fifo.c_str(), AIFF_READ | AIFF_NOT_SEEKABLE);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->flags & AIFF_LITTLE_ENDIAN, AIFF_LITTLE_ENDIAN);

    // The search for a missing chunk stops at the sound data, which a later search still finds.
    uint64_t size = 0;
    EXPECT_EQ(aiff_find_chunk("INST", h.get(), &size), 0);
    EXPECT_TRUE(h->flags & AIFF_SSND_PENDING);
    // A pipe cannot go back, and opening has already consumed "COMM". This search must also leave
    // the pending sound chunk in place for the next one.
    EXPECT_EQ(aiff_find_chunk("COMM", h.get(), &size), 0);
    ASSERT_EQ(aiff_find_chunk("SSND", h.get(), &size), 1);
    EXPECT_EQ(size, 12u);
    EXPECT_FALSE(h->flags & AIFF_SSND_PENDING);
    unsigned char data[12];
    ASSERT_EQ(std::fread(data, 1, sizeof data, h->file.get()), sizeof data);
    // The first sample byte follows the 8 bytes of offset and block size. It comes in file order,
    // although the handle is marked little-endian.
    EXPECT_EQ(data[8], 0xA1);
    EXPECT_EQ(aiff_close(std::move(h)), 1);
}

// Runs `command` and answers its first output line.
std::string firstLine(const std::string& command) {
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    // A command that prints nothing gives an empty string, which then fails the caller's
    // comparison.
    std::string s = got ? line : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

TEST_F(AiffTest, SoxReadsWrittenFiles) {
    if (std::system("command -v soxi >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    for (uint32_t mode : {0u, AIFF_AIFC, AIFF_AIFC | AIFF_LITTLE_ENDIAN}) {
        SCOPED_TRACE(mode);
        // 4000 bytes / (2 channels * 2 bytes) = 1000 frames, the count that soxi must report.
        ASSERT_EQ(writeSound(mode, 2, 22050, 16, Bytes(4000, 0x10)), 1);
        EXPECT_EQ(firstLine("soxi -c '" + path + "'"), "2");
        EXPECT_EQ(firstLine("soxi -r '" + path + "'"), "22050");
        EXPECT_EQ(firstLine("soxi -s '" + path + "'"), "1000");
        EXPECT_EQ(firstLine("soxi -b '" + path + "'"), "16");
        // Decoding every sample shows the chunk sizes agree with the data.
        EXPECT_EQ(firstLine("sox '" + path + "' -t raw - 2>/dev/null | wc -c"), "4000");
    }
}

}  // namespace
