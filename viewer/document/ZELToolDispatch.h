#pragma once
// The annotation a tool starts with: the builder call of each tool tag, with the colours and
// widths the tool begins in (the property toolbar then applies the tool's remembered style).

#include <memory>

class ZELPDFAnnotation;
class ZELPDFPage;

// Null for tags that build nothing (signature, stamps, paste, undo and redo, unknown numbers).
// `currentPage` is the page of the current page view (links only), or null.
std::shared_ptr<ZELPDFAnnotation> ZELAnnotationForTool(int tag, const std::shared_ptr<ZELPDFPage>& currentPage);
