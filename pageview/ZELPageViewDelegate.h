#pragma once
// What a page view asks of the viewer that made it. Every operation is optional: the defaults
// answer as if there were no viewer (zero rectangles, a tile scale of 0) and do nothing.
// Main thread only; never owned by the page view.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

class ZELAnnotationEditor;
class ZELPDFAnnotation;
class ZELPDFFormWidgetProtocol;
class ZELPDFPageView;
namespace ui {
class View;
}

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
    // Ends the active annotation editor's editing (its Done), if one is open.
    virtual void activeAnnotationEditorDoDone() {}
    // Starts writing with the ink tool in the zoom-in writing view at the page point.
    virtual void startZoomInWritingAtPoint(graphics::Point /*pagePoint*/, ZELPDFPageView&) {}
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
    // The page moved within its view (a zoomed page scrolled), or came to rest after an animation.
    virtual void pageViewDidScroll(ZELPDFPageView&) {}
    virtual void showRecentToolAtPosition(ZELPDFPageView&, graphics::Rect) {}

    using AnnotationPtr = std::shared_ptr<ZELPDFAnnotation>;

    // Touches. Points and rectangles are in the page view's coordinates unless said otherwise.
    // A tap on the bare page, or any tap while annotations are drawn in the background.
    virtual void pageViewDidTap(ZELPDFPageView&, graphics::Point /*atPoint*/) {}
    // A tap on an annotation, or "Edit Link" on a link.
    virtual void pageViewDidTapOnAnnotation(ZELPDFPageView&, const AnnotationPtr&) {}
    virtual void pageViewDidDoubleTap(ZELPDFPageView&, graphics::Point /*atPoint*/) {}
    // A tap inside a writable form widget.
    virtual void pageViewDidTapWidget(ZELPDFPageView&, const std::shared_ptr<ZELPDFFormWidgetProtocol>&) {}
    // Sent by the sound editor, never by the page view: offer the sound sources.
    virtual void pageViewDoRecordAudio(ZELPDFPageView&) {}
    // A sound note tapped while a recording runs: ask whether to keep it, at the rectangle.
    virtual void askForSaveSoundAtPosition(ZELPDFPageView&, graphics::Rect) {}

    // Links and the selection menu.
    virtual void pageViewAskToGotoPage(int /*pageIndex*/) {}
    virtual void pageViewAskToGotoWeb(const std::string& /*address*/) {}
    virtual void pageViewShowDefine(const std::string& /*term*/, graphics::Rect /*inRect*/, ui::View& /*onView*/) {}
    virtual void pageViewAddBookmark(ZELPDFPageView&) {}

    // Changes to the page's annotations, for undo.
    virtual void pageViewDidAddAnnotation(ZELPDFPageView&, const AnnotationPtr&) {}
    // `merged` left the page; `annotation` took their place.
    virtual void pageViewDidMergeAnnotations(ZELPDFPageView&, const std::vector<AnnotationPtr>& /*merged*/,
                                             const AnnotationPtr& /*annotation*/) {}
    // The same with the replies the merge added to the page (undo takes them off again); the
    // page view sends this one, which goes on to the one above unless overridden.
    virtual void pageViewDidMergeAnnotations(ZELPDFPageView& view, const std::vector<AnnotationPtr>& merged,
                                             const AnnotationPtr& annotation,
                                             const std::vector<AnnotationPtr>& /*created*/) {
        pageViewDidMergeAnnotations(view, merged, annotation);
    }
    // Sent by the editors, never by the page view.
    virtual void pageViewDidEditAnnotation(ZELPDFPageView&, const AnnotationPtr& /*annotation*/,
                                           const AnnotationPtr& /*newAnnotation*/) {}
    // A link made over the selection, its target still to be chosen.
    virtual void pageViewDidCreateLinkAnnotation(ZELPDFPageView&, const AnnotationPtr&) {}

    // Operations at a page point (page space).
    virtual void addCustomSignatureAtTouchPoint(ZELPDFPageView&, graphics::Point) {}
    // No signature is saved yet: make one for the point.
    virtual void addMySignatureAtTouchPoint(ZELPDFPageView&, graphics::Point) {}
    // A saved signature placed or an annotation pasted.
    virtual void registerUndoForAddMySignatureAction(ZELPDFPageView&, const AnnotationPtr&) {}
};
