// The square tool end to end on a real page view in a window: drawn with the finger, restyled,
// resized across itself, undone and redone step by step, copied, deleted, and exported; the
// exported file read back by qpdf, pdftocairo and mutool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "PDFEngines/model/ZELIndirectObject.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELEightControlPointAnnotationEditor.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "editing/ZELPDFPageViewEditorHost.h"
#include "editing/ZELUndoManager.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/JSON.h"
#include "platform/ui/Control.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "tools/style/ZELToolStyleDefaults.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"

using namespace pageviewtest;
using graphics::Point;
using graphics::Rect;

namespace {

// The viewer's part for an editor: one page view, the undo history, redraws after undo.
struct Host : ZELEditorDocumentController, ZELUndoDocumentController {
    Host() { undo.setDocumentController(this); }
    ui::View& view() override { return *root; }
    ui::View* canvas() override { return nullptr; }
    float tabBarVisibleHeight() const override { return 0; }
    std::vector<ZELEditorPageView*> loadedEditorPageViews() override { return {pageView}; }
    ZELEditorPageView* currentEditorPageView() override { return pageView; }
    ZELUndoManager* undoManager() override { return &undo; }
    void pageViewDoRecordAudio(ZELAnnotationEditor&) override {}
    void editorDidCommitAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation, bool added,
                                   const foundation::DataPtr& backup) override {
        undo.registerEditorCommit(annotation, editor.page(), added, backup);
    }
    void endEditingAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&) override {}
    std::shared_ptr<ZELEditorToolbar> makeAnnotToolbar(ZELAnnotationEditor& editor, float topPadding) override {
        auto made = std::make_shared<ZELAnnotToolbarController>(editor, topPadding);
        toolbar = made.get();
        return made;
    }
    void setAnnotToolbar(ZELEditorToolbar* shown) override {
        if (!shown) toolbar = nullptr;
    }
    void setActiveAnnotationEditor(ZELAnnotationEditor* editor) override { active = editor; }
    void updateRedoUndoButtonState() override {}
    void removeRecordingControllerIfNeed() override {}
    void documentDidRedrawAnnotationOfPage(int, const ZELPDFAnnotationPtr& annotation, bool) override {
        if (auto view = pageView->target()) view->redrawAnnotationInBackground(annotation);
    }

    ui::View* root = nullptr;
    ZELPDFPageViewEditorHost* pageView = nullptr;
    ZELUndoManager undo;
    ZELAnnotationEditor* active = nullptr;
    ZELAnnotToolbarController* toolbar = nullptr;
};

std::string bytesOf(const foundation::DataPtr& data) {
    return data ? std::string(data->bytes().begin(), data->bytes().end()) : "";
}

Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect")));
}

// The box of the pixels in `area` (pixels) that are not white.
std::optional<Rect> inkBox(const graphics::Image& image, Rect area) {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = std::max(0, int(area.minY())); y < std::min(image.pixelHeight(), int(area.maxY())); ++y)
        for (int x = std::max(0, int(area.minX())); x < std::min(image.pixelWidth(), int(area.maxX())); ++x) {
            const auto p = image.pixel(x, y);
            if (p.red > 0.9f && p.green > 0.9f && p.blue > 0.9f) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return std::nullopt;
    return Rect(float(x0), float(y0), float(x1 - x0 + 1), float(y1 - y0 + 1));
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

class EditorWindow : public PageViewWindowTest {
protected:
    void SetUp() override {
        PageViewWindowTest::SetUp();
        ZELToolStyleDefaults::setStyleValue(nullptr, ZELToolStyleDefaults::kBorderStyle,
                                            *ZELPDFAnnotation::makeWithSubtype("Square"));
        page = opened.document->loadPage(1);
        view = std::make_shared<ZELPDFPageView>(Rect{0, 0, 612, 792}, page, &controller);
        view->setPageDelegate(&viewer);
        window->addSubview(view);
        view->loadPage(true);
        drainQueue();
        pageViewHost = std::make_unique<ZELPDFPageViewEditorHost>(view);
        desk.pageView = pageViewHost.get();
        desk.root = window.get();
    }
    void TearDown() override {
        if (editor) editor->dismissEditor();
        PageViewWindowTest::TearDown();
    }
    Point onScreen(Point pagePoint) const {
        const Rect r = view->convertRectToView(view->convertPageRectToScreenRect(Rect(pagePoint, {0, 0})), window.get());
        return {r.midX(), r.midY()};
    }
    std::shared_ptr<ZELShapeAnnotationEditor> openEditor(const ZELPDFAnnotationPtr& annotation, bool isNew) {
        editor = std::dynamic_pointer_cast<ZELShapeAnnotationEditor>(ZELEditorFactory::editorForAnnot(
            annotation, view->bounds(), isNew ? nullptr : pageViewHost.get(), isNew));
        editor->presentEditorInDocument(&desk);
        controller.editor = editor.get();
        window->layoutIfNeeded();
        return editor;
    }
    void done() {
        editor->doDone();
        controller.editor = nullptr;
        editor.reset();
        drainQueue();
    }
    // The square as the page holds it, and as a fresh open of the store reads it.
    std::string dictionary() {
        const auto all = page->annotations();
        if (all.empty()) return "";
        std::string stored;
        const auto again = ZELPDFDocument::make(opened.folder + "/Document.pdf", data::Context::makeWithStore(
            data::PersistentStore::open(opened.folder + "/Document.sqlite", store::documentModel())));
        for (const auto& a : again->loadPage(1)->annotations())
            if (a->objectID() == all.front()->objectID()) stored = bytesOf(a->saveAnnotation());
        EXPECT_EQ(stored, bytesOf(all.front()->saveAnnotation()));
        return stored;
    }

    // The box of what the window shows on the page, in page units from the page's top left corner.
    std::optional<Rect> seenOnPage() {
        ui::HeadlessHost::advance(0.5);
        drainQueue();
        const auto shot = host->render();
        if (!shot) return std::nullopt;
        const float scale = float(shot->pixelWidth()) / window->bounds().width();
        const Rect pageOnScreen = view->convertRectToView(view->imageView()->frame(), window.get());
        const auto seen = inkBox(*shot, Rect(pageOnScreen.minX() * scale, pageOnScreen.minY() * scale,
                                             pageOnScreen.width() * scale, pageOnScreen.height() * scale));
        if (!seen) return std::nullopt;
        return Rect{seen->minX() / scale - pageOnScreen.minX(), seen->minY() / scale - pageOnScreen.minY(),
                    seen->width() / scale, seen->height() / scale};
    }
    // The document exported to `out`, as qpdf reads it: the dictionaries of the given Subtype.
    std::vector<foundation::DictionaryPtr> exported(const std::string& out, const std::string& subtype) {
        std::vector<foundation::DictionaryPtr> found;
        EXPECT_TRUE(opened.document->saveAs(out, false));
        const auto json = foundation::cast<foundation::Dictionary>(
            foundation::jsonObjectFromString(runCommand("qpdf --json " + out)));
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
    // pdftocairo and mutool draw the exported second page where the window showed it.
    void expectDrawnAt(const std::string& out, Rect seen) {
        ASSERT_TRUE(testsupport::run("pdftocairo -png -r 72 -f 2 -l 2 -singlefile " + out + " " + opened.folder + "/cairo"));
        ASSERT_TRUE(testsupport::run("mutool draw -q -r 72 -o " + opened.folder + "/mu.png " + out + " 2"));
        for (const char* file : {"/cairo.png", "/mu.png"}) {
            SCOPED_TRACE(file);
            const auto picture = graphics::Image::fromFile(opened.folder + file);
            ASSERT_TRUE(picture);
            const auto box = inkBox(*picture, Rect(0, 0, float(picture->pixelWidth()), float(picture->pixelHeight())));
            ASSERT_TRUE(box);
            EXPECT_NEAR(box->minX(), seen.minX(), 2);
            EXPECT_NEAR(box->minY(), seen.minY(), 2);
            EXPECT_NEAR(box->maxX(), seen.maxX(), 2);
            EXPECT_NEAR(box->maxY(), seen.maxY(), 2);
        }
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
    // From where the pan was recognised (within its slop of the press) to where the finger left.
    const Rect drawn = rectOf(square);
    EXPECT_GE(drawn.minX(), 203 - 0.5);
    EXPECT_LE(drawn.minX(), 203 + 12);
    EXPECT_LE(drawn.maxY(), 597 + 0.5);
    EXPECT_GE(drawn.maxY(), 597 - 12);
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
    std::shared_ptr<ZELInkAnnotationEditor> openInk(bool realistic) {
        auto ink = ZELAnnotationBuilder::inkAnnotationWithColor(graphics::Color::rgb(0, 0, 0, 1), 2);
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
        // On the line, from where the pan began to where the finger lifted (the end point twice).
        const float end = c.stroke.from.x + c.stroke.speed * 0.02f * float(c.stroke.steps);
        for (size_t k = 0; k < ink[i].size(); k += 2) {
            EXPECT_NEAR(ink[i][k + 1], c.stroke.from.y, 0.01);
            EXPECT_GT(ink[i][k], c.stroke.from.x);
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
