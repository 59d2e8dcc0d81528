#include "app/categories/DataBase64Additions.h"

#include "platform/foundation/Base64.h"

namespace NSDataBase64Additions {

foundation::DataPtr dataWithBase64EncodedString(std::string_view text) {
    return foundation::Data::make(foundation::base64Decode(text));
}

std::string base64Encoding(const foundation::Data& data) { return base64EncodingWithLineLength(data, 0); }

std::string base64EncodingWithLineLength(const foundation::Data& data, std::size_t lineLength) {
    return foundation::base64Encode(data.bytes(), lineLength);
}

std::string hexString(const foundation::Data& data) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.length() * 3);
    for (uint8_t b : data.bytes()) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
        out += ' ';
    }
    return out;
}

}  // namespace NSDataBase64Additions
