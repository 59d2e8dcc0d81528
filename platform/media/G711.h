#pragma once
// G.711 companding: A-law and mu-law codes to and from 16-bit linear samples.
// Encoding rounds to 13 (A-law) or 14 (mu-law) significant bits, then to the code whose step
// holds the value; decoding answers the middle of the code's step.
// Pure functions, safe from any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace media {

uint8_t alawEncode(int16_t sample);
int16_t alawDecode(uint8_t code);
uint8_t mulawEncode(int16_t sample);
int16_t mulawDecode(uint8_t code);

std::vector<uint8_t> alawEncode(std::span<const int16_t> samples);
std::vector<int16_t> alawDecode(std::span<const uint8_t> codes);
std::vector<uint8_t> mulawEncode(std::span<const int16_t> samples);
std::vector<int16_t> mulawDecode(std::span<const uint8_t> codes);

}  // namespace media
