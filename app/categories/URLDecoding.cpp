/*
 * Forwards the decoding to the foundation function and passes its nullopt on unchanged.
 */
#include "app/categories/URLDecoding.h"

#include "platform/foundation/URLEncoding.h"

namespace URLDecoding {

std::optional<std::string> URLDecodedString(std::string_view text) { return foundation::urlDecodedString(text); }

}  // namespace URLDecoding
