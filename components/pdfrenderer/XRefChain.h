#pragma once
#include <cstddef>

namespace pdfrenderer {

// Follows the chain of cross-reference sections from the last startxref (offsets from the
// "%PDF-" header) and mends a /Prev that points back at a section already on the chain, its
// own included: it is pointed, in place, at the section the revision before named (the last
// startxref before the section, zero-padded to the old number's width so no offset moves);
// where there is none the key is renamed ("/PREV") and the chain ends there. poppler would
// otherwise take the loop for damage and rebuild the table from a scan of the file, bringing
// back every object a later section freed. Answers how many /Prev entries were mended.
int endCrossReferenceLoops(char* data, std::size_t size);

}  // namespace pdfrenderer
