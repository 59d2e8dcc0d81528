#include "ZUDLib/Common/ZUDStringExtension.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>

#include "ZUDLib/Common/ZUDAppHelper.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/URLEncoding.h"
#include "platform/foundation/UTF8.h"

namespace ZUDStringExtension {

namespace {

std::u16string foldCase(std::string_view text) {
    const std::u16string units = foundation::utf16FromUTF8(text);
    std::u16string folded(units.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), int32_t(folded.size()),
                                    reinterpret_cast<const UChar*>(units.data()), int32_t(units.size()),
                                    U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return units;
    folded.resize(std::size_t(n));
    return folded;
}

std::string readResource(const std::string& name) {
    const std::string path = ZUDAppHelper::pathForResource(name);
    if (path.empty()) return {};
    const auto bytes = foundation::contentsOfFileAtPath(path);
    if (!bytes) return {};
    std::string text(bytes->begin(), bytes->end());
    return foundation::isValidUTF8(text) ? text : std::string();
}

void replaceAll(std::string& text, std::string_view key, std::string_view value) {
    if (key.empty()) return;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

}  // namespace

std::string stringByJoinStringInArray(const std::vector<std::string>& array, std::string_view separator) {
    return stringByJoinStringInArray(array, separator, {}, {});
}

std::string stringByJoinStringInArray(const std::vector<std::string>& array, std::string_view separator,
                                      std::string_view prefix, std::string_view suffix) {
    std::string out;
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i > 0) out += separator;
        out += prefix;
        out += array[i];
        out += suffix;
    }
    return out;
}

bool containsString(std::string_view text, std::string_view search) {
    if (search.empty()) return false;
    return foldCase(text).find(foldCase(search)) != std::u16string::npos;
}

std::string URLEncodeString(std::string_view text, StringEncoding encoding) {
    if (encoding == StringEncoding::ASCII &&
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return {};
    return foundation::urlEncodedString(text, "!'()*");
}

std::string URLEncodeUTF8String(std::string_view text) { return URLEncodeString(text, StringEncoding::UTF8); }

std::string URLEncodeASCIIString(std::string_view text) { return URLEncodeString(text, StringEncoding::ASCII); }

std::string stringQueryFromParams(const foundation::Dictionary& params) {
    std::vector<std::string> pairs;
    for (const auto& [key, value] : params)
        pairs.push_back(URLEncodeUTF8String(key) + "=" + URLEncodeUTF8String(value ? value->description() : ""));
    return stringByJoinStringInArray(pairs, "&");
}

std::string stringWithTemplate(const std::string& resourceName, const std::vector<std::string>& arguments) {
    const std::string format = readResource(resourceName);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // "%@" or a positional "%n$@".
        std::size_t j = i + 1, position = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && position < 10000)
            position = position * 10 + std::size_t(format[j++] - '0');
        const bool positional = j > i + 1 && j + 1 < format.size() && format[j] == '$' && format[j + 1] == '@';
        if (format[i + 1] == '@' || positional) {
            const std::size_t index = positional ? position - 1 : next++;
            if (index < arguments.size()) out += arguments[index];
            i = positional ? j + 1 : i + 1;
            continue;
        }
        out += format[i];
    }
    return out;
}

std::string stringWithTemplate(const std::string& resourceName, const foundation::Dictionary& assignedValues) {
    std::string text = readResource(resourceName);
    for (const auto& [key, value] : assignedValues) replaceAll(text, key, value ? value->description() : "");
    return text;
}

}  // namespace ZUDStringExtension
