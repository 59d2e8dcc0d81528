#pragma once
// What the form filling controller asks of the document screen that owns it.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

class ZELLinkActionSubmitForm;
class ZELPDFDocument;
class ZELPDFPageView;
class ZELScrollView;
namespace ui {
class View;
class ViewController;
}  // namespace ui

class ZELFormInteractiveHost {
public:
    virtual ~ZELFormInteractiveHost() = default;
    // The document screen's view: the keyboard tool bar and the popovers live in it.
    virtual ui::View& formHostView() = 0;
    // The page canvas, and the view it zooms.
    virtual ZELScrollView* formCanvas() = 0;
    virtual ui::View* formCanvasZoomingView() = 0;
    // Where the user sees the pages, in formHostView()'s coordinates: the canvas less the bars
    // the screen lays over its edges (the tab bar, the side panel shown). The form's own bar is
    // not counted.
    virtual graphics::Rect formVisibleRect() const = 0;
    // What else the screen lays over the pages there (the right tool bar), in the same coordinates.
    virtual std::vector<graphics::Rect> formCoveringRects() const { return {}; }
    // 2: continuous scrolling.
    virtual int formPageTurningType() const = 0;
    virtual std::vector<ZELPDFPageView*> formLoadedPageViews() const = 0;
    virtual bool formHasActiveAnnotationEditor() = 0;
    virtual std::shared_ptr<ZELPDFDocument> formDocument() const = 0;
    virtual void formGotoPage(int page) = 0;
    // Presents a screen modally through the window that holds the document.
    virtual void formPresentModal(std::shared_ptr<ui::ViewController> controller) = 0;
    // A push button's web address, "Print" and submit actions; the document screen answers them.
    virtual void openURILink(const std::string& address) = 0;
    virtual void printDocument() = 0;
    virtual void formSubmit(const std::shared_ptr<ZELLinkActionSubmitForm>& action) = 0;
};
