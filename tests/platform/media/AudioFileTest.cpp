#include <gtest/gtest.h>

#include <filesystem>

#include "MediaTestSupport.h"
#include "pageview/sound/aiff.h"
#include "platform/media/AudioFile.h"
#include "support/TestSupport.h"

using namespace media;
using namespace mediatest;

// AIFF and AIFF-C files written by sox decode to what sox decodes them to.
TEST(AudioFile, ReadsAiffFilesByTheirHeader) {
    const std::string dir = testsupport::makeTempDirectory("aiff");
    struct Case {
        const char* options;  // sox output options
        const char* name;
        int channels;
        double rate;
    };
    const Case cases[] = {
        {"-r 22050 -c 2 -b 16 -e signed", "stereo16.aiff", 2, 22050},
        {"-r 8000 -c 1 -b 8 -e signed", "mono8.aiff", 1, 8000},
        {"-r 11025 -c 1 -b 24 -e signed", "mono24.aiff", 1, 11025},
        {"-r 16000 -c 2 -b 16 -e signed", "stereo16.aifc", 2, 16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_EQ(run("sox -n " + std::string(c.options) + " " + path + " synth 0.05 sine 440 sine 660 2>/dev/null"), 0);
        ASSERT_EQ(run("sox -D " + path + " -t raw -e signed -b 16 -L " + dir + "/expected.raw"), 0);
        MediaError error;
        const auto sound = readSoundFile(path, std::nullopt, &error);
        ASSERT_TRUE(sound) << error.message;
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->sampleRate, c.rate);
        EXPECT_EQ(sound->samples, readSamples(dir + "/expected.raw"));
    }
}

TEST(AudioFile, ReadsOtherFilesAsBareSamplesInTheGivenFormat) {
    const std::string dir = testsupport::makeTempDirectory("bare");
    const std::vector<uint8_t> alaw = {0xD5, 0x55, 0xAA, 0x2A};
    writeBytes(dir + "/sound.au", alaw.data(), alaw.size());
    const auto sound = readSoundFile(dir + "/sound.au", SampleFormat{SampleEncoding::ALaw, 8, 1, 8000});
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->samples, (std::vector<int16_t>{8, -8, 32256, -32256}));
    EXPECT_DOUBLE_EQ(sound->duration(), 4.0 / 8000);

    MediaError error;
    EXPECT_FALSE(readSoundFile(dir + "/sound.au", std::nullopt, &error));
    EXPECT_EQ(error.code, MediaErrorCode::UnsupportedFormat);
    for (const std::string& notAFile : {dir + "/missing.au", dir}) {
        error = {};
        EXPECT_FALSE(readSoundFile(notAFile, SampleFormat{SampleEncoding::ALaw, 8, 1, 8000}, &error));
        EXPECT_EQ(error.code, MediaErrorCode::FileNotFound);
    }
    for (const SampleFormat& bad : {SampleFormat{SampleEncoding::ALaw, 8, 0, 8000},
                                    SampleFormat{SampleEncoding::ALaw, 0, 1, 8000},
                                    SampleFormat{SampleEncoding::ALaw, 8, 1, 0},
                                    SampleFormat{SampleEncoding::ALaw, 8, 1, 1e9}}) {
        error = {};
        EXPECT_FALSE(readSoundFile(dir + "/sound.au", bad, &error));
        EXPECT_EQ(error.code, MediaErrorCode::InvalidFormat);
    }
}

TEST(AudioFile, DamagedAiffFilesFailOrPlayWhatTheyHold) {
    const std::string dir = testsupport::makeTempDirectory("damaged");
    const std::string path = dir + "/a.aiff";
    ASSERT_EQ(run("sox -n -r 8000 -c 1 -b 16 -e signed " + path + " synth 0.1 sine 440 2>/dev/null"), 0);
    const auto whole = readSoundFile(path, std::nullopt);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->frames(), 800u);

    // Cut in the middle of the samples: the frames that are there.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 801);
    const auto cut = readSoundFile(path, std::nullopt);
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->frames(), 800u);
    EXPECT_TRUE(std::equal(cut->samples.begin(), cut->samples.end(), whole->samples.begin()));

    // A rate outside the accepted range.
    ASSERT_EQ(run("sox -n -r 500 -c 1 -b 16 -e signed " + path + " synth 0.1 sine 100 2>/dev/null"), 0);
    MediaError error;
    EXPECT_FALSE(readSoundFile(path, std::nullopt, &error));
    EXPECT_EQ(error.code, MediaErrorCode::InvalidFormat);
}

namespace {

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// An AIFF-C file around `data` with the given compression type (sox writes none of these).
std::vector<uint8_t> aifc(const char* compression, int bits, uint32_t frames, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b;
    auto chunk = [&](const char* id, const std::vector<uint8_t>& body) {
        b.insert(b.end(), id, id + 4);
        put32(b, static_cast<uint32_t>(body.size()));
        b.insert(b.end(), body.begin(), body.end());
        if (body.size() % 2) b.push_back(0);
    };
    std::vector<uint8_t> comm = {0, 1};
    put32(comm, frames);
    comm.push_back(0);
    comm.push_back(static_cast<uint8_t>(bits));
    unsigned char rate[10];
    aiff_double_to_extended(8000, rate);
    comm.insert(comm.end(), rate, rate + 10);
    comm.insert(comm.end(), compression, compression + 4);
    comm.insert(comm.end(), {0, 0});  // empty name, padded
    std::vector<uint8_t> ssnd(8, 0);
    ssnd.insert(ssnd.end(), data.begin(), data.end());
    b.insert(b.end(), {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'C'});
    chunk("FVER", {0xA2, 0x80, 0x51, 0x40});
    chunk("COMM", comm);
    chunk("SSND", ssnd);
    const uint32_t form = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(form >> (24 - 8 * i));
    return b;
}

}  // namespace

TEST(AudioFile, ReadsCompandedLittleEndianAndFloatAiffC) {
    const std::string dir = testsupport::makeTempDirectory("aifc");
    struct Case {
        const char* compression;
        int bits;
        std::vector<uint8_t> data;
        std::vector<int16_t> samples;
    };
    const Case cases[] = {
        {"alaw", 16, {0xD5, 0x55, 0xAA}, {8, -8, 32256}},
        {"ulaw", 16, {0xFF, 0x80, 0x00}, {0, 32124, -32124}},
        {"sowt", 16, {0x34, 0x12, 0xFE, 0xFF, 0x00, 0x80}, {0x1234, -2, -32768}},
        {"fl32", 32, {0x3F, 0x00, 0x00, 0x00, 0xBF, 0x80, 0x00, 0x00, 0x7F, 0xC0, 0x00, 0x00}, {16384, -32767, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        const std::vector<uint8_t> file = aifc(c.compression, c.bits, 3, c.data);
        writeBytes(dir + "/a.aifc", file.data(), file.size());
        MediaError error;
        const auto sound = readSoundFile(dir + "/a.aifc", std::nullopt, &error);
        ASSERT_TRUE(sound) << error.message;
        EXPECT_EQ(sound->samples, c.samples);
    }
    const std::vector<uint8_t> unknown = aifc("ima4", 16, 3, {1, 2, 3, 4, 5, 6});
    writeBytes(dir + "/b.aifc", unknown.data(), unknown.size());
    MediaError error;
    EXPECT_FALSE(readSoundFile(dir + "/b.aifc", SampleFormat{SampleEncoding::ALaw, 8, 1, 8000}, &error));
    EXPECT_EQ(error.code, MediaErrorCode::UnsupportedFormat);
}
