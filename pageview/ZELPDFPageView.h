#pragma once
// One page position of an open document in a zoomable view: the tiled view with the page
// image, the tile and its annotation layers, the search overlay.
//
// Annotation layers: the markup layer (text markup and highlighter ink), the graphic layer
// (every other drawn annotation, then links), the widget view and the editing layer of the
// annotation being edited, which the other layers leave out. A background redraw builds the
// lists from copies of the page's annotations taken under the page's lock and paints them on
// the shared operation queue; before each stage it checks on the main thread that the view is
// not cancelled and the tile is still the one it started for, and shows the pictures on the
// main thread only then. The main thread never waits for the queue.

#include <atomic>
#include <memory>
#include <string>

#include "PDFEngines/ZELPDFPage.h"
#include "pageview/ZELScrollView.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "pageview/layers/ZELTiledView.h"
#include "platform/ui/ActivityIndicatorView.h"

class ZELPDFPageView : public ZELScrollView {
public:
    using Drawables = ZELTiledView::Drawables;

    ZELPDFPageView(graphics::Rect frame, std::shared_ptr<ZELPDFPage> page);
    ~ZELPDFPageView() override;

    const std::shared_ptr<ZELPDFPage>& page() const { return page_; }
    int pageNumber() const { return page_ ? page_->pageNumber() : 0; }
    const std::shared_ptr<ZELTiledView>& imageView() const { return imageView_; }

    // Marks the view cancelled: queued work for it shows nothing.
    void removeFromSuperview() override;
    bool isCancelled() const { return cancel_; }

    bool isRenderingInBackground() const { return renderingInBackground_; }
    bool firstTimeRenderAnnotation() const { return firstTimeRenderAnnotation_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& loadingView() const { return loadingView_; }

    const ZELAnnotationDrawerPtr& editingDrawer() const { return editingDrawer_; }
    void setEditingDrawer(ZELAnnotationDrawerPtr drawer) { editingDrawer_ = std::move(drawer); }
    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }
    bool isFormFilling() const { return formFilling_; }
    void setFormFilling(bool formFilling) { formFilling_ = formFilling; }

    // Builds the layer's list; in the background only paints it, else paints and shows it.
    void redrawTextMarkupAnnots(bool background = false);
    void redrawGraphicAnnots(bool background = false);
    void redrawLinkAnnots(bool background = false) { redrawGraphicAnnots(background); }
    void redrawInkAnnots(bool background = false) { redrawGraphicAnnots(background); }
    void redrawWidgetAnnots();
    // Every layer (no annotation) or the annotation's layer, painted on the operation queue.
    void redrawAnnotationInBackground(const ZELPDFAnnotationPtr& annotation = nullptr);
    // The same at once on the main thread, then the editing layer.
    void redrawAnnotation(const ZELPDFAnnotationPtr& annotation);
    void redrawEditingAnnotation();
    void redrawEditingAnnotation(bool borderOnly);
    // While form filling: stores the page's changed widgets.
    void flushEditingData();
    // Search hits over the page.
    void displayOverlay(Drawables drawables);
    const std::shared_ptr<ZELPageOverlayView>& overlayView() const { return overlayView_; }

private:
    // Who is being edited, as read on the main thread.
    struct EditingKey {
        bool set = false;
        std::string objectID;
        int num = 0;
        int gen = 0;
        ZELPDFAnnotationType type = ZELPDFAnnotationTypeUnknown;
        bool matches(const ZELPDFAnnotation& annotation) const;
    };
    EditingKey editingKey() const;
    static bool isMarkupLayer(const ZELPDFAnnotation& annotation);
    // The layer lists, from copies of the page's annotations.
    Drawables markupDrawables(const EditingKey& editing) const;
    Drawables graphicDrawables(const EditingKey& editing) const;
    void runBackgroundRedraw(const ZELPDFAnnotationPtr& annotation);

    std::shared_ptr<ZELPDFPage> page_;
    std::shared_ptr<ZELTiledView> imageView_;
    std::shared_ptr<ui::ActivityIndicatorView> loadingView_;
    std::shared_ptr<ZELPageOverlayView> overlayView_;
    ZELAnnotationDrawerPtr editingDrawer_;
    std::atomic<bool> cancel_{false};
    bool renderingInBackground_ = false;
    bool firstTimeRenderAnnotation_ = false;
    bool dirty_ = false;
    bool formFilling_ = false;
};
