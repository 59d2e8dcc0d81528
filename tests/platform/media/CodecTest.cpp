#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MediaTestSupport.h"
#include "platform/media/G711.h"
#include "platform/media/SampleFormat.h"
#include "support/TestSupport.h"

using namespace media;
using namespace mediatest;

namespace {

struct Law {
    const char* soxName;
    uint8_t (*encode)(int16_t);
    int16_t (*decode)(uint8_t);
};

const Law kLaws[] = {{"a-law", alawEncode, alawDecode}, {"u-law", mulawEncode, mulawDecode}};

}  // namespace

// Every code decodes as sox decodes it, and every 16-bit value encodes as sox encodes it.
TEST(G711, MatchesSoxBothWays) {
    const std::string dir = testsupport::makeTempDirectory("g711");
    for (const Law& law : kLaws) {
        SCOPED_TRACE(law.soxName);
        std::vector<uint8_t> codes(256);
        for (int c = 0; c < 256; ++c) codes[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
        writeBytes(dir + "/codes.raw", codes.data(), codes.size());
        ASSERT_EQ(run("sox -D -t raw -r 8000 -c 1 -e " + std::string(law.soxName) + " " + dir +
                      "/codes.raw -t raw -e signed -b 16 -L " + dir + "/decoded.raw"),
                  0);
        const std::vector<int16_t> decoded = readSamples(dir + "/decoded.raw");
        ASSERT_EQ(decoded.size(), 256u);
        for (int c = 0; c < 256; ++c) EXPECT_EQ(law.decode(static_cast<uint8_t>(c)), decoded[static_cast<size_t>(c)]) << c;

        std::vector<int16_t> all;
        for (int v = std::numeric_limits<int16_t>::min(); v <= std::numeric_limits<int16_t>::max(); ++v)
            all.push_back(static_cast<int16_t>(v));
        writeSamples(dir + "/all.raw", all);
        ASSERT_EQ(run("sox -D -t raw -r 8000 -c 1 -e signed -b 16 -L " + dir + "/all.raw -t raw -e " +
                      std::string(law.soxName) + " " + dir + "/encoded.raw"),
                  0);
        const std::vector<uint8_t> encoded = readBytes(dir + "/encoded.raw");
        ASSERT_EQ(encoded.size(), all.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < all.size(); ++i) mismatches += law.encode(all[i]) != encoded[i];
        EXPECT_EQ(mismatches, 0u);
    }
}

// Decoding what was encoded lands within the step of the code that was chosen.
TEST(G711, RoundTripStaysWithinTheStep) {
    for (const Law& law : kLaws) {
        SCOPED_TRACE(law.soxName);
        for (int v = std::numeric_limits<int16_t>::min(); v <= std::numeric_limits<int16_t>::max(); ++v) {
            const uint8_t code = law.encode(static_cast<int16_t>(v));
            const int step = std::abs(law.decode(code) - law.decode(static_cast<uint8_t>(code ^ 1)));
            ASSERT_LE(std::abs(law.decode(code) - v), step) << v;
        }
    }
}

TEST(SampleFormat, ValidityFollowsTheAcceptedRanges) {
    struct Case {
        double rate;
        int channels;
        int bits;
        bool valid;
    };
    const Case cases[] = {
        {8000, 1, 8, true},     {1000, 8, 16, true},  {192000, 2, 16, true},
        {999, 1, 8, false},     {192001, 1, 8, false}, {0, 1, 8, false},
        {1e9, 1, 8, false},     {std::nan(""), 1, 8, false}, {8000, 0, 8, false},
        {8000, 9, 8, false},    {8000, 1, 0, false},  {8000, 1, 24, false},
    };
    for (const Case& c : cases) {
        const SampleFormat format{SampleEncoding::Signed, c.bits, c.channels, c.rate};
        EXPECT_EQ(format.isValid(), c.valid) << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bits";
    }
}

TEST(SampleFormat, DecodesEachEncoding) {
    struct Case {
        SampleEncoding encoding;
        int bits;
        int channels;
        std::vector<uint8_t> data;
        std::vector<int16_t> samples;
    };
    const Case cases[] = {
        {SampleEncoding::Raw, 8, 1, {0x00, 0x80, 0xFF}, {-32768, 0, 32512}},
        {SampleEncoding::Raw, 16, 1, {0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF}, {-32768, 0, 32767}},
        {SampleEncoding::Signed, 8, 1, {0x80, 0x00, 0x7F}, {-32768, 0, 32512}},
        {SampleEncoding::Signed, 16, 2, {0x12, 0x34, 0xFF, 0xFE}, {0x1234, -2}},
        {SampleEncoding::ALaw, 8, 1, {0xD5, 0x55, 0xAA}, {8, -8, 32256}},
        {SampleEncoding::MuLaw, 8, 1, {0xFF, 0x7F, 0x80}, {0, 0, 32124}},
        // Companded codes take one byte whatever the sample size says.
        {SampleEncoding::ALaw, 16, 1, {0xD5, 0x55}, {8, -8}},
        // A trailing partial frame is dropped.
        {SampleEncoding::Signed, 16, 2, {0x00, 0x01, 0x00, 0x02, 0x00}, {1, 2}},
        {SampleEncoding::Signed, 16, 1, {}, {}},
    };
    for (const Case& c : cases) {
        const SampleFormat format{c.encoding, c.bits, c.channels, 8000};
        EXPECT_EQ(decodeSamples(c.data, format), c.samples) << static_cast<int>(c.encoding) << "/" << c.bits;
    }
    EXPECT_TRUE(decodeSamples(std::vector<uint8_t>{1, 2}, SampleFormat{SampleEncoding::Signed, 8, 0, 8000}).empty());
}

TEST(SampleFormat, EncodingInvertsDecoding) {
    const std::vector<int16_t> samples = {-32768, -1, 0, 1, 255, 256, 32767};
    for (SampleEncoding encoding : {SampleEncoding::Raw, SampleEncoding::Signed}) {
        const SampleFormat format{encoding, 16, 1, 8000};
        EXPECT_EQ(decodeSamples(encodeSamples(samples, format), format), samples);
    }
    const SampleFormat alaw{SampleEncoding::ALaw, 8, 1, 8000};
    EXPECT_EQ(encodeSamples(samples, alaw), alawEncode(samples));
}
