// Page geometry, transforms and tile rendering.
#include <poppler.h>

#include <cairo.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/geometry/ZELGeometry.h"
#include "ZUDLib/Common/ZUDAppHelper.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "platform/foundation/JSON.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Screen.h"

namespace {

// Tiles larger than this either way keep their Ink annotations' own smoothing.
constexpr float kLargeTileSide = 300;

// The whole part of a rotation read from a file or a row; 0 when it is not a usable number.
int wholeDegrees(float rotation) {
    if (!std::isfinite(rotation) || std::fabs(rotation) > 1e6f) return 0;
    return static_cast<int>(rotation);
}

// An opaque white bitmap context of the size at the screen's scale, flipped (y down).
std::unique_ptr<graphics::Context> newWhiteContext(graphics::Size size) {
    auto context = graphics::Context::makeBitmap(size, graphics::Screen::scale(), true);
    if (!context) return nullptr;
    context->setFillColor(graphics::Color::white());
    context->fillRect({0, 0, size.width, size.height});
    return context;
}

// An opaque context of the size at the screen's scale showing the image at its top left: its
// pixels copied as they are when the sizes agree, else drawn over white.
std::unique_ptr<graphics::Context> newContextWithImage(graphics::Size size, const graphics::Image& image) {
    auto context = graphics::Context::makeBitmap(size, graphics::Screen::scale(), true);
    if (!context) return nullptr;
    cairo_t* cr = context->cairoContext();
    if (image.pixelWidth() != context->pixelWidth() || image.pixelHeight() != context->pixelHeight()) {
        // Every pixel is painted: where the image is smaller, a fill of the size in points
        // would leave the last column or row nearly clear (a dark edge in a JPEG).
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_restore(cr);
        context->drawImageTopDown({{0, 0}, image.size()}, image);
        return context;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image.cairoSurface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return context;
}

graphics::ImagePtr takeImage(std::unique_ptr<graphics::Context> context);

// The picture newContextWithImage gives when nothing is drawn over the image, without drawing:
// the image itself when the sizes agree, else its pixels copied into the top left of a white
// bitmap of the size. Null when a pixel is not opaque, since over white it would blend.
graphics::ImagePtr imageAlone(graphics::Size size, const graphics::ImagePtr& image) {
    const auto [width, height] = graphics::Context::bitmapPixels(size, graphics::Screen::scale());
    if (width == 0) return nullptr;
    if (width == image->pixelWidth() && height == image->pixelHeight()) return image;
    auto context = graphics::Context::makeBitmap(size, graphics::Screen::scale(), true);
    if (!context) return nullptr;
    cairo_surface_t* from = image->cairoSurface();
    if (!from || cairo_image_surface_get_format(from) != CAIRO_FORMAT_ARGB32) return nullptr;
    cairo_surface_t* to = cairo_get_target(context->cairoContext());
    cairo_surface_flush(from);
    cairo_surface_flush(to);
    const int fromWidth = cairo_image_surface_get_width(from), fromHeight = cairo_image_surface_get_height(from);
    const int toWidth = cairo_image_surface_get_width(to), toHeight = cairo_image_surface_get_height(to);
    const int fromStride = cairo_image_surface_get_stride(from), toStride = cairo_image_surface_get_stride(to);
    const unsigned char* fromData = cairo_image_surface_get_data(from);
    unsigned char* toData = cairo_image_surface_get_data(to);
    if (!fromData || !toData) return nullptr;
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    for (int y = 0; y < toHeight; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(toData + std::ptrdiff_t(y) * toStride);
        int copied = 0;
        if (y < fromHeight) {
            const auto* in = reinterpret_cast<const uint32_t*>(fromData + std::ptrdiff_t(y) * fromStride);
            copied = std::min(fromWidth, toWidth);
            uint32_t all = kWhite;
            for (int x = 0; x < copied; ++x) all &= in[x];
            if ((all >> 24) != 0xFF) return nullptr;
            std::memcpy(out, in, std::size_t(copied) * sizeof(uint32_t));
        }
        std::fill(out + copied, out + toWidth, kWhite);
    }
    cairo_surface_mark_dirty(to);
    return takeImage(std::move(context));
}

// The context's pixels as an image, without a copy; the context is gone afterwards.
graphics::ImagePtr takeImage(std::unique_ptr<graphics::Context> context) {
    cairo_surface_t* target = cairo_get_target(context->cairoContext());
    cairo_surface_flush(target);
    auto image = graphics::Image::adopt(cairo_surface_reference(target), context->scale());
    context.reset();
    return image;
}

// A plain file name: one path component, not "." or "..".
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool hasPDFExtension(const std::string& path) {
    return path.size() >= 3 && path.compare(path.size() - 3, 3, "pdf") == 0;
}

struct PopplerDocumentDeleter {
    void operator()(PopplerDocument* document) const { g_object_unref(document); }
};

// Draws page 1 of the PDF at `path` in its own user space (y up) into the context; false when
// the file does not open or has no page.
bool drawFirstPageOfPDF(const std::string& path, graphics::Context& context) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        g_clear_error(&error);
        return false;
    }
    std::unique_ptr<PopplerDocument, PopplerDocumentDeleter> document(
        poppler_document_new_from_file(uri, nullptr, &error));
    g_free(uri);
    g_clear_error(&error);
    if (!document || poppler_document_get_n_pages(document.get()) < 1) return false;
    PopplerPage* page = poppler_document_get_page(document.get(), 0);
    if (!page) return false;
    PopplerRectangle crop{};
    poppler_page_get_crop_box(page, &crop);
    // Poppler draws with the crop box's top left at the origin and y down.
    context.saveGState();
    context.concatCTM(graphics::AffineTransform::makeScale(1, -1).concat(
        graphics::AffineTransform::makeTranslation(float(std::min(crop.x1, crop.x2)),
                                                   float(std::max(crop.y1, crop.y2)))));
    cairo_t* cr = context.cairoContext();
    cairo_save(cr);
    poppler_page_render(page, cr);
    cairo_restore(cr);
    context.restoreGState();
    g_object_unref(page);
    return true;
}

}  // namespace

ZELPDFEngine* ZELPDFPage::engine() const {
    const auto owner = document();
    return owner ? owner->engine() : nullptr;
}

// --- geometry ---

graphics::AffineTransform ZELPDFPage::pageCTM(float zoom, int rotate) const {
    return ZELPageTransform(mediabox_, wholeDegrees(pageRotate_) + rotate, zoom);
}

graphics::Point ZELPDFPage::convertFromPagePoint(graphics::Point point, float zoom) const {
    if (isPageInPDFFile()) {
        auto* pdfEngine = engine();
        return pdfEngine ? pdfEngine->transfromPoint(point, pageNoInFile_, zoom, 0) : graphics::Point{};
    }
    return pageCTM(zoom, 0).apply(point);
}

graphics::Point ZELPDFPage::convertToPagePoint(graphics::Point point, float zoom) const {
    if (isPageInPDFFile()) {
        auto* pdfEngine = engine();
        return pdfEngine ? pdfEngine->transfromPoint(point, pageNoInFile_, zoom, 0, true) : graphics::Point{};
    }
    return pageCTM(zoom, 0).invert().apply(point);
}

graphics::Rect ZELPDFPage::convertFromPageRect(graphics::Rect rect, float zoom) const {
    if (isPageInPDFFile()) {
        auto* pdfEngine = engine();
        return pdfEngine ? pdfEngine->transfromRect(rect, pageNoInFile_, zoom, 0) : graphics::Rect::zero();
    }
    return pageCTM(zoom, 0).apply(rect);
}

graphics::Rect ZELPDFPage::convertToPageRect(graphics::Rect rect, float zoom) const {
    if (isPageInPDFFile()) {
        auto* pdfEngine = engine();
        return pdfEngine ? pdfEngine->transfromRect(rect, pageNoInFile_, zoom, 0, true) : graphics::Rect::zero();
    }
    return pageCTM(zoom, 0).invert().apply(rect);
}

graphics::Rect ZELPDFPage::textBlockAtPoint(graphics::Point point) const {
    auto* pdfEngine = engine();
    if (!pdfEngine || !isPageInPDFFile()) return graphics::Rect::zero();
    return pdfEngine->textBlockAtPoint(point, pageNoInFile_);
}

// --- tiles ---

std::string ZELPDFPage::backgroundPath() const {
    if (metadata_.empty()) return {};
    const auto dictionary = foundation::cast<foundation::Dictionary>(foundation::jsonObjectFromString(metadata_));
    if (!dictionary) return {};
    const std::string* name = dictionary->textForKey(kBackgroundPagePathKey);
    // The row may come from another device: only a plain name is looked up.
    if (!name || !isPlainName(*name)) return {};
    return ZUDAppHelper::pathForResource(*name);
}

graphics::ImagePtr ZELPDFPage::newBaseImage(graphics::Rect rect, float zoom, bool onTileCanvas) {
    auto* pdfEngine = engine();
    if (isPageInPDFFile()) {
        if (!pdfEngine) return nullptr;
        if (!onTileCanvas) return pdfEngine->newTileImageWithPageNo(pageNoInFile_, rect, zoom, 0);
        // Drawn straight onto the canvas renderAnnotations draws into, so that it is not copied there.
        const auto [width, height] = graphics::Context::bitmapPixels(tileSize(rect, zoom), graphics::Screen::scale());
        return pdfEngine->newTileImageOnCanvas(pageNoInFile_, rect, zoom, 0, width, height);
    }
    auto correct = [&](graphics::Size size) {
        return pdfEngine ? pdfEngine->correctSizeToAvoidOutSizeScreen(size) : size;
    };
    const std::string path = backgroundPath();
    const graphics::Rect mapped = pageCTM(zoom, 0).apply(rect);
    if (!path.empty() && hasPDFExtension(path)) {
        const graphics::AffineTransform transform =
            pageCTM(1, 0)
                .concat(graphics::AffineTransform::makeTranslation(-pageCTM(1, 0).apply(rect).origin.x,
                                                                   -pageCTM(1, 0).apply(rect).origin.y))
                .concat(graphics::AffineTransform::makeScale(zoom, zoom));
        auto context = newWhiteContext(correct(transform.apply(rect).integral().size));
        if (!context) return nullptr;
        context->concatCTM(transform);
        const pdfrenderer::DrawingBound bound(pdfrenderer::kDrawingBoundSeconds);
        drawFirstPageOfPDF(path, *context);
        return bound.abandoned() ? nullptr : takeImage(std::move(context));
    }
    auto context = newWhiteContext(correct(mapped.size));
    if (!context) return nullptr;
    if (!path.empty()) {
        if (auto image = graphics::Image::fromFile(path)) {
            const graphics::Rect whole =
                graphics::Rect(-mapped.origin.x, -mapped.origin.y, zoom * mediabox_.width(), zoom * mediabox_.height())
                    .integral();
            context->drawImageTopDown(whole, *image);
        }
    }
    return takeImage(std::move(context));
}

std::shared_ptr<ZELTileImage> ZELPDFPage::newTileImage(graphics::Rect rect, float zoom, bool renderAnnotation,
                                                       const AnnotationList* extra) {
    graphics::ImagePtr image = newBaseImage(rect, zoom, renderAnnotation);
    if (!image) return nullptr;
    if (renderAnnotation) return renderAnnotations(rect, zoom, image, extra);
    return ZELTileImage::tileImageWithImage(std::move(image), rect, zoom);
}

std::shared_ptr<ZELTileImage> ZELPDFPage::newBlankTileImage(graphics::Rect rect, float zoom) {
    auto* pdfEngine = engine();
    graphics::Size size = convertFromPageRect(rect, zoom).integral().size;
    if (pdfEngine) size = pdfEngine->correctSizeToAvoidOutSizeScreen(size);
    auto context = newWhiteContext(size);
    return context ? ZELTileImage::tileImageWithImage(takeImage(std::move(context)), rect, zoom) : nullptr;
}

ZELPDFPage::AnnotationList ZELPDFPage::copiesForDrawing(const AnnotationList& list) const {
    AnnotationList copies;
    copies.reserve(list.size());
    const auto self = std::const_pointer_cast<ZELPDFPage>(shared_from_this());
    for (const auto& annotation : list) {
        auto copy = annotation ? annotation->copyAnnotation() : nullptr;
        if (!copy) continue;
        copy->setPage(self);
        copy->setDocument(annotation->document());
        copy->setEngine(annotation->engine());
        copy->setPageNo(annotation->pageNo());
        copy->setInPDFFile(annotation->isInPDFFile());
        copy->setAsInFile(annotation->isAsInFile());
        copy->setFileBoxStyle(annotation->fileBoxStyle());
        copy->setFileAppearanceBlends(annotation->fileAppearanceBlends());
        copies.push_back(std::move(copy));
    }
    return copies;
}

// Page space to the tile's picture: its top left at the origin, y down, at the zoom.
graphics::AffineTransform ZELPDFPage::tileTransform(graphics::Rect rect, float zoom) const {
    const graphics::AffineTransform atOne = pageCTM(1, 0);
    const graphics::Point origin = atOne.apply(rect).origin;
    return atOne.concat(graphics::AffineTransform::makeTranslation(-origin.x, -origin.y))
        .concat(graphics::AffineTransform::makeScale(zoom, zoom));
}

// The size (points) of the picture renderAnnotations draws for the tile.
graphics::Size ZELPDFPage::tileSize(graphics::Rect rect, float zoom) const {
    const graphics::Size output = tileTransform(rect, zoom).apply(rect).size;
    auto* pdfEngine = engine();
    return pdfEngine ? pdfEngine->correctSizeToAvoidOutSizeScreen(output) : output;
}

std::shared_ptr<ZELTileImage> ZELPDFPage::renderAnnotations(graphics::Rect rect, float zoom,
                                                            const graphics::ImagePtr& base,
                                                            const AnnotationList* extra) {
    AnnotationList markup;
    AnnotationList graphic;
    std::optional<WidgetList> widgets;
    bool widgetAnnotations = false;
    loadAnnotationsAndCache(false);
    {
        std::lock_guard lock(lock_);
        markup = copiesForDrawing(lists_.markup);
        graphic = copiesForDrawing(lists_.graphic);
        widgets = formWidgets_;
        widgetAnnotations = !lists_.widget.empty();
    }
    const graphics::AffineTransform transform = tileTransform(rect, zoom);
    const graphics::Size output = transform.apply(rect).size;
    const bool large = output.width > kLargeTileSide || output.height > kLargeTileSide;
    const graphics::Size size = tileSize(rect, zoom);
    // A page with nothing to draw over it (a preview of most pages) is not drawn again.
    const bool noWidgets = widgets ? widgets->empty() : !widgetAnnotations;
    if (markup.empty() && graphic.empty() && (!extra || extra->empty()) && noWidgets)
        if (auto alone = imageAlone(size, base)) return ZELTileImage::tileImageWithImage(std::move(alone), rect, zoom);
    auto context = newContextWithImage(size, *base);
    if (!context) return ZELTileImage::tileImageWithImage(base, rect, zoom);
    context->concatCTM(transform);
    for (const auto& annotation : markup)
        if (auto drawer = ZELDrawerFactory::drawerForAnnot(annotation)) drawer->drawInContext(*context);
    for (const auto& annotation : graphic) {
        auto drawer = ZELDrawerFactory::drawerForAnnot(annotation);
        if (!drawer) continue;
        if (!large && annotation->type() == ZELPDFAnnotationTypeInk)
            if (auto* ink = dynamic_cast<ZELInkDrawer*>(drawer.get())) ink->setSmoothType(ZELInkSmoothTypeBezier);
        drawer->drawInContext(*context);
    }
    if (extra)
        for (const auto& annotation : *extra)
            if (auto drawer = ZELDrawerFactory::drawerForAnnot(annotation)) drawer->drawInContext(*context);
    if (!widgets) widgets = getPageWidget();
    if (widgets) {
        context->saveGState();
        for (const auto& widget : *widgets)
            if (widget) widget->drawInContext(*context);
        context->restoreGState();
    }
    return ZELTileImage::tileImageWithImage(takeImage(std::move(context)), rect, zoom);
}
