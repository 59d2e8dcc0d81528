#pragma once
// Helpers shared by the media tests: raw sample files and sox runs.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace mediatest {

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Native-endian 16-bit samples, as the devices read and write them.
inline std::vector<int16_t> readSamples(const std::string& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

inline void writeSamples(const std::string& path, const std::vector<int16_t>& samples) {
    writeBytes(path, samples.data(), samples.size() * 2);
}

// Runs a shell command; answers its exit status.
inline int run(const std::string& command) { return std::system(command.c_str()); }

inline std::vector<int16_t> sine(double frequency, double rate, size_t frames, double amplitude = 12000,
                                 int channels = 1) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<int16_t>(
                std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * (static_cast<double>(i) / rate) + c))));
    return out;
}

// Drops the silence a device wrote before the first sample.
inline std::vector<int16_t> withoutLeadingSilence(std::vector<int16_t> samples) {
    size_t i = 0;
    while (i < samples.size() && samples[i] == 0) ++i;
    samples.erase(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(i));
    return samples;
}

}  // namespace mediatest
