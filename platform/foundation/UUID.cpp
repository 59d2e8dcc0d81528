#include "platform/foundation/UUID.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

namespace foundation {

namespace {

// Fills the buffer from the kernel's random source; falls back to std::random_device,
// which reads the same source, should getrandom be unavailable.
void fillRandom(uint8_t* out, std::size_t length) {
    std::size_t filled = 0;
    while (filled < length) {
        ssize_t n = getrandom(out + filled, length - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled < length) {
        std::random_device device;
        for (; filled < length; ++filled) out[filled] = static_cast<uint8_t>(device());
    }
}

}  // namespace

std::string newUUIDString() {
    std::array<uint8_t, 16> b{};
    fillRandom(b.data(), b.size());
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[b[i] >> 4];
        text += kHex[b[i] & 0x0F];
    }
    return text;
}

}  // namespace foundation
