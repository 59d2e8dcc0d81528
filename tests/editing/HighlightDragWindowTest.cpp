// Highlights dragged with the finger over the lines of a real manual's page, shown at the page
// view's fit zoom in a window: the stored quads, the window's pixels and the export's
// /QuadPoints cover the lines from the word the drag started on to the line under the finger,
// wherever on that line, beside its end included, the finger ends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "PDFEngines/ZELDisplayEngine.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELPDFPageViewEditorHost.h"
#include "editing/ZELTextMarkAnnotationEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/NumberReading.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/JSON.h"
#include "tests/components/pdfrenderer/TestPDF.h"
#include "tests/editing/EditorWindowSupport.h"
#include "tests/pageview/PageViewTestSupport.h"

using namespace editorwindowtest;
using namespace pageviewtest;
using graphics::Point;
using graphics::Rect;

namespace {

// Section 3.1 of the manual, on its eighth page: two lines of body text, then the usage lines.
const std::string kManual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
constexpr int kPage = 7;
constexpr float kPageHeight = 792;

struct Word {
    std::string text;
    Rect box;  // page space, y up
};
using Line = std::vector<Word>;

// The page's lines as pdftotext lays them out, top first.
std::vector<Line> linesOf(const std::string& pdf, int page) {
    const std::string number = std::to_string(page + 1);
    const std::string html =
        runCommand("pdftotext -bbox-layout -f " + number + " -l " + number + " " + pdf + " - 2>/dev/null");
    const std::regex item(
        R"re(<(line|word) xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*))re");
    std::vector<Line> lines;
    for (std::sregex_iterator it(html.begin(), html.end(), item), end; it != end; ++it) {
        if ((*it)[1] == "line") {
            lines.emplace_back();
            continue;
        }
        const float x0 = std::stof((*it)[2]), y0 = std::stof((*it)[3]), x1 = std::stof((*it)[4]),
                    y1 = std::stof((*it)[5]);
        if (!lines.empty()) lines.back().push_back({(*it)[6], Rect(x0, kPageHeight - y1, x1 - x0, y1 - y0)});
    }
    return lines;
}

Rect span(const Line& line, std::size_t from, std::size_t to) { return line[from].box.unionWith(line[to].box); }
Point middle(const Rect& r) { return {r.midX(), r.midY()}; }
Point startOf(const Rect& r) { return {r.minX() + 2, r.midY()}; }
// A point 16 points beside the end of a line, at its middle height.
Point besideEnd(const Line& line) { return {line.back().box.maxX() + 16, line.back().box.midY()}; }

std::vector<Rect> quadsOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectValuesFromQuadPoints(foundation::cast<foundation::Array>(annotation->objectForKey("QuadPoints")));
}

void expectRects(const std::vector<Rect>& actual, const std::vector<Rect>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        expectBoxNear(actual[i], expected[i], 1);
    }
}

// The viewer's part for the highlight tool on one page view.
struct Desk : DeskBase {
    std::vector<ZELEditorPageView*> loadedEditorPageViews() override { return {pageView}; }
    ZELEditorPageView* currentEditorPageView() override { return pageView; }
    void documentDidRedrawAnnotationOfPage(int, const ZELPDFAnnotationPtr& annotation, bool) override {
        if (auto view = pageView->target()) view->redrawAnnotationInBackground(annotation);
    }
    ZELPDFPageViewEditorHost* pageView = nullptr;
};

// A highlight editor on one page of a file, shown in a page view of the window.
class HighlightWindow : public PageViewWindowTest {
protected:
    void TearDown() override {
        closePage();
        PageViewWindowTest::TearDown();
    }
    // Shows the file's page in a view of `frame` (the page fitted to it) with a new highlight editor.
    void showPage(const std::string& path, int index, Rect frame) {
        closePage();
        if (!opened) opened.emplace(path);
        page = opened->document->loadPage(index);
        view = std::make_shared<ZELPDFPageView>(frame, page, &controller);
        view->setPageDelegate(&viewer);
        window->addSubview(view);
        view->loadPage(true);
        drainQueue();
        pageViewHost = std::make_unique<ZELPDFPageViewEditorHost>(view);
        desk.pageView = pageViewHost.get();
        desk.root = window.get();
        editor = std::dynamic_pointer_cast<ZELTextMarkAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(newHighlight(), view->bounds(), nullptr, true));
        ASSERT_TRUE(editor);
        editor->presentEditorInDocument(&desk);
        controller.editor = editor.get();
        window->layoutIfNeeded();
        drainQueue();
    }
    void closePage() {
        if (editor) editor->dismissEditor();
        editor = nullptr;
        controller.editor = nullptr;
        if (view) view->removeFromSuperview();
        view = nullptr;
        drainQueue();
    }
    static ZELPDFAnnotationPtr newHighlight() {
        auto made = ZELAnnotationBuilder::markupAnnotationWithRotate(0, graphics::Color::rgb(1, 0.85f, 0), "Highlight");
        made->setIsEmpty(true);
        return made;
    }
    Point onScreen(Point pagePoint) const {
        const Rect r =
            view->convertRectToView(view->convertPageRectToScreenRect(Rect(pagePoint, {0, 0})), window.get());
        return {r.midX(), r.midY()};
    }
    // One drag of the finger through the page points, lifted at the last; the highlight it made.
    // The drag is recognised once the finger has moved 10 points; the highlight starts at the press.
    ZELPDFAnnotationPtr drag(const std::vector<Point>& path) {
        const std::size_t before = highlights().size();
        const int finger = host->touchDown(onScreen(path.front()));
        // Moves of 2 points at most, as a mouse sends them.
        for (std::size_t i = 1; i < path.size(); ++i) {
            const Point a = onScreen(path[i - 1]), b = onScreen(path[i]);
            const int steps = std::max(1, int(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 2)));
            for (int step = 1; step <= steps; ++step) {
                ui::HeadlessHost::advance(0.01);
                const float k = float(step) / float(steps);
                host->touchMove(finger, {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k});
            }
        }
        host->touchUp(finger);
        drainQueue();
        const auto now = highlights();
        EXPECT_EQ(now.size(), before + 1);
        return now.size() == before + 1 ? now.back() : nullptr;
    }
    std::vector<ZELPDFAnnotationPtr> highlights() const {
        std::vector<ZELPDFAnnotationPtr> found;
        for (const auto& a : page->annotations())
            if (a->subtype() == "Highlight") found.push_back(a);
        return found;
    }

    std::optional<Opened> opened;
    std::shared_ptr<ZELPDFPage> page;
    std::unique_ptr<ZELPDFPageViewEditorHost> pageViewHost;
    Desk desk;
    std::shared_ptr<ZELTextMarkAnnotationEditor> editor;
};

class HighlightDragWindow : public HighlightWindow {
protected:
    void SetUp() override {
        HighlightWindow::SetUp();
        if (!std::filesystem::exists(kManual)) GTEST_SKIP() << kManual << " is not installed";
        // The page fitted to a view narrower than the page: fit zoom 0.75.
        showPage(kManual, kPage, {0, 0, 459, 594});
        const auto lines = linesOf(kManual, kPage);
        for (std::size_t i = 0; i + 2 < lines.size() && body.empty(); ++i)
            if (lines[i].size() > 2 && lines[i][0].text == "asn1Parser" && lines[i][1].text == "reads")
                body = {lines[i], lines[i + 1], lines[i + 2]};
        ASSERT_EQ(body.size(), 3u);
        ASSERT_EQ(body[1].back().text, "functions.");
        ASSERT_EQ(body[2].front().text, "Usage:");
    }
    // The box of the highlight's tint the window shows within `area` (page space), in page space.
    std::optional<Rect> tintWithin(const graphics::Image& shot, Rect area) const {
        const float scale = float(shot.pixelWidth()) / window->bounds().width();
        const Rect pageOnWindow = view->convertRectToView(view->imageView()->frame(), window.get());
        const float zoom = pageOnWindow.width() / 612;
        const auto toPixels = [&](float x, float y) {
            return Point{(pageOnWindow.minX() + x * zoom) * scale,
                         (pageOnWindow.minY() + (kPageHeight - y) * zoom) * scale};
        };
        const Point a = toPixels(area.minX(), area.maxY()), b = toPixels(area.maxX(), area.minY());
        int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
        for (int y = std::max(0, int(a.y)); y < std::min(shot.pixelHeight(), int(b.y)); ++y)
            for (int x = std::max(0, int(a.x)); x < std::min(shot.pixelWidth(), int(b.x)); ++x) {
                const auto p = shot.pixel(x, y);
                if (!(p.red > 0.8f && p.green > 0.6f && p.blue < 0.45f)) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        if (x1 < 0) return std::nullopt;
        const auto toPage = [&](float px, float py) {
            return Point{(px / scale - pageOnWindow.minX()) / zoom,
                         kPageHeight - (py / scale - pageOnWindow.minY()) / zoom};
        };
        const Point top = toPage(float(x0), float(y0)), foot = toPage(float(x1 + 1), float(y1 + 1));
        return Rect(top.x, foot.y, foot.x - top.x, top.y - foot.y);
    }

    std::vector<Line> body;  // the section's two body lines and the usage line after them
};

}  // namespace

// The drag ends beside the end of the short second line, nearer the first line's letters above
// than the second line's last one: the finger is on the second line all the same.
TEST_F(HighlightDragWindow, ADragFromReadsToTheEndOfTheSecondLineMarksBothLines) {
    const Rect first = span(body[0], 1, body[0].size() - 1), second = span(body[1], 0, body[1].size() - 1);
    const auto highlight = drag({startOf(body[0][1].box), besideEnd(body[1])});
    ASSERT_TRUE(highlight);
    expectRects(quadsOf(highlight), {first, second});

    // The window shows the tint over both lines, and none on the line after.
    ui::HeadlessHost::advance(0.5);
    drainQueue();
    const auto shot = host->render();
    ASSERT_TRUE(shot);
    for (const Rect& line : {first, second}) {
        const auto tint = tintWithin(*shot, Rect(60, line.minY() + 2, 500, line.height() - 4));
        ASSERT_TRUE(tint) << graphics::toString(line);
        EXPECT_NEAR(tint->minX(), line.minX(), 2);
        EXPECT_NEAR(tint->maxX(), line.maxX(), 2);
    }
    const Rect usage = span(body[2], 0, body[2].size() - 1);
    EXPECT_FALSE(tintWithin(*shot, Rect(60, usage.minY() + 2, 500, usage.height() - 4)));

    // The export holds the same quads, as qpdf reads them.
    const std::string out = opened->folder + "/exported.pdf";
    ASSERT_TRUE(opened->document->saveAs(out, false));
    const auto json =
        foundation::cast<foundation::Dictionary>(foundation::jsonObjectFromString(runCommand("qpdf --json " + out)));
    const auto qpdf = json ? json->objectForKeyAs<foundation::Array>("qpdf") : nullptr;
    ASSERT_TRUE(qpdf && qpdf->count() == 2) << "qpdf could not read " << out;
    const auto objects = qpdf->objectAtIndexAs<foundation::Dictionary>(1);
    std::vector<std::vector<float>> exported;
    for (const auto& key : objects->allKeys()) {
        const auto entry = objects->objectForKeyAs<foundation::Dictionary>(key);
        const auto value = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
        const auto type = value ? value->objectForKeyAs<foundation::String>("/Subtype") : nullptr;
        if (!type || type->value() != "/Highlight") continue;
        std::vector<float> numbers;
        if (const auto quads = value->objectForKeyAs<foundation::Array>("/QuadPoints"))
            for (std::size_t i = 0; i < quads->count(); ++i) numbers.push_back(values_detail::floatAt(*quads, i));
        exported.push_back(numbers);
    }
    ASSERT_EQ(exported.size(), 1u);
    const auto stored = ZELQuadPointsFromRects(quadsOf(highlight));
    ASSERT_EQ(exported[0].size(), stored->count());
    for (std::size_t i = 0; i < stored->count(); ++i)
        EXPECT_NEAR(exported[0][i], values_detail::floatAt(*stored, i), 0.01) << i;
}

// Drags one way and the other, over one, two and three lines, and back again before the lift:
// the highlight runs from the word the drag started on to the word, or line end, under the finger.
TEST_F(HighlightDragWindow, DragsEitherWayOverOneToThreeLinesAndBackMarkWhatTheyCover) {
    const Line &one = body[0], &two = body[1], &three = body[2];
    const Point reads = startOf(one[1].box);
    const Rect fromReads = span(one, 1, one.size() - 1), wholeTwo = span(two, 0, two.size() - 1),
               wholeThree = span(three, 0, three.size() - 1);
    const struct {
        const char* name;
        std::vector<Point> path;
        std::vector<Rect> lines;
    } drags[] = {
        {"within the first line", {reads, middle(one[5].box)}, {span(one, 1, 5)}},
        {"two lines, right to left", {besideEnd(two), reads}, {fromReads, wholeTwo}},
        {"two lines, to a word of the second",
         {reads, middle(one[3].box), middle(two[1].box)},
         {fromReads, span(two, 0, 1)}},
        {"three lines", {reads, besideEnd(three)}, {fromReads, wholeTwo, wholeThree}},
        {"three lines, then back to the second", {reads, besideEnd(three), besideEnd(two)}, {fromReads, wholeTwo}},
        {"three lines, then back to the first", {reads, besideEnd(three), middle(one[3].box)}, {span(one, 1, 3)}},
        {"back before the start", {reads, besideEnd(two), middle(one[0].box)}, {span(one, 0, 1)}},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.name);
        const auto highlight = drag(d.path);
        ASSERT_TRUE(highlight);
        expectRects(quadsOf(highlight), d.lines);
    }
}

// The drag is recognised some 13 page points along the path at this zoom; the highlight starts
// where the finger went down all the same. Section 3.2: a press just past the end of its short
// second line dragged up to "generates", and a press on the "-c," of its usage dragged down to
// "--output=FILE" on the next option's line.
TEST_F(HighlightDragWindow, AHighlightStartsWhereTheFingerWentDown) {
    const auto lines = linesOf(kManual, kPage);
    std::size_t intro = 0;
    while (intro + 1 < lines.size() && !(lines[intro].size() > 2 && lines[intro][0].text == "asn1Coding" &&
                                         lines[intro][1].text == "generates"))
        ++intro;
    ASSERT_LT(intro + 1, lines.size());
    const Line &first = lines[intro], &second = lines[intro + 1];
    ASSERT_EQ(second.back().text, "assignments.");
    std::size_t check = intro;
    while (check < lines.size() && !(lines[check].size() == 2 && lines[check][0].text == "-c,")) ++check;
    std::size_t output = check;
    while (output < lines.size() && !(lines[output].size() == 2 && lines[output][0].text == "-o,")) ++output;
    ASSERT_LT(output, lines.size());
    const Word &c = lines[check][0], &dashCheck = lines[check][1], &o = lines[output][0];

    {
        SCOPED_TRACE("up from past the second line's end");
        const auto highlight =
            drag({{second.back().box.maxX() + 3, second.back().box.midY()}, middle(first[1].box)});
        ASSERT_TRUE(highlight);
        expectRects(quadsOf(highlight), {span(first, 1, first.size() - 1), span(second, 0, second.size() - 1)});
    }
    {
        SCOPED_TRACE("down from -c,");
        const auto highlight = drag({middle(c.box), middle(lines[output][1].box)});
        ASSERT_TRUE(highlight);
        const auto quads = quadsOf(highlight);
        ASSERT_GE(quads.size(), 2u);
        // From the "c" of "-c," to the end of "--check"; the last line from "-o,".
        EXPECT_GT(quads.front().minX(), c.box.minX());
        EXPECT_LT(quads.front().minX(), c.box.midX());
        EXPECT_NEAR(quads.front().maxX(), dashCheck.box.maxX(), 1);
        EXPECT_NEAR(quads.back().minX(), o.box.minX(), 1);
        EXPECT_NEAR(quads.back().midY(), o.box.midY(), 1);
    }
}

// A two-column paper's page unturned and turned by its /Rotate, each fitted to a view of its
// shape: the same drags of the finger store the same quads, from the word the drag started on to
// the word it ended on, whole; across the columns the left column's end and the right column's
// start alone; into the margin before a line, up to the end of the line before.
TEST_F(HighlightWindow, DragsOnATurnedPaperMarkWhatTheyMarkOnThePageUnturned) {
    const std::string path = testsupport::makeTempDirectory("paper") + "/paper.pdf";
    std::vector<testpdf::Page> pages;
    for (const int rotate : {0, 90, 270}) pages.push_back({.rotate = rotate, .content = testpdf::twoColumnPaper()});
    ASSERT_TRUE(testpdf::write(path, testpdf::build(pages)));
    // The characters lie at the same places on the three pages.
    ZELDisplayEngine engine(path);
    std::vector<Rect> characters;
    const std::string text = engine.extractTextFromPage(0, "\n", &characters);
    const auto box = [&](const std::string& words) {
        const std::size_t at = text.find(words);
        EXPECT_NE(at, std::string::npos) << words << " in " << text;
        if (at == std::string::npos) return Rect();
        return characters[at].unionWith(characters[at + words.size() - 1]);
    };
    const Rect generic = box("generic");
    const struct {
        const char* name;
        std::vector<Point> path;
        std::vector<Rect> quads;
    } drags[] = {
        {"traditional to generic", {middle(box("traditional")), middle(box("generic"))},
         {box("traditional passes that emit"), generic}},
        {"identifies to generates, within its line", {middle(box("identifies")), middle(box("generates"))},
         {box("identifies syntax"), box("while a back end generates")}},
        {"back from procedural to cheap", {middle(box("procedural")), middle(box("cheap"))},
         {box("cheap"), box("procedural")}},
        {"web to logic, across the columns", {middle(box("web")), middle(box("logic"))}, {box("web"), box("logic")}},
        {"traditional to the margin before the third line",
         {middle(box("traditional")), {generic.minX() - 12, generic.midY()}},
         {box("traditional passes that emit")}},
    };
    for (const int index : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "page " << index);
        showPage(path, index, index == 0 ? Rect{0, 0, 459, 594} : Rect{0, 0, 594, 459});
        ASSERT_EQ(page->pageRotate(), index == 0 ? 0 : index == 1 ? 90 : 270);
        for (const auto& d : drags) {
            SCOPED_TRACE(d.name);
            const auto highlight = drag(d.path);
            ASSERT_TRUE(highlight);
            expectRects(quadsOf(highlight), d.quads);
        }
    }
}
