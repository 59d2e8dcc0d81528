#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/graphics/Geometry.h"

class ZELPDFEngine;

// The line rectangles of a selection: rects[i] lies on page pages[i] (a page number in the
// file), in page space. Owned by the selection and changed by every selection change.
struct TextSel {
    int len = 0;
    std::vector<int> pages;
    std::vector<graphics::Rect> rects;
};

// A text selection over the pages of one engine's file. Each page's text and its character
// rectangles (one per UTF-16 unit, the engine's rule) are read on first need and kept.
// Positions are carets from 0 to the page text's length: position i lies before unit i.
// Start and end are compared as (page, position) pairs in reading order; the end is exclusive.
// Lines of the selection are runs of consecutive non-empty character rectangles.
//
// Threading: main thread only, but for the reads ahead, which run on a worker. The engine is
// not owned and must outlive the selection.
class ZELTextSelection {
public:
    explicit ZELTextSelection(ZELPDFEngine* engine);
    ZELTextSelection(const ZELTextSelection&) = delete;
    ZELTextSelection& operator=(const ZELTextSelection&) = delete;

    // The caret at the point: the character found, or the position after it when the point lies
    // on the half of the character toward the rest of its line (the right half of a line read
    // left to right as displayed; as displayed for a line of one character). 0 for a page
    // without text. The character
    // is found in the text block the point is in (the smallest of those), or else the nearest
    // block: on the block's line nearest the point across its run (the line the point is level
    // with, beside its end included), the character nearest the point, whichever way the
    // block's lines run.
    int findClosestGlyghOnPage(int page, graphics::Point point);
    bool isOverGlyphOnPage(int page, graphics::Point point);

    // A negative position counts from the end of the page's text (-1: after the last unit);
    // positions are resolved before they are compared. A start at or after the end is ignored.
    void startOnPage(int page, graphics::Point point);
    void startOnPage(int page, int glyph);
    // Sets the end and rebuilds the rectangles; an end at or before the start is ignored.
    void selectUpTo(int page, graphics::Point point);
    void selectUpTo(int page, int glyph);
    // The word (letters, marks and decimal digits) at the point; nothing when there is none, as
    // on a space or in the margin before the start of the point's line.
    void selectWordOnPage(int page, graphics::Point point);
    // Grows the selection so that it takes in the word at the point; a start alone, with no
    // end, is a caret the word is taken in from, before it or after it.
    void selectUpToWordOnPage(int page, graphics::Point point);

    // The selected lines' texts joined with the separator; empty with nothing selected.
    std::string extractText(const std::string& separator);
    // Drops the rectangles and keeps start and end.
    void resetSelection();
    // Drops the rectangles and unsets start and end.
    void clearSelection();
    // Adds the lines of the stretch of `length` units from `glyphIndex` on the page: their
    // rectangles to the result, or, when `lines` is given, their texts to it instead.
    void fillResultRectsOnPage(int page, int glyphIndex, int length, std::vector<std::string>* lines);

    // Starts reading the page's text on a worker, which keeps `engineOwner` while it reads. The
    // first need of the page then takes that text, waits for the read under way, or reads the
    // page itself when the worker has not begun. Nothing for a page read or being read.
    void readAhead(int page, std::shared_ptr<const void> engineOwner);
    // The page's text is at hand: read, or read ahead to the end.
    bool isPageTextRead(int page) const;

    const TextSel& selectionResult() const { return selectionResult_; }
    int startPage() const { return startPage_; }
    int startGlyph() const { return startGlyph_; }
    int endPage() const { return endPage_; }
    int endGlyph() const { return endGlyph_; }

private:
    struct PageText {
        std::u16string text;
        std::vector<graphics::Rect> coords;
        // For each unit, the last unit of the run of placed characters it starts or lies in.
        std::vector<int> runEnd;
        // The runs of placed characters in text order: the page's lines.
        struct Line {
            int first = 0, last = 0;  // units
            bool across = true;       // runs across the page (its ends lie farther apart across than up)
            graphics::Rect box;       // the union of its characters
        };
        std::vector<Line> lines;
        // A paragraph or a column: lines in text order, each running the same way as the one
        // before it, overlapping it along their run and no farther from it than one and a half
        // times the thicker one's height (double-spaced text included). A line continues the
        // latest of the recent blocks it fits, so that the two columns of a table read row by
        // row still make two blocks.
        struct Block {
            std::vector<int> lines;
            graphics::Rect box;
        };
        std::vector<Block> blocks;
    };

    // One page's text read once, by the worker or by the first need, whichever comes first.
    struct ReadAhead {
        std::once_flag once;
        std::atomic<bool> done{false};
        PageText text;
        void run(ZELPDFEngine& engine, int page);
    };
    static PageText read(ZELPDFEngine& engine, int page);

    bool isPageInFile(int page) const { return page >= 0 && page < pageCount_; }
    // The page's text once read; nullptr before.
    const PageText* readText(int page) const;
    // Reads the page's text on first need; nullptr outside the file.
    const PageText* pageText(int page);
    // The text's length in units; 0 outside the file or before it was read.
    int length(int page) const;
    int resolvedPosition(int page, int glyph);
    // Calls `body(page, from, count)` for the selected part of each page from the first to the
    // last selected page, reading pages only when `read`.
    template <class Body>
    void forEachSelectedPart(bool read, Body body);
    struct Hit {
        int nearest = -1;  // the character found; -1 when the page has none placed
        int caret = 0;     // the caret it gives
        bool beforeLine = false;  // the point lies beyond the start of the character's line
    };
    Hit closestGlyph(int page, graphics::Point point);
    // Start and end of the word at the point; equal when the point is on no word.
    std::pair<int, int> wordAround(int page, graphics::Point point);

    ZELPDFEngine* engine_ = nullptr;
    int pageCount_ = 0;
    // Only the pages read so far: a selection is often made for one page of a long document.
    std::unordered_map<int, PageText> pages_;
    std::unordered_map<int, std::shared_ptr<ReadAhead>> readsAhead_;
    int startPage_ = -1;
    int startGlyph_ = -1;
    int endPage_ = -1;
    int endGlyph_ = -1;
    TextSel selectionResult_;
};
