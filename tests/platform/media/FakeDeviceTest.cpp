#include <gtest/gtest.h>

#include <filesystem>

#include "MediaTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/media/G711.h"
#include "support/TestSupport.h"

using namespace media;
using namespace mediatest;

namespace {

struct PlayerEvents : AudioPlayerDelegate {
    int finished = 0;
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool successfully) override {
        EXPECT_TRUE(successfully);
        ++finished;
    }
};

struct RecorderEvents : AudioRecorderDelegate {
    std::vector<bool> finished;
    std::vector<MediaErrorCode> errors;
    void audioRecorderDidFinishRecording(AudioRecorder&, bool successfully) override { finished.push_back(successfully); }
    void audioRecorderEncodeErrorDidOccur(AudioRecorder&, const MediaError& error) override {
        errors.push_back(error.code);
    }
};

class FakeDevice : public ::testing::Test {
protected:
    void install(int deviceRate = 0, bool input = true, bool output = true) {
        FileAudioBackend::Options options;
        if (input) options.inputPath = dir + "/in.raw";
        if (output) options.outputPath = dir + "/out.raw";
        options.sampleRate = deviceRate;
        AudioBackend::setCurrent(std::make_shared<FileAudioBackend>(options));
    }
    void TearDown() override {
        AudioBackend::setCurrent(nullptr);
        AudioSession::sharedInstance().setCategory(AudioSession::Category::SoloAmbient);
    }
    // 16-bit signed big-endian mono bytes of the samples.
    static std::vector<uint8_t> signed16(const std::vector<int16_t>& samples) {
        return encodeSamples(samples, SampleFormat{SampleEncoding::Signed, 16, 1, 8000});
    }

    testsupport::ManualClock clock;
    std::string dir = testsupport::makeTempDirectory("fake");
};

}  // namespace

TEST_F(FakeDevice, PlayerPlaysToTheEndOnceAndFollowsTheClock) {
    install();
    const auto samples = sine(440, 8000, 4000);  // half a second
    auto player = AudioPlayer::makeWithData(signed16(samples), SampleFormat{SampleEncoding::Signed, 16, 1, 8000});
    ASSERT_TRUE(player);
    PlayerEvents events;
    player->setDelegate(&events);
    EXPECT_DOUBLE_EQ(player->duration(), 0.5);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());

    clock.advance(0.2);
    EXPECT_NEAR(player->currentTime(), 0.2, 0.011);
    player->pause();
    clock.advance(1.0);  // paused: no progress, no end
    EXPECT_NEAR(player->currentTime(), 0.2, 0.011);
    EXPECT_EQ(events.finished, 0);
    ASSERT_TRUE(player->play());
    clock.advance(0.4);
    EXPECT_EQ(events.finished, 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
    clock.advance(1.0);
    EXPECT_EQ(events.finished, 1);

    // What reached the device: the samples, then silence while paused.
    const auto out = readSamples(dir + "/out.raw");
    ASSERT_GE(out.size(), samples.size());
    std::vector<int16_t> played;
    for (int16_t s : out)
        if (s != 0) played.push_back(s);
    std::vector<int16_t> expected;
    for (int16_t s : samples)
        if (s != 0) expected.push_back(s);
    EXPECT_EQ(played, expected);
}

TEST_F(FakeDevice, StoppingIsSilentAndKeepsThePosition) {
    install();
    auto player = AudioPlayer::makeWithData(signed16(sine(440, 8000, 8000)), SampleFormat{SampleEncoding::Signed, 16, 1, 8000});
    PlayerEvents events;
    player->setDelegate(&events);
    ASSERT_TRUE(player->play());
    clock.advance(0.3);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 0.3, 0.011);
    clock.advance(2.0);
    EXPECT_EQ(events.finished, 0);
    // Replaying resumes where it stopped and ends once.
    ASSERT_TRUE(player->play());
    clock.advance(0.8);
    EXPECT_EQ(events.finished, 1);
}

TEST_F(FakeDevice, PlayerConvertsToTheDevicesRate) {
    install(44100);
    auto player = AudioPlayer::makeWithData(signed16(sine(1000, 8000, 2000)), SampleFormat{SampleEncoding::Signed, 16, 1, 8000});
    PlayerEvents events;
    player->setDelegate(&events);
    ASSERT_TRUE(player->play());
    clock.advance(0.24);
    EXPECT_EQ(events.finished, 0);
    clock.advance(0.02);
    EXPECT_EQ(events.finished, 1);
    const auto out = readSamples(dir + "/out.raw");
    EXPECT_GE(out.size(), 11025u);  // 0.25 s at 44,100 Hz
}

TEST_F(FakeDevice, PlaybackFailsCleanlyWithoutDeviceOrPermission) {
    install(0, true, false);
    auto player = AudioPlayer::makeWithData(signed16(sine(440, 8000, 800)), SampleFormat{SampleEncoding::Signed, 16, 1, 8000});
    MediaError error;
    EXPECT_FALSE(player->play(&error));
    EXPECT_EQ(error.code, MediaErrorCode::NoOutputDevice);
    EXPECT_FALSE(player->isPlaying());

    install();
    AudioSession::sharedInstance().setCategory(AudioSession::Category::Record);
    EXPECT_FALSE(player->play(&error));
    EXPECT_EQ(error.code, MediaErrorCode::CategoryNotAllowed);
}

TEST_F(FakeDevice, RecorderWritesWhatWasCapturedWhileRecording) {
    const auto input = sine(300, 8000, 8000);
    writeSamples(dir + "/in.raw", input);
    install();
    AudioSession::sharedInstance().setCategory(AudioSession::Category::PlayAndRecord);
    const std::string path = dir + "/rec.aiff";
    auto recorder = AudioRecorder::make(path, RecorderSettings{});
    ASSERT_TRUE(recorder);
    RecorderEvents events;
    recorder->setDelegate(&events);
    ASSERT_TRUE(recorder->record());
    clock.advance(0.3);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_NEAR(recorder->currentTime(), 0.3, 0.011);
    recorder->pause();
    clock.advance(0.2);  // captured but dropped
    ASSERT_TRUE(recorder->record());
    clock.advance(0.1);
    recorder->stop();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->currentTime(), 0);
    testsupport::spinMainRunLoopUntil([&] { return !events.finished.empty(); }, 5);
    EXPECT_EQ(events.finished, std::vector<bool>{true});

    const auto sound = readSoundFile(path, std::nullopt);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sampleRate, 8000);
    EXPECT_EQ(sound->channels, 1);
    std::vector<int16_t> expected(input.begin(), input.begin() + 2400);
    expected.insert(expected.end(), input.begin() + 4000, input.begin() + 4800);
    EXPECT_EQ(sound->samples, expected);
}

TEST_F(FakeDevice, RecorderConvertsFromTheDevicesRate) {
    writeSamples(dir + "/in.raw", sine(500, 44100, 44100));
    install(44100);
    AudioSession::sharedInstance().setCategory(AudioSession::Category::PlayAndRecord);
    auto recorder = AudioRecorder::make(dir + "/rec.aiff", RecorderSettings{});
    ASSERT_TRUE(recorder->record());
    clock.advance(0.5);
    recorder->stop();
    const auto sound = readSoundFile(dir + "/rec.aiff", std::nullopt);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->frames(), 4000u);
}

TEST_F(FakeDevice, RecordingFailsCleanly) {
    AudioSession::sharedInstance().setCategory(AudioSession::Category::PlayAndRecord);
    const std::string path = dir + "/rec.aiff";
    MediaError error;
    EXPECT_FALSE(AudioRecorder::make(path, RecorderSettings{8000, 24, 1}, &error));
    EXPECT_EQ(error.code, MediaErrorCode::InvalidFormat);
    EXPECT_FALSE(AudioRecorder::make(path, RecorderSettings{0, 16, 1}, &error));

    // No capture device: no file either.
    install(0, false, true);
    auto recorder = AudioRecorder::make(path, RecorderSettings{});
    EXPECT_FALSE(recorder->record(&error));
    EXPECT_EQ(error.code, MediaErrorCode::NoInputDevice);
    EXPECT_FALSE(std::filesystem::exists(path));

    writeSamples(dir + "/in.raw", sine(300, 8000, 800));
    install();
    AudioSession::sharedInstance().setCategory(AudioSession::Category::Playback);
    recorder = AudioRecorder::make(path, RecorderSettings{});
    EXPECT_FALSE(recorder->record(&error));
    EXPECT_EQ(error.code, MediaErrorCode::CategoryNotAllowed);

    AudioSession::sharedInstance().setCategory(AudioSession::Category::Record);
    recorder = AudioRecorder::make(dir + "/missing/rec.aiff", RecorderSettings{});
    EXPECT_FALSE(recorder->record(&error));
    EXPECT_EQ(error.code, MediaErrorCode::CannotWriteFile);
}

TEST_F(FakeDevice, AFailingWriteReportsAnEncodeErrorAndAnUnsuccessfulEnd) {
    writeSamples(dir + "/in.raw", sine(300, 8000, 80000));
    install();
    AudioSession::sharedInstance().setCategory(AudioSession::Category::PlayAndRecord);
    auto recorder = AudioRecorder::make("/dev/full", RecorderSettings{});
    RecorderEvents events;
    recorder->setDelegate(&events);
    ASSERT_TRUE(recorder->record());
    for (int i = 0; i < 40 && events.errors.empty(); ++i) {
        clock.advance(0.25);
        testsupport::spinMainRunLoopUntil([&] { return !events.errors.empty(); }, 0.2);
    }
    EXPECT_EQ(events.errors, std::vector<MediaErrorCode>{MediaErrorCode::CannotWriteFile});
    EXPECT_FALSE(recorder->isRecording());
    recorder->stop();
    testsupport::spinMainRunLoopUntil([&] { return !events.finished.empty(); }, 5);
    EXPECT_EQ(events.finished, std::vector<bool>{false});
}

// Recorded, stored as bare A-law codes, played back: sox decodes the codes to exactly what
// reaches the device, each sample within its A-law step of what was captured.
TEST_F(FakeDevice, ALawRecordingPlaysBackAsSoxDecodesIt) {
    const auto input = sine(440, 8000, 2400, 20000);
    writeSamples(dir + "/in.raw", input);
    install();
    AudioSession::sharedInstance().setCategory(AudioSession::Category::PlayAndRecord);
    auto recorder = AudioRecorder::make(dir + "/rec.aiff", RecorderSettings{});
    ASSERT_TRUE(recorder->record());
    clock.advance(0.3);
    recorder->stop();
    const auto recorded = readSoundFile(dir + "/rec.aiff", std::nullopt);
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->samples, input);

    const std::vector<uint8_t> codes = alawEncode(recorded->samples);
    writeBytes(dir + "/note.au", codes.data(), codes.size());
    auto player = AudioPlayer::makeWithContentsOfFile(dir + "/note.au", SampleFormat{SampleEncoding::ALaw, 8, 1, 8000});
    ASSERT_TRUE(player);
    PlayerEvents events;
    player->setDelegate(&events);
    ASSERT_TRUE(player->play());
    clock.advance(0.31);
    EXPECT_EQ(events.finished, 1);

    ASSERT_EQ(run("sox -D -t raw -r 8000 -c 1 -e a-law " + dir + "/note.au -t raw -e signed -b 16 -L " + dir + "/sox.raw"), 0);
    const auto decoded = readSamples(dir + "/sox.raw");
    auto played = readSamples(dir + "/out.raw");
    ASSERT_GE(played.size(), decoded.size());
    played.resize(decoded.size());
    EXPECT_EQ(played, decoded);
    for (size_t i = 0; i < input.size(); ++i) {
        const int step = std::abs(alawDecode(codes[i]) - alawDecode(static_cast<uint8_t>(codes[i] ^ 1)));
        ASSERT_LE(std::abs(decoded[i] - input[i]), step) << i;
    }
}
