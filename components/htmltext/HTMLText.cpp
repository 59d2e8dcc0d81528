/*
 * Turns HTML into paragraphs of styled runs straight from the events of libxml2's push parser,
 * without building a tree. A builder keeps a stack of frames: an element copies the frame above it
 * and changes the copy, which is how styles are inherited, and its end pops it. Text and pictures
 * go into a paragraph opened on demand, which blocks, breaks and length limits move to the
 * finished list. Padding collects in one pending sum that the next paragraph takes as its space
 * before, and what is left at the end becomes the trailing space.
 */
#include "components/htmltext/HTMLText.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "components/htmltext/CSSValues.h"
#include "components/htmltext/ImageData.h"

namespace htmltext {

namespace {

// An image run carries this as its text, which gives the layout a byte range to attach the
// picture's shape to.
const char kObjectReplacement[] = "\xEF\xBF\xBC";
constexpr std::size_t kMaxParagraphRuns = 256;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isBlock(std::string_view name) { return name == "p" || name == "div" || name == "body"; }

// Their contents are dropped as well, since the builder counts whatever is nested in them as
// hidden.
bool showsNothing(std::string_view name) {
    return name == "head" || name == "script" || name == "style" || name == "title";
}

// What an open element hands down to its children. The bottom padding is the exception: it belongs
// to the element itself and waits here for its end.
struct Frame {
    std::string name;
    Style style;
    graphics::TextAlignment alignment = graphics::TextAlignment::Left;
    float indentLeft = 0;
    float indentRight = 0;
    float paddingBottom = 0;
    bool inBlock = false;
};

struct Padding {
    float top = 0, right = 0, bottom = 0, left = 0;
};

// Builds paragraphs from the parser's events.
class Builder {
public:
    // The bottom frame has no name and is not popped, so there is a current style even outside all
    // elements.
    explicit Builder(const Style& base) { frames_.push_back(Frame{"", base}); }

    // Each start is recorded in exactly one way, as a hidden element, as one too deep, or as a
    // frame, and end() undoes them by testing in the same order. A new way out of this method
    // needs its counterpart there, or the stack goes out of step.
    void start(std::string_view name, const xmlChar** attributes) {
        if (hidden_ > 0 || showsNothing(name)) {
            // Nested elements count too, so showing resumes at the end of the outermost hidden
            // one.
            ++hidden_;
            return;
        }
        // Elements beyond the depth limit add no frame, so their text takes the style of the
        // deepest frame kept. A break still ends the line.
        if (int(frames_.size()) > kMaxDepth) {
            ++overflow_;
            if (name == "br") lineBreak();
            return;
        }
        Frame frame = frames_.back();
        frame.name = std::string(name);
        frame.paddingBottom = 0;
        // The body closes paragraphs like the other blocks, but text directly inside it does not
        // count as in a block.
        if (name == "p" || name == "div") frame.inBlock = true;
        // The parser gives names and values in turn, ended by a null name. An attribute without a
        // value is found as empty text, while a missing one is nullopt.
        auto attribute = [&](const char* wanted) -> std::optional<std::string_view> {
            for (const xmlChar** a = attributes; a && a[0]; a += 2)
                if (std::strcmp(reinterpret_cast<const char*>(a[0]), wanted) == 0)
                    return a[1] ? std::string_view(reinterpret_cast<const char*>(a[1])) : std::string_view();
            return std::nullopt;
        };
        Style& s = frame.style;
        if (name == "b") s.bold = true;
        if (name == "i") s.italic = true;
        if (name == "u") s.underline = true;
        if (name == "font") {
            if (auto face = attribute("face"); face && !face->empty()) s.fontFamily = css::fontFamily(*face);
            if (auto color = attribute("color"))
                if (auto c = css::color(*color)) s.color = *c;
            if (auto size = attribute("size"))
                if (auto points = css::fontElementSize(*size)) s.fontSize = *points;
        }
        const bool block = isBlock(name);
        Padding padding;
        std::optional<float> width, height;
        if (auto style = attribute("style"))
            applyStyle(*style, frame, block ? &padding : nullptr, width, height);
        if (name == "img") {
            // A size from the style wins over the attribute. Percentages are taken of 0 here, so
            // "50%" gives 0, which image() treats as no size given.
            if (!width)
                if (auto w = attribute("width")) width = css::length(*w, s.fontSize, 0);
            if (!height)
                if (auto h = attribute("height")) height = css::length(*h, s.fontSize, 0);
            image(attribute("src").value_or(""), width, height, s);
        }
        if (name == "br") lineBreak();
        if (block) {
            // The paragraph before the block has to be closed before the new padding is added, or
            // a paragraph still open would not be separated from it.
            closeParagraph();
            pendingSpace_ += padding.top;
            frame.indentLeft += padding.left;
            frame.indentRight += padding.right;
            frame.paddingBottom = padding.bottom;
        }
        frames_.push_back(std::move(frame));
    }

    void end() {
        if (hidden_ > 0) {
            --hidden_;
            return;
        }
        if (overflow_ > 0) {
            --overflow_;
            return;
        }
        // Keeps the bottom frame in place if an end comes without a start.
        if (frames_.size() <= 1) return;
        if (isBlock(frames_.back().name)) {
            closeParagraph();
            // Paddings add up and do not merge: a bottom of 10 followed by a top of 5 puts 15
            // between the paragraphs.
            pendingSpace_ += frames_.back().paddingBottom;
        }
        frames_.pop_back();
    }

    // Collapses runs of blanks to one space and drops those at the start of a line. The two flags
    // outlive the call, so blanks split by a tag still count once: "a <b> b</b>" gives "a " and
    // "b". A non-breaking space is none of these characters and is kept.
    void characters(std::string_view text) {
        if (hidden_ > 0) return;
        std::string& collapsed = collapsed_;  // reused: no allocation per piece of text
        collapsed.clear();
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                if (!atLineStart_ && !lastWasSpace_) collapsed += ' ';
                lastWasSpace_ = true;
            } else {
                collapsed += c;
                lastWasSpace_ = false;
                atLineStart_ = false;
            }
        }
        append(collapsed, frames_.back().style);
    }

    // To be called once, after the last event, as it moves the paragraphs out. Padding that no
    // paragraph has taken becomes the trailing space.
    void finish(std::vector<Paragraph>& paragraphs, float& trailing) {
        closeParagraph();
        paragraphs = std::move(paragraphs_);
        trailing = pendingSpace_;
    }

private:
    // The padding is null for elements that are not blocks, which makes them ignore text-align and
    // padding. Unknown properties are skipped, and most unreadable values leave the inherited one
    // standing.
    void applyStyle(std::string_view style, Frame& frame, Padding* padding, std::optional<float>& width,
                    std::optional<float>& height) {
        Style& s = frame.style;
        // Taken before the first pass changes the size, so that every font size in the
        // declarations is relative to the parent and not to one another.
        const float parentSize = s.fontSize;
        auto declarations = css::declarations(style);
        // The size first: em and % lengths of the other properties are of the element's own size.
        for (const auto& [property, value] : declarations) {
            if (property == "font-size") {
                if (auto size = css::fontSize(value, parentSize)) s.fontSize = *size;
            } else if (property == "font") {
                font(value, s, parentSize);
            }
        }
        for (const auto& [property, value] : declarations) {
            std::string v = lower(value);
            if (property == "font-family") {
                if (!value.empty()) s.fontFamily = css::fontFamily(value);
            } else if (property == "font-weight") {
                // Numeric weights are bold from 600 up. The search for other characters is needed
                // because css::length would also accept a unit, as in "700px".
                if (v == "bold" || v == "bolder") s.bold = true;
                else if (v == "normal" || v == "lighter") s.bold = false;
                else if (auto weight = css::length(v, 0, 0); weight && v.find_first_not_of("0123456789") == std::string::npos)
                    s.bold = *weight >= 600;
            } else if (property == "font-style") {
                if (v == "italic" || v == "oblique") s.italic = true;
                else if (v == "normal") s.italic = false;
            } else if (property == "color") {
                if (auto c = css::color(v)) s.color = *c;
            } else if (property == "text-decoration" || property == "text-decoration-line") {
                // Decorations are added and not taken away, so "none" on a child leaves the
                // underline it inherits.
                if (v.find("underline") != std::string::npos) s.underline = true;
                if (v.find("line-through") != std::string::npos) s.lineThrough = true;
            } else if (property == "vertical-align") {
                // The shift adds to the inherited one, so nested elements climb further. At a size
                // of 12, "super" raises by 4 and "sub" lowers by 2.4.
                if (v == "super") s.rise += s.fontSize / 3;
                else if (v == "sub") s.rise -= s.fontSize / 5;
                else if (auto shift = css::length(v, s.fontSize, s.fontSize * 1.2f)) s.rise += std::clamp(*shift, -1000.0f, 1000.0f);
            } else if (property == "text-align" && padding) {
                if (v == "center") frame.alignment = graphics::TextAlignment::Center;
                else if (v == "right" || v == "end") frame.alignment = graphics::TextAlignment::Right;
                else if (v == "left" || v == "start" || v == "justify") frame.alignment = graphics::TextAlignment::Left;
            } else if (property.rfind("padding", 0) == 0 && padding) {
                applyPadding(property, v, s.fontSize, *padding);
            } else if (property == "width") {
                width = css::length(v, s.fontSize, 0);
            } else if (property == "height") {
                height = css::length(v, s.fontSize, 0);
            }
        }
    }

    // "font: [style] [weight] size[/line-height] family, ..."
    static void font(std::string_view value, Style& s, float parentSize) {
        // Words are read until one is a size, and the rest of the text is then the family list:
        // "italic bold 12px/14px Arial" sets italic, bold, 12 and Arial, with the line height cut
        // off. The listed weights are tested before the size, or "700" would be taken for one.
        std::string v(value);
        std::size_t i = 0;
        while (i < v.size()) {
            while (i < v.size() && v[i] == ' ') ++i;
            std::size_t end = v.find(' ', i);
            std::string token = lower(v.substr(i, end == std::string::npos ? std::string::npos : end - i));
            if (token.empty()) break;
            if (token == "italic" || token == "oblique") s.italic = true;
            else if (token == "bold" || token == "bolder" || token == "700" || token == "800" || token == "900") s.bold = true;
            else if (auto size = css::fontSize(token.substr(0, token.find('/')), parentSize)) {
                s.fontSize = *size;
                if (end != std::string::npos) {
                    std::string family = v.substr(end + 1);
                    if (!family.empty()) s.fontFamily = css::fontFamily(family);
                }
                return;
            }
            if (end == std::string::npos) break;
            i = end + 1;
        }
    }

    static void applyPadding(const std::string& property, std::string_view value, float fontSize, Padding& p) {
        // Unreadable and negative paddings become 0, and large ones stop at 10,000.
        auto len = [&](std::string_view t) { return std::clamp(css::length(t, fontSize, 0).value_or(0), 0.0f, 10000.0f); };
        if (property == "padding") {
            std::vector<float> n;
            std::string v(value);
            for (std::size_t i = 0; i < v.size() && n.size() < 4;) {
                std::size_t end = v.find(' ', i);
                std::string token = v.substr(i, end == std::string::npos ? std::string::npos : end - i);
                if (!token.empty()) n.push_back(len(token));
                if (end == std::string::npos) break;
                i = end + 1;
            }
            // An empty value leaves the padding set by earlier declarations.
            if (n.empty()) return;
            p.top = n[0];
            // Missing sides copy others: "10 20" gives 10 above and below and 20 at both sides,
            // and with three values the left copies the right.
            p.right = n.size() > 1 ? n[1] : n[0];
            p.bottom = n.size() > 2 ? n[2] : n[0];
            p.left = n.size() > 3 ? n[3] : p.right;
        } else if (property == "padding-top") p.top = len(value);
        else if (property == "padding-right") p.right = len(value);
        else if (property == "padding-bottom") p.bottom = len(value);
        else if (property == "padding-left") p.left = len(value);
    }

    // Gives the open paragraph, opening one if needed. Alignment, indents and line style are taken
    // from the innermost frame at that moment, so later frames do not alter a paragraph already
    // begun.
    Paragraph& paragraph() {
        if (!open_) {
            current_ = Paragraph{};
            const Frame& top = frames_.back();
            current_.alignment = top.alignment;
            current_.indentLeft = top.indentLeft;
            current_.indentRight = top.indentRight;
            current_.spaceBefore = pendingSpace_;
            current_.lineStyle = top.style;
            current_.inBlock = top.inBlock;
            // Spent by this paragraph; left standing it would be added again before the next one.
            pendingSpace_ = 0;
            open_ = true;
            bytes_ = 0;
        }
        return current_;
    }

    // Very long paragraphs go on in new ones, so that no layout grows past a bound (pango's
    // time grows faster than the length of a paragraph and the number of its styles).
    void continueIfLong() {
        // Tested before a piece is added and pieces are not cut, so a paragraph can pass the byte
        // limit by its last piece. The space flags are left alone because the text goes on in the
        // middle of a line.
        if (!open_ || (current_.runs.size() < kMaxParagraphRuns && bytes_ < kMaxParagraphBytes)) return;
        paragraphs_.push_back(std::move(current_));
        open_ = false;
    }

    void append(std::string_view text, const Style& style) {
        if (text.empty()) return;
        continueIfLong();
        Paragraph& p = paragraph();
        bytes_ += text.size();
        // Equal neighbours are merged, which keeps the number of runs, and so of layout
        // attributes, low. Text is not added to an image run, whose text must stay the placeholder
        // alone.
        if (!p.runs.empty() && !p.runs.back().image && p.runs.back().style == style)
            p.runs.back().text += text;
        else
            p.runs.push_back(Run{std::string(text), style, nullptr, {}});
    }

    // Ends the line: what follows is a new paragraph of the same block. A line left empty by a
    // break alone is kept (one empty line); the one after a block's last break is not.
    void lineBreak() {
        Paragraph& p = paragraph();
        // An empty line has no run to give it a height, so it takes the style in force at the
        // break.
        if (p.runs.empty()) p.lineStyle = frames_.back().style;
        trimTrailingSpace(p);
        p.endsWithLineBreak = true;
        paragraphs_.push_back(std::move(p));
        open_ = false;
        // The next line is opened at once, so that a second break finds an empty paragraph to
        // keep: "a<br><br>b" gives "a", an empty line and "b".
        paragraph();
        atLineStart_ = true;
        lastWasSpace_ = true;
    }

    void image(std::string_view src, std::optional<float> width, std::optional<float> height, const Style& style) {
        graphics::ImagePtr picture = imageFromDataURL(src);
        // A source that yields no picture adds nothing, not even a placeholder.
        if (!picture) return;
        graphics::Size natural = picture->size();
        if (natural.width <= 0 || natural.height <= 0) return;
        // Zero, negative and enormous sizes count as not given.
        auto usable = [](std::optional<float> v) { return v && *v > 0 && *v <= 100000; };
        graphics::Size size = natural;
        // One given side scales the other in proportion: a picture of 200 by 100 with a width of
        // 50 becomes 50 by 25.
        if (usable(width) && usable(height)) size = {*width, *height};
        else if (usable(width)) size = {*width, natural.height * *width / natural.width};
        else if (usable(height)) size = {natural.width * *height / natural.height, *height};
        // Tested again, since the side worked out from the proportion can go out of range where
        // the given one did not.
        if (!(size.width > 0 && size.height > 0 && size.width <= 100000 && size.height <= 100000)) return;
        continueIfLong();
        paragraph().runs.push_back(Run{kObjectReplacement, style, picture, size, std::string(src)});
        // A picture counts as ink, so a blank after it is kept.
        atLineStart_ = false;
        lastWasSpace_ = false;
    }

    static void trimTrailingSpace(Paragraph& p) {
        // A run left empty is removed and the search goes on in the run before it. Pictures end
        // the search.
        while (!p.runs.empty() && !p.runs.back().image && !p.runs.back().text.empty() && p.runs.back().text.back() == ' ') {
            p.runs.back().text.pop_back();
            if (p.runs.back().text.empty()) p.runs.pop_back();
        }
    }

    void closeParagraph() {
        // Set even when no paragraph is open, so that blanks between blocks do not open one.
        atLineStart_ = true;
        lastWasSpace_ = true;
        if (!open_) return;
        open_ = false;
        trimTrailingSpace(current_);
        if (current_.runs.empty()) {
            // Left open by a break: that break was the block's last, so the line it ended ends there.
            if (!paragraphs_.empty()) paragraphs_.back().endsWithLineBreak = false;
            // The space this paragraph had taken goes back to the sum, so dropping it loses no
            // padding.
            pendingSpace_ += current_.spaceBefore;
            return;
        }
        paragraphs_.push_back(std::move(current_));
    }

    // Innermost element last, and at least the bottom frame present.
    std::vector<Frame> frames_;
    std::vector<Paragraph> paragraphs_;
    // Has meaning while open_ is true; after a move its contents are not to be read.
    Paragraph current_;
    bool open_ = false;
    std::size_t bytes_ = 0;
    bool atLineStart_ = true;
    bool lastWasSpace_ = true;
    // Space waiting for the next paragraph to open.
    float pendingSpace_ = 0;
    int hidden_ = 0;
    int overflow_ = 0;
    std::string collapsed_;
};

void onStart(void* context, const xmlChar* name, const xmlChar** attributes) {
    if (!name) return;
    static_cast<Builder*>(context)->start(lower(reinterpret_cast<const char*>(name)), attributes);
}

// The name is not compared, as the builder relies on the parser sending one end for each start, in
// nested order.
void onEnd(void* context, const xmlChar*) { static_cast<Builder*>(context)->end(); }

void onCharacters(void* context, const xmlChar* text, int length) {
    if (text && length > 0) static_cast<Builder*>(context)->characters({reinterpret_cast<const char*>(text), std::size_t(length)});
}

// Takes the parser's warnings and errors and drops them; malformed pages are parsed as far as they
// go.
void quiet(void*, const char*, ...) {}

}  // namespace

// The byte offsets in this text are the ones the layout's attributes use, so the runs must be
// joined in order with nothing between them.
std::string Paragraph::text() const {
    std::string out;
    for (const Run& run : runs) out += run.text;
    return out;
}

// Feeds the page to the parser and collects what the builder made of it. Empty input, or a parser
// that cannot be created, gives an empty text.
AttributedText AttributedText::fromHTML(std::string_view html, const Style& base) {
    AttributedText result;
    if (html.empty()) return result;
    // Sets up the library's global state once, even if several threads make their first call
    // together.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });

    htmlSAXHandler sax;
    // Callbacks left null are skipped by the parser, so comments and the like have no effect.
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = onStart;
    sax.endElement = onEnd;
    sax.characters = onCharacters;
    // Blanks between elements may arrive here, and they matter: without them "<b>a</b> <i>b</i>"
    // could lose its space.
    sax.ignorableWhitespace = onCharacters;
    sax.cdataBlock = onCharacters;
    sax.warning = quiet;
    sax.error = quiet;
    Builder builder(base);
    htmlParserCtxtPtr parser = htmlCreatePushParserCtxt(&sax, &builder, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
    if (!parser) return result;
    htmlCtxtUseOptions(parser, HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                   HTML_PARSE_NODEFDTD);
    // Fed in pieces an int can count.
    constexpr std::size_t kChunk = 1 << 20;
    for (std::size_t at = 0; at < html.size(); at += kChunk) {
        std::size_t n = std::min(kChunk, html.size() - at);
        htmlParseChunk(parser, html.data() + at, int(n), 0);
    }
    // The closing call makes the parser send what it still holds, including the ends of open
    // elements, so it has to come before finish().
    htmlParseChunk(parser, nullptr, 0, 1);
    htmlFreeParserCtxt(parser);
    builder.finish(result.paragraphs_, result.trailingSpace_);
    return result;
}

std::string AttributedText::string() const {
    std::string out;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i) {
        if (i) out += '\n';
        out += paragraphs_[i].text();
    }
    return out;
}

}  // namespace htmltext
