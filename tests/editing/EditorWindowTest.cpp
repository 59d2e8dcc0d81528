// The square tool end to end on a real page view in a window: drawn with the finger, restyled,
// resized across itself, undone and redone step by step, copied, deleted, and exported; the
// exported file read back by qpdf, pdftocairo and mutool. The callout tool the same way: tapped,
// typed, styled from its bar, resized, moved, undone and exported; new boxes of both text tools
// tapped on and off while typed, and their text where it was typed after Done.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELEightControlPointAnnotationEditor.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "editing/ZELGlobalErase.h"
#include "editing/ZELGlobalLasso.h"
#include "editing/ZELStampEditor.h"
#include "editing/ZELPDFPageViewEditorHost.h"
#include "editing/ZELUndoManager.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELFreeTextDrawer.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/Control.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Context.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Toolbar.h"
#include "app/settings/UserDefaultsKeys.h"
#include "tests/editing/EditorWindowSupport.h"
#include "components/pdfrenderer/TestPDF.h"
#include "support/PDFObjects.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "tools/style/ZELToolStyleDefaults.h"
#include "tools/annotlist/ZELAnnotationCommentPresenter.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/bars/ZELToolbarViews.h"

using namespace editorwindowtest;
using namespace pageviewtest;
using graphics::Point;
using graphics::Rect;

namespace {

// The viewer's part for an editor: one page view, the undo history, redraws after undo.
struct Host : DeskBase {
    std::vector<ZELEditorPageView*> loadedEditorPageViews() override { return {pageView}; }
    ZELEditorPageView* currentEditorPageView() override { return pageView; }
    std::shared_ptr<ZELEditorToolbar> makeAnnotToolbar(ZELAnnotationEditor& editor, float topPadding) override {
        auto made = std::make_shared<ZELAnnotToolbarController>(editor, topPadding);
        toolbar = made.get();
        return made;
    }
    void setAnnotToolbar(ZELEditorToolbar* shown) override {
        if (!shown) toolbar = nullptr;
    }
    void setActiveAnnotationEditor(ZELAnnotationEditor* editor) override { active = editor; }
    void documentDidRedrawAnnotationOfPage(int, const ZELPDFAnnotationPtr& annotation, bool) override {
        if (auto view = pageView->target()) view->redrawAnnotationInBackground(annotation);
    }
    void showCommentThread(ZELAnnotationEditor& editor, Rect rect) override { comments.present(editor, rect, *presenting); }
    void dismissCommentThread(bool animated) override { comments.dismiss(animated); }

    ZELPDFPageViewEditorHost* pageView = nullptr;
    ZELAnnotationEditor* active = nullptr;
    ZELAnnotToolbarController* toolbar = nullptr;
    ZELAnnotationCommentPresenter comments;
    std::shared_ptr<ui::ViewController> presenting = std::make_shared<ui::ViewController>();
};

std::string bytesOf(const foundation::DataPtr& data) {
    return data ? std::string(data->bytes().begin(), data->bytes().end()) : "";
}

// A rectangle of PDF user space as a file writes it: "[x1 y1 x2 y2]".
std::string pdfArray(Rect r) {
    char text[96];
    std::snprintf(text, sizeof text, "[%g %g %g %g]", double(r.minX()), double(r.minY()), double(r.maxX()),
                  double(r.maxY()));
    return text;
}

Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect")));
}

std::vector<float> numbers(const foundation::ObjectPtr& value) {
    std::vector<float> out;
    if (const auto array = foundation::cast<foundation::Array>(value))
        for (const auto& item : *array)
            if (const auto n = foundation::cast<foundation::Number>(item)) out.push_back(n->floatValue());
    return out;
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
}

// The lines of text a picture shows inside `area` (pixels): runs of rows with ink, apart.
int textLinesIn(const graphics::Image& image, Rect area) {
    int lines = 0;
    bool inLine = false;
    for (int y = std::max(0, int(area.minY())); y < std::min(image.pixelHeight(), int(area.maxY())); ++y) {
        bool ink = false;
        for (int x = std::max(0, int(area.minX())); x < std::min(image.pixelWidth(), int(area.maxX())) && !ink; ++x) {
            const auto p = image.pixel(x, y);
            ink = p.red < 0.8f || p.green < 0.8f || p.blue < 0.8f;
        }
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    return lines;
}

// The text rectangle of a free-text box less `inset` on each side, in points from the page's top
// left, as pictures of the page are read.
Rect textRectFromTop(const ZELPDFAnnotationPtr& box, float inset) {
    const Rect t = ZELFreeTextDrawer(box).textDrawRect().inset(inset, inset);
    return {t.minX(), 792 - t.maxY(), t.width(), t.height()};
}

class EditorWindow : public PageViewWindowTest {
protected:
    // The document shown, and the password that opens it (none: it opens without).
    virtual std::string source() const { return textFile(); }
    virtual std::string password() const { return {}; }

    void SetUp() override {
        PageViewWindowTest::SetUp();
        if (source() != textFile()) opened = Opened(source());
        if (!password().empty()) ASSERT_TRUE(opened.document->tryUnlockWithPassword(password()));
        ZELToolStyleDefaults::setStyleValue(nullptr, ZELToolStyleDefaults::kBorderStyle,
                                            *ZELPDFAnnotation::makeWithSubtype("Square"));
        showPage(1);
        desk.root = window.get();
    }
    // Shows `page` in a new page view of `frame` in the window, the editors' host on it.
    void showPageView(Rect frame) {
        if (view) view->removeFromSuperview();
        view = std::make_shared<ZELPDFPageView>(frame, page, &controller);
        view->setPageDelegate(&viewer);
        window->addSubview(view);
        view->loadPage(true);
        drainQueue();
        pageViewHost = std::make_unique<ZELPDFPageViewEditorHost>(view);
        desk.pageView = pageViewHost.get();
    }
    void TearDown() override {
        if (editor) editor->dismissEditor();
        PageViewWindowTest::TearDown();
    }
    Point onScreen(Point pagePoint) const {
        const Rect r = view->convertRectToView(view->convertPageRectToScreenRect(Rect(pagePoint, {0, 0})), window.get());
        return {r.midX(), r.midY()};
    }
    // The page in a picture of the window, at any zoom: rectangles of the page (points from its
    // top left) to the picture's pixels and back.
    struct PageInShot {
        float scale;
        Rect page;  // in the window
        float zoom;  // window points a page point
        Rect pixels(Rect onPage) const {
            return {(page.minX() + onPage.minX() * zoom) * scale, (page.minY() + onPage.minY() * zoom) * scale,
                    onPage.width() * zoom * scale, onPage.height() * zoom * scale};
        }
        Rect onPage(Rect pixels) const {
            return {(pixels.minX() / scale - page.minX()) / zoom, (pixels.minY() / scale - page.minY()) / zoom,
                    pixels.width() / scale / zoom, pixels.height() / scale / zoom};
        }
    };
    PageInShot pageIn(const graphics::Image& shot) const {
        const Rect onWindow = view->convertRectToView(view->imageView()->frame(), window.get());
        return {float(shot.pixelWidth()) / window->bounds().width(), onWindow,
                onWindow.width() / page->pageMediabox().width()};
    }
    std::shared_ptr<ZELShapeAnnotationEditor> openEditor(const ZELPDFAnnotationPtr& annotation, bool isNew) {
        editor = std::dynamic_pointer_cast<ZELShapeAnnotationEditor>(ZELEditorFactory::editorForAnnot(
            annotation, view->bounds(), isNew ? nullptr : pageViewHost.get(), isNew));
        editor->presentEditorInDocument(&desk);
        controller.editor = editor.get();
        window->layoutIfNeeded();
        return editor;
    }
    // Done on `made`; the editor dropped and the queue's work run.
    template <class Editor>
    void done(std::shared_ptr<Editor>& made) {
        made->doDone();
        controller.editor = nullptr;
        made.reset();
        drainQueue();
    }
    void done() { done(editor); }
    // Steps back (or forward) through the document's undo history, the queue's work run after.
    void undo(int steps = 1) {
        while (steps-- > 0) desk.undo.undo();
        drainQueue();
    }
    void redo(int steps = 1) {
        while (steps-- > 0) desk.undo.redo();
        drainQueue();
    }
    // Each area (points from the page's top left) shows `lines` lines of text in the window's
    // picture, and in pdftocairo's and mutool's drawings of the document exported as `name`.
    void expectTextLines(const std::vector<Rect>& areas, int lines, const std::string& name) {
        const auto shot = settledShot();
        ASSERT_TRUE(shot);
        for (const Rect& area : areas) EXPECT_EQ(textLinesIn(*shot, pageIn(*shot).pixels(area)), lines);
        const std::string out = opened.folder + "/" + name;
        ASSERT_TRUE(opened.document->saveAs(out, false));
        checkSecondPageDrawings(out, opened.folder, [&](const graphics::Image& picture) {
            for (const Rect& area : areas) EXPECT_EQ(textLinesIn(picture, area), lines);
        });
    }
    // The window's picture once its timers and the queue's work have run.
    std::shared_ptr<graphics::Image> settledShot() {
        ui::HeadlessHost::advance(0.5);
        drainQueue();
        return host->render();
    }
    // The page without annotations, as the window shows it, at `zoom` scrolled 100 points in
    // for each step past 1.
    void clearPageAtZoom(float zoom) {
        for (const auto& old : page->annotations()) {
            page->removeAnnotation(old);
            view->redrawAnnotationInBackground(old);
        }
        view->setZoomScale(zoom, false);
        view->setContentOffset({(zoom - 1) * 100, (zoom - 1) * 100}, false);
        window->layoutIfNeeded();
        drainQueue();
    }
    // A new box of the free-text tool, or of the callout tool, waiting for its first tap.
    // Its remembered style is the first run's: Helvetica 12 in red, aligned left.
    std::shared_ptr<ZELFreeTextAnnotationEditor> openNewTextBox(bool callout) {
        for (const char* key : {settings::kZELCalloutLastFontName, settings::kZELCalloutLastFontSize,
                                settings::kZELCalloutLastFontColor, settings::kZELCalloutLastFontAlignment,
                                settings::kZELFreeTextLastFontName, settings::kZELFreeTextLastFontSize,
                                settings::kZELFreeTextLastFontColor, settings::kZELFreeTextLastFontAlignment})
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
        auto box = callout ? ZELAnnotationBuilder::freeTextCalloutAnnotationWithRect(Rect::zero(), std::nullopt, 1, "")
                           : ZELAnnotationBuilder::textAnnotationWithRect(Rect::zero(), std::nullopt, 0, "");
        box->setIsNew(true);
        box->setIsEmpty(true);
        auto made = std::dynamic_pointer_cast<ZELFreeTextAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(box, view->bounds(), nullptr, true));
        made->presentEditorInDocument(&desk);
        controller.editor = made.get();
        window->layoutIfNeeded();
        return made;
    }

    // The square as the page holds it, and as a fresh open of the store reads it.
    std::string dictionary() {
        const auto all = page->annotations();
        if (all.empty()) return "";
        std::string stored;
        for (const auto& a : reopened())
            if (a->objectID() == all.front()->objectID()) stored = bytesOf(a->saveAnnotation());
        EXPECT_EQ(stored, bytesOf(all.front()->saveAnnotation()));
        return stored;
    }

    // The annotations of page `index` as a fresh open of the store reads them.
    std::vector<ZELPDFAnnotationPtr> reopened(int index = 1) {
        const auto again = ZELPDFDocument::make(opened.folder + "/Document.pdf", data::Context::makeWithStore(
            data::PersistentStore::open(opened.folder + "/Document.sqlite", store::documentModel())));
        return again->loadPage(index)->annotations();
    }

    // The box of what the window shows on the page, in page units from the page's top left corner.
    // Within `area` (page units from the top left) when given.
    std::optional<Rect> seenOnPage(std::optional<Rect> area = std::nullopt) {
        const auto shot = settledShot();
        if (!shot) return std::nullopt;
        const float scale = float(shot->pixelWidth()) / window->bounds().width();
        const Rect pageOnScreen = view->convertRectToView(view->imageView()->frame(), window.get());
        const Rect looked = area ? area->offset(pageOnScreen.minX(), pageOnScreen.minY()) : pageOnScreen;
        const auto seen = inkBox(*shot, Rect(looked.minX() * scale, looked.minY() * scale, looked.width() * scale,
                                             looked.height() * scale));
        if (!seen) return std::nullopt;
        return Rect{seen->minX() / scale - pageOnScreen.minX(), seen->minY() / scale - pageOnScreen.minY(),
                    seen->width() / scale, seen->height() / scale};
    }
    // The document exported to `out`, as qpdf reads it: the dictionaries of the given Subtype.
    std::vector<foundation::DictionaryPtr> exported(const std::string& out, const std::string& subtype) {
        std::vector<foundation::DictionaryPtr> found;
        EXPECT_TRUE(opened.document->saveAs(out, false));
        const auto json = foundation::cast<foundation::Dictionary>(
            foundation::jsonObjectFromString(runCommand("qpdf --json --password=" + password() + " " + out)));
        const auto qpdf = json ? json->objectForKeyAs<foundation::Array>("qpdf") : nullptr;
        if (!qpdf || qpdf->count() != 2) {
            ADD_FAILURE() << "qpdf could not read " << out;
            return found;
        }
        const auto objects = qpdf->objectAtIndexAs<foundation::Dictionary>(1);
        for (const auto& key : objects->allKeys()) {
            const auto entry = objects->objectForKeyAs<foundation::Dictionary>(key);
            const auto value = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
            const auto type = value ? value->objectForKeyAs<foundation::String>("/Subtype") : nullptr;
            if (type && type->value() == subtype) found.push_back(value);
        }
        return found;
    }
    // The window shows page `index` in place of the one it showed.
    void showPage(int index) {
        page = opened.document->loadPage(index);
        showPageView({0, 0, 612, 792});
    }
    // pdftocairo and mutool draw the exported second page where the window showed it.
    void expectDrawnAt(const std::string& out, Rect seen) {
        expectSecondPageDrawnAt(out, opened.folder, seen, 2, password());
    }

    Opened opened{textFile()};
    std::shared_ptr<ZELPDFPage> page;
    std::unique_ptr<ZELPDFPageViewEditorHost> pageViewHost;
    Host desk;
    std::shared_ptr<ZELShapeAnnotationEditor> editor;
};

}  // namespace

TEST_F(EditorWindow, ASquareIsDrawnRestyledResizedUndoneRedoneCopiedDeletedAndExported) {
    // The square tool: a new square with the tool's remembered style, drawn with a drag.
    auto square = ZELAnnotationBuilder::shapeAnnotationWithRect(Rect::zero(), graphics::Color::rgb(1, 0, 0, 1), 1, "Square");
    square->setIsNew(true);
    square->setIsEmpty(true);
    ZELToolStyleDefaults::restorePrevSelectedValue(*square);
    openEditor(square, true);
    host->drag(onScreen({200, 600}), onScreen({320, 500}), 0.3, 12);
    drainQueue();
    EXPECT_EQ(editor->editorState(), 1);
    // From where the finger went down to where it left, not from where the drag was recognised.
    const Rect drawn = rectOf(square);
    EXPECT_NEAR(drawn.minX(), 203, 1.5);
    EXPECT_NEAR(drawn.maxY(), 597, 1.5);
    EXPECT_NEAR(drawn.maxX(), 317, 1.5);
    EXPECT_NEAR(drawn.minY(), 503, 1.5);

    // Restyled in the toolbar's picker: line colour, fill, width and opacity; then Done.
    ASSERT_TRUE(desk.toolbar);
    EXPECT_EQ(desk.toolbar->title(), "SQUARE-TOOL");
    desk.toolbar->showToolbarPicker();
    auto* picker = desk.toolbar->appearancePicker();
    ASSERT_TRUE(picker);
    picker->chooseLineSwatch(6);  // 144694
    picker->chooseFillSwatch(4);  // the fourth fill colour, CEF4A5
    picker->widthSliderMoved(5);  // 4 points
    picker->choosePercent(2);     // 50 %
    ui::HeadlessHost::advance(0.2);
    EXPECT_EQ(square->borderColor(), graphics::Color::rgb(20 / 255.0f, 70 / 255.0f, 148 / 255.0f, 1));
    host->tap([&] {
        auto* doneButton = desk.toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagDone);
        const Rect frame = doneButton->superview()->convertRectToView(doneButton->frame(), window.get());
        return Point{frame.midX(), frame.midY()};
    }());
    controller.editor = nullptr;
    editor.reset();
    drainQueue();
    ASSERT_EQ(page->annotations().size(), 1u);
    const std::string made = dictionary();

    // Reopened, handle 4 (bottom right on screen) dragged up and left across handle 0.
    openEditor(square, false);
    ASSERT_TRUE(ui::MenuController::sharedMenuController().isMenuVisible());
    auto* corner = editor->controlPoint(4);
    const Point from = corner->superview()->convertPointToView(corner->center(), window.get());
    const Point to = onScreen({150, 650});
    host->drag(from, to, 0.3, 12);
    drainQueue();
    const Rect flipped = rectOf(square);
    EXPECT_GT(flipped.width(), 0);
    EXPECT_GT(flipped.height(), 0);
    EXPECT_NEAR(flipped.minX(), 150 + 3, 1.5);
    EXPECT_NEAR(flipped.maxY(), 650 - 3, 1.5);
    // The edges that stayed move by less than the padding taken off both sides at the crossing.
    EXPECT_NEAR(flipped.maxX(), drawn.minX(), 6);
    EXPECT_NEAR(flipped.minY(), drawn.maxY(), 6);
    EXPECT_EQ(editor->controlPoint(0), corner);  // it became the top-left handle and followed on
    done();
    const std::string resized = dictionary();
    ASSERT_NE(resized, made);

    // Undo and redo, each step compared with the dictionary it must bring back.
    struct Step {
        const char* name;
        void (ZELUndoManager::*apply)();
        const std::string* expected;  // null: no square
    };
    const Step steps[] = {{"undo resize", &ZELUndoManager::undo, &made},
                          {"undo add", &ZELUndoManager::undo, nullptr},
                          {"redo add", &ZELUndoManager::redo, &made},
                          {"redo resize", &ZELUndoManager::redo, &resized}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        (desk.undo.*step.apply)();
        drainQueue();
        if (step.expected) EXPECT_EQ(dictionary(), *step.expected);
        else EXPECT_TRUE(page->annotations().empty());
    }

    // Copy from the edit menu puts the annotation on the pasteboard; Delete, then Undo.
    auto pressMenu = [&](const std::string& action) {
        auto& menu = ui::MenuController::sharedMenuController();
        const auto items = menu.itemsToShow();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].action == action) {
                const Rect frame = menu.itemFrames()[i];
                host->tap({frame.midX(), frame.midY()});
                return true;
            }
        return false;
    };
    openEditor(square, false);
    ASSERT_TRUE(pressMenu("copyAnnotation:"));
    const auto copied = ui::Pasteboard::generalPasteboard().dataForPasteboardType(kZELAnnotationPasteboardType);
    ASSERT_TRUE(copied);
    const auto object = std::dynamic_pointer_cast<ZELIndirectObject>(
        foundation::KeyedUnarchiver::unarchiveObjectWithData(foundation::Data(*copied)));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->objectID(), square->objectID());
    done();
    openEditor(square, false);
    ASSERT_TRUE(pressMenu("deleteAnnotation:"));
    editor.reset();
    controller.editor = nullptr;
    EXPECT_TRUE(page->annotations().empty());
    desk.undo.undo();
    drainQueue();
    EXPECT_EQ(dictionary(), resized);

    // The window's picture of the square, then the export read back by qpdf.
    const auto seen = seenOnPage();
    ASSERT_TRUE(seen);
    const std::string out = opened.folder + "/exported.pdf";
    foundation::DictionaryPtr found;
    for (const auto& value : exported(out, "/Square"))
        if (numbers(value->objectForKey("/Rect")).size() == 4 && numbers(value->objectForKey("/Rect"))[0] < 300)
            found = value;
    ASSERT_TRUE(found) << "no square on the exported page 2";
    expectNear(numbers(found->objectForKey("/C")), {20 / 255.0f, 70 / 255.0f, 148 / 255.0f}, 0.01f);
    expectNear(numbers(found->objectForKey("/IC")), {0.81f, 0.96f, 0.65f}, 0.01f);
    const auto bs = found->objectForKeyAs<foundation::Dictionary>("/BS");
    ASSERT_TRUE(bs);
    EXPECT_NEAR(foundation::cast<foundation::Number>(bs->objectForKey("/W"))->floatValue(), 4, 0.01);
    EXPECT_NEAR(foundation::cast<foundation::Number>(found->objectForKey("/CA"))->floatValue(), 0.5, 0.01);
    const Rect stored = rectOf(square);
    expectNear(numbers(found->objectForKey("/Rect")), {stored.minX(), stored.minY(), stored.maxX(), stored.maxY()}, 0.01f);

    // pdftocairo and mutool draw it where the window showed it.
    expectDrawnAt(out, *seen);
}

namespace {

// Ink strokes pushed through the window as finger moves on the manual clock: `steps` moves of
// `speed` window points per second along a horizontal line from `from` (page point), 50 a second.
struct PushedStroke {
    Point from;
    float speed;
    int steps = 20;
};

std::vector<std::vector<float>> strokesOf(const ZELPDFAnnotationPtr& annotation, const char* key) {
    std::vector<std::vector<float>> out;
    if (const auto array = foundation::cast<foundation::Array>(annotation->objectForKey(key)))
        for (const auto& item : *array) out.push_back(numbers(item));
    return out;
}

}  // namespace

class InkWindow : public EditorWindow {
protected:
    void TearDown() override {
        if (ink_) ink_->dismissEditor();
        controller.editor = nullptr;
        ink_.reset();
        EditorWindow::TearDown();
    }
    std::shared_ptr<ZELInkAnnotationEditor> openInk(bool realistic, float width = 2) {
        auto ink = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 0, 1), width);
        ink->setIsEmpty(true);
        auto made = std::dynamic_pointer_cast<ZELInkAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(ink, view->bounds(), nullptr, true));
        made->presentEditorInDocument(&desk);
        // As the toolbar's normal / realistic switch does.
        made->setRealisticMode(realistic);
        controller.editor = made.get();
        ink_ = made;
        window->layoutIfNeeded();
        return made;
    }
    void push(const PushedStroke& s) {
        const double step = 0.02;
        ui::HeadlessHost::advance(1);
        Point at = onScreen(s.from);
        const auto fingers = host->touchesDown({at});
        for (int i = 0; i < s.steps; ++i) {
            ui::HeadlessHost::advance(step);
            at.x += float(s.speed * step);
            host->touchesMove(fingers, {at});
        }
        host->touchesUp(fingers);
        drainQueue();
    }
    void finish() {
        ink_->doDone();
        controller.editor = nullptr;
        ink_.reset();
        drainQueue();
    }
    std::shared_ptr<ZELInkAnnotationEditor> ink_;
};

TEST_F(InkWindow, RealisticWidthsFollowThePushedSpeedsAndUndoingEveryStrokeLeavesNothing) {
    auto editor = openInk(true);
    auto annotation = editor->annotation();
    struct Case {
        PushedStroke stroke;
        float width;  // every factor of the stroke: the speed is constant
    };
    const Case cases[] = {{{{100, 600}, 150}, 1.0f}, {{{100, 550}, 300}, 0.5f}, {{{100, 500}, 50}, 1.5f},
                          {{{100, 450}, 600}, 0.5f}, {{{100, 400}, 100}, 1.5f}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.stroke.speed << " pt/s");
        push(c.stroke);
        const auto ink = strokesOf(annotation, "InkList");
        const auto widths = strokesOf(annotation, "InkWidthList");
        ASSERT_EQ(ink.size(), i + 1);
        ASSERT_EQ(widths.size(), i + 1);
        ASSERT_EQ(widths[i].size() * 2, ink[i].size());
        ASSERT_GE(ink[i].size(), 8u);
        for (float w : widths[i]) EXPECT_NEAR(w, c.width, 1e-3);
        // On the line, from where the finger went down to where it lifted (the end point twice).
        const float end = c.stroke.from.x + c.stroke.speed * 0.02f * float(c.stroke.steps);
        EXPECT_NEAR(ink[i][0], c.stroke.from.x, 0.01);
        for (size_t k = 0; k < ink[i].size(); k += 2) {
            EXPECT_NEAR(ink[i][k + 1], c.stroke.from.y, 0.01);
            EXPECT_GE(ink[i][k], c.stroke.from.x - 0.01);
            EXPECT_LE(ink[i][k], end + 0.01);
        }
        EXPECT_NEAR(ink[i][ink[i].size() - 2], end, 0.01);
        EXPECT_EQ(ink[i][0], ink[i][2]);  // a realistic stroke begins with its first point twice
    }
    ASSERT_TRUE(desk.toolbar);
    const auto* undoButton = dynamic_cast<ui::Control*>(desk.toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagUndo));
    EXPECT_TRUE(undoButton && undoButton->isEnabled());
    while (editor->canUndo()) editor->doUndo();
    EXPECT_TRUE(strokesOf(annotation, "InkList").empty());
    finish();
    EXPECT_TRUE(page->annotations().empty());
}

TEST_F(InkWindow, InkDrawnAfterUndoingEveryStrokeIsCommittedByDone) {
    auto editor = openInk(false);
    auto annotation = editor->annotation();
    push({{150, 600}, 200, 15});
    while (editor->canUndo()) editor->doUndo();
    push({{150, 500}, 200, 15});
    finish();
    ASSERT_EQ(page->annotations().size(), 1u);
    EXPECT_EQ(strokesOf(annotation, "InkList").size(), 1u);
    // The store holds it too, and the window shows it.
    const auto stored = reopened();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(strokesOf(stored.front(), "InkList"), strokesOf(annotation, "InkList"));
    const auto seen = seenOnPage();
    ASSERT_TRUE(seen);
    EXPECT_NEAR(seen->midY(), 792 - 500, 3);
}

// Ink below full opacity shows while the finger is still down as Done then commits it.
TEST_F(InkWindow, TranslucentInkShowsWhileDrawnAsItIsCommitted) {
    // The darkest grey the window shows in `area` (page units from the top left), and how many
    // pixels are marked there.
    const auto look = [&](Rect area, float& darkest, int& marked) {
        ui::HeadlessHost::advance(0.5);
        drainQueue();
        // What a frame of the desktop window shows: the layers asked to draw are drawn first.
        window->layer().displayTreeIfNeeded();
        const auto shot = host->render();
        ASSERT_TRUE(shot);
        const float scale = float(shot->pixelWidth()) / window->bounds().width();
        const Rect page = view->convertRectToView(view->imageView()->frame(), window.get());
        darkest = 1;
        marked = 0;
        for (int y = int((page.minY() + area.minY()) * scale); y < int((page.minY() + area.maxY()) * scale); ++y)
            for (int x = int((page.minX() + area.minX()) * scale); x < int((page.minX() + area.maxX()) * scale); ++x) {
                const float v = shot->pixel(x, y).red;
                darkest = std::min(darkest, v);
                if (v < 0.9f) ++marked;
            }
    };
    float y = 640;
    for (const float opacity : {1.0f, 0.5f, 0.25f}) {
        SCOPED_TRACE(opacity);
        y -= 100;
        const Rect area{120, 792 - y - 30, 200, 60};  // around the stroke
        auto editor = openInk(false, 4);
        editor->annotation()->setObject(foundation::Number::numberWithFloat(opacity), "CA");
        ui::HeadlessHost::advance(1);
        Point at = onScreen({150, y});
        const auto fingers = host->touchesDown({at});
        for (int i = 0; i < 15; ++i) {
            ui::HeadlessHost::advance(0.02);
            at.x += 10;
            host->touchesMove(fingers, {at});
        }
        float liveDarkest = 1, doneDarkest = 1;
        int liveMarked = 0, doneMarked = 0;
        ASSERT_NO_FATAL_FAILURE(look(area, liveDarkest, liveMarked));
        host->touchesUp(fingers);
        drainQueue();
        finish();
        ASSERT_NO_FATAL_FAILURE(look(area, doneDarkest, doneMarked));
        // Black at the opacity over white, as the committed ink.
        EXPECT_NEAR(doneDarkest, 1 - opacity, 0.08f);
        EXPECT_NEAR(liveDarkest, doneDarkest, 0.08f);
        EXPECT_GT(doneMarked, 100);
        EXPECT_NEAR(liveMarked, doneMarked, doneMarked / 4);
    }
}

namespace {

// An Ink annotation on `page` of strokes through the given page points.
ZELPDFAnnotationPtr inkLines(ZELPDFPage& page, std::initializer_list<std::vector<Point>> lines) {
    auto ink = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 0, 1), 2);
    auto list = foundation::Array::make();
    for (const auto& points : lines) {
        auto stroke = foundation::Array::make();
        for (const Point p : points)
            for (float v : {p.x, p.y}) stroke->addObject(foundation::Number::numberWithFloat(v));
        list->addObject(stroke);
    }
    ink->setObject(list, "InkList");
    ink->setObject(ZELPDFArrayFromRect({0, 0, 612, 792}), "Rect");
    page.addAnnotation(ink);
    return ink;
}

}  // namespace

// The page-wide eraser and lasso through the window: a finger moved along page points, 50 events
// a second, with no pause before or after.
class PageInkWindow : public InkWindow {
protected:
    void TearDown() override {
        if (tool_) tool_->dismissEditor();
        controller.editor = nullptr;
        tool_.reset();
        InkWindow::TearDown();
    }
    template <class Editor>
    std::shared_ptr<Editor> openTool(const ZELPDFAnnotationPtr& pseudo) {
        auto made = std::dynamic_pointer_cast<Editor>(ZELEditorFactory::editorForAnnot(pseudo, view->bounds(), nullptr, true));
        made->presentEditorInDocument(&desk);
        controller.editor = made.get();
        tool_ = made;
        window->layoutIfNeeded();
        return made;
    }
    void swipe(Point from, Point to, int steps = 10) {
        const Point a = onScreen(from), b = onScreen(to);
        const auto fingers = host->touchesDown({a});
        for (int i = 1; i <= steps; ++i) {
            ui::HeadlessHost::advance(0.02);
            const float t = float(i) / float(steps);
            host->touchesMove(fingers, {{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}});
        }
        host->touchesUp(fingers);
    }
    std::shared_ptr<ZELAnnotationEditor> tool_;
};

TEST_F(PageInkWindow, EachQuickEraserSwipeErasesAlongItsOwnWholePath) {
    // The first swipe crosses the first stroke, the second the last one near its end; the middle
    // one lies on the line from the first swipe's end to the second's start, which neither touches.
    auto ink = inkLines(*page, {{{100, 500}, {150.5f, 500}, {200, 500}},
                                {{275, 480}, {275, 500}, {275, 520}},
                                {{350, 350}, {400.5f, 350}, {450, 350}}});
    const auto between = numbers(foundation::cast<foundation::Array>(ink->objectForKey("InkList"))->objectAtIndex(1));
    openTool<ZELGlobalErase>(ZELAnnotationBuilder::eraseAnnotation());
    swipe({150, 550}, {150, 450});
    ui::HeadlessHost::advance(0.02);  // the next swipe begins before the first is applied
    swipe({400, 550}, {400, 300}, 25);
    ui::HeadlessHost::advance(0.5);
    drainQueue();
    EXPECT_EQ(strokesOf(ink, "InkList"), (std::vector<std::vector<float>>{between}));
    tool_->doDone();
    drainQueue();
    const auto stored = reopened();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(strokesOf(stored.front(), "InkList"), (std::vector<std::vector<float>>{between}));
}

// A pencil line crossed by the eraser between two of its points: a swipe that stops short of it
// changes nothing and leaves Undo off; one across it takes the line, its last stroke, and with it
// the annotation from the page, the window, the store and the export. One Undo of the eraser
// brings it back; after Done, one Undo of the document.
TEST_F(PageInkWindow, ASwipeAcrossALineBetweenItsPointsErasesItAndAMissAddsNoUndoStep) {
    // From (100, 400) to (500, 400) in 16 moves of 25 points.
    openInk(false);
    push({{100, 400}, 1250, 16});
    finish();
    ASSERT_EQ(page->annotations().size(), 1u);
    const auto ink = page->annotations().front();
    const auto line = strokesOf(ink, "InkList");
    ASSERT_EQ(line.size(), 1u);
    for (size_t k = 0; k < line[0].size(); k += 2) ASSERT_GT(std::fabs(line[0][k] - 210), 8) << "a point near x = 210";
    const Rect around{80, 792 - 400 - 40, 440, 80};  // page units from the top left
    ASSERT_TRUE(seenOnPage(around));

    auto eraser = openTool<ZELGlobalErase>(ZELAnnotationBuilder::eraseAnnotation());
    ASSERT_TRUE(desk.toolbar);
    const auto* undoButton = dynamic_cast<ui::Control*>(desk.toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagUndo));
    ASSERT_TRUE(undoButton);
    const auto settle = [&] {
        ui::HeadlessHost::advance(0.5);
        drainQueue();
    };
    // Down towards the line, stopping 10 points above it.
    swipe({210, 440}, {210, 410});
    settle();
    EXPECT_EQ(strokesOf(ink, "InkList"), line);
    EXPECT_FALSE(eraser->canUndo());
    EXPECT_FALSE(undoButton->isEnabled());
    EXPECT_TRUE(seenOnPage(around));

    // Across it, more than 8 points from each of its points.
    swipe({210, 430}, {210, 370});
    settle();
    EXPECT_TRUE(page->annotations().empty());
    EXPECT_TRUE(eraser->canUndo());
    EXPECT_TRUE(undoButton->isEnabled());
    EXPECT_FALSE(seenOnPage(around));
    eraser->doUndo();
    settle();
    ASSERT_EQ(page->annotations().size(), 1u);
    EXPECT_EQ(page->annotations().front(), ink);
    EXPECT_EQ(strokesOf(ink, "InkList"), line);
    EXPECT_TRUE(seenOnPage(around));
    const auto undone = reopened();
    ASSERT_EQ(undone.size(), 1u);
    EXPECT_EQ(strokesOf(undone.front(), "InkList"), line);
    eraser->doRedo();
    settle();
    EXPECT_TRUE(page->annotations().empty());
    EXPECT_FALSE(seenOnPage(around));
    tool_->doDone();
    drainQueue();

    EXPECT_TRUE(page->annotations().empty());
    EXPECT_TRUE(reopened().empty());
    // The export holds the file's own ink of its first page alone.
    const std::string out = opened.folder + "/erased.pdf";
    const auto inks = exported(out, "/Ink");
    ASSERT_EQ(inks.size(), 1u);
    const auto list = inks.front()->objectForKeyAs<foundation::Array>("/InkList");
    ASSERT_TRUE(list && list->count() == 1);
    EXPECT_EQ(numbers(list->objectAtIndex(0)), (std::vector<float>{110, 110, 190, 190}));
    checkSecondPageDrawings(out, opened.folder, [&](const graphics::Image& picture) { EXPECT_FALSE(inkBox(picture, around)); });

    // After Done the removal is one step of the document's history.
    undo();
    ASSERT_EQ(page->annotations().size(), 1u);
    EXPECT_EQ(strokesOf(page->annotations().front(), "InkList"), line);
    EXPECT_TRUE(seenOnPage(around));
    const auto back = reopened();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(strokesOf(back.front(), "InkList"), line);
    redo();
    EXPECT_TRUE(page->annotations().empty());
    EXPECT_TRUE(reopened().empty());
}

TEST_F(PageInkWindow, ATapEndingAPreparedLassoSelectionKeepsTheSelectedStrokesShown) {
    inkLines(*page, {{{200, 500}, {230, 500}, {260, 500}}});
    view->redrawGraphicAnnots();
    const Rect around{100, 200, 300, 200};  // the stroke and the lasso, page units from the top left
    const auto before = seenOnPage(around);
    ASSERT_TRUE(before);
    openTool<ZELGlobalLasso>(ZELAnnotationBuilder::lassoAnnotation());
    // A lasso around the stroke, drawn as four sides, then the pause that prepares the selection.
    const Point corners[] = {{150, 550}, {320, 550}, {320, 450}, {150, 450}, {150, 549}};
    const auto fingers = host->touchesDown({onScreen(corners[0])});
    for (int side = 1; side < 5; ++side)
        for (int i = 1; i <= 8; ++i) {
            ui::HeadlessHost::advance(0.02);
            const Point a = corners[side - 1], b = corners[side];
            const float t = float(i) / 8;
            host->touchesMove(fingers, {onScreen({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t})});
        }
    host->touchesUp(fingers);
    ui::HeadlessHost::advance(0.3);
    drainQueue();
    // A tap away from the lasso ends the selection; the stroke stays where it was shown.
    host->tap(onScreen({450, 200}));
    const auto after = seenOnPage(around);
    ASSERT_TRUE(after);
    expectBoxNear(*after, *before, 1.5f);
}

namespace {

// Ink as another tool writes it, on the second page: a stroke from (100, 400) right to (300, 400)
// and down to (300, 200), and one from (400, 600) to (500, 600); its appearance draws them with
// a sharp corner.
const std::string& fileInkFile() {
    static const std::string path = [] {
        const std::vector<std::string> objects{
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
            "<< /Type /Annot /Subtype /Ink /Rect [96 196 504 604] /C [0 0 1] /BS << /W 2 >> /F 4 "
            "/InkList [[100 400 300 400 300 200] [400 600 500 600]] /AP << /N 6 0 R >> >>",
            pdfobjects::stream("/Type /XObject /Subtype /Form /BBox [96 196 504 604]",
                               "0 0 1 RG 2 w 100 400 m 300 400 l 300 200 l S 400 600 m 500 600 l S")};
        const std::string file = testsupport::makeTempDirectory("fileink") + "/ink.pdf";
        const std::string bytes = pdfobjects::assemble(objects);
        foundation::writeFileAtomically(file, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        return file;
    }();
    return path;
}

class FileInkWindow : public PageInkWindow {
protected:
    std::string source() const override { return fileInkFile(); }
    // The window shows ink within 2 points of `p` (page space).
    bool inkedAt(Point p) { return seenOnPage(Rect{p.x - 2, 792 - p.y - 2, 4, 4}).has_value(); }
};

}  // namespace

// Ink of another tool, untouched, shows the file's own appearance: its sharp corner, and its last
// segment down to its last point, where the eraser takes the stroke; undone, the file's appearance
// shows again. Moved, the ink is drawn anew, down to its moved last point.
TEST_F(FileInkWindow, InkOfAnotherToolIsShownToItsLastPointWhereTheEraserTakesIt) {
    ASSERT_EQ(page->annotations().size(), 1u);
    const auto ink = page->annotations().front();
    EXPECT_TRUE(inkedAt({299, 399})) << "the corner";
    EXPECT_TRUE(inkedAt({300, 203})) << "the last point";

    // The eraser reaches the line as shown: across the tail, 20 points above the last point and 80
    // below the middle of the last segment; by the corner, 4.2 points off it and beyond the ends of
    // both segments.
    const struct {
        const char* where;
        Point from, to;
    } swipes[] = {{"the tail", {280, 220}, {320, 220}}, {"the corner", {294, 412}, {312, 394}}};
    for (const auto& c : swipes) {
        SCOPED_TRACE(c.where);
        auto eraser = openTool<ZELGlobalErase>(ZELAnnotationBuilder::eraseAnnotation());
        swipe(c.from, c.to);
        ui::HeadlessHost::advance(0.5);
        drainQueue();
        EXPECT_FALSE(inkedAt({300, 203}));
        EXPECT_FALSE(inkedAt({200, 400})) << "the whole stroke";
        EXPECT_TRUE(inkedAt({450, 600})) << "the other stroke";
        eraser->doUndo();
        tool_->doDone();
        drainQueue();
        ASSERT_EQ(page->annotations().size(), 1u);
        EXPECT_TRUE(ink->isAsInFile());
        EXPECT_TRUE(inkedAt({299, 399})) << "the corner, undone";
        EXPECT_TRUE(inkedAt({300, 203})) << "the last point, undone";
    }

    // Moved 40 points right and 30 down by a drag, then Done.
    auto moving = ZELEditorFactory::editorForAnnot(ink, view->bounds(), pageViewHost.get(), false);
    ASSERT_TRUE(moving);
    moving->presentEditorInDocument(&desk);
    controller.editor = moving.get();
    window->layoutIfNeeded();
    const Point middle = onScreen({200, 450});
    host->drag(middle, {middle.x + 40, middle.y + 30}, 0.3, 12);
    drainQueue();
    done(moving);
    const auto moved = strokesOf(ink, "InkList");
    ASSERT_EQ(moved.size(), 2u);
    ASSERT_EQ(moved[0].size(), 6u);
    const Point end{moved[0][4], moved[0][5]};
    EXPECT_NEAR(end.x, 340, 1);
    EXPECT_NEAR(end.y, 170, 1);
    EXPECT_TRUE(inkedAt({end.x, end.y + 3})) << "the moved last point";
    EXPECT_FALSE(inkedAt({end.x - 1, end.y + 199})) << "the moved corner, drawn anew";
}

TEST_F(InkWindow, AWordInNormalInkIsExportedWhereTheWindowShowedIt) {
    auto editor = openInk(false);
    auto annotation = editor->annotation();
    push({{150, 600}, 200, 15});
    push({{160, 640}, 120, 10});
    push({{170, 580}, 80, 12});
    EXPECT_FALSE(annotation->objectForKey("InkWidthList"));
    finish();
    ASSERT_EQ(page->annotations().size(), 1u);
    const auto stored = strokesOf(annotation, "InkList");
    ASSERT_EQ(stored.size(), 3u);

    // The window's picture of the ink, then the export: qpdf reads the strokes, the renderers draw
    // them where the window showed them.
    const auto seen = seenOnPage();
    ASSERT_TRUE(seen);
    const std::string out = opened.folder + "/exported.pdf";
    foundation::ArrayPtr inkList;  // the file's own page 1 holds ink too
    for (const auto& value : exported(out, "/Ink"))
        if (const auto list = value->objectForKeyAs<foundation::Array>("/InkList"); list && list->count() == 3) inkList = list;
    ASSERT_TRUE(inkList) << "no Ink annotation of three strokes in the export";
    for (size_t i = 0; i < 3; ++i) expectNear(numbers(inkList->objectAtIndex(i)), stored[i], 0.01f);
    expectDrawnAt(out, *seen);
}

namespace {

// A document the ink is drawn on: the text file as it is, or encrypted by qpdf with the user
// password "user" and these arguments.
struct InkSource {
    const char* name;
    const char* encryption;  // empty: not encrypted
};

void PrintTo(const InkSource& source, std::ostream* out) { *out << source.name; }

const InkSource kInkSources[] = {{"plain", ""},
                                 {"rc4_40", "40"},
                                 {"rc4_128", "128 --use-aes=n"},
                                 {"aes_128", "128 --use-aes=y"},
                                 {"aes_256", "256"}};

class InkSourceWindow : public InkWindow, public ::testing::WithParamInterface<InkSource> {
protected:
    std::string source() const override {
        if (!*GetParam().encryption) return textFile();
        if (encrypted_.empty()) {
            encrypted_ = testsupport::makeTempDirectory("encrypted") + "/encrypted.pdf";
            EXPECT_TRUE(testsupport::run(std::string("qpdf --allow-weak-crypto --encrypt user owner ") +
                                         GetParam().encryption + " -- " + textFile() + " " + encrypted_));
        }
        return encrypted_;
    }
    std::string password() const override { return *GetParam().encryption ? "user" : ""; }

private:
    mutable std::string encrypted_;
};

}  // namespace

// Ink of both kinds at several widths and speeds, each in a band of its own: the export, read
// with the password, is sound, and pdftocairo and mutool draw every band where the window did.
TEST_P(InkSourceWindow, InkIsExportedWhereTheWindowShowedItAndReadersDrawIt) {
    const struct {
        bool realistic;
        float width;
        std::vector<float> speeds;  // one stroke per speed, 30 points below the last
        float opacity = 100;        // percent, as the tool bar's slider sets it for normal ink
    } cases[] = {{false, 1, {80}}, {false, 6, {300, 120}, 50}, {true, 2, {50, 600}}, {true, 8, {150}}};
    std::vector<Rect> bands;
    float y = 680;
    for (const auto& c : cases) {
        openInk(c.realistic, c.width)->annotation()->applyOpacity(c.opacity);
        const float top = y;
        for (float speed : c.speeds) {
            push({{150, y}, speed, 12});
            y -= 30;
        }
        finish();
        bands.push_back(Rect(0, 792 - top - 40, 612, top - y + 50));
        y -= 60;
    }
    ASSERT_EQ(page->annotations().size(), std::size(cases));

    const std::string out = opened.folder + "/exported.pdf";
    // Each drawn with its own appearance (the file's own ink on page 1 has none).
    size_t withAppearance = 0;
    for (const auto& ink : exported(out, "/Ink")) withAppearance += ink->objectForKey("/AP") != nullptr;
    EXPECT_EQ(withAppearance, std::size(cases));
    const std::string check = runCommand("qpdf --check --password=" + password() + " " + out + " 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
    for (size_t i = 0; i < bands.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "band " << i);
        const auto seen = seenOnPage(bands[i]);
        ASSERT_TRUE(seen);
        checkSecondPageDrawings(
            out, opened.folder,
            [&](const graphics::Image& picture) {
                const auto box = inkBox(picture, bands[i]);
                ASSERT_TRUE(box) << "nothing drawn";
                expectBoxNear(*box, *seen, 2);
            },
            password());
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, InkSourceWindow, ::testing::ValuesIn(kInkSources),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

std::string stringOf(const foundation::ObjectPtr& value) {
    const auto text = foundation::cast<foundation::String>(value);
    return text ? text->value() : "";
}

}  // namespace

TEST_F(EditorWindow, ACalloutIsTappedTypedStyledResizedMovedUndoneAndExported) {
    for (const char* key : {settings::kZELCalloutLastFontName, settings::kZELCalloutLastFontSize,
                            settings::kZELCalloutLastFontColor, settings::kZELCalloutLastFontAlignment})
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
    auto callout = ZELAnnotationBuilder::freeTextCalloutAnnotationWithRect(Rect::zero(), std::nullopt, 1, "");
    callout->setIsNew(true);
    callout->setIsEmpty(true);
    auto open = [&](bool isNew) {
        auto made = std::dynamic_pointer_cast<ZELFreeTextAnnotationEditor>(ZELEditorFactory::editorForAnnot(
            callout, view->bounds(), isNew ? nullptr : pageViewHost.get(), isNew));
        made->presentEditorInDocument(&desk);
        controller.editor = made.get();
        window->layoutIfNeeded();
        return made;
    };
    auto inWindow = [&](const ui::View& v, Point p) { return v.convertPointToView(p, window.get()); };
    auto editor = open(true);
    ASSERT_EQ(editor->pdfScale(), 1);

    // A tap at (100, 100): the box, tip and knee of the worked example.
    host->tap(inWindow(*editor, {100, 100}));
    ASSERT_TRUE(editor->textView());
    expectNear({editor->arrowControlPoint(0)->center().x, editor->arrowControlPoint(0)->center().y}, {100, 100}, 0.01f);
    expectNear({editor->arrowControlPoint(1)->center().x, editor->arrowControlPoint(1)->center().y}, {215, 117.5f}, 0.01f);
    expectNear({editor->textBoxControlPoint(0)->center().x, editor->textBoxControlPoint(0)->center().y}, {90, 127.5f}, 0.01f);
    expectNear({editor->textBoxControlPoint(4)->center().x, editor->textBoxControlPoint(4)->center().y}, {340, 157.5f}, 0.01f);
    const Point tip = editor->convertToPagePoint({100, 100});
    const Point knee = editor->convertToPagePoint({215, 117.5f});
    const Point attach = editor->convertToPagePoint({215, 127.5f});
    const Point low = editor->convertToPagePoint({90, 157.5f});
    const Point high = editor->convertToPagePoint({340, 100});
    expectNear(numbers(callout->objectForKey("Rect")), {low.x, low.y, high.x, high.y}, 0.01f);
    expectNear(numbers(callout->objectForKey("CL")), {tip.x, tip.y, knee.x, knee.y, attach.x, attach.y}, 0.01f);
    expectNear(numbers(callout->objectForKey("RD")), {0, 0, 0, 27.5f}, 0.01f);

    // Typed, then styled from the bar above the keyboard: size, alignment, font and colour.
    ASSERT_TRUE(host->typeText("Grüße, 日本語 ✓"));
    EXPECT_EQ(editor->textView()->text(), "Grüße, 日本語 ✓");
    ASSERT_TRUE(editor->stylingBar() && editor->stylingBar()->window());
    auto tapSegment = [&](ui::SegmentedControl& control, int index) {
        const Rect b = control.bounds();
        host->tap(inWindow(control, {b.width() * (float(index) + 0.5f) / float(control.numberOfSegments()), b.midY()}));
    };
    ui::HeadlessHost::advance(0.5);  // the bar has slid up with the keyboard
    window->layoutIfNeeded();
    for (int i = 0; i < 4; ++i) tapSegment(*editor->sizeControl(), 2);
    EXPECT_FLOAT_EQ(editor->fontSize(), 16);
    tapSegment(*editor->alignmentControl(), 1);
    EXPECT_EQ(foundation::cast<foundation::Number>(callout->objectForKey("Q"))->intValue(), 1);
    auto tapItem = [&](int index) {
        ui::View& item = editor->stylingBar()->items().at(size_t(index))->view();
        host->tap(inWindow(item, {item.bounds().midX(), item.bounds().midY()}));
    };
    tapItem(1);  // Font
    ASSERT_TRUE(editor->popoverController());
    ui::HeadlessHost::advance(0.5);
    // The font list is the shared menu, each name shown in its own face, the whole list in view.
    auto* menu = dynamic_cast<ZELMenuViewController*>(editor->popoverController()->contentViewController());
    ASSERT_TRUE(menu && menu->tableView());
    EXPECT_EQ(menu->contentSizeForViewInPopover(), (graphics::Size{200, 360}));
    ASSERT_EQ(menu->menuItems().size(), 26u);
    for (ui::TableViewCell* cell : menu->tableView()->visibleCells())
        EXPECT_EQ(cell->textLabel().font().fontName(), cell->textLabel().text());
    auto* row = menu->tableView()->cellForRowAtIndexPath({0, 4});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->textLabel().text(), "Chalkboard SE");
    host->tap(inWindow(*row, {row->bounds().midX(), row->bounds().midY()}));
    EXPECT_FALSE(editor->popoverController());
    tapItem(3);  // Color
    ui::HeadlessHost::advance(0.5);
    auto* picker = dynamic_cast<ZELColorPickerViewController*>(editor->popoverController()->contentViewController());
    ASSERT_TRUE(picker && picker->pickerView());
    picker->pickerView()->chooseColorButton(6);
    const graphics::Color chosen = picker->pickerView()->color();
    editor->popoverController()->dismissPopoverAnimated(false);
    EXPECT_EQ(stringOf(callout->objectForKey("DA")).find("/Chalkboard#20SE 16 Tf"), 0u);
    const auto rgb = chosen.toRGB();
    char colour[64];
    std::snprintf(colour, sizeof colour, " %f %f %f rg", double(rgb.red), double(rgb.green), double(rgb.blue));
    EXPECT_EQ(stringOf(callout->objectForKey("DA")), std::string("/Chalkboard#20SE 16 Tf") + colour);

    // Handle 4 dragged down and right grows the box from its top left corner.
    auto* corner = editor->textBoxControlPoint(4);
    host->drag(inWindow(*editor, corner->center()), inWindow(*editor, {390, 197.5f}), 0.3, 12);
    drainQueue();
    const Point p0 = editor->textBoxControlPoint(0)->center();
    const Point p4 = editor->textBoxControlPoint(4)->center();
    EXPECT_NEAR(p0.x, 90, 1);
    EXPECT_NEAR(p0.y, 127.5, 1);
    EXPECT_NEAR(p4.x, 390, 12);
    EXPECT_NEAR(p4.y, 197.5, 12);
    editor->doDone();
    controller.editor = nullptr;
    drainQueue();
    ASSERT_EQ(page->annotations().size(), 1u);
    EXPECT_EQ(stringOf(callout->objectForKey("Contents")), "Grüße, 日本語 ✓");
    const auto made = numbers(callout->objectForKey("Rect"));

    // Reopened, the box is dragged 40 points right and 30 down.
    editor = open(false);
    const Point inside{(p0.x + p4.x) / 2, (p0.y + p4.y) / 2};
    host->drag(inWindow(*editor, inside), inWindow(*editor, {inside.x + 40, inside.y + 30}), 0.3, 12);
    drainQueue();
    editor->doDone();
    controller.editor = nullptr;
    drainQueue();
    const auto moved = numbers(callout->objectForKey("Rect"));
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_NEAR(moved[0] - made[0], 40, 12);
    EXPECT_NEAR(moved[1] - made[1], -30, 12);
    EXPECT_NEAR(moved[2] - moved[0], made[2] - made[0], 0.01);

    // Undo brings the box back to where it was made, then takes it away; redo both.
    undo();
    expectNear(numbers(page->annotations().front()->objectForKey("Rect")), made, 0.01f);
    undo();
    EXPECT_TRUE(page->annotations().empty());
    redo(2);
    ASSERT_EQ(page->annotations().size(), 1u);
    expectNear(numbers(page->annotations().front()->objectForKey("Rect")), moved, 0.01f);

    // The window's picture: the box outline and text inside the annotation's rectangle.
    const auto shot = settledShot();
    ASSERT_TRUE(shot);
    const PageInShot pageInShot = pageIn(*shot);
    const Rect annotOnPage{moved[0], 792 - moved[3], moved[2] - moved[0], moved[3] - moved[1]};
    const auto seen = inkBox(*shot, pageInShot.pixels(annotOnPage.inset(-2, -2)));
    ASSERT_TRUE(seen);
    const Rect seenOnPage = pageInShot.onPage(*seen);
    EXPECT_GE(seenOnPage.minX(), annotOnPage.minX() - 2);
    EXPECT_LE(seenOnPage.maxX(), annotOnPage.maxX() + 2);
    EXPECT_GE(seenOnPage.minY(), annotOnPage.minY() - 2);
    EXPECT_LE(seenOnPage.maxY(), annotOnPage.maxY() + 2);

    // The export: its keys as stored, and pdftocairo and mutool draw it where the window did.
    const std::string out = opened.folder + "/exported.pdf";
    ASSERT_TRUE(opened.document->saveAs(out, false));
    const std::string dump = runCommand("qpdf --qdf --object-streams=disable " + out + " -");
    EXPECT_NE(dump.find("/CL"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Chalkboard#20SE 16 Tf"), std::string::npos) << dump;
    expectSecondPageDrawnAt(out, opened.folder, seenOnPage, 3);
}


// Text typed beyond the first line of a new box, from the free-text and the callout tool: the box
// grows with it and its handles follow; Done keeps that size in the store, and the window and
// the export's readers show every line.
TEST_F(EditorWindow, TextTypedBeyondTheFirstLineStaysInTheBoxThroughDoneAndExport) {
    for (const bool callout : {false, true}) {
        SCOPED_TRACE(callout ? "callout" : "free text");
        clearPageAtZoom(1);
        auto editor = openNewTextBox(callout);
        const auto box = editor->annotation();
        host->tap(editor->convertPointToView({100, 100}, window.get()));
        ASSERT_TRUE(editor->textView());
        const float firstHeight = editor->textView()->frame().height();

        // Words without ascenders or descenders, so that the lines stand apart in a picture.
        const std::string words = "common summer runs across ocean more nervous saves on corner room xanax "
                                  "carrom cover ever crown ravens sorrow canoe cocoa sums even mean woman sees "
                                  "caravans come over some warm rooms across a wan sea as a score of vans runs";
        std::string handlesLeft;  // the words after which the handles no longer held the text view
        for (std::size_t at = 0; at < words.size();) {
            const std::size_t end = std::min(words.find(' ', at), words.size());
            ASSERT_TRUE(host->typeText(words.substr(at, end + 1 - at)));
            window->layoutIfNeeded();
            const Rect text = editor->textView()->frame();
            if (editor->textBoxControlPoint(4)->center().y < text.maxY() - 1 ||
                editor->textBoxControlPoint(0)->center().y > text.minY() + 1)
                handlesLeft += words.substr(at, end - at) + " ";
            at = end + 1;
        }
        EXPECT_EQ(handlesLeft, "");
        const int lines = int(std::lround((editor->textView()->contentSize().height - 2 * ui::TextView::textInset) /
                                          editor->textView()->font().lineHeight()));
        ASSERT_GE(lines, 5) << "more lines typed than the first box holds";
        EXPECT_GT(editor->textView()->frame().height(), firstHeight);
        const float grown = editor->textView()->frame().height();

        done(editor);
        ASSERT_EQ(page->annotations().size(), 1u);
        EXPECT_EQ(stringOf(box->objectForKey("Contents")), words);
        // The stored box holds the text view's grown height, read back from the store too.
        const auto stored = reopened();
        ASSERT_EQ(stored.size(), 1u);
        const auto textRect = ZELFreeTextDrawer(stored.front()).textDrawRect();
        EXPECT_GE(textRect.height(), grown - 1);

        // The window shows every line inside the box; pdftocairo and mutool of the export too.
        expectTextLines({textRectFromTop(stored.front(), 3)}, lines, "grown.pdf");
    }
}

// A new box from the free-text and the callout tool: typed, tapped inside (the caret goes to
// the tap), typed again, and closed with Done; at zoom 1 and zoomed in after scrolling, and after
// a handle narrowed the box below its text. One box holds every word, in the window's picture,
// the store and the export's drawings.
TEST_F(EditorWindow, ATapInsideTheBoxBeingTypedMovesTheCaretAndDoneKeepsEveryWord) {
    struct Case {
        bool callout;
        float zoom;
        bool narrowed;  // handle 5 dragged left before the tap: the text no longer fits
    };
    // At zoom 1 the handles of a narrowed callout cover all of its text.
    for (const Case c : {Case{false, 1, false}, Case{true, 1, false}, Case{false, 2, false}, Case{true, 2, false},
                         Case{false, 1, true}, Case{false, 2, true}, Case{true, 2, true}}) {
        SCOPED_TRACE(std::string(c.callout ? "callout" : "free text") + " at zoom " + std::to_string(int(c.zoom)) +
                     (c.narrowed ? ", narrowed" : ""));
        clearPageAtZoom(c.zoom);
        auto editor = openNewTextBox(c.callout);
        host->tap(onScreen({110, 660}));
        ASSERT_TRUE(editor->textView());
        const auto box = editor->annotation();
        // Words without ascenders or descenders, so that the lines stand apart in a picture.
        const std::string typed = "some more new ocean waves";
        ASSERT_TRUE(host->typeText(typed));
        if (c.narrowed) {
            auto* right = editor->textBoxControlPoint(5);
            const float left = editor->textBoxControlPoint(0)->center().x;
            host->drag(editor->convertPointToView(right->center(), window.get()),
                       editor->convertPointToView({left + 50 * c.zoom, right->center().y}, window.get()), 0.3, 12);
            drainQueue();
            ASSERT_LT(editor->textView()->frame().height(), editor->textView()->contentSize().height);
        }

        // A tap on the text puts the caret there, at the first character boundary a tap reaches
        // (handles cover the box's rim); the box and its text stay, and typing goes on there.
        ui::TextView& text = *editor->textView();
        std::size_t at = 1;
        Point spot;
        for (; at < typed.size(); ++at) {
            text.setSelectedRange({at, 0});
            const Rect caret = text.caretRect();
            spot = text.convertPointToView({caret.minX(), caret.midY()}, window.get());
            if (const ui::View* hit = window->hitTest(spot, nullptr); hit && hit->isDescendantOfView(&text)) break;
        }
        ASSERT_LT(at, typed.size()) << "the handles cover the text";
        text.setSelectedRange({typed.size(), 0});
        host->tap(spot);
        ASSERT_EQ(editor->textView(), &text);
        EXPECT_EQ(editor->annotation(), box);
        EXPECT_EQ(text.selectedRange(), (ui::Range{at, 0}));
        ASSERT_TRUE(host->typeText("across "));
        const std::string words = typed.substr(0, at) + "across " + typed.substr(at);
        EXPECT_EQ(text.text(), words);

        done(editor);
        ASSERT_EQ(page->annotations().size(), 1u);
        EXPECT_EQ(stringOf(box->objectForKey("Contents")), words);
        const auto stored = reopened();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stringOf(stored.front()->objectForKey("Contents")), words);

        // Every line inside the box: in the window's picture and in pdftocairo's and mutool's.
        // The lines of the words at the box's width, however tall it were.
        const ZELFreeTextDrawer drawer(stored.front());
        const float width = drawer.textDrawRect().width() - 2 * ZELFreeTextDrawer::kTextInsetX;
        const auto measure = graphics::Context::makeBitmap({1, 1});
        auto heightOf = [&](const std::string& s) {
            return measure->drawString(s, Rect{0, 0, width, 1e4f}, drawer.textFont(),
                                       graphics::TextAlignment::Left, graphics::LineBreakMode::WordWrap).height;
        };
        const int lines = int(std::lround(heightOf(words) / heightOf("s")));
        EXPECT_GE(lines, c.narrowed ? 4 : 1);
        expectTextLines({textRectFromTop(stored.front(), 3)}, lines, "tapped.pdf");
    }
}

// A tap outside the box being typed keeps it on the page, stored and undoable, and starts the
// next box at the tap; Done keeps the last one typed and leaves nothing of an empty one. The
// window and the export show both boxes, at zoom 1 and zoomed in.
TEST_F(EditorWindow, ATapOutsideTheBoxBeingTypedKeepsItAndStartsTheNextAtTheTap) {
    for (const bool callout : {false, true})
        for (const float zoom : {1.0f, 2.0f}) {
            SCOPED_TRACE(std::string(callout ? "callout" : "free text") + " at zoom " + std::to_string(int(zoom)));
            clearPageAtZoom(zoom);
            auto editor = openNewTextBox(callout);
            host->tap(onScreen({110, 660}));
            const auto first = editor->annotation();
            ASSERT_TRUE(host->typeText("some more"));
            host->tap(onScreen({110, 560}));
            // The first box is on the page with its text; the second is open at the tap.
            ASSERT_EQ(page->annotations().size(), 1u);
            EXPECT_EQ(page->annotations().front(), first);
            EXPECT_EQ(stringOf(first->objectForKey("Contents")), "some more");
            ASSERT_TRUE(editor->textView());
            const auto second = editor->annotation();
            ASSERT_NE(second, first);
            EXPECT_NEAR(editor->convertPointToView(editor->textBoxControlPoint(0)->center(), window.get()).x,
                        onScreen({110, 560}).x - 10, 1);
            ASSERT_TRUE(host->typeText("new ocean"));
            // A third box, left empty.
            host->tap(onScreen({110, 460}));
            ASSERT_NE(editor->annotation(), second);
            done(editor);
            ASSERT_EQ(page->annotations().size(), 2u);
            EXPECT_EQ(stringOf(second->objectForKey("Contents")), "new ocean");
            std::vector<std::string> stored;
            for (const auto& a : reopened()) stored.push_back(stringOf(a->objectForKey("Contents")));
            std::sort(stored.begin(), stored.end());
            EXPECT_EQ(stored, (std::vector<std::string>{"new ocean", "some more"}));

            // Each box shows its line in the window and in the export's drawings.
            expectTextLines({textRectFromTop(first, 3), textRectFromTop(second, 3)}, 1, "two.pdf");

            // Undo takes the second box away, then the first; redo brings both back.
            undo();
            ASSERT_EQ(page->annotations().size(), 1u);
            EXPECT_EQ(page->annotations().front(), first);
            undo();
            EXPECT_TRUE(page->annotations().empty());
            redo(2);
            EXPECT_EQ(page->annotations().size(), 2u);
            EXPECT_EQ(reopened().size(), 2u);
        }
}

namespace {

// How far in from the left and down from the top of `area` (pixels) red ink begins, in points of
// `pixelsPerPoint` pixels; the top within the area's left half, the left within its first line.
std::optional<Point> redInset(const graphics::Image& image, Rect area, float pixelsPerPoint) {
    auto red = [&](int x, int y) {
        const auto p = image.pixel(x, y);
        return p.red > 0.5f && p.red - p.green > 0.3f && p.red - p.blue > 0.3f;
    };
    const int x0 = int(std::ceil(area.minX())), y0 = int(std::ceil(area.minY()));
    const int x1 = int(area.midX()), y1 = int(area.maxY());
    std::optional<int> top, left;
    for (int y = y0; y < y1 && !top; ++y)
        for (int x = x0; x < x1 && !top; ++x)
            if (red(x, y)) top = y;
    if (!top) return std::nullopt;
    const int lineEnd = std::min(y1, *top + int(10 * pixelsPerPoint));
    for (int x = x0; x < x1 && !left; ++x)
        for (int y = *top; y < lineEnd && !left; ++y)
            if (red(x, y)) left = x;
    return Point{(*left - area.minX()) / pixelsPerPoint, (*top - area.minY()) / pixelsPerPoint};
}

// The lines of red text a picture shows inside `area` (pixels), top down: for each, the columns of
// its leftmost and rightmost red pixel.
std::vector<std::pair<int, int>> redLines(const graphics::Image& image, Rect area) {
    std::vector<std::pair<int, int>> lines;
    bool inLine = false;
    for (int y = std::max(0, int(area.minY())); y < std::min(image.pixelHeight(), int(area.maxY())); ++y) {
        int left = INT_MAX, right = -1;
        for (int x = std::max(0, int(area.minX())); x < std::min(image.pixelWidth(), int(area.maxX())); ++x) {
            const auto p = image.pixel(x, y);
            if (p.red > 0.5f && p.red - p.green > 0.3f && p.red - p.blue > 0.3f) left = std::min(left, x), right = x;
        }
        if (right >= 0 && !inLine) lines.push_back({left, right});
        if (right >= 0) lines.back() = {std::min(lines.back().first, left), std::max(lines.back().second, right)};
        inLine = right >= 0;
    }
    return lines;
}

}  // namespace

// A callout's text stands after Done where it stood while typed, its first line clear of the
// border: in the window at zoom 1 and zoomed in, and as pdftocairo and mutool draw the export.
TEST_F(EditorWindow, ACalloutsTextKeepsItsInsetFromTheBorderThroughDoneAndExport) {
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE("zoom " + std::to_string(int(zoom)));
        clearPageAtZoom(zoom);
        auto editor = openNewTextBox(true);
        host->tap(onScreen({110, 660}));
        const auto box = editor->annotation();
        ASSERT_TRUE(host->typeText("Some more"));
        // Inside the border, which is stroked along the text rectangle.
        const Rect text = textRectFromTop(box, 1);
        auto shot = settledShot();
        ASSERT_TRUE(shot);
        auto inset = [&](const graphics::Image& picture) {
            const PageInShot in = pageIn(picture);
            return redInset(picture, in.pixels(text), in.scale * in.zoom);
        };
        const auto typed = inset(*shot);
        ASSERT_TRUE(typed);

        done(editor);
        shot = settledShot();
        ASSERT_TRUE(shot);
        const auto drawn = inset(*shot);
        ASSERT_TRUE(drawn);
        EXPECT_GE(drawn->y, 2);  // the capital's top clear of the stroke
        EXPECT_NEAR(drawn->y, typed->y, 0.75);
        EXPECT_NEAR(drawn->x, typed->x, 0.75);
        const std::string out = opened.folder + "/inset.pdf";
        ASSERT_TRUE(opened.document->saveAs(out, false));
        checkSecondPageDrawings(out, opened.folder, [&](const graphics::Image& picture) {
            const auto exported = redInset(picture, text, 1);
            ASSERT_TRUE(exported);
            EXPECT_NEAR(exported->y, typed->y, 1);
            EXPECT_NEAR(exported->x, typed->x, 1);
        });
    }
}

// A box of the file typed in at zooms from 0.5 to 4: the text view breaks the lines where the
// page draws them after Done. The box is as wide as the first line plus half a point (the text
// just fits), or as the first two lines' words less half a point (the next word just misses).
TEST_F(EditorWindow, TextTypedInABoxWrapsAsItIsDrawnAtEveryZoom) {
    const std::string words = "some more new ocean waves";  // no ascenders: lines stand apart
    const graphics::Font font("Helvetica", 12);
    const float fits = font.sizeOfString("some more new").width + 0.5f;
    const float misses = font.sizeOfString("some more new ocean").width - 0.5f;
    for (const float zoom : {0.5f, 1.0f, 1.5f, 2.0f, 4.0f})
        for (const float width : {fits, misses}) {
            SCOPED_TRACE("zoom " + std::to_string(zoom) + (width == fits ? ", the first line fits" : ", the next word misses"));
            // Zooms below 1 are a smaller page view; the others are zoomed in and scrolled.
            const float frame = std::min(zoom, 1.0f);
            showPageView({0, 0, 612 * frame, 792 * frame});
            clearPageAtZoom(zoom / frame);

            auto box = ZELAnnotationBuilder::textAnnotationWithRect({100, 580, 1, 80}, std::nullopt, 0, "");
            box->setObject(foundation::str("/Helvetica 12 Tf 1 0 0 rg"), "DA");
            const Rect text = ZELFreeTextDrawer(box).textDrawRect();
            box->setObject(ZELPDFArrayFromRect({100, 580, 1 + width + 2 * ZELFreeTextDrawer::kTextInsetX - text.width(), 80}),
                           "Rect");
            ASSERT_NEAR(ZELFreeTextDrawer(box).textDrawRect().width() - 2 * ZELFreeTextDrawer::kTextInsetX, width, 0.01);
            page->addAnnotation(box);
            auto made = std::dynamic_pointer_cast<ZELFreeTextAnnotationEditor>(
                ZELEditorFactory::editorForAnnot(box, view->bounds(), pageViewHost.get(), false));
            made->presentEditorInDocument(&desk);
            controller.editor = made.get();
            window->layoutIfNeeded();
            made->doEditText();
            ASSERT_TRUE(made->textView());
            ASSERT_TRUE(host->typeText(words));

            const Rect area = textRectFromTop(box, 1);
            const auto lines = [&](const graphics::Image& shot) {
                const PageInShot in = pageIn(shot);
                std::vector<std::pair<float, float>> out;  // page points from the text's left
                for (const auto& [left, right] : redLines(shot, in.pixels(area)))
                    out.push_back({in.onPage({float(left), 0, 0, 0}).minX() - area.minX(),
                                   in.onPage({float(right + 1), 0, 0, 0}).minX() - area.minX()});
                return out;
            };
            auto shot = settledShot();
            ASSERT_TRUE(shot);
            const auto typed = lines(*shot);
            done(made);
            ASSERT_EQ(stringOf(box->objectForKey("Contents")), words);
            shot = settledShot();
            ASSERT_TRUE(shot);
            const auto drawn = lines(*shot);
            EXPECT_EQ(drawn.size(), 2u);
            EXPECT_EQ(typed.size(), drawn.size());
            // A word carried to another line moves an end by 20 points or more; the text view's
            // glyphs and the page's may differ by a few pixels over a line.
            const float tolerance = 2 + 2 / (zoom * shot->pixelWidth() / window->bounds().width());
            for (std::size_t i = 0; i < std::min(typed.size(), drawn.size()); ++i) {
                EXPECT_NEAR(typed[i].first, drawn[i].first, tolerance) << "line " << i;
                EXPECT_NEAR(typed[i].second, drawn[i].second, tolerance) << "line " << i;
            }
        }
}

namespace {

// The objects of an exported file as qpdf reads them, by reference ("12 0 R").
std::map<std::string, foundation::DictionaryPtr> qpdfObjects(const std::string& pdf) {
    std::map<std::string, foundation::DictionaryPtr> out;
    const auto json = foundation::cast<foundation::Dictionary>(foundation::jsonObjectFromString(runCommand("qpdf --json " + pdf)));
    const auto qpdf = json ? json->objectForKeyAs<foundation::Array>("qpdf") : nullptr;
    if (!qpdf || qpdf->count() != 2) {
        ADD_FAILURE() << "qpdf could not read " << pdf;
        return out;
    }
    const auto objects = qpdf->objectAtIndexAs<foundation::Dictionary>(1);
    for (const auto& key : objects->allKeys()) {
        const auto entry = objects->objectForKeyAs<foundation::Dictionary>(key);
        const auto value = entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
        if (value && key.rfind("obj:", 0) == 0) out[key.substr(4)] = value;
    }
    return out;
}

std::string textOf(const foundation::DictionaryPtr& value, const char* key) {
    const auto text = value ? value->objectForKeyAs<foundation::String>(key) : nullptr;
    return text ? text->value() : "";
}

}  // namespace

// A note with a reply deleted, undone and redone through its editor and the document's undo
// history, the file exported after each: qpdf and mutool read the reply's /IRT as the note.
class ReplyExportWindow : public EditorWindow {
protected:
    // The reply found in the export, with the parent its /IRT names; checks every /Annots entry
    // of the exported pages names a distinct object that exists and no object names itself.
    struct Found {
        std::string reply, irt, parentSubtype;
        int replies = 0;
    };
    Found exportAndRead(const std::string& name) {
        const std::string out = opened.folder + "/" + name;
        EXPECT_TRUE(opened.document->saveAs(out, false));
        const auto objects = qpdfObjects(out);
        Found found;
        for (const auto& [ref, value] : objects) {
            if (const auto annots = value->objectForKeyAs<foundation::Array>("/Annots")) {
                std::set<std::string> seen;
                for (const auto& item : *annots) {
                    const auto entry = foundation::cast<foundation::String>(item);
                    if (!entry) continue;
                    EXPECT_TRUE(seen.insert(entry->value()).second) << entry->value() << " twice in " << ref;
                    EXPECT_TRUE(objects.count(entry->value())) << entry->value() << " missing";
                }
            }
            for (const auto& [key, item] : *value) {
                if (const auto text = foundation::cast<foundation::String>(item); text && key != "/Contents") {
                    EXPECT_NE(text->value(), ref) << ref << " names itself under " << key;
                }
            }
            if (textOf(value, "/Contents").find("a reply") == std::string::npos) continue;
            ++found.replies;
            found.reply = ref;
            found.irt = textOf(value, "/IRT");
            if (objects.count(found.irt)) found.parentSubtype = textOf(objects.at(found.irt), "/Subtype");
        }
        if (found.replies == 1) {
            const std::string shown = runCommand("mutool show " + out + " " + found.reply.substr(0, found.reply.find(' ')));
            EXPECT_NE(shown.find("/IRT " + found.irt), std::string::npos) << shown;
        }
        return found;
    }
};

TEST_F(ReplyExportWindow, RepliesFollowTheirNoteThroughDeleteUndoRedoAndExportPointingAtIt) {
    struct Case {
        const char* name;
        int page;
        bool fromFile;
    };
    for (const Case& c : {Case{"a note made now", 1, false}, Case{"a note of the file", 0, true}}) {
        SCOPED_TRACE(c.name);
        showPage(c.page);
        desk.undo.removeAllActions();
        ZELPDFAnnotationPtr parent;
        if (c.fromFile) {
            for (const auto& a : page->annotations())
                if (a->subtype() == "Square") parent = a;
        } else {
            parent = ZELAnnotationBuilder::shapeAnnotationWithRect(Rect{200, 200, 100, 80}, graphics::Color::rgb(0, 0, 1, 1), 2, "Square");
            page->addAnnotation(parent);
        }
        ASSERT_TRUE(parent);
        auto reply = ZELAnnotationBuilder::noteAnnotationWithRect(Rect::zero(), "a reply", parent->annotRef());
        page->addAnnotation(reply);
        auto answer = ZELAnnotationBuilder::noteAnnotationWithRect(Rect::zero(), "an answer", reply->annotRef());
        page->addAnnotation(answer);

        // Delete: the note goes with its replies, in one step.
        openEditor(parent, false);
        editor->doDelete();
        editor.reset();
        controller.editor = nullptr;
        drainQueue();
        const auto onPage = [&](const ZELPDFAnnotationPtr& a) {
            const auto all = page->annotations();
            return std::find(all.begin(), all.end(), a) != all.end();
        };
        for (const auto& a : {parent, reply, answer}) EXPECT_FALSE(onPage(a));
        ASSERT_EQ(desk.undo.undoStack().size(), 1u);

        // Undo: all three back; the export's reply names the note.
        desk.undo.undo();
        drainQueue();
        EXPECT_FALSE(desk.undo.canUndo());
        for (const auto& a : {parent, reply, answer}) EXPECT_TRUE(onPage(a));
        const Found back = exportAndRead(std::string("undone-") + std::to_string(c.page) + ".pdf");
        EXPECT_EQ(back.replies, 1);
        EXPECT_EQ(back.parentSubtype, "/Square") << "the reply's /IRT is " << back.irt;
        EXPECT_NE(back.irt, back.reply);

        // Redo: gone again, and nothing in the export names it.
        desk.undo.redo();
        drainQueue();
        EXPECT_EQ(exportAndRead(std::string("redone-") + std::to_string(c.page) + ".pdf").replies, 0);
    }
}

namespace {

std::string contentsOf(const ZELPDFAnnotationPtr& annotation) {
    const auto text = annotation ? foundation::cast<foundation::String>(annotation->objectForKey("Contents")) : nullptr;
    return text ? text->value() : "<none>";
}

ZELPDFAnnotationPtr withID(const std::vector<ZELPDFAnnotationPtr>& list, const std::string& id) {
    for (const auto& a : list)
        if (a->objectID() == id) return a;
    return nullptr;
}

}  // namespace

// The comment thread of an editor's annotation, shown as the document screen shows it.
class ThreadWindow : public EditorWindow {
protected:
    std::shared_ptr<ZELAnnotationEditor> openOn(const ZELPDFAnnotationPtr& annotation) {
        auto made = ZELEditorFactory::editorForAnnot(annotation, view->bounds(), pageViewHost.get(), false);
        made->presentEditorInDocument(&desk);
        controller.editor = made.get();
        window->layoutIfNeeded();
        made->doShowComment();
        return made;
    }
    ZELCommentCell& cellAt(int row) {
        auto* thread = desk.comments.controller();
        EXPECT_TRUE(thread);
        thread->tableView()->layoutIfNeeded();
        return *dynamic_cast<ZELCommentCell*>(thread->tableView()->cellForRowAtIndexPath({0, row}));
    }
};

TEST_F(ThreadWindow, CancelAfterAThreadEditLeavesMemoryAndStoreAlike) {
    auto square = ZELAnnotationBuilder::shapeAnnotationWithRect(Rect{200, 200, 100, 80}, graphics::Color::rgb(0, 0, 1, 1), 2, "Square");
    square->setObject(foundation::str("A"), "Contents");
    page->addAnnotation(square);
    auto editor = openOn(square);
    auto* thread = desk.comments.controller();
    ASSERT_TRUE(thread);
    ASSERT_EQ(thread->comments().size(), 1u);
    thread->commentCellDidTapEditButton(cellAt(0), {0, 0});
    thread->noteTextView()->setText("B");
    thread->doPost();
    editor->doCancel();
    controller.editor = nullptr;
    drainQueue();
    EXPECT_EQ(contentsOf(square), "B");
    EXPECT_EQ(contentsOf(withID(reopened(), square->objectID())), "B");
}

TEST_F(ThreadWindow, UndoAfterDeletingANotesOnlyCommentBringsItBackWithItsText) {
    auto note = ZELAnnotationBuilder::noteAnnotationWithRect(Rect{100, 100, 20, 20}, "lonely");
    page->addAnnotation(note);
    auto editor = openOn(note);
    auto* thread = desk.comments.controller();
    ASSERT_TRUE(thread);
    ASSERT_EQ(thread->comments().size(), 1u);
    thread->commentCellDidTapDeleteButton(cellAt(0), {0, 0});
    ASSERT_TRUE(thread->deleteSheet());
    thread->actionSheetClickedButtonAtIndex(*thread->deleteSheet(), thread->deleteSheet()->destructiveButtonIndex());
    controller.editor = nullptr;
    drainQueue();
    EXPECT_TRUE(page->annotations().empty());
    desk.undo.undo();
    drainQueue();
    ASSERT_EQ(page->annotations().size(), 1u);
    EXPECT_EQ(contentsOf(page->annotations().front()), "lonely");
    EXPECT_EQ(contentsOf(withID(reopened(), note->objectID())), "lonely");
}

namespace {

// Labels as another tool writes them: a FreeText whose /Rect is its word's width and 4 points,
// the word drawn whole by its appearance 2 points in.
struct Label {
    const char* word;
    float width;  // of /Rect
};
constexpr Label kLabels[] = {{"Abstract", 41}, {"intel.com", 44.5f}, {"Introduction", 56.5f}, {"Languages", 53.5f}};
constexpr float kLabelLeft = 72, kLabelHeight = 14;
float labelBottom(std::size_t k) { return 700 - 30 * float(k); }

// Three pages: the first two share one /Annots array of the four labels, the third lists one
// label of its own.
const std::string& labelsFile() {
    static const std::string path = [] {
        // Objects 1-8: catalog, pages, three pages, font, content, the shared array; then a label
        // and its appearance for each.
        std::vector<std::string> objects(8);
        std::string shared, own;
        const std::size_t total = std::size(kLabels) + 1;
        for (std::size_t k = 0; k < total; ++k) {
            const Label& label = kLabels[std::min(k, std::size(kLabels) - 1)];
            const int annot = int(objects.size()) + 1;
            const float bottom = k < std::size(kLabels) ? labelBottom(k) : labelBottom(0);
            char rect[96], w[16];
            std::snprintf(rect, sizeof rect, "[%g %g %g %g]", double(kLabelLeft), double(bottom),
                          double(kLabelLeft + label.width), double(bottom + kLabelHeight));
            std::snprintf(w, sizeof w, "%g", double(label.width));
            objects.push_back(std::string("<< /Type /Annot /Subtype /FreeText /Rect ") + rect +
                              " /DA (/Helv 10 Tf 0 g) /Contents (" + label.word + ") /F 4 /AP << /N " +
                              std::to_string(annot + 1) + " 0 R >> >>");
            objects.push_back(pdfobjects::stream(std::string("/Type /XObject /Subtype /Form /BBox [0 0 ") + w +
                                                     " 14] /Resources << /Font << /Helv 6 0 R >> >>",
                                                 std::string("BT /Helv 10 Tf 0 g 2 3.5 Td (") + label.word + ") Tj ET"));
            (k < std::size(kLabels) ? shared : own) += std::to_string(annot) + " 0 R ";
        }
        const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R "
                                 ">> >> /Contents 7 0 R /Annots ";
        objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
        objects[1] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>";
        objects[2] = objects[3] = page + "8 0 R >>";
        objects[4] = page + "[" + own + "] >>";
        objects[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
        objects[6] = pdfobjects::stream("", "BT /F1 12 Tf 72 750 Td (Labels) Tj ET");
        objects[7] = "[" + shared + "]";
        const std::string file = testsupport::makeTempDirectory("labels") + "/labels.pdf";
        const std::string bytes = pdfobjects::assemble(objects);
        foundation::writeFileAtomically(file, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        return file;
    }();
    return path;
}

class FileLabelsWindow : public EditorWindow {
protected:
    std::string source() const override { return labelsFile(); }

    // The picture pdftocairo draws of page `index` of `pdf` at 72 dpi, written as `name`.png.
    std::string drawnPage(const std::string& pdf, int index, const std::string& name) {
        const std::string out = opened.folder + "/" + name;
        EXPECT_TRUE(testsupport::run("pdftocairo -png -r 72 -singlefile -f " + std::to_string(index + 1) + " -l " +
                                     std::to_string(index + 1) + " " + pdf + " " + out));
        return out + ".png";
    }
    // The free texts of the page shown.
    std::vector<ZELPDFAnnotationPtr> labels() {
        std::vector<ZELPDFAnnotationPtr> found;
        for (const auto& a : page->annotations())
            if (a->subtype() == "FreeText") found.push_back(a);
        return found;
    }
};

}  // namespace

namespace {

// Filled labels as another tool writes them, the fill in the appearance alone or in /IC too,
// no border: a word as wide as /Rect less 4 points, and a short text in a larger box.
struct FilledLabel {
    const char* text;
    Rect rect;  // PDF user space
    const char* entries;
};
const FilledLabel kFilledLabels[] = {
    {"Languages", {72, 700, 53.5f, 14}, ""},
    {"Introduction text", {72, 620, 120, 30}, " /IC [1 1 0]"},
};

const std::string& filledLabelsFile() {
    static const std::string path = [] {
        std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                         "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                         pdfobjects::stream("", "BT /F1 12 Tf 72 750 Td (Labels) Tj ET")};
        std::string annots;
        for (const FilledLabel& label : kFilledLabels) {
            const Rect r = label.rect;
            char size[48];
            std::snprintf(size, sizeof size, "%g %g", double(r.width()), double(r.height()));
            const int annot = int(objects.size()) + 1;
            objects.push_back("<< /Type /Annot /Subtype /FreeText /Rect " + pdfArray(r) +
                              " /DA (/Helv 10 Tf 0 g) /Contents (" + label.text + ")" + label.entries + " /F 4 /AP << /N " +
                              std::to_string(annot + 1) + " 0 R >> >>");
            objects.push_back(pdfobjects::stream(std::string("/Type /XObject /Subtype /Form /BBox [0 0 ") + size +
                                                     "] /Resources << /Font << /Helv 4 0 R >> >>",
                                                 std::string("q 1 1 0 rg 0 0 ") + size + " re f Q BT /Helv 10 Tf 0 g 2 " +
                                                     std::to_string(r.height() - 10.5f) + " Td (" + label.text + ") Tj ET"));
            annots += std::to_string(annot) + " 0 R ";
        }
        // The labels on the second page, as the window shows it.
        objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                     "/Contents 5 0 R /Annots [" + annots + "] >>";
        objects[1] = "<< /Type /Pages /Kids [" + std::to_string(objects.size() + 1) + " 0 R 3 0 R] /Count 2 >>";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        const std::string file = testsupport::makeTempDirectory("filled") + "/filled.pdf";
        const std::string bytes = pdfobjects::assemble(objects);
        foundation::writeFileAtomically(file, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        return file;
    }();
    return path;
}

// What a picture shows of a label in `area` (pixels): the box of its text (black or any colour
// with little red, unlike the yellow fill and white) and the share of the area filled yellow.
struct LabelLook {
    std::optional<Rect> text;
    float yellow = 0;
};
LabelLook labelLook(const graphics::Image& image, Rect area) {
    LabelLook look;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1, yellow = 0, all = 0;
    for (int y = std::max(0, int(area.minY())); y < std::min(image.pixelHeight(), int(area.maxY())); ++y)
        for (int x = std::max(0, int(area.minX())); x < std::min(image.pixelWidth(), int(area.maxX())); ++x) {
            const auto p = image.pixel(x, y);
            ++all;
            yellow += p.red > 0.8f && p.green > 0.8f && p.blue < 0.3f;
            if (p.red >= 0.5f) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 >= 0) look.text = Rect(float(x0), float(y0), float(x1 - x0 + 1), float(y1 - y0 + 1));
    look.yellow = all ? float(yellow) / float(all) : 0;
    return look;
}

class FilledLabelsWindow : public EditorWindow {
protected:
    std::string source() const override { return filledLabelsFile(); }

    // The label's box in points from the page's top left.
    static Rect fromTop(Rect r) { return {r.minX(), 792 - r.maxY(), r.width(), r.height()}; }
    // The look of `box` (points from the top left) in pdftocairo's picture of `pdf` at 72 dpi.
    LabelLook drawnLook(const std::string& pdf, Rect box, const std::string& name) {
        const std::string out = opened.folder + "/" + name;
        EXPECT_TRUE(testsupport::run("pdftocairo -png -r 72 -f 2 -l 2 -singlefile " + pdf + " " + out));
        const auto picture = graphics::Image::fromFile(out + ".png");
        if (!picture) {
            ADD_FAILURE() << "no picture of " << pdf;
            return {};
        }
        auto look = labelLook(*picture, box);
        if (look.text) look.text = look.text->offset(-box.minX(), -box.minY());
        return look;
    }
    // The look of `box` (points from the top left) in the window, in points.
    LabelLook seenLook(Rect box) {
        const auto shot = settledShot();
        if (!shot) return {};
        const auto in = pageIn(*shot);
        auto look = labelLook(*shot, in.pixels(box));
        if (look.text) look.text = in.onPage(*look.text).offset(-box.minX(), -box.minY());
        return look;
    }
    // An editor on `label` in the window.
    std::shared_ptr<ZELFreeTextAnnotationEditor> edit(const ZELPDFAnnotationPtr& label) {
        auto made = std::dynamic_pointer_cast<ZELFreeTextAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(label, view->bounds(), pageViewHost.get(), false));
        made->presentEditorInDocument(&desk);
        controller.editor = made.get();
        window->layoutIfNeeded();
        return made;
    }
    void tapDone() {
        host->tap([&] {
            auto* button = desk.toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagDone);
            const Rect frame = button->superview()->convertRectToView(button->frame(), window.get());
            return Point{frame.midX(), frame.midY()};
        }());
        controller.editor = nullptr;
        drainQueue();
    }
    // The label's /AP /N as qpdf reads the export `out`.
    std::string exportedAppearance(const std::string& out, const FilledLabel& label) {
        for (const auto& found : exported(out, "/FreeText"))
            if (stringOf(found->objectForKey("/Contents")) == std::string("u:") + label.text)
                if (const auto ap = found->objectForKeyAs<foundation::Dictionary>("/AP"))
                    return stringOf(ap->objectForKey("/N"));
        return "";
    }
};

}  // namespace

// A label of another tool, moved, shows the file's own appearance at its new place, in the window
// and in the export, which names the file's appearance; recoloured, it is drawn anew with the
// file's fill and no border, its one line of text whole on one line, and the export's new
// appearance holds all its text.
TEST_F(FilledLabelsWindow, AMovedLabelKeepsItsAppearanceAndARecolouredOneItsFillAndLine) {
    view->setZoomScale(3, false);
    view->setContentOffset({0, 0}, false);
    window->layoutIfNeeded();
    drainQueue();
    const std::string file = opened.folder + "/Document.pdf";
    for (std::size_t k = 0; k < std::size(kFilledLabels); ++k) {
        const FilledLabel& c = kFilledLabels[k];
        SCOPED_TRACE(c.text);
        ZELPDFAnnotationPtr label;
        for (const auto& a : page->annotations())
            if (stringOf(a->objectForKey("Contents")) == c.text) label = a;
        ASSERT_TRUE(label);
        const Rect was = fromTop(c.rect);
        const LabelLook inFile = drawnLook(file, was, "file");
        ASSERT_TRUE(inFile.text);
        ASSERT_GT(inFile.yellow, 0.5f);
        const std::string fileAppearance = exportedAppearance(opened.folder + "/untouched.pdf", c);
        // The file's fill, and its text where the file has it; drawn anew, the text on one line as
        // wide as the file's, wherever it stands in the box's height.
        const auto expectLook = [&](const LabelLook& look, const std::string& where, bool anew) {
            SCOPED_TRACE(where);
            EXPECT_GT(look.yellow, 0.5f) << "the fill";
            ASSERT_TRUE(look.text);
            if (!anew) return expectBoxNear(*look.text, *inFile.text, 1.5f);
            EXPECT_NEAR(look.text->minX(), inFile.text->minX(), 2);
            // The program's text runs a little wider than the file's; a word cut short with a
            // hyphen is narrower by a letter.
            EXPECT_GT(look.text->width(), inFile.text->width() - 1.5f);
            EXPECT_LT(look.text->width(), inFile.text->width() * 1.06f + 1.5f);
            EXPECT_LT(look.text->height(), inFile.text->height() + 1.5f) << "one line";
        };

        // Moved by a drag and Done.
        auto moving = edit(label);
        const Point middle = onScreen({c.rect.midX(), c.rect.midY()});
        host->drag(middle, {middle.x + 20, middle.y + 30}, 0.3, 12);
        drainQueue();
        done(moving);
        const Rect moved = rectOf(label);
        ASSERT_GT(std::fabs(moved.minX() - c.rect.minX()), 5);
        EXPECT_NEAR(moved.width(), c.rect.width(), 0.01);
        EXPECT_NEAR(moved.height(), c.rect.height(), 0.01);
        for (const auto& stored : reopened())
            if (stored->objectID() == label->objectID()) EXPECT_TRUE(stored->objectForKey("AP")) << "stored";
        expectLook(seenLook(fromTop(moved)), "window, moved", false);
        const std::string movedOut = opened.folder + "/moved.pdf";
        EXPECT_EQ(exportedAppearance(movedOut, c), fileAppearance);
        expectLook(drawnLook(movedOut, fromTop(moved), "moved"), "export, moved", false);

        // Recoloured from the bar's picker, then Done.
        auto colouring = edit(label);
        ASSERT_TRUE(desk.toolbar);
        desk.toolbar->showToolbarPicker();
        auto* picker = desk.toolbar->appearancePicker();
        ASSERT_TRUE(picker);
        picker->chooseLineSwatch(6);  // 144694
        ui::HeadlessHost::advance(0.2);
        done(colouring);
        EXPECT_EQ(rectOf(label), moved);
        EXPECT_FALSE(label->objectForKey("AP")) << "the file's appearance no longer shows it" << label->description();

        expectLook(seenLook(fromTop(moved)), "window, recoloured", true);
        const std::string recolouredOut = opened.folder + "/recoloured.pdf";
        const std::string drawn = exportedAppearance(recolouredOut, c);
        EXPECT_FALSE(drawn.empty());
        EXPECT_NE(drawn, fileAppearance);
        expectLook(drawnLook(recolouredOut, fromTop(moved), "recoloured"), "export, recoloured", true);
        const Rect m = fromTop(moved);
        char crop[128];
        std::snprintf(crop, sizeof crop, " -x %d -y %d -W %d -H %d ", int(m.minX()) - 1, int(m.minY()) - 1,
                      int(m.width()) + 2, int(m.height()) + 2);
        EXPECT_EQ(runCommand("pdftotext -f 2 -l 2 -r 72" + std::string(crop) + recolouredOut + " - 2>/dev/null | tr -s ' \\n\\f' ' '"),
                  std::string(c.text) + " ");

        undo(2);
        EXPECT_EQ(rectOf(label), c.rect);
    }
}

// A label recoloured by an earlier build was stored with the file's appearance: read again, it
// is drawn anew, and one only moved keeps that appearance.
TEST_F(FilledLabelsWindow, ALabelStoredChangedWithTheFileAppearanceKeepsItOnlyWhenMoved) {
    const auto labels = page->annotations();
    ASSERT_EQ(labels.size(), 2u);
    const auto recoloured = labels[0], moved = labels[1];
    const auto keep = recoloured->objectForKey("AP");
    recoloured->applyBorderColor(graphics::Color::rgb(0, 0, 1, 1));
    recoloured->setObject(keep, "AP");
    page->updateAnnotation(recoloured, false);
    moved->setObject(ZELPDFArrayFromRect(rectOf(moved).offset(10, -10)), "Rect");
    page->updateAnnotation(moved, false);
    ASSERT_TRUE(recoloured->objectForKey("AP") && moved->objectForKey("AP"));
    for (const auto& stored : reopened()) {
        SCOPED_TRACE(stringOf(stored->objectForKey("Contents")));
        EXPECT_EQ(bool(stored->objectForKey("AP")), stored->objectID() == moved->objectID());
    }
}

// The file's labels, untouched, show in the window as the file draws them: each word whole where
// pdftocairo puts it, with no box of the program's own around it.
TEST_F(FileLabelsWindow, LabelsOfAnotherToolShowAsTheFileDrawsThem) {
    ASSERT_EQ(labels().size(), std::size(kLabels));
    const auto drawn = graphics::Image::fromFile(drawnPage(opened.folder + "/Document.pdf", 1, "labels"));
    ASSERT_TRUE(drawn);
    for (std::size_t k = 0; k < std::size(kLabels); ++k) {
        SCOPED_TRACE(kLabels[k].word);
        const Rect area{kLabelLeft - 4, 792 - labelBottom(k) - kLabelHeight - 4, kLabels[k].width + 8,
                        kLabelHeight + 8};
        const auto expected = inkBox(*drawn, area);
        const auto seen = seenOnPage(area);
        ASSERT_TRUE(expected && seen);
        expectBoxNear(*seen, *expected, 1.5f);
    }
}

// A label of the file moved and the move undone is as the file has it again: the export writes
// nothing for it, on a page with an /Annots array of its own as on one sharing its array, and
// readers and the window draw the page as the file does; redone, the move is written again.
TEST_F(FileLabelsWindow, AMoveUndoneLeavesTheLabelAsTheFileHasIt) {
    const std::string original = testsupport::readFile(opened.folder + "/Document.pdf");
    struct Case {
        const char* name;
        int page;
    };
    for (const Case& c : {Case{"its own /Annots", 2}, Case{"/Annots shared with another page", 1}}) {
        SCOPED_TRACE(c.name);
        showPage(c.page);
        desk.undo.removeAllActions();
        auto label = labels().back();
        ASSERT_TRUE(label);
        const auto before = numbers(label->objectForKey("Rect"));
        auto moving = std::dynamic_pointer_cast<ZELFreeTextAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(label, view->bounds(), pageViewHost.get(), false));
        ASSERT_TRUE(moving);
        moving->presentEditorInDocument(&desk);
        controller.editor = moving.get();
        window->layoutIfNeeded();
        const Point middle = onScreen({(before[0] + before[2]) / 2, (before[1] + before[3]) / 2});
        host->drag(middle, {middle.x + 40, middle.y + 30}, 0.3, 12);
        drainQueue();
        done(moving);
        ASSERT_NE(numbers(label->objectForKey("Rect")), before);

        const auto update = [&](const std::string& name) {
            const std::string out = opened.folder + "/" + name + std::to_string(c.page) + ".pdf";
            EXPECT_TRUE(opened.document->saveAs(out, false));
            const std::string bytes = testsupport::readFile(out);
            EXPECT_EQ(bytes.compare(0, original.size(), original), 0);
            return std::make_pair(out, bytes.size() > original.size() ? bytes.substr(original.size()) : "");
        };
        EXPECT_NE(update("moved").second.find("/FreeText"), std::string::npos);

        undo();
        EXPECT_EQ(numbers(label->objectForKey("Rect")), before);
        const auto [out, written] = update("undone");
        EXPECT_EQ(written.find("/FreeText"), std::string::npos) << written;
        EXPECT_EQ(written.find("/Annots"), std::string::npos) << written;
        for (int index : {0, 1, 2}) {
            const auto was = graphics::Image::fromFile(
                drawnPage(opened.folder + "/Document.pdf", index, "file" + std::to_string(index)));
            const auto now = graphics::Image::fromFile(drawnPage(out, index, "undone" + std::to_string(index)));
            ASSERT_TRUE(was && now);
            int differing = 0;
            for (int y = 0; y < was->pixelHeight(); ++y)
                for (int x = 0; x < was->pixelWidth(); ++x) differing += !(was->pixel(x, y) == now->pixel(x, y));
            EXPECT_EQ(differing, 0) << "page " << index;
            // The window shows the label as the file draws it again.
            if (index != c.page) continue;
            const Rect area{before[0] - 4, 792 - before[3] - 4, before[2] - before[0] + 8, before[3] - before[1] + 8};
            const auto expected = inkBox(*was, area);
            const auto seen = seenOnPage(area);
            ASSERT_TRUE(expected && seen);
            expectBoxNear(*seen, *expected, 1.5f);
        }

        redo();
        EXPECT_NE(update("redone").second.find("/FreeText"), std::string::npos);
        undo();
    }
}

namespace {

// Stamps of another tool on the second page, each with an appearance of its own: a signature-like
// black curve without /Name, and a small blue check badge named /Approved.
struct FileStamp {
    const char* what;
    Rect rect;  // PDF user space
    const char* entries;
    const char* appearance;
};
const FileStamp kFileStamps[] = {
    {"signature without /Name", {60, 560, 200, 60}, "",
     "0 0 0 RG 2 w 10 20 m 50 55 90 5 130 40 c 160 60 180 10 190 30 c S"},
    {"badge named /Approved", {340, 560, 60, 60}, " /Name /Approved",
     "0.1 0.3 0.9 rg 5 5 50 50 re f 1 1 1 RG 5 w 15 30 m 27 18 l 45 42 l S"},
};

const std::string& fileStampsFile() {
    static const std::string path = [] {
        std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>", ""};
        std::string annots;
        for (const FileStamp& stamp : kFileStamps) {
            const Rect r = stamp.rect, box{0, 0, r.width(), r.height()};
            const int annot = int(objects.size()) + 1;
            objects.push_back("<< /Type /Annot /Subtype /Stamp /Rect " + pdfArray(r) + stamp.entries +
                              " /F 4 /AP << /N " + std::to_string(annot + 1) + " 0 R >> >>");
            objects.push_back(pdfobjects::stream("/Type /XObject /Subtype /Form /BBox " + pdfArray(box), stamp.appearance));
            annots += std::to_string(annot) + " 0 R ";
        }
        objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
        const std::string file = testsupport::makeTempDirectory("stamps") + "/stamps.pdf";
        EXPECT_TRUE(testpdf::write(file, pdfobjects::assemble(objects)));
        return file;
    }();
    return path;
}

// What a picture shows of a stamp: the box of its pixels that are not white, and the mean colour
// of its strongest pixels (at least half as far from white as the farthest), whatever the edges.
struct StampLook {
    std::optional<Rect> ink;
    graphics::RGBA mean;
};
StampLook stampLook(const graphics::Image& image, Rect area) {
    StampLook look;
    look.ink = inkBox(image, area);
    const auto each = [&](const auto& visit) {
        for (int y = std::max(0, int(area.minY())); y < std::min(image.pixelHeight(), int(area.maxY())); ++y)
            for (int x = std::max(0, int(area.minX())); x < std::min(image.pixelWidth(), int(area.maxX())); ++x) {
                const auto p = image.pixel(x, y);
                visit(p, 3 - p.red - p.green - p.blue);
            }
    };
    float farthest = 0;
    each([&](const graphics::RGBA&, float away) { farthest = std::max(farthest, away); });
    float r = 0, g = 0, b = 0;
    int n = 0;
    each([&](const graphics::RGBA& p, float away) {
        if (farthest <= 0 || away < farthest / 2) return;
        r += p.red, g += p.green, b += p.blue, ++n;
    });
    if (n) look.mean = {r / float(n), g / float(n), b / float(n), 1};
    return look;
}

class FileStampsWindow : public EditorWindow {
protected:
    std::string source() const override { return fileStampsFile(); }

    // The box in points from the page's top left.
    static Rect fromTop(Rect r) { return {r.minX(), 792 - r.maxY(), r.width(), r.height()}; }
    // The look of `box` (PDF user space) in the window, its ink box in points from the box's top left.
    StampLook seenLook(Rect box) {
        const auto shot = settledShot();
        if (!shot) return {};
        const auto in = pageIn(*shot);
        const Rect area = fromTop(box.inset(-3, -3));
        auto look = stampLook(*shot, in.pixels(area));
        if (look.ink) look.ink = in.onPage(*look.ink).offset(-area.minX(), -area.minY());
        return look;
    }
    // The look of `box` in a reader's picture of the second page at 72 dpi.
    static StampLook drawnLook(const graphics::Image& picture, Rect box) {
        const Rect area = fromTop(box.inset(-3, -3));
        auto look = stampLook(picture, area);
        if (look.ink) look.ink = look.ink->offset(-area.minX(), -area.minY());
        return look;
    }
    // The stamp of the page shown standing at `rect`.
    ZELPDFAnnotationPtr stampAt(Rect rect) {
        for (const auto& a : page->annotations())
            if (a->subtype() == "Stamp" && rectOf(a).standardized() == rect) return a;
        return nullptr;
    }
    std::shared_ptr<ZELAnnotationEditor> edit(const ZELPDFAnnotationPtr& stamp) {
        auto made = ZELEditorFactory::editorForAnnot(stamp, view->bounds(), pageViewHost.get(), false);
        made->presentEditorInDocument(&desk);
        controller.editor = made.get();
        window->layoutIfNeeded();
        return made;
    }
};

// `look` is `file`'s look scaled by `k` about the box's top left: its ink box within a point and a
// half, its colour within a little.
void expectLookOf(const StampLook& look, const StampLook& file, float k, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_TRUE(look.ink && file.ink);
    const Rect f = *file.ink;
    // The box was measured 3 points out from the stamp's, which did not scale.
    expectBoxNear(*look.ink, {3 + (f.minX() - 3) * k, 3 + (f.minY() - 3) * k, f.width() * k, f.height() * k}, 1.5f);
    EXPECT_NEAR(look.mean.red, file.mean.red, 0.12f);
    EXPECT_NEAR(look.mean.green, file.mean.green, 0.12f);
    EXPECT_NEAR(look.mean.blue, file.mean.blue, 0.12f);
}

}  // namespace

// Stamps of another tool show their own appearances in the window, none of them a label of the
// program's: the badge named /Approved dragged by the mouse and the signature without /Name
// made larger by a corner handle keep their look at their new place and size, in the window and
// in the annotated export as pdftocairo and mutool draw it, which keeps the file's appearances.
TEST_F(FileStampsWindow, StampsOfAnotherToolKeepTheirOwnLookMovedAndResizedByTheMouse) {
    const auto file = graphics::Image::fromFile([&] {
        const std::string out = opened.folder + "/file";
        EXPECT_TRUE(testsupport::run("pdftocairo -png -r 72 -f 2 -l 2 -singlefile " + opened.folder +
                                     "/Document.pdf " + out));
        return out + ".png";
    }());
    ASSERT_TRUE(file);
    const FileStamp &signature = kFileStamps[0], &badge = kFileStamps[1];
    const StampLook signatureLook = drawnLook(*file, signature.rect), badgeLook = drawnLook(*file, badge.rect);
    for (const FileStamp& stamp : kFileStamps)
        expectLookOf(seenLook(stamp.rect), drawnLook(*file, stamp.rect), 1, std::string("shown: ") + stamp.what);

    // The badge dragged from its middle 100 points right and 80 down, then Done.
    auto moving = edit(stampAt(badge.rect));
    const auto movedBadge = moving->annotation();
    const Point middle = onScreen({badge.rect.midX(), badge.rect.midY()});
    host->drag(middle, {middle.x + 100, middle.y + 80}, 0.3, 12);
    drainQueue();
    done(moving);
    const Rect badgeMoved = rectOf(movedBadge);
    EXPECT_NEAR(badgeMoved.minX(), badge.rect.minX() + 100, 1.5);
    EXPECT_NEAR(badgeMoved.minY(), badge.rect.minY() - 80, 1.5);
    EXPECT_NEAR(badgeMoved.width(), badge.rect.width(), 0.01);
    EXPECT_NEAR(badgeMoved.height(), badge.rect.height(), 0.01);
    expectLookOf(seenLook(badgeMoved), badgeLook, 1, "window, moved");
    EXPECT_FALSE(seenLook(badge.rect).ink) << "nothing left where it was";

    // The signature's bottom right handle dragged 100 points right: one and a half times as large.
    auto resizing = edit(stampAt(signature.rect));
    const auto resized = resizing->annotation();
    auto* corner = dynamic_cast<ZELEightControlPointAnnotationEditor&>(*resizing).controlPoint(4);
    ASSERT_TRUE(corner);
    const Point from = corner->superview()->convertPointToView(corner->center(), window.get());
    host->drag(from, {from.x + 100, from.y + 30}, 0.3, 12);
    drainQueue();
    done(resizing);
    const Rect signatureResized = rectOf(resized);
    const float k = signatureResized.width() / signature.rect.width();
    EXPECT_GT(k, 1.3f);
    EXPECT_NEAR(signatureResized.height(), signature.rect.height() * k, 0.5);
    expectLookOf(seenLook(signatureResized), signatureLook, k, "window, resized");
    for (const auto& stored : reopened())
        EXPECT_TRUE(stored->objectForKey("AP")) << "stored";

    // The annotated export keeps both appearances of the file, drawn into the stamps' new boxes.
    const std::string out = opened.folder + "/stamps.pdf";
    const auto written = exported(out, "/Stamp");
    ASSERT_EQ(written.size(), 2u);
    for (const auto& value : written) {
        const auto ap = value->objectForKeyAs<foundation::Dictionary>("/AP");
        ASSERT_TRUE(ap);
        EXPECT_EQ(stringOf(ap->objectForKey("/N")), value->objectForKey("/Name") ? "8 0 R" : "6 0 R");
    }
    checkSecondPageDrawings(out, opened.folder, [&](const graphics::Image& picture) {
        expectLookOf(drawnLook(picture, badgeMoved), badgeLook, 1, "export, moved");
        expectLookOf(drawnLook(picture, signatureResized), signatureLook, k, "export, resized");
    });
}

// A small label, 53.5 x 17.5 points with a yellow fill, dragged from inside its box where no
// handle shows (its centre, and its left part): it moves right and down with its size kept, at a
// fit zoom below 1, at 1 and at 3. The window shows it whole at the new place and nothing at the
// old; the store and the export hold the moved box.
TEST_F(EditorWindow, ASmallLabelDraggedFromInsideMovesWholeAtEveryZoom) {
    const Rect box{72, 600, 53.5f, 17.5f};
    const Point moved{70, -30};  // page units: right and down
    const Rect before{box.minX() - 3, 792 - box.maxY() - 3, box.width() + 6, box.height() + 6};  // from the top left
    const Rect after = before.offset(moved.x, -moved.y);
    struct Grip {
        const char* where;
        float in;  // page units in from the label's left, at its mid height
    };
    const auto drag = [&](float zoom, const Grip& grip) {
        // Zooms below 1 are a smaller page view; the others are zoomed in and scrolled.
        const float frame = std::min(zoom, 1.0f);
        showPageView({0, 0, 612 * frame, 792 * frame});
        clearPageAtZoom(zoom / frame);
        auto label = ZELAnnotationBuilder::textAnnotationWithRect(box, graphics::Color::rgb(1, 1, 0, 1), 1, "Languages");
        label->setObject(foundation::str("/Helvetica 10 Tf 0 g"), "DA");
        page->addAnnotation(label);
        view->redrawAnnotationInBackground(label);
        auto shot = settledShot();
        ASSERT_TRUE(shot);
        const auto seenBefore = inkBox(*shot, pageIn(*shot).pixels(before));
        ASSERT_TRUE(seenBefore);

        auto made = std::dynamic_pointer_cast<ZELFreeTextAnnotationEditor>(
            ZELEditorFactory::editorForAnnot(label, view->bounds(), pageViewHost.get(), false));
        made->presentEditorInDocument(&desk);
        controller.editor = made.get();
        window->layoutIfNeeded();
        const Point from = onScreen({box.minX() + grip.in, box.midY()});
        host->drag(from, {from.x + moved.x * zoom, from.y - moved.y * zoom}, 0.3, 12);
        drainQueue();
        done(made);

        const Rect stored = rectOf(label);
        // The finger lands on whole pixels.
        EXPECT_NEAR(stored.minX(), box.minX() + moved.x, 1 / zoom);
        EXPECT_NEAR(stored.minY(), box.minY() + moved.y, 1 / zoom);
        EXPECT_NEAR(stored.width(), box.width(), 0.01);
        EXPECT_NEAR(stored.height(), box.height(), 0.01);
        const auto again = withID(reopened(), label->objectID());
        ASSERT_TRUE(again);
        EXPECT_EQ(rectOf(again), stored);

        shot = settledShot();
        ASSERT_TRUE(shot);
        const PageInShot in = pageIn(*shot);
        EXPECT_FALSE(inkBox(*shot, in.pixels(before)));
        const auto seenAfter = inkBox(*shot, in.pixels(after));
        ASSERT_TRUE(seenAfter);
        expectBoxNear(in.onPage(*seenAfter), in.onPage(*seenBefore).offset(moved.x, -moved.y), 1.5f / zoom);
    };
    for (const float zoom : {0.9f, 1.0f, 3.0f})
        for (const Grip& grip : {Grip{"centre", box.width() / 2}, Grip{"left part", 12}}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", from the " << grip.where);
            drag(zoom, grip);
        }
    // The export holds the last box as the store does.
    const auto label = page->annotations().front();
    int found = 0;
    for (const auto& value : exported(opened.folder + "/moved.pdf", "/FreeText")) {
        const auto rect = numbers(value->objectForKey("/Rect"));
        if (rect.size() != 4 || std::fabs(rect[0] - (box.minX() + moved.x)) > 1) continue;
        ++found;
        const Rect stored = rectOf(label);
        expectNear(rect, {stored.minX(), stored.minY(), stored.maxX(), stored.maxY()}, 0.01f);
    }
    EXPECT_EQ(found, 1);
}
