#include <gtest/gtest.h>

#include <filesystem>

#include "MediaTestSupport.h"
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
    EXPECT_FALSE(readSoundFile(dir + "/missing.au", SampleFormat{SampleEncoding::ALaw, 8, 1, 8000}, &error));
    EXPECT_EQ(error.code, MediaErrorCode::FileNotFound);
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
