/*
 * Supplies the geometry and default text answer that concrete PDF engines inherit. Point and
 * rectangle conversions all go through pageCTM, which takes box and rotation from the virtual
 * pageMediaBox and pageRotate, so an engine overriding those two gets matching conversions.
 */
#include "PDFEngines/ZELPDFEngine.h"

#include "PDFEngines/geometry/ZELGeometry.h"
#include "components/pdfrenderer/Document.h"
#include "platform/foundation/UUID.h"
#include "platform/graphics/Screen.h"

ZELPDFEngine::ZELPDFEngine(std::string path)
    : filePath_(std::move(path)), engineID_(foundation::newUUIDString().substr(0, 8)) {}

bool ZELPDFEngine::isValidPDFFile(const std::string& path) {
    return pdfrenderer::Document::isValidFile(path);
}

std::string ZELPDFEngine::extractTextFromPage(int, const std::string&, std::vector<graphics::Rect>* coorOut,
                                              bool* cutShort) {
    // Both outputs are reset so that a caller reusing its variables does not read an earlier
    // page's results.
    if (coorOut) coorOut->clear();
    if (cutShort) *cutShort = false;
    return {};
}

graphics::AffineTransform ZELPDFEngine::pageCTM(int page, float zoom, int rotate) {
    // The requested turn adds to the page's own: 90 on a page already at 90 gives 180. The sum is
    // passed on without reduction to one full turn.
    return ZELPageTransform(pageMediaBox(page), rotate + pageRotate(page), zoom);
}

graphics::Point ZELPDFEngine::transfromPoint(graphics::Point point, int page, float zoom, int rotate) {
    return transfromPoint(point, page, zoom, rotate, false);
}

graphics::Point ZELPDFEngine::transfromPoint(graphics::Point point, int page, float zoom, int rotate, bool inverse) {
    const auto ctm = pageCTM(page, zoom, rotate);
    // The inverse leads from the zoomed, rotated page back to page coordinates.
    return (inverse ? ctm.invert() : ctm).apply(point);
}

graphics::Rect ZELPDFEngine::transfromRect(graphics::Rect rect, int page, float zoom, int rotate) {
    return transfromRect(rect, page, zoom, rotate, false);
}

graphics::Rect ZELPDFEngine::transfromRect(graphics::Rect rect, int page, float zoom, int rotate, bool inverse) {
    const auto ctm = pageCTM(page, zoom, rotate);
    return (inverse ? ctm.invert() : ctm).apply(rect);
}

graphics::Size ZELPDFEngine::correctSizeToAvoidOutSizeScreen(graphics::Size size) {
    const graphics::Size screen = graphics::Screen::size();
    for (float d : {screen.width, screen.height}) {
        // Each side is tested against both screen dimensions, so orientation does not matter: on a
        // 768 x 1024 screen 768.5 becomes 768, while 770 stays.
        if (d <= size.width && size.width <= d + 1) size.width = d;
        if (d <= size.height && size.height <= d + 1) size.height = d;
    }
    return size;
}
