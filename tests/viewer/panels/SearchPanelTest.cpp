// The search panel: the walk with its incremental hits, a new term mid-walk, clearing, the rows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "components/pdfrenderer/TestClocks.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/UTF8.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"
#include "viewer/outline/ZELTextItem.h"
#include "viewer/panels/ZELSearchViewCell.h"
#include "viewer/panels/ZELSearchViewController.h"

namespace {

// Page i (from 0) holds "alpha" once when i is even, "omega" on every page and "the" i % 3 times.
std::string searchPDF(int count) {
    // Page numbers in the text start at 1 while i starts at 0, so the page reading "Page 6" is
    // index 5. That page has no "alpha" and two "the" lines, at heights 600 and 570. The counts
    // asserted below follow from these rules, so changing a string here changes them too.
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < count; ++i) {
        std::string content = testpdf::textAt(72, 700, "Page " + std::to_string(i + 1) + " omega");
        if (i % 2 == 0) content += "\n" + testpdf::textAt(72, 650, "alpha");
        for (int k = 0; k < i % 3; ++k) content += "\n" + testpdf::textAt(72, 600 - 30 * k, "and the cat");
        pages.push_back({.content = content});
    }
    return testpdf::build(pages);
}

// Keeps the picked hits in call order, so a test can check both how many picks arrived and which
// objects they were.
class Picked : public ZELSearchViewDelegate {
public:
    void searchViewDidSelectSearchResult(ZELSearchViewController&, const std::shared_ptr<ZELTextItem>& hit) override {
        picked.push_back(hit);
    }
    std::vector<std::shared_ptr<ZELTextItem>> picked;
};

class SearchPanel : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    // The order matters: the panel goes first, then the shared queue is drained, then the main run
    // loop turns so that results already posted there land while the window, document and package
    // still exist.
    void TearDown() override {
        panel.reset();
        ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
        // The condition is never true, so this spins for the whole 0.05 seconds instead of
        // stopping early.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
        window.reset();
    }
    void open(int pages) { openPDF(searchPDF(pages)); }
    // Returns void because ASSERT_TRUE can leave only a function without a return value.
    void openPDF(const std::string& pdf) {
        package = std::make_unique<documenttest::Package>(pdf);
        document = package->open();
        ASSERT_TRUE(document);
        panel = std::make_shared<ZELSearchViewController>(document);
        // The panel is given the address of a fixture member. TearDown drops the panel before the
        // fixture's members are destroyed.
        panel->setDelegate(&delegate);
        window->addSubview(panel->view()->shared_from_this());
    }
    // Does by hand what a user's typing and tapping would: fills the bar, then calls the button's
    // handler directly.
    void search(const std::string& text) {
        panel->searchBar()->setText(text);
        panel->searchBarSearchButtonClicked(*panel->searchBar());
    }
    // Also true when no walk was started, as after a term of white space, so it says something
    // about a walk only after search() with a real term.
    bool finished() { return !panel->isSearching(); }

    std::shared_ptr<ui::Window> window;
    std::unique_ptr<documenttest::Package> package;
    std::shared_ptr<ZELPDFDocument> document;
    std::shared_ptr<ZELSearchViewController> panel;
    Picked delegate;
};

// The typed term has spaces around it and is in capitals, while the pages say "the": the term is
// trimmed but keeps its case, and matching ignores case.
TEST_F(SearchPanel, TheWalkFindsEveryHitInPageOrderAndTheRowsShowThem) {
    open(12);
    EXPECT_EQ(panel->statusLabel()->text(), "Enter phase to search");
    search("  THE ");
    EXPECT_EQ(panel->currentSearchTearm(), "THE");
    // Read before the run loop turns, so the status has to be set within the search call itself.
    EXPECT_EQ(panel->statusLabel()->text(), "Searching page 1/12");
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished(); }, 30));
    // 0+1+2 per three pages.
    EXPECT_EQ(panel->searchResult().size(), 12u);
    EXPECT_EQ(panel->statusLabel()->text(), "12 Matches Found");
    unsigned last = 0;
    for (const auto& hit : panel->searchResult()) {
        // Equal pages are allowed, since index 2 alone gives two hits; a page may not go
        // backwards, though.
        EXPECT_GE(hit->page(), last);
        last = hit->page();
        // Indexes 0, 3, 6 and 9 hold no "the", so a hit there would be a false one.
        EXPECT_NE(hit->page() % 3, 0u);
    }
    // Rows: the snippet with its bold range, the page from 1.
    panel->tableView()->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ZELSearchViewCell>(
        panel->cellForRowAtIndexPath(*panel->tableView(), ui::IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    const auto& first = panel->searchResult()[0];
    EXPECT_EQ(cell->pageIcon().label(), std::to_string(first->page() + 1));
    // The bold range counts bytes of the snippet, with the end exclusive, so it can be cut
    // straight from the string. The result is in lower case because the snippet shows the page's
    // text, not the typed term.
    const auto [start, end] = cell->snippetLabel().boldBytes();
    EXPECT_EQ(cell->textSnippet().substr(start, end - start), "the");
    panel->didSelectRowAtIndexPath(*panel->tableView(), ui::IndexPath{0, 1});
    ASSERT_EQ(delegate.picked.size(), 1u);
    EXPECT_EQ(delegate.picked[0], panel->searchResult()[1]);

    // No match: the walk ends with 0.
    search("zebra");
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished(); }, 30));
    EXPECT_EQ(panel->statusLabel()->text(), "0 Matches Found");
    EXPECT_TRUE(panel->searchResult().empty());
}

// A first page whose text takes minutes to read, or to lay out once read: the walk ends with the
// other pages' hits and says which page it could not read whole.
TEST_F(SearchPanel, APageWhoseTextIsCutShortIsNamedOnceTheWalkEnds) {
    const testclocks::Reset reset;
    // Both rounds have to end alike: nothing found on the first page, one hit on each of the three
    // others.
    for (const bool inLayout : {false, true}) {
        SCOPED_TRACE(inLayout ? "cut in its layout" : "cut in its reading");
        if (inLayout) {
            // The layout's time runs a thousand times fast: the spaced letters' runs past the bound.
            pdfrenderer::setProcessorClockForTesting(&testclocks::othersThousandfold);
            openPDF(testpdf::build({testpdf::spacedLetters(3000), {.content = testpdf::textAt(72, 700, "Page 2")},
                                    {.content = testpdf::textAt(72, 700, "Page 3")},
                                    {.content = testpdf::textAt(72, 700, "Page 4")}}));
        } else {
            openPDF(testpdf::endlessDrawing(24, "", 3));
        }
        search("Page");
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished(); }, 120));
        std::vector<unsigned> pages;
        for (const auto& hit : panel->searchResult()) pages.push_back(hit->page());
        // Hits count pages from 0, so 1, 2, 3 are the second to fourth pages; the status line
        // below counts from 1 and so names the first as page 1.
        EXPECT_EQ(pages, (std::vector<unsigned>{1, 2, 3}));
        EXPECT_EQ(panel->statusLabel()->text(), "3 Matches Found; text of page 1 not read whole");
        // The next round's openPDF replaces the package and the document, so this round's panel is
        // detached and dropped and its queued work finished first.
        panel->view()->removeFromSuperview();
        panel.reset();
        ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
    }
}

TEST_F(SearchPanel, ANewTermMidWalkShowsOnlyTheNewTermsHits) {
    open(300);
    search("alpha");
    // Wait for the walk to be under way with hits shown.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return panel->searchResult().size() >= 3; }, 30));
    // If the walk had already ended, the next search would not interrupt anything. Of the 150
    // "alpha" hits in 300 pages, the wait above asks for just three.
    ASSERT_TRUE(panel->isSearching());
    // The list shows hits while the walk runs, not only at its end.
    EXPECT_GT(panel->tableView()->numberOfRowsInSection(0), 0);
    search("omega");
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished(); }, 60));
    // Late results of the "alpha" walk could still arrive after the new walk ends. Draining the
    // queue and spinning a little longer gives them the chance to show up before the hits are
    // counted.
    ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(panel->searchResult().size(), 300u);
    for (const auto& hit : panel->searchResult()) {
        // The range counts UTF-16 units, not bytes, so the UTF-8 text is converted before cutting
        // and the piece converted back for the comparison.
        const auto range = hit->searchTermRange();
        const std::u16string text = foundation::utf16FromUTF8(hit->text());
        EXPECT_EQ(foundation::utf8FromUTF16(text.substr(range.location, range.length)), "omega");
    }
    EXPECT_EQ(panel->statusLabel()->text(), "300 Matches Found");
}

TEST_F(SearchPanel, ClearingTheBarStopsTheWalkAndEmptiesTheList) {
    open(300);
    search("omega");
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !panel->searchResult().empty(); }, 30));
    panel->searchBar()->setText("   ");
    // The handler is called by hand with the same blank text the bar now holds.
    panel->searchBarTextDidChange(*panel->searchBar(), "   ");
    EXPECT_FALSE(panel->currentSearchTearm());
    // As above, work still queued when the bar was cleared gets time to deliver, so a hit added
    // after the clearing would be seen.
    ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    EXPECT_TRUE(panel->searchResult().empty());
    EXPECT_EQ(panel->statusLabel()->text(), "Enter phase to search");
    EXPECT_EQ(panel->tableView()->numberOfRowsInSection(0), 0);
    // A term of white space only starts nothing.
    search(" \t ");
    EXPECT_FALSE(panel->isSearching());
}

}  // namespace

namespace {

// Page 1: "ﬁnd the ﬁle" with Helvetica's own "fi" glyph, and "αβγ" in Symbol; page 2: "find" in plain
// letters; page 3: "αβγ δ" again.
std::string greekAndLigaturePDF() {
    // An object's number is its place in this list, counted from 1: catalog 1, page tree 2, pages
    // 3, 5 and 7, each followed by its content stream, then the fonts 9 and 10. The references
    // written out in the strings depend on that order.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>",
    };
    const std::string fonts = "/Resources << /Font << /F1 9 0 R /F3 10 0 R >> >>";
    // The doubled backslash leaves an octal escape in the PDF string, one byte that selects the
    // ligature glyph. In Symbol the letters a, b, g and d draw as α, β, γ and δ.
    const std::vector<std::string> contents = {
        "BT /F1 24 Tf 72 700 Td (\\256nd the \\256le) Tj ET BT /F3 24 Tf 72 600 Td (abg) Tj ET",
        "BT /F1 24 Tf 72 700 Td (find) Tj ET",
        "BT /F3 24 Tf 72 700 Td (abg d) Tj ET",
    };
    for (size_t i = 0; i < contents.size(); ++i) {
        // For the first page the list holds two objects, so the page becomes object 3 and its
        // stream, pushed next, object 4, which is 2 + 2.
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + fonts + " /Contents " +
                          std::to_string(objects.size() + 2) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] +
                          "\nendstream");
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    return pdfobjects::assemble(objects);
}

TEST_F(SearchPanel, GreekAndLigaturesAreFoundWhereMutoolsTextHasThem) {
    package = std::make_unique<documenttest::Package>(greekAndLigaturePDF());
    document = package->open();
    ASSERT_TRUE(document);
    panel = std::make_shared<ZELSearchViewController>(document);
    panel->setDelegate(&delegate);
    window->addSubview(panel->view()->shared_from_this());
    // mutool's text spells the ligature out, so a typed ligature is counted as its letters there.
    const std::pair<std::string, std::string> terms[] = {
        {"find", "find"}, {"ﬁnd", "find"}, {"file", "file"}, {"αβγ", "αβγ"}, {"ΑΒΓ", "ΑΒΓ"}, {"γ δ", "γ δ"}};
    // The expected count comes from running mutool on the same file: grep prints each match on its
    // own line and wc counts the lines. The UTF-8 locale lets grep ignore case in Greek too, so
    // "ΑΒΓ" matches "αβγ".
    for (const auto& [term, peerTerm] : terms) {
        const std::string peer = testsupport::commandOutput("mutool draw -q -F txt '" + package->pdfPath() +
                                                            "' 2>/dev/null | LC_ALL=C.UTF-8 grep -o -i '" + peerTerm + "' | wc -l");
        // A failed mutool run has its errors discarded and would count as 0, which a panel finding
        // nothing would match; this check keeps that from passing.
        EXPECT_NE(peer, "0\n") << peerTerm;
        search(term);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return finished(); }, 30));
        // The line break is added because the output of wc ends in one.
        EXPECT_EQ(std::to_string(panel->searchResult().size()) + "\n", peer) << term;
    }
}

}  // namespace
