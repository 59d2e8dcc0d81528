/*
 * Shows a rich text in a scroll view and edits it by touch, keys, edit menu and scripts. Changes
 * to the text go to editing_, then set anchor_, then call changed, which drops the Pango layout
 * and measures again; a mere move of the selection goes through selectionMoved and keeps the
 * layout. Measuring, hit testing, the caret and drawing share that one cached layout, so it must
 * be dropped before any of them runs on a changed text. Model offsets and Pango indexes are both
 * bytes of the same UTF-8 text and are passed across unconverted.
 */
#include "components/richtextview/ZELRichTextWebView.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <map>

#include "components/htmltext/ImageData.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Touch.h"
#include "platform/ui/TouchList.h"

namespace richtext {

namespace {

// Pictures are drawn at most this wide, keeping their proportions.
constexpr float kMaxPictureWidth = 512;

// Layout and drawing both size pictures here, so the space kept matches what is drawn. 1024 by 300
// becomes 512 by 150; a picture that didn't decode keeps a 16 by 16 gap.
graphics::Size pictureSize(const graphics::ImagePtr& image) {
    if (!image) return {16, 16};
    graphics::Size size = image->size();
    if (size.width > kMaxPictureWidth) size = {kMaxPictureWidth, size.height * kMaxPictureWidth / size.width};
    return size;
}

// Decoded pictures by data URL, kept while the view lives.
std::map<std::string, graphics::ImagePtr>& pictures() {
    // Static, so one cache serves all views in the process and outlives each of them.
    static std::map<std::string, graphics::ImagePtr> cache;
    return cache;
}

graphics::ImagePtr pictureOf(const std::string& source) {
    auto& cache = pictures();
    if (auto it = cache.find(source); it != cache.end()) return it->second;
    // Emptied as a whole when a new picture arrives while 65 are held; those still in use are
    // decoded again when next asked for.
    if (cache.size() > 64) cache.clear();
    // A null result is stored too, so a source that gives no picture isn't decoded again at each
    // drawing.
    return cache[source] = htmltext::imageFromDataURL(source);
}

// Pasted text as the model keeps it: lines apart by "\n", no other control characters but tabs.
std::string pastedText(std::string_view text) {
    // "a\r\nb\rc" becomes "a\nb\nc": a "\r" and the "\n" right after it make one line end. The
    // unsigned cast below lets UTF-8 bytes through.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out;
}

// Bytes of a multi-byte character all count as word bytes, so a word found with this doesn't start
// or end inside one. Punctuation counts as part of the word.
bool isWordByte(char c) { return c != ' ' && c != '\n' && c != '\t'; }

}  // namespace

// Draws the text, its pictures, the selection and the caret over the whole content size.
class ZELRichTextWebView::Content : public ui::View {
public:
    explicit Content(ZELRichTextWebView* owner) : owner_(owner) {
        setOpaque(false);
        // Takes no touches itself; the owner's touch methods handle them.
        setUserInteractionEnabled(false);
    }
    void drawRect(graphics::Context& context, graphics::Rect) override {
        // The owner clears this pointer when it is destroyed, so a content view that someone still
        // holds draws nothing.
        if (owner_) owner_->draw(context);
    }
    ZELRichTextWebView* owner_;
};

// Content only stores the pointer it is given, so it can be made before the view's own constructor
// body has run.
ZELRichTextWebView::ZELRichTextWebView(graphics::Rect frame)
    : ui::ScrollView(frame), content_(std::make_shared<Content>(this)) {
    setBackgroundColor(graphics::Color::white());
    addSubview(content_);
    registerEditActions();
    updateContentSize();
}

ZELRichTextWebView::~ZELRichTextWebView() {
    // Comes first, as the shared pointer may not be the last one to the content view.
    content_->owner_ = nullptr;
    if (isFirstResponder()) {
        Responder::setFirstResponder(nullptr);
        ui::Keyboard::inputResignedFirstResponder();
    }
    if (layout_) g_object_unref(layout_);
}

// A new editing object also starts with a new selection and an empty undo history. The scroll to
// the top waits until changed has set the new content size.
void ZELRichTextWebView::loadHTMLString(std::string_view html) {
    editing_ = RichTextEditing(RichTextModel::fromHTML(html));
    anchor_ = editing_.selectionStart();
    changed(false);
    setContentOffset(minimumContentOffset());
}

std::string ZELRichTextWebView::evaluateScript(std::string_view script) {
    std::string answer = editing_.evaluateScript(script);
    // Only command scripts can alter text or selection here, so queries leave the layout and the
    // scroll position as they are.
    if (script.find("execCommand") != std::string_view::npos) {
        anchor_ = editing_.selectionStart();
        changed(true);
    }
    if (script.find("focus()") != std::string_view::npos) becomeFirstResponder();
    return answer;
}

// The layout depends on text and attributes but is only checked against the width, so each edit
// has to drop it here. Measuring the content right after builds the new one.
void ZELRichTextWebView::changed(bool reveal) {
    // The edit menu belongs to the text as it was.
    if (reveal) ui::MenuController::sharedMenuController().setMenuVisible(false);
    if (layout_) g_object_unref(layout_);
    layout_ = nullptr;
    updateContentSize();
    if (reveal) scrollCaretToVisible();
}

// start may lie after end, as when dragging backwards; setSelection puts them in order. With
// reveal set, anchor_ must already be right, since it decides which end is scrolled to.
void ZELRichTextWebView::selectionMoved(std::size_t start, std::size_t end, bool reveal) {
    ui::MenuController::sharedMenuController().setMenuVisible(false);
    editing_.setSelection(start, end);
    content_->setNeedsDisplay();
    if (reveal) scrollCaretToVisible();
}

void ZELRichTextWebView::updateContentSize() {
    // At least as high as the view: a text 50 high in a view of 400 gives a content of 400.
    setContentSize({bounds().width(), std::max(bounds().height(), contentHeight())});
    placeContent();
    content_->setNeedsDisplay();
}

void ZELRichTextWebView::placeContent() {
    // The drawing covers what is shown, never the whole text: a long text would need a picture
    // of its whole height.
    const graphics::Rect shown = bounds();
    if (content_->frame() == shown) return;
    // Kept out of any running animation, so the frame matches the bounds at once instead of
    // trailing behind them.
    ui::View::performWithoutAnimation([&] { content_->setFrame(shown); });
    content_->setNeedsDisplay();
}

void ZELRichTextWebView::setKeyboardFrame(graphics::Rect screenFrame) {
    // Kept, because the overlap has to be worked out again whenever the view is laid out. An empty
    // frame means no keyboard and brings the bottom inset back to 0.
    keyboard_ = screenFrame;
    updateKeyboardInset();
    if (!keyboard_.isEmpty()) scrollCaretToVisible();
}

void ZELRichTextWebView::updateKeyboardInset() {
    float covered = 0;
    if (!keyboard_.isEmpty() && window()) {
        const graphics::Rect shown = convertRectToView(bounds(), nullptr);
        // With the view's lower edge at 700 and the keyboard's top at 500, 200 is covered. A
        // keyboard below the view would give a negative value, hence the clamp to 0.
        covered = std::clamp(shown.maxY() - keyboard_.minY(), 0.0f, bounds().height());
    }
    ui::EdgeInsets inset = contentInset();
    // layoutSubviews calls this on each pass, so an unchanged inset must end here without setting
    // anything.
    if (inset.bottom == covered) return;
    inset.bottom = covered;
    setContentInset(inset);
    // A shorter inset may leave the offset past the end.
    const graphics::Point high = maximumContentOffset();
    if (contentOffset().y > high.y) setContentOffset({contentOffset().x, high.y});
}

void ZELRichTextWebView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    updateKeyboardInset();
    // A new width wraps the text anew and so needs a new height; otherwise, as after scrolling,
    // only the drawing area has to follow the bounds.
    if (contentSize().width != bounds().width() || contentSize().height < bounds().height()) updateContentSize();
    else placeContent();
}

PangoLayout* ZELRichTextWebView::layout() const {
    // At least 1, since a view narrower than its two insets would give a negative width, which
    // Pango takes as no wrapping.
    const float width = std::max(1.0f, bounds().width() - 2 * kInset);
    if (layout_ && layoutWidth_ == width) return layout_;
    if (layout_) g_object_unref(layout_);
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    layout_ = pango_layout_new(context);
    // The layout holds its own reference to the context. The font map is Pango's shared default
    // and isn't released here.
    g_object_unref(context);
    layoutWidth_ = width;
    const RichTextModel& model = editing_.model();
    pango_layout_set_text(layout_, model.text().data(), int(model.text().size()));
    pango_layout_set_width(layout_, int(width * PANGO_SCALE));
    // Breaks between words, and inside one only when it is too long for a line.
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    PangoAttrList* attributes = pango_attr_list_new();
    std::size_t at = 0;
    for (const Span& span : model.spans()) {
        // Limits an attribute to the bytes of this span and hands it over; the list owns it from
        // then on.
        const auto add = [&](PangoAttribute* a) {
            a->start_index = guint(at);
            a->end_index = guint(at + span.length);
            pango_attr_list_insert(attributes, a);
        };
        const Attributes& a = span.attributes;
        add(pango_attr_family_new(a.face.empty() ? "Helvetica" : a.face.c_str()));
        // An absolute size is in device units, so the font map's resolution doesn't scale it.
        add(pango_attr_size_new_absolute(int(sizeOf(a) * PANGO_SCALE)));
        if (a.bold) add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        if (a.italic) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
        if (a.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (a.color.size() == 7) {
            const long rgb = std::strtol(a.color.c_str() + 1, nullptr, 16);
            // Times 257 widens 8 bits to 16 so that both ends match: 255 * 257 = 65535 and 0 stays
            // 0.
            add(pango_attr_foreground_new(guint16(((rgb >> 16) & 255) * 257), guint16(((rgb >> 8) & 255) * 257),
                                          guint16((rgb & 255) * 257)));
        }
        if (!span.image.empty()) {
            const graphics::Size size = pictureSize(pictureOf(span.image));
            // The box starts its full height above the baseline and ends on it, so the picture
            // stands on the line like a letter; draw places the picture by the same rule.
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

// The edit menu points at this. Within one line it spans from start to end; over several lines it
// takes the full text width, from the top of the first to the bottom of the last.
graphics::Rect ZELRichTextWebView::selectionRect() const {
    if (editing_.selectionStart() == editing_.selectionEnd()) return caretRect();
    PangoRectangle a{}, b{};
    pango_layout_get_cursor_pos(layout(), int(editing_.selectionStart()), &a, nullptr);
    pango_layout_get_cursor_pos(layout(), int(editing_.selectionEnd()), &b, nullptr);
    const float top = kInset + float(a.y) / PANGO_SCALE, bottom = kInset + float(b.y + b.height) / PANGO_SCALE;
    if (a.y == b.y) {
        const float left = kInset + float(a.x) / PANGO_SCALE, right = kInset + float(b.x) / PANGO_SCALE;
        return {left, top, std::max(2.0f, right - left), std::max(1.0f, bottom - top)};
    }
    return {kInset, top, std::max(1.0f, bounds().width() - 2 * kInset), std::max(1.0f, bottom - top)};
}

std::size_t ZELRichTextWebView::offsetAtPoint(graphics::Point point) const {
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout(), int((point.x - kInset) * PANGO_SCALE), int((point.y - kInset) * PANGO_SCALE), &index,
                             &trailing);
    std::size_t offset = std::size_t(std::max(0, index));
    // Pango answers with the character hit and how many characters to go on when the point is in
    // its far half. These are characters, not bytes, so nextOffset takes the steps.
    for (int i = 0; i < trailing; ++i) offset = editing_.model().nextOffset(offset);
    return std::min(offset, editing_.model().text().size());
}

void ZELRichTextWebView::scrollCaretToVisible() {
    updateKeyboardInset();
    // The end the caret moved to: the selection's end while selecting forwards.
    const bool forwards = editing_.selectionEnd() != anchor_;
    // With the anchor at 5 and the selection 5 to 9, the end at 9 is shown; with the anchor at 9,
    // the start at 5. For a bare caret both are the same place.
    PangoRectangle strong{};
    pango_layout_get_cursor_pos(layout(), int(forwards ? editing_.selectionEnd() : editing_.selectionStart()), &strong, nullptr);
    const float top = kInset + float(strong.y) / PANGO_SCALE;
    const float bottom = top + std::max(1.0f, float(strong.height) / PANGO_SCALE);
    graphics::Point offset = contentOffset();
    const float visible = bounds().height() - contentInset().top - contentInset().bottom;
    // Scrolls just far enough to leave kInset above or below the caret. A caret already in sight
    // leaves the offset alone, apart from the clamp to the scrollable range.
    if (top - kInset < offset.y + contentInset().top) offset.y = top - kInset - contentInset().top;
    else if (bottom + kInset > offset.y + contentInset().top + visible) offset.y = bottom + kInset - contentInset().top - visible;
    const graphics::Point low = minimumContentOffset(), high = maximumContentOffset();
    offset.y = std::clamp(offset.y, low.y, high.y);
    if (offset.y != contentOffset().y) setContentOffset(offset);
}

bool ZELRichTextWebView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    {
        // The guard covers only the base class's switch and is gone before the keyboard hears of
        // the new input below.
        ui::Keyboard::SwitchGuard keep;
        if (!ui::ScrollView::becomeFirstResponder()) return false;
    }
    ui::Keyboard::inputBecameFirstResponder();
    content_->setNeedsDisplay();
    return true;
}

bool ZELRichTextWebView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!ui::ScrollView::resignFirstResponder()) return false;
    ui::Keyboard::inputResignedFirstResponder();
    // Caret and selection are drawn only while focused, so losing focus needs a redraw though the
    // text is the same.
    content_->setNeedsDisplay();
    return true;
}

// --- editing ---

void ZELRichTextWebView::insertText(const std::string& text) {
    // Only a text that is exactly "\r" is turned into a line end; longer texts go in as they are.
    editing_.insertText(text == "\r" ? std::string("\n") : text);
    anchor_ = editing_.selectionStart();
    changed(true);
}

void ZELRichTextWebView::deleteBackward() {
    editing_.deleteBackward();
    // Set before changed, which scrolls to the caret and reads anchor_ for it.
    anchor_ = editing_.selectionStart();
    changed(true);
}

bool ZELRichTextWebView::undoTyping(bool redo) {
    // Goes through the script path so that anchor, layout and scrolling are brought up to date in
    // one place.
    return evaluateScript(redo ? "document.execCommand('redo')" : "document.execCommand('undo')") == "true";
}

void ZELRichTextWebView::copy() {
    // With nothing selected the pasteboard keeps what it holds.
    if (editing_.selectionStart() == editing_.selectionEnd()) return;
    const RichTextModel selected = editing_.selectedText();
    const std::string xhtml = selected.toXHTML();
    // Both forms are stored together: plain text, which leaves pictures out, and XHTML bytes,
    // which paste prefers and reads back with styles and pictures.
    ui::Pasteboard::generalPasteboard().setStringAndData(selected.plainText(),
                                                         {{kRichTextPasteboardType, {xhtml.begin(), xhtml.end()}}});
}

void ZELRichTextWebView::cut() {
    if (editing_.selectionStart() == editing_.selectionEnd()) return;
    copy();
    // An empty model in place of the selection removes it as one undo step.
    editing_.insertModel({});
    anchor_ = editing_.selectionStart();
    changed(true);
}

void ZELRichTextWebView::paste() {
    auto& board = ui::Pasteboard::generalPasteboard();
    if (auto rich = board.dataForPasteboardType(kRichTextPasteboardType)) {
        // Read through the rich-text subset like any other HTML.
        editing_.insertModel(RichTextModel::fromHTML(std::string_view(reinterpret_cast<const char*>(rich->data()), rich->size())));
    } else if (auto text = board.string()) {
        editing_.insertText(pastedText(*text));
    } else {
        return;
    }
    anchor_ = editing_.selectionStart();
    changed(true);
}

bool ZELRichTextWebView::canPerformAction(std::string_view action, ui::Responder* sender) const {
    // Actions not registered on this view are left to the base class; a registered one that no
    // line below names is refused.
    if (!respondsToAction(action)) return ui::ScrollView::canPerformAction(action, sender);
    const bool selected = editing_.selectionStart() != editing_.selectionEnd();
    const std::size_t size = editing_.model().text().size();
    if (action == "cut:" || action == "copy:" || action == "delete:") return selected;
    if (action == "paste:") {
        auto& board = ui::Pasteboard::generalPasteboard();
        return board.hasStrings() || board.containsPasteboardTypes({kRichTextPasteboardType});
    }
    if (action == "select:") return !selected && size > 0;
    if (action == "selectAll:") return size > 0 && editing_.selectionEnd() - editing_.selectionStart() < size;
    return false;
}

void ZELRichTextWebView::registerEditActions() {
    setAction("copy:", [this](ui::Responder*) { copy(); });
    setAction("cut:", [this](ui::Responder*) { cut(); });
    setAction("paste:", [this](ui::Responder*) { paste(); });
    setAction("delete:", [this](ui::Responder*) {
        if (editing_.selectionStart() == editing_.selectionEnd()) return;
        editing_.insertModel({});
        anchor_ = editing_.selectionStart();
        changed(true);
    });
    setAction("select:", [this](ui::Responder*) {
        // The word around (or before) the caret.
        const std::string& text = editing_.model().text();
        // Grows both ways from the selection's start. In "one two", offset 4 gives 4 to 7, "two",
        // and offset 3, just behind a word, gives 0 to 3, "one".
        std::size_t from = editing_.selectionStart(), to = from;
        while (from > 0 && isWordByte(text[from - 1])) --from;
        while (to < text.size() && isWordByte(text[to])) ++to;
        anchor_ = from;
        selectionMoved(from, to, true);
        // Comes after selectionMoved, which hides the menu.
        showEditMenu();
    });
    setAction("selectAll:", [this](ui::Responder*) {
        anchor_ = 0;
        // Doesn't scroll, so the part being read stays in view.
        selectionMoved(0, editing_.model().text().size(), false);
        showEditMenu();
    });
}

void ZELRichTextWebView::showEditMenu() {
    if (!isFirstResponder() || !window()) return;
    auto& menu = ui::MenuController::sharedMenuController();
    menu.setTargetRect(selectionRect(), this);
    menu.setMenuVisible(true, true);
}

bool ZELRichTextWebView::keyPressed(ui::Key key) {
    const RichTextModel& model = editing_.model();
    const bool collapsed = editing_.selectionStart() == editing_.selectionEnd();
    // With a selection, Left goes to its start and Right to its end without a further step.
    std::size_t caret = editing_.selectionStart();
    const float page = std::max(1.0f, bounds().height() - contentInset().bottom - 2 * kInset);
    switch (key) {
    case ui::Key::Left: caret = collapsed ? model.previousOffset(caret) : caret; break;
    case ui::Key::Right: caret = collapsed ? model.nextOffset(caret) : editing_.selectionEnd(); break;
    case ui::Key::Home: caret = 0; break;
    case ui::Key::End: caret = model.text().size(); break;
    case ui::Key::Up:
    case ui::Key::Down:
    case ui::Key::PageUp:
    case ui::Key::PageDown: {
        const graphics::Rect r = caretRect();
        // Up and Down aim 2 units past the caret's edge, enough to land in the next line; the page
        // keys aim a visible height away. The column is taken from the caret each time, not
        // remembered from earlier moves.
        const float step = key == ui::Key::Up || key == ui::Key::Down ? 2.0f : page;
        const bool up = key == ui::Key::Up || key == ui::Key::PageUp;
        caret = offsetAtPoint({r.minX(), up ? r.minY() - step : r.maxY() + step});
        break;
    }
    default: return false;
    }
    anchor_ = caret;
    selectionMoved(caret, caret, true);
    return true;
}

// --- touches ---

void ZELRichTextWebView::touchesBegan(const ui::TouchList& touches, const ui::Event&) {
    if (touches.empty()) return;
    // Focus and caret are noted before the lines below change both; touchesEnded compares against
    // them. npos stands for an existing selection, so a tap on one can't pass for a tap on the
    // caret.
    wasFocused_ = isFirstResponder();
    caretAtTouch_ = editing_.selectionStart() == editing_.selectionEnd() ? editing_.selectionStart() : std::string::npos;
    touchMoved_ = false;
    becomeFirstResponder();
    // The touch has reached the text: until it lifts it selects rather than scrolls.
    selecting_ = true;
    // Both touchesEnded and touchesCancelled must turn this on again, or the view would stop
    // scrolling.
    panGestureRecognizer().setEnabled(false);
    anchor_ = offsetAtPoint((*touches.begin())->locationInView(this));
    selectionMoved(anchor_, anchor_, false);
}

void ZELRichTextWebView::touchesMoved(const ui::TouchList& touches, const ui::Event&) {
    if (touches.empty() || !selecting_) return;
    const std::size_t at = offsetAtPoint((*touches.begin())->locationInView(this));
    // Stays set even if the finger comes back to the anchor, so such a drag isn't taken for a tap.
    if (at != anchor_) touchMoved_ = true;
    selectionMoved(anchor_, at, true);
}

void ZELRichTextWebView::touchesEnded(const ui::TouchList&, const ui::Event&) {
    if (!selecting_) return;
    selecting_ = false;
    panGestureRecognizer().setEnabled(true);
    // A selection made, or a second tap on the caret, brings up the edit menu.
    const bool onCaret = wasFocused_ && !touchMoved_ && editing_.selectionStart() == caretAtTouch_;
    // With the focused caret at 12, a tap that lands on 12 shows the menu, while one on 15 only
    // moves the caret.
    if (editing_.selectionStart() != editing_.selectionEnd() || onCaret) showEditMenu();
}

void ZELRichTextWebView::touchesCancelled(const ui::TouchList&, const ui::Event&) {
    // The selection stays where the touch left it, and no menu is shown.
    selecting_ = false;
    panGestureRecognizer().setEnabled(true);
}

// --- drawing ---

void ZELRichTextWebView::draw(graphics::Context& context) {
    PangoLayout* shown = layout();
    // Drawn in the text's coordinates, of which the content view shows its frame.
    const graphics::Rect visible = content_->frame();
    context.saveGState();
    // With the frame at 300, text at 320 is drawn at 20. Everything below can then use the same
    // coordinates as the layout and the touches.
    context.translateCTM(-visible.minX(), -visible.minY());
    const bool focused = isFirstResponder();
    const bool collapsed = editing_.selectionStart() == editing_.selectionEnd();
    if (focused && !collapsed) {
        // One band per line of the selection, under the text.
        context.setFillColor(graphics::Color::rgb(0.7f, 0.8f, 1.0f));
        PangoRectangle a{}, b{};
        pango_layout_get_cursor_pos(shown, int(editing_.selectionStart()), &a, nullptr);
        pango_layout_get_cursor_pos(shown, int(editing_.selectionEnd()), &b, nullptr);
        const float width = bounds().width() - 2 * kInset;
        const auto x = [](const PangoRectangle& r) { return kInset + float(r.x) / PANGO_SCALE; };
        const auto y = [](const PangoRectangle& r) { return kInset + float(r.y) / PANGO_SCALE; };
        const auto h = [](const PangoRectangle& r) { return float(r.height) / PANGO_SCALE; };
        if (a.y == b.y) {
            context.fillRect({x(a), y(a), x(b) - x(a), h(a)});
        } else {
            // From the start to the right edge, then the full-width lines between, then the last
            // line up to the end. For two adjoining lines the middle band has no height.
            context.fillRect({x(a), y(a), kInset + width - x(a), h(a)});
            context.fillRect({kInset, y(a) + h(a), width, y(b) - y(a) - h(a)});
            context.fillRect({kInset, y(b), x(b) - kInset, h(b)});
        }
    }
    cairo_t* cr = context.cairoContext();
    cairo_save(cr);
    pango_cairo_update_layout(cr, shown);
    // Only the lines in sight, each at its baseline; the pictures where their shapes were laid out.
    std::map<std::size_t, std::string> sources;
    std::size_t at = 0;
    for (const Span& span : editing_.model().spans()) {
        // Keyed by byte offset, so the pictures of a line can be found from the line's own byte
        // range.
        if (!span.image.empty()) sources[at] = span.image;
        at += span.length;
    }
    PangoLayoutIter* iter = pango_layout_get_iter(shown);
    do {
        PangoRectangle line{};
        pango_layout_iter_get_line_extents(iter, nullptr, &line);
        const float top = kInset + float(line.y) / PANGO_SCALE, bottom = top + float(line.height) / PANGO_SCALE;
        // Lines come from top to bottom, so the first one below the visible part ends the loop.
        // The continue after it still moves on, since it jumps to the loop's condition.
        if (top > visible.maxY()) break;
        if (bottom < visible.minY()) continue;
        const int baseline = pango_layout_iter_get_baseline(iter);
        cairo_move_to(cr, kInset + double(line.x) / PANGO_SCALE, kInset + double(baseline) / PANGO_SCALE);
        PangoLayoutLine* shownLine = pango_layout_iter_get_line_readonly(iter);
        pango_cairo_show_layout_line(cr, shownLine);
        // The first picture at or after the line's start; if it lies past the line's end, the line
        // has none.
        const auto first = sources.lower_bound(std::size_t(shownLine->start_index));
        if (first == sources.end() || first->first >= std::size_t(shownLine->start_index + shownLine->length)) continue;
        for (auto it = first; it != sources.end() && it->first < std::size_t(shownLine->start_index + shownLine->length); ++it) {
            auto picture = pictureOf(it->second);
            if (!picture) continue;
            int x = 0;
            // This x counts from the line's own left edge, so line.x is added when drawing.
            pango_layout_line_index_to_x(shownLine, int(it->first), 0, &x);
            const graphics::Size size = pictureSize(picture);
            context.drawImage({kInset + float(line.x + x) / PANGO_SCALE, kInset + float(baseline) / PANGO_SCALE - size.height,
                               size.width, size.height},
                              *picture);
        }
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    cairo_restore(cr);
    // Drawn last, over the text, and only for a bare caret; a selection has its bands instead.
    if (focused && collapsed) {
        context.setFillColor(graphics::Color::rgb(0.26f, 0.42f, 0.95f));
        context.fillRect(caretRect());
    }
    context.restoreGState();
}

}  // namespace richtext
