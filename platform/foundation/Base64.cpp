/*
 * Converts bytes to Base64 text and back. Encoding cuts the input into groups of three bytes,
 * which appendGroup turns into four characters through kAlphabet; the CR LF variant encodes one
 * flat line first and then slices it. Decoding looks characters up in kDecode, the inverse table
 * built at compile time, and gathers six bits from each.
 */
#include "platform/foundation/Base64.h"

#include <algorithm>
#include <array>

namespace foundation {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    // -1 marks a byte outside the alphabet, since 0 is the valid value of 'A'.
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();

// Appends the four characters of one group of up to three bytes.
void appendGroup(std::string& out, const uint8_t* p, std::size_t n) {
    // n must be 1 to 3. The bytes fill 24 bits from the top, absent ones counting as zero: the
    // single byte 0x4D gives 0x4D0000, whose first two six-bit parts, 19 and 16, make "TQ==".
    uint32_t v = uint32_t(p[0]) << 16;
    if (n > 1) v |= uint32_t(p[1]) << 8;
    if (n > 2) v |= p[2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
}

}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes, std::size_t lineLength) {
    std::string out;
    // Rounds up to whole groups: 4 bytes take 8 characters.
    const std::size_t chars = (bytes.size() + 2) / 3 * 4;
    out.reserve(chars + (lineLength ? chars / lineLength + 1 : 0));
    std::size_t sinceBreak = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        appendGroup(out, bytes.data() + i, std::min<std::size_t>(3, bytes.size() - i));
        sinceBreak += 4;
        // Checked only between groups, so a lineLength of 10 breaks after 12 characters.
        if (lineLength && sinceBreak >= lineLength) {
            out += '\n';
            sinceBreak = 0;
        }
    }
    return out;
}

std::string base64EncodeCRLFLines(std::span<const uint8_t> bytes, std::size_t lineLength) {
    const std::string flat = base64Encode(bytes);
    if (!lineLength) return flat;
    std::string out;
    out.reserve(flat.size() + flat.size() / lineLength * 2);
    for (std::size_t i = 0; i < flat.size(); i += lineLength) {
        // Written before each line but the first, which leaves none at the end.
        if (i) out += "\r\n";
        out.append(flat, i, lineLength);
    }
    return out;
}

std::vector<uint8_t> base64Decode(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0;
    int count = 0;
    bool padded = false;
    for (char c : text) {
        if (c == '=') {
            padded = true;
            break;
        }
        int8_t v = kDecode[static_cast<uint8_t>(c)];
        if (v < 0) continue;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // Only padding completes a partial group; without it the group is dropped.
    if (padded && count == 3) {
        // Three characters carry 18 bits; the shift lines them up as in a full group, and the top
        // two bytes are kept.
        group <<= 6;
        out.push_back(static_cast<uint8_t>(group >> 16));
        out.push_back(static_cast<uint8_t>(group >> 8));
    } else if (padded && count == 2) {
        // Two characters carry 12 bits: "TQ=" gathers 0x4D0, shifted to 0x4D0000, which yields the
        // byte 0x4D.
        group <<= 12;
        out.push_back(static_cast<uint8_t>(group >> 16));
    }
    return out;
}

}  // namespace foundation
