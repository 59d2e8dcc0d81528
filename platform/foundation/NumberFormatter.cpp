#include "platform/foundation/NumberFormatter.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>

namespace foundation {

struct NumberFormatter::Impl {
    std::unique_ptr<icu::NumberFormat> format;
};

NumberFormatter::NumberFormatter(Style style, std::string locale)
    : style_(style), locale_(std::move(locale)), impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = locale_.empty() ? icu::Locale::getDefault() : icu::Locale(locale_.c_str());
    impl_->format.reset(style_ == Style::Percent ? icu::NumberFormat::createPercentInstance(where, status)
                                                 : icu::NumberFormat::createInstance(where, status));
    if (U_FAILURE(status)) impl_->format.reset();
}

NumberFormatter::~NumberFormatter() = default;

std::string NumberFormatter::stringFromNumber(double value) const {
    if (!impl_->format) return {};
    icu::UnicodeString text;
    impl_->format->format(value, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace foundation
