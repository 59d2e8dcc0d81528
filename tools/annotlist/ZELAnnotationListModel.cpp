/*
 * Turns a page's annotations into the rows of a list, then filters, orders and groups those rows.
 * Annotations and their replies are copied under the page's lock, and the rows are built from the
 * copies after the lock is released; marked-up text and row heights come in a later pass. Filters
 * and date groups put the same shared entries into new sections, so a text or height written to an
 * entry shows in whichever sections hold it. Date grouping joins neighbours only, so entries
 * should be in date order before they are split.
 */
#include "tools/annotlist/ZELAnnotationListModel.h"

#include <algorithm>
#include <mutex>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/ZELTextSelection.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UTF8.h"
#include "platform/graphics/Font.h"

namespace {

// A missing key and a value that is not a string both give an empty string, so callers can test
// with empty() alone.
std::string stringEntry(const ZELPDFAnnotation& annotation, std::string_view key) {
    const auto text = foundation::cast<foundation::String>(annotation.objectForKey(key));
    return text ? text->value() : std::string();
}

}  // namespace

std::shared_ptr<ZELPDFAnnotation> PageAnnots::objectAtIndex(int row) const {
    const auto entry = annotDataAtIndex(row);
    return entry ? entry->annotation : nullptr;
}

std::string PageAnnots::markupAtIndex(int row) const {
    const auto entry = annotDataAtIndex(row);
    return entry ? entry->markupText : std::string();
}

std::optional<std::string> PageAnnots::commentListAtIndex(int row) const {
    const auto entry = annotDataAtIndex(row);
    return entry ? entry->commentList : std::nullopt;
}

// The other row accessors go through this bounds check, so a row below 0 or past the end gives
// null here and an empty result there.
ZELAnnotationListEntryPtr PageAnnots::annotDataAtIndex(int row) const {
    return row >= 0 && row < count() ? annots[static_cast<std::size_t>(row)] : nullptr;
}

std::string ZELAnnotationListCut(const std::string& text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Count lead bytes only, so a cut never splits a sequence.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The test comes before the count goes up, so the cut falls where the first character past
        // the limit begins. With "aéb" and a limit of 2, the b at byte 3 is reached with a count
        // of 2, and the first three bytes, "aé", are returned.
        if (characters++ == limit) return text.substr(0, i);
    }
    return text;
}

std::string ZELAnnotationListDisplayText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const std::string replacement = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 0x6, so two bytes. A
        // continuation byte, or 0xF8 and above, matches no case and gets 0, which marks it
        // invalid.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size() || !foundation::isValidUTF8(std::string_view(text).substr(i, length))) {
            out += replacement;
            // Stepping one byte instead of the claimed length lets a good character right after a
            // broken lead survive. A text ending in E2 82 gives two replacements, one for each
            // byte.
            ++i;
            continue;
        }
        if (lead == 0) out += replacement;
        else out.append(text, i, length);
        i += length;
    }
    return out;
}

bool ZELAnnotationListIsTextMarkup(const ZELPDFAnnotation& annotation) {
    const std::string& subtype = annotation.subtype();
    return subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" || subtype == "Squiggly";
}

// Shapes is the exact complement of markup texts, so anything that is not one of the four text
// markups counts as a shape. Any other filter value keeps everything.
bool ZELAnnotationListKeeps(const ZELPDFAnnotation& annotation, int filter) {
    if (filter == ZELAnnotationListFilterMarkupTexts) return ZELAnnotationListIsTextMarkup(annotation);
    if (filter == ZELAnnotationListFilterShapes) return !ZELAnnotationListIsTextMarkup(annotation);
    return true;
}

std::vector<ZELAnnotationListEntryPtr> ZELAnnotationListFiltered(const std::vector<ZELAnnotationListEntryPtr>& entries,
                                                                 int filter) {
    std::vector<ZELAnnotationListEntryPtr> kept;
    // Entries that are null or have no annotation are dropped whatever the filter.
    for (const auto& entry : entries)
        if (entry && entry->annotation && ZELAnnotationListKeeps(*entry->annotation, filter)) kept.push_back(entry);
    return kept;
}

std::vector<PageAnnotsPtr> ZELAnnotationListFilterByPage(const std::vector<PageAnnotsPtr>& sections, int filter) {
    if (filter == ZELAnnotationListFilterAll) return sections;
    std::vector<PageAnnotsPtr> out;
    for (const auto& section : sections) {
        auto kept = ZELAnnotationListFiltered(section->annots, filter);
        // A new section is made so that the unfiltered one keeps its rows. The page number carries
        // over; the date title and header view start empty.
        if (!kept.empty()) out.push_back(std::make_shared<PageAnnots>(section->pageNo, std::move(kept)));
    }
    return out;
}

bool ZELAnnotationListDateBefore(const ZELAnnotationListEntry& a, const ZELAnnotationListEntry& b) {
    const auto& da = a.creationDate;
    const auto& db = b.creationDate;
    // Equal dates must fall through to the page and order ties, so that entries with the same date
    // still sort the same way each time.
    if (da && db && da->timeIntervalSinceReferenceDate() != db->timeIntervalSinceReferenceDate())
        return da->timeIntervalSinceReferenceDate() > db->timeIntervalSinceReferenceDate();
    if (bool(da) != bool(db)) return bool(da);
    if (a.pageIndex != b.pageIndex) return a.pageIndex < b.pageIndex;
    return a.order < b.order;
}

std::vector<PageAnnotsPtr> ZELAnnotationListSplitByDate(
    const std::vector<ZELAnnotationListEntryPtr>& entries,
    const std::function<std::string(const ZELAnnotationListEntry&)>& title) {
    std::vector<PageAnnotsPtr> groups;
    std::string current;
    for (const auto& entry : entries) {
        std::string name = title(*entry);
        // The empty check is needed because current starts as "", which may also be the first
        // entry's title. Titles A, A, B, A give three groups, the last A apart from the first two.
        if (groups.empty() || name != current) {
            groups.push_back(std::make_shared<PageAnnots>(0, std::vector<ZELAnnotationListEntryPtr>{}));
            groups.back()->dateTitle = name;
            current = std::move(name);
        }
        groups.back()->annots.push_back(entry);
    }
    return groups;
}

std::optional<ZELAnnotationListTextSpan> ZELAnnotationListSpanOf(int pageNoInFile, const ZELPDFAnnotation& annotation) {
    if (!annotation.isMarkupAnnotation() || pageNoInFile < 0) return std::nullopt;
    const auto quads = foundation::cast<foundation::Array>(annotation.objectForKey("QuadPoints"));
    if (!quads || quads->count() == 0) return std::nullopt;
    const auto rects = ZELRectValuesFromQuadPoints(quads);
    if (rects.empty()) return std::nullopt;
    // Standardized rects have no negative sizes, so minX and maxX are the true left and right
    // edges later on.
    return ZELAnnotationListTextSpan{pageNoInFile, rects.front().standardized(), rects.back().standardized()};
}

std::string ZELAnnotationListTextUnder(ZELTextSelection& selection, const ZELAnnotationListTextSpan& span) {
    selection.clearSelection();
    // Both ends lie at mid-height of their quads, away from the lines above and below. The
    // selection is given these two points alone; quads in between are not consulted.
    selection.startOnPage(span.pageNoInFile, graphics::Point{span.first.minX(), span.first.midY()});
    selection.selectUpTo(span.pageNoInFile, graphics::Point{span.last.maxX(), span.last.midY()});
    return ZELAnnotationListCut(selection.extractText(" "), ZELAnnotationListEntry::kMarkupTextLimit);
}

std::string ZELAnnotationListMarkupText(ZELTextSelection& selection, int pageNoInFile, const ZELPDFAnnotation& annotation) {
    const auto span = ZELAnnotationListSpanOf(pageNoInFile, annotation);
    return span ? ZELAnnotationListTextUnder(selection, *span) : std::string();
}

float ZELAnnotationListRowHeight(const ZELAnnotationListEntry& entry, float width, float separatorHeight) {
    // The floor of 1 keeps the division below away from zero or a negative width when the table is
    // 60 wide or less.
    const float w = std::max(1.0f, width - 60);
    float height = 50;
    if (!entry.markupText.empty()) {
        const graphics::Size size = graphics::Font("Helvetica", 12).sizeOfString(ZELAnnotationListDisplayText(entry.markupText));
        // Area over width estimates the wrapped height. Text measuring 600 by 14 in a table 360
        // wide gives 600 * 14 / 300 = 28; text 300 wide would give 14 and is raised to 25.
        float e = size.width * size.height / w;
        if (e > 0 && e < 25) e = 25;
        height += e;
    }
    if (entry.commentList) {
        const std::string text = ZELAnnotationListDisplayText(*entry.commentList) + "\n";
        height += graphics::Font::systemFont(12).sizeOfString(text, w).height + separatorHeight;
    }
    return height;
}

std::optional<std::string> ZELAnnotationListCommentLine(const ZELPDFAnnotation& annotation,
                                                        const std::vector<std::shared_ptr<ZELPDFAnnotation>>& replies) {
    std::string line;
    auto append = [&line](const ZELPDFAnnotation& comment) {
        const std::string text = "\u270E " + stringEntry(comment, "T") + ": " + stringEntry(comment, "Contents") + " ";
        // The cut counts the pencil mark and the author too. The newline is added after it, so
        // even a shortened comment stays on a line of its own.
        line += ZELAnnotationListCut(text, ZELAnnotationListEntry::kCommentLineLimit) + "\n";
    };
    // A text box shows its own text on the page; a note's text is its first comment.
    if (annotation.subtype() != "FreeText" && !stringEntry(annotation, "Contents").empty()) append(annotation);
    for (const auto& reply : replies)
        if (reply) append(*reply);
    if (line.empty()) return std::nullopt;
    return line;
}

std::vector<ZELAnnotationListEntryPtr> ZELAnnotationListBareEntriesOfPage(ZELPDFPage& page) {
    page.loadAnnotationsAndCache(false);
    std::vector<std::shared_ptr<ZELPDFAnnotation>> listed;
    std::vector<std::vector<std::shared_ptr<ZELPDFAnnotation>>> threads;
    {
        std::lock_guard lock(page.pageLock());
        auto originals = page.markupAnnotations();
        const auto graphic = page.graphicAnnotations();
        originals.insert(originals.end(), graphic.begin(), graphic.end());
        for (const auto& original : originals) {
            // Originals are copied one at a time so that listed and threads stay in step, index
            // for index; one that yields no copy is left out of both. Replies are looked up by the
            // original and then copied as well.
            auto copy = page.copiesForDrawing({original});
            if (copy.empty()) continue;
            listed.push_back(std::move(copy.front()));
            threads.push_back(page.copiesForDrawing(page.loadCommentForAnnotation(original)));
        }
    }
    std::vector<ZELAnnotationListEntryPtr> entries;
    entries.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        auto entry = std::make_shared<ZELAnnotationListEntry>();
        entry->annotation = listed[i];
        entry->commentList = ZELAnnotationListCommentLine(*listed[i], threads[i]);
        entry->creationDate = listed[i]->creationDate();
        entry->pageIndex = listed[i]->pageNo();
        // Counted over the copies, markup first and then graphic, so a skipped original leaves no
        // gap.
        entry->order = static_cast<int>(i);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ZELAnnotationListEntryPtr> ZELAnnotationListEntriesOfPage(ZELPDFDocument& document, ZELPDFPage& page,
                                                                      float tableWidth, float separatorHeight) {
    auto entries = ZELAnnotationListBareEntriesOfPage(page);
    std::unique_ptr<ZELTextSelection> selection;  // one per page: its text is read once
    for (const auto& entry : entries) {
        if (const auto span = ZELAnnotationListSpanOf(page.pageNoInFile(), *entry->annotation)) {
            // Made on first need, so a page without marked-up text creates no selection.
            if (!selection) selection = document.newTextSelection();
            entry->markupText = ZELAnnotationListTextUnder(*selection, *span);
        }
        // Measured last because the height depends on markupText and commentList. Without a table
        // width, height stays -1 and heightWidth 0.
        if (tableWidth > 0) {
            entry->height = ZELAnnotationListRowHeight(*entry, tableWidth, separatorHeight);
            entry->heightWidth = tableWidth;
        }
    }
    return entries;
}
