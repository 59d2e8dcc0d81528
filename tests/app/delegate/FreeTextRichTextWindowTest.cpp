// A free-text box with rich text in the desktop window (SDL's offscreen driver): opened in the
// rich-text editor with its toolbar's edit button, closed with Done without an edit and after
// typed edits, each time through pushed mouse, key and text events. Its rich text, what the
// window draws and the export keep their sizes, colours and paragraphs.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tools/richtext/RichTextEditorViewController.h"
#include "tools/toolbar/ZELAnnotToolbarController.h"
#include "viewer/document/ZELDocumentController.h"

namespace {

using graphics::Point;
using graphics::Rect;

const std::string kBody =
    "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
    "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"Acrobat:10.0.0\" xfa:spec=\"2.0.2\" "
    "style=\"font-size:14.0pt;text-align:left;color:#000000;font-weight:normal;font-style:normal;"
    "font-family:Helvetica;font-stretch:normal\">";
const std::string kParagraph = "<p dir=\"ltr\">";
// Body text at 14 pt, a run at 18 pt in blue, two paragraphs.
const std::string kRichText = kBody + kParagraph + "Body <span style=\"font-size:18.0pt;color:#0000FF\">BIG</span></p>" +
                              kParagraph + "Second</p></body>";
const Rect kBox{72, 480, 400, 200};

class FreeTextRichTextWindow : public apptest::DesktopWindow {
protected:
    void open() {
        skipReaderTips();
        testpdf::Page page{.content = ""};
        page.annots.push_back("<< /Type /Annot /Subtype /FreeText /Rect [72 480 472 680] /F 4 "
                              "/DA (/Helvetica 14 Tf 0 0 0 rg) /Contents (Body BIG\\rSecond) /RC (" + kRichText + ") >>");
        ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Rich.pdf", testpdf::build({page})));
        ASSERT_NO_FATAL_FAILURE(launchInWindow(1, 20, 2));
        reader = openFromHome();
        ASSERT_TRUE(reader);
        ASSERT_TRUE(turnUntil([&] { return view() && view()->pageIsLoaded() && !view()->page()->annotations().empty(); }));
    }
    ZELPDFPageView* view() const { return reader->pageViewForPageNumber(0); }
    ZELPDFAnnotationPtr box() const { return view()->page()->annotations().front(); }
    std::string richText() const {
        const std::string* rc = foundation::textOf(box()->objectForKey("RC"));
        return rc ? *rc : std::string();
    }
    Rect onScreen(Rect pageRect) const { return view()->convertRectToView(view()->convertPageRectToScreenRect(pageRect), nullptr); }
    Point centre(ui::View& v) const {
        const Rect r = v.convertRectToView(v.bounds(), nullptr);
        return {r.midX(), r.midY()};
    }
    RichTextEditorViewController* editorScreen() const {
        auto* navigation = dynamic_cast<ui::NavigationController*>(reader->presentedViewController());
        return navigation ? dynamic_cast<RichTextEditorViewController*>(navigation->viewControllers().front().get()) : nullptr;
    }
    // The height of the blue run as the window draws the page, once its drawing has settled.
    int drawnBlue() {
        EXPECT_TRUE(turnUntil([&] { return !view()->isRenderingInBackground(); }, 10));
        runFor(0.5);
        return apptest::blueHeight(*sdl, onScreen(kBox));
    }
    // Selects the box with a click, opens the rich-text editor with the toolbar's edit button,
    // runs `edit` in it and closes it with its Done button.
    void editAndDone(const std::function<void()>& edit) {
        const Rect r = onScreen(kBox);
        click({r.minX() + 20, r.minY() + 20});
        ASSERT_TRUE(turnUntil([&] { return dynamic_cast<ZELFreeTextAnnotationEditor*>(reader->activeAnnotationEditor()); }, 5));
        ui::MenuController::sharedMenuController().setMenuVisible(false, false);
        auto* toolbar = dynamic_cast<ZELAnnotToolbarController*>(reader->activeAnnotationEditor()->annotPropertiesToolbar());
        ASSERT_TRUE(toolbar);
        ui::View* button = toolbar->findToolbarButtonWithTag(ZELAnnotToolbarTagEditText);
        ASSERT_TRUE(button);
        ASSERT_TRUE(turnUntilHittable(*button, centre(*button)));
        click(centre(*button));
        ASSERT_TRUE(turnUntil([&] {
            auto* screen = editorScreen();
            return screen && screen->webView() && screen->webView()->hasText() && screen->webView()->isFirstResponder();
        }, 5));
        edit();
        ui::BarButtonItem* done = nullptr;
        for (const auto& item : editorScreen()->navigationItem().rightBarButtonItems())
            if (item->title() == "Done") done = item.get();
        ASSERT_TRUE(done);
        ASSERT_TRUE(turnUntilHittable(done->view(), centre(done->view()), 10));
        click(centre(done->view()));
        ASSERT_TRUE(turnUntil([&] { return !reader->presentedViewController() && !reader->activeAnnotationEditor(); }, 10));
    }
    void type(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(sdl->sdlWindow());
        std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
        sdltest::push(e);
        runFor(0.2);
    }

    ZELDocumentController* reader = nullptr;
};

// Done without an edit leaves the rich text as the file had it; three edits each keep the run's
// size and colour and both paragraphs, and the window draws the run at the same size every time.
TEST_F(FreeTextRichTextWindow, DoneKeepsSizesColoursAndParagraphsThroughRepeatedEdits) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(richText(), kRichText);
    const int blue = drawnBlue();
    ASSERT_GT(blue, 10);

    ASSERT_NO_FATAL_FAILURE(editAndDone([] {}));
    EXPECT_EQ(richText(), kRichText);
    EXPECT_NEAR(drawnBlue(), blue, 1);

    std::string typed;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_NO_FATAL_FAILURE(editAndDone([&] {
            sdltest::pushKey(*sdl, SDLK_END, KMOD_NONE);
            runFor(0.2);
            type("!");
        }));
        typed += "!";
        EXPECT_EQ(richText(), kBody + kParagraph + "Body <span style=\"color:#0000FF;font-size:18pt;\">BIG</span></p>" +
                                  kParagraph + "Second" + typed + "</p></body>");
        EXPECT_NEAR(drawnBlue(), blue, 1);
    }
    const std::string* contents = foundation::textOf(box()->objectForKey("Contents"));
    ASSERT_TRUE(contents);
    EXPECT_EQ(*contents, "Body BIG\nSecond!!!");

    // The export carries the same rich text.
    const std::string out = testsupport::makeTempDirectory("export") + "/rich.pdf";
    ASSERT_TRUE(reader->document()->saveAs(out, false));
    std::string dump;
    if (FILE* pipe = popen(("qpdf --qdf --object-streams=disable " + out + " -").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) dump.append(buffer, n);
        pclose(pipe);
    }
    EXPECT_NE(dump.find(kParagraph + "Body <span style=\"color:#0000FF;font-size:18pt;\">BIG</span></p>" + kParagraph +
                        "Second!!!</p></body>"),
              std::string::npos);
}

}  // namespace
