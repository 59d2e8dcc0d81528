/*
 * Keeps titles, title colours, images and background images in tables keyed by control state and
 * shows the entries that fit the current state. The table setters and stateDidChange() end in
 * refresh(), which copies title, colour and image into a label and an image view and asks for
 * layout and redrawing. layoutSubviews() then centres the two as one group, image on the left.
 * drawRect() paints what lies behind them and looks up the background image itself, so that one is
 * not copied anywhere.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Context.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

namespace {
// Serves as the rounded type's normal title colour and its pressed fill, and as the main colour of
// the round glyph types.
const graphics::Color tint = graphics::Color::rgb(0.2f, 0.4f, 0.8f);
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
    auto b = std::make_shared<Button>(graphics::Rect{}, type);
    // The round glyph types get a ready 22-point square; other types start with an empty frame
    // that the caller has to set.
    if (type == ButtonType::ContactAdd || type == ButtonType::InfoDark || type == ButtonType::InfoLight ||
        type == ButtonType::DetailDisclosure)
        b->setFrame({0, 0, 22, 22});
    return b;
}

Button::Button(graphics::Rect frame, ButtonType type)
    : Control(frame), type_(type), titleLabel_(std::make_shared<Label>()), imageView_(std::make_shared<ImageView>()) {
    // The drawing can leave parts of the bounds bare, such as the corners outside the rounded box,
    // so what lies behind must still show.
    setOpaque(false);
    // The box and glyphs are computed from the bounds, so a new size needs fresh drawing rather
    // than a stretched copy of the old one.
    setContentMode(ViewContentModeRedraw);
    titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
    titleLabel_->setFont(type == ButtonType::RoundedRect ? graphics::Font::boldSystemFont(15)
                                                         : graphics::Font::systemFont(15));
    titleLabel_->setLineBreakMode(graphics::LineBreakMode::TruncateMiddle);
    // Lets touches on the image reach the button.
    imageView_->setUserInteractionEnabled(false);
    addSubview(imageView_);
    addSubview(titleLabel_);
    if (type == ButtonType::RoundedRect) {
        // The pair matches the fills in drawRect(): tinted text on the white box, white text on
        // the tinted box while pressed.
        titleColors_[ControlStateNormal] = tint;
        titleColors_[ControlStateHighlighted] = graphics::Color::white();
    } else {
        titleColors_[ControlStateNormal] = graphics::Color::white();
    }
    titleColors_[ControlStateDisabled] = graphics::Color::gray(0.6f);
    // Must follow the colour entries above, since it reads them to give the label its first
    // colour.
    refresh();
}

Button::~Button() = default;

template <class T>
T Button::lookup(const std::map<uint32_t, T>& table, uint32_t state) {
    // The exact state, then highlighted or disabled alone, then normal.
    for (uint32_t s : {state, state & ControlStateDisabled, state & ControlStateHighlighted,
                       state & ControlStateSelected, static_cast<uint32_t>(ControlStateNormal)})
        if (auto it = table.find(s); it != table.end()) return it->second;
    // For the image tables this is a null pointer, meaning no image.
    return T{};
}

// An empty string and nullopt differ: the empty string is stored and shows no text in that state,
// while nullopt removes the entry so that the state falls back to another one.
void Button::setTitle(std::optional<std::string> title, uint32_t state) {
    if (title) titles_[state] = std::move(*title);
    else titles_.erase(state);
    refresh();
}

// Returns nullopt when no entry fits, so a caller can tell a missing title from an empty one.
std::optional<std::string> Button::titleForState(uint32_t state) const {
    for (uint32_t s : {state, state & ControlStateDisabled, state & ControlStateHighlighted,
                       state & ControlStateSelected, static_cast<uint32_t>(ControlStateNormal)})
        if (auto it = titles_.find(s); it != titles_.end()) return it->second;
    return std::nullopt;
}

void Button::setTitleColor(std::optional<graphics::Color> color, uint32_t state) {
    if (color) titleColors_[state] = *color;
    else titleColors_.erase(state);
    refresh();
}

graphics::Color Button::titleColorForState(uint32_t state) const {
    for (uint32_t s : {state, state & ControlStateDisabled, state & ControlStateHighlighted,
                       state & ControlStateSelected, static_cast<uint32_t>(ControlStateNormal)})
        if (auto it = titleColors_.find(s); it != titleColors_.end()) return it->second;
    // Reached when the normal colour has been removed too.
    return graphics::Color::white();
}

// A null image removes the entry instead of being stored, which lets the state fall back.
void Button::setImage(graphics::ImagePtr image, uint32_t state) {
    if (image) images_[state] = std::move(image);
    else images_.erase(state);
    refresh();
}

graphics::ImagePtr Button::imageForState(uint32_t state) const { return lookup(images_, state); }

void Button::setBackgroundImage(graphics::ImagePtr image, uint32_t state) {
    if (image) backgrounds_[state] = std::move(image);
    else backgrounds_.erase(state);
    refresh();
}

graphics::ImagePtr Button::backgroundImageForState(uint32_t state) const { return lookup(backgrounds_, state); }

void Button::stateDidChange() { refresh(); }

// The label and image view hold copies for the current state only, so a change to the tables or
// the state has to pass through here to be seen.
void Button::refresh() {
    uint32_t s = state();
    titleLabel_->setText(titleForState(s).value_or(""));
    titleLabel_->setTextColor(titleColorForState(s));
    imageView_->setImage(imageForState(s));
    // Title and image may differ in size between states, so the group has to be centred anew. The
    // redraw below covers the background, which depends on the state as well.
    setNeedsLayout();
    setNeedsDisplay();
}

// With bounds of 100 by 40, an image of 20 by 20 and a title of 50 by 18, the total is 70 and x is
// 15: the image goes to (15, 10) and the label to (35, 11).
void Button::layoutSubviews() {
    graphics::Rect b = bounds();
    graphics::Size image = imageView_->image() ? imageView_->image()->size() : graphics::Size{};
    // No text counts as no width, so an image alone is centred by itself.
    graphics::Size title = titleLabel_->text().empty() ? graphics::Size{} : titleLabel_->sizeThatFits(b.size);
    float total = std::min(b.size.width, image.width + title.width);
    float x = b.origin.x + (b.size.width - total) / 2;
    imageView_->setFrame({x, b.origin.y + (b.size.height - image.height) / 2, image.width, image.height});
    // The image keeps its full width and the title gets what is left, never below zero. With 100
    // points of width and a 20-point image, a title measuring 90 is cut to 80 and the label
    // shortens its text in the middle.
    float titleWidth = std::max(0.f, std::min(title.width, b.size.width - image.width));
    titleLabel_->setFrame({x + image.width, b.origin.y + (b.size.height - title.height) / 2, titleWidth, title.height});
}

// Measures only what the current state shows. The rounded type adds 24 points of width, which
// centring splits into 12 on each side, and the height is at least 22: a title of 50 by 18 without
// an image gives 74 by 22.
graphics::Size Button::sizeThatFits(graphics::Size size) const {
    graphics::Size image = imageView_->image() ? imageView_->image()->size() : graphics::Size{};
    graphics::Size title = titleLabel_->sizeThatFits(size);
    float pad = type_ == ButtonType::RoundedRect ? 24 : 0;
    return {image.width + title.width + pad, std::max({image.height, title.height, 22.f})};
}

void Button::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Rect b = bounds();
    // A background image for the state replaces the box or round glyph altogether.
    if (auto bg = backgroundImageForState(state())) {
        context.drawImageTopDown(b, *bg);
    } else if (type_ == ButtonType::RoundedRect) {
        // A stroke is centred on its path, so the half-point inset keeps the 1-point border within
        // the bounds.
        graphics::Rect box = b.inset(0.5f, 0.5f);
        context.setFillColor(isHighlighted() ? tint : graphics::Color::white());
        context.setStrokeColor(graphics::Color::gray(0.55f));
        context.setLineWidth(1);
        context.beginPath();
        // The radius is at most half the shorter side, so corners cannot overlap: a box 21 high
        // keeps 8, one 11 high gets 5.5.
        float r = std::min(8.f, std::min(box.size.width, box.size.height) / 2);
        context.moveToPoint(box.minX() + r, box.minY());
        // Each arc is joined to the current point by a straight line, so the four corner arcs also
        // produce the sides. The last one ends where the path began.
        context.addArc(box.maxX() - r, box.minY() + r, r, static_cast<float>(-M_PI_2), 0, false);
        context.addArc(box.maxX() - r, box.maxY() - r, r, 0, static_cast<float>(M_PI_2), false);
        context.addArc(box.minX() + r, box.maxY() - r, r, static_cast<float>(M_PI_2), static_cast<float>(M_PI), false);
        context.addArc(box.minX() + r, box.minY() + r, r, static_cast<float>(M_PI), static_cast<float>(1.5 * M_PI), false);
        context.closePath();
        context.drawPath(graphics::PathDrawingMode::FillStroke);
    } else if (type_ != ButtonType::Custom) {
        // The small round glyph types: a filled circle with a mark.
        float d = std::min(b.size.width, b.size.height);
        // The largest circle that fits, centred in the bounds, so a frame that is not square does
        // not distort it.
        graphics::Rect c{b.midX() - d / 2, b.midY() - d / 2, d, d};
        // InfoLight swaps the two colours: a tinted mark on white.
        context.setFillColor(type_ == ButtonType::InfoLight ? graphics::Color::white() : tint);
        context.fillEllipseInRect(c.inset(1, 1));
        context.setStrokeColor(type_ == ButtonType::InfoLight ? tint : graphics::Color::white());
        context.setLineWidth(2);
        // ContactAdd gets a plus and the other three types a right-pointing chevron. With d = 22
        // the plus reaches 5.5 from the centre, and the chevron is 5.5 wide and 11 high.
        if (type_ == ButtonType::ContactAdd)
            context.strokeLineSegments({{c.midX() - d / 4, c.midY()}, {c.midX() + d / 4, c.midY()},
                                        {c.midX(), c.midY() - d / 4}, {c.midX(), c.midY() + d / 4}});
        else
            context.strokeLineSegments({{c.midX() - d / 8, c.midY() - d / 4}, {c.midX() + d / 8, c.midY()},
                                        {c.midX() + d / 8, c.midY()}, {c.midX() - d / 8, c.midY() + d / 4}});
    }
}

}  // namespace ui
