#pragma once
// Zoom-in writing for one document screen: the zoom-in toolbar at the bottom right, the palm
// rest under it, the focus box over the page and the writing pad that feeds the active ink
// editor. While the pad is open the page zoom is locked at 1; box and pad move together, and
// the arrow moves and auto-advance walk the box along lines and pages. The pad and palm-rest
// state is kept in the user defaults. Main thread only.

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/ui/GestureRecognizer.h"
#include "tools/zoomin/ZELFocusBoxNavigation.h"
#include "tools/zoomin/ZELFocusedView.h"
#include "tools/zoomin/ZELZoomInDocumentController.h"
#include "tools/zoomin/ZELZoomedView.h"

namespace ui {
class Button;
class View;
}  // namespace ui
class ZELAnnotationEditor;
class ZELInkAnnotationEditor;
class ZELPDFPageView;

class ZELZoomInManager : public ZELFocusedViewDelegate, public ZELZoomedViewDelegate {
public:
    static constexpr float kPadHeight = 250;
    static constexpr float kToolbarWidth = 390;
    static constexpr float kToolbarHeight = 55;
    static constexpr double kAnimation = 0.25;
    enum Tag { GoLeft = 1000, GoRight = 1001, GoDown = 1002, ZoomView = 1003, PalmRest = 1004, Handle = 1005,
               Undo = 1006, Redo = 1007 };

    explicit ZELZoomInManager(ZELZoomInDocumentController& controller);
    ~ZELZoomInManager() override;

    void showZoomInToolbar();
    // Stores "PalmRestHeight" and "ZoomInMode" and removes toolbar, palm rest, pad and box.
    void removeZoomInToolbar();
    void changeInkEditor(ZELInkAnnotationEditor* editor);
    ZELZoomedView* zoomView() const { return zoomView_.get(); }
    ZELFocusedView* focusView() const { return focusView_.get(); }
    ui::View* zoomToolbar() const { return zoomToolbar_.get(); }
    ui::View* palmRest() const { return transparentView_.get(); }
    ui::Button* toolbarButton(int tag) const;
    void updateLayout();

    // --- toolbar ---
    void doGoLeft();
    void doGoRight();
    void doGoDown();
    void doGoUp();
    void doUndo();
    void doRedo();
    void doShowZoomInkView();
    void doTuneOnOffPalmRest();
    void doTurnOnOffZoomView();
    // The handle's drag: vertical translation and whether the drag ended.
    void onHandleDragging(float dy, bool ended);
    void validateZoomInArea() { onHandleDragging(0, true); }

    // --- the box on the page ---
    void beginZoomInWritingAtPoint(graphics::Point pagePoint, ZELPDFPageView& pageView);
    // A long press at a point of the screen's root view.
    void onLongPressAtPoint(graphics::Point viewPoint);
    void gotoHandwritingOnPage(int page, bool focusAtBottom);
    void scrollPageToVisibleForcusRect();

    // --- state read by the screen and tests ---
    float scale() const { return scale_; }
    graphics::Point focusPoint() const { return focusPoint_; }
    bool isRTL() const { return isRTL_; }
    // The page view carrying the box; null once it is gone.
    ZELPDFPageView* pageView() const;
    ZELInkAnnotationEditor* inkEditor() const { return inkEditor_; }
    float palmRestHeight() const;
    float previousPalmRestHeight() const { return previousPalmRestHeight_; }
    graphics::Size sizeOfZoomInView() const;
    graphics::Rect zoomedOverlayFrame() const;
    // The box at magnification `s`, in the focus box view's coordinates.
    graphics::Rect focusRectAtScale(float s) const;
    graphics::Rect tileRect() const;
    float scaleWithPage() const;
    // The process-wide "tip shown" flag, for tests.
    static void resetTipForTesting();

    // --- ZELFocusedViewDelegate ---
    void focusedViewWillChangeFocusRect(ZELFocusedView& view) override;
    void focusedViewDidChangeFocusRect(ZELFocusedView& view, graphics::Rect rect) override;
    void focusedViewDidFinishChangeFocusRect(ZELFocusedView& view) override;
    // --- ZELZoomedViewDelegate ---
    void zoomedViewNeedMoveFocusViewToPagePoint(ZELZoomedView& view, graphics::Point pagePoint) override;
    void zoomedViewUndoEnable(ZELZoomedView& view, bool enable) override;
    void zoomedViewRedoEnable(ZELZoomedView& view, bool enable) override;

private:
    void setToolBarViewMode(bool mode);
    void updateToolbarAndShowZoomView();
    void updateToolbarAndHideZoomView();
    void hideZoomViewAndFocusView();
    void removePadAndBox();
    void showFocusView();
    void showZoomInView();
    void moveZoomArea(float delta, bool animated);
    void updatePageContentSize();
    void unlockPage();
    void showTip();
    void addLongPress(ui::View& view);
    bool continuous() const;
    float viewHeight() const;
    float viewWidth() const;
    // Focus box view rectangles to and from page space at the fit zoom.
    graphics::Rect boxToPage(graphics::Rect rect) const;
    graphics::Point boxPointToPage(graphics::Point point) const;
    focusnav::Line line() const;
    void apply(const focusnav::Step& step);
    // Sets the box and moves the pad with it.
    void setBox(graphics::Rect rect);

    ZELZoomInDocumentController* controller_;
    float scale_ = 6.0f;
    graphics::Point focusPoint_{0, 0};
    float previousPalmRestHeight_ = 200;
    bool previousZoomViewVisible_ = false;
    float savedPalmRestHeight_ = 0;
    bool isRTL_ = false;
    bool bEnableTips_ = true;
    bool isPad_ = true;
    std::shared_ptr<ui::View> zoomToolbar_;
    std::shared_ptr<ui::View> transparentView_;
    std::shared_ptr<ZELZoomedView> zoomView_;
    std::weak_ptr<ui::View> pageView_;
    void setPageView(ZELPDFPageView* view);
    ZELInkAnnotationEditor* inkEditor_ = nullptr;
    std::shared_ptr<ZELFocusedView> focusView_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
