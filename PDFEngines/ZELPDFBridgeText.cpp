// Text conversions of the bridge: library strings, Unicode code points and the log.
#include <PDFDocEncoding.h>
#include <goo/GooString.h>

#include <cstdio>
#include <string>

#include "PDFEngines/ZELPDFBridge.h"
#include "PDFEngines/ZELPDFBridgeInternal.h"

namespace zelbridge {

bool isASCII(std::string_view s) {
    // The loop variable is unsigned because a plain char may be negative from 0x80 up and would
    // pass the test.
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

std::optional<std::string> decodeUTF16BE(std::string_view bytes, bool strict) {
    if (strict && bytes.size() % 2) return std::nullopt;
    std::string out;
    const size_t units = bytes.size() / 2;
    // The casts to uint8_t keep a byte from 0x80 up from spreading its sign over the high half.
    auto unit = [&](size_t i) { return char16_t((uint8_t(bytes[2 * i]) << 8) | uint8_t(bytes[2 * i + 1])); };
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra step of `i`
            // skips the second half.
            appendUTF8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (strict) return std::nullopt;
            appendUTF8(out, 0xFFFD);
        } else {
            appendUTF8(out, u);
        }
    }
    return out;
}

std::string encodeUTF16BE(std::string_view utf8) {
    std::string out;
    auto put = [&](char16_t u) {
        out += char(u >> 8);
        out += char(u & 0xFF);
    };
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        // `n` is the number of continuation bytes. E2 82 AC has n = 2, so the mask 0x0F leaves 2,
        // and two rounds of six bits give 0x82 and then 0x20AC.
        const int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = n == 0 ? c : c & (0x3F >> n);
        // The size check keeps a sequence cut off at the end from reading past the text.
        for (int k = 1; k <= n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += n + 1;
        if (cp >= 0x10000) {
            // 0x1F600 less 0x10000 is 0xF600: its upper ten bits give D83D, its lower ten DE00.
            put(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            put(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            put(char16_t(cp));
        }
    }
    return out;
}

}  // namespace zelbridge

using namespace zelbridge;

std::string StringObjectToNSString(const GooString& string) {
    const std::string& bytes = string.toStr();
    if (string.hasUnicodeMarker()) {
        // Marked text that does not decode strictly gives an empty string, not replacement
        // characters.
        if (auto text = decodeUTF16BE(bytes, true)) return *text;
        return {};
    }
    // UTF-8 is tried before PDFDocEncoding, so the bytes C3 A9 read as one accented letter instead
    // of two characters.
    if (isValidUTF8(bytes)) return bytes;
    // Text strings outside UTF-16 are PDFDocEncoding; every byte maps to a character.
    std::string out;
    for (unsigned char c : bytes) {
        // A zero entry marks a byte without a character, except for byte 0 itself.
        const Unicode u = pdfDocEncoding[c];
        appendUTF8(out, u == 0 && c != 0 ? 0xFFFD : u);
    }
    return out;
}

std::string UnicodeToNSString(const unsigned int* codes, int count) {
    if (!codes || count <= 0) return {};
    std::string units;
    units.reserve(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        // Each code is written as one UTF-16 unit, so a surrogate pair spread over two codes is
        // joined by the decoder.
        units += char((codes[i] >> 8) & 0xFF);
        units += char(codes[i] & 0xFF);
    }
    // Lenient decoding has no path that returns nullopt, so the result can be dereferenced
    // unchecked.
    return *decodeUTF16BE(units, false);
}

std::optional<std::string> GooTextToNSString(const GooString* string) {
    // Unlike StringObjectToNSString(), this converts nothing: bytes that are not UTF-8 give
    // nullopt.
    if (!string || !isValidUTF8(string->toStr())) return std::nullopt;
    return string->toStr();
}

std::unique_ptr<GooString> NSStringToGooString(const std::string& text) {
    return std::make_unique<GooString>(text);
}

