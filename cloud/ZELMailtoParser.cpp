#include "cloud/ZELMailtoParser.h"

#include <vector>

#include "platform/foundation/URLEncoding.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::map<std::string, std::string> ZELMailtoParser::parameterDictionaryFromMailtoString(const std::string* text) {
    std::map<std::string, std::string> result;
    static constexpr std::size_t kSchemeLength = 7;  // "mailto:"
    if (!text || text->rfind("mailto", 0) != 0 || text->size() < kSchemeLength) return result;
    std::string rest = text->substr(kSchemeLength);
    std::size_t question = rest.find('?');
    result["recipient"] = rest.substr(0, question);
    if (question == std::string::npos) return result;
    for (const std::string& piece : split(rest.substr(question + 1), '&')) {
        std::vector<std::string> parts = split(piece, '=');
        if (parts.size() != 2) continue;
        auto key = foundation::urlDecodedString(parts[0]);
        auto value = foundation::urlDecodedString(parts[1]);
        if (!key || !value) continue;
        for (char& c : *key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        result[*key] = *value;
    }
    return result;
}
