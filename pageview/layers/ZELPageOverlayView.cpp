/*
 * Paints a list of drawables through one transform into a transparent view and tells the shared
 * keyboard when the view takes or gives up input. Setting the image, transform or list stores it
 * without asking for a repaint, so the caller requests one once the values agree; changing the
 * scale factor does request it. Each switch of first responder is reported to the keyboard once,
 * and the destructor reports the last one if the view still holds input.
 */
#include "pageview/layers/ZELPageOverlayView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Path.h"
#include "platform/ui/Keyboard.h"

ZELPageOverlayView::ZELPageOverlayView(graphics::Rect frame) : ui::View(frame), scaleFactor_(contentScaleFactor()) {
    setOpaque(false);
}

ZELPageOverlayView::~ZELPageOverlayView() {
    if (isFirstResponder()) {
        setFirstResponder(nullptr);
        ui::Keyboard::inputResignedFirstResponder();
    }
}

bool ZELPageOverlayView::becomeFirstResponder() {
    // Returning early keeps a repeated call from reporting the same input to the keyboard twice.
    if (isFirstResponder()) return true;
    {
        // Taken from a text input, the keyboard stays up.
        ui::Keyboard::SwitchGuard keepKeyboard;
        if (!ui::View::becomeFirstResponder()) return false;
    }
    ui::Keyboard::inputBecameFirstResponder();
    return true;
}

bool ZELPageOverlayView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!ui::View::resignFirstResponder()) return false;
    ui::Keyboard::inputResignedFirstResponder();
    return true;
}

void ZELPageOverlayView::setScaleFactor(float scale) {
    scaleFactor_ = scale;
    ui::View::setContentScaleFactor(scale);
    setNeedsDisplay();
}

void ZELPageOverlayView::setContentScaleFactor(float scale) {
    // Any other scale is dropped, so the pixel scale moves with setScaleFactor alone.
    if (scale == scaleFactor_) ui::View::setContentScaleFactor(scale);
}

// The first drawable decides for the whole list; an empty list or a null first entry means a full
// repaint.
bool ZELPageOverlayView::layerDrawsOverKeptContents(const ui::Layer&) const {
    return !drawables_.empty() && drawables_.front() && drawables_.front()->isNeedDisplayInRect();
}

void ZELPageOverlayView::drawRect(graphics::Context& context, graphics::Rect) {
    // A partial repaint keeps what is shown now: drawn over the kept picture, or over a copy
    // of it in a new one.
    if (!layer().isDrawingOverKeptContents()) {
        context.clearRect(bounds());
        if (overlayImage_) context.drawImageTopDown(bounds().integral(), *overlayImage_);
        if (layerDrawsOverKeptContents(layer())) layer().renderInContext(context);
    }
    context.saveGState();
    context.concatCTM(overlayCTM_);
    for (const auto& drawable : drawables_) {
        if (!drawable) continue;
        drawable->drawInContext(context);
        if (!drawable->isDrawBorder()) continue;
        if (auto path = drawable->newDrawBorderPathRef()) {
            context.saveGState();
            context.setLineWidth(1);
            // The page transform is still in force, so the width of 1 is in page units: under a
            // transform that doubles sizes the outline is 2 points wide. The inner save and
            // restore keep width and colour from reaching the next drawable.
            context.setStrokeColor(graphics::Color::rgb(1, 0, 0, 1));
            context.addPath(*path);
            context.strokePath();
            context.restoreGState();
        }
    }
    context.restoreGState();
}

void ZELPageOverlayView::insertText(const std::string& text) {
    if (text == " ")
        foundation::NotificationCenter::defaultCenter().postNotificationName(kSelectSpaceNotification);
    else if (text == "\n")
        foundation::NotificationCenter::defaultCenter().postNotificationName(kSelectEnterNotification);
}
