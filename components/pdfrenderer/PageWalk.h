#pragma once
// The page tree's pages with their boxes and turns, for a whole-document walk that should not
// build poppler's page objects (each reads its resources and more) just to learn their size.

#include <optional>
#include <string_view>
#include <vector>

#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/PlainObject.h"

class PDFDoc;

namespace pdfrenderer {

// Every page of a guarded document (see guardStructure) in poppler's order, each with the
// media box, crop box and turn poppler's page object would give: page objects stored plainly in
// `fileBytes` are read from the bytes, the rest through poppler's objects. Nullopt when the tree
// holds anything this walk does not take exactly as poppler would (a crop box anywhere, an
// all-zero media box, a kid that is not a reference or not a dictionary, an encrypted file, a
// count that differs from poppler's): the caller then asks poppler's pages. `nodes`, when given,
// holds the page objects read from `fileBytes` before (by the guard) and keeps those read now.
std::optional<std::vector<Document::PageEntry>> walkPageTree(PDFDoc& doc, std::string_view fileBytes,
                                                              PlainPageNodes* nodes = nullptr);

}  // namespace pdfrenderer
