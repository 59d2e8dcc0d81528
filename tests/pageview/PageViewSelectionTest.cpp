#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>

#include "pageview/ZELPDFPageView.h"
#include "pageview/selection/OUILoupeOverlay.h"
#include "pageview/selection/OUITextThumb.h"
#include "pageview/selection/ZELHitView.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::Point;
using graphics::Rect;
using graphics::Size;

namespace {

// A 400 x 300 page with four lines of Helvetica 12, 20 points apart.
std::string makeTextPDF() {
    const std::string folder = testsupport::makeTempDirectory("mutool");
    std::ofstream(folder + "/make.js") << R"(
var doc = new PDFDocument();
var resources = doc.addObject(doc.newDictionary());
resources.Font = doc.newDictionary();
resources.Font.F1 = doc.addSimpleFont(new Font("Helvetica"), "Latin");
var lines = ["alpha bravo charlie delta", "echo foxtrot golf hotel", "india juliet kilo lima", "mike november oscar papa"];
var content = "BT /F1 12 Tf 40 250 Td 20 TL";
for (var i = 0; i < lines.length; ++i) content += " (" + lines[i] + ") Tj T*";
doc.insertPage(-1, doc.addPage([0, 0, 400, 300], 0, resources, content + " ET"));
doc.save(scriptArgs[0]);
)";
    const std::string path = folder + "/Document.pdf";
    EXPECT_EQ(std::system(("mutool run " + folder + "/make.js " + path + " >/dev/null 2>&1").c_str()), 0);
    return path;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Each word's box from `pdftotext -bbox`, in page space (y up).
std::map<std::string, Rect> wordBoxes(const std::string& pdf, float pageHeight) {
    std::map<std::string, Rect> boxes;
    const std::string html = run("pdftotext -bbox " + pdf + " -");
    const std::regex word(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]+)<)re");
    for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it) {
        const float x0 = std::stof((*it)[1]), y0 = std::stof((*it)[2]), x1 = std::stof((*it)[3]),
                    y1 = std::stof((*it)[4]);
        boxes[(*it)[5]] = Rect(x0, pageHeight - y1, x1 - x0, y1 - y0);
    }
    return boxes;
}

bool near(Rect a, Rect b, float tolerance) {
    return std::abs(a.minX() - b.minX()) <= tolerance && std::abs(a.minY() - b.minY()) <= tolerance &&
           std::abs(a.maxX() - b.maxX()) <= tolerance && std::abs(a.maxY() - b.maxY()) <= tolerance;
}

struct Viewer : ZELPageViewDelegate {
    std::vector<Rect> recentTools;
    Rect tileViewFrameForPageView(ZELPDFPageView& view) override {
        return Rect(view.contentOffset(), view.bounds().size).intersection(view.imageView()->frame()).integral();
    }
    Rect tileImageFrameForPageView(ZELPDFPageView& view) override { return tileViewFrameForPageView(view); }
    float tileScaleForPageView(ZELPDFPageView& view) override { return view.zoomScale(); }
    void showRecentToolAtPosition(ZELPDFPageView&, Rect rect) override { recentTools.push_back(rect); }
};

// The page view fills 400 x 600 points of a top view in the window; the page fits its width
// at zoom 1, its tiled view at y = 150.
class PageViewSelectionTest : public uitest::UITest {
protected:
    void SetUp() override {
        uitest::UITest::SetUp();
        pdf = makeTextPDF();
        foundation::copyItemAtPath(pdf, folder + "/Document.pdf");
        context = data::Context::makeWithStore(
            data::PersistentStore::open(folder + "/Document.sqlite", store::documentModel()));
        document = ZELPDFDocument::make(folder + "/Document.pdf", context);
        ASSERT_TRUE(document);
        top = std::make_shared<ui::View>(Rect(0, 0, 400, 600));
        window->addSubview(top);
        view = std::make_shared<ZELPDFPageView>(Rect(0, 0, 400, 600), document->loadPage(0));
        view->setPageDelegate(&viewer);
        top->addSubview(view);
        view->loadPage();
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return view->pageIsLoaded(); }));
        words = wordBoxes(pdf, 300);
        ASSERT_EQ(words.size(), 16u);
    }
    void TearDown() override {
        view->removeFromSuperview();
        pageviewtest::drainQueue();
        uitest::UITest::TearDown();
    }
    // A page-space rectangle in the window.
    Rect onScreen(Rect pageRect) const {
        return view->convertRectToView(view->convertPageRectToScreenRect(pageRect), nullptr);
    }
    Point centre(Rect r) const { return {r.midX(), r.midY()}; }

    std::string folder = testsupport::makeTempDirectory("pkg");
    std::string pdf;
    std::shared_ptr<data::Context> context;
    std::shared_ptr<ZELPDFDocument> document;
    std::map<std::string, Rect> words;
    Viewer viewer;
    std::shared_ptr<ui::View> top;
    std::shared_ptr<ZELPDFPageView> view;
};

TEST_F(PageViewSelectionTest, LongPressSelectsTheWordAndDraggingTheEndHandleExtendsIt) {
    const auto& page = view->page();
    const Rect bravo = onScreen(words["bravo"]);
    const int finger = host->touchDown(centre(bravo));
    ui::HeadlessHost::advance(0.6);
    // While the finger is down: the round loupe over the top view, the word selected.
    ASSERT_TRUE(view->loupe());
    EXPECT_EQ(view->loupe()->superview(), top.get());
    EXPECT_EQ(view->loupe()->mode(), 1);
    ASSERT_EQ(page->numberOfSelectionRect(), 1);
    EXPECT_TRUE(near(page->selectionRectAtIndex(0), words["bravo"], 0.5f))
        << graphics::toString(page->selectionRectAtIndex(0));
    EXPECT_TRUE(view->startThumb()->isHidden());
    host->touchUp(finger);
    ui::HeadlessHost::advance(0.5);

    EXPECT_EQ(view->loupe()->mode(), 0);
    EXPECT_EQ(page->extractSelectionText(), "bravo");
    ASSERT_TRUE(view->selectionHitView());
    EXPECT_EQ(view->selectionHitView()->superview(), view->imageView().get());
    EXPECT_TRUE(view->selectionHitView()->imageView()->image());
    EXPECT_TRUE(viewer.recentTools.empty());
    // The handles stand on the carets at the word's two ends.
    const auto& start = view->startThumb();
    const auto& end = view->endThumb();
    ASSERT_TRUE(start && end);
    EXPECT_FALSE(start->isHidden());
    EXPECT_FALSE(end->isHidden());
    const Rect selected = onScreen(page->selectionRectAtIndex(0));
    const Point startFoot = start->convertPointToView({0, 0}, nullptr);
    const Point endFoot = end->convertPointToView({0, 0}, nullptr);
    EXPECT_NEAR(startFoot.x, selected.minX() - 1, 1);
    EXPECT_NEAR(endFoot.x, selected.maxX() - 1, 1);
    EXPECT_NEAR(startFoot.y, selected.maxY(), 1);
    EXPECT_NEAR(endFoot.y, selected.maxY(), 1);
    EXPECT_NEAR(start->ascent(), selected.height(), 1);

    // The end handle's knob (below the caret) dragged two lines down, to just after "juliet".
    const Point knob = end->convertPointToView({0, 8}, nullptr);
    const Point caretMiddle = end->convertPointToView({0, -end->ascent() / 2}, nullptr);
    const Rect juliet = onScreen(words["juliet"]);
    const Point target{juliet.maxX() + 1, juliet.midY()};
    const Point to{knob.x + target.x - caretMiddle.x, knob.y + target.y - caretMiddle.y};
    const int dragging = host->drag(knob, to, 0.3, 10, false);
    EXPECT_EQ(view->loupe()->mode(), 2);
    host->touchUp(dragging);
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(view->loupe()->mode(), 0);

    // pdftotext's text of the span, its lines joined with nothing.
    std::string text = run("pdftotext " + pdf + " -");
    text = text.substr(text.find("bravo"));
    text = std::regex_replace(text.substr(0, text.find("juliet") + 6), std::regex("\n"), "");
    std::string selectedText = page->extractSelectionText();
    while (!selectedText.empty() && selectedText.back() == ' ') selectedText.pop_back();
    EXPECT_EQ(selectedText, text);
    EXPECT_EQ(page->numberOfSelectionRect(), 3);
    EXPECT_NEAR(end->convertPointToView({0, 0}, nullptr).y, juliet.maxY(), 1.5);
}

TEST_F(PageViewSelectionTest, LongPressOnWhiteSpaceShowsTheRecentToolsAtThePress) {
    const Point press = view->convertPointToView({300, 400}, nullptr);
    host->longPress(press);
    ui::HeadlessHost::advance(0.5);
    EXPECT_FALSE(view->page()->hasSelection());
    EXPECT_FALSE(view->selectionHitView());
    ASSERT_EQ(viewer.recentTools.size(), 1u);
    EXPECT_EQ(viewer.recentTools[0], Rect(300, 400, 3, 3));
    EXPECT_EQ(view->loupe()->mode(), 0);
}

struct WidePage : ZELHitViewDelegate {
    Size originalSizeHitView(ZELHitView&) override { return {1600, 1000}; }
    int numberOfRectInHitView(ZELHitView&) override { return 2; }
    Rect hitView(ZELHitView&, int i) override { return i == 0 ? Rect(0, 0, 400, 200) : Rect(800, 600, 800, 400); }
};

TEST(HitViewTest, APageWiderThanTheViewIsDrawnIntoASmallerImage) {
    WidePage page;
    ZELHitView hitView(Rect(0, 0, 800, 500));
    hitView.setDelegate(&page);
    hitView.refresh();
    const auto& image = hitView.imageView()->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), Size(800, 500));
    auto context = graphics::Context::makeBitmap(image->size(), image->scale(), true);
    context->drawImageTopDown(Rect({0, 0}, image->size()), *image);
    const float s = image->scale();
    const graphics::RGBA inside = context->pixel(int(100 * s), int(50 * s));  // (200, 100) at full size
    EXPECT_TRUE(uitest::nearColor(inside, {0, 121 / 255.0f, 235 / 255.0f, 0.2f}, 0.02f));
    EXPECT_EQ(context->pixel(int(300 * s), int(50 * s)).alpha, 0);  // (600, 100): outside both
    EXPECT_GT(context->pixel(int(700 * s), int(450 * s)).alpha, 0);  // (1400, 900)

    struct None : WidePage {
        int numberOfRectInHitView(ZELHitView&) override { return 0; }
    } none;
    hitView.setDelegate(&none);
    hitView.refresh();
    EXPECT_FALSE(hitView.imageView()->image());
}

}  // namespace
