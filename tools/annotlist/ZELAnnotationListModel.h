#pragma once
// What the annotation list shows, without views: one entry per listed annotation (the
// annotation, its marked-up text, its comment line), sections by page or by date, the kind
// filters and the date order. Entries are built from copies of a page's annotations taken
// under the page's lock, so a page may be read on the operation queue while its original
// annotations are edited on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/graphics/Geometry.h"

class ZELPDFAnnotation;
class ZELPDFDocument;
class ZELPDFPage;
class ZELTextSelection;
namespace ui {
class View;
}

enum ZELAnnotationListOrder { ZELAnnotationListOrderRecent = 0, ZELAnnotationListOrderByPage = 1 };
enum ZELAnnotationListFilter {
    ZELAnnotationListFilterAll = 0,
    ZELAnnotationListFilterMarkupTexts = 1,
    ZELAnnotationListFilterShapes = 2,
};

// One row of the list.
struct ZELAnnotationListEntry {
    static constexpr std::size_t kMarkupTextLimit = 200;  // characters
    static constexpr std::size_t kCommentLineLimit = 500;  // characters, each line

    std::shared_ptr<ZELPDFAnnotation> annotation;
    std::string markupText;
    // The annotation's own text and its replies, one "✎ author: text" line each; none when
    // there is neither.
    std::optional<std::string> commentList;
    foundation::DatePtr creationDate;
    // The annotation's page index and its place among the page's entries: the date order's
    // ties follow them, as a scan in page order lists them.
    int pageIndex = 0;
    int order = 0;
    // The marked-up text is still being read on the operation queue; it shows empty until then.
    bool textPending = false;
    // The row height measured for `heightWidth`; the list keeps it so that it measures once.
    float height = -1;
    float heightWidth = 0;
};
using ZELAnnotationListEntryPtr = std::shared_ptr<ZELAnnotationListEntry>;

// One section: a page's entries (pageNo the page index) or a date group (pageNo 0, titled).
class PageAnnots {
public:
    PageAnnots(int pageNo, std::vector<ZELAnnotationListEntryPtr> annots) : pageNo(pageNo), annots(std::move(annots)) {}

    int count() const { return static_cast<int>(annots.size()); }
    std::shared_ptr<ZELPDFAnnotation> objectAtIndex(int row) const;
    std::string markupAtIndex(int row) const;
    std::optional<std::string> commentListAtIndex(int row) const;
    ZELAnnotationListEntryPtr annotDataAtIndex(int row) const;

    int pageNo = 0;
    std::vector<ZELAnnotationListEntryPtr> annots;
    std::string dateTitle;
    std::shared_ptr<ui::View> headerView;  // made by the list when first shown
};
using PageAnnotsPtr = std::shared_ptr<PageAnnots>;

// The first `limit` characters (code points) of the text.
std::string ZELAnnotationListCut(const std::string& text, std::size_t limit);
// The text with every invalid UTF-8 sequence and NUL replaced by U+FFFD, for display.
std::string ZELAnnotationListDisplayText(const std::string& text);

// True for Highlight, Underline, StrikeOut and Squiggly: what "Markup Texts" keeps.
bool ZELAnnotationListIsTextMarkup(const ZELPDFAnnotation& annotation);
bool ZELAnnotationListKeeps(const ZELPDFAnnotation& annotation, int filter);
// The entries the filter keeps, in order (all of them for filter 0).
std::vector<ZELAnnotationListEntryPtr> ZELAnnotationListFiltered(const std::vector<ZELAnnotationListEntryPtr>& entries,
                                                                 int filter);
// Sections holding the kept entries of each section, those left empty dropped.
std::vector<PageAnnotsPtr> ZELAnnotationListFilterByPage(const std::vector<PageAnnotsPtr>& sections, int filter);

// The date order: later dates first, dated before undated, then by page and place on the page.
bool ZELAnnotationListDateBefore(const ZELAnnotationListEntry& a, const ZELAnnotationListEntry& b);
// Consecutive entries with the same title form one group; `title` names an entry's group.
std::vector<PageAnnotsPtr> ZELAnnotationListSplitByDate(
    const std::vector<ZELAnnotationListEntryPtr>& entries,
    const std::function<std::string(const ZELAnnotationListEntry&)>& title);

// Where a text markup's text lies: its page in the file and its first and last quads.
struct ZELAnnotationListTextSpan {
    int pageNoInFile = -1;
    graphics::Rect first, last;
    bool operator==(const ZELAnnotationListTextSpan&) const = default;
};
// None for anything but a text markup with quad points on a page of the file.
std::optional<ZELAnnotationListTextSpan> ZELAnnotationListSpanOf(int pageNoInFile, const ZELPDFAnnotation& annotation);
// The text from the first quad's left middle to the last quad's right middle (lines joined with
// " "), cut to 200 characters. The selection is cleared first.
std::string ZELAnnotationListTextUnder(ZELTextSelection& selection, const ZELAnnotationListTextSpan& span);
// The two together; "" for anything but a text markup.
std::string ZELAnnotationListMarkupText(ZELTextSelection& selection, int pageNoInFile, const ZELPDFAnnotation& annotation);
// The row's height for a table `width` wide: 50, the marked-up text's measured area over the
// width less 60 (at least 25), and the comment lines laid out at that width with the separator.
float ZELAnnotationListRowHeight(const ZELAnnotationListEntry& entry, float width, float separatorHeight);
// The comment line of an annotation and its replies; none when there is nothing to show.
std::optional<std::string> ZELAnnotationListCommentLine(const ZELPDFAnnotation& annotation,
                                                        const std::vector<std::shared_ptr<ZELPDFAnnotation>>& replies);
// The page's listed annotations (markup, then graphic) as entries, from copies taken under the
// page's lock, with their comment lines and dates but no marked-up texts or row heights: cheap
// enough for the main thread once the page's annotations are loaded. Any thread; the page's
// annotations are read from the store when not loaded yet (without storing the file's
// annotations as rows).
std::vector<ZELAnnotationListEntryPtr> ZELAnnotationListBareEntriesOfPage(ZELPDFPage& page);
// The same with the marked-up texts read. With a table width, each entry's row height is
// measured too, so that the main thread need not.
std::vector<ZELAnnotationListEntryPtr> ZELAnnotationListEntriesOfPage(ZELPDFDocument& document, ZELPDFPage& page,
                                                                      float tableWidth = 0, float separatorHeight = 1);
