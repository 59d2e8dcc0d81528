/*
 * Fills a page object from its document, then serves text selection by handing requests to the one
 * selection the document holds. The list position finds the database row, while the number in the
 * file is what the engine and the selection are asked with. Nothing about the selection is stored
 * here: queries read the shared result afresh, so every page object of a document sees the same
 * state. Changes go to that selection first and are then announced through a notification.
 */
#include "PDFEngines/ZELPDFPage.h"

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/ZELEntityPage.h"

ZELPDFPage::ZELPDFPage(const std::shared_ptr<ZELPDFDocument>& document, int pageNo, int pageNoInFile)
    : document_(document), pageNumber_(pageNo), pageNoInFile_(pageNoInFile) {
    // Without a document the id, metadata, box and rotation keep their defaults.
    if (!document) return;
    databaseAccessor_ = document->databaseAccessor();
    const auto row = document->entityPageWithPageNo(pageNo);
    if (row) {
        if (auto id = row->pageID()) pageID_ = id->value();
        if (auto metadata = row->metadata()) metadata_ = metadata->value();
    }
    // Works this early because document_ and pageNoInFile_ are set in the initializer list. A page
    // of the file needs no row for its box; an inserted page without one keeps the default box and
    // rotation 0.
    if (isPageInPDFFile()) {
        if (auto* engine = document->engine()) {
            mediabox_ = engine->pageMediaBox(pageNoInFile_);
            pageRotate_ = static_cast<float>(engine->pageRotate(pageNoInFile_));
        }
    } else if (row) {
        if (auto box = row->mediaBox()) mediabox_ = graphics::rectFromString(box->value());
        if (auto rotation = row->rotation()) pageRotate_ = rotation->floatValue();
    }
}

bool ZELPDFPage::isPageInPDFFile() const {
    const auto document = document_.lock();
    // With 5 original pages, 0 to 4 pass; 5 and the -1 of an inserted page do not.
    return document && pageNoInFile_ >= 0 && pageNoInFile_ < document->originalPageCount();
}

// --- text selection ---

namespace {

ZELTextSelection* documentSelection(const std::shared_ptr<ZELPDFDocument>& document) {
    return document ? document->selection() : nullptr;
}

void postSelectionChange(const std::shared_ptr<ZELPDFDocument>& document) {
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        ZELPDFDocument::kSelectionChangeNotification, document.get());
}

}  // namespace

const TextSel& ZELPDFPage::selectionResult() const {
    // Static, so the returned reference stays valid when there is no selection.
    static const TextSel kEmpty;
    auto* selection = documentSelection(document());
    return selection ? selection->selectionResult() : kEmpty;
}

int ZELPDFPage::numberOfSelectionRect() const {
    const TextSel& result = selectionResult();
    // Counting stops at the first rectangle of another page: for pages 2, 2, 3 the answer is 2 on
    // page 2 but 0 on page 3.
    int count = 0;
    while (count < result.len && result.pages[std::size_t(count)] == pageNoInFile_) ++count;
    return count;
}

graphics::Rect ZELPDFPage::selectionRectAtIndex(int index) const {
    if (index < 0 || index >= numberOfSelectionRect()) return graphics::Rect::zero();
    return selectionResult().rects[std::size_t(index)];
}

graphics::Rect ZELPDFPage::boundSelectionRect() const {
    const int count = numberOfSelectionRect();
    if (count == 0) return graphics::Rect::zero();
    // Starting from the first rectangle keeps a zero rectangle out of the union.
    graphics::Rect bound = selectionRectAtIndex(0);
    for (int i = 1; i < count; ++i) bound = bound.unionWith(selectionRectAtIndex(i));
    return bound;
}

bool ZELPDFPage::isOverGlyphAtPoint(graphics::Point point) {
    auto* selection = documentSelection(document());
    return selection && isPageInPDFFile() && selection->isOverGlyphOnPage(pageNoInFile_, point);
}

void ZELPDFPage::selectStartAtPoint(graphics::Point point) {
    const auto owner = document();
    auto* selection = documentSelection(owner);
    if (!selection || !isPageInPDFFile()) return;
    // A copy, taken before the selection moves; it is zero when this page had no rectangles.
    const graphics::Rect before = selectionRectAtIndex(0);
    selection->startOnPage(pageNoInFile_, point);
    if (selectionRectAtIndex(0) != before) postSelectionChange(owner);
}

void ZELPDFPage::selectUpToPoint(graphics::Point point) {
    const auto owner = document();
    auto* selection = documentSelection(owner);
    if (!selection || !isPageInPDFFile()) return;
    // The last index is worked out again after the change because the count may differ, say index
    // 2 before and 4 after. With no rectangles the index is -1, which gives the zero rectangle.
    const graphics::Rect before = selectionRectAtIndex(numberOfSelectionRect() - 1);
    selection->selectUpTo(pageNoInFile_, point);
    if (selectionRectAtIndex(numberOfSelectionRect() - 1) != before) postSelectionChange(owner);
}

void ZELPDFPage::selectWordAtPoint(graphics::Point point) {
    const auto owner = document();
    auto* selection = documentSelection(owner);
    if (!selection || !isPageInPDFFile()) return;
    selection->selectWordOnPage(pageNoInFile_, point);
    postSelectionChange(owner);
}

void ZELPDFPage::selectUpToWordAtPoint(graphics::Point point) {
    const auto owner = document();
    auto* selection = documentSelection(owner);
    if (!selection || !isPageInPDFFile()) return;
    selection->selectUpToWordOnPage(pageNoInFile_, point);
    postSelectionChange(owner);
}

void ZELPDFPage::clearSelection() {
    const auto owner = document();
    if (!owner) return;
    // Cleared before the post, so observers that read the selection see the new state. Inserted
    // pages may clear too, as no page of the file is involved.
    owner->clearSelection();
    postSelectionChange(owner);
}

std::string ZELPDFPage::extractSelectionText() {
    auto* selection = documentSelection(document());
    return selection ? selection->extractText("") : std::string();
}

bool ZELPDFPage::isOverlapSelectionMarkupAnnotation(
    const std::string& subtype, const std::vector<std::shared_ptr<ZELPDFAnnotation>>& annotations) const {
    const int count = numberOfSelectionRect();
    for (const auto& annotation : annotations) {
        if (!annotation || annotation->subtype() != subtype) continue;
        const auto quads = foundation::cast<foundation::Array>(annotation->objectForKey("QuadPoints"));
        for (const graphics::Rect& quad : ZELRectValuesFromQuadPoints(quads)) {
            for (int i = 0; i < count; ++i) {
                const graphics::Rect overlap = quad.intersection(selectionRectAtIndex(i));
                // Each selection rectangle is judged alone and width only has to overlap: for a
                // quad 20 high, an overlap of 15 is enough, but two of 7 are not added together.
                if (!overlap.isEmpty() && overlap.height() >= 0.7f * quad.height()) return true;
            }
        }
    }
    return false;
}
