#pragma once
// Numbers to text in a locale's conventions, through ICU ("50%" or "50 %" for 0.5 in the
// percent style). Not thread-safe: one formatter is used by one thread at a time.
#include <memory>
#include <string>

namespace foundation {

class NumberFormatter {
public:
    enum class Style { Decimal, Percent };

    // An empty locale is the user's current locale.
    explicit NumberFormatter(Style style = Style::Decimal, std::string locale = {});
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    Style numberStyle() const { return style_; }
    const std::string& locale() const { return locale_; }

    // Empty text when ICU cannot format for the locale; NaN and infinities as ICU writes them.
    std::string stringFromNumber(double value) const;

private:
    struct Impl;
    Style style_;
    std::string locale_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace foundation
