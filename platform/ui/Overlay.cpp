/*
 * Puts a view over the key window and decides which touches and keys it takes. Touches are sorted
 * in hitTest: content keeps its own, passthrough views let theirs fall to what lies below, and the
 * rest reach the overlay and its outside handler. Escape and Return start from the topmost shown
 * overlay of the key window. Handlers may dismiss the overlay or replace themselves, so they are
 * copied before being called, and the overlay is held alive where needed.
 */
#include "platform/ui/Overlay.h"

#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace ui {

std::shared_ptr<Overlay> Overlay::show(std::optional<graphics::Color> dimming, bool staysOnTop) {
    auto window = Application::sharedApplication().keyWindow();
    if (!window) return nullptr;
    auto overlay = std::make_shared<Overlay>();
    overlay->staysOnTop_ = staysOnTop;
    overlay->setBackgroundColor(dimming);
    overlay->setOpaque(false);
    window->addSubview(overlay);
    window->addInterfaceView(overlay, false);
    return overlay;
}

// The reference in self keeps the object alive until the end, since leaving the superview may drop
// the last one. The window is told first, while the overlay is still in it.
void Overlay::dismiss() {
    auto self = weak_from_this().lock();
    if (Window* w = window()) w->removeInterfaceView(this);
    removeFromSuperview();
}

void Overlay::layoutSubviews() {
    View::layoutSubviews();
    if (auto handler = didLayout_) handler();
}

View* Overlay::hitTest(graphics::Point point, const Event* event) {
    View* hit = View::hitTest(point, event);
    // A null hit also leaves here. Only a touch on the overlay itself is compared with the
    // passthrough views, and those destroyed or out of a window are skipped.
    if (hit != this) return hit;
    for (auto& weak : passthrough_) {
        auto v = weak.lock();
        if (v && v->window() && v->pointInside(v->convertPointFromView(point, this), event)) return nullptr;
    }
    return this;
}

void Overlay::touchesBegan(const TouchList&, const Event&) {
    if (auto handler = outsideTouch_) handler();
}

// The visible part must lie within a single shield; one spread over two does not count.
bool Overlay::shields(const View& input) const {
    if (!input.window() || input.window() != window()) return false;
    const graphics::Rect shown = input.convertRectToView(input.bounds(), const_cast<Overlay*>(this)).intersection(bounds());
    // A part of 100 by 30 is tested as 98 by 28. The inset stops at half the size, so a sliver
    // cannot turn inside out.
    if (shown.isNull() || shown.isEmpty()) return false;
    // A point of slack for rounding between coordinate spaces.
    const graphics::Rect inner = shown.inset(std::min(1.f, shown.width() / 2), std::min(1.f, shown.height() / 2));
    for (const graphics::Rect& shield : shields_)
        if (shield.contains(inner.isNull() ? shown : inner)) return true;
    return false;
}

namespace {

// Depth first in subview order; a hidden view rules out everything inside it.
TableView* firstList(View& view) {
    if (view.isHidden()) return nullptr;
    if (auto* table = dynamic_cast<TableView*>(&view)) return table;
    for (const auto& sub : view.subviews())
        if (TableView* found = firstList(*sub)) return found;
    return nullptr;
}

}  // namespace

bool Overlay::offerKey(Key key) {
    // A key handler may dismiss the overlay while the chain is still being walked.
    auto keep = weak_from_this().lock();
    TableView* list = firstList(*this);
    for (Responder* r = list; r; r = r->nextResponder())
        if (r->keyPressed(key)) return true;
    return false;
}

namespace {

// The key window's top shown overlay, kept alive, or null.
std::shared_ptr<View> topShownOverlay() {
    auto window = Application::sharedApplication().keyWindow();
    if (!window) return nullptr;
    // Later subviews lie on top, so the search runs from the back.
    const auto subviews = window->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto* overlay = dynamic_cast<Overlay*>(it->get()); overlay && !overlay->isHidden()) return *it;
    return nullptr;
}

}  // namespace

bool Overlay::escapeTop() {
    auto top = topShownOverlay();
    if (!top) return false;
    auto& overlay = static_cast<Overlay&>(*top);
    if (auto handler = overlay.escapeKey_ ? overlay.escapeKey_ : overlay.outsideTouch_) handler();
    return true;
}

bool Overlay::returnTop() {
    auto top = topShownOverlay();
    if (!top) return false;
    auto handler = static_cast<Overlay&>(*top).returnKey_;
    // Unlike escapeTop, an overlay without a handler reports false, which leaves Return to the
    // caller.
    if (!handler) return false;
    handler();
    return true;
}

}  // namespace ui
