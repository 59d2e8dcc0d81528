#pragma once
#include <memory>

#include "platform/graphics/Geometry.h"

namespace graphics {
class Image;
}

// Page geometry and rendering of an engine. Page space is PDF user space; view space
// has its origin at the top left of the displayed page, y down, scaled by the zoom.
class ZELPDFRenderProtocol {
public:
    virtual ~ZELPDFRenderProtocol() = default;

    virtual graphics::Rect pageMediaBox(int page) = 0;
    // The page's own rotation in degrees.
    virtual int pageRotate(int page) = 0;
    // Page space to view space for a zoom and an extra rotation in degrees.
    virtual graphics::AffineTransform pageCTM(int page, float zoom, int rotate) = 0;
    virtual graphics::Point transfromPoint(graphics::Point point, int page, float zoom, int rotate) = 0;
    // With `inverse`, view space to page space.
    virtual graphics::Point transfromPoint(graphics::Point point, int page, float zoom, int rotate, bool inverse) = 0;
    virtual graphics::Rect transfromRect(graphics::Rect rect, int page, float zoom, int rotate) = 0;
    virtual graphics::Rect transfromRect(graphics::Rect rect, int page, float zoom, int rotate, bool inverse) = 0;
    // A new image of the page-space rectangle `tileRect` at `zoom`, page content only.
    virtual std::shared_ptr<graphics::Image> newTileImageWithPageNo(int page, graphics::Rect tileRect, float zoom,
                                                                    int rotate) = 0;
    // The same image on a white canvas of at least `canvasWidth` x `canvasHeight` pixels, at its
    // top left, so that a caller drawing into a bitmap of that size needs no copy. An engine that
    // cannot may answer the image alone.
    virtual std::shared_ptr<graphics::Image> newTileImageOnCanvas(int page, graphics::Rect tileRect, float zoom,
                                                                  int rotate, int canvasWidth, int canvasHeight) {
        (void)canvasWidth;
        (void)canvasHeight;
        return newTileImageWithPageNo(page, tileRect, zoom, rotate);
    }
};
