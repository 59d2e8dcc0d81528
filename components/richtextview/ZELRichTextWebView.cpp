#include "components/richtextview/ZELRichTextWebView.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <map>

#include "components/htmltext/ImageData.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Touch.h"
#include "platform/ui/TouchList.h"

namespace richtext {

namespace {

constexpr float kSizes[] = {10, 13, 16, 18, 24, 32, 48};
// Pictures are drawn at most this wide, keeping their proportions.
constexpr float kMaxPictureWidth = 512;

graphics::Size pictureSize(const graphics::ImagePtr& image) {
    if (!image) return {16, 16};
    graphics::Size size = image->size();
    if (size.width > kMaxPictureWidth) size = {kMaxPictureWidth, size.height * kMaxPictureWidth / size.width};
    return size;
}

// Decoded pictures by data URL, kept while the view lives.
std::map<std::string, graphics::ImagePtr>& pictures() {
    static std::map<std::string, graphics::ImagePtr> cache;
    return cache;
}

graphics::ImagePtr pictureOf(const std::string& source) {
    auto& cache = pictures();
    if (auto it = cache.find(source); it != cache.end()) return it->second;
    if (cache.size() > 64) cache.clear();
    return cache[source] = htmltext::imageFromDataURL(source);
}

}  // namespace

ZELRichTextWebView::ZELRichTextWebView(graphics::Rect frame) : ui::View(frame) {
    setBackgroundColor(graphics::Color::white());
}

ZELRichTextWebView::~ZELRichTextWebView() {
    if (layout_) g_object_unref(layout_);
}

void ZELRichTextWebView::loadHTMLString(std::string_view html) {
    editing_ = RichTextEditing(RichTextModel::fromHTML(html));
    anchor_ = editing_.selectionStart();
    changed();
}

std::string ZELRichTextWebView::evaluateScript(std::string_view script) {
    std::string answer = editing_.evaluateScript(script);
    if (script.find("execCommand") != std::string_view::npos) changed();
    if (script.find("focus()") != std::string_view::npos) becomeFirstResponder();
    return answer;
}

void ZELRichTextWebView::changed() {
    if (layout_) g_object_unref(layout_);
    layout_ = nullptr;
    setNeedsDisplay();
}

PangoLayout* ZELRichTextWebView::layout() const {
    const float width = std::max(1.0f, bounds().width() - 2 * kInset);
    if (layout_ && layoutWidth_ == width) return layout_;
    if (layout_) g_object_unref(layout_);
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    layout_ = pango_layout_new(context);
    g_object_unref(context);
    layoutWidth_ = width;
    const RichTextModel& model = editing_.model();
    pango_layout_set_text(layout_, model.text().data(), int(model.text().size()));
    pango_layout_set_width(layout_, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    PangoAttrList* attributes = pango_attr_list_new();
    std::size_t at = 0;
    for (const Span& span : model.spans()) {
        const auto add = [&](PangoAttribute* a) {
            a->start_index = guint(at);
            a->end_index = guint(at + span.length);
            pango_attr_list_insert(attributes, a);
        };
        const Attributes& a = span.attributes;
        add(pango_attr_family_new(a.face.empty() ? "Helvetica" : a.face.c_str()));
        add(pango_attr_size_new_absolute(int(kSizes[std::clamp(a.size, 1, 7) - 1] * PANGO_SCALE)));
        if (a.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        if (a.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
        if (a.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (a.color.size() == 7) {
            const long rgb = std::strtol(a.color.c_str() + 1, nullptr, 16);
            add(pango_attr_foreground_new(guint16(((rgb >> 16) & 255) * 257), guint16(((rgb >> 8) & 255) * 257),
                                          guint16((rgb & 255) * 257)));
        }
        if (!span.image.empty()) {
            const graphics::Size size = pictureSize(pictureOf(span.image));
            PangoRectangle box{0, -int(size.height * PANGO_SCALE), int(size.width * PANGO_SCALE), int(size.height * PANGO_SCALE)};
            add(pango_attr_shape_new(&box, &box));
        }
        at += span.length;
    }
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);
    return layout_;
}

float ZELRichTextWebView::contentHeight() const {
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout(), &w, &h);
    return float(h) + 2 * kInset;
}

graphics::Rect ZELRichTextWebView::caretRect() const {
    PangoRectangle strong{};
    pango_layout_get_cursor_pos(layout(), int(editing_.selectionStart()), &strong, nullptr);
    return {kInset + float(strong.x) / PANGO_SCALE, kInset + float(strong.y) / PANGO_SCALE, 2,
            std::max(1.0f, float(strong.height) / PANGO_SCALE)};
}

std::size_t ZELRichTextWebView::offsetAtPoint(graphics::Point point) const {
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout(), int((point.x - kInset) * PANGO_SCALE), int((point.y - kInset) * PANGO_SCALE), &index,
                             &trailing);
    std::size_t offset = std::size_t(std::max(0, index));
    for (int i = 0; i < trailing; ++i) offset = editing_.model().nextOffset(offset);
    return std::min(offset, editing_.model().text().size());
}

bool ZELRichTextWebView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    {
        ui::Keyboard::SwitchGuard keep;
        if (!ui::View::becomeFirstResponder()) return false;
    }
    ui::Keyboard::inputBecameFirstResponder();
    setNeedsDisplay();
    return true;
}

bool ZELRichTextWebView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!ui::View::resignFirstResponder()) return false;
    ui::Keyboard::inputResignedFirstResponder();
    setNeedsDisplay();
    return true;
}

void ZELRichTextWebView::insertText(const std::string& text) {
    editing_.insertText(text);
    anchor_ = editing_.selectionStart();
    changed();
}

void ZELRichTextWebView::deleteBackward() {
    editing_.deleteBackward();
    anchor_ = editing_.selectionStart();
    changed();
}

bool ZELRichTextWebView::keyPressed(ui::Key key) {
    const RichTextModel& model = editing_.model();
    std::size_t caret = editing_.selectionStart();
    switch (key) {
    case ui::Key::Left: caret = editing_.selectionStart() == editing_.selectionEnd() ? model.previousOffset(caret) : caret; break;
    case ui::Key::Right:
        caret = editing_.selectionStart() == editing_.selectionEnd() ? model.nextOffset(caret) : editing_.selectionEnd();
        break;
    case ui::Key::Home: caret = 0; break;
    case ui::Key::End: caret = model.text().size(); break;
    case ui::Key::Up:
    case ui::Key::Down: {
        const graphics::Rect r = caretRect();
        caret = offsetAtPoint({r.minX(), key == ui::Key::Up ? r.minY() - 2 : r.maxY() + 2});
        break;
    }
    default: return false;
    }
    editing_.setSelection(caret, caret);
    anchor_ = caret;
    setNeedsDisplay();
    return true;
}

void ZELRichTextWebView::touchesBegan(const ui::TouchList& touches, const ui::Event&) {
    if (touches.empty()) return;
    becomeFirstResponder();
    anchor_ = offsetAtPoint((*touches.begin())->locationInView(this));
    editing_.setSelection(anchor_, anchor_);
    setNeedsDisplay();
}

void ZELRichTextWebView::touchesMoved(const ui::TouchList& touches, const ui::Event&) {
    if (touches.empty()) return;
    editing_.setSelection(anchor_, offsetAtPoint((*touches.begin())->locationInView(this)));
    setNeedsDisplay();
}

void ZELRichTextWebView::drawRect(graphics::Context& context, graphics::Rect) {
    PangoLayout* shown = layout();
    cairo_t* cr = context.cairoContext();
    cairo_save(cr);
    cairo_move_to(cr, kInset, kInset);
    pango_cairo_update_layout(cr, shown);
    pango_cairo_show_layout(cr, shown);
    // Pictures where their shapes were laid out.
    PangoLayoutIter* iter = pango_layout_get_iter(shown);
    std::size_t at = 0;
    std::map<std::size_t, std::string> sources;
    for (const Span& span : editing_.model().spans()) {
        if (!span.image.empty()) sources[at] = span.image;
        at += span.length;
    }
    if (!sources.empty()) {
        do {
            const int index = pango_layout_iter_get_index(iter);
            if (auto it = sources.find(std::size_t(index)); it != sources.end()) {
                PangoRectangle logical{};
                pango_layout_iter_get_char_extents(iter, &logical);
                if (auto picture = pictureOf(it->second)) {
                    const graphics::Size size = pictureSize(picture);
                    const int baseline = pango_layout_iter_get_baseline(iter);
                    context.drawImage({kInset + float(logical.x) / PANGO_SCALE,
                                                 kInset + float(baseline) / PANGO_SCALE - size.height, size.width, size.height}, *picture);
                }
            }
        } while (pango_layout_iter_next_char(iter));
    }
    pango_layout_iter_free(iter);
    cairo_restore(cr);
    if (isFirstResponder()) {
        context.setFillColor(graphics::Color::rgb(0.2f, 0.4f, 1.0f, editing_.selectionStart() == editing_.selectionEnd() ? 1 : 0.25f));
        if (editing_.selectionStart() == editing_.selectionEnd()) {
            context.fillRect(caretRect());
        } else {
            PangoRectangle a{}, b{};
            pango_layout_get_cursor_pos(shown, int(editing_.selectionStart()), &a, nullptr);
            pango_layout_get_cursor_pos(shown, int(editing_.selectionEnd()), &b, nullptr);
            const float top = kInset + float(a.y) / PANGO_SCALE, bottom = kInset + float(b.y + b.height) / PANGO_SCALE;
            context.fillRect({kInset, top, bounds().width() - 2 * kInset, std::max(1.0f, bottom - top)});
        }
    }
}

}  // namespace richtext
