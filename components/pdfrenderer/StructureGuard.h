#pragma once

#include <string_view>

class PDFDoc;

namespace pdfrenderer {

class FileBytes;
class PlainPageNodes;

// What guardStructure changed in a document's objects in memory.
struct StructureReport {
    int droppedPageKids = 0;   // intermediate page-tree nodes met before on the walk, or nested too deep
    int droppedFieldKids = 0;  // form-field kids and /Fields entries met before, or nested too deep
    int droppedNameTreeKids = 0;  // kids of name trees and the page labels' tree nested too deep
    int emptyCropBoxes = 0;    // pages whose crop box is now their media box
    int freedObjects = 0;      // entries the newest cross-reference section marks free
};

// Makes a freshly opened poppler document safe to hand to poppler's own walks, which have no
// bound of their own: the form's field tree follows every kid again for each parent listing it
// (a kid listed twice per level doubles the work per level), the page tree walks repeated
// intermediate nodes again, and name trees are read once per node but as deep as they go.
// These trees are walked here once each, with a visited set and a depth limit; a node whose
// kids were met before (or lie too deep) is replaced, in the document's objects in memory
// only, by a copy listing its other kids once, with the page counts made to match. A field
// node with kids stays parsed, as read, in its entry: poppler reads every parent again for each
// inherited key of each field below it. Also in memory: a page whose crop box is empty gets
// its media box as crop box, and an object that the newest cross-reference section marks free
// reads as null (poppler would otherwise rescan the whole file and bring the freed object back).
//
// The replacements are not marked as changes: an incremental save never writes them, and the
// file is never touched. Call before anything asks the document for pages, annotations or
// its form.
//
// `fileBytes`, the bytes the document parses, when given, let the walk skip parsing page
// objects that plainly hold nothing it checks (read by poppler's token rules, under a header at
// the cross-reference offset that names the object; anything else is fetched and checked).
// Pages listed more than once stay: only repeated intermediate nodes are dropped.
StructureReport guardStructure(PDFDoc& doc, std::string_view fileBytes = {});

// The same over the bytes of a file read whole. Where every object of the page tree was
// vouched for from these bytes and the guard changed nothing, the file's identity is noted in
// the caches folder; a later open of the same file, unchanged since (`FileBytes::identity`),
// skips the page tree's walk, whose per-page reads are most of the guard's time. The other
// walks always run. `pageNodes`, when given, keeps the page objects read from the bytes for a
// later walk over the same bytes (walkPageTree).
StructureReport guardStructure(PDFDoc& doc, const FileBytes& bytes, PlainPageNodes* pageNodes = nullptr);

}  // namespace pdfrenderer
