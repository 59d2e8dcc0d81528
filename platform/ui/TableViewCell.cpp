/*
 * Builds a table row, lays out its subviews and paints the parts that have no view of their own.
 * The setters store state and ask for layout, drawing or both; layoutSubviews then turns that
 * state into frames, and drawRect turns it into the fill, separators, editing controls, delete
 * button and built-in accessory. Both passes take the accessory and delete button geometry from
 * the same rect functions, so the room kept free matches what is painted. Selection and highlight
 * are separate flags that merge into one lit state for the fill, the marks and the labels.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>

#include "platform/foundation/Localization.h"
#include "platform/graphics/Context.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

namespace {
const graphics::Color selectionBlue = graphics::Color::rgb(0.02f, 0.55f, 0.96f);
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View({0, 0, 320, 44}), reuseIdentifier_(std::move(reuseIdentifier)), style_(style),
      contentView_(std::make_shared<View>()), textLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()), deleteTitle_(foundation::localizedString("Delete")) {
    setBackgroundColor(graphics::Color::white());
    // What drawRect paints hangs on the bounds (separator at the bottom, controls at the right),
    // so a resized cell must be drawn again.
    setContentMode(ViewContentModeRedraw);
    // The content view lies over the cell's own drawing, so it has to let the fill and the
    // selection colour through.
    contentView_->setOpaque(false);
    textLabel_->setFont(graphics::Font::boldSystemFont(style == TableViewCellStyle::Subtitle ? 18 : 20));
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    // detailTextLabel_ stays null for Default, so code outside the style switch tests it before
    // use.
    if (style != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(graphics::Font::systemFont(style == TableViewCellStyle::Subtitle ? 14 : 17));
        detailTextLabel_->setTextColor(style == TableViewCellStyle::Value1 ? graphics::Color::rgb(0.22f, 0.33f, 0.53f)
                                                                           : graphics::Color::gray(0.5f));
        if (style == TableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(graphics::TextAlignment::Right);
        contentView_->addSubview(detailTextLabel_);
    }
    addSubview(contentView_);
}

TableViewCell::~TableViewCell() = default;

// Needs both passes: the accessory takes width from the content view, and its mark is painted by
// the cell itself.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    setNeedsLayout();
    setNeedsDisplay();
}

// The old view is detached before the pointer is overwritten, since afterwards nothing here could
// reach it. Null removes the custom view, and accessoryRect falls back to the built-in type.
void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

// A cell that loses its highlight stays lit while it is selected, because either flag is enough.
// drawRect works out the same condition; if the two differed, white text could end up on a white
// fill.
void TableViewCell::refreshHighlight() {
    bool lit = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    textLabel_->setHighlighted(lit);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(lit);
    textLabel_->setHighlightedTextColor(graphics::Color::white());
    if (detailTextLabel_) detailTextLabel_->setHighlightedTextColor(graphics::Color::white());
    setNeedsDisplay();
}

// The animated argument is ignored, so the change shows at the next redraw without a transition.
void TableViewCell::setSelected(bool selected, bool) {
    if (selected_ == selected) return;
    selected_ = selected;
    refreshHighlight();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    refreshHighlight();
}

void TableViewCell::setEditing(bool editing, bool) {
    if (editing_ == editing) return;
    editing_ = editing;
    // A pending delete confirmation does not outlive editing. The flag is cleared directly, as the
    // layout and redraw below cover it.
    if (!editing) deleteConfirmation_ = false;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setShowsReorderControl(bool v) {
    showsReorderControl_ = v;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setEditingStyle(TableViewCellEditingStyle style) {
    editingStyle_ = style;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setShowingDeleteConfirmation(bool v) {
    if (deleteConfirmation_ == v) return;
    deleteConfirmation_ = v;
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setDeleteConfirmationTitle(std::string title) {
    deleteTitle_ = std::move(title);
    setNeedsDisplay();
}

void TableViewCell::setGroupPosition(bool first, bool last, bool grouped) {
    // On a new cell, false for all three matches the initial flags, so this returns and the
    // constructor's white background stays.
    if (first == firstInGroup_ && last == lastInGroup_ && grouped == grouped_) return;
    firstInGroup_ = first;
    lastInGroup_ = last;
    grouped_ = grouped;
    setBackgroundColor(grouped ? std::nullopt : std::optional<graphics::Color>(graphics::Color::white()));
    setOpaque(!grouped);
    setNeedsDisplay();
}

// The circle spans 6 to 28 from the left edge, which fits inside the 32 of editingIndent that
// layoutSubviews keeps free.
graphics::Rect TableViewCell::deleteControlRect() const {
    graphics::Rect b = bounds();
    return {b.minX() + 6, b.midY() - 11, 22, 22};
}

// The title gets 10 of padding on either side and the button is at least 64 wide. A title 60 wide
// gives 80, so in a 320 wide cell the button starts at 320 - 80 - 8 = 232. The font has to be the
// one drawRect uses for the title.
graphics::Rect TableViewCell::deleteConfirmationRect() const {
    graphics::Rect b = bounds();
    float w = std::max(64.f, graphics::Font::boldSystemFont(14).sizeOfString(deleteTitle_).width + 20);
    return {b.maxX() - w - 8, b.midY() - 15, w, 30};
}

graphics::Rect TableViewCell::reorderControlRect() const {
    graphics::Rect b = bounds();
    return {b.maxX() - reorderControlWidth, b.minY(), reorderControlWidth, b.size.height};
}

// A custom view wins over the accessory type and keeps its own size, so layout only moves it. An
// empty rect means no accessory. In a 320 wide cell a disclosure indicator starts at 320 - 20 - 10
// = 290.
graphics::Rect TableViewCell::accessoryRect() const {
    graphics::Rect b = bounds();
    if (accessoryView_) {
        graphics::Size s = accessoryView_->frame().size;
        return {b.maxX() - s.width - 10, b.midY() - s.height / 2, s.width, s.height};
    }
    if (accessoryType_ == TableViewCellAccessoryType::None) return {};
    float w = accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton ? 29 : 20;
    return {b.maxX() - w - 10, b.midY() - 11, w, 22};
}

// Clears just the passing state. Text, image, accessory and editing mode carry over into the next
// use, so they have to be set again if they should differ.
void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
    setShowingDeleteConfirmation(false);
}

void TableViewCell::layoutSubviews() {
    graphics::Rect b = bounds();
    float left = editing_ && editingStyle_ != TableViewCellEditingStyle::None ? editingIndent : 0;
    // One thing at most claims the right edge: the reorder strip while editing, else the delete
    // button, else the accessory outside editing. An editing cell 320 wide with an editing style
    // and the reorder control has left 32 and right 280, so its content is 248 wide.
    float right = b.size.width;
    if (editing_ && showsReorderControl_) right -= reorderControlWidth;
    else if (deleteConfirmation_) right = deleteConfirmationRect().minX();
    else if (!editing_) {
        graphics::Rect a = accessoryRect();
        if (!a.isEmpty()) right = a.minX() - 4;
    }
    if (accessoryView_) {
        // drawRect leaves out the built-in accessory while editing, and this does the same for a
        // custom one.
        accessoryView_->setHidden(editing_);
        accessoryView_->setFrame(accessoryRect());
    }
    contentView_->setFrame({left, 0, std::max(0.f, right - left), b.size.height});
    // From here on, frames are in the content view's coordinates, so the editing indent is already
    // accounted for.
    graphics::Rect c = contentView_->bounds();
    float x = 10;
    if (auto& img = imageView_->image()) {
        graphics::Size s = img->size();
        imageView_->setFrame({x, (c.size.height - s.height) / 2, s.width, s.height});
        // An image 24 wide moves the text start from 10 to 44.
        x += s.width + 10;
    } else {
        // The empty frame keeps an image view from holding on to the area of an image it no longer
        // has.
        imageView_->setFrame({});
    }
    float w = std::max(0.f, c.size.width - x - 10);
    // The cases below Default use the detail label without a test; they can because the
    // constructor made one for those styles and style_ is not changed afterwards.
    switch (style_) {
        case TableViewCellStyle::Default: textLabel_->setFrame({x, 0, w, c.size.height}); break;
        case TableViewCellStyle::Subtitle:
            // At a height of 44 the title covers 2 to 26.2 and the detail 24.2 to 41.8.
            textLabel_->setFrame({x, 2, w, c.size.height * 0.55f});
            detailTextLabel_->setFrame({x, c.size.height * 0.55f, w, c.size.height * 0.4f});
            break;
        case TableViewCellStyle::Value1:
            textLabel_->setFrame({x, 0, w * 0.55f, c.size.height});
            detailTextLabel_->setFrame({x + w * 0.55f, 0, w * 0.45f, c.size.height});
            break;
        case TableViewCellStyle::Value2:
            // Set on every layout pass, so an alignment a caller gives this label lasts until the
            // next pass.
            textLabel_->setTextAlignment(graphics::TextAlignment::Right);
            textLabel_->setFrame({x, 0, 70, c.size.height});
            // The title column of 70 and a gap of 6 make up the 76; with w at 300 the detail gets
            // 224.
            detailTextLabel_->setFrame({x + 76, 0, std::max(0.f, w - 76), c.size.height});
            break;
    }
}

void TableViewCell::drawRect(graphics::Context& context, graphics::Rect) {
    graphics::Rect b = bounds();
    bool lit = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    graphics::Color fill = lit ? (selectionStyle_ == TableViewCellSelectionStyle::Blue ? selectionBlue
                                                                                       : graphics::Color::gray(0.75f))
                               : graphics::Color::white();
    context.setFillColor(fill);
    context.fillRect(b);
    context.setFillColor(graphics::Color::gray(0.88f));
    // The last row of a group goes without a separator, as the group's outline is stroked along
    // that edge below.
    if (!grouped_ || !lastInGroup_) context.fillRect({b.minX(), b.maxY() - 1, b.size.width, 1});
    if (grouped_) {
        context.setStrokeColor(graphics::Color::gray(0.67f));
        // A stroke is centred on its path, so the half unit keeps a line of width 1 wholly inside
        // the bounds. Rows draw their sides, and just the first and last add a top or bottom, so
        // together they form one box.
        context.strokeLineSegments({{b.minX() + 0.5f, b.minY()}, {b.minX() + 0.5f, b.maxY()},
                                    {b.maxX() - 0.5f, b.minY()}, {b.maxX() - 0.5f, b.maxY()}});
        if (firstInGroup_) context.strokeLineSegments({{b.minX(), b.minY() + 0.5f}, {b.maxX(), b.minY() + 0.5f}});
        if (lastInGroup_) context.strokeLineSegments({{b.minX(), b.maxY() - 0.5f}, {b.maxX(), b.maxY() - 0.5f}});
    }
    graphics::Color mark = lit ? graphics::Color::white() : graphics::Color::gray(0.5f);
    if (editing_ && editingStyle_ != TableViewCellEditingStyle::None) {
        graphics::Rect d = deleteControlRect();
        bool insert = editingStyle_ == TableViewCellEditingStyle::Insert;
        context.setFillColor(insert ? graphics::Color::rgb(0.2f, 0.7f, 0.2f) : graphics::Color::rgb(0.9f, 0.1f, 0.1f));
        context.fillEllipseInRect(d);
        context.setFillColor(graphics::Color::white());
        // The bar is 12 wide in a circle of 22, leaving 5 at either end. Insert adds the upright
        // bar, which turns the minus into a plus.
        context.fillRect({d.minX() + 5, d.midY() - 1.5f, 12, 3});
        if (insert) context.fillRect({d.midX() - 1.5f, d.minY() + 5, 3, 12});
    }
    if (editing_ && showsReorderControl_) {
        graphics::Rect r = reorderControlRect();
        context.setFillColor(graphics::Color::gray(0.6f));
        // Three bars 18 by 2, spaced 5 apart around the middle of the strip.
        for (int i = -1; i <= 1; ++i) context.fillRect({r.midX() - 9, r.midY() + static_cast<float>(i) * 5 - 1, 18, 2});
    }
    if (deleteConfirmation_) {
        graphics::Rect r = deleteConfirmationRect();
        context.setFillColor(graphics::Color::rgb(0.8f, 0.1f, 0.1f));
        context.fillRect(r);
        context.setFillColor(graphics::Color::white());
        graphics::Font f = graphics::Font::boldSystemFont(14);
        context.drawString(deleteTitle_, {r.minX(), r.midY() - f.lineHeight() / 2, r.size.width, f.lineHeight()}, f,
                           graphics::TextAlignment::Center);
    }
    // A custom accessory view is a subview and paints itself, so it is left out here.
    if (!editing_ && !accessoryView_ && accessoryType_ != TableViewCellAccessoryType::None) {
        graphics::Rect a = accessoryRect();
        context.setStrokeColor(accessoryType_ == TableViewCellAccessoryType::Checkmark && !lit
                                   ? graphics::Color::rgb(0.22f, 0.33f, 0.53f)
                                   : mark);
        context.setLineWidth(2.5f);
        switch (accessoryType_) {
            case TableViewCellAccessoryType::DisclosureIndicator:
                // Points are read in pairs, one segment per pair, which is why the corner of the
                // chevron is listed twice.
                context.strokeLineSegments({{a.midX() - 3, a.midY() - 6}, {a.midX() + 3, a.midY()},
                                            {a.midX() + 3, a.midY()}, {a.midX() - 3, a.midY() + 6}});
                break;
            case TableViewCellAccessoryType::Checkmark:
                context.strokeLineSegments({{a.minX() + 3, a.midY()}, {a.midX() - 1, a.maxY() - 4},
                                            {a.midX() - 1, a.maxY() - 4}, {a.maxX() - 2, a.minY() + 3}});
                break;
            case TableViewCellAccessoryType::DetailDisclosureButton:
                context.setFillColor(graphics::Color::rgb(0.2f, 0.4f, 0.8f));
                context.fillEllipseInRect({a.midX() - 11, a.midY() - 11, 22, 22});
                context.setStrokeColor(graphics::Color::white());
                context.strokeLineSegments({{a.midX() - 2, a.midY() - 5}, {a.midX() + 3, a.midY()},
                                            {a.midX() + 3, a.midY()}, {a.midX() - 2, a.midY() + 5}});
                break;
            default: break;
        }
    }
}

}  // namespace ui
