#pragma once
// Checks of user input. Each answers in time linear in the text: the patterns are matched by
// small automata of their own, never by a backtracking engine. Thread-safe.
#include <optional>
#include <string>
#include <string_view>

class ZUDValidateHelper {
public:
    // [A-Z0-9a-z._%+-]+ "@" [A-Za-z0-9.-]+ "." [A-Za-z]{2,4}, the whole text.
    static bool isEmailAddress(std::string_view text);
    // nullopt stands for no text at all.
    static bool isNilOrEmpty(std::optional<std::string_view> text);
    // No text, or only white space and line breaks.
    static bool isBlank(std::optional<std::string_view> text);
    // ASCII digits only; the empty text counts.
    static bool isNumber(std::string_view text);
    // ASCII digits, spaces and tabs only; the empty text counts.
    static bool isPhoneNumber(std::string_view text);
    // The lower-cased text: "http://" or "https://", then a run of word characters, "-" and
    // "|", then one or more groups of a sign (- | . ; / ? = % # + & :) followed by word
    // characters only or by signs of - | _ # % + only. Word characters are Unicode's (\w).
    static bool isUrl(std::string_view text);
    // A date formatter with the format reads a date from the whole text.
    static bool isDate(std::string_view text, const std::string& format);
    // ASCII letters, digits and "." only; the empty text counts.
    static bool isAlphaNumericWithDot(std::string_view text);
    // ASCII letters and digits only; the empty text counts.
    static bool isAlphaNumeric(std::string_view text);
};
