#pragma once
// Editable rich text: UTF-8 text in runs of one style (bold, italic, underline, size 1 to 7 or a
// size of its own in points, face, colour) and inline pictures (data URLs of images, each one
// U+FFFC in the text), lines separated by "\n", each "\n" a paragraph's end or a line break in
// one. Read from HTML through htmltext's parser, which keeps only the rich-text subset (no
// scripts, styles, links or outside pictures; nesting and paragraph length bounded); only what
// the HTML states is kept (text it leaves unstyled stays unstyled, so it keeps taking whatever
// encloses it). Written back as XHTML in <p>, <font face color size style="font-size:..pt">,
// <b>, <i>, <u>, <br/>, <img src="..."/> and &#160;; paragraphs as <p> elements when the HTML
// had p or div elements, else lines apart by <br/>. Edits keep their own undo history. Offsets
// are bytes of the text, always at the start of a character. Not thread-safe; one thread at a time.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace richtext {

struct Attributes {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int size = 3;       // 1 ... 7; the nearest step when `points` is set
    float points = 0;   // a size of its own, in points; 0: the size of step `size`
    std::string face;   // empty: the default face
    std::string color;  // "#RRGGBB"; empty: the default colour

    friend bool operator==(const Attributes&, const Attributes&) = default;
};

struct Span {
    std::size_t length = 0;  // bytes of text
    Attributes attributes;
    std::string image;  // the picture's data URL; its text is one U+FFFC

    friend bool operator==(const Span&, const Span&) = default;
};

class RichTextModel {
public:
    static RichTextModel fromHTML(std::string_view html);
    std::string toXHTML() const;

    const std::string& text() const { return text_; }
    // The text without pictures, as a page's textContent gives it.
    std::string plainText() const;
    const std::vector<Span>& spans() const { return spans_; }
    // Whether the "\n" with index `n` (counted from the start) breaks a line inside a paragraph.
    bool isLineBreak(std::size_t n) const { return n < lineBreaks_.size() && lineBreaks_[n]; }
    bool writesParagraphs() const { return paragraphs_; }
    // The same text, runs and breaks (the undo history aside).
    bool sameContent(const RichTextModel& other) const {
        return text_ == other.text_ && spans_ == other.spans_ && lineBreaks_ == other.lineBreaks_;
    }

    // The attributes typing at `offset` takes: those of the character before it.
    Attributes attributesAt(std::size_t offset) const;
    // Replaces [start, end) with `text` in `attributes`; recorded for undo.
    void replace(std::size_t start, std::size_t end, std::string_view text, const Attributes& attributes);
    void insertImage(std::size_t at, const std::string& dataURL, const Attributes& attributes);
    // The runs and pictures of [start, end) as a text of their own, without history.
    RichTextModel slice(std::size_t start, std::size_t end) const;
    // Replaces [start, end) with the runs and pictures of `other`; one step for undo.
    void replace(std::size_t start, std::size_t end, const RichTextModel& other);
    // Changes the attributes of [start, end); recorded for undo when anything changed.
    template <class Change>
    void changeAttributes(std::size_t start, std::size_t end, Change change) {
        RichTextModel before = snapshot();
        bool changed = false;
        split(start);
        split(end);
        std::size_t at = 0;
        for (Span& span : spans_) {
            if (at >= start && at + span.length <= end && span.length > 0) {
                Attributes a = span.attributes;
                change(a);
                if (!(a == span.attributes)) changed = true;
                span.attributes = a;
            }
            at += span.length;
        }
        merge();
        if (changed) record(std::move(before));
    }

    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    void undo();
    void redo();

    // The offset of the character boundary before or after `offset`.
    std::size_t previousOffset(std::size_t offset) const;
    std::size_t nextOffset(std::size_t offset) const;

private:
    struct State {
        std::string text;
        std::vector<Span> spans;
        std::vector<bool> lineBreaks;
    };
    RichTextModel snapshot() const;
    void record(RichTextModel before);
    void split(std::size_t offset);
    void merge();
    void insertSpan(std::size_t at, Span span, std::string_view text);
    void append(Span span, std::string_view text);
    // The index of the first "\n" at or after `offset`, i.e. the count of those before it.
    std::size_t newlinesBefore(std::size_t offset) const;
    // Replaces the break kinds of the "\n"s in [start, end) by `inserted`.
    void replaceBreaks(std::size_t start, std::size_t end, std::vector<bool> inserted);

    std::string text_;
    std::vector<Span> spans_;
    // One per "\n": true for a line break inside a paragraph (typed ones end paragraphs).
    std::vector<bool> lineBreaks_;
    bool paragraphs_ = false;
    std::vector<State> undo_, redo_;
};

// The pixel sizes of the steps 1 to 7 (as <font size> gives them); 3 is the default.
inline constexpr float kStepSizes[] = {10, 13, 16, 18, 24, 32, 48};
// The step nearest to a size.
int stepOfSize(float size);
// The size a run is shown at: its own, or its step's.
float sizeOf(const Attributes& attributes);

// The six-digit colour text "#RRGGBB" of red, green and blue in 0...1.
std::string hexColor(float red, float green, float blue);

}  // namespace richtext
