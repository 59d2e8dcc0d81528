// Undo and redo in the reader after the page views were dropped and made again (pages turned away
// and back in each page-turning type, pages moved and deleted in the page grid), and undoing the
// delete of an annotation of the file: what the window shows, what a fresh open of the store reads
// and what the annotated export holds agree at every step.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/data/Context.h"
#include "platform/data/ManagedDocument.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/GridView.h"
#include "store/DocumentModel.h"
#include "store/ZELDatabaseAccessor.h"
#include "store/ZELEntityAnnotation.h"
#include "support/TestSupport.h"
#include "tools/appearance/ZELAppearancePickerViewController.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/document/ReaderTestSupport.h"
#include "viewer/document/ZELDocumentHostController.h"
#include "viewer/document/ZELRightToolBarView.h"
#include "viewer/panels/ZELPageManagementController.h"

namespace {

using graphics::Color;
using graphics::Point;
using graphics::Rect;

// Where the squares go: below the page's text line, clear of the bars over the page's edges.
const Rect kArea{40, 120, 420, 360};

Rect rectOf(const ZELPDFAnnotationPtr& annotation) {
    return ZELRectFromPDFArray(foundation::cast<foundation::Array>(annotation->objectForKey("Rect"))).standardized();
}

std::vector<float> numbersOf(const foundation::ObjectPtr& value) {
    std::vector<float> out;
    if (const auto array = foundation::cast<foundation::Array>(value))
        for (const auto& item : *array)
            if (const auto number = foundation::cast<foundation::Number>(item)) out.push_back(number->floatValue());
    return out;
}

// One square as some reader of the document has it.
struct Seen {
    Rect rect;
    std::vector<float> colour;  // C
};

void expectSame(const std::optional<Seen>& seen, const std::optional<Seen>& expected, float tolerance) {
    ASSERT_EQ(seen.has_value(), expected.has_value());
    if (!seen) return;
    EXPECT_NEAR(seen->rect.minX(), expected->rect.minX(), tolerance);
    EXPECT_NEAR(seen->rect.minY(), expected->rect.minY(), tolerance);
    EXPECT_NEAR(seen->rect.maxX(), expected->rect.maxX(), tolerance);
    EXPECT_NEAR(seen->rect.maxY(), expected->rect.maxY(), tolerance);
    ASSERT_EQ(seen->colour.size(), expected->colour.size());
    for (size_t i = 0; i < seen->colour.size(); ++i) EXPECT_NEAR(seen->colour[i], expected->colour[i], 0.01);
}

// The objects of `qpdf --json` of a file.
struct QpdfJson {
    explicit QpdfJson(const std::string& path) {
        json = foundation::cast<foundation::Dictionary>(
            foundation::jsonObjectFromString(testsupport::commandOutput("qpdf --json " + path)));
        if (!json) return;
        const auto qpdf = json->objectForKeyAs<foundation::Array>("qpdf");
        objects = qpdf ? qpdf->objectAtIndexAs<foundation::Dictionary>(1) : nullptr;
    }
    foundation::DictionaryPtr value(const std::string& ref) const {
        const auto entry = objects ? objects->objectForKeyAs<foundation::Dictionary>("obj:" + ref) : nullptr;
        return entry ? entry->objectForKeyAs<foundation::Dictionary>("value") : nullptr;
    }
    // The object reference of each page, in order.
    std::vector<std::string> pages() const {
        std::vector<std::string> out;
        if (const auto list = json ? json->objectForKeyAs<foundation::Array>("pages") : nullptr)
            for (const auto& item : *list)
                if (const auto page = foundation::cast<foundation::Dictionary>(item))
                    if (const auto* ref = page->textForKey("object")) out.push_back(*ref);
        return out;
    }
    // The annotation references of a page.
    std::vector<std::string> annots(const std::string& page) const {
        std::vector<std::string> out;
        const auto dict = value(page);
        auto list = dict ? foundation::cast<foundation::Array>(dict->objectForKey("/Annots")) : nullptr;
        if (!list && dict)
            if (const auto* ref = dict->textForKey("/Annots"))
                if (const auto held = objects->objectForKeyAs<foundation::Dictionary>("obj:" + *ref))
                    list = held->objectForKeyAs<foundation::Array>("value");
        if (list)
            for (const auto& item : *list)
                if (const auto text = foundation::cast<foundation::String>(item)) out.push_back(text->value());
        return out;
    }
    foundation::DictionaryPtr json, objects;
};

class UndoAcrossPages : public readertest::ReaderWindowTest {
protected:
    void SetUp() override {
        unsetenv("LUMORA_CLOUD");
        setUpHomeAndWindow(testsupport::makeTempDirectory("home"));
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        // The shape group's button is the square's.
        defaults.setInteger(1, settings::activeButtonIndexKey("Shape"));
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELSettingPageTurning);
        if (host) host->setDelegate(nullptr), host->done();
        host.reset();
        dismissAlertsAndSettle(0.2);
        closeWindow();
    }

    void open(const std::string& pdf, const std::string& name, int type) {
        foundation::UserDefaults::standardUserDefaults().setInteger(type, settings::kZELSettingPageTurning);
        host = std::make_shared<ZELDocumentHostController>(importPDF(pdf, name), name);
        root->presentViewController(host, false);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30));
        ASSERT_TRUE(shown(0));
    }
    ZELDocumentController& reader() { return *host->reader(); }
    ZELPDFPageView* pageView(int index) { return reader().pageViewForPageNumber(index); }
    bool shown(int index) {
        return testsupport::spinMainRunLoopUntil(
            [&] {
                ZELPDFPageView* v = pageView(index);
                return v && v->imageView()->tiledImage() && !v->isRenderingInBackground();
            },
            30);
    }
    // A page point in the window.
    Point onScreen(int index, Point pagePoint) {
        ZELPDFPageView* view = pageView(index);
        const Rect r = view->convertRectToView(view->convertPageRectToScreenRect(Rect(pagePoint, {0, 0})), nullptr);
        return {r.midX(), r.midY()};
    }
    Rect onScreen(int index, Rect pageRect) {
        ZELPDFPageView* view = pageView(index);
        return view->convertRectToView(view->convertPageRectToScreenRect(pageRect), nullptr);
    }
    static ui::ActionSheet* shownSheet(ui::View& in) {
        if (auto* sheet = dynamic_cast<ui::ActionSheet*>(&in); sheet && sheet->isVisible()) return sheet;
        for (const auto& sub : in.subviews())
            if (auto* sheet = shownSheet(*sub)) return sheet;
        return nullptr;
    }
    static Point centre(ui::View& view) {
        const Rect r = view.convertRectToView(view.bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
    void settle() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        ZELOperationQueue::queueLowPriorityBlock([done] { *done = true; });
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done->load(); }, 30));
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    }
    ZELAnnotToolbarController* toolbar() {
        ZELAnnotationEditor* editor = reader().activeAnnotationEditor();
        return editor ? dynamic_cast<ZELAnnotToolbarController*>(editor->annotPropertiesToolbar()) : nullptr;
    }
    // The open editor's Done.
    void done() {
        ASSERT_TRUE(toolbar());
        input->tap(centre(*toolbar()->findToolbarButtonWithTag(ZELAnnotToolbarTagDone)));
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !reader().activeAnnotationEditor(); }, 10));
        settle();
    }
    // Whether a tap at the view's centre would reach it (not while it is animated in or covered).
    bool hittable(ui::View& view) {
        ui::View* hit = window->hitTest(centre(view), nullptr);
        return hit && (hit == &view || hit->isDescendantOfView(&view));
    }
    // The square tool from the right bar, a drag over page 1, Done.
    void drawSquare(Rect pageRect) {
        ZELRightToolBarView* bar = reader().rightToolBar();
        ui::Button* button = bar->shownButton(ZELRightToolBarView::Shape);
        ASSERT_EQ(button->tag(), 1);
        if (!testsupport::spinMainRunLoopUntil([&] { return hittable(*button); }, 2)) {
            input->tap(centre(*bar->grabber()));
            ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return hittable(*button); }, 10));
        }
        input->tap(centre(*button));
        testsupport::spinMainRunLoopUntil([&] { return reader().activeAnnotationEditor() != nullptr; }, 5);
        ASSERT_TRUE(reader().activeAnnotationEditor());
        input->drag(onScreen(0, Point{pageRect.minX(), pageRect.maxY()}), onScreen(0, Point{pageRect.maxX(), pageRect.minY()}),
                    0.3, 12);
        settle();
        ASSERT_NO_FATAL_FAILURE(done());
    }
    // A point on the square's top edge, away from its handles.
    static Point onEdge(const Rect& r) { return {r.minX() + r.width() / 4, r.maxY()}; }
    // A tap on the square's edge opens its editor.
    void openSquare(int index) {
        const auto square = liveSquare(index);
        ASSERT_TRUE(square);
        input->tap(onScreen(index, onEdge(rectOf(square))));
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().activeAnnotationEditor(); }, 10));
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    }
    // The square dragged by its edge by (dx, dy) page points, then Done.
    void moveSquare(int index, float dx, float dy) {
        ASSERT_NO_FATAL_FAILURE(openSquare(index));
        const Point from = onEdge(rectOf(liveSquare(index)));
        input->drag(onScreen(index, from), onScreen(index, Point{from.x + dx, from.y + dy}), 0.4, 12);
        settle();
        ASSERT_NO_FATAL_FAILURE(done());
    }
    // The line colour picked in the editor's appearance picker, then Done.
    void restyleSquare(int index, int swatch) {
        ASSERT_NO_FATAL_FAILURE(openSquare(index));
        ASSERT_TRUE(toolbar() && toolbar()->appearanceButton());
        input->tap(centre(*toolbar()->appearanceButton()));
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return toolbar()->appearancePicker(); }, 10));
        toolbar()->appearancePicker()->chooseLineSwatch(swatch);
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
        ASSERT_NO_FATAL_FAILURE(done());
    }
    // Pages turned `count` forward and back again with the keys: the page views of the first
    // page are dropped and made again.
    void turnAwayAndBack(int count) {
        for (int i = 0; i < count; ++i) {
            input->pressKey(ui::Key::PageDown);
            ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().currentPage() == i + 1; }, 10));
            ASSERT_TRUE(shown(i + 1));
        }
        ASSERT_FALSE(pageView(0)) << "the first page's view was kept";
        for (int i = count; i > 0; --i) {
            input->pressKey(ui::Key::PageUp);
            ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return reader().currentPage() == i - 1; }, 10));
        }
        ASSERT_TRUE(shown(0));
    }
    void undo() {
        input->pressKey(ui::Key::Undo);
        settle();
    }
    void redo() {
        input->pressKey(ui::Key::Redo);
        settle();
    }

    ZELPDFAnnotationPtr squareIn(const ZELPDFPage::AnnotationList& list) {
        for (const auto& a : list)
            if (a->subtype() == "Square") return a;
        return nullptr;
    }
    ZELPDFAnnotationPtr liveSquare(int index) {
        ZELPDFPageView* view = pageView(index);
        return view ? squareIn(view->page()->annotations()) : nullptr;
    }
    static std::optional<Seen> seen(const ZELPDFAnnotationPtr& square) {
        if (!square) return std::nullopt;
        return Seen{rectOf(square), numbersOf(square->objectForKey("C"))};
    }
    // What the page view of the page at `index` holds.
    std::optional<Seen> held(int index) { return seen(liveSquare(index)); }
    // The square of the page at `index` as a fresh open of the store reads it.
    std::optional<Seen> stored(int index) {
        const auto again = ZELPDFDocument::make(
            reader().document()->filePath(),
            data::Context::makeWithStore(data::PersistentStore::open(
                host->packagePath() + "/" + data::ManagedDocument::kStoreFileName, store::documentModel())));
        const auto page = again ? again->loadPage(index) : nullptr;
        return page ? seen(squareIn(page->annotations())) : std::nullopt;
    }
    // The square of the page at `index` in the annotated export, read by qpdf.
    std::optional<Seen> exported(int index) {
        const std::string out = testsupport::makeTempDirectory("export") + "/out.pdf";
        EXPECT_TRUE(reader().document()->saveAs(out, false));
        const QpdfJson file(out);
        const auto pages = file.pages();
        if (index >= int(pages.size())) return std::nullopt;
        for (const auto& ref : file.annots(pages[std::size_t(index)])) {
            const auto value = file.value(ref);
            const auto* subtype = value ? value->textForKey("/Subtype") : nullptr;
            if (!subtype || *subtype != "/Square") continue;
            const auto rect = numbersOf(value->objectForKey("/Rect"));
            if (rect.size() != 4) return std::nullopt;
            return Seen{Rect(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]).standardized(),
                        numbersOf(value->objectForKey("/C"))};
        }
        return std::nullopt;
    }
    // The box of the ink the window shows in the squares' area of the page at `index`, in page
    // points; nullopt when there is none.
    std::optional<Rect> drawn(int index) {
        settle();
        const auto shot = input->render(1);
        if (!shot) return std::nullopt;
        const Rect area = onScreen(index, kArea);
        int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
        for (int y = std::max(0, int(area.minY())); y < std::min(shot->pixelHeight(), int(area.maxY())); ++y)
            for (int x = std::max(0, int(area.minX())); x < std::min(shot->pixelWidth(), int(area.maxX())); ++x) {
                const auto p = shot->pixel(x, y);
                if (p.red > 0.9f && p.green > 0.9f && p.blue > 0.9f) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        if (x1 < 0) return std::nullopt;
        ZELPDFPageView* view = pageView(index);
        return view->convertToPageRect(
            view->convertRectFromView(Rect(float(x0), float(y0), float(x1 - x0 + 1), float(y1 - y0 + 1)), nullptr));
    }
    // The window, the store reopened and the export all show `expected` on the page at `index`
    // (nothing when empty), as the page view holds it.
    void expectAgree(int index, const std::optional<Seen>& expected, const std::string& step) {
        SCOPED_TRACE(step);
        expectSame(held(index), expected, 0.01f);
        expectSame(stored(index), expected, 0.01f);
        expectSame(exported(index), expected, 0.5f);
        const auto box = drawn(index);
        ASSERT_EQ(box.has_value(), expected.has_value()) << "the window";
        if (!box) return;
        // The drawn box holds the line width about the Rect.
        EXPECT_NEAR(box->midX(), expected->rect.midX(), 3);
        EXPECT_NEAR(box->midY(), expected->rect.midY(), 3);
        EXPECT_NEAR(box->width(), expected->rect.width(), 6);
    }

    std::shared_ptr<ZELDocumentHostController> host;
};

TEST_F(UndoAcrossPages, AddMoveAndRestyleAreUndoneAndRedoneAfterThePageCameBackInEveryTurningType) {
    const int types[] = {canvasgeometry::kContinuous, canvasgeometry::kVerticalPaging, 3};
    for (int type : types) {
        SCOPED_TRACE("page turning " + std::to_string(type));
        ASSERT_NO_FATAL_FAILURE(open(testpdf::numberedPages(8), "Turns" + std::to_string(type), type));

        // Added, the page turned away and back, Undo and Redo.
        ASSERT_NO_FATAL_FAILURE(drawSquare({150, 150, 160, 120}));
        const auto added = held(0);
        ASSERT_TRUE(added);
        ASSERT_NO_FATAL_FAILURE(turnAwayAndBack(3));
        undo();
        expectAgree(0, std::nullopt, "add undone");
        redo();
        expectAgree(0, added, "add redone");

        // Moved, turned, Undo and Redo; then moved again from where the undo left it.
        ASSERT_NO_FATAL_FAILURE(moveSquare(0, 80, 40));
        const auto moved = held(0);
        ASSERT_TRUE(moved);
        EXPECT_GT(moved->rect.minX(), added->rect.minX() + 40);
        ASSERT_NO_FATAL_FAILURE(turnAwayAndBack(3));
        undo();
        expectAgree(0, added, "move undone");
        ASSERT_NO_FATAL_FAILURE(turnAwayAndBack(3));
        redo();
        expectAgree(0, moved, "move redone");
        undo();
        ASSERT_NO_FATAL_FAILURE(moveSquare(0, -60, 30));
        const auto again = held(0);
        ASSERT_TRUE(again);
        EXPECT_LT(again->rect.minX(), added->rect.minX() - 20);
        expectAgree(0, again, "moved after the undo");

        // Restyled, turned, Undo and Redo.
        ASSERT_NO_FATAL_FAILURE(restyleSquare(0, 6));
        const auto restyled = held(0);
        ASSERT_TRUE(restyled);
        EXPECT_NE(restyled->colour, again->colour);
        ASSERT_NO_FATAL_FAILURE(turnAwayAndBack(3));
        undo();
        expectAgree(0, again, "style undone");
        redo();
        expectAgree(0, restyled, "style redone");

        host->done();
        host.reset();
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    }
}

TEST_F(UndoAcrossPages, AnAddAndAMoveAreUndoneAndRedoneAfterPagesWereMovedAndDeletedInTheGrid) {
    ASSERT_NO_FATAL_FAILURE(open(testpdf::numberedPages(6), "Grid", canvasgeometry::kContinuous));
    ASSERT_NO_FATAL_FAILURE(drawSquare({150, 150, 160, 120}));
    const auto added = held(0);
    ASSERT_NO_FATAL_FAILURE(moveSquare(0, 80, 40));
    const auto moved = held(0);
    ASSERT_TRUE(added && moved);

    // In the grid: page 1 moved to the third place, then page 5 deleted.
    auto grid = std::make_shared<ZELPageManagementController>(reader().document(), 0);
    grid->setThumbSize({150, 200});
    window->addSubview(grid->view()->shared_from_this());
    grid->gridView()->layoutIfNeeded();
    auto& cells = *grid->gridView();
    ui::GridViewCell* cell = cells.cellForItemAtIndex(0);
    ASSERT_TRUE(cell);
    grid->didStartMovingCell(cells, *cell);
    grid->moveItemAtIndex(cells, 0, 1);
    grid->moveItemAtIndex(cells, 1, 2);
    grid->didEndMovingCell(cells, *cell);
    grid->processDeleteActionForItemAtIndex(cells, 4);
    ASSERT_TRUE(grid->confirmation());
    grid->confirmation()->dismissWithClickedButtonIndex(1, false);
    grid->alertViewClickedButtonAtIndex(*grid->confirmation(), 1);
    grid->view()->removeFromSuperview();
    grid.reset();
    ASSERT_EQ(reader().document()->pageCount(), 5);
    ASSERT_EQ(reader().document()->loadPage(2)->pageNoInFile(), 0);

    reader().gotoPage(2, false);
    ASSERT_TRUE(shown(2));
    undo();
    expectAgree(2, added, "move undone");
    undo();
    expectAgree(2, std::nullopt, "add undone");
    redo();
    expectAgree(2, added, "add redone");
    redo();
    expectAgree(2, moved, "move redone");
    // A later move of what is shown is stored.
    ASSERT_NO_FATAL_FAILURE(moveSquare(2, -60, 30));
    expectAgree(2, held(2), "moved again");
}

// Records of a page deleted in the grid: Undo and Redo pass over them to what the window shows,
// the buttons are off when nothing else is left, and nothing is written under the deleted page.
TEST_F(UndoAcrossPages, RecordsOfADeletedPageTakeNoStepAndWriteNothing) {
    ASSERT_NO_FATAL_FAILURE(open(testpdf::numberedPages(4), "Deleted", canvasgeometry::kContinuous));
    // Added and moved on the first page, the move undone: one record each way.
    ASSERT_NO_FATAL_FAILURE(drawSquare({150, 150, 160, 120}));
    ASSERT_NO_FATAL_FAILURE(moveSquare(0, 80, 40));
    undo();
    auto& store = *reader().document()->databaseAccessor();
    const std::string deleted = reader().document()->pageIDForPageNo(0);
    const auto rowsOfDeleted = [&] {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> rows;
        for (const auto& row : store.annotationForPage(deleted))
            rows.emplace_back(row->annotID() ? row->annotID()->value() : "",
                              row->data() ? row->data()->bytes() : std::vector<uint8_t>{});
        return rows;
    };
    const auto before = rowsOfDeleted();
    ASSERT_EQ(before.size(), 1u);

    // The first page deleted in the grid.
    auto grid = std::make_shared<ZELPageManagementController>(reader().document(), 0);
    grid->setThumbSize({150, 200});
    window->addSubview(grid->view()->shared_from_this());
    grid->gridView()->layoutIfNeeded();
    grid->processDeleteActionForItemAtIndex(*grid->gridView(), 0);
    ASSERT_TRUE(grid->confirmation());
    grid->confirmation()->dismissWithClickedButtonIndex(1, false);
    grid->alertViewClickedButtonAtIndex(*grid->confirmation(), 1);
    grid->view()->removeFromSuperview();
    grid.reset();
    ASSERT_EQ(reader().document()->pageCount(), 3);
    reader().gotoPage(1, false);
    ASSERT_TRUE(shown(1));
    reader().gotoPage(0, false);
    ASSERT_TRUE(shown(0));

    // A square on what is now the first page, then Undo and Redo.
    ASSERT_NO_FATAL_FAILURE(drawSquare({150, 150, 160, 120}));
    const auto added = held(0);
    ASSERT_TRUE(added);
    ZELRightToolBarView* bar = reader().rightToolBar();
    undo();
    expectAgree(0, std::nullopt, "add undone");
    EXPECT_FALSE(bar->undoButton()->isEnabled());
    undo();
    redo();
    expectAgree(0, added, "add redone");
    EXPECT_FALSE(bar->redoButton()->isEnabled());
    redo();
    redo();
    expectAgree(0, added, "nothing more to redo");
    EXPECT_TRUE(rowsOfDeleted() == before) << "written under the deleted page";
}

// A free text of the file with its own appearance: deleted through its editor and brought back
// by Undo, the export keeps its object and its appearance stream as the file has them.
TEST_F(UndoAcrossPages, AFreeTextOfTheFileDeletedAndUndoneKeepsItsOwnAppearanceInTheExport) {
    const std::string pdf = testpdf::build(
        {{.content = testpdf::textAt(72, 700, "Page 1"),
          .annots = {"<< /Type /Annot /Subtype /FreeText /Rect [150 300 250 330] /DA (/Helv 12 Tf 0 0 1 rg) "
                     "/Contents (Blue) /AP << /N 6 0 R >> >>"}},
         {.content = testpdf::textAt(72, 700, "Page 2")}});
    ASSERT_NO_FATAL_FAILURE(open(pdf, "Own", canvasgeometry::kContinuous));
    const std::string source = reader().document()->filePath();
    const QpdfJson original(source);
    const auto firstAnnots = original.annots(original.pages().at(0));
    ASSERT_EQ(firstAnnots.size(), 1u);
    const std::string ref = firstAnnots[0];
    const auto streamOf = [](const std::string& file) {
        return testsupport::commandOutput("qpdf --show-object=6 --raw-stream-data " + file);
    };
    const std::string ownStream = streamOf(source);
    ASSERT_FALSE(ownStream.empty());

    // Opened with a tap, deleted from its tool bar and confirmed; then Undo.
    ZELPDFAnnotationPtr freeText;
    for (const auto& a : pageView(0)->page()->annotations())
        if (a->subtype() == "FreeText") freeText = a;
    ASSERT_TRUE(freeText);
    input->tap(onScreen(0, Point{200, 315}));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return toolbar() != nullptr; }, 10));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    ui::View* remove = toolbar()->findToolbarButtonWithTag(ZELAnnotToolbarTagDelete);
    ASSERT_TRUE(remove);
    input->tap(centre(*remove));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shownSheet(*window) != nullptr; }, 10));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    ui::ActionSheet* sheet = shownSheet(*window);
    input->tap(centre(*sheet->buttonAtIndex(sheet->destructiveButtonIndex())));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !reader().activeAnnotationEditor(); }, 10));
    settle();
    EXPECT_TRUE(pageView(0)->page()->annotations().empty());
    undo();
    ASSERT_EQ(pageView(0)->page()->annotations().size(), 1u);

    const std::string out = testsupport::makeTempDirectory("export") + "/out.pdf";
    ASSERT_TRUE(reader().document()->saveAs(out, false));
    const QpdfJson exported(out);
    const auto annots = exported.annots(exported.pages().at(0));
    ASSERT_EQ(annots, firstAnnots);
    const auto value = exported.value(ref);
    ASSERT_TRUE(value);
    const auto ap = value->objectForKeyAs<foundation::Dictionary>("/AP");
    ASSERT_TRUE(ap);
    const auto* normal = ap->textForKey("/N");
    ASSERT_TRUE(normal);
    EXPECT_EQ(*normal, "6 0 R");
    EXPECT_EQ(streamOf(out), ownStream);
}

}  // namespace
