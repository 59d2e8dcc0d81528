#pragma once
// Writes a poppler document's changes as one incremental update after the file's own bytes.
#include <optional>
#include <string>
#include <string_view>

class PDFDoc;

namespace zelwriter {

// The offset written after the file's last "startxref"; nullopt when there is none.
std::optional<long long> lastStartXRef(std::string_view bytes);

// Writes `target`: the source file's own bytes, unchanged, followed by one update section with
// every object the document's cross-reference table marks updated, a cross-reference section of
// the file's kind and a trailer whose /Prev is the file's last startxref; offsets count from the
// "%PDF-" header. `parsedBytes` are the bytes the document was opened on: the file's, but for a
// cross-reference loop mended in memory. When the last startxref names no cross-reference
// section, the file's sections name objects where they are not, or its chain loops, the update
// holds every object and a complete table without /Prev. The file at `sourcePath` must still be
// a file of the size parsed (where it changed otherwise, the bytes parsed are written); it also
// seeds the new file identifier.
// The file is first written to a private part beside the target (FileSync.h), flushed and renamed
// over the target only when complete. False on any failure; the target is then as it was and no
// part remains.
bool writeIncrementalUpdate(PDFDoc& doc, const std::string& sourcePath, std::string_view parsedBytes,
                            const std::string& target);

}  // namespace zelwriter
