/*
 * Gives a bar item its on-screen view and turns a tap on that view into a handler call or an
 * action. The setters for title, image, style and enabled state store the value and pass it on
 * through changed(), which has no effect until view() has made the button. The button keeps a
 * plain pointer back to its item, reads the style and system item from it at drawing time and
 * calls trigger() on a touch-up inside. Because others may share ownership of the button, the
 * item's destructor cuts that pointer. A custom view takes the button's place in view().
 */
#include "platform/ui/BarButtonItem.h"

#include <cmath>

#include "platform/foundation/Localization.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace ui {

namespace {

// Shows an item on a bar: bordered styles get a box, system glyphs are drawn.
class ItemButton : public Button {
public:
    // The Custom type keeps Button::drawRect from painting a box or round glyph of its own over
    // what this class draws. The font replaces the 15-point one set by Button's constructor and
    // stays, since Button's refresh() does not touch fonts.
    explicit ItemButton(BarButtonItem& item) : Button({}, ButtonType::Custom), item_(&item) {
        titleLabel().setFont(graphics::Font::boldSystemFont(12));
        addHandler([this](Control&) {
            if (item_) item_->trigger();
        }, ControlEventTouchUpInside);
    }
    // Called from the item's destructor. A button still held elsewhere then ignores taps and draws
    // nothing, instead of reaching a dead item.
    void detach() { item_ = nullptr; }
    void drawRect(graphics::Context& context, graphics::Rect rect) override {
        if (!item_) return;
        graphics::Rect b = bounds().inset(0.5f, 4.5f);
        // Spaces need the extra test because the system item constructor gives them the Bordered
        // style too.
        if (item_->style() != BarButtonItemStyle::Plain && !item_->isSpace()) {
            context.setFillColor(item_->style() == BarButtonItemStyle::Done ? graphics::Color::rgb(0.2f, 0.4f, 0.8f)
                                                                            : graphics::Color::gray(0.45f));
            // Overrides both fills, so a pressed Done button turns dark gray like a bordered one.
            if (isHighlighted()) context.setFillColor(graphics::Color::gray(0.2f));
            context.fillRect(b);
            context.setStrokeColor(graphics::Color::gray(0.2f));
            context.strokeRect(b);
        }
        // An empty system title marks an item drawn as a glyph. Spaces pass this test as well, but
        // drawSystemGlyph has no shape for them.
        if (auto s = item_->systemItem(); s && BarButtonItem::systemTitle(*s).empty())
            BarButtonItem::drawSystemGlyph(context, *s, bounds(), isEnabled() ? graphics::Color::white()
                                                                               : graphics::Color::gray(0.7f));
        // Comes last, after the box and glyph, so a background image set on the button would cover
        // them.
        Button::drawRect(context, rect);
    }

private:
    // Not owned; null once the item is gone, so it is tested before use.
    BarButtonItem* item_;
};

}  // namespace

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Responder* target, std::string action)
    : title_(std::move(title)), style_(style), target_(target), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(graphics::ImagePtr image, BarButtonItemStyle style, Responder* target, std::string action)
    : image_(std::move(image)), style_(style), target_(target), action_(std::move(action)) {}

// The style follows from the item: Done gets the Done style, the others Bordered. The title is
// looked up once, here, so it keeps the wording localizedString gave at construction.
BarButtonItem::BarButtonItem(BarButtonSystemItem item, Responder* target, std::string action)
    : style_(item == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered),
      systemItem_(item), target_(target), action_(std::move(action)) {
    title_ = systemTitle(item);
}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

BarButtonItem::~BarButtonItem() {
    // The cast yields null when view() never made a button, as with an item that only showed a
    // custom view.
    if (auto* b = dynamic_cast<ItemButton*>(button_.get())) b->detach();
}

// ItemButton::drawRect chooses between text and glyph by whether this is empty, so giving an item
// a title here also stops its glyph from being drawn.
std::string BarButtonItem::systemTitle(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Done: return foundation::localizedString("Done");
        case BarButtonSystemItem::Cancel: return foundation::localizedString("Cancel");
        case BarButtonSystemItem::Edit: return foundation::localizedString("Edit");
        case BarButtonSystemItem::Save: return foundation::localizedString("Save");
        case BarButtonSystemItem::Undo: return foundation::localizedString("Undo");
        case BarButtonSystemItem::Redo: return foundation::localizedString("Redo");
        default: return {};
    }
}

// Shapes are laid out around the centre (x, y) and reach h to either side, where h is a quarter of
// the rectangle's shorter side. A 30 by 44 rectangle gives s = 15 and h = 7.5. With y growing
// downward, y - h is the top of the glyph.
void BarButtonItem::drawSystemGlyph(graphics::Context& c, BarButtonSystemItem item, graphics::Rect rect,
                                    const graphics::Color& color) {
    float s = std::min(rect.size.width, rect.size.height) * 0.5f;
    float x = rect.midX(), y = rect.midY(), h = s / 2;
    // Keeps the colours and the line width of 2 from leaking into the caller's later drawing.
    c.saveGState();
    c.setStrokeColor(color);
    c.setFillColor(color);
    c.setLineWidth(2);
    switch (item) {
        // The points are taken in pairs, one segment per pair, so a list must hold an even number
        // of them.
        case BarButtonSystemItem::Add: c.strokeLineSegments({{x - h, y}, {x + h, y}, {x, y - h}, {x, y + h}}); break;
        case BarButtonSystemItem::Stop:
            c.strokeLineSegments({{x - h, y - h}, {x + h, y + h}, {x + h, y - h}, {x - h, y + h}});
            break;
        case BarButtonSystemItem::Play: c.addLines({{x - h, y - h}, {x + h, y}, {x - h, y + h}}); c.closePath(); c.fillPath(); break;
        case BarButtonSystemItem::Pause:
            // The bars run from x - h to x - 0.4h and from x + 0.4h to x + h; with h = 10 they are
            // 6 wide with a gap of 8.
            c.fillRect({x - h, y - h, h * 0.6f, s});
            c.fillRect({x + h * 0.4f, y - h, h * 0.6f, s});
            break;
        case BarButtonSystemItem::Rewind:
        case BarButtonSystemItem::FastForward: {
            // The sign mirrors the shape. For FastForward with h = 10, one triangle runs from x -
            // 10 to its tip at x and the next from x to x + 10; Rewind swaps left and right. Both
            // go into one path that is filled once after the loop.
            float d = item == BarButtonSystemItem::Rewind ? -1.f : 1.f;
            for (float off : {-h, 0.f}) {
                c.addLines({{x + off * d, y - h}, {x + (off + h) * d, y}, {x + off * d, y + h}});
                c.closePath();
            }
            c.fillPath();
            break;
        }
        case BarButtonSystemItem::Search:
            c.strokeEllipseInRect({x - h, y - h, h * 1.4f, h * 1.4f});
            c.strokeLineSegments({{x + h * 0.3f, y + h * 0.3f}, {x + h, y + h}});
            break;
        case BarButtonSystemItem::Trash:
            c.strokeRect({x - h * 0.7f, y - h * 0.6f, h * 1.4f, h * 1.6f});
            c.strokeLineSegments({{x - h, y - h * 0.8f}, {x + h, y - h * 0.8f}});
            break;
        case BarButtonSystemItem::Refresh:
            c.beginPath();
            // The arc covers 1.6π, or 288 degrees, which leaves the ring open by 72.
            c.addArc(x, y, h, 0, static_cast<float>(1.6 * M_PI), false);
            c.strokePath();
            break;
        case BarButtonSystemItem::Action:
            c.strokeRect({x - h, y - h * 0.2f, s, h * 1.2f});
            c.strokeLineSegments({{x, y + h * 0.4f}, {x, y - h}, {x - h * 0.4f, y - h * 0.6f}, {x, y - h},
                                  {x + h * 0.4f, y - h * 0.6f}, {x, y - h}});
            break;
        case BarButtonSystemItem::Compose:
            c.strokeRect({x - h, y - h * 0.6f, h * 1.6f, h * 1.6f});
            c.strokeLineSegments({{x - h * 0.2f, y + h * 0.2f}, {x + h, y - h}});
            break;
        case BarButtonSystemItem::Camera:
            c.strokeRect({x - h, y - h * 0.6f, s, h * 1.4f});
            // The lens centre lies at y - 0.3h + 0.4h = y + 0.1h, the middle of the body, which
            // spans y - 0.6h to y + 0.8h.
            c.strokeEllipseInRect({x - h * 0.4f, y - h * 0.3f, h * 0.8f, h * 0.8f});
            break;
        case BarButtonSystemItem::Reply:
            c.strokeLineSegments({{x - h, y}, {x, y - h}, {x - h, y}, {x, y + h}, {x - h, y}, {x + h, y}});
            break;
        case BarButtonSystemItem::Bookmarks:
            // The last edge point but one sits at y + 0.5h instead of y + h, which cuts the notch
            // into the ribbon's lower end.
            c.addLines({{x - h * 0.6f, y - h}, {x + h * 0.6f, y - h}, {x + h * 0.6f, y + h}, {x, y + h * 0.5f},
                        {x - h * 0.6f, y + h}});
            c.closePath();
            c.strokePath();
            break;
        case BarButtonSystemItem::Organize:
            c.strokeRect({x - h, y - h * 0.4f, s, h * 1.4f});
            c.strokeLineSegments({{x - h, y - h * 0.4f}, {x - h * 0.4f, y - h}, {x - h * 0.4f, y - h}, {x + h * 0.4f, y - h}});
            break;
        default: break;
    }
    c.restoreGState();
}

// Copies the item's state into the button. Before view() has made one the cast gives null and
// nothing happens, which is why view() calls this right after creating it.
void BarButtonItem::changed() {
    if (auto* b = dynamic_cast<ItemButton*>(button_.get())) {
        // An image wins over the title: nullopt removes the button's title while an image is set.
        // title_ itself is kept, so setting a null image later brings the text back.
        b->setTitle(image_ ? std::nullopt : std::optional<std::string>(title_), ControlStateNormal);
        b->setImage(image_, ControlStateNormal);
        b->setEnabled(enabled_);
        b->setNeedsDisplay();
    }
}

void BarButtonItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void BarButtonItem::setImage(graphics::ImagePtr image) {
    image_ = std::move(image);
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
    style_ = style;
    changed();
}

// Seen at the next call of view(); a null view makes that call fall back to the item's own button.
void BarButtonItem::setCustomView(std::shared_ptr<View> view) { customView_ = std::move(view); }

void BarButtonItem::setWidth(float width) { width_ = width; }

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    // A custom view follows the enabled state only when it is a Control; for other views only
    // trigger() is held back.
    if (auto* c = dynamic_cast<Control*>(customView_.get())) c->setEnabled(enabled);
    changed();
}

// Tests enabled_ itself because it can be called directly, without a button in between. A handler
// suppresses the action even when both are set, and with neither the tap does nothing.
void BarButtonItem::trigger() {
    if (!enabled_) return;
    if (handler_) handler_(*this);
    else if (!action_.empty()) Responder::sendAction(action_, target_, this);
}

// Returns the same button on later calls. It points back at this very object, so the item must
// stay at its address while the button can still reach it.
View& BarButtonItem::view() {
    if (customView_) return *customView_;
    if (!button_) {
        button_ = std::make_shared<ItemButton>(*this);
        changed();
    }
    return *button_;
}

}  // namespace ui
