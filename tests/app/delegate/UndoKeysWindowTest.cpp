// Ctrl+Z and Ctrl+Shift+Z pushed into the desktop window (SDL's offscreen driver) while a text
// input holds the keys, and inside the pen editor, and the mouse's two-finger gestures beside the
// tool bar's Undo: what the page shows, what a fresh open of the store reads and what the
// annotated export holds.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <functional>
#include <string>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "components/richtextview/ZELRichTextWebView.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "forms/ZELForm.h"
#include "forms/ZELFormFieldText.h"
#include "forms/ui/ZELFormInteractive.h"
#include "forms/ui/ZELFormRichTextController.h"
#include "library/names/ZELRenameVC.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/data/Context.h"
#include "platform/data/ManagedDocument.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "store/DocumentModel.h"
#include "support/PDFObjects.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tools/annotlist/ZELAnnotationCommentController.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/document/ZELRightToolBarView.h"

namespace apptest {
namespace {

using graphics::Point;
using graphics::Rect;

std::string textField(const std::string& name, const std::string& rect, int page, const std::string& more = "") {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [" + rect + "] /P " +
           std::to_string(page) + " 0 R /DA (/Helv 12 Tf 0 g) /F 4 " + more + " >>";
}

// Three pages: the text field "name" on the first, "city" on the second, the rich-text field
// "notes" on the third.
std::string threePageForm() {
    const std::string rich =
        "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>Rich</p></body>";
    return pdfobjects::assemble({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
        "<< /Fields [7 0 R 8 0 R 9 0 R] /DR << /Font << /Helv 10 0 R >> >> /DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [9 0 R] >>",
        textField("name", "72 650 372 680", 4),
        textField("city", "72 650 372 680", 5),
        textField("notes", "72 500 372 600", 6, "/Ff 33558528 /V (Rich) /RV (" + rich + ")"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

class UndoKeysWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        // The markup group's button is the note's.
        foundation::UserDefaults::standardUserDefaults().setInteger(4, settings::activeButtonIndexKey("Markup"));
        ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Form.pdf", threePageForm()));
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::activeButtonIndexKey("Markup"));
        DesktopWindow::TearDown();
    }

    // The reader on the form with the first page's widgets built.
    void open() {
        ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
        reader = openFromHome();
        ASSERT_TRUE(reader);
        ASSERT_TRUE(turnUntil([&] {
            ZELPDFPageView* v = reader->pageViewForPageNumber(0);
            return v && v->pageIsLoaded() && v->page()->builtPageWidget() && !v->isRenderingInBackground();
        }));
        runFor(0.5);
        storePath = reader->document()->filePath();
    }
    void key(SDL_Keycode code, Uint16 mod = KMOD_NONE) {
        sdltest::pushKey(*sdl, code, mod);
        runFor(0.4);
    }
    static Point centreOf(const ui::View& view) {
        const Rect r = view.convertRectToView(view.bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
    // A point or rectangle of the page in window points.
    Rect onScreen(int page, Rect pageRect) const {
        ZELPDFPageView* v = reader->pageViewForPageNumber(page);
        return v->convertRectToView(v->convertPageRectToScreenRect(pageRect), nullptr);
    }
    Point onScreen(int page, Point pagePoint) const {
        const Rect r = onScreen(page, Rect{pagePoint.x, pagePoint.y, 0, 0});
        return {r.minX(), r.minY()};
    }
    // The right tool bar's button of the tool, clicked; waits for the tool's editor.
    void pickTool(int tag) {
        ZELRightToolBarView* bar = reader->rightToolBar();
        ASSERT_TRUE(bar);
        ui::Button* button = nullptr;
        for (const auto& b : bar->toolbarButtons())
            if (b->tag() == tag) button = b.get();
        ASSERT_TRUE(button) << tag;
        if (!bar->isShow()) {
            clickWhenHittable(*bar->grabber());
            ASSERT_TRUE(turnUntil([&] { return bar->isShow(); }, 5));
        }
        ASSERT_TRUE(turnUntilHittable(*button, centreOf(*button))) << bar->isShow() << " " << graphics::toString(centreOf(*button));
        click(centreOf(*button));
        ASSERT_TRUE(turnUntil([&] { return reader->activeAnnotationEditor() != nullptr; }, 5));
        runFor(0.3);
    }
    ZELAnnotToolbarController* editorToolbar() const {
        ZELAnnotationEditor* editor = reader->activeAnnotationEditor();
        return editor ? dynamic_cast<ZELAnnotToolbarController*>(editor->annotPropertiesToolbar()) : nullptr;
    }
    // A click on the property toolbar's button with the tag.
    void clickEditorButton(int tag) {
        ASSERT_TRUE(editorToolbar());
        ui::View* button = editorToolbar()->findToolbarButtonWithTag(tag);
        ASSERT_TRUE(button && turnUntilHittable(*button, centreOf(*button))) << tag;
        click(centreOf(*button));
        runFor(0.3);
    }
    void pressEditorDone() {
        ASSERT_NO_FATAL_FAILURE(clickEditorButton(ZELAnnotToolbarTagDone));
        ASSERT_TRUE(turnUntil([&] { return !reader->activeAnnotationEditor(); }, 10));
        runFor(0.3);
    }
    // A stroke dragged across the first page from `from` to `to` (page points).
    void stroke(Point from, Point to) { drag(onScreen(0, from), onScreen(0, to), 12, 0.02, 0.4); }

    // The reply box of the comment thread shown in a popover.
    ui::TextView* commentReplyBox() const {
        std::function<ZELAnnotationCommentController*(ui::View&)> find = [&](ui::View& view) -> ZELAnnotationCommentController* {
            if (auto* c = dynamic_cast<ZELAnnotationCommentController*>(view.viewController())) return c;
            for (const auto& child : view.subviews())
                if (auto* found = find(*child)) return found;
            return nullptr;
        };
        for (const auto& sub : reader->view()->window()->subviews())
            if (dynamic_cast<ui::Overlay*>(sub.get()))
                if (ZELAnnotationCommentController* thread = find(*sub)) return thread->noteTextView();
        return nullptr;
    }
    // The text of the input holding the keys.
    static std::string typed() {
        ui::Responder* first = ui::Responder::firstResponder();
        if (auto* field = dynamic_cast<ui::TextField*>(first)) return field->text();
        if (auto* view = dynamic_cast<ui::TextView*>(first)) return view->text();
        if (auto* rich = dynamic_cast<richtext::ZELRichTextWebView*>(first)) return rich->editing().model().text();
        return "(no input)";
    }

    static int inkIn(ZELPDFPage& page) {
        int count = 0;
        for (const auto& annotation : page.annotations()) count += annotation->subtype() == "Ink";
        return count;
    }
    int inkOnFirstPage() const { return inkIn(*reader->document()->loadPage(0)); }
    // The first page's ink as a fresh open of the document's store reads it.
    std::shared_ptr<ZELPDFDocument> storedDocument() const {
        const std::string package = std::filesystem::path(storePath).parent_path();
        return ZELPDFDocument::make(storePath, data::Context::makeWithStore(data::PersistentStore::open(
                                                   package + "/" + data::ManagedDocument::kStoreFileName, store::documentModel())));
    }
    int inkStored() const {
        auto stored = storedDocument();
        auto page = stored ? stored->loadPage(0) : nullptr;
        return page ? inkIn(*page) : -1;
    }
    // The annotated export's ink annotations, as qpdf reads them.
    int inkExported() const {
        const std::string out = testsupport::makeTempDirectory("export") + "/annotated.pdf";
        if (!reader->document()->saveAs(out, false)) return -1;
        const std::string dump = testsupport::commandOutput("qpdf --qdf --object-streams=disable " + out + " -");
        int count = 0;
        for (auto at = dump.find("/Subtype /Ink"); at != std::string::npos; at = dump.find("/Subtype /Ink", at + 1)) ++count;
        return count;
    }
    // Window pixels of ink (far from the page's white) along the stroke drawn between two page points.
    int inkPixelsAlong(Point from, Point to) {
        sdl->redrawIfNeeded();
        const auto picture = sdl->readPixels();
        int ink = 0;
        for (int i = 2; i <= 18; ++i) {
            const Point p{from.x + (to.x - from.x) * i / 20, from.y + (to.y - from.y) * i / 20};
            const Point at = sdl->windowPosition(onScreen(0, p));
            bool found = false;
            for (int dy = -3; dy <= 3 && !found; ++dy) {
                const auto c = picture->pixel(int(at.x), int(at.y) + dy);
                found = std::min({c.red, c.green, c.blue}) < 0.7f;
            }
            ink += found;
        }
        return ink;
    }

    ZELDocumentController* reader = nullptr;
    std::string storePath;
};

// Two strokes drawn, the second taken back with the tool bar's Undo, so the document can undo
// the first and redo the second: while each text input holds the keys (a form field, a
// rich-text field's editor, the search field, a comment, a free-text box, a note's text),
// Ctrl+Z and Ctrl+Shift+Z act on its own typing (the rich-text editor's history) or do nothing,
// and the page, the store and the export keep the first stroke alone. In the library the name
// dialog does the same.
TEST_F(UndoKeysWindow, WhileATextInputHoldsTheKeysUndoAndRedoLeaveTheDocumentAlone) {
    ASSERT_NO_FATAL_FAILURE(open());
    const Point a0{100, 300}, a1{300, 330}, b0{100, 200}, b1{300, 230};
    for (const auto& [from, to] : {std::pair{a0, a1}, std::pair{b0, b1}}) {
        ASSERT_NO_FATAL_FAILURE(pickTool(ZELAnnotationToolTagInk));
        stroke(from, to);
        ASSERT_NO_FATAL_FAILURE(pressEditorDone());
    }
    ASSERT_EQ(inkOnFirstPage(), 2);
    ui::Button& undo = *reader->rightToolBar()->undoButton();
    ASSERT_TRUE(turnUntilHittable(undo, centreOf(undo)));
    click(centreOf(undo));
    runFor(0.5);
    ASSERT_EQ(inkOnFirstPage(), 1);
    ASSERT_TRUE(reader->rightToolBar()->redoButton()->isEnabled());

    auto formBarDone = [&] {
        ASSERT_TRUE(reader->formInteractive());
        for (const auto& item : reader->formInteractive()->widgetToolBar()->items())
            if (item->isSystemItem() && !item->isSpace()) {
                click(centreOf(item->view()));
                runFor(0.4);
                return;
            }
        ADD_FAILURE() << "no Done on the form bar";
    };
    auto richEditor = [&]() -> ZELFormRichTextController* {
        auto* navigation = dynamic_cast<ui::NavigationController*>(reader->presentedViewController());
        return navigation ? dynamic_cast<ZELFormRichTextController*>(navigation->viewControllers().front().get()) : nullptr;
    };
    auto waitForInput = [&] {
        return turnUntil([] { return typed() != "(no input)"; }, 5);
    };
    // The tool picked and the page clicked at `at` (page points), until its input has the keys.
    auto typeWithTool = [&](int tag, Point at) {
        ASSERT_NO_FATAL_FAILURE(pickTool(tag));
        click(onScreen(0, at));
        runFor(0.5);
        ASSERT_TRUE(waitForInput());
    };
    struct Input {
        const char* name;
        std::function<void()> begin;  // brings the input up with the keys
        bool ownHistory;              // Ctrl+Z takes back what was typed
        std::function<void()> end;
    };
    const Input inputs[] = {
        {"form text field",
         [&] {
             const Rect field = onScreen(0, Rect{72, 650, 300, 30});
             click({field.midX(), field.midY()});
             ASSERT_TRUE(waitForInput());
         },
         false, [&] { formBarDone(); }},
        {"rich-text form field",
         [&] {
             key(SDLK_END);  // to the last page
             ASSERT_EQ(reader->currentPage(), 2);
             ASSERT_TRUE(turnUntil([&] {
                 ZELPDFPageView* v = reader->pageViewForPageNumber(2);
                 return v && v->page()->builtPageWidget() && !v->isRenderingInBackground();
             }));
             const Rect field = onScreen(2, Rect{72, 500, 300, 100});
             click({field.midX(), field.midY()});
             ASSERT_TRUE(turnUntil([&] { return richEditor() && richEditor()->webView() && richEditor()->webView()->isFirstResponder(); }, 10));
             runFor(0.5);
             key(SDLK_END);
         },
         true,
         [&] {
             for (const auto& item : richEditor()->navigationItem().rightBarButtonItems())
                 if (item->title() == "Done") clickWhenHittable(item->view());
             ASSERT_TRUE(turnUntil([&] { return reader->presentedViewController() == nullptr; }, 10));
             runFor(0.5);
             key(SDLK_HOME);  // back to the first page, out of the filling
             ASSERT_EQ(reader->currentPage(), 0);
         }},
        {"search field", [&] { key(SDLK_f, KMOD_LCTRL); }, false, [&] { key(SDLK_ESCAPE); }},
        {"comment",
         [&] {
             // The first stroke clicked, then its Comment button, then the thread's reply box.
             clickAndWait(onScreen(0, Point{(a0.x + a1.x) / 2, (a0.y + a1.y) / 2}));
             ASSERT_TRUE(turnUntil([&] { return editorToolbar() != nullptr; }, 5));
             ASSERT_NO_FATAL_FAILURE(clickEditorButton(ZELAnnotToolbarTagComment));
             ui::TextView* reply = nullptr;
             ASSERT_TRUE(turnUntil([&] { return (reply = commentReplyBox()) != nullptr; }, 5));
             runFor(0.4);
             clickWhenHittable(*reply);
             ASSERT_TRUE(turnUntil([&] { return reply->isFirstResponder(); }, 5));
         },
         false,
         [&] {
             key(SDLK_ESCAPE);  // the thread's popover closes
             ASSERT_NO_FATAL_FAILURE(pressEditorDone());
         }},
        {"free-text box", [&] { typeWithTool(ZELAnnotationToolTagFreeText, {100, 500}); }, false,
         [&] {
             key(SDLK_BACKSPACE);
             key(SDLK_BACKSPACE);
             ASSERT_NO_FATAL_FAILURE(pressEditorDone());
         }},
        {"note text", [&] { typeWithTool(ZELAnnotationToolTagNote, {450, 500}); }, false,
         [&] {
             key(SDLK_ESCAPE);  // the text's popover closes, keeping the text
             if (reader->activeAnnotationEditor()) ASSERT_NO_FATAL_FAILURE(pressEditorDone());
         }},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        ASSERT_NO_FATAL_FAILURE(input.begin());
        const std::string before = typed();
        ASSERT_NE(before, "(no input)");
        typeText("Al");
        ASSERT_EQ(typed(), before + "Al");
        key(SDLK_z, KMOD_LCTRL);
        EXPECT_EQ(typed(), input.ownHistory ? before : before + "Al");
        EXPECT_EQ(inkOnFirstPage(), 1);
        EXPECT_EQ(inkStored(), 1);
        key(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
        EXPECT_EQ(typed(), before + "Al");
        EXPECT_EQ(inkOnFirstPage(), 1);
        EXPECT_EQ(inkStored(), 1);
        ASSERT_NO_FATAL_FAILURE(input.end());
    }
    auto form = std::dynamic_pointer_cast<ZELForm>(reader->document()->getAcroForm());
    ASSERT_TRUE(form);
    EXPECT_EQ(dynamic_cast<ZELFormFieldText&>(*form->findFieldByName("name")).content(), "Al");
    EXPECT_EQ(inkExported(), 1);
    runFor(0.5);
    EXPECT_GT(inkPixelsAlong(a0, a1), 12);
    EXPECT_EQ(inkPixelsAlong(b0, b1), 0);

    // In the library, the new folder's name dialog.
    clickWhenHittable(*delegate->homeVC()->documentController()->libraryButton());
    ASSERT_TRUE(turnUntil([&] { return !delegate->homeVC()->documentController(); }, 10));
    runFor(0.5);
    delegate->homeVC()->ZELSharingControllerDidTapAddNewFolderButton();
    ASSERT_TRUE(turnUntil([&] { return dynamic_cast<ui::TextField*>(ui::Responder::firstResponder()) != nullptr; }, 5));
    runFor(0.5);
    typeText("Al");
    for (int mod : {int(KMOD_LCTRL), KMOD_LCTRL | KMOD_LSHIFT}) {
        key(SDLK_z, Uint16(mod));
        EXPECT_EQ(typed(), "Al");
    }
    key(SDLK_ESCAPE);
    EXPECT_EQ(inkStored(), 1);
}

// The pen editor's Undo and Redo keys: two strokes drawn, Ctrl+Z takes the second away as the
// editor's Undo button does, Ctrl+Shift+Z brings it back, and Done stores and exports both.
TEST_F(UndoKeysWindow, InThePenEditorUndoAndRedoDoWhatItsButtonsDo) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(pickTool(ZELAnnotationToolTagInk));
    const Point a0{100, 300}, a1{300, 330}, b0{100, 200}, b1{300, 230};
    stroke(a0, a1);
    stroke(b0, b1);
    auto* ink = dynamic_cast<ZELInkAnnotationEditor*>(reader->activeAnnotationEditor());
    ASSERT_TRUE(ink && ink->strokeList());
    ASSERT_EQ(ink->strokeList()->count(), 2u);
    ASSERT_GT(inkPixelsAlong(b0, b1), 12);
    auto* undo = dynamic_cast<ui::Control*>(editorToolbar()->findToolbarButtonWithTag(ZELAnnotToolbarTagUndo));
    auto* redo = dynamic_cast<ui::Control*>(editorToolbar()->findToolbarButtonWithTag(ZELAnnotToolbarTagRedo));
    ASSERT_TRUE(undo && redo);

    key(SDLK_z, KMOD_LCTRL);
    EXPECT_EQ(ink->strokeList()->count(), 1u);
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_GT(inkPixelsAlong(a0, a1), 12);
    EXPECT_EQ(inkPixelsAlong(b0, b1), 0);

    key(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_EQ(ink->strokeList()->count(), 2u);
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_GT(inkPixelsAlong(b0, b1), 12);

    ASSERT_NO_FATAL_FAILURE(pressEditorDone());
    EXPECT_EQ(inkOnFirstPage(), 1);
    auto stored = storedDocument();
    ASSERT_TRUE(stored);
    int strokes = -1;
    for (const auto& annotation : stored->loadPage(0)->annotations())
        if (annotation->subtype() == "Ink")
            if (auto list = foundation::cast<foundation::Array>(annotation->objectForKey("InkList"))) strokes = int(list->count());
    EXPECT_EQ(strokes, 2);
    EXPECT_EQ(inkExported(), 1);
}

// The mouse's pinches (Ctrl+wheel, Ctrl+left drag) with the pointer on the page just beside the
// right tool bar's Undo, so that the pinch's second finger falls on the button: after a stroke
// and Right, which shows the second page, the stroke stays on the page, in the document and in
// the store.
enum class BesideUndo { CtrlWheel, CtrlDrag };
struct BesideUndoCase {
    const char* name;
    int pageTurning;
    BesideUndo gesture;
};
void PrintTo(const BesideUndoCase& c, std::ostream* out) { *out << c.name; }

class GestureBesideUndoWindow : public UndoKeysWindow, public ::testing::WithParamInterface<BesideUndoCase> {
protected:
    void SetUp() override {
        UndoKeysWindow::SetUp();
        foundation::UserDefaults::standardUserDefaults().setInteger(GetParam().pageTurning, settings::kZELSettingPageTurning);
    }
    void TearDown() override {
        SDL_SetModState(KMOD_NONE);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELSettingPageTurning);
        UndoKeysWindow::TearDown();
    }
    float zoom() const {
        ZELPDFPageView* v = reader->currentPageView();
        return reader->canvas()->zoomScale() * (v ? v->zoomScale() : 1);
    }
};

TEST_P(GestureBesideUndoWindow, KeepsTheStroke) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(pickTool(ZELAnnotationToolTagInk));
    const Point a0{100, 300}, a1{300, 330};
    stroke(a0, a1);
    ASSERT_NO_FATAL_FAILURE(pressEditorDone());
    ASSERT_EQ(inkOnFirstPage(), 1);
    ASSERT_TRUE(turnUntil([&] { return inkStored() == 1; }));
    ASSERT_GT(inkPixelsAlong(a0, a1), 12);

    key(SDLK_RIGHT);
    ASSERT_TRUE(turnUntil([&] { return reader->currentPage() == 1; }));
    ui::Button* undo = reader->rightToolBar()->undoButton();
    ASSERT_TRUE(undo && turnUntilHittable(*undo, centreOf(*undo)));
    ASSERT_TRUE(undo->isEnabled());
    // The pointer on the page just left of the bar; the second finger on the button.
    const float half = ui::HeadlessHost::pinchWheelSpan / 2;
    const Rect bar = reader->rightToolBar()->convertRectToView(reader->rightToolBar()->bounds(), nullptr);
    const Point at{bar.minX() - 2, centreOf(*undo).y};
    ui::Window& window = *reader->view()->window();
    ui::View* under = window.hitTest(at, nullptr);
    ASSERT_TRUE(under && under->isDescendantOfView(reader->canvas()));
    ASSERT_EQ(window.hitTest({at.x + half, at.y}, nullptr), undo);

    const float before = zoom();
    switch (GetParam().gesture) {
        case BesideUndo::CtrlWheel:
            SDL_SetModState(KMOD_LCTRL);
            for (int i = 0; i < 2; ++i) {
                wheel(at, 1);
                runFor(0.05);
            }
            SDL_SetModState(KMOD_NONE);
            EXPECT_TRUE(turnUntil([&] { return zoom() > before * 1.1f; }));
            // The fingers lift once no notch came for the pause.
            runFor(ui::HeadlessHost::pinchWheelPause + 0.5);
            break;
        case BesideUndo::CtrlDrag:
            SDL_SetModState(KMOD_LCTRL);
            drag(at, {at.x + 8, at.y}, 4);
            SDL_SetModState(KMOD_NONE);
            runFor(0.5);
            break;
    }

    EXPECT_EQ(inkOnFirstPage(), 1);
    EXPECT_EQ(inkStored(), 1);
    EXPECT_TRUE(undo->isEnabled());
    // Back at the first page, at the zoom the gesture left.
    key(SDLK_HOME);
    ASSERT_TRUE(turnUntil([&] { return reader->currentPage() == 0 && !reader->currentPageView()->isRenderingInBackground(); }));
    runFor(0.3);
    EXPECT_GT(inkPixelsAlong(a0, a1), 12);
}

INSTANTIATE_TEST_SUITE_P(Gestures, GestureBesideUndoWindow,
                         ::testing::Values(BesideUndoCase{"CtrlWheelContinuous", 2, BesideUndo::CtrlWheel},
                                           BesideUndoCase{"CtrlWheelVerticalPaging", 1, BesideUndo::CtrlWheel},
                                           BesideUndoCase{"CtrlDragVerticalPaging", 1, BesideUndo::CtrlDrag}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apptest
