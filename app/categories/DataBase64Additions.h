#pragma once
// Base64 and hexadecimal text of data. Callable from any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"

namespace NSDataBase64Additions {

// Characters outside the Base64 alphabet are skipped and the first "=" ends the text; a final
// group left incomplete without padding is dropped. Never nullptr.
foundation::DataPtr dataWithBase64EncodedString(std::string_view text);

// One unbroken line.
std::string base64Encoding(const foundation::Data& data);

// A "\n" after each group of four characters that brings the line to at least lineLength
// characters (after the last group too when it does); 0 for no breaks.
std::string base64EncodingWithLineLength(const foundation::Data& data, std::size_t lineLength);

// Each byte as two upper-case hexadecimal digits and a space: {10, 255} -> "0A FF ".
std::string hexString(const foundation::Data& data);

}  // namespace NSDataBase64Additions
