#include "PDFEngines/ZELTextSelection.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>

#include "PDFEngines/ZELDisplayEngine.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/DocumentModel.h"
#include "support/TestSupport.h"

namespace {

const std::string kLine1 = "Hello world of text";
const std::string kLine2 = "second line exam-";
const std::string kLine3 = "ple ends here";
const std::string kPage2 = "Next page words";
const std::string kPage2Line2 = "and its second line, 42 too.";

std::string writeTwoPages(const std::string& folder) {
    const std::string path = folder + "/Document.pdf";
    const std::string page1 = testpdf::textAt(72, 700, kLine1) + " " + testpdf::textAt(72, 650, kLine2) + " " +
                              testpdf::textAt(72, 600, kLine3);
    EXPECT_TRUE(testpdf::write(path, testpdf::build({{.content = page1}, {.content = testpdf::textAt(72, 700, kPage2) + " " + testpdf::textAt(72, 640, kPage2Line2)}})));
    return path;
}

// The engine's text of a page with its rectangles, for finding where characters lie.
struct PageGlyphs {
    std::string text;
    std::vector<graphics::Rect> rects;

    PageGlyphs(ZELPDFEngine& engine, int page) { text = engine.extractTextFromPage(page, "\n", &rects); }
    // ASCII text: byte offsets are unit offsets.
    int indexOf(const std::string& part, std::size_t from = 0) const { return int(text.find(part, from)); }
    graphics::Point centre(int i) const { return {rects[i].midX(), rects[i].midY()}; }
};

std::string normalizedWhitespace(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
        if (space) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

class TextSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = writeTwoPages(testsupport::makeTempDirectory("selection"));
        engine = std::make_unique<ZELDisplayEngine>(path);
    }

    std::string path;
    std::unique_ptr<ZELDisplayEngine> engine;
};

// A document over the generated file with a store of its own, and its selection notices.
class PageSelectionTest : public TextSelectionTest {
protected:
    void SetUp() override {
        TextSelectionTest::SetUp();
        const std::string folder = path.substr(0, path.rfind('/'));
        context = data::Context::makeWithStore(
            data::PersistentStore::open(folder + "/Document.sqlite", store::documentModel()));
        document = ZELPDFDocument::make(path, context);
        ASSERT_TRUE(document);
        ASSERT_TRUE(document->selection());
        token = foundation::NotificationCenter::defaultCenter().addObserverForName(
            ZELPDFDocument::kSelectionChangeNotification, document.get(), [this](const auto&) { ++notices; });
    }

    std::shared_ptr<data::Context> context;
    std::shared_ptr<ZELPDFDocument> document;
    foundation::NotificationToken token;
    int notices = 0;
};

}  // namespace

TEST_F(TextSelectionTest, CaretFollowsTheHalfOfTheCharacterUnderThePoint) {
    ZELTextSelection selection(engine.get());
    PageGlyphs glyphs(*engine, 0);
    const int t = int(kLine1.size()) - 1;  // the last character of the first line
    const graphics::Rect r = glyphs.rects[t];
    EXPECT_EQ(selection.findClosestGlyghOnPage(0, {r.midX() + r.width() / 4, r.midY()}), t + 1);
    EXPECT_EQ(selection.findClosestGlyghOnPage(0, {r.midX() - r.width() / 4, r.midY()}), t);
    EXPECT_TRUE(selection.isOverGlyphOnPage(0, {r.midX() + r.width() / 4, r.midY()}));
    EXPECT_TRUE(selection.isOverGlyphOnPage(0, {r.midX() - r.width() / 4, r.midY()}));
    EXPECT_FALSE(selection.isOverGlyphOnPage(0, {r.maxX() + 40, r.midY()}));
    // Outside the file: no text, caret 0.
    EXPECT_EQ(selection.findClosestGlyghOnPage(7, {100, 700}), 0);
    EXPECT_FALSE(selection.isOverGlyphOnPage(-1, {100, 700}));
}

// The page's three lines make one paragraph: every point finds its character on the line nearest
// it up or down (the one it is level with, if any; then the one whose ends it lies nearer), as a
// scan of the lines finds it; ties (points between lines) go to the earlier one, and points far
// off the page are found too.
TEST_F(TextSelectionTest, APointFindsTheNearestCharacterOfTheNearestLine) {
    ZELTextSelection selection(engine.get());
    PageGlyphs glyphs(*engine, 0);
    const auto scanned = [&](graphics::Point p) {
        const auto outside = [](double v, float from, float to) { return v < from ? from - v : v > to ? v - to : 0.0; };
        struct Found {
            double across = 0, along = 0;
            int first = -1, last = -1;
        } line;
        for (std::size_t s = 0; s < glyphs.rects.size();) {
            if (glyphs.text[s] == '\n') {
                ++s;
                continue;
            }
            std::size_t e = s;
            graphics::Rect box = glyphs.rects[s];
            while (e + 1 < glyphs.rects.size() && glyphs.text[e + 1] != '\n') box = box.unionWith(glyphs.rects[++e]);
            const double across = outside(p.y, box.minY(), box.maxY()), along = outside(p.x, box.minX(), box.maxX());
            if (line.first < 0 || across < line.across || (across == line.across && along < line.along))
                line = {across, along, int(s), int(e)};
            s = e + 1;
        }
        int best = -1;
        double bestDistance = 0;
        for (int i = line.first; i <= line.last; ++i) {
            const graphics::Rect& r = glyphs.rects[std::size_t(i)];
            const double dx = double(p.x) - (r.origin.x + r.size.width / 2);
            const double dy = double(p.y) - (r.origin.y + r.size.height / 2);
            if (best < 0 || dx * dx + dy * dy < bestDistance) best = i, bestDistance = dx * dx + dy * dy;
        }
        const graphics::Rect& r = glyphs.rects[std::size_t(best)];
        return p.x > r.minX() + r.width() / 2 ? best + 1 : best;
    };
    for (float y = 560; y <= 740; y += 2.5f)
        for (float x = 40; x <= 320; x += 3.5f) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            EXPECT_EQ(selection.findClosestGlyghOnPage(0, {x, y}), scanned({x, y}));
        }
    for (const graphics::Point far : {graphics::Point{-5000, 675}, graphics::Point{180, 1e6f}, graphics::Point{180, -1e6f}})
        EXPECT_EQ(selection.findClosestGlyghOnPage(0, far), scanned(far));
    // Halfway between the first two lines' first characters.
    const int second = glyphs.indexOf("second");
    const graphics::Point between = {(glyphs.centre(second).x + glyphs.centre(0).x) / 2,
                                     (glyphs.centre(second).y + glyphs.centre(0).y) / 2};
    EXPECT_EQ(selection.findClosestGlyghOnPage(0, between), scanned(between));
    // Undefined points go to the first character, as a scan would, rather than anywhere else.
    for (const graphics::Point odd : {graphics::Point{NAN, 650}, graphics::Point{100, INFINITY}})
        EXPECT_LE(selection.findClosestGlyghOnPage(0, odd), 1);
}

// Beside the end of a line shorter than the one above, the letters above lie nearer than the
// line's last one; a point level with the line is on it all the same. Lines down the page are
// followed along: a point just past the end of one is on it, not level with the next one's letters.
TEST(TextSelection, APointLevelWithALineIsOnThatLine) {
    const std::string path = testsupport::makeTempDirectory("beside") + "/beside.pdf";
    const std::string down = "BT /F1 24 Tf 0 1 -1 0 400 300 Tm (Upward) Tj 0 -30 Td (Up) Tj ET";
    ASSERT_TRUE(testpdf::write(path, testpdf::build({{.content = testpdf::textAt(72, 700, "Alpha Bravo Charlie") + " " +
                                                                  testpdf::textAt(72, 670, "Delta") + " " + down}})));
    ZELDisplayEngine engine(path);
    PageGlyphs glyphs(engine, 0);
    // The lines in any order, each its own.
    const std::string lines = "\n" + glyphs.text + "\n";
    for (const char* line : {"\nAlpha Bravo Charlie\nDelta\n", "\nUpward\n", "\nUp\n"})
        ASSERT_NE(lines.find(line), std::string::npos) << glyphs.text;
    const int delta = glyphs.indexOf("Delta"), a = delta + 4;
    const graphics::Rect last = glyphs.rects[std::size_t(a)];
    ZELTextSelection selection(&engine);
    for (const float dy : {0.0f, 0.4f, -0.4f}) {
        const graphics::Point beside{last.maxX() + 30, last.midY() + dy * last.height()};
        SCOPED_TRACE(testing::Message() << beside.x << ", " << beside.y);
        EXPECT_EQ(selection.findClosestGlyghOnPage(0, beside), a + 1);
        selection.selectWordOnPage(0, glyphs.centre(glyphs.indexOf("Bravo")));
        selection.selectUpToWordOnPage(0, beside);
        EXPECT_EQ(selection.extractText("|"), "Bravo Charlie|Delta");
    }
    // "Up" runs up the page beside "Upward": a point just past its end is level with a letter of
    // "Upward" yet on "Up", after its last letter.
    const int up = int(lines.find("\nUp\n"));  // its "U" in the text: `lines` has one more first
    const graphics::Rect p = glyphs.rects[std::size_t(up + 1)];
    EXPECT_EQ(selection.findClosestGlyghOnPage(0, {p.minX() + 1, p.maxY() + 4}), up + 2);
}

namespace {

// Lines of 10 pt Helvetica: across the page from (x, y) down by `spacing`, or running down it
// from (x, y) with the next one `spacing` to the right.
std::string linesAt(float x, float y, float spacing, const std::vector<std::string>& texts, bool down = false) {
    std::ostringstream s;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const float at = float(i) * spacing;
        s << "BT /F1 10 Tf ";
        if (down) s << "0 -1 1 0 " << x + at << " " << y << " Tm";
        else s << "1 0 0 1 " << x << " " << y - at << " Tm";
        s << " (" << texts[i] << ") Tj ET\n";
    }
    return s.str();
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + " " + std::to_string(i) + " of the text");
    return out;
}

}  // namespace

// Columns running down the page beside lines across it at the same heights: each character of a
// column, pointed at, is found there, and a drag down a column from its first character takes in
// that column only.
TEST(TextSelection, ColumnsRunningDownBesideLinesAcrossAreFollowed) {
    const std::string path = testsupport::makeTempDirectory("columns") + "/columns.pdf";
    const std::vector<std::string> columns = {"Alpha column runs down", "Bravo column runs down",
                                              "Charlie column runs down"};
    ASSERT_TRUE(testpdf::write(
        path, testpdf::build({{.content = linesAt(72, 700, 14, numbered("Across line", 20)) +
                                          linesAt(400, 700, 18, columns, true)}})));
    ZELDisplayEngine engine(path);
    PageGlyphs glyphs(engine, 0);
    ZELTextSelection selection(&engine);
    for (const std::string& column : columns) {
        const int first = glyphs.indexOf(column);
        ASSERT_GE(first, 0) << glyphs.text;
        const graphics::Point top = glyphs.centre(first), foot = glyphs.centre(first + int(column.size()) - 1);
        ASSERT_GT(top.y - foot.y, 10 * std::fabs(top.x - foot.x));
        for (int i = first; i < first + int(column.size()); ++i) {
            SCOPED_TRACE(testing::Message() << column << " at " << i - first);
            EXPECT_EQ(selection.findClosestGlyghOnPage(0, glyphs.centre(i)), i);
            selection.clearSelection();
            selection.startOnPage(0, glyphs.centre(first));
            selection.selectUpTo(0, glyphs.centre(i));
            EXPECT_EQ(selection.extractText("|"), column.substr(0, std::size_t(i - first)));
        }
    }
}

// Two columns, the left one's lines every 14 pt and the right one's every 19 pt: a drag from the
// right column's first word to a point between two of its lines, wherever the left column's lines
// lie, ends on the right column's line nearer the point.
TEST(TextSelection, ADragEndingBetweenTwoLinesOfAColumnStaysInIt) {
    const std::string path = testsupport::makeTempDirectory("spacing") + "/spacing.pdf";
    const auto left = numbered("Left line", 24), right = numbered("Right line", 18);
    ASSERT_TRUE(testpdf::write(path, testpdf::build({{.content = linesAt(72, 700, 14, left) +
                                                                 linesAt(320, 696, 19, right)}})));
    ZELDisplayEngine engine(path);
    PageGlyphs glyphs(engine, 0);
    const auto box = [&](const std::string& line) {
        const int at = glyphs.indexOf(line);
        graphics::Rect r = glyphs.rects[std::size_t(at)];
        for (std::size_t k = 1; k < line.size(); ++k) r = r.unionWith(glyphs.rects[std::size_t(at) + k]);
        return r;
    };
    for (const auto& line : left) ASSERT_GE(glyphs.indexOf(line), 0) << glyphs.text;
    for (const auto& line : right) ASSERT_GE(glyphs.indexOf(line), 0) << glyphs.text;
    ZELTextSelection selection(&engine);
    const graphics::Rect start = box(right[0]);
    int drags = 0;
    for (std::size_t gap = 0; gap + 1 < right.size(); ++gap) {
        const graphics::Rect above = box(right[gap]), below = box(right[gap + 1]);
        // The gap's middle and the heights of the left lines within it.
        std::vector<float> heights = {(above.minY() + below.maxY()) / 2};
        for (const auto& line : left)
            if (const float y = box(line).midY(); y < above.minY() && y > below.maxY()) heights.push_back(y);
        for (const float y : heights) {
            const graphics::Point end{start.minX() + 40, y};
            const std::size_t nearer = above.minY() - y <= y - below.maxY() ? gap : gap + 1;
            SCOPED_TRACE(testing::Message() << "gap " << gap << " at " << y);
            selection.selectWordOnPage(0, {start.minX() + 2, start.midY()});
            selection.selectUpToWordOnPage(0, end);
            std::string expected;
            for (std::size_t k = 0; k < nearer; ++k) expected += right[k] + "|";
            const std::string text = selection.extractText("|");
            EXPECT_EQ(text.substr(0, expected.size()), expected);
            EXPECT_EQ(std::count(text.begin(), text.end(), '|'), long(nearer));
            EXPECT_EQ(right[nearer].rfind(text.substr(std::min(text.size(), expected.size())), 0), 0u) << text;
            ++drags;
        }
    }
    EXPECT_GT(drags, int(right.size()));  // left lines lie within some of the gaps
}

// A drag that starts on a space: the selection runs from there to the word under the point,
// before it or after it.
TEST_F(TextSelectionTest, AWordTakenInFromACaretRunsFromThatCaret) {
    ZELTextSelection selection(engine.get());
    PageGlyphs glyphs(*engine, 0);
    const graphics::Point space = glyphs.centre(glyphs.indexOf(" of"));
    const struct {
        const char* word;
        const char* selected;
    } cases[] = {{"Hello", "Hello world"}, {"text", " of text"}, {"second", " of text\nsecond"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        selection.selectWordOnPage(0, space);
        selection.selectUpToWordOnPage(0, glyphs.centre(glyphs.indexOf(c.word) + 1));
        EXPECT_EQ(selection.extractText("\n"), c.selected);
    }
}

// The caret after a character is on its half toward the rest of the line, as the page is shown:
// "Hello" upright on a page shown upside down reads as on the page unturned; drawn upside down on
// a page turned upright by its /Rotate, its on-screen right half is the one toward the rest.
TEST(TextSelection, TheCaretAfterACharacterIsOnItsHalfTowardTheRestOfTheLine) {
    const std::string path = testsupport::makeTempDirectory("turned") + "/turned.pdf";
    ASSERT_TRUE(testpdf::write(
        path, testpdf::build({{.rotate = 180, .content = testpdf::textAt(72, 700, "Hello")},
                              {.rotate = 180, .content = "BT /F1 24 Tf -1 0 0 -1 400 300 Tm (Hello) Tj ET"}})));
    ZELDisplayEngine engine(path);
    ZELTextSelection selection(&engine);
    for (const int page : {0, 1}) {
        SCOPED_TRACE(page);
        const PageGlyphs glyphs(engine, page);
        ASSERT_EQ(glyphs.text, "Hello");
        const graphics::Rect e = glyphs.rects[1];
        // The way the line runs on the page: right on the first page, left on the second.
        const float run = glyphs.centre(4).x > glyphs.centre(0).x ? 1 : -1;
        EXPECT_EQ(selection.findClosestGlyghOnPage(page, {e.midX() + run * e.width() / 4, e.midY()}), 2);
        EXPECT_EQ(selection.findClosestGlyghOnPage(page, {e.midX() - run * e.width() / 4, e.midY()}), 1);
    }
}

namespace {

// The paper's first page unturned, then turned by 90, 180 and 270 degrees.
std::string writeTurnedPapers() {
    const std::string path = testsupport::makeTempDirectory("paper") + "/paper.pdf";
    std::vector<testpdf::Page> pages;
    for (const int rotate : {0, 90, 180, 270}) pages.push_back({.rotate = rotate, .content = testpdf::twoColumnPaper()});
    EXPECT_TRUE(testpdf::write(path, testpdf::build(pages)));
    return path;
}

}  // namespace

// Drags on a two-column paper's page: by words, as a highlight is made, and by characters, ending
// on the right or the left quarter of a character. On the page turned every way they select the
// text and the rectangles they select on the page unturned: the word the drag ends on whole, and
// the left column's end and the right column's start alone across the columns. A drag ending in
// the margin before a line ends at the end of the line before it.
TEST(TextSelection, ATurnedPageSelectsAsThePageUnturned) {
    const std::string path = writeTurnedPapers();
    ZELDisplayEngine engine(path);
    const PageGlyphs glyphs(engine, 0);  // the characters lie at the same places on every page
    const auto word = [&](const std::string& w) {
        const int at = glyphs.indexOf(w);
        EXPECT_GE(at, 0) << w << " in " << glyphs.text;
        return std::max(at, 0);
    };
    const auto quarter = [&](int i, float side) {
        const graphics::Rect& r = glyphs.rects[std::size_t(i)];
        return graphics::Point{r.midX() + side * r.width() / 4, r.midY()};
    };
    // Beside the third line of the left column, 12 points before its start.
    const graphics::Rect generic = glyphs.rects[std::size_t(word("generic"))];
    const graphics::Point margin{generic.minX() - 12, generic.midY()};
    const struct Drag {
        const char* name;
        bool words;
        graphics::Point from, to;
        const char* text;
    } drags[] = {
        {"traditional to generic", true, glyphs.centre(word("traditional") + 1), glyphs.centre(word("generic") + 1),
         "traditional passes that emit|generic"},
        {"identifies to generates", true, glyphs.centre(word("identifies") + 2), glyphs.centre(word("generates") + 3),
         "identifies syntax|while a back end generates"},
        {"back from procedural to cheap", true, glyphs.centre(word("procedural") + 1), glyphs.centre(word("cheap") + 1),
         "cheap|procedural"},
        {"web to logic, across the columns", true, glyphs.centre(word("web") + 1), glyphs.centre(word("logic") + 2),
         "web|logic"},
        {"generates to machine, across the columns", true, glyphs.centre(word("generates")),
         glyphs.centre(word("machine") + 1), "generates cheap|procedural output for the web|logic rewriting offers "
                                             "another|route where rules drive results|directly from typed clauses|"
                                             "without hand written emitters|so the machine"},
        {"traditional to the margin before the third line", true, glyphs.centre(word("traditional")), margin,
         "traditional passes that emit"},
        {"characters to the right of a c", false, quarter(word("traditional"), -1), quarter(word("generic") + 6, 1),
         "traditional passes that emit|generic"},
        {"characters to the left of a c", false, quarter(word("traditional"), -1), quarter(word("generic") + 6, -1),
         "traditional passes that emit|generi"},
        {"characters back to the right of a w", false, quarter(word("logic") + 1, -1), quarter(word("web"), 1),
         "eb|l"},
    };
    const auto select = [&](ZELTextSelection& selection, int page, const Drag& d) {
        selection.clearSelection();
        if (d.words) {
            selection.selectWordOnPage(page, d.from);
            selection.selectUpToWordOnPage(page, d.to);
        } else {
            // A drag by characters keeps its start before its end.
            selection.startOnPage(page, d.from);
            selection.selectUpTo(page, d.to);
            if (selection.endGlyph() < 0) {
                selection.clearSelection();
                selection.startOnPage(page, d.to);
                selection.selectUpTo(page, d.from);
            }
        }
    };
    ZELTextSelection unturned(&engine), turned(&engine);
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.name);
        select(unturned, 0, d);
        EXPECT_EQ(unturned.extractText("|"), d.text);
        for (const int page : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "turned " << 90 * page);
            select(turned, page, d);
            EXPECT_EQ(turned.extractText("|"), d.text);
            const auto& expected = unturned.selectionResult().rects;
            const auto& rects = turned.selectionResult().rects;
            EXPECT_EQ(rects.size(), expected.size());
            for (std::size_t i = 0; i < std::min(rects.size(), expected.size()); ++i) {
                EXPECT_NEAR(rects[i].minX(), expected[i].minX(), 0.01) << i;
                EXPECT_NEAR(rects[i].maxX(), expected[i].maxX(), 0.01) << i;
                EXPECT_NEAR(rects[i].minY(), expected[i].minY(), 0.01) << i;
                EXPECT_NEAR(rects[i].maxY(), expected[i].maxY(), 0.01) << i;
            }
        }
    }
    // The last word's rectangle ends at its last letter, the margin's at the end of the line before.
    select(unturned, 0, drags[0]);
    EXPECT_NEAR(unturned.selectionResult().rects.back().maxX(), glyphs.rects[std::size_t(word("generic") + 6)].maxX(),
                0.01);
    select(unturned, 0, drags[5]);
    EXPECT_NEAR(unturned.selectionResult().rects.back().maxX(), glyphs.rects[std::size_t(word("emit") + 3)].maxX(),
                0.01);
}

TEST_F(TextSelectionTest, NegativePositionsCountFromTheEndAndTheStartStaysBeforeTheEnd) {
    ZELTextSelection selection(engine.get());
    const int length = int(PageGlyphs(*engine, 1).text.size());
    selection.startOnPage(1, -1);
    EXPECT_EQ(selection.startGlyph(), length);
    selection.clearSelection();
    selection.startOnPage(0, 2);
    selection.selectUpTo(0, 5);
    ASSERT_EQ(selection.selectionResult().len, 1);
    selection.startOnPage(0, 5);  // not before the end: ignored
    selection.selectUpTo(0, 2);   // not after the start: ignored
    EXPECT_EQ(selection.startGlyph(), 2);
    EXPECT_EQ(selection.endGlyph(), 5);
    EXPECT_EQ(selection.extractText(""), "llo");
    selection.resetSelection();
    EXPECT_EQ(selection.selectionResult().len, 0);
    EXPECT_EQ(selection.endGlyph(), 5);
}

TEST_F(TextSelectionTest, SelectionFromLateOnOnePageToEarlyOnTheNextHolds) {
    ZELTextSelection selection(engine.get());
    PageGlyphs first(*engine, 0);
    const int lateOnFirst = first.indexOf("ends");
    selection.startOnPage(0, lateOnFirst);
    selection.selectUpTo(1, 4);  // "Next"
    const TextSel& result = selection.selectionResult();
    ASSERT_EQ(result.len, 2);
    EXPECT_EQ(result.pages, (std::vector<int>{0, 1}));
    EXPECT_NEAR(result.rects[0].minX(), first.rects[lateOnFirst].minX(), 0.01);
    EXPECT_LT(result.rects[1].maxX(), PageGlyphs(*engine, 1).rects[5].minX() + 0.01);
    EXPECT_EQ(selection.extractText("|"), "ends here|Next");
    // The start cannot move past the end on the later page.
    selection.startOnPage(1, 6);
    EXPECT_EQ(selection.startPage(), 0);
    // Moving the start keeps the end on its own page.
    selection.startOnPage(0, first.indexOf("here"));
    EXPECT_EQ(selection.extractText("|"), "here|Next");
}

// A page read ahead on a worker gives what a read on first need gives, whether the read has
// ended, is under way or has not begun when the page is needed.
TEST_F(TextSelectionTest, ReadAheadGivesWhatAReadOnNeedGives) {
    ZELTextSelection plain(engine.get());
    PageGlyphs glyphs(*engine, 0);
    const graphics::Point from = glyphs.centre(glyphs.indexOf("world"));
    const graphics::Point to = glyphs.centre(glyphs.indexOf("ends"));
    plain.selectWordOnPage(0, from);
    plain.selectUpToWordOnPage(0, to);
    ASSERT_EQ(plain.extractText("|"), "world of text|second line exam-|ple ends");

    auto shared = std::make_shared<ZELDisplayEngine>(path);
    for (const bool waited : {true, false, false, false, false}) {
        ZELTextSelection ahead(shared.get());
        EXPECT_FALSE(ahead.isPageTextRead(0));
        ahead.readAhead(0, shared);
        ahead.readAhead(0, shared);  // one read only
        if (waited) { ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return ahead.isPageTextRead(0); })); }
        ahead.selectWordOnPage(0, from);
        ahead.selectUpToWordOnPage(0, to);
        EXPECT_TRUE(ahead.isPageTextRead(0));
        EXPECT_EQ(ahead.extractText("|"), plain.extractText("|"));
        EXPECT_EQ(ahead.selectionResult().rects, plain.selectionResult().rects);
    }
    ZELTextSelection outside(shared.get());
    outside.readAhead(7, shared);
    EXPECT_FALSE(outside.isPageTextRead(7));
}

TEST_F(TextSelectionTest, WholePageGivesTheTextOfPdftotext) {
    ZELTextSelection selection(engine.get());
    selection.startOnPage(1, 0);
    selection.selectUpTo(1, -1);
    EXPECT_EQ(selection.selectionResult().len, 2);
    const std::string reference = commandOutput("pdftotext -f 2 -l 2 '" + path + "' -");
    ASSERT_FALSE(normalizedWhitespace(reference).empty());
    EXPECT_EQ(normalizedWhitespace(selection.extractText("\n")), normalizedWhitespace(reference));
}

// On a page of 2,540 strings a word written in two strings, the 2,000th and the 2,001st, is
// selected whole, and the whole page copies as pdftotext reads it.
TEST(TextSelection, AWordInTwoStringsOfALongPageIsSelectedWhole) {
    const std::string path = testsupport::makeTempDirectory("long") + "/Document.pdf";
    ASSERT_TRUE(testpdf::write(path, testpdf::build({testpdf::manyStrings(2540, {2000}, 0.75f)})));
    ZELDisplayEngine engine(path);
    const PageGlyphs glyphs(engine, 0);
    const int at = glyphs.indexOf("Met");
    ASSERT_GE(at, 0);
    ZELTextSelection selection(&engine);
    selection.selectWordOnPage(0, glyphs.centre(at + 1));
    EXPECT_EQ(selection.extractText("\n"), "Methods");
    selection.startOnPage(0, 0);
    selection.selectUpTo(0, -1);
    EXPECT_EQ(normalizedWhitespace(selection.extractText("\n")),
              normalizedWhitespace(commandOutput("pdftotext -f 1 -l 1 '" + path + "' -")));
}

TEST_F(PageSelectionTest, LongPressOnASpaceSelectsNothingYetPosts) {
    auto page = document->loadPage(0);
    PageGlyphs glyphs(*engine, 0);
    const int space = glyphs.indexOf(" ");
    ASSERT_FALSE(glyphs.rects[space].isEmpty());
    page->selectWordAtPoint(glyphs.centre(space));
    EXPECT_FALSE(page->hasSelection());
    EXPECT_FALSE(document->hasSelection());
    EXPECT_EQ(notices, 1);

    page->selectWordAtPoint(glyphs.centre(glyphs.indexOf("world") + 2));
    ASSERT_EQ(page->numberOfSelectionRect(), 1);
    EXPECT_EQ(page->extractSelectionText(), "world");
    EXPECT_EQ(notices, 2);
    // The left half of a word's first letter still selects that word.
    const graphics::Rect o = glyphs.rects[glyphs.indexOf("of")];
    page->selectWordAtPoint({o.minX() + 1, o.midY()});
    EXPECT_EQ(page->extractSelectionText(), "of");
}

TEST_F(PageSelectionTest, WordGrownOverTwoLinesGivesTwoRectangles) {
    auto page = document->loadPage(0);
    PageGlyphs glyphs(*engine, 0);
    page->selectWordAtPoint(glyphs.centre(glyphs.indexOf("exam") + 1));
    EXPECT_EQ(page->extractSelectionText(), "exam");
    page->selectUpToWordAtPoint(glyphs.centre(glyphs.indexOf("ple") + 1));
    ASSERT_EQ(page->numberOfSelectionRect(), 2);
    EXPECT_EQ(page->extractSelectionText(), "exam-ple");
    const graphics::Rect a = page->selectionRectAtIndex(0), b = page->selectionRectAtIndex(1);
    EXPECT_GT(a.minY(), b.maxY() - 1);  // the first line lies above the second (y up)
    EXPECT_EQ(page->boundSelectionRect(), a.unionWith(b));
    EXPECT_EQ(page->selectionRectAtIndex(2), graphics::Rect::zero());
    EXPECT_EQ(page->selectionRectAtIndex(-1), graphics::Rect::zero());
    // The selection only grows: toward a word before it, its start moves.
    page->selectUpToWordAtPoint(glyphs.centre(glyphs.indexOf("exam") + 2));
    EXPECT_EQ(page->extractSelectionText(), "exam-ple");
    page->selectUpToWordAtPoint(glyphs.centre(glyphs.indexOf("line") + 1));
    EXPECT_EQ(page->extractSelectionText(), "line exam-ple");
    EXPECT_EQ(notices, 4);
}

TEST_F(PageSelectionTest, HandlesPostOnlyWhenTheirRectangleChanges) {
    auto page = document->loadPage(0);
    PageGlyphs glyphs(*engine, 0);
    page->selectWordAtPoint(glyphs.centre(glyphs.indexOf("world") + 1));
    ASSERT_EQ(notices, 1);
    // The start handle dragged past the end: ignored, nothing posted.
    page->selectStartAtPoint(glyphs.centre(glyphs.indexOf("text") + 1));
    EXPECT_EQ(notices, 1);
    page->selectStartAtPoint(glyphs.centre(1));
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(page->extractSelectionText(), "ello world");
    page->selectUpToPoint(glyphs.centre(glyphs.indexOf("text") + 1));
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(page->extractSelectionText(), "ello world of t");
    page->selectUpToPoint(glyphs.centre(glyphs.indexOf("text") + 1));
    EXPECT_EQ(notices, 3);

    page->clearSelection();  // the document's notice, then the page's
    EXPECT_EQ(notices, 5);
    EXPECT_FALSE(page->hasSelection());
    page->clearSelection();
    EXPECT_EQ(notices, 6);
}

TEST_F(PageSelectionTest, PagesCountOnlyTheirOwnRectangles) {
    auto first = document->loadPage(0);
    auto second = document->loadPage(1);
    PageGlyphs glyphs(*engine, 0);
    document->selection()->startOnPage(0, glyphs.indexOf("ends"));
    document->selection()->selectUpTo(1, 4);
    EXPECT_EQ(first->numberOfSelectionRect(), 1);
    EXPECT_EQ(second->numberOfSelectionRect(), 0);
    EXPECT_TRUE(document->hasSelection());
    // Pages the user inserted have no text.
    ZELPDFPage inserted(document, 0, -1);
    EXPECT_FALSE(inserted.isOverGlyphAtPoint(glyphs.centre(0)));
    inserted.selectWordAtPoint(glyphs.centre(0));
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(document->selection()->startPage(), 0);
}

TEST_F(PageSelectionTest, MarkupOverlapNeedsSeventyPercentOfTheQuadHeight) {
    auto page = document->loadPage(0);
    PageGlyphs glyphs(*engine, 0);
    page->selectWordAtPoint(glyphs.centre(glyphs.indexOf("world") + 1));
    const graphics::Rect r = page->selectionRectAtIndex(0);
    auto highlight = [&](float share, const char* subtype) {
        auto annotation = ZELPDFAnnotation::makeWithSubtype(subtype);
        const graphics::Rect quad(r.minX(), r.minY(), r.width(), r.height() / share);
        annotation->setObject(ZELQuadPointsFromRects(std::span(&quad, 1)), "QuadPoints");
        return annotation;
    };
    EXPECT_TRUE(page->isOverlapSelectionMarkupAnnotation("Highlight", {highlight(0.8f, "Highlight")}));
    EXPECT_FALSE(page->isOverlapSelectionMarkupAnnotation("Highlight", {highlight(0.6f, "Highlight")}));
    EXPECT_FALSE(page->isOverlapSelectionMarkupAnnotation("Highlight", {highlight(0.8f, "Underline")}));
    EXPECT_TRUE(page->isOverlapSelectionMarkupAnnotation("Underline", {highlight(0.6f, "Underline"),
                                                                       highlight(0.9f, "Underline")}));
    // The page's own markup list.
    EXPECT_FALSE(page->isOverlapSelectionMarkupAnnotation("Highlight"));
    page->addAnnotation(highlight(0.8f, "Highlight"));
    EXPECT_TRUE(page->isOverlapSelectionMarkupAnnotation("Highlight"));
}
