#include "PDFEngines/ZELPDFEngine.h"

#include <numbers>

#include "components/pdfrenderer/Document.h"
#include "platform/foundation/UUID.h"
#include "platform/graphics/Screen.h"

ZELPDFEngine::ZELPDFEngine(std::string path)
    : filePath_(std::move(path)), engineID_(foundation::newUUIDString().substr(0, 8)) {}

bool ZELPDFEngine::isValidPDFFile(const std::string& path) {
    return pdfrenderer::Document::isValidFile(path);
}

std::string ZELPDFEngine::extractTextFromPage(int, const std::string&, std::vector<graphics::Rect>* coorOut) {
    if (coorOut) coorOut->clear();
    return {};
}

graphics::AffineTransform ZELPDFEngine::pageCTM(int page, float zoom, int rotate) {
    const graphics::Rect box = pageMediaBox(page);
    int r = (rotate + pageRotate(page)) % 360;
    if (r < 0) r += 360;
    graphics::Point shift{-box.minX(), -box.maxY()};
    switch (r) {
        case 180: shift = {-box.maxX(), -box.minY()}; break;
        case 90: shift = {-box.minX(), -box.minY()}; break;
        case 270: shift = {-box.maxX(), -box.maxY()}; break;
        default: break;
    }
    return graphics::AffineTransform::makeTranslation(shift.x, shift.y)
        .concat(graphics::AffineTransform::makeScale(zoom, -zoom))
        .concat(graphics::AffineTransform::makeRotation(float(r * std::numbers::pi / 180)));
}

graphics::Point ZELPDFEngine::transfromPoint(graphics::Point point, int page, float zoom, int rotate) {
    return transfromPoint(point, page, zoom, rotate, false);
}

graphics::Point ZELPDFEngine::transfromPoint(graphics::Point point, int page, float zoom, int rotate, bool inverse) {
    const auto ctm = pageCTM(page, zoom, rotate);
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
        if (d <= size.width && size.width <= d + 1) size.width = d;
        if (d <= size.height && size.height <= d + 1) size.height = d;
    }
    return size;
}
