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
    if (U16_IS_LEAD(c) && i + 1 < int(text.size()) && U16_IS_TRAIL(text[std::size_t(i) + 1]))
        c = U16_GET_SUPPLEMENTARY(c, text[std::size_t(i) + 1]);
    else if (U16_IS_TRAIL(c) && i > 0 && U16_IS_LEAD(text[std::size_t(i) - 1]))
        c = U16_GET_SUPPLEMENTARY(text[std::size_t(i) - 1], c);
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}

}  // namespace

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
    for (std::size_t k = 0; k < entry.coords.size(); ++k) {
        const graphics::Rect& r = entry.coords[k];
        if (isEmptyRect(r)) continue;
        entry.middles.push_back(r.origin.x + r.size.width / 2);
        entry.middles.push_back(r.origin.y + r.size.height / 2);
        entry.placed.push_back(int(k));
    }
    const std::size_t count = entry.placed.size();
    entry.byHeight.resize(count);
    for (std::size_t i = 0; i < count; ++i) entry.byHeight[i] = int(i);
    const float* m = entry.middles.data();
    std::stable_sort(entry.byHeight.begin(), entry.byHeight.end(),
                     [m](int a, int b) { return m[2 * a + 1] < m[2 * b + 1]; });
    entry.heights.reserve(count);
    for (const int i : entry.byHeight) entry.heights.push_back(m[2 * i + 1]);
    entry.runEnd.assign(entry.coords.size(), -1);
    for (std::size_t k = entry.coords.size(); k-- > 0;)
        if (!isEmptyRect(entry.coords[k]))
            entry.runEnd[k] = k + 1 < entry.coords.size() && entry.runEnd[k + 1] >= 0 ? entry.runEnd[k + 1] : int(k);
    // A run whose ends lie farther apart across than up is a line across the page.
    std::vector<float> halfHeights(entry.coords.size(), -1);
    for (std::size_t s = 0; s < entry.coords.size();) {
        if (entry.runEnd[s] < 0) {
            ++s;
            continue;
        }
        const std::size_t e = std::size_t(entry.runEnd[s]);
        const graphics::Rect &first = entry.coords[s], &last = entry.coords[e];
        if (std::fabs(last.midX() - first.midX()) >= std::fabs(last.midY() - first.midY()))
            for (std::size_t k = s; k <= e; ++k) halfHeights[k] = std::fabs(entry.coords[k].size.height) / 2;
        s = e + 1;
    }
    entry.halfHeights.reserve(count);
    for (const int i : entry.byHeight) {
        const float half = halfHeights[std::size_t(entry.placed[std::size_t(i)])];
        entry.halfHeights.push_back(half);
        entry.highestHalfHeight = std::max(entry.highestHalfHeight, half);
    }
    return entry;
}

void ZELTextSelection::ReadAhead::run(ZELPDFEngine& engine, int page) {
    std::call_once(once, [&] {
        text = read(engine, page);
        done.store(true, std::memory_order_release);
    });
}

void ZELTextSelection::readAhead(int page, std::shared_ptr<const void> engineOwner) {
    if (!isPageInFile(page) || pages_.count(page) || readsAhead_.count(page)) return;
    auto ahead = std::make_shared<ReadAhead>();
    readsAhead_.emplace(page, ahead);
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

int ZELTextSelection::resolvedPosition(int page, int glyph) {
    pageText(page);
    const int len = length(page);
    if (glyph < 0) glyph += len + 1;
    return std::clamp(glyph, 0, len);
}

std::pair<int, int> ZELTextSelection::closestGlyph(int page, graphics::Point point) {
    const PageText* t = pageText(page);
    if (!t || t->text.empty()) return {-1, 0};
    // Squared distances to the middles: the same order as the distances, without a root each.
    // Characters are visited outwards from the point's height; once the height alone is farther
    // than the best so far, no further character can be nearer. Ties go to the earlier one.
    int best = -1;
    double bestDistance = 0;
    const float* m = t->middles.data();
    const std::size_t count = t->placed.size();
    if (count > 0 && !(std::isfinite(point.x) && std::isfinite(point.y))) {
        best = 0;  // every distance is infinite or undefined: the first character, as a scan finds
    } else if (count > 0) {
        const double px = point.x, py = point.y;
        const auto consider = [&](std::size_t j) {
            const int i = t->byHeight[j];
            const double dx = px - m[2 * i];
            const double dy = py - m[2 * i + 1];
            const double distance = dx * dx + dy * dy;
            if (best < 0 || distance < bestDistance || (distance == bestDistance && i < best)) {
                best = i;
                bestDistance = distance;
            }
        };
        const std::vector<float>& heights = t->heights;
        const std::size_t from =
            std::size_t(std::lower_bound(heights.begin(), heights.end(), point.y) - heights.begin());
        // Visits the characters whose middles lie within `reach` of the point's height and
        // considers those `takes` accepts (given their place in height order and that distance).
        const auto walk = [&](double reach, auto takes) {
            std::size_t up = from, down = from;  // the next one below is down - 1
            while (up < count || down > 0) {
                const double above = up < count ? double(heights[up]) - py : HUGE_VAL;
                const double below = down > 0 ? py - double(heights[down - 1]) : HUGE_VAL;
                const bool takeUp = above <= below;
                const double dy = takeUp ? above : below;
                if (dy > reach || (best >= 0 && dy * dy > bestDistance)) break;
                const std::size_t j = takeUp ? up++ : --down;
                if (takes(j, dy)) consider(j);
            }
        };
        // A point level with a line is on it, however near the letters of the lines above and
        // below are (beside the end of a line shorter than its neighbours, say); elsewhere the
        // nearest character of all.
        walk(t->highestHalfHeight, [t](std::size_t j, double dy) { return dy <= t->halfHeights[j]; });
        if (best < 0) walk(HUGE_VAL, [](std::size_t, double) { return true; });
    }
    if (best >= 0) best = t->placed[std::size_t(best)];
    if (best < 0) return {-1, 0};
    // The right half of the character as displayed gives the caret after it.
    const graphics::Rect shown = engine_->transfromRect(t->coords[std::size_t(best)], page, 1, 0);
    const graphics::Point at = engine_->transfromPoint(point, page, 1, 0);
    return {best, at.x > shown.minX() + shown.width() / 2 ? best + 1 : best};
}

int ZELTextSelection::findClosestGlyghOnPage(int page, graphics::Point point) {
    return closestGlyph(page, point).second;
}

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
    resetSelection();
    endPage_ = page;
    endGlyph_ = glyph;
    forEachSelectedPart(true, [&](int q, int from, int count) { fillResultRectsOnPage(q, from, count, nullptr); });
}

std::pair<int, int> ZELTextSelection::wordAround(int page, graphics::Point point) {
    const auto [nearest, caret] = closestGlyph(page, point);
    const PageText* t = pageText(page);
    if (!t || nearest < 0) return {caret, caret};
    // A point on a space or a sign is on no word.
    if (t->coords[std::size_t(nearest)].contains(point) && !isWordCharacter(t->text, nearest)) return {caret, caret};
    int begin = caret;
    while (begin > 0 && isWordCharacter(t->text, begin - 1)) --begin;
    int end = begin;
    while (end < int(t->text.size()) && isWordCharacter(t->text, end)) ++end;
    return {begin, end};
}

void ZELTextSelection::selectWordOnPage(int page, graphics::Point point) {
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
    const int lastPage = caret ? startPage_ : endPage_, lastGlyph = caret ? startGlyph_ : endGlyph_;
    if (startGlyph_ < 0 || isBefore(page, begin, startPage_, startGlyph_)) startOnPage(page, begin);
    if (lastGlyph < 0 || isBefore(lastPage, lastGlyph, page, end)) selectUpTo(page, end);
    else if (caret) selectUpTo(lastPage, lastGlyph);
}

std::string ZELTextSelection::extractText(const std::string& separator) {
    std::vector<std::string> lines;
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
    const int stop = int(std::min<long long>(total, (long long)glyphIndex + length));
    const graphics::Rect box = engine_ ? engine_->pageMediaBox(page) : graphics::Rect::zero();
    for (int k = glyphIndex; k < stop;) {
        if (isEmptyRect(t.coords[std::size_t(k)])) {
            ++k;
            continue;
        }
        const int s = k;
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
            if (x > line.minX() && x < line.maxX()) line.size.width = x - line.minX();
        }
        selectionResult_.pages.push_back(page);
        selectionResult_.rects.push_back(line);
        selectionResult_.len = int(selectionResult_.rects.size());
    }
}
