// A whole page with its annotations drawn at a width, for thumbnails and previews.
#include <optional>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "components/pdfrenderer/FileAppearances.h"

namespace {

// What a picture someone waits for may spend on learning appearances, in processor seconds.
constexpr double kGlanceSeconds = pdfrenderer::kDrawingBoundSeconds / 12;

}  // namespace

std::shared_ptr<ZELTileImage> ZELPDFDocument::newImageForThumbnailOfPageNumber(int pageNo, graphics::Size size,
                                                                               bool* passedOver) {
    std::optional<pdfrenderer::AppearanceGlance> glance;
    if (passedOver) glance.emplace(kGlanceSeconds);
    const auto drawn = [&]() -> std::shared_ptr<ZELTileImage> {
        auto page = newPage(pageNo);
        if (!page) return nullptr;
        // The file's annotations are drawn without becoming rows of the database.
        page->loadAnnotationsAndCache(false);
        const float zoom = ZELScaleToFitWidth(page->pageSize(), size);
        if (!(zoom > 0)) return nullptr;
        return page->newPageImageInZoom(zoom, true);
    };
    auto image = drawn();
    if (passedOver) *passedOver = glance->passedOver();
    return image;
}
