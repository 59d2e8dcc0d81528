#include "components/pdfrenderer/XRefChain.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace pdfrenderer {
namespace {

constexpr int kMaxSections = 4096;
constexpr std::size_t kTailSearch = 2048;
constexpr std::size_t kDictionarySearch = 1 << 16;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

std::optional<long long> numberAt(std::string_view bytes, std::size_t i) {
    while (i < bytes.size() && isSpace(bytes[i])) ++i;
    long long value = 0;
    const std::size_t from = i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - from < 18) value = value * 10 + (bytes[i++] - '0');
    if (i == from) return std::nullopt;
    return value;
}

// Where the trailer (or the stream's dictionary) of the section at `offset` holds "/Prev";
// npos when it has none.
std::size_t prevKeyOf(std::string_view body, std::size_t offset) {
    std::size_t i = offset;
    while (i < body.size() && isSpace(body[i])) ++i;
    std::size_t from, to;
    if (body.substr(i, 4) == "xref") {
        from = body.find("trailer", i);
        if (from == std::string_view::npos) return std::string_view::npos;
        to = body.find("startxref", from);
    } else {
        from = i;
        to = body.find("stream", from);
    }
    to = std::min({to, body.size(), from + kDictionarySearch});
    const std::string_view dictionary = body.substr(from, to - from);
    for (std::size_t at = dictionary.find("/Prev"); at != std::string_view::npos; at = dictionary.find("/Prev", at + 1)) {
        const char next = at + 5 < dictionary.size() ? dictionary[at + 5] : ' ';
        if (isSpace(next)) return from + at;
    }
    return std::string_view::npos;
}

}  // namespace

int endCrossReferenceLoops(char* data, std::size_t size) {
    if (!data || size == 0) return 0;
    const std::string_view all(data, size);
    const std::size_t header = all.substr(0, 1024).find("%PDF-");
    const std::size_t start = header == std::string_view::npos ? 0 : header;
    char* bodyData = data + start;
    const std::string_view body(bodyData, size - start);

    const std::size_t tail = body.size() > kTailSearch ? body.size() - kTailSearch : 0;
    const std::size_t last = body.rfind("startxref");
    if (last == std::string_view::npos || last < tail) return 0;
    auto offset = numberAt(body, last + 9);
    std::unordered_set<long long> seen;
    int renamed = 0;
    for (int n = 0; offset && *offset > 0 && std::size_t(*offset) < body.size() && n < kMaxSections; ++n) {
        seen.insert(*offset);
        const std::size_t key = prevKeyOf(body, std::size_t(*offset));
        if (key == std::string_view::npos) break;
        auto previous = numberAt(body, key + 5);
        if (previous && seen.count(*previous)) {
            // The section the revision before this one named: the last startxref before it.
            const std::size_t before = *offset >= 9 ? body.rfind("startxref", std::size_t(*offset) - 9) : std::string_view::npos;
            const auto earlier = before == std::string_view::npos ? std::nullopt : numberAt(body, before + 9);
            std::size_t digits = key + 5;
            while (digits < body.size() && isSpace(body[digits])) ++digits;
            std::size_t end = digits;
            while (end < body.size() && body[end] >= '0' && body[end] <= '9') ++end;
            const std::string text = earlier ? std::to_string(*earlier) : std::string();
            ++renamed;
            if (!earlier || seen.count(*earlier) || *earlier >= *offset || text.size() > end - digits) {
                std::memcpy(bodyData + key, "/PREV", 5);
                break;
            }
            // Zero-padded to the old number's width, so no offset moves.
            std::memset(bodyData + digits, '0', end - digits);
            std::memcpy(bodyData + end - text.size(), text.data(), text.size());
            previous = earlier;
        }
        offset = previous;
    }
    return renamed;
}

}  // namespace pdfrenderer
