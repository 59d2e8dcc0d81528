#pragma once
// The signature pad: a full-screen screen on which the user draws a signature as ink whose width
// follows the stroke's speed. Mode 0 ("My Signature") stores the drawing in the user defaults
// under "ZELCurrentSignature" at Save and opens with the stored one; mode 1 ("Customer
// Signature") is for one placement and never reads or writes it. With a touch point, Save hands
// the archived ink to the delegate, which places it and closes the pad.
// Main thread only.

#include <memory>
#include <vector>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "platform/foundation/Array.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "tools/adjust/ZELAdjustViewController.h"
#include "tools/colorpicker/ZELColorPickerViewController.h"

class ZELPageOverlayView;
class ZELSignatureController;
namespace ui {
class BarButtonItem;
class PanGestureRecognizer;
class TapGestureRecognizer;
class Toolbar;
}  // namespace ui

enum ZELSignatureMode : int { ZELSignatureModeMine = 0, ZELSignatureModeCustomer = 1 };

class ZELSignatureControllerDelegate {
public:
    virtual ~ZELSignatureControllerDelegate() = default;
    // Place the drawn signature (the keyed archive of its dictionary) at the page point; the
    // delegate dismisses the pad. The point is (-1, -1) when the pad has none.
    virtual void signatureControllerCreateSignature(ZELSignatureController& pad, const foundation::DataPtr& data,
                                                    graphics::Point point) = 0;
};

class ZELSignatureController : public ui::ViewController,
                               public ZELColorPickerDelegate,
                               public ZELAdjustDelegate,
                               public ui::PopoverControllerDelegate {
public:
    static constexpr float kMinimumDistance = 1.5f;

    explicit ZELSignatureController(int mode);
    ~ZELSignatureController() override;

    int mode() const { return mode_; }
    graphics::Point customSignatureTouchPoint() const { return touchPoint_; }
    void setCustomSignatureTouchPoint(graphics::Point point) { touchPoint_ = point; }
    // The page view the signature is meant for (not owned; read by the delegate).
    ui::View* pageView() const { return pageView_; }
    void setPageView(ui::View* view) { pageView_ = view; }
    ZELSignatureControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELSignatureControllerDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<ui::PopoverController>& popoverController() const { return popover_; }

    void loadView() override;

    // --- tool bar ---
    void doCancel();
    void doSave();
    void doClear();
    void openColorPicker();
    void changeLineWidth();

    // --- drawing, in the surface's coordinates; velocity in points per second ---
    void onDragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point velocity);
    void onTap(graphics::Point location);
    // The width factor of a pan at `velocity`, smoothed against the stroke's last factor.
    float extractSize(graphics::Point velocity) const;

    const ZELPDFAnnotationPtr& signatureAnnotation() const { return annotation_; }
    size_t strokeCount() const { return inkList_ ? inkList_->count() : 0; }
    ZELPageOverlayView* surface() const { return surface_.get(); }
    ui::Toolbar* toolbar() const { return toolbar_.get(); }
    int fullRedraws() const { return fullRedraws_; }
    int partialRedraws() const { return partialRedraws_; }

    // --- popovers ---
    void colorPickerDidChangeColor(ZELColorPickerViewController& picker, const graphics::Color& color) override;
    void adjustViewControllerDidChangeValue(ZELAdjustViewController& controller, float value) override;
    void popoverControllerDidDismissPopover(ui::PopoverController&) override;

private:
    void updateAnnotationData();
    void updatePageOverlayContinuous(bool continuous);
    void dismissPopover();
    // "Rect" from the strokes' drawn box; false without strokes.
    bool finishRect();

    int mode_;
    graphics::Point touchPoint_{-1, -1};
    ui::View* pageView_ = nullptr;
    ZELSignatureControllerDelegate* delegate_ = nullptr;
    ZELPDFAnnotationPtr annotation_;
    foundation::ArrayPtr inkList_;
    foundation::ArrayPtr inkWidthList_;
    foundation::ArrayPtr drawingArray_;
    foundation::ArrayPtr inkWidthArray_;
    bool isAddedDrawingArray_ = false;
    graphics::Point prevPoint_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ZELPageOverlayView> surface_;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
    std::shared_ptr<ui::PopoverController> popover_;
    int fullRedraws_ = 0, partialRedraws_ = 0;
};
