#pragma once
// A "mailto:" link split into the recipient text and its query fields. Thread-safe.
#include <map>
#include <string>

class ZELMailtoParser {
public:
    ZELMailtoParser() = delete;

    // "recipient": the text between the scheme and the first "?", as written (no decoding);
    // then each query piece with exactly one "=": the key percent-decoded and lower-cased, the
    // value percent-decoded ("+" stays "+"); a later key replaces an earlier one. A piece whose
    // escapes do not decode to UTF-8 is left out. Empty when the text does not start with
    // "mailto" (case-sensitive) or is shorter than "mailto:".
    static std::map<std::string, std::string> parameterDictionaryFromMailtoString(const std::string* text);
};
