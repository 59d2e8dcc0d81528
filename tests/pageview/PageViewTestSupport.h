#pragma once
// For the page view tests: documents made by mutool, a viewer and document controller that
// stand in for the ones that make page views, an engine that holds renders, and waiting for the
// operation queue.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFFormProtocol.h"
#include "PDFEngines/ZELPDFHybridEngine.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "app/settings/UserDefaultsKeys.h"
#include "forms/ZELForm.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ReferenceLibrary.h"
#include "store/DocumentModel.h"
#include "support/TestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

namespace pageviewtest {

using Strings = std::vector<std::string>;

// Runs a mutool script that saves its document to its first argument; answers the file.
inline std::string runMutoolScript(const std::string& script, const std::string& name) {
    const std::string folder = testsupport::makeTempDirectory("mutool");
    std::ofstream(folder + "/make.js") << script;
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(testsupport::run("mutool run " + folder + "/make.js " + path));
    return path;
}

// For mutool scripts: annot(subtype, rect) adds an annotation to `page` of `doc`.
inline const char* kAnnotFunction = R"(
function annot(subtype, rect) {
  var a = doc.addObject(doc.newDictionary());
  a.Type = doc.newName("Annot"); a.Subtype = doc.newName(subtype); a.Rect = rect; a.P = page;
  page.Annots.push(a);
  return a;
}
)";

// A 300 x 200 page turned by `rotate`, with a red square, a yellow highlight and a link.
inline std::string makePDF(int rotate) {
    return runMutoolScript(R"(
var doc = new PDFDocument();
var page = doc.addPage([0, 0, 300, 200], )" + std::to_string(rotate) + R"(, doc.newDictionary(), "");
doc.insertPage(-1, page);
page = doc.findPage(0);
page.Annots = doc.newArray();
)" + std::string(kAnnotFunction) + R"(
var sq = annot("Square", [40, 40, 140, 120]); sq.C = [1, 0, 0]; sq.IC = [1, 0, 0];
var hl = annot("Highlight", [180, 140, 260, 160]); hl.C = [1, 1, 0];
hl.QuadPoints = [180, 160, 260, 160, 180, 140, 260, 140];
var ln = annot("Link", [200, 40, 260, 80]); ln.Border = [0, 0, 2]; ln.C = [0, 0, 1];
doc.save(scriptArgs[0]);
)",
                           "Document.pdf");
}

// Page 1 of 6 (612 x 792): two lines of Helvetica 20, a Highlight over "Foxtrot", a red
// Square, an Ink stroke, a text field "name", a read-only field "fixed" over a Text note, a
// link to an address and one to page 5.
inline const std::string& textFile() {
    static const std::string path = runMutoolScript(R"(
var doc = new PDFDocument();
var font = doc.addSimpleFont(new Font("Helvetica"));
var res = doc.newDictionary(); res.Font = doc.newDictionary(); res.Font.F1 = font;
doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, res,
  "BT /F1 20 Tf 72 700 Td (Alpha Bravo Charlie Delta) Tj 0 -40 Td (Echo Foxtrot Golf Hotel) Tj ET"));
for (var i = 1; i < 6; ++i) doc.insertPage(-1, doc.addPage([0, 0, 612, 792], 0, doc.newDictionary(), ""));
var page = doc.findPage(0);
page.Annots = doc.newArray();
)" + std::string(kAnnotFunction) + R"(
var hl = annot("Highlight", [123.14, 655.86, 185.38, 674.36]); hl.C = [1, 1, 0];
hl.QuadPoints = [123.14, 674.36, 185.38, 674.36, 123.14, 655.86, 185.38, 655.86];
var sq = annot("Square", [300, 400, 400, 500]); sq.C = [1, 0, 0]; sq.IC = [1, 0, 0];
var ink = annot("Ink", [100, 100, 200, 200]); ink.C = [0, 0, 1]; ink.InkList = [[110, 110, 190, 190]];
var note = annot("Text", [100, 205, 120, 225]); note.Contents = doc.newString("under the field");
function field(name, rect, flags) {
  var w = annot("Widget", rect); w.FT = doc.newName("Tx"); w.T = doc.newString(name);
  w.DA = doc.newString("/Helv 12 Tf 0 g"); w.Ff = flags; return w;
}
var form = doc.newDictionary();
form.Fields = [field("name", [72, 300, 272, 330], 0), field("fixed", [72, 200, 272, 230], 1)];
doc.getTrailer().Root.AcroForm = form;
var uri = annot("Link", [400, 600, 500, 620]); uri.Border = [0, 0, 0];
uri.A = doc.newDictionary(); uri.A.S = doc.newName("URI"); uri.A.URI = doc.newString("https://example.com/a");
var go = annot("Link", [400, 560, 500, 580]); go.Border = [0, 0, 0];
go.Dest = [doc.findPage(4), doc.newName("Fit")];
doc.save(scriptArgs[0]);
)",
                                                    "text.pdf");
    return path;
}

inline std::string runCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Each word's box on the first page from `pdftotext -bbox`, in page space (y up).
inline std::map<std::string, graphics::Rect> wordBoxes(const std::string& pdf, float pageHeight) {
    std::map<std::string, graphics::Rect> boxes;
    const std::string html = runCommand("pdftotext -bbox -f 1 -l 1 " + pdf + " - 2>/dev/null");
    const std::regex word(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]+)<)re");
    for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it) {
        const float x0 = std::stof((*it)[1]), y0 = std::stof((*it)[2]), x1 = std::stof((*it)[3]),
                    y1 = std::stof((*it)[4]);
        boxes[(*it)[5]] = graphics::Rect(x0, pageHeight - y1, x1 - x0, y1 - y0);
    }
    return boxes;
}

// A package folder with a copy of the file and its store, and the document opened from it.
struct Opened {
    explicit Opened(int rotate) : Opened(makePDF(rotate)) {}
    explicit Opened(const std::string& source) {
        foundation::copyItemAtPath(source, folder + "/Document.pdf");
        context = data::Context::makeWithStore(
            data::PersistentStore::open(folder + "/Document.sqlite", store::documentModel()));
        document = ZELPDFDocument::make(folder + "/Document.pdf", context);
    }
    std::string folder = testsupport::makeTempDirectory("pkg");
    std::shared_ptr<data::Context> context;
    std::shared_ptr<ZELPDFDocument> document;
};

// Waits until the operation queue has run what was queued before.
inline void drainQueue() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    ZELOperationQueue::queueLowPriorityBlock([done] { *done = true; });
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done->load(); }));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
}

// Holds the operation queue until released, so that what is queued behind waits.
struct QueueGate {
    QueueGate() {
        ZELOperationQueue::queueHighPriorityBlock([open = open] {
            while (!open->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~QueueGate() { release(); }
    void release() { *open = true; }
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
};

// Counts the page geometry questions the main thread asks once armed and the renders, holds renders while
// `hold` is set (`held` tells that one waits) and reads of a page's annotations while
// `holdAnnotations` is set (`annotationsHeld` tells that one waits).
struct TestEngine : ZELPDFHybridEngine {
    using ZELPDFHybridEngine::ZELPDFHybridEngine;
    std::atomic<bool> armed{false};
    std::atomic<int> asked{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> held{false};
    std::atomic<bool> holdAnnotations{false};
    std::atomic<bool> annotationsHeld{false};
    std::atomic<int> renders{0};
    std::vector<std::shared_ptr<ZELIndirectObject>> annotationsFromPage(int page) override {
        annotationsHeld = holdAnnotations.load();
        while (holdAnnotations) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        annotationsHeld = false;
        return ZELPDFHybridEngine::annotationsFromPage(page);
    }
    void count() { asked += armed && foundation::RunLoop::isMainThread(); }
    void startRender() {
        held = hold.load();
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held = false;
        ++renders;
    }
    std::shared_ptr<graphics::Image> newTileImageWithPageNo(int page, graphics::Rect rect, float zoom,
                                                            int rotate) override {
        startRender();
        return ZELPDFHybridEngine::newTileImageWithPageNo(page, rect, zoom, rotate);
    }
    std::shared_ptr<graphics::Image> newTileImageOnCanvas(int page, graphics::Rect rect, float zoom, int rotate,
                                                          int canvasWidth, int canvasHeight) override {
        startRender();
        return ZELPDFHybridEngine::newTileImageOnCanvas(page, rect, zoom, rotate, canvasWidth, canvasHeight);
    }
    graphics::Rect pageMediaBox(int page) override { return count(), ZELPDFHybridEngine::pageMediaBox(page); }
    int pageRotate(int page) override { return count(), ZELPDFHybridEngine::pageRotate(page); }
    graphics::AffineTransform pageCTM(int page, float zoom, int rotate) override {
        return count(), ZELPDFHybridEngine::pageCTM(page, zoom, rotate);
    }
};

// The document of `opened` again, over a TestEngine.
struct WithTestEngine {
    explicit WithTestEngine(const Opened& opened) {
        const std::string path = opened.folder + "/Tested.pdf";
        foundation::copyItemAtPath(opened.folder + "/Document.pdf", path);
        auto owned = std::make_unique<TestEngine>(path);
        engine = owned.get();
        document = ZELPDFDocument::makeWithEngine(std::move(owned), opened.context);
    }
    ~WithTestEngine() {
        engine->hold = false;
        engine->holdAnnotations = false;
    }
    TestEngine* engine = nullptr;
    std::shared_ptr<ZELPDFDocument> document;
};

// The viewer's settings and its hooks for the page view.
struct Controller : ZELPageViewDocumentController {
    int turning = 0;
    int viewType = 0;
    ZELAnnotationEditor* editor = nullptr;
    std::vector<graphics::Point> writing;
    int pageTurningType() const override { return turning; }
    int pageViewType() const override { return viewType; }
    ZELAnnotationEditor* activeAnnotationEditor() override { return editor; }
    void startZoomInWritingAtPoint(graphics::Point point, ZELPDFPageView&) override { writing.push_back(point); }
};

// Plays the viewer of a page view that zooms by itself: the visible part of the tiled view,
// the tile scale its zoom, a double tap's smart zoom, the recent tools' choices; it records
// what the page view reports, touches and changes by name in `log`, loading and zooming in
// `zooms`.
struct Viewer : ZELPageViewDelegate {
    using Point = graphics::Point;
    using Rect = graphics::Rect;

    Strings log;
    uitest::Log zooms;
    Rect soundRect, defineRect;
    std::vector<Rect> recentTools;
    std::vector<AnnotationPtr> added, merged;
    float tileScale = 0;  // when set, in place of the zoom

    Rect tileViewFrameForPageView(ZELPDFPageView& view) override {
        const Rect visible(view.contentOffset(), view.bounds().size);
        return visible.intersection(view.imageView()->frame()).integral();
    }
    Rect tileImageFrameForPageView(ZELPDFPageView& view) override {
        Rect frame = tileViewFrameForPageView(view);
        const Rect tiled = view.imageView()->frame();
        if (view.contentOffset().x < tiled.origin.x) frame.origin.x = 0;
        if (view.contentOffset().y < tiled.origin.y) frame.origin.y = 0;
        return frame.integral();
    }
    float tileScaleForPageView(ZELPDFPageView& view) override { return tileScale ? tileScale : view.zoomScale(); }
    void pageDidLoaded(ZELPDFPageView&) override { zooms.add("loaded"); }
    void pageViewWillBeginZooming(ZELPDFPageView&) override { zooms.add("will zoom"); }
    void pageViewDidZoom(ZELPDFPageView&) override { zooms.add("zoom"); }
    void pageViewDidEndZooming(ZELPDFPageView& view) override {
        zooms.add("end zoom " + std::to_string(view.zoomScale()));
    }

    void pageViewDidTap(ZELPDFPageView&, Point) override { log.push_back("page"); }
    void pageViewDidTapOnAnnotation(ZELPDFPageView&, const AnnotationPtr& annotation) override {
        log.push_back(annotation->subtype());
    }
    // Smart zoom onto the text block under the point, or out to 1 when there is none or it is
    // mostly in view already.
    void pageViewDidDoubleTap(ZELPDFPageView& view, Point atPoint) override {
        log.push_back("double");
        ui::View* tiled = view.imageView().get();
        const Rect block = view.page()->textBlockAtPoint(view.convertToPagePoint(atPoint));
        const Rect target = block.isEmpty() ? Rect() : view.pageTransform(view.realZoom()).apply(block);
        view.smartZoomToRect(target, view.convertPointToView(atPoint, tiled), view.convertRectFromView(target, tiled));
    }
    void pageViewDidTapWidget(ZELPDFPageView&, const std::shared_ptr<ZELPDFFormWidgetProtocol>& widget) override {
        log.push_back("widget " + graphics::toString(widget->Rect()));
    }
    void askForSaveSoundAtPosition(ZELPDFPageView&, Rect rect) override {
        soundRect = rect;
        log.push_back("keep sound?");
    }
    void pageViewAskToGotoPage(int page) override { log.push_back("go " + std::to_string(page)); }
    void pageViewAskToGotoWeb(const std::string& address) override { log.push_back("web " + address); }
    void pageViewShowDefine(const std::string& term, Rect rect, ui::View&) override {
        defineRect = rect;
        log.push_back("define " + term);
    }
    void pageViewAddBookmark(ZELPDFPageView&) override { log.push_back("bookmark"); }
    void pageViewDidAddAnnotation(ZELPDFPageView&, const AnnotationPtr& annotation) override {
        added.push_back(annotation);
        log.push_back("added " + annotation->subtype());
    }
    void pageViewDidMergeAnnotations(ZELPDFPageView&, const std::vector<AnnotationPtr>& removed,
                                     const AnnotationPtr& annotation) override {
        merged = removed;
        added.push_back(annotation);
        log.push_back("merged into " + annotation->subtype());
    }
    void pageViewDidCreateLinkAnnotation(ZELPDFPageView&, const AnnotationPtr& link) override {
        added.push_back(link);
        log.push_back("new link");
    }
    void addCustomSignatureAtTouchPoint(ZELPDFPageView&, Point point) override {
        log.push_back("custom signature");
        signaturePoints.push_back(point);
    }
    void addMySignatureAtTouchPoint(ZELPDFPageView&, Point point) override {
        log.push_back("make signature");
        signaturePoints.push_back(point);
    }
    void registerUndoForAddMySignatureAction(ZELPDFPageView&, const AnnotationPtr& annotation) override {
        added.push_back(annotation);
        log.push_back("placed " + annotation->subtype());
    }
    // The page points handed over for a signature to be made.
    std::vector<Point> signaturePoints;

    void showRecentToolAtPosition(ZELPDFPageView&, Rect rect) override { recentTools.push_back(rect); }
    // The recent-tools popover's items, each at the page point of the last position shown.
    enum class RecentTool { MySignature, CustomSignature, Paste, Ink };
    void chooseRecentTool(ZELPDFPageView& view, RecentTool tool) {
        ASSERT_FALSE(recentTools.empty());
        const Point at = view.convertToPagePoint(recentTools.back().origin);
        switch (tool) {
        case RecentTool::MySignature: return view.mySignatureAtPoint(at);
        case RecentTool::CustomSignature: return view.customSignatureAtPoint(at);
        case RecentTool::Paste: return view.pasteAnnotationAtPoint(at);
        case RecentTool::Ink: return view.drawInkAtPoint(at);
        }
    }
};

// The tile of a settled zoom: at that scale, over the visible part of the tiled view, and no
// request pending.
inline void expectTileAt(ZELPDFPageView& view, float zoom, float screenScale) {
    auto& tiled = *view.imageView();
    EXPECT_NEAR(view.zoomScale(), zoom, 0.01f);
    ASSERT_TRUE(tiled.tiledImage());
    EXPECT_FLOAT_EQ(tiled.tileScaleFactor(), view.zoomScale() * screenScale);
    const graphics::Rect visible =
        view.convertRectToView(graphics::Rect(view.contentOffset(), view.bounds().size), &tiled);
    EXPECT_TRUE(ZELRectEqualToRectWithTolerance(tiled.tileRect(), visible, 1.0f)) << graphics::toString(tiled.tileRect());
    EXPECT_EQ(tiled.tiledImage()->pixelWidth(), int(view.bounds().width() * screenScale));
    EXPECT_EQ(view.tileFrame(), graphics::Rect());
    EXPECT_EQ(view.tileScale(), 0.0f);
}

inline graphics::Point centre(const graphics::Rect& rect) { return {rect.midX(), rect.midY()}; }

// A window for a page view that touches reach: forms made, pasteboard and reference terms
// empty; afterwards the signature forgotten, the menu hidden, the view out of the window and
// the operation queue drained.
class PageViewWindowTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        ZELForm::installFactory();
        ui::Pasteboard::generalPasteboard().clear();
        ui::ReferenceLibrary::removeAllTerms();
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELCurrentSignature);
        ui::MenuController::sharedMenuController().setMenuVisible(false);
        if (view) view->removeFromSuperview();
        drainQueue();
        UITest::TearDown();
    }

    Controller controller;
    Viewer viewer;
    std::shared_ptr<ZELPDFPageView> view;
};

}  // namespace pageviewtest
