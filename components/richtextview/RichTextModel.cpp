/*
 * Keeps a text as one UTF-8 string beside a list of spans, whose lengths add up to the string's
 * size, and break flags for its "\n"s, and converts that form from HTML and to XHTML. An edit has
 * to change string, spans and flags together, so edits follow one order: snapshot, split at the
 * edges, change, merge, record. Splitting makes the edges fall between spans, merging joins equal
 * neighbours again, and recording puts the snapshot on the undo stack. Undo and redo swap whole
 * states rather than replay edits.
 */
#include "components/richtextview/RichTextModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "components/htmltext/HTMLText.h"

namespace richtext {

namespace {

// Three bytes, so a picture's span is 3 long and the character steps below cross it in one move.
constexpr std::string_view kObject = "\xEF\xBF\xBC";  // U+FFFC
constexpr std::size_t kUndoDepth = 100;
// Unstyled text is read in a face, size and colour no HTML can name, so that every style the HTML
// states is told from none.
constexpr float kUnstatedSize = 16 + 1.0f / 1024;
constexpr graphics::RGBA kUnstatedColor{0, 0, 0, 0};

// A size as CSS points: at most two decimals, no trailing zeros.
std::string pointsText(float points) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(points));
    // "12.50" becomes "12.5pt" and "100.00" becomes "100pt": the point stops the loop before it
    // can eat zeros of the whole part.
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out + "pt";
}

// Serves both text and attribute values, hence the quotes. A "\n" falls under the dropped control
// characters, so callers cut the text into lines first. The c >= 0 test keeps UTF-8 bytes, which
// are negative where char is signed.
void escapeInto(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') out += "&#160;", ++i;
        else if (c == '\r' || (c >= 0 && c < 0x20 && c != '\t')) continue;  // not allowed in XML
        else out += c;
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast matters: tolower is undefined for negative values, which bytes above 0x7F may be.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// UTF-8 bytes after a character's first have the form 10xxxxxx.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// A tie goes to the smaller step, as only a strictly shorter distance wins: 17 is 1 away from both
// 16 and 18 and gives 3.
int stepOfSize(float size) {
    int best = 3;
    float distance = 1e9f;
    for (int i = 0; i < 7; ++i)
        if (std::fabs(kStepSizes[i] - size) < distance) distance = std::fabs(kStepSizes[i] - size), best = i + 1;
    return best;
}

// The clamp keeps the table index valid for a size outside 1 to 7: 0 reads as 1 and 9 as 7.
float sizeOf(const Attributes& a) { return a.points > 0 ? a.points : kStepSizes[std::clamp(a.size, 1, 7) - 1]; }

std::string hexColor(float red, float green, float blue) {
    // Non-finite parts count as 0 and the rest are clamped, so each gives two digits and the text
    // fits its 8 bytes. 0.5 * 255 = 127.5 rounds to 128, written "80".
    auto byte = [](float v) { return int(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(red), byte(green), byte(blue));
    return text;
}

RichTextModel RichTextModel::fromHTML(std::string_view html) {
    // These base values come back unchanged on runs the HTML leaves unstyled, and the comparisons
    // further down turn them into default attributes.
    htmltext::Style base;
    base.fontFamily.clear();
    base.fontSize = kUnstatedSize;
    base.color = kUnstatedColor;
    // Inside a body, text that leads is not put in a paragraph the parser makes up.
    const bool hasBody = lower(html.substr(0, 1 << 20)).find("<body") != std::string::npos;
    const auto parsed = htmltext::AttributedText::fromHTML(hasBody ? std::string(html) : "<body>" + std::string(html) + "</body>", base);
    RichTextModel model;
    // Sized once, and runs of equal attributes joined as they come (what merge would do).
    std::size_t runs = 0, bytes = 0;
    // One extra span and one extra byte per paragraph leave room for the "\n" between paragraphs.
    for (const auto& paragraph : parsed.paragraphs()) {
        runs += paragraph.runs.size() + 1;
        bytes += 1;
        for (const auto& run : paragraph.runs) bytes += run.image ? kObject.size() : run.text.size();
    }
    model.spans_.reserve(runs);
    model.text_.reserve(bytes);
    // Pictures are not joined even when their attributes match, since a span names one picture.
    // The length is set here from the text, so callers leave it at 0.
    auto add = [&model](Span&& span, std::string_view text) {
        model.text_.append(text);
        if (!model.spans_.empty() && span.image.empty() && model.spans_.back().image.empty() &&
            model.spans_.back().attributes == span.attributes) {
            model.spans_.back().length += text.size();
            return;
        }
        span.length = text.size();
        model.spans_.push_back(std::move(span));
    };
    // Remembers the last colour converted, so neighbouring runs of one colour format it once. An
    // empty lastHex means nothing has been converted yet.
    graphics::RGBA lastColor{0, 0, 0, 1};
    std::string lastHex;
    const htmltext::Paragraph* previous = nullptr;
    for (const auto& paragraph : parsed.paragraphs()) {
        // The separator goes in front of each paragraph but the first, so three paragraphs give
        // two "\n"s and two flags. The flag comes from the paragraph that the "\n" ends, not the
        // one it starts.
        if (previous) {
            add(Span{}, "\n");
            model.lineBreaks_.push_back(previous->endsWithLineBreak);
        }
        previous = &paragraph;
        if (paragraph.inBlock) model.paragraphs_ = true;
        for (const auto& run : paragraph.runs) {
            if (!run.image && run.text.empty()) continue;
            Span span;
            span.attributes.bold = run.style.bold;
            span.attributes.italic = run.style.italic;
            span.attributes.underline = run.style.underline;
            // The nearest step is stored along with the exact size, so size is meaningful even
            // when points decides what is shown.
            if (run.style.fontSize != base.fontSize) {
                span.attributes.points = run.style.fontSize;
                span.attributes.size = stepOfSize(run.style.fontSize);
            }
            span.attributes.face = run.style.fontFamily;
            const auto& c = run.style.color;
            if (!(c == kUnstatedColor)) {
                if (lastHex.empty() || !(c == lastColor)) lastColor = c, lastHex = hexColor(c.red, c.green, c.blue);
                span.attributes.color = lastHex;
            }
            if (run.image) {
                span.image = run.source;
                add(std::move(span), kObject);
            } else {
                add(std::move(span), run.text);
            }
        }
    }
    return model;
}

// Walks the spans and cuts each at its "\n"s. "a\nb" gives "<p>a</p><p>b</p>" when paragraphs are
// written and the "\n" ends one, else "a<br/>b".
std::string RichTextModel::toXHTML() const {
    std::string out;
    if (text_.empty()) return out;
    // Paragraphs as <p> elements, an empty one holding a break so that it keeps its line.
    bool lineOpen = false;
    // Counts "\n"s across all spans, since lineBreaks_ is indexed by their place in the whole
    // text.
    std::size_t newline = 0;
    auto openLine = [&] {
        if (paragraphs_ && !lineOpen) out += "<p>";
        lineOpen = true;
    };
    // A line break leaves the paragraph open for the next line; a paragraph's end closes it, first
    // opening one with a break if the line was empty. A "\n" without a flag counts as a
    // paragraph's end.
    auto endLine = [&] {
        const bool lineBreak = newline < lineBreaks_.size() && lineBreaks_[newline];
        ++newline;
        if (!paragraphs_ || lineBreak) {
            openLine();
            out += "<br/>";
            return;
        }
        if (!lineOpen) out += "<p><br/>";
        out += "</p>";
        lineOpen = false;
    };
    std::size_t at = 0;
    for (const Span& span : spans_) {
        const std::string_view piece(text_.data() + at, span.length);
        at += span.length;
        const Attributes& a = span.attributes;
        // Opening tags are appended and closing tags put in front, so they nest: "<b><i>" is
        // matched by "</i></b>".
        std::string open, close;
        if (!a.face.empty() || !a.color.empty() || a.size != 3 || a.points > 0) {
            open += "<font";
            if (!a.face.empty()) open += " face=\"", escapeInto(open, a.face), open += "\"";
            if (!a.color.empty()) open += " color=\"", escapeInto(open, a.color), open += "\"";
            if (a.points > 0) open += " style=\"font-size:" + pointsText(a.points) + "\"";
            else if (a.size != 3) open += " size=\"" + std::to_string(a.size) + "\"";
            open += ">";
            close = "</font>" + close;
        }
        if (a.bold) open += "<b>", close = "</b>" + close;
        if (a.italic) open += "<i>", close = "</i>" + close;
        if (a.underline) open += "<u>", close = "</u>" + close;
        if (!span.image.empty()) {
            openLine();
            out += open + "<img src=\"";
            escapeInto(out, span.image);
            out += "\"/>" + close;
            continue;
        }
        // Style elements inside the lines, never across a line's end.
        std::size_t from = 0;
        while (from <= piece.size()) {
            // For a span ending in "\n" the last round starts at piece.size(), finds an empty line
            // and leaves without writing tags.
            const std::size_t end = piece.find('\n', from);
            const std::string_view line = piece.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
            if (!line.empty()) {
                openLine();
                out += open;
                escapeInto(out, line);
                out += close;
            }
            if (end == std::string_view::npos) break;
            endLine();
            from = end + 1;
        }
    }
    // A text ending in "\n" has one more, empty line, which needs its own paragraph: "a\n" gives
    // "<p>a</p><p><br/></p>".
    if (paragraphs_ && lineOpen) out += "</p>";
    else if (paragraphs_ && !text_.empty() && text_.back() == '\n') out += "<p><br/></p>";
    return out;
}

std::string RichTextModel::plainText() const {
    std::string out;
    std::size_t at = 0;
    for (const Span& span : spans_) {
        // Offsets into this result differ from those of text_ after the first picture, which takes
        // 3 bytes there and none here.
        if (span.image.empty()) out.append(text_, at, span.length);
        at += span.length;
    }
    return out;
}

// On the border of two spans the earlier one wins, and offset 0 takes the first span. With spans
// of 3 and 2 bytes, offset 3 gives the first and 4 the second.
Attributes RichTextModel::attributesAt(std::size_t offset) const {
    std::size_t at = 0;
    const Attributes* found = spans_.empty() ? nullptr : &spans_.front().attributes;
    for (const Span& span : spans_) {
        if (offset > at) found = &span.attributes;
        at += span.length;
        if (at >= offset) break;
    }
    return found ? *found : Attributes{};
}

// Makes a span border at the offset without touching the text: 5 bytes split at 2 become 2 and 3.
// An offset already on a border, past the end or inside a picture changes nothing.
void RichTextModel::split(std::size_t offset) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        if (offset > at && offset < at + spans_[i].length && spans_[i].image.empty()) {
            Span tail = spans_[i];
            tail.length = at + spans_[i].length - offset;
            spans_[i].length = offset - at;
            spans_.insert(spans_.begin() + std::ptrdiff_t(i) + 1, std::move(tail));
            return;
        }
        at += spans_[i].length;
    }
}

// Drops empty spans and joins equal neighbours. sameContent compares spans one by one, so the same
// text cut differently would otherwise count as edited.
void RichTextModel::merge() {
    std::vector<Span> merged;
    for (Span& span : spans_) {
        if (span.length == 0) continue;
        if (!merged.empty() && merged.back().image.empty() && span.image.empty() &&
            merged.back().attributes == span.attributes)
            merged.back().length += span.length;
        else
            merged.push_back(std::move(span));
    }
    spans_ = std::move(merged);
}

// Leaves the break flags alone and neither merges nor records; the caller does these. For text
// holding "\n" the flags must already be in place.
void RichTextModel::insertSpan(std::size_t at, Span span, std::string_view text) {
    at = std::min(at, text_.size());
    split(at);
    std::size_t offset = 0, index = 0;
    while (index < spans_.size() && offset < at) offset += spans_[index++].length;
    span.length = text.size();
    text_.insert(at, text);
    spans_.insert(spans_.begin() + std::ptrdiff_t(index), std::move(span));
}

void RichTextModel::append(Span span, std::string_view text) {
    span.length = text.size();
    text_.append(text);
    spans_.push_back(std::move(span));
}

// Leaves the undo and redo stacks out, so a recorded step doesn't carry the whole history with it.
RichTextModel RichTextModel::snapshot() const {
    RichTextModel copy;
    copy.text_ = text_;
    copy.spans_ = spans_;
    copy.lineBreaks_ = lineBreaks_;
    copy.paragraphs_ = paragraphs_;
    return copy;
}

std::size_t RichTextModel::newlinesBefore(std::size_t offset) const {
    return std::size_t(std::count(text_.begin(), text_.begin() + std::ptrdiff_t(std::min(offset, text_.size())), '\n'));
}

// Must run before text_ changes, because it finds the flags by counting "\n"s in the old text. The
// resize first gives each "\n" a flag, false where none was stored.
void RichTextModel::replaceBreaks(std::size_t start, std::size_t end, std::vector<bool> inserted) {
    lineBreaks_.resize(newlinesBefore(text_.size()));
    const auto first = lineBreaks_.begin() + std::ptrdiff_t(newlinesBefore(start));
    const auto last = lineBreaks_.begin() + std::ptrdiff_t(newlinesBefore(end));
    lineBreaks_.insert(lineBreaks_.erase(first, last), inserted.begin(), inserted.end());
}

// Takes the state from before the edit. Redo is cleared because its states followed from a text
// that has now gone another way. paragraphs_ isn't stored, as no edit changes it.
void RichTextModel::record(RichTextModel before) {
    undo_.push_back({std::move(before.text_), std::move(before.spans_), std::move(before.lineBreaks_)});
    if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
    redo_.clear();
}

void RichTextModel::replace(std::size_t start, std::size_t end, std::string_view text, const Attributes& attributes) {
    start = std::min(start, text_.size());
    // A reversed range becomes an empty one at start, which makes the call a plain insertion.
    end = std::clamp(end, start, text_.size());
    if (start == end && text.empty()) return;
    // Taken before the splits, so undo restores the spans uncut.
    RichTextModel before = snapshot();
    split(start);
    split(end);
    std::size_t at = 0;
    std::vector<Span> kept;
    for (Span& span : spans_) {
        if (!(at >= start && at + span.length <= end)) kept.push_back(std::move(span));
        at += span.length;
    }
    spans_ = std::move(kept);
    replaceBreaks(start, end, std::vector<bool>(std::size_t(std::count(text.begin(), text.end(), '\n')), false));
    text_.erase(start, end - start);
    if (!text.empty()) insertSpan(start, Span{0, attributes, {}}, text);
    merge();
    record(std::move(before));
}

// Each overlapping span is copied with its length cut to the overlap, and the flags of the "\n"s
// inside are carried over by their index.
RichTextModel RichTextModel::slice(std::size_t start, std::size_t end) const {
    start = std::min(start, text_.size());
    end = std::clamp(end, start, text_.size());
    RichTextModel out;
    std::size_t at = 0;
    for (const Span& span : spans_) {
        const std::size_t from = std::max(at, start), to = std::min(at + span.length, end);
        if (from < to) out.append(span, std::string_view(text_).substr(from, to - from));
        at += span.length;
        if (at >= end) break;
    }
    const std::size_t first = newlinesBefore(start), count = newlinesBefore(end) - first;
    for (std::size_t i = 0; i < count; ++i) out.lineBreaks_.push_back(isLineBreak(first + i));
    out.paragraphs_ = paragraphs_;
    out.merge();
    return out;
}

void RichTextModel::replace(std::size_t start, std::size_t end, const RichTextModel& other) {
    start = std::min(start, text_.size());
    end = std::clamp(end, start, text_.size());
    if (start == end && other.text_.empty()) return;
    RichTextModel before = snapshot();
    split(start);
    split(end);
    std::size_t at = 0, index = 0;
    std::vector<Span> kept;
    for (Span& span : spans_) {
        const bool removed = at >= start && at + span.length <= end;
        if (!removed) {
            // Counts the kept spans in front of the range, which is where the spans of the other
            // text go in.
            if (at < start) ++index;
            kept.push_back(std::move(span));
        }
        at += span.length;
    }
    spans_ = std::move(kept);
    std::vector<bool> inserted(other.newlinesBefore(other.text_.size()));
    for (std::size_t i = 0; i < inserted.size(); ++i) inserted[i] = other.isLineBreak(i);
    replaceBreaks(start, end, std::move(inserted));
    text_.replace(start, end - start, other.text_);
    spans_.insert(spans_.begin() + std::ptrdiff_t(index), other.spans_.begin(), other.spans_.end());
    merge();
    record(std::move(before));
}

void RichTextModel::insertImage(std::size_t at, const std::string& dataURL, const Attributes& attributes) {
    RichTextModel before = snapshot();
    insertSpan(at, Span{0, attributes, dataURL}, kObject);
    merge();
    record(std::move(before));
}

// Moves the present state to redo_ directly; going through record would clear the redo stack.
void RichTextModel::undo() {
    if (undo_.empty()) return;
    redo_.push_back({text_, spans_, lineBreaks_});
    text_ = std::move(undo_.back().text);
    spans_ = std::move(undo_.back().spans);
    lineBreaks_ = std::move(undo_.back().lineBreaks);
    undo_.pop_back();
}

void RichTextModel::redo() {
    if (redo_.empty()) return;
    undo_.push_back({text_, spans_, lineBreaks_});
    text_ = std::move(redo_.back().text);
    spans_ = std::move(redo_.back().spans);
    lineBreaks_ = std::move(redo_.back().lineBreaks);
    redo_.pop_back();
}

// Steps by code point: from 2 in a text that is one two-byte letter it gives 0. An accent stored
// as its own character is a step of its own.
std::size_t RichTextModel::previousOffset(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    if (offset == 0) return 0;
    --offset;
    while (offset > 0 && isContinuation(text_[offset])) --offset;
    return offset;
}

std::size_t RichTextModel::nextOffset(std::size_t offset) const {
    if (offset >= text_.size()) return text_.size();
    ++offset;
    while (offset < text_.size() && isContinuation(text_[offset])) ++offset;
    return offset;
}

}  // namespace richtext
