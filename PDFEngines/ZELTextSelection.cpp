/*
 * Turns points on pages into carets and keeps a selection between two of them, with its line
 * rectangles and its text. Page text from the engine is cut into lines of consecutive placed
 * characters, and the lines are grouped into blocks. A point is narrowed down from block to line
 * to character, and the resulting caret goes through the same setters as a position given
 * directly. A start has to be set before an end is taken, and each accepted end rebuilds the
 * rectangles.
 */
#include "PDFEngines/ZELTextSelection.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "PDFEngines/ZELPDFEngine.h"
#include "platform/foundation/Dispatch.h"
#include "ZUDLib/Common/ZUDStringExtension.h"
#include "platform/foundation/UTF8.h"

namespace {

// The engine's mark for separators and characters it cannot place.
bool isEmptyRect(const graphics::Rect& r) { return r.origin.x == 0 && r.size.width == 0; }

// (page, position) pairs in reading order.
bool isBefore(int pageA, int glyphA, int pageB, int glyphB) {
    return pageA < pageB || (pageA == pageB && glyphA < glyphB);
}

// Letters, marks and decimal digits; a surrogate is read with its partner.
bool isWordCharacter(const std::u16string& text, int i) {
    if (i < 0 || i >= int(text.size())) return false;
    UChar32 c = text[std::size_t(i)];
    // Either half of a pair gives the whole code point, so the unit-by-unit steps in wordAround
    // take in both halves of a letter outside the BMP or neither.
    if (U16_IS_LEAD(c) && i + 1 < int(text.size()) && U16_IS_TRAIL(text[std::size_t(i) + 1]))
        c = U16_GET_SUPPLEMENTARY(c, text[std::size_t(i) + 1]);
    else if (U16_IS_TRAIL(c) && i > 0 && U16_IS_LEAD(text[std::size_t(i) - 1]))
        c = U16_GET_SUPPLEMENTARY(text[std::size_t(i) - 1], c);
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}

// An interval on one axis.
struct Span {
    float from = 0, to = 0;
    // How far `v` lies outside the interval; 0 within it.
    double distance(double v) const { return v < from ? from - v : v > to ? v - to : 0; }
};

// A line's extent along its run, and across it (its thickness).
template <class Line>
Span alongRun(const Line& line) {
    return line.across ? Span{line.box.minX(), line.box.maxX()} : Span{line.box.minY(), line.box.maxY()};
}
template <class Line>
Span acrossRun(const Line& line) {
    return line.across ? Span{line.box.minY(), line.box.maxY()} : Span{line.box.minX(), line.box.maxX()};
}

double distanceToBox(const graphics::Rect& box, graphics::Point p) {
    return std::hypot(Span{box.minX(), box.maxX()}.distance(p.x), Span{box.minY(), box.maxY()}.distance(p.y));
}

}  // namespace

// Without an engine the count is 0, so isPageInFile refuses every page and the null pointer is not
// reached. The count is taken only here.
ZELTextSelection::ZELTextSelection(ZELPDFEngine* engine) : engine_(engine) {
    pageCount_ = engine_ ? std::max(0, engine_->pageCount()) : 0;
}

const ZELTextSelection::PageText* ZELTextSelection::readText(int page) const {
    const auto found = pages_.find(page);
    return found == pages_.end() ? nullptr : &found->second;
}

ZELTextSelection::PageText ZELTextSelection::read(ZELPDFEngine& engine, int page) {
    PageText entry;
    std::vector<graphics::Rect> coords;
    const std::string text = engine.extractTextFromPage(page, "\n", &coords);
    std::u16string units = foundation::utf16FromUTF8(text);
    // A text whose rectangles do not pair with its units cannot be placed: kept as none.
    if (units.size() != coords.size()) return entry;
    entry.text = std::move(units);
    entry.coords = std::move(coords);
    // Filled from the back: each placed unit takes over the run end of the unit after it, or is
    // itself the end. With units 0 to 2 placed, 3 empty and 4 placed, the ends are 2, 2, 2, -1, 4.
    entry.runEnd.assign(entry.coords.size(), -1);
    for (std::size_t k = entry.coords.size(); k-- > 0;)
        if (!isEmptyRect(entry.coords[k]))
            entry.runEnd[k] = k + 1 < entry.coords.size() && entry.runEnd[k + 1] >= 0 ? entry.runEnd[k + 1] : int(k);
    for (std::size_t s = 0; s < entry.coords.size();) {
        if (entry.runEnd[s] < 0) {
            ++s;
            continue;
        }
        const std::size_t e = std::size_t(entry.runEnd[s]);
        const graphics::Rect &first = entry.coords[s], &last = entry.coords[e];
        // Only the centres of the first and last character decide the direction. A single
        // character has both distances at 0 and counts as running across.
        PageText::Line line{int(s), int(e), std::fabs(last.midX() - first.midX()) >= std::fabs(last.midY() - first.midY()),
                            first.standardized()};
        for (std::size_t k = s + 1; k <= e; ++k) line.box = line.box.unionWith(entry.coords[k].standardized());
        entry.lines.push_back(line);
        s = e + 1;
    }
    constexpr std::size_t kRecentBlocks = 8;
    for (std::size_t i = 0; i < entry.lines.size(); ++i) {
        const PageText::Line& line = entry.lines[i];
        const Span along = alongRun(line), across = acrossRun(line);
        const auto continues = [&](const PageText::Block& block) {
            const PageText::Line& before = entry.lines[std::size_t(block.lines.back())];
            const Span alongBefore = alongRun(before), acrossBefore = acrossRun(before);
            const float gap = std::max(across.from - acrossBefore.to, acrossBefore.from - across.to);
            return line.across == before.across && along.from < alongBefore.to && alongBefore.from < along.to &&
                   gap <= 1.5f * std::max(across.to - across.from, acrossBefore.to - acrossBefore.from);
        };
        PageText::Block* into = nullptr;
        for (std::size_t b = entry.blocks.size(); b-- > 0 && entry.blocks.size() - b <= kRecentBlocks && !into;)
            if (continues(entry.blocks[b])) into = &entry.blocks[b];
        if (into) {
            into->lines.push_back(int(i));
            into->box = into->box.unionWith(line.box);
        } else {
            entry.blocks.push_back({{int(i)}, line.box});
        }
    }
    return entry;
}

void ZELTextSelection::ReadAhead::run(ZELPDFEngine& engine, int page) {
    // The first caller reads, a caller during the read waits for it, and a later one returns at
    // once. Once run returns, the text is complete whoever read it.
    std::call_once(once, [&] {
        text = read(engine, page);
        done.store(true, std::memory_order_release);
    });
}

void ZELTextSelection::readAhead(int page, std::shared_ptr<const void> engineOwner) {
    if (!isPageInFile(page) || pages_.count(page) || readsAhead_.count(page)) return;
    auto ahead = std::make_shared<ReadAhead>();
    readsAhead_.emplace(page, ahead);
    // The job holds the shared ReadAhead, the engine pointer and its owner, but not this
    // selection, so it can still finish after the selection is gone.
    foundation::globalQueue()->async([ahead, engine = engine_, page, owner = std::move(engineOwner)] {
        ahead->run(*engine, page);
    });
}

bool ZELTextSelection::isPageTextRead(int page) const {
    if (pages_.count(page)) return true;
    const auto ahead = readsAhead_.find(page);
    return ahead != readsAhead_.end() && ahead->second->done.load(std::memory_order_acquire);
}

const ZELTextSelection::PageText* ZELTextSelection::pageText(int page) {
    if (!isPageInFile(page)) return nullptr;
    // The entry stays even when read found no text it could place, so such a page is read once and
    // afterwards counts as empty.
    auto [found, fresh] = pages_.try_emplace(page);
    if (fresh) {
        const auto ahead = readsAhead_.find(page);
        if (ahead == readsAhead_.end()) {
            found->second = read(*engine_, page);
        } else {
            // Once run has returned, the worker no longer touches the text.
            ahead->second->run(*engine_, page);
            found->second = std::move(ahead->second->text);
            readsAhead_.erase(ahead);
        }
    }
    return &found->second;
}

int ZELTextSelection::length(int page) const {
    const PageText* t = readText(page);
    return t ? int(t->text.size()) : 0;
}

// The page is read first, since length gives 0 for an unread page and every position would end up
// as 0. With 5 units, -1 becomes 5 and -6 becomes 0; -9 and 8 are clamped to 0 and 5.
int ZELTextSelection::resolvedPosition(int page, int glyph) {
    pageText(page);
    const int len = length(page);
    if (glyph < 0) glyph += len + 1;
    return std::clamp(glyph, 0, len);
}

ZELTextSelection::Hit ZELTextSelection::closestGlyph(int page, graphics::Point point) {
    const PageText* t = pageText(page);
    if (!t || t->lines.empty()) return {};
    int best = t->lines.front().first;  // an undefined point: the first character, as a scan finds
    const PageText::Line* line = &t->lines.front();
    bool outsideAlong = false;
    if (std::isfinite(point.x) && std::isfinite(point.y)) {
        // The block the point is in, the smallest where blocks overlap (a column beside a heading
        // over the page); else the nearest. Ties go to the earlier one.
        const PageText::Block* block = nullptr;
        double blockArea = 0, blockDistance = 0;
        for (const PageText::Block& b : t->blocks) {
            const double area = double(b.box.width()) * b.box.height();
            if (b.box.contains(point)) {
                // A block holding the point replaces one kept only for being near, and beats
                // another holder by its smaller area. Its distance of 0 then keeps out blocks that
                // do not hold the point.
                if (!block || blockDistance > 0 || area < blockArea) block = &b, blockArea = area, blockDistance = 0;
            } else if (const double d = distanceToBox(b.box, point); !block || d < blockDistance) {
                block = &b, blockArea = area, blockDistance = d;
            }
        }
        // Its line nearest the point across the run, then along it: beside the end of a line
        // shorter than its neighbours, the point is on that line, however near their letters are.
        line = nullptr;
        double lineAcross = 0, lineAlong = 0;
        for (const int i : block->lines) {
            const PageText::Line& l = t->lines[std::size_t(i)];
            const double across = acrossRun(l).distance(l.across ? point.y : point.x);
            const double along = alongRun(l).distance(l.across ? point.x : point.y);
            // The distance along only breaks ties. A point level with a short line but 40 past its
            // end has 0 across there, so it stays with that line rather than a longer one 5 below.
            if (!line || across < lineAcross || (across == lineAcross && along < lineAlong))
                line = &l, lineAcross = across, lineAlong = along;
        }
        outsideAlong = lineAlong > 0;
        // Its character nearest the point.
        double bestDistance = 0;
        for (int k = line->first; k <= line->last; ++k) {
            const graphics::Rect& r = t->coords[std::size_t(k)];
            const double dx = double(point.x) - (double(r.origin.x) + r.size.width / 2.0);
            const double dy = double(point.y) - (double(r.origin.y) + r.size.height / 2.0);
            const double distance = dx * dx + dy * dy;
            if (k == line->first || distance < bestDistance) best = k, bestDistance = distance;
        }
    }
    // The half of the character toward the rest of its line gives the caret after it, whichever
    // way the line runs on the page and as the page is shown.
    const graphics::Rect& r = t->coords[std::size_t(best)];
    const graphics::Rect &first = t->coords[std::size_t(line->first)], &last = t->coords[std::size_t(line->last)];
    const double runX = double(last.midX()) - first.midX(), runY = double(last.midY()) - first.midY();
    bool after = false;
    if (runX != 0 || runY != 0) {
        // The sign of the offset's dot product with the line's direction picks the half. On a line
        // running 100 to the right, a point 3 right of the centre gives 300, so the caret goes
        // after; on one running 100 to the left it gives -300 and the caret stays before.
        after = (double(point.x) - r.midX()) * runX + (double(point.y) - r.midY()) * runY > 0;
    } else {
        // A line of one character: its right half as the page is shown.
        const graphics::Rect shown = engine_->transfromRect(r, page, 1, 0);
        const graphics::Point at = engine_->transfromPoint(point, page, 1, 0);
        after = at.x > shown.minX() + shown.width() / 2;
    }
    const int caret = after ? best + 1 : best;
    // All three tests are needed: beyond the far end of a longer line the point is outside too,
    // but the nearest character is then not the first.
    return {best, caret, outsideAlong && best == line->first && caret == best};
}

int ZELTextSelection::findClosestGlyghOnPage(int page, graphics::Point point) {
    return closestGlyph(page, point).caret;
}

// The caret may lie on either side of the character under the point, so both neighbours are tried.
// On the right half of unit 4 the caret is 5, unit 5 does not hold the point, and unit 4 does.
bool ZELTextSelection::isOverGlyphOnPage(int page, graphics::Point point) {
    const int caret = findClosestGlyghOnPage(page, point);
    const PageText* t = pageText(page);
    if (!t) return false;
    const int len = int(t->text.size());
    int index = caret - 1;
    if (caret < len && t->coords[std::size_t(caret)].contains(point)) index = caret;
    return index >= 0 && t->coords[std::size_t(index)].contains(point);
}

void ZELTextSelection::startOnPage(int page, graphics::Point point) {
    startOnPage(page, findClosestGlyghOnPage(page, point));
}

// A refused start changes nothing. An accepted one passes the existing end back through selectUpTo
// to rebuild the rectangles; with no end yet, it only leaves a caret.
void ZELTextSelection::startOnPage(int page, int glyph) {
    if (!isPageInFile(page)) return;
    glyph = resolvedPosition(page, glyph);
    if (endGlyph_ >= 0 && !isBefore(page, glyph, endPage_, endGlyph_)) return;
    startPage_ = page;
    startGlyph_ = glyph;
    if (endPage_ >= 0 && endGlyph_ >= 0) selectUpTo(endPage_, endGlyph_);
}

void ZELTextSelection::selectUpTo(int page, graphics::Point point) {
    selectUpTo(page, findClosestGlyghOnPage(page, point));
}

// Gives one stretch per page and skips empty ones. From position 30 on page 2 to 12 on page 4,
// that is page 2 from 30 to its end, all of page 3, and the first 12 units of page 4. Unless
// `read` is set, a page not read yet has length 0 and drops out as a middle page.
template <class Body>
void ZELTextSelection::forEachSelectedPart(bool read, Body body) {
    if (startPage_ < 0 || startGlyph_ < 0 || endPage_ < 0 || endGlyph_ < 0) return;
    const int lo = std::min(startPage_, endPage_), hi = std::max(startPage_, endPage_);
    int loGlyph = startPage_ <= endPage_ ? startGlyph_ : endGlyph_;
    int hiGlyph = startPage_ <= endPage_ ? endGlyph_ : startGlyph_;
    if (lo == hi) {
        loGlyph = std::min(startGlyph_, endGlyph_);
        hiGlyph = std::max(startGlyph_, endGlyph_);
    }
    for (int q = lo; q <= hi; ++q) {
        if (read) pageText(q);
        const int from = q == lo ? loGlyph : 0;
        const int to = q == hi ? hiGlyph : length(q);
        if (to > from) body(q, from, to - from);
    }
}

void ZELTextSelection::selectUpTo(int page, int glyph) {
    if (!isPageInFile(page)) return;
    glyph = resolvedPosition(page, glyph);
    if (startPage_ < 0 || startGlyph_ < 0 || !isBefore(startPage_, startGlyph_, page, glyph)) return;
    // Comes after the checks, so a refused end leaves the old rectangles in place. The new end is
    // stored before the walk, which takes its bounds from the members.
    resetSelection();
    endPage_ = page;
    endGlyph_ = glyph;
    forEachSelectedPart(true, [&](int q, int from, int count) { fillResultRectsOnPage(q, from, count, nullptr); });
}

std::pair<int, int> ZELTextSelection::wordAround(int page, graphics::Point point) {
    const auto [nearest, caret, beforeLine] = closestGlyph(page, point);
    const PageText* t = pageText(page);
    if (!t || nearest < 0) return {caret, caret};
    // A point on a space or a sign, or in the margin before its line's start, is on no word.
    if (beforeLine || (t->coords[std::size_t(nearest)].contains(point) && !isWordCharacter(t->text, nearest)))
        return {caret, caret};
    // The end is sought from the begin, so the caret may sit anywhere in the word or at its edge:
    // in "an apple" the carets 3, 5 and 8 all give 3 to 8.
    int begin = caret;
    while (begin > 0 && isWordCharacter(t->text, begin - 1)) --begin;
    int end = begin;
    while (end < int(t->text.size()) && isWordCharacter(t->text, end)) ++end;
    return {begin, end};
}

void ZELTextSelection::selectWordOnPage(int page, graphics::Point point) {
    // The old start and end go first, or the setters would compare the word with them and might
    // refuse it. With no word, the start is set and the equal end refused, which leaves the caret
    // selectUpToWordOnPage grows from.
    clearSelection();
    if (!isPageInFile(page)) return;
    const auto [begin, end] = wordAround(page, point);
    startOnPage(page, begin);
    selectUpTo(page, end);
}

void ZELTextSelection::selectUpToWordOnPage(int page, graphics::Point point) {
    if (!isPageInFile(page)) return;
    const auto [begin, end] = wordAround(page, point);
    // A start without an end (a word asked at a space) is a caret: the word is taken in from it,
    // on either side.
    const bool caret = endGlyph_ < 0;
    // Taken before startOnPage can move the start. With a caret at 10, a word from 3 to 7 moves
    // the start to 3 and the old caret becomes the end; a word from 12 to 15 only sets the end to
    // 15.
    const int lastPage = caret ? startPage_ : endPage_, lastGlyph = caret ? startGlyph_ : endGlyph_;
    if (startGlyph_ < 0 || isBefore(page, begin, startPage_, startGlyph_)) startOnPage(page, begin);
    if (lastGlyph < 0 || isBefore(lastPage, lastGlyph, page, end)) selectUpTo(page, end);
    else if (caret) selectUpTo(lastPage, lastGlyph);
}

std::string ZELTextSelection::extractText(const std::string& separator) {
    std::vector<std::string> lines;
    // No reading is asked for here, because selectUpTo read these pages when it accepted the end.
    forEachSelectedPart(false, [&](int q, int from, int count) { fillResultRectsOnPage(q, from, count, &lines); });
    return ZUDStringExtension::stringByJoinStringInArray(lines, separator);
}

void ZELTextSelection::resetSelection() { selectionResult_ = {}; }

void ZELTextSelection::clearSelection() {
    resetSelection();
    startPage_ = startGlyph_ = endPage_ = endGlyph_ = -1;
}

void ZELTextSelection::fillResultRectsOnPage(int page, int glyphIndex, int length, std::vector<std::string>* lines) {
    const PageText* read = glyphIndex < 0 || length <= 0 ? nullptr : readText(page);
    if (!read) return;
    const PageText& t = *read;
    const int total = int(t.coords.size());
    // Added in long long, so a large length cannot overflow int before the cut to the page's end.
    const int stop = int(std::min<long long>(total, (long long)glyphIndex + length));
    const graphics::Rect box = engine_ ? engine_->pageMediaBox(page) : graphics::Rect::zero();
    for (int k = glyphIndex; k < stop;) {
        if (isEmptyRect(t.coords[std::size_t(k)])) {
            ++k;
            continue;
        }
        const int s = k;
        // runEnd holds the last unit of the run for every unit in it, so a stretch beginning in
        // mid-line needs no search. k moves on here, before the continue statements below, which
        // would otherwise repeat this line forever.
        const int e = std::min(t.runEnd[std::size_t(s)], stop - 1);
        k = e + 1;
        // A line runs from its first to its last character.
        graphics::Rect line = t.coords[std::size_t(s)].unionWith(t.coords[std::size_t(e)]).intersection(box);
        if (line.isEmpty()) continue;
        line = line.standardized();
        if (lines) {
            lines->push_back(foundation::utf8FromUTF16(std::u16string_view(t.text).substr(std::size_t(s), std::size_t(e - s + 1))));
            continue;
        }
        // A stretch ending inside a line ends where the next character starts.
        if (e + 1 < total && !isEmptyRect(t.coords[std::size_t(e) + 1])) {
            const float x = t.coords[std::size_t(e) + 1].origin.x;
            // A line from 10 to 50 whose next character starts at 47 is cut to a width of 37. An x
            // on or outside the edges is not used, as when the next character is stacked at the
            // same x.
            if (x > line.minX() && x < line.maxX()) line.size.width = x - line.minX();
        }
        selectionResult_.pages.push_back(page);
        selectionResult_.rects.push_back(line);
        selectionResult_.len = int(selectionResult_.rects.size());
    }
}
