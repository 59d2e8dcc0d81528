#pragma once
// Editable rich text: UTF-8 text in runs of one style (bold, italic, underline, size 1 to 7,
// face, colour) and inline pictures (data URLs of images, each one U+FFFC in the text), lines
// separated by "\n". Read from HTML through htmltext's parser, which keeps only the rich-text
// subset (no scripts, styles, links or outside pictures; nesting and paragraph length bounded);
// written back as XHTML in <font face color size>, <b>, <i>, <u>, <br/>, <img src="..."/> and
// &#160;. Edits keep their own undo history. Offsets are bytes of the text, always at the start
// of a character. Not thread-safe; one thread at a time.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace richtext {

struct Attributes {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int size = 3;       // 1 ... 7
    std::string face;   // empty: the default face
    std::string color;  // "#RRGGBB"; empty: the default colour

    friend bool operator==(const Attributes&, const Attributes&) = default;
};

struct Span {
    std::size_t length = 0;  // bytes of text
    Attributes attributes;
    std::string image;  // the picture's data URL; its text is one U+FFFC
};

class RichTextModel {
public:
    static RichTextModel fromHTML(std::string_view html);
    std::string toXHTML() const;

    const std::string& text() const { return text_; }
    // The text without pictures, as a page's textContent gives it.
    std::string plainText() const;
    const std::vector<Span>& spans() const { return spans_; }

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
    };
    RichTextModel snapshot() const;
    void record(RichTextModel before);
    void split(std::size_t offset);
    void merge();
    void insertSpan(std::size_t at, Span span, std::string_view text);
    void append(Span span, std::string_view text);

    std::string text_;
    std::vector<Span> spans_;
    std::vector<State> undo_, redo_;
};

// The six-digit colour text "#RRGGBB" of red, green and blue in 0...1.
std::string hexColor(float red, float green, float blue);

}  // namespace richtext
