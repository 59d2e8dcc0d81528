#pragma once
// What a page view asks of the viewer that made it. Every operation is optional: the defaults
// answer as if there were no viewer (zero rectangles, a tile scale of 0) and do nothing.
// Main thread only; never owned by the page view.

#include "platform/graphics/Geometry.h"

class ZELAnnotationEditor;
class ZELPDFPageView;

// The viewer's settings the page view copies at creation.
class ZELPageViewDocumentController {
public:
    virtual ~ZELPageViewDocumentController() = default;
    // 2 is continuous scrolling, where the viewer's canvas zooms instead of the page view.
    virtual int pageTurningType() const { return 0; }
    // 1 fits the whole page; any other value fits the page width.
    virtual int pageViewType() const { return 0; }
    // The annotation editor open over the page, if any.
    virtual ZELAnnotationEditor* activeAnnotationEditor() { return nullptr; }
    // Has the active annotation editor, if any, follow the page after a layout.
    virtual void updateActiveAnnotationEditorFrame() {}
};

class ZELPageViewDelegate {
public:
    virtual ~ZELPageViewDelegate() = default;
    // The visible part of the tiled view, in the page view's coordinates.
    virtual graphics::Rect tileViewFrameForPageView(ZELPDFPageView&) { return {}; }
    // The same part measured from the tiled view's origin at the current zoom.
    virtual graphics::Rect tileImageFrameForPageView(ZELPDFPageView&) { return {}; }
    // How much sharper than the fit zoom the tile is rendered.
    virtual float tileScaleForPageView(ZELPDFPageView&) { return 0; }
    virtual void pageDidLoaded(ZELPDFPageView&) {}
    virtual void pageViewWillBeginZooming(ZELPDFPageView&) {}
    virtual void pageViewDidZoom(ZELPDFPageView&) {}
    virtual void pageViewDidEndZooming(ZELPDFPageView&) {}
    virtual void showRecentToolAtPosition(ZELPDFPageView&, graphics::Rect) {}
};
