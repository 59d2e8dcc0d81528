/*
 * Turns a sound annotation into what playback needs: the path of the file with its sample data
 * and, when the stream's dictionary describes playable samples, their format. The annotation's
 * reference is resolved through the page to a stream, whose dictionary is then read and checked.
 * The two results are independent, so a path can come back without a format.
 */
#include "pageview/soundui/ZELSoundStream.h"

#include <cmath>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELNameObject.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "platform/foundation/Number.h"

namespace {

// A whole number from the dictionary; `fallback` when missing, nullopt when not a finite number.
std::optional<double> numberEntry(const foundation::Dictionary& dict, std::string_view key, double fallback) {
    const auto value = dict.objectForKey(key);
    if (!value) return fallback;
    const auto number = foundation::cast<foundation::Number>(value);
    if (!number || !std::isfinite(number->doubleValue())) return std::nullopt;
    return number->doubleValue();
}

}  // namespace

std::optional<media::SampleFormat> ZELSampleFormatFromSoundDictionary(const std::shared_ptr<foundation::Dictionary>& dict) {
    if (!dict) return std::nullopt;
    media::SampleFormat format;
    const auto encoding = foundation::cast<ZELNameObject>(dict->objectForKey("E"));
    // An E entry that is missing or is not a name object reads as Raw; a name outside the four
    // below gives nullopt.
    const std::string name = encoding ? encoding->content() : "Raw";
    if (name == "Raw") format.encoding = media::SampleEncoding::Raw;
    else if (name == "Signed") format.encoding = media::SampleEncoding::Signed;
    else if (name == "muLaw") format.encoding = media::SampleEncoding::MuLaw;
    else if (name == "ALaw") format.encoding = media::SampleEncoding::ALaw;
    else return std::nullopt;
    // A missing rate becomes 0, which isValid() turns down below as outside the playable rates, so
    // in effect R has no default, unlike C and B.
    const auto rate = numberEntry(*dict, "R", 0);
    const auto channels = numberEntry(*dict, "C", 1);
    const auto bits = numberEntry(*dict, "B", 8);
    if (!rate || !channels || !bits || *channels < 1 || *channels > media::kMaxChannels || (*bits != 8 && *bits != 16))
        return std::nullopt;
    // The range checks come before these casts, so a huge channel count is refused rather than
    // converted to an int that cannot hold it.
    format.sampleRate = *rate;
    format.channels = static_cast<int>(*channels);
    format.bitsPerSample = static_cast<int>(*bits);
    if (!format.isValid()) return std::nullopt;
    return format;
}

ZELSoundSource ZELSoundSourceOfAnnotation(ZELPDFPage& page, const ZELPDFAnnotation& annotation) {
    const auto reference = foundation::cast<ZELIndirectObject>(annotation.objectForKey("Sound"));
    if (!reference) return {};
    const auto stream = page.extractStreamObject(reference);
    if (!stream) return {};
    return {stream->streamFullPath(),
            ZELSampleFormatFromSoundDictionary(foundation::cast<foundation::Dictionary>(stream->objectData()))};
}
