// A whole page with its annotations drawn at a width, for thumbnails and previews.
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "PDFEngines/geometry/ZELTileImage.h"

std::shared_ptr<ZELTileImage> ZELPDFDocument::newImageForThumbnailOfPageNumber(int pageNo, graphics::Size size) {
    auto page = newPage(pageNo);
    if (!page) return nullptr;
    // The file's annotations are drawn without becoming rows of the database.
    page->loadAnnotationsAndCache(false);
    const float zoom = ZELScaleToFitWidth(page->pageSize(), size);
    if (!(zoom > 0)) return nullptr;
    return page->newPageImageInZoom(zoom, true);
}
