#pragma once
// Helpers shared by the bridge's source files.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/UTF8.h"

namespace zelbridge {

// Containers nested deeper than this, directly or through references, are not read or copied,
// so a crafted chain of objects cannot exhaust the stack.
inline constexpr int kMaxDepth = 256;

// Counts one level of container nesting for as long as it lives.
class Nesting {
public:
    explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool tooDeep() const { return depth_ > kMaxDepth; }

private:
    int& depth_;
};

using foundation::appendUTF8;
using foundation::isValidUTF8;
bool isASCII(std::string_view bytes);
// UTF-16BE bytes as UTF-8. Strict: nullopt for an odd length or a lone surrogate;
// otherwise those become U+FFFD and a last odd byte is dropped.
std::optional<std::string> decodeUTF16BE(std::string_view bytes, bool strict);
// UTF-8 text as UTF-16BE bytes, without a marker.
std::string encodeUTF16BE(std::string_view utf8);

}  // namespace zelbridge
