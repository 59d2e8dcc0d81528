#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/foundation/FileUtilities.h"
#include "platform/media/AudioFileConverter.h"
#include "support/TestSupport.h"

namespace {

// The best normalised correlation of `a` and `b` over shifts of up to `maxLag` samples (decoders
// start MP3 frames at different delays).
double bestCorrelation(const std::vector<int8_t>& a, const std::vector<int8_t>& b, int maxLag) {
    double best = -1;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const long j = long(i) + lag;
            if (j < 0 || j >= long(b.size())) continue;
            ab += double(a[i]) * b[size_t(j)], aa += double(a[i]) * a[i], bb += double(b[size_t(j)]) * b[size_t(j)];
        }
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

std::vector<int8_t> soxSamples(const std::string& input, const std::string& dir) {
    const std::string out = dir + "/sox.raw";
    EXPECT_TRUE(testsupport::run("sox -D '" + input + "' -t raw -r 11025 -c 1 -b 8 -e signed-integer '" + out +
                                 "' 2>/dev/null"));
    const auto bytes = foundation::contentsOfFileAtPath(out);
    return bytes ? std::vector<int8_t>(bytes->begin(), bytes->end()) : std::vector<int8_t>{};
}

class SoundConversion : public ::testing::Test {
protected:
    std::string dir = testsupport::makeTempDirectory("sound");
};

}  // namespace

// sox resamples with its "rate" effect at its default (high) quality; the samples must agree
// with a correlation above 0.98 and in length within 1 %.
TEST_F(SoundConversion, WavMp3AndOggMatchSox) {
    const std::string wav = dir + "/tone.wav";
    ASSERT_TRUE(testsupport::run("sox -n -r 44100 -c 2 -b 16 '" + wav +
                                 "' synth 3 sine 220 sine 330 remix 1 2 vol 0.7 2>/dev/null"));
    for (const char* ext : {"wav", "mp3", "ogg"}) {
        SCOPED_TRACE(ext);
        const std::string input = dir + "/tone." + ext;
        if (std::string(ext) != "wav") { ASSERT_TRUE(testsupport::run("sox '" + wav + "' '" + input + "' 2>/dev/null")); }
        const auto ours = media::convertSoundFile(input);
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->sampleRate, 11025);
        const auto theirs = soxSamples(input, dir);
        ASSERT_FALSE(theirs.empty());
        EXPECT_NEAR(double(ours->samples.size()), double(theirs.size()), theirs.size() * 0.01 + 2);
        EXPECT_GT(bestCorrelation(ours->samples, theirs, 400), 0.98);
    }
}

TEST_F(SoundConversion, EmptyAndForeignFilesGiveNothingAndACutFileGivesItsBeginning) {
    const std::string empty = dir + "/empty.wav", text = dir + "/notes.mp3";
    ASSERT_TRUE(foundation::writeFileAtomically(empty, std::vector<uint8_t>{}));
    const std::string words = "this is not a sound at all, only some text pretending to be one";
    ASSERT_TRUE(foundation::writeFileAtomically(text, std::vector<uint8_t>(words.begin(), words.end())));
    EXPECT_FALSE(media::convertSoundFile(empty));
    EXPECT_FALSE(media::convertSoundFile(text));
    EXPECT_FALSE(media::convertSoundFile(dir + "/missing.wav"));

    // An MP3 cut in the middle: the sound up to the cut.
    const std::string whole = dir + "/whole.mp3", cut = dir + "/cut.mp3";
    ASSERT_TRUE(testsupport::run("sox -n -r 44100 -c 1 '" + whole + "' synth 4 sine 300 2>/dev/null"));
    auto bytes = foundation::contentsOfFileAtPath(whole);
    ASSERT_TRUE(bytes);
    bytes->resize(bytes->size() / 2);
    ASSERT_TRUE(foundation::writeFileAtomically(cut, *bytes));
    const auto full = media::convertSoundFile(whole);
    const auto half = media::convertSoundFile(cut);
    ASSERT_TRUE(full && half);
    EXPECT_NEAR(double(half->samples.size()) / full->samples.size(), 0.5, 0.1);
}

TEST_F(SoundConversion, TheTitleTagIsReadButNeverTrusted) {
    const std::string path = dir + "/tagged.wav";
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(file);
    sf_set_string(file, SF_STR_TITLE, "../../evil/../title");
    std::vector<short> samples(22050);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = short(8000 * std::sin(i * 0.05));
    sf_writef_short(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    const auto sound = media::convertSoundFile(path);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->title, "../../evil/../title");
    EXPECT_NEAR(double(sound->samples.size()), 11025, 2);
}
