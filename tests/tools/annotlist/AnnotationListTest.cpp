// The annotation list: what it lists and leaves out, the two orders, the filters, the
// marked-up text against pdftotext's words, the counts against qpdf, following changes, and
// edits on a page while the scan runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <thread>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/String.h"
#include "platform/foundation/RelativeDateFormatter.h"
#include "tools/annotlist/AnnotListTestSupport.h"
#include "tools/annotlist/ZELAnnotationCell.h"
#include "tools/annotlist/ZELAnnotationController.h"

namespace {

using annotlisttest::dated;
using annotlisttest::quadOver;

struct Word {
    std::string text;
    float x0, y0, x1, y1;  // PDF page space
};

// pdftotext -bbox's words of the first page, in PDF page space (792 high).
std::vector<Word> wordsOf(const std::string& pdf) {
    const std::string dir = testsupport::makeTempDirectory("words");
    testpdf::write(dir + "/in.pdf", pdf);
    const std::string html = testsupport::commandOutput("pdftotext -bbox -f 1 -l 1 '" + dir + "/in.pdf' -");
    std::vector<Word> words;
    const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        words.push_back({m[5], std::stof(m[1]), 792 - std::stof(m[4]), std::stof(m[3]), 792 - std::stof(m[2])});
    }
    return words;
}

const std::string kLine = "alpha beta gamma delta";

testpdf::Page textPage() { return {.content = testpdf::textAt(72, 700, kLine)}; }

// Every listed kind over six pages; page 2 holds only a link, page 4 nothing.
annotlisttest::Layout everyKind(const std::vector<Word>& words) {
    annotlisttest::Layout layout;
    layout.pages.assign(6, textPage());
    const Word& beta = words.at(1);
    const Word& gamma = words.at(2);
    const Word& delta = words.at(3);
    auto& p0 = layout.pages[0].annots;
    p0.push_back("<< /Type /Annot /Subtype /Highlight " + quadOver(beta.x0, beta.y0, gamma.x1, gamma.y1) +
                 " /T (Ann) /Contents (marked) " + dated("20240105100000") + " >>");
    p0.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] >>");
    p0.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (field) /Rect [300 300 400 320] >>");
    p0.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /T (Bob) /Contents (first reply) /IRT " +
                 layout.ref(0, 0) + dated("20240106100000") + " >>");
    p0.push_back("<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] >>");
    p0.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /T (Cy) /Contents (reply to reply) /IRT " +
                 layout.ref(0, 3) + dated("20240107100000") + " >>");
    auto& p1 = layout.pages[1].annots;
    p1.push_back("<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] >>");
    p1.push_back("<< /Type /Annot /Subtype /Ink /Rect [100 100 200 200] /InkList [[100 100 150 150 200 120]]" +
                 dated("20240103100000") + " >>");
    p1.push_back("<< /Type /Annot /Subtype /Line /Rect [100 100 200 200] /L [100 100 200 200]" + dated("20240102100000") +
                 " >>");
    layout.pages[2].annots.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] >>");
    auto& p3 = layout.pages[3].annots;
    p3.push_back("<< /Type /Annot /Subtype /FreeText /IT /FreeTextCallout /Rect [300 300 400 400] /Contents (box text)"
                 " /DA (/Helv 12 Tf 0 g)" + dated("20240104100000") + " >>");
    p3.push_back("<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] /T (Dee) /Contents (<b>note</b> text)" +
                 dated("20240101100000") + " >>");
    p3.push_back("<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [300 500 400 550] >>");
    p3.push_back("<< /Type /Annot /Subtype /Underline " + quadOver(delta.x0, delta.y0, delta.x1, delta.y1) + " >>");
    auto& p5 = layout.pages[5].annots;
    p5.push_back("<< /Type /Annot /Subtype /Circle /Rect [100 100 200 200]" + dated("20240110100000") + " >>");
    p5.push_back("<< /Type /Annot /Subtype /StrikeOut " + quadOver(beta.x0, beta.y0, beta.x1, beta.y1) + " >>");
    p5.push_back("<< /Type /Annot /Subtype /Squiggly " + quadOver(gamma.x0, gamma.y0, gamma.x1, gamma.y1) + " >>");
    p5.push_back("<< /Type /Annot /Subtype /Polygon /Rect [100 100 200 200] /Vertices [100 100 200 100 150 200] >>");
    p5.push_back("<< /Type /Annot /Subtype /PolyLine /Rect [100 100 200 200] /Vertices [100 100 200 100 150 200] >>");
    return layout;
}

std::vector<std::string> subtypes(const PageAnnots& section) {
    std::vector<std::string> out;
    for (const auto& entry : section.annots) out.push_back(entry->annotation->subtype());
    return out;
}

class RecordingDelegate : public ZELLeftPanelDelegate {
public:
    void bookmarkControllerDidSelectPage(int) override {}
    void showEditorController(std::shared_ptr<ui::ViewController>) override {}
    void searchViewDidSelectSearchResult(const std::shared_ptr<ZELTextItem>&) override {}
    void didSelectAnnotationOnPage(int page, const std::shared_ptr<ZELPDFAnnotation>& annotation, bool hide) override {
        if (annotation) picked.push_back({page, annotation, hide});
    }
    int getCurrentPage() const override { return 0; }
    struct Pick {
        int page;
        std::shared_ptr<ZELPDFAnnotation> annotation;
        bool hide;
    };
    std::vector<Pick> picked;
};

class AnnotationList : public annotlisttest::PanelFixture {
protected:
    void TearDown() override {
        panel.reset();
        annotlisttest::PanelFixture::TearDown();
    }
    std::shared_ptr<ZELAnnotationController> makePanel() {
        auto made = std::make_shared<ZELAnnotationController>(document);
        made->setDelegate(&delegate);
        window->addSubview(made->view()->shared_from_this());
        return made;
    }
    void scan() {
        panel = makePanel();
        waitForScan(*panel);
    }
    static void waitForScan(ZELAnnotationController& list) {
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
            [&] { return !list.isLoadingData() && !list.isQueuedReload(); }, 60));
    }
    std::map<int, std::vector<std::string>> byPage() const {
        std::map<int, std::vector<std::string>> out;
        for (const auto& section : panel->data()) out[section->pageNo] = subtypes(*section);
        return out;
    }

    std::vector<Word> words;
    std::string pdf;
    RecordingDelegate delegate;
    std::shared_ptr<ZELAnnotationController> panel;

    void openEveryKind() {
        words = wordsOf(testpdf::build({textPage()}));
        ASSERT_EQ(words.size(), 4u);
        pdf = testpdf::build(everyKind(words).pages);
        open(pdf);
    }
};

TEST_F(AnnotationList, ListsEveryKindByPageAndLeavesOutLinksWidgetsPopupsAndReplies) {
    openEveryKind();
    scan();
    const std::map<int, std::vector<std::string>> expected = {
        {0, {"Highlight"}},
        {1, {"Square", "Ink", "Line"}},
        {3, {"Underline", "FreeText", "Text", "Stamp"}},
        {5, {"StrikeOut", "Squiggly", "Circle", "Polygon", "PolyLine"}},
    };
    EXPECT_EQ(byPage(), expected);
    EXPECT_TRUE(panel->statusLabel()->isHidden());
    EXPECT_TRUE(panel->filterButton()->isEnabled());
    EXPECT_TRUE(panel->segControl()->isEnabled());
    EXPECT_EQ(panel->tableView()->numberOfSections(), 4);

    // The highlight's row: its words, then its text and the thread in date order.
    const auto& highlight = panel->data()[0]->annots[0];
    EXPECT_EQ(highlight->markupText, words[1].text + " " + words[2].text);
    EXPECT_EQ(highlight->commentList, "\u270E Ann: marked \n\u270E Bob: first reply \n\u270E Cy: reply to reply \n");
    // A note's text leads its line, a text box's does not; the HTML stays text.
    const auto& page3 = panel->data()[2]->annots;
    EXPECT_EQ(page3[0]->markupText, words[3].text);
    EXPECT_FALSE(page3[1]->commentList);
    EXPECT_EQ(page3[2]->commentList, "\u270E Dee: <b>note</b> text \n");
    EXPECT_EQ(ZELAnnotationController::kindNameOfAnnotation(*page3[1]->annotation), "Callout");
    EXPECT_EQ(ZELAnnotationController::kindNameOfAnnotation(*page3[2]->annotation), "Sticky Note");
    const auto& page5 = panel->data()[3]->annots;
    EXPECT_EQ(page5[0]->markupText, words[1].text);
    EXPECT_EQ(page5[1]->markupText, words[2].text);
}

TEST_F(AnnotationList, CountsAgreeWithQpdfLessLinksWidgetsPopupsAndReplies) {
    openEveryKind();
    scan();
    const std::string dir = testsupport::makeTempDirectory("qpdf");
    testpdf::write(dir + "/in.pdf", pdf);
    const std::string json = testsupport::commandOutput("qpdf --json --json-key=qpdf '" + dir + "/in.pdf'");
    int expected = 0;
    const std::regex annot(R"re("/Subtype": "/(\w+)")re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), annot); it != std::sregex_iterator(); ++it) {
        const std::string subtype = (*it)[1];
        static const std::set<std::string> kinds = {"Highlight", "Underline", "StrikeOut", "Squiggly", "Square",
                                                    "Circle",    "Ink",       "Line",      "Polygon",  "PolyLine",
                                                    "FreeText",  "Text",      "Stamp",     "Sound"};
        if (kinds.count(subtype)) ++expected;
    }
    int replies = 0;
    for (std::size_t at = json.find("\"/IRT\""); at != std::string::npos; at = json.find("\"/IRT\"", at + 1)) ++replies;
    EXPECT_EQ(replies, 2);
    ASSERT_GT(expected, 0);
    EXPECT_EQ(int(panel->allAnnotationDataByDate().size()), expected - replies);
}

TEST_F(AnnotationList, RecentOrderPutsUndatedLastAndFiltersShowExactlyTheirKinds) {
    openEveryKind();
    scan();
    panel->didChangeSegmentControl(0);
    ASSERT_FALSE(panel->data().empty());
    EXPECT_EQ(panel->data().back()->dateTitle, "Unknown");
    std::vector<std::string> order;
    for (const auto& section : panel->data())
        for (const auto& entry : section->annots) order.push_back(entry->annotation->subtype());
    const std::vector<std::string> dated = {"Circle", "Highlight", "FreeText", "Ink", "Line", "Text"};
    ASSERT_GE(order.size(), dated.size());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + long(dated.size())), dated);
    for (const auto& entry : panel->data().back()->annots) EXPECT_FALSE(entry->creationDate);

    struct Case {
        int order;
        int filter;
        std::set<std::string> kinds;
        int sections;  // in page order
    };
    const std::set<std::string> markup = {"Highlight", "Underline", "StrikeOut", "Squiggly"};
    const std::set<std::string> shapes = {"Square", "Ink", "Line", "FreeText", "Text", "Stamp", "Circle", "Polygon", "PolyLine"};
    for (const Case& c : {Case{1, 1, markup, 3}, Case{1, 2, shapes, 3}, Case{0, 1, markup, -1}, Case{0, 2, shapes, -1}}) {
        panel->didChangeSegmentControl(c.order);
        panel->menuControllerDidSelectMenuAtIndex(c.filter);
        std::set<std::string> seen;
        for (const auto& section : panel->data())
            for (const auto& entry : section->annots) seen.insert(entry->annotation->subtype());
        EXPECT_EQ(seen, c.kinds) << c.order << "/" << c.filter;
        if (c.sections >= 0) { EXPECT_EQ(int(panel->data().size()), c.sections); }
        EXPECT_EQ(panel->tableView()->numberOfSections(), int(panel->data().size()));
    }
    panel->didChangeSegmentControl(1);
    panel->menuControllerDidSelectMenuAtIndex(0);
    EXPECT_EQ(panel->data().size(), 4u);
}

TEST_F(AnnotationList, TappingARowHandsItsAnnotationToTheBar) {
    openEveryKind();
    scan();
    panel->didSelectRowAtIndexPath(*panel->tableView(), {1, 2});
    ASSERT_EQ(delegate.picked.size(), 1u);
    EXPECT_EQ(delegate.picked[0].page, 1);
    EXPECT_EQ(delegate.picked[0].annotation->subtype(), "Line");
    EXPECT_TRUE(delegate.picked[0].hide);
    EXPECT_FALSE(panel->tableView()->indexPathForSelectedRow());
}

TEST_F(AnnotationList, FollowsAddsAndDeletesPageByPage) {
    openEveryKind();
    scan();
    auto page1 = document->loadPage(1);
    auto added = ZELAnnotationBuilder::noteAnnotationWithRect({10, 10, 20, 20}, "added note");
    page1->addAnnotation(added);
    // A listed page is rebuilt at once, without a rescan.
    EXPECT_FALSE(panel->isQueuedReload());
    EXPECT_FALSE(panel->isLoadingData());
    EXPECT_EQ(byPage()[1], (std::vector<std::string>{"Square", "Ink", "Line", "Text"}));
    EXPECT_EQ(panel->tableView()->numberOfRowsInSection(1), 4);

    // The last annotation of page 0 goes: its section goes.
    auto page0 = document->loadPage(0);
    for (const auto& annotation : page0->markupAnnotations()) page0->removeAnnotation(annotation);
    EXPECT_FALSE(panel->isQueuedReload());
    EXPECT_EQ(byPage().count(0), 0u);
    EXPECT_EQ(panel->tableView()->numberOfSections(), int(panel->data().size()));

    // The first annotation of a page without a section: a rescan lists it.
    auto page4 = document->loadPage(4);
    page4->addAnnotation(ZELAnnotationBuilder::noteAnnotationWithRect({10, 10, 20, 20}, "on four"));
    waitForScan(*panel);
    EXPECT_EQ(byPage()[4], (std::vector<std::string>{"Text"}));
    EXPECT_EQ(byPage().count(0), 0u);
}

// Holds the shared operation queue until it goes out of scope, so that work queued meanwhile waits.
class QueueGate {
public:
    QueueGate() : state_(std::make_shared<State>()) {
        ZELOperationQueue::queueHighPriorityBlock([state = state_] {
            state->started = true;
            while (!state->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!state_->started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~QueueGate() { state_->open = true; }

private:
    struct State {
        std::atomic<bool> started{false}, open{false};
    };
    std::shared_ptr<State> state_;
};

std::shared_ptr<ZELPDFAnnotation> markupOver(const std::string& subtype, const Word& word) {
    const graphics::Rect rect(word.x0, word.y0, word.x1 - word.x0, word.y1 - word.y0);
    return ZELAnnotationBuilder::textMarkupAnnotation(ZELPDFArrayFromRect(rect), subtype, nullptr,
                                                      ZELAnnotationBuilder::getQuadPoint(std::span(&rect, 1)), 0);
}

// Changes while the queue is busy: the page's rows change at once, a new markup waits for its
// text, a markup removed before its text came stays gone, and once the queue has answered the
// list is a fresh scan's, in either order, every annotation in it once.
TEST_F(AnnotationList, RowsFollowAtOnceAndTextsArriveFromTheQueue) {
    openEveryKind();
    auto shown = [](const ZELAnnotationController& list) {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        for (const auto& section : list.data()) {
            std::vector<std::string> rows;
            for (const auto& entry : section->annots) rows.push_back(entry->annotation->objectID() + " " + entry->markupText);
            out.emplace_back(std::to_string(section->pageNo) + " " + section->dateTitle, rows);
        }
        return out;
    };
    auto entriesOf = [](const ZELAnnotationController& list, const std::string& id) {
        std::vector<ZELAnnotationListEntryPtr> found;
        for (const auto& section : list.data())
            for (const auto& entry : section->annots)
                if (entry->annotation->objectID() == id) found.push_back(entry);
        return found;
    };
    for (const int segment : {1, 0}) {
        SCOPED_TRACE(segment ? "by page" : "recent");
        scan();
        panel->didChangeSegmentControl(segment);
        auto page1 = document->loadPage(1);
        auto highlight = markupOver("Highlight", words[1]);
        highlight->setObject(foundation::str("D:20240103100000Z"), "CreationDate");  // the ink's date
        auto strikeOut = markupOver("StrikeOut", words[2]);  // dated now: a group of its own
        auto note = ZELAnnotationBuilder::noteAnnotationWithRect({10, 10, 20, 20}, "late note");
        note->setObject(foundation::str("D:20240102100000Z"), "CreationDate");  // the line's date
        auto undated = ZELAnnotationBuilder::noteAnnotationWithRect({10, 10, 20, 20}, "undated");
        undated->removeObjectForKey("CreationDate");  // last of all: after the last page's undated rows
        {
            QueueGate gate;
            page1->addAnnotation(highlight);
            page1->addAnnotation(strikeOut);
            ASSERT_FALSE(highlight->objectID().empty());
            auto rows = entriesOf(*panel, highlight->objectID());
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_TRUE(rows[0]->textPending);
            EXPECT_EQ(rows[0]->markupText, "");
            EXPECT_EQ(entriesOf(*panel, strikeOut->objectID()).size(), 1u);
            page1->removeAnnotation(strikeOut);
            page1->addAnnotation(note);
            document->loadPage(5)->addAnnotation(undated);
            EXPECT_TRUE(entriesOf(*panel, strikeOut->objectID()).empty());
            EXPECT_EQ(entriesOf(*panel, note->objectID()).size(), 1u);
            EXPECT_EQ(entriesOf(*panel, undated->objectID()).size(), 1u);
            EXPECT_TRUE(panel->isReadingTexts());
            EXPECT_FALSE(panel->isQueuedReload());
        }
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !panel->isReadingTexts(); }, 30));
        const auto rows = entriesOf(*panel, highlight->objectID());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0]->textPending);
        EXPECT_EQ(rows[0]->markupText, words[1].text);
        EXPECT_TRUE(entriesOf(*panel, strikeOut->objectID()).empty());

        auto fresh = makePanel();
        waitForScan(*fresh);
        fresh->didChangeSegmentControl(segment);
        EXPECT_EQ(shown(*panel), shown(*fresh));
        ASSERT_EQ(panel->tableView()->numberOfSections(), int(panel->data().size()));
        for (int s = 0; s < int(panel->data().size()); ++s)
            EXPECT_EQ(panel->tableView()->numberOfRowsInSection(s), panel->data()[std::size_t(s)]->count());
    }
}

TEST_F(AnnotationList, HostileTextsStayTextAndCommentLinesAreCut) {
    annotlisttest::Layout layout;
    layout.pages.assign(1, textPage());
    const std::string huge(1 << 20, 'x');
    layout.pages[0].annots.push_back("<< /Type /Annot /Subtype /Square /Rect [1 1 50 50] /T (Eve) /Contents (<script>x</script>" +
                                     huge + ") >>");
    layout.pages[0].annots.push_back("<< /Type /Annot /Subtype /Circle /Rect [1 1 50 50] /T (Eve) /Contents <e2808f41004200> >>");
    open(testpdf::build(layout.pages));
    scan();
    ASSERT_EQ(panel->data().size(), 1u);
    const auto& entries = panel->data()[0]->annots;
    ASSERT_EQ(entries.size(), 2u);
    const std::string& line = *entries[0]->commentList;
    EXPECT_EQ(line.rfind("\u270E Eve: <script>x</script>xxx", 0), 0u);
    EXPECT_EQ(line.size(), ZELAnnotationListEntry::kCommentLineLimit + 2 /* ✎ is 3 bytes */ + 1);
    // A right-to-left mark and a NUL: the NUL shows as a replacement character.
    auto cell = std::dynamic_pointer_cast<ZELAnnotationCell>(panel->cellForRowAtIndexPath(*panel->tableView(), {0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->commentView().text(), "\u270E Eve: \u200FA\uFFFDB\uFFFD \n");
    const float height = panel->viewHeighForCellWithPageAnnotsAtIndexPath({0, 0});
    EXPECT_GT(height, 50);
    EXPECT_LT(height, 2000);
}

TEST_F(AnnotationList, EditsOnAPageDuringTheScanEndConsistentWithAFreshScan) {
    annotlisttest::Layout layout;
    for (int i = 0; i < 400; ++i) {
        testpdf::Page page;
        page.content = testpdf::textAt(72, 700, "Page " + std::to_string(i + 1));
        if (i % 3 == 0) page.annots.push_back("<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>");
        layout.pages.push_back(page);
    }
    open(testpdf::build(layout.pages));
    panel = makePanel();
    auto page3 = document->loadPage(3);
    auto page4 = document->loadPage(4);
    std::shared_ptr<ZELPDFAnnotation> extra;
    for (int round = 0; round < 40 && panel->isLoadingData(); ++round) {
        auto note = ZELAnnotationBuilder::noteAnnotationWithRect({10, 10, 20, 20}, "n" + std::to_string(round));
        page3->addAnnotation(note);
        if (round % 2) page3->removeAnnotation(note);
        if (round == 5) page4->addAnnotation(extra = ZELAnnotationBuilder::noteAnnotationWithRect({1, 1, 5, 5}, "four"));
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.002);
    }
    waitForScan(*panel);
    auto fresh = makePanel();
    waitForScan(*fresh);
    auto sections = [](const ZELAnnotationController& list) {
        std::vector<std::pair<int, std::vector<std::string>>> out;
        for (const auto& section : list.data()) {
            std::vector<std::string> ids;
            for (const auto& entry : section->annots) ids.push_back(entry->annotation->objectID());
            out.emplace_back(section->pageNo, ids);
        }
        return out;
    };
    EXPECT_EQ(sections(*panel), sections(*fresh));
    EXPECT_EQ(panel->allAnnotationDataByDate().size(), fresh->allAnnotationDataByDate().size());
    EXPECT_EQ(panel->tableView()->numberOfSections(), int(panel->data().size()));
}

TEST_F(AnnotationList, ADocumentWithoutAnnotationsSaysSo) {
    open(testpdf::build({textPage(), textPage()}));
    scan();
    EXPECT_TRUE(panel->data().empty());
    EXPECT_FALSE(panel->statusLabel()->isHidden());
    EXPECT_EQ(panel->statusLabel()->text(), "No Annotation Found");
    // A second page-count change while a rescan waits queues nothing more.
    int queued = 0;
    panel->cleanAndRefreshTableView();
    queued += panel->isQueuedReload();
    panel->cleanAndRefreshTableView();
    EXPECT_EQ(queued, 1);
    waitForScan(*panel);
}

TEST(AnnotationListModel, CutsAtCharactersAndShowsBrokenBytesAsReplacements) {
    EXPECT_EQ(ZELAnnotationListCut("h\u00e9llo", 2), "h\u00e9");
    EXPECT_EQ(ZELAnnotationListCut("abc", 5), "abc");
    EXPECT_EQ(ZELAnnotationListDisplayText(std::string("a\0b\xff", 4)), "a\uFFFDb\uFFFD");
    EXPECT_EQ(ZELAnnotationListDisplayText("<i>\u05d0</i>"), "<i>\u05d0</i>");
}

TEST(RelativeDates, NameTheLargestWholeUnitAndGroupEqualPhrases) {
    const foundation::Date now(800000000);
    foundation::RelativeDateFormatter formatter("en_US");
    struct Case {
        double ago;
        const char* text;
    };
    for (const Case& c : {Case{10, "now"}, Case{120, "2 minutes ago"}, Case{2 * 3600 + 59, "2 hours ago"},
                          Case{3 * 86400, "3 days ago"}, Case{15 * 86400, "2 weeks ago"}, Case{400 * 86400, "1 year ago"},
                          Case{-3600, "in 1 hour"}}) {
        EXPECT_EQ(formatter.stringFromDate(foundation::Date(now.timeIntervalSinceReferenceDate() - c.ago), now), c.text);
    }
    EXPECT_EQ(foundation::displayDateTimeString(foundation::Date(0), "UTC", "en_US"), "Jan 1, 2001, 12:00\u202fAM");
}

}  // namespace
