#pragma once
// What zoom-in writing needs of the document screen that runs it. The screen implements it;
// the manager owns none of it.

#include <string>

#include "platform/graphics/Geometry.h"

namespace ui {
class View;
}
class ZELAnnotationEditor;
class ZELEditorPageView;
class ZELPDFPageView;
class ZELScrollView;

class ZELZoomInDocumentController {
public:
    virtual ~ZELZoomInDocumentController() = default;
    // The screen's root view: toolbar, palm rest and pad go into it.
    virtual ui::View& zoomInView() = 0;
    // The canvas that holds the page views.
    virtual ZELScrollView* zoomInCanvas() = 0;
    virtual ZELAnnotationEditor* zoomInActiveEditor() = 0;
    virtual ZELPDFPageView* zoomInMostVisiblePageView() = 0;
    virtual ZELPDFPageView* zoomInPageViewForPageNumber(int page) = 0;
    // The loaded page view under a point of the screen's root view, or null.
    virtual ZELPDFPageView* zoomInPageViewAtPoint(graphics::Point viewPoint) = 0;
    // The editor's handle on a page view.
    virtual ZELEditorPageView* zoomInEditorPageView(ZELPDFPageView& pageView) = 0;
    virtual void zoomInGotoPage(int page, bool animated) = 0;
    // 2: continuous scrolling.
    virtual int zoomInPageTurningType() const = 0;
    virtual void zoomInSetKeepPageViewState(bool keep) = 0;
    virtual void zoomInShowToast(const std::string& text) = 0;
};
