/*
 * Runs a drawing pad that turns pan and tap gestures into strokes held directly in an ink
 * annotation's "InkList" and "InkWidthList" arrays. onDragging and onTap build a stroke as a flat
 * x, y, x, y array with one width factor per point, updateAnnotationData hooks it into the
 * annotation, and updatePageOverlayContinuous shows the result on the surface. The colour and
 * width popovers edit the same annotation, so a change restyles the strokes already drawn. Nothing
 * is stored or handed on until doSave, which computes "Rect" first and then archives the
 * annotation.
 */
#include "editing/signature/ZELSignatureController.h"

#include <cmath>

#include "PDFEngines/geometry/ZELGeometry.h"
#include "app/settings/UserDefaultsKeys.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "pageview/drawers/ZELInkDrawer.h"
#include "pageview/layers/ZELPageOverlayView.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Toolbar.h"

namespace {

const graphics::Color kInitialColor = graphics::Color::rgb(1.0f / 3, 1.0f / 3, 1.0f / 3, 1);
// The weight as placed on the page; the pad shows it multiplied by ten, so 2 appears as 20.
constexpr float kInitialWidth = 2;

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

// Falls back to 1, the neutral factor, when the array is null or empty or its last entry is not a
// number.
float lastFactor(const foundation::ArrayPtr& factors) {
    auto last = factors ? foundation::cast<foundation::Number>(factors->lastObject()) : nullptr;
    return last ? last->floatValue() : 1.0f;
}

}  // namespace

// In the customer mode `stored` stays null, so the builder gets no earlier ink. The point {0, 0}
// is only a start value here; the place chosen on the page travels separately in touchPoint_.
ZELSignatureController::ZELSignatureController(int mode) : mode_(mode) {
    foundation::DataPtr stored;
    if (mode_ == ZELSignatureModeMine)
        stored = foundation::UserDefaults::standardUserDefaults().dataForKey(settings::kZELCurrentSignature);
    annotation_ = ZELAnnotationBuilder::signatureAnnotationWithTouchPoint({0, 0}, kInitialColor, kInitialWidth, stored,
                                                                          nullptr);
    // Strokes are later appended through these two handles without setting the keys again, so they
    // must stay the very arrays the annotation holds. Either may be null here;
    // updateAnnotationData then creates it.
    inkList_ = foundation::cast<foundation::Array>(annotation_->objectForKey("InkList"));
    inkWidthList_ = foundation::cast<foundation::Array>(annotation_->objectForKey("InkWidthList"));
}

// The delegate is cleared before the dismissal so that the popover cannot call back into an object
// being destroyed.
ZELSignatureController::~ZELSignatureController() {
    if (popover_) {
        popover_->setDelegate(nullptr);
        popover_->dismissPopoverAnimated(false);
    }
}

void ZELSignatureController::loadView() {
    const graphics::Rect frame = ui::Application::sharedApplication().applicationFrame();
    const float w = frame.width(), h = frame.height();
    auto root = std::make_shared<ui::View>(graphics::Rect{0, 0, w, h});
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                              ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    root->setBackgroundColor(graphics::Color::rgb(115 / 255.0f, 115 / 255.0f, 115 / 255.0f, 1));
    setView(root);

    // The action names must match the strings given to the bar button items below, since the items
    // find their handler by name.
    setAction("doCancel:", [this](ui::Responder*) { doCancel(); });
    setAction("doSave:", [this](ui::Responder*) { doSave(); });
    setAction("doClear:", [this](ui::Responder*) { doClear(); });
    setAction("openColorPicker:", [this](ui::Responder*) { openColorPicker(); });
    setAction("changeLineWidth:", [this](ui::Responder*) { changeLineWidth(); });
    using Item = ui::BarButtonItem;
    auto cancel = std::make_shared<Item>(ui::BarButtonSystemItem::Cancel, this, "doCancel:");
    auto save = std::make_shared<Item>(ui::BarButtonSystemItem::Save, this, "doSave:");
    auto clear = std::make_shared<Item>(foundation::localizedString("Clear"), ui::BarButtonItemStyle::Bordered, this,
                                        "doClear:");
    // Drawn from the bundle images when present, else titled.
    auto imageItem = [this](const char* image, const char* title, const char* action) {
        if (auto picture = ZELBundleImage(image))
            return std::make_shared<ui::BarButtonItem>(picture, ui::BarButtonItemStyle::Plain, this, action);
        return std::make_shared<ui::BarButtonItem>(foundation::localizedString(title), ui::BarButtonItemStyle::Plain,
                                                   this, action);
    };
    auto color = imageItem("lineColorPicker", "Color", "openColorPicker:");
    auto width = imageItem("annotLineThicknessTemplate", "Width", "changeLineWidth:");
    auto flexible = [] { return std::make_shared<Item>(ui::BarButtonSystemItem::FlexibleSpace); };
    auto title = std::make_shared<Item>(
        foundation::localizedString(mode_ == ZELSignatureModeMine ? "My Signature" : "Customer Signature"),
        ui::BarButtonItemStyle::Plain);
    toolbar_ = std::make_shared<ui::Toolbar>(graphics::Rect{0, 0, w, 44});
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    toolbar_->setTintColor(graphics::Color::black());
    if (isPad()) toolbar_->setItems({cancel, flexible(), title, flexible(), color, width, save, clear});
    else toolbar_->setItems({cancel, flexible(), color, width, save, clear});
    root->addSubview(toolbar_);

    graphics::Rect surfaceFrame{0, 44, w, h - 44};
    uint32_t mask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                    ui::ViewAutoresizingFlexibleBottomMargin;
    // On a pad the surface is a fixed 744 by 460 card in the middle; floor keeps its origin on
    // whole points. With a 768 by 1004 frame it starts at (12, 272). Elsewhere it fills everything
    // below the 44 point tool bar.
    if (isPad()) {
        surfaceFrame = {std::floor((w - 744) / 2), std::floor((h - 460) / 2), 744, 460};
        mask = ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
               ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin;
    }
    surface_ = std::make_shared<ZELPageOverlayView>(surfaceFrame);
    surface_->setAutoresizingMask(mask);
    surface_->setBackgroundColor(graphics::Color::white());
    surface_->setOpaque(true);
    if (isPad()) {
        surface_->layer().setBorderWidth(2);
        surface_->layer().setBorderColor(graphics::Color::gray(1.0f / 3));
    }
    surface_->layer().setShouldRasterize(true);
    // The cached bitmap has to match the screen's scale, or strokes would look blurred on a dense
    // display.
    surface_->layer().setRasterizationScale(ui::Screen::mainScreen().scale());
    root->addSubview(surface_);

    pan_ = std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& g) {
        auto& pan = static_cast<ui::PanGestureRecognizer&>(g);
        // The stroke starts where the finger went down, not where the drag was recognised.
        if (pan.state() == ui::GestureRecognizerState::Began) {
            onDragging(ui::GestureRecognizerState::Began, pan.startLocationInView(surface_.get()), pan.velocityInView(nullptr));
            // The current point follows at once as a Changed, so the stretch covered before the
            // drag was recognised is part of the stroke. If it is nearer than kMinimumDistance to
            // the start, onDragging drops it.
            onDragging(ui::GestureRecognizerState::Changed, pan.locationInView(surface_.get()), pan.velocityInView(nullptr));
            return;
        }
        onDragging(pan.state(), pan.locationInView(surface_.get()), pan.velocityInView(nullptr));
    });
    tap_ = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureRecognizerState::Ended) onTap(g.locationInView(surface_.get()));
    });
    surface_->addGestureRecognizer(pan_);
    surface_->addGestureRecognizer(tap_);
    // Shows a signature restored by the constructor as soon as the pad opens.
    updatePageOverlayContinuous(false);
}

// --- drawing ---

float ZELSignatureController::extractSize(graphics::Point velocity) const {
    // A speed of 200 gives 1.5 and a speed of 600 gives 0.5.
    const float speed = std::hypot(velocity.x, velocity.y);
    float factor = speed == 0 || !std::isfinite(speed) ? 1.0f : ZELClamp(300 / speed, 0.5f, 1.5f);
    // Once a stroke has two factors, four fifths of the last one is kept, so the width changes
    // gradually. With a last factor of 1.0 and a raw 0.5 the result is 0.2 * 0.5 + 0.8 * 1.0 =
    // 0.9. Both inputs lie within 0.5 to 1.5, so the blend does too.
    if (inkWidthArray_ && inkWidthArray_->count() >= 2) factor = 0.2f * factor + 0.8f * lastFactor(inkWidthArray_);
    return factor;
}

// Each branch adds coordinates and factors together, so a stroke keeps one factor per point.
// Points that are not finite are dropped before they can reach the saved ink.
void ZELSignatureController::onDragging(ui::GestureRecognizerState state, graphics::Point p, graphics::Point velocity) {
    using S = ui::GestureRecognizerState;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (state == S::Began) {
        drawingArray_ = foundation::Array::make({foundation::real(p.x), foundation::real(p.y)});
        isAddedDrawingArray_ = false;
        prevPoint_ = p;
        // The comma operator empties the factor array before extractSize runs. Otherwise the first
        // factor of this stroke would be smoothed against the end of the previous one.
        const float w = (inkWidthArray_ = foundation::Array::make(), extractSize(velocity));
        inkWidthArray_->addObject(foundation::real(w));
        // The start point is entered a second time, with the same factor, so a stroke has two
        // points from its first moment. It also means that the next point is already smoothed.
        drawingArray_->addObject(foundation::real(p.x));
        drawingArray_->addObject(foundation::real(p.y));
        inkWidthArray_->addObject(foundation::real(w));
    } else if (state == S::Changed && drawingArray_) {
        // Points closer than 1.5 to the last kept one are skipped: from (100, 100), (101, 101) is
        // 1.41 away and dropped, while (101, 102) is 2.24 away and kept. prevPoint_ moves only
        // with kept points, so a slow drag still adds up to a new point.
        if (drawingArray_->count() > 0 && std::hypot(p.x - prevPoint_.x, p.y - prevPoint_.y) < kMinimumDistance) return;
        prevPoint_ = p;
        drawingArray_->addObject(foundation::real(p.x));
        drawingArray_->addObject(foundation::real(p.y));
        inkWidthArray_->addObject(foundation::real(extractSize(velocity)));
    } else if (state == S::Ended && drawingArray_) {
        // The end point is taken without the distance test, so the stroke reaches the place where
        // the finger was lifted.
        drawingArray_->addObject(foundation::real(p.x));
        drawingArray_->addObject(foundation::real(p.y));
        inkWidthArray_->addObject(foundation::real(extractSize(velocity)));
    } else {
        // Reached by other states, such as a cancelled pan, and by a Changed or Ended with no
        // stroke, as after doClear in mid-drag. Points already added stay, and the whole surface
        // is redrawn.
        updatePageOverlayContinuous(false);
        return;
    }
    updateAnnotationData();
    updatePageOverlayContinuous(true);
}

void ZELSignatureController::onTap(graphics::Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    // A tap becomes a stroke of two equal points with the neutral factor 1, the same layout as a
    // drag that has just begun.
    drawingArray_ = foundation::Array::make(
        {foundation::real(p.x), foundation::real(p.y), foundation::real(p.x), foundation::real(p.y)});
    inkWidthArray_ = foundation::Array::make({foundation::real(1), foundation::real(1)});
    isAddedDrawingArray_ = false;
    updateAnnotationData();
    updatePageOverlayContinuous(true);
}

// Adds the current stroke to the annotation once. The list holds the same array that onDragging
// keeps extending, so later points need no further call to get in; isAddedDrawingArray_ stops the
// stroke from being listed again on each move.
void ZELSignatureController::updateAnnotationData() {
    if (!inkList_) {
        inkList_ = foundation::cast<foundation::Array>(annotation_->objectForKey("InkList"));
        if (!inkList_) {
            inkList_ = foundation::Array::make();
            annotation_->setObject(inkList_, "InkList");
        }
    }
    if (isAddedDrawingArray_ || !drawingArray_) return;
    inkList_->addObject(drawingArray_);
    if (inkWidthArray_) {
        if (!inkWidthList_) {
            inkWidthList_ = foundation::Array::make();
            annotation_->setObject(inkWidthList_, "InkWidthList");
        }
        // Added in the same step as the points, so that the stroke and its factors enter their
        // lists together.
        inkWidthList_->addObject(inkWidthArray_);
    }
    isAddedDrawingArray_ = true;
}

// With `continuous` only the stroke's latest points are drawn and only their area is invalidated,
// which keeps a drag cheap. Changes that touch earlier strokes, such as a new colour or a clear,
// need the full redraw. Does nothing until loadView has made the surface.
void ZELSignatureController::updatePageOverlayContinuous(bool continuous) {
    if (!surface_) return;
    // The tenfold thickness goes on a separate annotation filled from the archive, so the weight
    // that doSave stores is never the enlarged one.
    auto shown = ZELPDFAnnotation::makeWithSubtype("Ink");
    if (auto data = annotation_->saveAnnotation()) shown->restoreAnnotation(*data);
    // Ten times the placed weight: the pad is about ten times the signature's size on the page.
    shown->applyBorderThickness(annotation_->borderWidth() * 10);
    auto drawer = std::make_shared<ZELInkDrawer>(shown);
    drawer->setDrawMode(continuous ? ZELInkDrawModeLastPoints : ZELInkDrawModeAll);
    surface_->setDrawables({drawer});
    if (continuous) {
        ++partialRedraws_;
        // The drawer's rectangle is in the drawing's coordinates and must be mapped by the
        // overlay's transform before the surface can use it.
        surface_->setNeedsDisplayInRect(surface_->overlayCTM().apply(drawer->rectForNeedDisplayInRect()));
    } else {
        ++fullRedraws_;
        surface_->setNeedsDisplay();
    }
}

// --- tool bar ---

bool ZELSignatureController::finishRect() {
    if (strokeCount() == 0) return false;
    // Measured on the real annotation, not the tenfold copy, so the box fits the weight that is
    // saved.
    auto drawer = ZELDrawerFactory::drawerForAnnot(annotation_);
    if (!drawer) return false;
    annotation_->setObject(ZELPDFArrayFromRect(drawer->drawBoundingBox()), "Rect");
    return true;
}

// Saving an empty pad is how a stored signature is deleted: in mode 0 the defaults entry is
// removed, and the delegate is not called.
void ZELSignatureController::doSave() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const bool drawn = finishRect();
    if (!drawn) {
        if (mode_ == ZELSignatureModeMine) {
            defaults.removeObjectForKey(settings::kZELCurrentSignature);
            defaults.synchronize();
        }
        dismissViewControllerAnimated(true);
        return;
    }
    // Archived only after finishRect, so that the data contains the current "Rect".
    const foundation::DataPtr data = annotation_->saveAnnotation();
    if (mode_ == ZELSignatureModeMine) {
        defaults.setObject(data, settings::kZELCurrentSignature);
        defaults.synchronize();
        // (-1, -1) is the initial value of touchPoint_ and means that no place was chosen; in mode
        // 0 the drawing is then only stored. The exact comparison works because the value is
        // assigned, not computed.
        if (touchPoint_.x == -1 && touchPoint_.y == -1) {
            dismissViewControllerAnimated(true);
            return;
        }
    }
    if (delegate_) delegate_->signatureControllerCreateSignature(*this, data, touchPoint_);
    else dismissViewControllerAnimated(true);
}

// The strokes live only in annotation_, so leaving without doSave keeps the stored signature as it
// was.
void ZELSignatureController::doCancel() { dismissViewControllerAnimated(true); }

void ZELSignatureController::doClear() {
    if (strokeCount() == 0) return;
    // The arrays are emptied in place rather than replaced, because the annotation refers to them.
    inkList_->removeAllObjects();
    if (inkWidthList_) inkWidthList_->removeAllObjects();
    // Dropping the current stroke makes updateAnnotationData return early instead of listing it
    // again, and makes the rest of a running drag be ignored.
    drawingArray_.reset();
    inkWidthArray_.reset();
    updateAnnotationData();
    updatePageOverlayContinuous(false);
}

void ZELSignatureController::dismissPopover() {
    if (!popover_) return;
    // Clearing the delegate first keeps the dismissal from resetting popover_ through
    // popoverControllerDidDismissPopover while it is still in use here.
    popover_->setDelegate(nullptr);
    popover_->dismissPopoverAnimated(true);
    popover_.reset();
}

void ZELSignatureController::openColorPicker() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::str("Border-Color"), settings::kColor_Key);
    defaults.synchronize();
    dismissPopover();
    auto picker = std::make_shared<ZELColorPickerViewController>(annotation_->borderColor());
    picker->setDelegate(this);
    popover_ = std::make_shared<ui::PopoverController>(picker);
    popover_->setDelegate(this);
    popover_->setPopoverContentSize({200, 360});
    // The tool bar stays usable while the popover is open, so another tool can be tapped directly;
    // dismissPopover then closes the old one first.
    if (toolbar_) popover_->setPassthroughViews({toolbar_});
    const float barWidth = toolbar_ ? toolbar_->bounds().width() : 0;
    popover_->presentPopoverFromRect({barWidth - 200, 0, 40, 40}, view(), ui::PopoverArrowDirectionUp, true);
}

void ZELSignatureController::changeLineWidth() {
    dismissPopover();
    auto slider = std::make_shared<ZELAdjustViewController>();
    slider->setDelegate(this);
    const float current = annotation_->borderWidth();
    // Asking for the view makes it load before the range and value are set on it.
    slider->view();
    // The upper end grows for a signature already thicker than 11: a current width of 14 gives a
    // maximum of 14, so opening the slider does not reduce it. The range is set before the value.
    slider->setMaxValue(std::max(current, 11.0f));
    slider->setMinValue(annotation_->allowZeroBorder() ? 0 : 1);
    slider->setValue(current);
    popover_ = std::make_shared<ui::PopoverController>(slider);
    popover_->setDelegate(this);
    if (toolbar_) popover_->setPassthroughViews({toolbar_});
    const float barWidth = toolbar_ ? toolbar_->bounds().width() : 0;
    popover_->presentPopoverFromRect({barWidth - 160, 0, 40, 40}, view(), ui::PopoverArrowDirectionUp, true);
}

void ZELSignatureController::colorPickerDidChangeColor(ZELColorPickerViewController&, const graphics::Color& color) {
    annotation_->applyBorderColor(color);
    updatePageOverlayContinuous(false);
}

void ZELSignatureController::adjustViewControllerDidChangeValue(ZELAdjustViewController&, float value) {
    // Sets the base weight only; the speed factors of the strokes stay, so their thick and thin
    // parts are kept.
    annotation_->applyBorderThickness(value);
    updatePageOverlayContinuous(false);
}

void ZELSignatureController::popoverControllerDidDismissPopover(ui::PopoverController&) { popover_.reset(); }
