#pragma once
// The writing pad: the page area under the focus box, magnified, across the bottom of the
// viewer. Its strokes are handed to the page's ink editor at the matching page points (the
// editor builds the ink); it paints the growing stroke live in an overlay, and a tinted margin
// at the line's end with a draggable marker drives auto-advance. Main thread only; the page
// render runs on the operation queue and never touches a pad that is gone.

#include <atomic>
#include <memory>

#include "platform/foundation/Timer.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/GestureRecognizerDelegate.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui
class ZELEditingOverlayLayer;
class ZELInkAnnotationEditor;
class ZELPDFPage;
class ZELPDFPageView;
class ZELZoomedView;

class ZELZoomedViewDelegate {
public:
    virtual ~ZELZoomedViewDelegate() = default;
    virtual void zoomedViewNeedMoveFocusViewToPagePoint(ZELZoomedView& view, graphics::Point pagePoint) = 0;
    virtual void zoomedViewUndoEnable(ZELZoomedView& view, bool enable) = 0;
    virtual void zoomedViewRedoEnable(ZELZoomedView& view, bool enable) = 0;
};

// Begins the moment one finger touches down, so dots and first points are not lost; nothing
// prevents it.
class SignificantPanGestureRecognizer : public ui::PanGestureRecognizer {
public:
    using ui::PanGestureRecognizer::PanGestureRecognizer;
    bool canBePreventedByGestureRecognizer(const ui::GestureRecognizer&) const override { return false; }
    bool canPreventGestureRecognizer(const ui::GestureRecognizer&) const override { return true; }
    void ignoreTouch(const std::shared_ptr<ui::Touch>&, const ui::Event&) override {}

protected:
    void touchesBegan(const ui::TouchList& touches, const ui::Event& event) override;
};

// The pad's pan as the ink editor sees it: pad points mapped through `ctm` into page space
// and then into the editor.
class ZELPanGestureProxy {
public:
    graphics::AffineTransform ctm() const { return ctm_; }
    void setCtm(const graphics::AffineTransform& ctm) { ctm_ = ctm; }
    graphics::Point locationInEditor(graphics::Point padPoint, const ZELInkAnnotationEditor& editor) const;

private:
    graphics::AffineTransform ctm_;
};

class ZELZoomedView : public ui::View, public ui::GestureRecognizerDelegate {
public:
    static constexpr double kForwardInterval = 0.03;  // seconds between forwarded moves
    static constexpr double kAutoAdvanceDelay = 0.6;

    ZELZoomedView(graphics::Rect frame, ZELPDFPageView* pageView, bool rtl);
    ~ZELZoomedView() override;

    ZELZoomedViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELZoomedViewDelegate* delegate) { delegate_ = delegate; }
    ZELInkAnnotationEditor* inkEditor() const { return inkEditor_; }
    void setInkEditor(ZELInkAnnotationEditor* editor) { inkEditor_ = editor; }
    bool usePageViewImage() const { return usePageViewImage_; }
    void setUsePageViewImage(bool use) { usePageViewImage_ = use; }
    graphics::Rect viewPort() const { return viewPort_; }
    void setViewPort(graphics::Rect rect);
    float zoomScale() const { return zoomScale_; }
    void setZoomScale(float scale);
    bool isRTLWriting() const { return rtl_; }

    // Shows the preview at once and queues a sharp render of the viewport; reports undo/redo.
    void refreshView();
    void doUndo();
    void doRedo();

    // Page space to pad points (the page transform at the zoom, viewport's corner at the origin).
    graphics::AffineTransform tileCTM() const;
    graphics::Point convertToPagePoint(graphics::Point padPoint) const;
    // The extreme touched points since the last refresh, in page space; (0, 0) when none.
    graphics::Point leftMostDrawPointOnPage() const;
    graphics::Point rightMostDrawPointOnPage() const;

    // The pan's action: state, location in the pad, translation and velocity (pad points/s).
    void onDragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation,
                    graphics::Point velocity);
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

    // The margin marker: touch down, a drag to pad x, and release.
    void draggedEnter();
    void draggedOut(float x);
    void draggedExit();

    ui::View& marginView() const { return *marginView_; }
    ui::Button& draggableButton() const { return *draggableButton_; }
    ui::ImageView& pageImageView() const { return *pageImageView_; }
    ZELEditingOverlayLayer& inkLayer() const { return *inkLayer_; }
    const std::shared_ptr<SignificantPanGestureRecognizer>& panGesture() const { return panGesture_; }
    bool hasPendingAutoAdvance() const { return autoAdvance_ != nullptr; }
    // Sharp renders shown since creation.
    int rendersShown() const { return state_->shown; }

private:
    // What a queued render may look at: shared with the render, never the pad itself.
    struct RenderState {
        std::atomic<unsigned> generation{0};
        int shown = 0;
    };
    void bumpGeneration() { ++state_->generation; }
    void step(bool undo);
    graphics::ImagePtr imageFromImageView() const;
    void updatePageOverlayContinuous();
    void redrawLastLineInk();
    void forward(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation,
                 graphics::Point velocity);
    void scheduleAutoAdvance(graphics::Point padPoint);
    void cancelAutoAdvance();
    void moveFocusviewToPagePoint(graphics::Point pagePoint);

    std::weak_ptr<ui::View> pageView_;
    std::shared_ptr<ZELPDFPage> page_;
    bool rtl_ = false;
    std::shared_ptr<ui::ImageView> pageImageView_;
    std::shared_ptr<ZELEditingOverlayLayer> inkLayer_;
    std::shared_ptr<SignificantPanGestureRecognizer> panGesture_;
    ZELPanGestureProxy draggingProxy_;
    std::shared_ptr<ui::View> marginView_;
    std::shared_ptr<ui::Button> draggableButton_;
    float zoomScale_ = 1;
    graphics::Rect viewPort_;
    ZELInkAnnotationEditor* inkEditor_ = nullptr;
    graphics::Point rightMostDrawPoint_{0, 0};
    graphics::Point leftMostDrawPoint_{0, 0};
    bool usePageViewImage_ = false;
    ZELZoomedViewDelegate* delegate_ = nullptr;
    double lastTouchTime_ = 0;
    std::shared_ptr<foundation::Timer> autoAdvance_;
    std::shared_ptr<RenderState> state_ = std::make_shared<RenderState>();
};
