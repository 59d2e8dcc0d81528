#pragma once
#include <memory>
#include <string>
#include <vector>

#include "PDFEngines/ZELTextSelection.h"
#include "platform/foundation/Date.h"
#include "platform/graphics/Geometry.h"

class ZELPDFDocument;
class ZELDatabaseAccessor;
class ZELPDFAnnotation;

// One position of a document's page list: where the page comes from (its page number in the
// file, or -1 for an inserted page), its id, box and rotation. Made only by the document;
// cheap and short-lived: callers make a new one whenever they need it.
//
// Threading: one thread at a time.
class ZELPDFPage {
public:
    // Reads the position's row; the box and rotation come from the engine for a page of the
    // file and from the row otherwise.
    ZELPDFPage(const std::shared_ptr<ZELPDFDocument>& document, int pageNo, int pageNoInFile);
    ZELPDFPage(const ZELPDFPage&) = delete;
    ZELPDFPage& operator=(const ZELPDFPage&) = delete;

    // Not owned: nullptr once the document is gone.
    std::shared_ptr<ZELPDFDocument> document() const { return document_.lock(); }
    int pageNumber() const { return pageNumber_; }
    void changePageNumber(int pageNumber) { pageNumber_ = pageNumber; }
    int pageNoInFile() const { return pageNoInFile_; }
    void setPageNoInFile(int pageNoInFile) { pageNoInFile_ = pageNoInFile; }
    // True when the page is one of the file's pages as it was opened.
    bool isPageInPDFFile() const;

    const std::string& pageID() const { return pageID_; }
    const std::string& metadata() const { return metadata_; }
    const std::shared_ptr<ZELDatabaseAccessor>& databaseAccessor() const { return databaseAccessor_; }

    graphics::Rect pageMediabox() const { return mediabox_; }
    float pageRotate() const { return pageRotate_; }
    // The box's size, not exchanged for the rotation.
    graphics::Size pageSize() const { return mediabox_.size; }

    const foundation::DatePtr& updatedDate() const { return updatedDate_; }
    void setUpdatedDate(foundation::DatePtr date) { updatedDate_ = std::move(date); }

    // Text selection through the document's selection. Only pages of the file have text: on an
    // inserted page the requests do nothing. The page's rectangles are the leading rectangles of
    // the selection that lie on this page (none when the selection starts on another page).
    const TextSel& selectionResult() const;
    int numberOfSelectionRect() const;
    bool hasSelection() const { return numberOfSelectionRect() > 0; }
    // The zero rectangle outside 0...numberOfSelectionRect()-1.
    graphics::Rect selectionRectAtIndex(int index) const;
    // The bounding rectangle of the page's selection rectangles; zero when none.
    graphics::Rect boundSelectionRect() const;
    bool isOverGlyphAtPoint(graphics::Point point);
    // Post the document's kSelectionChangeNotification when the first (start) or last (end)
    // rectangle changed.
    void selectStartAtPoint(graphics::Point point);
    void selectUpToPoint(graphics::Point point);
    // Always post.
    void selectWordAtPoint(graphics::Point point);
    void selectUpToWordAtPoint(graphics::Point point);
    // The document's clearSelection, then a post.
    void clearSelection();
    std::string extractSelectionText();
    // True when a selection rectangle covers at least 0.7 of the height of a quad rectangle of
    // one of the annotations whose Subtype is `subtype`.
    bool isOverlapSelectionMarkupAnnotation(const std::string& subtype,
                                            const std::vector<std::shared_ptr<ZELPDFAnnotation>>& annotations) const;

private:
    std::weak_ptr<ZELPDFDocument> document_;
    int pageNumber_ = 0;
    int pageNoInFile_ = -1;
    std::string pageID_;
    std::string metadata_;
    std::shared_ptr<ZELDatabaseAccessor> databaseAccessor_;
    graphics::Rect mediabox_;
    float pageRotate_ = 0;
    foundation::DatePtr updatedDate_;
};
