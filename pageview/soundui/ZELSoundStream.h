#pragma once
// Reading a sound annotation's stream for playback: the file that holds its samples and the
// sample format its dictionary gives.
// Threading: main thread (it asks the page).

#include <memory>
#include <optional>
#include <string>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "platform/foundation/Dictionary.h"
#include "platform/media/SampleFormat.h"

class ZELPDFPage;

// The format of a sound stream's bare samples: /E (Raw, Signed, muLaw, ALaw), /R, /C, /B, with
// the defaults Raw, 1 channel and 8 bits when missing. nullopt for an unknown encoding and for
// values outside what plays (rates outside 1,000..192,000 Hz, 0 or over 8 channels, bits other
// than 8 and 16).
std::optional<media::SampleFormat> ZELSampleFormatFromSoundDictionary(const std::shared_ptr<foundation::Dictionary>& dict);

struct ZELSoundSource {
    std::string path;                              // empty: no file
    std::optional<media::SampleFormat> rawFormat;  // how bare data reads; AIFF files play by header
};

// The file of the annotation's "Sound" stream on its page.
ZELSoundSource ZELSoundSourceOfAnnotation(ZELPDFPage& page, const ZELPDFAnnotation& annotation);
