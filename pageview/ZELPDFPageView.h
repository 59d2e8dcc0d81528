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
#include <mutex>
#include <string>

#include "PDFEngines/ZELPDFPage.h"
#include "pageview/ZELPageViewDelegate.h"
#include "pageview/ZELScrollView.h"
#include "pageview/drawers/ZELAnnotationDrawer.h"
#include "pageview/layers/ZELTiledView.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/GestureRecognizerDelegate.h"
#include "pageview/selection/OUILoupeOverlaySubject.h"
#include "pageview/selection/OUITextThumbDelegate.h"
#include "pageview/selection/ZELHitViewDelegate.h"

class ZELHitView;
class OUITextThumb;
namespace pdfrenderer {
class DrawingStop;
}
class OUILoupeOverlay;
namespace ui {
class GestureRecognizer;
class LongPressGestureRecognizer;
class TapGestureRecognizer;
}  // namespace ui

class ZELPDFPageView : public ZELScrollView, private ui::ScrollViewDelegate, public ui::GestureRecognizerDelegate,
                       public ZELHitViewDelegate, public OUILoupeOverlaySubject, public OUITextThumbDelegate {
public:
    using Drawables = ZELTiledView::Drawables;

    // The controller (not owned) is the viewer that made the view; its page turning and page
    // view types are copied here. The tiled view starts framed to the page at the fit zoom,
    // centred; the spinner is added but not started.
    ZELPDFPageView(graphics::Rect frame, std::shared_ptr<ZELPDFPage> page,
                   ZELPageViewDocumentController* documentController = nullptr);
    ~ZELPDFPageView() override;

    ZELPageViewDelegate* pageDelegate() const { return pageDelegate_; }
    void setPageDelegate(ZELPageViewDelegate* delegate) { pageDelegate_ = delegate; }
    int pageTurningType() const { return pageTurningType_; }
    int pageViewType() const { return pageViewType_; }
    bool allowFormFilling() const { return allowFormFilling_; }
    void setAllowFormFilling(bool allow) { allowFormFilling_ = allow; }
    bool wantScrollBottomWhenPageLoaded() const { return wantScrollBottomWhenPageLoaded_; }
    void setWantScrollBottomWhenPageLoaded(bool want) { wantScrollBottomWhenPageLoaded_ = want; }
    // The room a bar takes over the view's top edge: a page taller than the room below it
    // starts below it and scrolls up under it; one that fits is centred in that room.
    float topInset() const { return topInset_; }
    void setTopInset(float inset);

    // Zooms and geometry. Page geometry comes from the page's box and rotation read at
    // creation, so that nothing here waits for the document's engine. Any thread may ask
    // realZoom and virtualZoom; off the main thread they answer the last value the main
    // thread computed.
    // Page view type 1 fits the whole size, any other type the width.
    float scaleBetweenSize(graphics::Size size, graphics::Size target) const;
    // Page units to view points at which the (rotated) page fits the view's bounds.
    float realZoom() const;
    // The fit zoom times the delegate's tile scale; 0 without a delegate.
    float virtualZoom() const;
    // Page space to the tiled view's coordinates at the zoom (the page turned by its rotation).
    graphics::AffineTransform pageTransform(float zoom) const;
    // The media box at the fit zoom.
    graphics::Rect pageViewFrame() const;
    // The delegate's answers; zero rectangles without one.
    graphics::Rect tileViewFrame() const;
    graphics::Rect tileImageFrame() const;
    graphics::Rect zoomRectForScale(float scale, graphics::Point center) const;
    // Between the view's coordinates and page space at the fit zoom; zero without a page.
    graphics::Point convertToPagePoint(graphics::Point point) const;
    graphics::Rect convertToPageRect(graphics::Rect rect) const;
    graphics::Rect convertPageRectToScreenRect(graphics::Rect rect) const;

    // Unless the zoom is locked: limits 1 to 10, and back to zoom 1 when elsewhere (the pending
    // tile request dropped; the end of the zoom reported once the queue has run what it holds).
    void resetZoomAnimated(bool animated);
    // Also called by the viewer when its canvas ends zooming: content height restored, the
    // tiled view's tile scale factor set to the scale times the screen's.
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View* view, float scale) override;
    // Rendering. The page image is rendered at the fit zoom on the operation queue and shown on
    // the main thread while the view is not cancelled; with `withTile` the tile is set from it
    // when it is as sharp as a tile would be (tile scale 1), and the annotations redrawn. A view
    // showing no page image yet starts its spinner at once.
    void loadPage() { loadPage(false); }
    void loadPage(bool withTile);
    // The picture of a page-space rectangle at the zoom through the view's one-entry caches
    // (the page image's at the fit zoom, else the tile's). Renders only off the main thread;
    // the main thread gets whatever the cache holds. Nothing once cancelled.
    std::shared_ptr<ZELTileImage> renderImageWithPageTileFrame(graphics::Rect rect, float zoom);
    void displayImage(const std::shared_ptr<ZELTileImage>& image);
    // Fits the image shown to the bounds: up to 10 % off it is kept as it is; beyond, it is
    // stretched at once and rendered again once the queue gets to it, if still 1 % off.
    void resizeImage();
    // Asks for a sharper tile of the visible part, rendered on the queue and shown only while
    // the request still matches and no zoom runs.
    void loadTile();
    // Pending tile request (zero rectangle and 0 when none).
    graphics::Rect tileFrame() const { return tileFrame_; }
    float tileScale() const { return tileScale_; }
    bool pageIsLoaded() const { return pageIsLoaded_; }

    // Re-framing on rotation and resizing: the frame set, the tile dropped, the image sized
    // again and the content offset scaled with the fit zoom and kept over the page. With
    // `renderAnnotation` a main run-loop timer asks for the tile once the animation is over,
    // unless the view is cancelled by then.
    void updateLayoutToFrame(graphics::Rect frame, double animationDuration, bool renderAnnotation);
    // Scrolls to the bottom edge when the content is taller than the room below the top inset.
    void scrollsToBottom();
    // Scrolls to the top edge, below the top inset.
    void scrollsToTop();

    // Centres the tiled view in the bounds, and places the spinner.
    void layoutSubviews() override;
    // Keeps the spinner at its own size on screen (a zoomed canvas's scale undone) in the middle
    // of the part of the page on screen; the viewer calls it as its canvas scrolls or zooms.
    void placeLoadingView();
    // Keep the fit zoom that the queue reads current.
    void setFrame(graphics::Rect frame) override;
    void setBounds(graphics::Rect bounds) override;

    const std::shared_ptr<ZELPDFPage>& page() const { return page_; }
    int pageNumber() const { return page_ ? page_->pageNumber() : 0; }
    const std::shared_ptr<ZELTiledView>& imageView() const { return imageView_; }

    // Marks the view cancelled: queued work for it shows nothing.
    void removeFromSuperview() override;
    bool isCancelled() const { return cancel_; }

    // True while the page image or the tile is drawn past the first try's bound: the drawing goes
    // on off the operation queue, in its turn among at most kDrawingsAtLengthAtOnce, the spinner
    // shows, and the picture shows once drawn. A tile within the page image at the same zoom
    // waits for it instead. It is stopped once not wanted: the view cancelled, the zoom or the
    // tile asked for changed.
    bool isDrawingAtLength() const;
    // The drawings at length of every page view drawing now (those waiting their turn not counted),
    // and how many may draw at once.
    static int drawingsAtLength();
    static constexpr int kDrawingsAtLengthAtOnce = 2;
    // The first try's bound in seconds of processor time (kDrawingBoundSeconds unless set), for
    // tests that need a page given up at its first try whatever the machine's speed.
    static void setFirstTryBoundForTesting(double seconds);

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
    // Nothing before the page's annotations are loaded (the first load runs on the queue); the
    // widget view shows only widgets already built.
    void redrawTextMarkupAnnots(bool background = false);
    void redrawGraphicAnnots(bool background = false);
    void redrawLinkAnnots(bool background = false) { redrawGraphicAnnots(background); }
    void redrawInkAnnots(bool background = false) { redrawGraphicAnnots(background); }
    void redrawWidgetAnnots();
    // Every layer (no annotation) or the annotation's layer, painted on the operation queue.
    void redrawAnnotationInBackground(const ZELPDFAnnotationPtr& annotation = nullptr);
    // The same at once on the main thread, then the editing layer. The annotation being edited
    // only leaves its layer, which is repainted where it was.
    void redrawAnnotation(const ZELPDFAnnotationPtr& annotation);
    void redrawEditingAnnotation();
    void redrawEditingAnnotation(bool borderOnly);
    // While form filling: stores the page's changed widgets.
    void flushEditingData();
    // Search hits over the page, placed again whenever the page image is resized, so they stay
    // on their words through a resize of the window.
    void displayOverlay(Drawables drawables);
    const std::shared_ptr<ZELPageOverlayView>& overlayView() const { return overlayView_; }

    // --- Touches, edit menu and links (ZELPDFPageViewTouches.cpp) ---
    // The pasteboard type of a copied annotation: a keyed archive of its indirect object.
    static constexpr const char* kAnnotationPasteboardType = "com.lorwick.zelvo.annotation";
    // Beside it, the file path of the document it was copied from: pasted into any other (or
    // without one), the copy takes nothing of this document's file by number.
    static constexpr const char* kAnnotationSourcePasteboardType = "com.lorwick.zelvo.annotation.source";

    // A tap hides the edit menu. While annotations are drawn in the background, or before the
    // page shows with its annotations loaded, it goes to the delegate as a bare tap. Otherwise it clears a selection, or reaches, in this order, the
    // first writable widget under it, a sound note while a recording runs, a link (its menu),
    // any other annotation, or the bare page.
    void onTap(ui::GestureRecognizer& recognizer);
    void onDoubleTap(ui::GestureRecognizer& recognizer);
    // The view's own long press, tap and double tap begin only while no editor is open; the long
    // press also only once the page shows with its annotations loaded.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

    // The edit menu. The actions are named "copyText:", "define:", "highlight:", "strikeOut:",
    // "underline:", "squiggly:", "extendHighlight:", "extendStrikeOut:", "extendUnderline:",
    // "extendSquiggly:", "createLink:", "addBookmark:", "openLink:", "openWeb:", "editLink:",
    // "useSignature:", "customSignature:", "pasteAnnotation:" and "inkWriting:".
    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool canPerformAction(std::string_view action, ui::Responder* sender) const override;
    // With a selection on the page: the selection menu at its first and last rectangles.
    void showActionMenuInSelectionArea();
    void showActionMenuInTargetRect(graphics::Rect rect);
    void menuControllerDidHide(const foundation::Notification& notification);

    // Selection actions; each but the bookmark does nothing without a selection on the page.
    // The markups are made in their tools' remembered style; an extension needs a markup of its
    // kind under the selection. Every annotation made goes through the page and is reported to
    // the delegate.
    void copyText();
    void define();
    void highlight();
    void strikeOut();
    void underline();
    void squiggly();
    void extendHighlight();
    void extendStrikeOut();
    void extendUnderline();
    void extendSquiggly();
    void createLink();
    void addBookmark();

    // Where a link goes: a 0-based page, or an address; neither when it has no usable target.
    // `toPage` marks a link to a page, found or not.
    struct LinkDestination {
        std::optional<int> page;
        std::optional<std::string> address;
        bool toPage = false;
    };
    LinkDestination findLinkDestination(const ZELPDFAnnotation& link) const;
    // The link menu's items; each lets go of the link.
    void openLink();
    void openWeb();
    void editLink();
    const ZELPDFAnnotationPtr& linkAnnotation() const { return linkAnnotation_; }

    // At a page point.
    void mySignatureAtPoint(graphics::Point point);
    void customSignatureAtPoint(graphics::Point point);
    // Pastes a copied annotation centred on the point. Only an indirect object whose dictionary
    // has a supported Subtype and a Rect of four finite numbers is taken, without the links into
    // its source (P, Popup, IRT); anything else pastes nothing.
    void pasteAnnotationAtPoint(graphics::Point point);
    void drawInkAtPoint(graphics::Point point);
    // The same at the point where the last long press without a selection ended.
    void useSignature();
    void customSignature();
    void pasteAnnotation();
    void inkWriting();
    graphics::Point signaturePoint() const { return signaturePoint_; }
    // Clears the page's selection unless annotations are being drawn in the background.
    void pageViewDidEditAnnotation();

    // --- Text selection, handles and loupe (ZELPDFPageViewSelection.cpp) ---
    void onLongPress(ui::GestureRecognizer& recognizer);
    void textSelectionChange(const foundation::Notification& notification);
    void updateTextThumbAtSelectionArea(bool keepVisibility);
    // A new hit view over the tiled view, painting the page's selection.
    void showHitView();
    // The missing handles, in the page view or, in continuous scrolling, in the canvas.
    void createTextThumb();
    // The loupe, made when missing, in the top view under the window; hidden at the zero point.
    void addLoupe();
    const std::shared_ptr<ZELHitView>& selectionHitView() const { return hitView_; }
    const std::shared_ptr<OUITextThumb>& startThumb() const { return startThumb_; }
    const std::shared_ptr<OUITextThumb>& endThumb() const { return endThumb_; }
    const std::shared_ptr<OUILoupeOverlay>& loupe() const { return loupe_; }
    // ZELHitViewDelegate: the selection's rectangles at the fit zoom.
    graphics::Size originalSizeHitView(ZELHitView& view) override;
    int numberOfRectInHitView(ZELHitView& view) override;
    graphics::Rect hitView(ZELHitView& view, int rectAtIndex) override;
    // OUITextThumbDelegate
    std::optional<graphics::Color> selectionColor() override;
    void thumbBegan(OUITextThumb& thumb) override;
    void thumbMoved(OUITextThumb& thumb, graphics::Point targetPosition) override;
    void thumbEnded(OUITextThumb& thumb, bool normally) override;
    // OUILoupeOverlaySubject: the page view is never a loupe's subject.
    void drawScaledContent(graphics::Context&, graphics::Rect, graphics::Point) override {}

private:
    // --- Touches, edit menu and links (ZELPDFPageViewTouches.cpp), private ---
    void installMenuActions();
    void showLinkMenu(const ZELPDFAnnotationPtr& link);
    using MarkupMaker = ZELPDFAnnotationPtr (*)(const std::shared_ptr<ZELPDFPage>&);
    void addMarkupFromSelection(const char* event, MarkupMaker make);
    using MarkupExtender = ZELPDFAnnotationPtr (*)(const std::shared_ptr<ZELPDFPage>&,
                                                   std::vector<ZELPDFAnnotationPtr>&, std::vector<ZELPDFAnnotationPtr>*);
    void extendMarkupOverSelection(const char* event, const char* subtype, MarkupExtender extend);
    bool menuActionsInstalled_ = false;

    // --- Text selection, handles and loupe (ZELPDFPageViewSelection.cpp), private ---
    // Takes the loupe and handles placed outside the page view away with it.
    struct SelectionViewsRemoval {
        std::weak_ptr<OUILoupeOverlay> loupe;
        std::weak_ptr<OUITextThumb> thumbs[2];
        std::weak_ptr<ZELHitView> hitView;
        ~SelectionViewsRemoval();
    };
    SelectionViewsRemoval selectionViewsRemoval_;
    // The handle on the caret at the start (or end) of a selection rectangle in page space.
    void placeThumb(OUITextThumb& thumb, graphics::Rect pageRect);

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
    // The search overlay at the page transform and size of the page image of now.
    void placeOverlay();
    // The annotation, now edited, leaves its layer: the layer is painted again only where it
    // was. False when that cannot be done (the layer is then drawn again whole).
    bool takeOutEditedAnnotation(const ZELPDFAnnotation& annotation);
    // The page's annotations are loaded: lists can be read without waiting for a load.
    bool annotationsReady() const;
    static bool isMarkupLayer(const ZELPDFAnnotation& annotation);
    // The layer lists, from copies of the page's annotations.
    Drawables markupDrawables(const EditingKey& editing) const;
    Drawables graphicDrawables(const EditingKey& editing) const;
    void runBackgroundRedraw(const ZELPDFAnnotationPtr& annotation);
    // The annotation layers of the tile are shown: the widgets (all of them redrawn) and the
    // editing layer follow, and the loading indicator goes after the first time.
    void layersShown(bool full);

    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return imageView_.get(); }
    void scrollViewWillBeginZooming(ui::ScrollView&, ui::View* view) override;
    void scrollViewDidZoom(ui::ScrollView&) override;
    void clearTileRequest();
    // Off the main thread, a drawing past the bound goes on at length: null then, with `atLength`
    // set, and the picture comes through the cache once drawn.
    // The first try stops early once `stop` is stopped.
    std::shared_ptr<ZELTileImage> renderImage(graphics::Rect rect, float zoom, bool pageImage,
                                              bool* atLength = nullptr,
                                              std::shared_ptr<const pdfrenderer::DrawingStop> stop = nullptr);
    // Starts a drawing at length unless one under way covers it: the same page image, or the same
    // tile or the page image it lies within at the same zoom.
    void drawAtLength(graphics::Rect rect, float zoom, bool pageImage);
    bool drawnAtLengthLocked(graphics::Rect rect, float zoom, bool pageImage) const;
    // Stops the drawing at length of the page image or the tile (all when `kind` is -1); for the
    // tile also the first try of the last tile asked for.
    void stopDrawingAtLength(int kind);
    // The spinner while a drawing goes on at length; gone with the last such drawing once the
    // page has shown with its annotations.
    void showDrawingAtLength();
    void drawingAtLengthShown();
    bool matchesTileRequest(graphics::Rect frame, float scale) const;
    void scrollViewWillBeginDragging(ui::ScrollView&) override { isDragging_ = true; }
    void scrollViewDidEndDragging(ui::ScrollView&, bool decelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override;
    void scrollViewDidScrollToTop(ui::ScrollView&) override;
    void scrollViewDidScroll(ui::ScrollView&) override;

    ZELPageViewDocumentController* documentController_ = nullptr;
    int pageTurningType_ = 0;
    int pageViewType_ = 0;
    std::shared_ptr<ZELPDFPage> page_;
    // The page at zoom 1 as the engine maps it, and its box; read once at creation.
    graphics::AffineTransform pageTransform_;
    graphics::Rect pageBox_;
    // The last fit and virtual zooms computed on the main thread, for the queue.
    mutable std::atomic<float> fitZoom_{0};
    mutable std::atomic<float> lastVirtualZoom_{0};
    std::shared_ptr<ZELTiledView> imageView_;
    std::shared_ptr<ui::ActivityIndicatorView> loadingView_;
    std::shared_ptr<ZELHitView> hitView_;
    std::shared_ptr<ZELPageOverlayView> overlayView_;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPressRecogniser_;
    std::shared_ptr<ui::TapGestureRecognizer> tapRecogniser_;
    std::shared_ptr<ui::TapGestureRecognizer> doubleTapRecogniser_;
    bool shouldExpandSelection_ = false;
    bool thumbMoving_ = false;
    bool wantShowMenuWhenHide_ = false;
    std::shared_ptr<OUILoupeOverlay> loupe_;
    std::shared_ptr<OUITextThumb> startThumb_;
    std::shared_ptr<OUITextThumb> endThumb_;
    ZELAnnotationDrawerPtr editingDrawer_;
    ZELPageViewDelegate* pageDelegate_ = nullptr;
    ZELPDFAnnotationPtr linkAnnotation_;
    int pageForLink_ = 0;
    std::string webLink_;
    graphics::Point signaturePoint_;
    std::shared_ptr<ZELPDFDocument> document_;
    // The pending tile request: the visible rectangle and tile scale it was made for.
    graphics::Rect tileFrame_;
    float tileScale_ = 0;
    // Counts the tile requests queued; a request's job stops painting once a later one is.
    std::atomic<unsigned> tileRequests_{0};
    // How much taller than the zoom view the content was when a zoom began.
    float delta_ = 0;
    bool isDragging_ = false;
    bool wantScrollBottomWhenPageLoaded_ = false;
    float topInset_ = 0;
    bool pageIsLoaded_ = false;
    // The last page image and tile rendered; swapped under cacheLock_ on the queue, read under
    // it on both sides.
    mutable std::mutex cacheLock_;
    std::shared_ptr<ZELTileImage> pageImageCache_;
    std::shared_ptr<ZELTileImage> tileImageCache_;
    // The drawings going on at length, page image first, then tile; under cacheLock_.
    struct LongDrawing {
        graphics::Rect rect;
        float zoom = 0;
        std::shared_ptr<pdfrenderer::DrawingStop> stop;
    };
    LongDrawing longDrawings_[2];
    // Stops the first try of the last tile asked for; under cacheLock_.
    std::shared_ptr<pdfrenderer::DrawingStop> tileTry_;
    bool allowFormFilling_ = true;
    std::atomic<bool> cancel_{false};
    bool renderingInBackground_ = false;
    bool firstTimeRenderAnnotation_ = false;
    bool dirty_ = false;
    // Counts the redraws asked for (main thread), so a tile's layers painted along with it
    // show only if none was asked for while they were painted.
    unsigned redraws_ = 0;
    bool formFilling_ = false;
    foundation::NotificationToken selectionObserver_;
    foundation::NotificationToken menuObserver_;
};
