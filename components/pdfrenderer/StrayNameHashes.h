#pragma once
// Names read as the file writes them, for a poppler document whose objects are to be written
// again. Called with the lock that guards the document held.

#include <string_view>

class PDFDoc;

namespace pdfrenderer {

// A '#' in a name that starts no two-digit escape ("/Im#1") is a '#' of the name for qpdf,
// MuPDF and most readers; poppler's parser, after "#" and one hex digit, takes the next
// character into the escape whatever it is, so the name it reads differs and the value after
// it may be lost ("/Im#1 7 0 R" reads as the name "Im\x107" and 0). Every object of the file
// that holds such a name (streams aside, in object streams too) is parsed again, in memory
// only, with each such '#' read as the escape #23: the document's objects then hold the names
// other readers read, and a writer writes them back as the file has them. As with
// guardStructure, the objects are not marked changed; an object already replaced in memory is
// left as it is. `fileBytes` are the bytes the document parses. Answers how many were replaced.
int readStrayNameHashesAsWritten(PDFDoc& doc, std::string_view fileBytes);

}  // namespace pdfrenderer
