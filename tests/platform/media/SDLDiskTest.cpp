#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "MediaTestSupport.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/G711.h"
#include "support/TestSupport.h"

using namespace media;
using namespace mediatest;

namespace {

struct Finished : AudioPlayerDelegate, AudioRecorderDelegate {
    int played = 0;
    std::vector<bool> recorded;
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool) override { ++played; }
    void audioRecorderDidFinishRecording(AudioRecorder&, bool successfully) override { recorded.push_back(successfully); }
};

// SDL audio with the given driver; the disk driver reads in.raw and writes out.raw.
class SDLAudio : public ::testing::Test {
protected:
    void use(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
        AudioBackend::setCurrent(nullptr);  // the next stream starts SDL audio afresh
    }
    void TearDown() override {
        AudioBackend::setCurrent(nullptr);
        AudioSession::sharedInstance().setCategory(AudioSession::Category::SoloAmbient);
        unsetenv("SDL_AUDIODRIVER");
    }

    std::string dir = testsupport::makeTempDirectory("sdl");
};

}  // namespace

TEST_F(SDLAudio, DiskDriverPlaysALawSamplesExactlyAndEndsOnce) {
    use("disk");
    const std::vector<uint8_t> codes = alawEncode(sine(440, 8000, 2400));
    auto player = AudioPlayer::makeWithData(codes, SampleFormat{SampleEncoding::ALaw, 8, 1, 8000});
    ASSERT_TRUE(player);
    Finished finished;
    player->setDelegate(&finished);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished.played > 0; }, 10));
    EXPECT_FALSE(player->isPlaying());
    // The device writes its last buffer after handing it over.
    std::vector<int16_t> out;
    testsupport::spinMainRunLoopUntil([&] {
        out = withoutLeadingSilence(readSamples(dir + "/out.raw"));
        return out.size() >= codes.size();
    }, 5);
    ASSERT_GE(out.size(), codes.size());
    out.resize(codes.size());
    EXPECT_EQ(out, alawDecode(codes));  // A-law never decodes to 0, so no sample is taken for silence
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(finished.played, 1);
}

TEST_F(SDLAudio, DiskDriverRecordsTheInputFileExactly) {
    const std::vector<int16_t> input = sine(300, 8000, 2000, 12000);
    writeSamples(dir + "/in.raw", input);
    use("disk");
    AudioSession::sharedInstance().setCategory(AudioSession::Category::PlayAndRecord);
    const std::string path = dir + "/rec.aiff";
    auto recorder = AudioRecorder::make(path, RecorderSettings{});
    Finished finished;
    recorder->setDelegate(&finished);
    MediaError error;
    ASSERT_TRUE(recorder->record(&error)) << error.message;
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return recorder->currentTime() >= 0.4; }, 10));
    recorder->stop();
    testsupport::spinMainRunLoopUntil([&] { return !finished.recorded.empty(); }, 5);
    EXPECT_EQ(finished.recorded, std::vector<bool>{true});

    const auto sound = readSoundFile(path, std::nullopt);
    ASSERT_TRUE(sound);
    ASSERT_GE(sound->samples.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), sound->samples.begin()));
    EXPECT_TRUE(std::all_of(sound->samples.begin() + static_cast<ptrdiff_t>(input.size()), sound->samples.end(),
                            [](int16_t s) { return s == 0; }));  // silence after the file's end
}

TEST_F(SDLAudio, WithoutADeviceEverythingFailsAtOnce) {
    use("nonesuch");
    MediaError error;
    EXPECT_FALSE(AudioSession::sharedInstance().setActive(true, &error));
    EXPECT_FALSE(AudioSession::sharedInstance().isActive());

    auto player = AudioPlayer::makeWithData(std::vector<uint8_t>(800, 0xD5), SampleFormat{SampleEncoding::ALaw, 8, 1, 8000});
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->play(&error));
    EXPECT_EQ(error.code, MediaErrorCode::NoOutputDevice);

    AudioSession::sharedInstance().setCategory(AudioSession::Category::PlayAndRecord);
    const std::string path = dir + "/rec.aiff";
    auto recorder = AudioRecorder::make(path, RecorderSettings{});
    EXPECT_FALSE(recorder->record(&error));
    EXPECT_EQ(error.code, MediaErrorCode::NoInputDevice);
    EXPECT_FALSE(std::filesystem::exists(path));
}
