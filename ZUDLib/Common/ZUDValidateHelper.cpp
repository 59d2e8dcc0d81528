#include "ZUDLib/Common/ZUDValidateHelper.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UTF8.h"

namespace {

bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <class Predicate>
bool allBytes(std::string_view text, Predicate accept) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return accept(char32_t(static_cast<unsigned char>(c))); });
}

// Unicode's word characters as regular expressions read \w.
bool isWordCharacter(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(UChar32(c)) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C ||
           c == 0x200D;
}

bool isWhiteSpaceOrLineBreak(UChar32 c) {
    return u_charType(c) == U_SPACE_SEPARATOR || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

}  // namespace

bool ZUDValidateHelper::isEmailAddress(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view local = text.substr(0, at), domain = text.substr(at + 1);
    const auto localChar = [](char32_t c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
    };
    const auto domainChar = [](char32_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '-'; };
    if (!allBytes(local, localChar) || !allBytes(domain, domainChar)) return false;
    // The top level is what follows the last dot: no dot can belong to it.
    const std::size_t dot = domain.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view top = domain.substr(dot + 1);
    return top.size() >= 2 && top.size() <= 4 && allBytes(top, isAsciiLetter);
}

bool ZUDValidateHelper::isNilOrEmpty(std::optional<std::string_view> text) { return !text || text->empty(); }

bool ZUDValidateHelper::isBlank(std::optional<std::string_view> text) {
    if (!text) return true;
    const std::u16string units = foundation::utf16FromUTF8(*text);
    int32_t i = 0;
    while (i < int32_t(units.size())) {
        UChar32 c;
        U16_NEXT(units.data(), i, int32_t(units.size()), c);
        if (!isWhiteSpaceOrLineBreak(c)) return false;
    }
    return true;
}

bool ZUDValidateHelper::isNumber(std::string_view text) { return allBytes(text, isAsciiDigit); }

bool ZUDValidateHelper::isPhoneNumber(std::string_view text) {
    return allBytes(text, [](char32_t c) { return isAsciiDigit(c) || c == ' ' || c == '\t'; });
}

bool ZUDValidateHelper::isUrl(std::string_view text) {
    if (!foundation::isValidUTF8(text)) return false;
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    lower.toLower(icu::Locale::getRoot());
    int32_t i = 0;
    const int32_t n = lower.length();
    for (const char* scheme : {"https://", "http://"}) {
        const icu::UnicodeString prefix(scheme, -1, icu::UnicodeString::kInvariant);
        if (lower.startsWith(prefix)) {
            i = prefix.length();
            break;
        }
    }
    if (i == 0) return false;

    // The automaton of the rest: `host` reads the first run, then each group is a sign followed
    // by a run of word characters (`word`) or of the signs - | _ # % + (`mark`).
    enum : unsigned { kHost = 1, kWord = 2, kMark = 4 };
    const auto isSeparator = [](UChar32 c) {
        return c == '-' || c == '|' || c == '.' || c == ';' || c == '/' || c == '?' || c == '=' || c == '%' ||
               c == '#' || c == '+' || c == '&' || c == ':';
    };
    const auto isMark = [](UChar32 c) { return c == '-' || c == '|' || c == '_' || c == '#' || c == '%' || c == '+'; };
    unsigned states = kHost;
    while (i < n && states) {
        const UChar32 c = lower.char32At(i);
        i = lower.moveIndex32(i, 1);
        const bool word = isWordCharacter(char32_t(c));
        unsigned next = 0;
        if ((states & kHost) && (word || c == '-' || c == '|')) next |= kHost;
        if ((states & kWord) && word) next |= kWord;
        if ((states & kMark) && isMark(c)) next |= kMark;
        if (isSeparator(c)) next |= kWord | kMark;  // any state may end its group with a sign
        states = next;
    }
    return (states & (kWord | kMark)) != 0;
}

bool ZUDValidateHelper::isDate(std::string_view text, const std::string& format) {
    return foundation::DateFormatter(format).dateFromString(text) != nullptr;
}

bool ZUDValidateHelper::isAlphaNumericWithDot(std::string_view text) {
    return allBytes(text, [](char32_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '.'; });
}

bool ZUDValidateHelper::isAlphaNumeric(std::string_view text) {
    return allBytes(text, [](char32_t c) { return isAsciiLetter(c) || isAsciiDigit(c); });
}
