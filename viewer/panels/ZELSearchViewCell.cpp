/*
 * Draws one search hit as a table row: a page thumbnail with its number on the left and the
 * snippet of found text on the right. The cell passes the snippet and its bold range to the
 * snippet label, which keeps both and paints them with Pango at the next redraw. The range arrives
 * in UTF-16 units while Pango counts UTF-8 bytes, so it is converted at drawing time. Frames are
 * set in the layout methods, so sizes given at construction are provisional.
 */
#include "viewer/panels/ZELSearchViewCell.h"

#include <algorithm>

#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/UTF8.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/TextLayout.h"

ZELPageIconView::ZELPageIconView(graphics::Rect frame) : ui::View(frame) {
    setOpaque(false);
    pageIconView_ = std::make_shared<ui::ImageView>(graphics::Rect());
    // Without the bundled picture a plain white box stands in, so the number still sits on
    // something page-like.
    if (auto image = ZELBundleImage("blank_page")) pageIconView_->setImage(image);
    else pageIconView_->setBackgroundColor(graphics::Color::white());
    pageLabel_ = std::make_shared<ui::Label>();
    pageLabel_->setBackgroundColor(graphics::Color::rgb(0, 0, 0, 0.8f));
    pageLabel_->setTextColor(graphics::Color::white());
    pageLabel_->layer().setCornerRadius(10);
    pageLabel_->setTextAlignment(graphics::TextAlignment::Center);
    pageLabel_->setFont(graphics::Font::systemFont(13));
    addSubview(pageIconView_);
    addSubview(pageLabel_);
}

void ZELPageIconView::layoutSubviews() {
    const graphics::Rect b = bounds();
    pageIconView_->setFrame(b);
    // In the 62 by 75 icon the label lands at x 8, y 50, 46 wide and 20 high; the corner radius of
    // 10 is half that height, which rounds its ends fully.
    pageLabel_->setFrame(graphics::Rect(b.origin.x + 8, b.maxY() - 5 - 20, b.size.width - 16, 20));
}

ZELSnippetLabel::ZELSnippetLabel(graphics::Rect frame) : ui::View(frame) {
    setBackgroundColor(graphics::Color::clear());
    setOpaque(false);
}

void ZELSnippetLabel::setText(std::string text, ZELTextItem::Range boldRange) {
    text_ = std::move(text);
    boldRange_ = boldRange;
    setNeedsDisplay();
}

// Each end is found by converting the text before it back to UTF-8 and taking its size. For "é
// cat" with location 2 and length 3 the prefixes "é " and "é cat" give bytes 3 and 6. Both ends
// are clamped to the text, so a location past the end yields an empty range.
std::pair<size_t, size_t> ZELSnippetLabel::boldBytes() const {
    const std::u16string units = foundation::utf16FromUTF8(text_);
    const size_t start = std::min(boldRange_.location, units.size());
    const size_t end = std::min(start + boldRange_.length, units.size());
    return {foundation::utf8FromUTF16(std::u16string_view(units).substr(0, start)).size(),
            foundation::utf8FromUTF16(std::u16string_view(units).substr(0, end)).size()};
}

void ZELSnippetLabel::drawRect(graphics::Context& context, graphics::Rect) {
    const graphics::Rect b = bounds();
    cairo_t* cr = context.cairoContext();
    PangoContext* pango = graphics::detail::drawingContext(cr);
    PangoLayout* layout = graphics::detail::makeLayout(pango, text_, graphics::Font("Helvetica", 15), b.size.width,
                                                       graphics::LineBreakMode::WordWrap, graphics::TextAlignment::Left);
    PangoAttrList* attributes = pango_attr_list_new();
    const auto [start, end] = boldBytes();
    if (end > start) {
        PangoAttribute* weight = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
        weight->start_index = static_cast<guint>(start), weight->end_index = static_cast<guint>(end);
        // The list takes ownership of the attribute, so it is not freed here; the layout later
        // takes its own reference to the list.
        pango_attr_list_insert(attributes, weight);
        PangoAttribute* black = pango_attr_foreground_new(0, 0, 0);
        black->start_index = static_cast<guint>(start), black->end_index = static_cast<guint>(end);
        pango_attr_list_insert(attributes, black);
    }
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    // A positive height in Pango units limits the wrapped text to the view, and the ellipsis then
    // marks what did not fit.
    pango_layout_set_height(layout, static_cast<int>(b.size.height * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    cairo_save(cr);
    // Grey applies where no foreground attribute is set; the bold range overrides it with black.
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_move_to(cr, b.origin.x, b.origin.y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    g_object_unref(pango);
}

ZELSearchViewCell::ZELSearchViewCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    const graphics::Rect b = contentView().bounds();
    // A content view too small for the inset gives a null rectangle, replaced here by an empty one
    // until layoutSubviews sets the real frame.
    textSnippetLabel_ = std::make_shared<ZELSnippetLabel>(b.inset(8, 8).isNull() ? graphics::Rect() : b.inset(8, 8));
    textSnippetLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    pageIcon_ = std::make_shared<ZELPageIconView>(graphics::Rect(0, 0, 62, 75));
    contentView().addSubview(textSnippetLabel_);
    contentView().addSubview(pageIcon_);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void ZELSearchViewCell::setTextSnippet(const std::string& snippet, ZELTextItem::Range boldRange) {
    textSnippet_ = snippet;
    boldRange_ = boldRange;
    textSnippetLabel_->setText(snippet, boldRange);
}

// Pages count from 0 but are shown from 1: page 0 reads "1".
void ZELSearchViewCell::setPage(unsigned page) {
    page_ = page;
    pageIcon_->setLabel(std::to_string(page + 1));
}

void ZELSearchViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const graphics::Rect b = contentView().bounds();
    // Centred vertically: in a content view 80 high the icon runs from 2.5 to 77.5. The snippet
    // starts at 72, which is 5 + 62 and a gap of 5.
    pageIcon_->setFrame(graphics::Rect(5, b.midY() - 37.5f, 62, 75));
    textSnippetLabel_->setFrame(graphics::Rect(72, 8, b.size.width - 72, b.size.height - 16));
}

// The built-in selection style is off, so the highlight is this background colour alone.
void ZELSearchViewCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    setBackgroundColor(selected ? graphics::Color::rgb(0, 106 / 255.0f, 241 / 255.0f) : graphics::Color::white());
}
