// Full-text search of one page: words of the search text found in order, ignoring case.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <condition_variable>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFEngine.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchThreadPool.h"
#include "platform/foundation/UTF8.h"
#include "store/ZELDatabaseAccessor.h"
#include "store/ZELEntityPage.h"

namespace {

constexpr std::size_t kSnippetLead = 25;

// Text case-folded character by character, each folded unit knowing the UTF-16 unit of the
// text where its character starts, so that matches map back to the original text.
struct FoldedText {
    std::u16string folded;
    // origin[i] is the text unit of folded[i]; one more entry holds the text's length.
    std::vector<std::size_t> origin;

    explicit FoldedText(std::u16string_view text) {
        folded.reserve(text.size());
        origin.reserve(text.size() + 1);
        UChar buffer[8];
        for (std::size_t i = 0; i < text.size();) {
            // ASCII folds to itself but for A-Z, without a call into ICU.
            if (text[i] < 0x80) {
                folded.push_back(text[i] >= u'A' && text[i] <= u'Z' ? char16_t(text[i] + 0x20) : text[i]);
                origin.push_back(i++);
                continue;
            }
            const std::size_t start = i;
            const std::size_t units = U16_IS_LEAD(text[i]) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1]) ? 2 : 1;
            i += units;
            UErrorCode status = U_ZERO_ERROR;
            const int32_t n = u_strFoldCase(buffer, 8, reinterpret_cast<const UChar*>(text.data() + start),
                                            int32_t(units), U_FOLD_CASE_DEFAULT, &status);
            if (U_FAILURE(status) || n <= 0 || n > 8) {
                folded.append(text.substr(start, units));
                origin.insert(origin.end(), units, start);
                continue;
            }
            folded.append(reinterpret_cast<const char16_t*>(buffer), std::size_t(n));
            origin.insert(origin.end(), std::size_t(n), start);
        }
        origin.push_back(text.size());
    }

    // The first folded unit at or after text unit `unit`.
    std::size_t foldedIndex(std::size_t unit) const {
        return std::size_t(std::lower_bound(origin.begin(), origin.end(), unit) - origin.begin());
    }
    // Whether a folded position lies between two characters of the text.
    bool isBoundary(std::size_t index) const { return index == 0 || origin[index] != origin[index - 1]; }

    // The text range of the first match of `word` (folded) within folded [from, to) whose
    // ends fall between characters; nullopt when there is none.
    std::optional<ZELTextItem::Range> find(const std::u16string& word, std::size_t from, std::size_t to) const {
        if (word.empty()) return std::nullopt;
        for (std::size_t at = from; at + word.size() <= to;) {
            at = folded.find(word, at);
            if (at == std::u16string::npos || at + word.size() > to) return std::nullopt;
            if (isBoundary(at) && isBoundary(at + word.size()))
                return ZELTextItem::Range{origin[at], origin[at + word.size()] - origin[at]};
            ++at;
        }
        return std::nullopt;
    }
};

// White space and line breaks as the platform's character set has them.
bool isSeparator(char16_t unit) {
    if ((unit >= 0x09 && unit <= 0x0D) || unit == 0x85) return true;
    const int8_t type = u_charType(unit);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// The search text's words, case-folded; separators at either end or in a row give empty words.
std::vector<std::u16string> foldedWords(const std::string& searchTerms) {
    const std::u16string terms = foundation::utf16FromUTF8(searchTerms);
    std::vector<std::u16string> words(1);
    for (char16_t unit : terms) {
        if (isSeparator(unit))
            words.emplace_back();
        else
            words.back() += unit;
    }
    for (auto& word : words) word = FoldedText(word).folded;
    return words;
}

std::optional<std::vector<ZELTextItem::Range>> findWords(const std::vector<std::u16string>& words,
                                                         ZELTextItem::Range range, const FoldedText& text) {
    const std::size_t end = range.location + range.length;
    std::vector<ZELTextItem::Range> ranges;
    ranges.reserve(words.size());
    std::size_t from = range.location;
    for (const auto& word : words) {
        const auto found = text.find(word, text.foldedIndex(from), text.foldedIndex(end));
        if (!found) return std::nullopt;
        ranges.push_back(*found);
        from = found->location + found->length;
    }
    return ranges;
}

}  // namespace

std::optional<std::vector<ZELTextItem::Range>> ZELPDFDocument::rangesOfString(const std::string& searchTerms,
                                                                              ZELTextItem::Range range,
                                                                              const std::string& text) {
    const std::u16string units = foundation::utf16FromUTF8(text);
    if (range.location > units.size() || range.length > units.size() - range.location) return std::nullopt;
    return findWords(foldedWords(searchTerms), range, FoldedText(units));
}

std::vector<std::shared_ptr<ZELTextItem>> ZELPDFDocument::searchResultOnPage(int pageNo,
                                                                            const std::string& searchTerms) {
    return searchFilePage(pageNo, pageNoInFileAt(pageNo), foldedWords(searchTerms));
}

int ZELPDFDocument::pageNoInFileAt(int pageNo) {
    const auto row = entityPageWithPageNo(pageNo);
    return row ? row->intForKey("pageNoInFile", -1) : -1;
}

std::vector<std::shared_ptr<ZELTextItem>> ZELPDFDocument::searchFilePage(int pageNo, int pageNoInFile,
                                                                        const std::vector<std::u16string>& words,
                                                                        bool* cutShort) {
    std::vector<std::shared_ptr<ZELTextItem>> items;
    if (cutShort) *cutShort = false;
    if (pageNoInFile < 0) return items;

    std::vector<graphics::Rect> rects;
    const std::u16string text =
        foundation::utf16FromUTF8(engine_->extractTextFromPage(pageNoInFile, " ", &rects, cutShort));
    const FoldedText folded(text);
    const ZELTextItem::Range whole{0, text.size()};

    for (auto hit = findWords(words, whole, folded); hit;) {
        const std::size_t start = hit->front().location;
        const std::size_t end = hit->back().location + hit->back().length;
        ZELTextItem::HighlightPath path;
        // Only the words' own characters are lit, not what lies between them.
        for (const auto& word : *hit)
            for (std::size_t i = word.location; i < word.location + word.length; ++i)
                path.push_back(i < rects.size() ? rects[i] : graphics::Rect::zero());

        const std::size_t snippetStart = start > kSnippetLead ? start - kSnippetLead : 0;
        const std::size_t snippetLength = std::min(end - start + kSnippetLead, text.size() - snippetStart);
        auto item = std::make_shared<ZELTextItem>(
            foundation::utf8FromUTF16(std::u16string_view(text).substr(snippetStart, snippetLength)), std::move(path),
            uint32_t(pageNo));
        item->setSearchTermRange({start - snippetStart, end - start});
        items.push_back(std::move(item));

        hit = findWords(words, {end, text.size() - end}, folded);
    }
    return items;
}

bool ZELPDFDocument::searchPagesInOrder(int first, const std::string& searchTerms, int threads,
                                        const std::function<bool()>& proceed, const SearchDelivery& deliver) {
    first = std::max(0, first);
    // The pages as the walk starts: each hit names its page, wherever the list moves it later.
    const auto pageIDs = pageArray();
    const int count = std::max(0, int(pageIDs.size()) - first);
    const auto words = foldedWords(searchTerms);
    // The file's pages: the first position's at once, the others in one pass (rather than a query
    // per position) once it is searched.
    const auto firstRow = count > 0 ? databaseAccessor_->cachePageWithPageID(pageIDs[std::size_t(first)]) : nullptr;
    const int firstInFile = firstRow ? firstRow->intForKey("pageNoInFile", -1) : -1;
    std::vector<int> inFile;

    // Positions are taken in turn; finished ones wait in `done` until every earlier one is
    // delivered. Threads end when positions run out or `proceed` says stop.
    struct Walk {
        std::atomic<int> next{0};
        std::atomic<bool> stopped{false};
        std::mutex mutex;
        std::condition_variable ended;
        struct Searched {
            std::vector<std::shared_ptr<ZELTextItem>> hits;
            bool cutShort = false;
        };
        std::vector<std::optional<Searched>> done;
        int delivered = 0;  // positions delivered, from `first`
        int running = 0;    // pool threads not yet ended
    } walk;
    walk.done.resize(std::size_t(count));

    // One position searched and whatever it completes delivered; false once the walk is over.
    auto step = [&]() -> bool {
        if (walk.stopped.load() || !proceed()) {
            walk.stopped = true;
            return false;
        }
        const int k = walk.next.fetch_add(1);
        if (k >= count) return false;
        bool cutShort = false;
        auto hits = searchFilePage(first + k, k == 0 ? firstInFile : inFile[std::size_t(k)], words, &cutShort);
        for (const auto& hit : hits) hit->setPageID(pageIDs[std::size_t(first + k)]);
        std::lock_guard lock(walk.mutex);
        walk.done[std::size_t(k)] = Walk::Searched{std::move(hits), cutShort};
        while (walk.delivered < count && walk.done[std::size_t(walk.delivered)]) {
            if (walk.stopped.load() || !proceed()) {
                walk.stopped = true;
                return false;
            }
            auto& ready = walk.done[std::size_t(walk.delivered)];
            deliver(first + walk.delivered, std::move(ready->hits), ready->cutShort);
            ready.reset();
            ++walk.delivered;
        }
        return true;
    };
    auto work = [&] {
        while (step()) {
        }
    };
    // Each pool thread's job marks its end when it is destroyed, so a job the pool drops
    // (as the process exits) is counted as ended too.
    struct Ending {
        Walk& walk;
        ~Ending() {
            std::lock_guard lock(walk.mutex);
            --walk.running;
            walk.ended.notify_all();
        }
    };
    // The first position alone, so its hits come without waiting for the other threads to set up.
    const bool more = step();
    if (more && count > 1) inFile = pageNosInFile(pageIDs, first, count);
    const int helpers = more ? std::clamp(threads, 1, std::max(1, count)) - 1 : 0;
    for (int i = 0; i < helpers; ++i) {
        {
            std::lock_guard lock(walk.mutex);
            ++walk.running;
        }
        std::shared_ptr<Ending> ending(new Ending{walk});
        foundation::DispatchQueue::globalQueue()->async([ending, &work] { work(); });
    }
    work();
    {
        foundation::DispatchThreadPool::BlockingScope blocking;
        std::unique_lock lock(walk.mutex);
        walk.ended.wait(lock, [&] { return walk.running == 0; });
    }
    if (helpers > 0) engine_->releaseSpareTextReaders();
    return walk.delivered == count;
}
