// Typing free-text boxes and callouts in a reader, in each page mode, at zoom 1 and pinched in:
// a tap on the text being typed moves the caret, a tap outside keeps the box and starts the
// next at the tap, and Done keeps what was typed; the page, the undo history and the export
// hold every box with its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELFreeTextAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/TextView.h"
#include "support/TestSupport.h"
#include "viewer/document/ReaderTestSupport.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentHostController.h"
#include "viewer/document/ZELRightToolBarView.h"

namespace {

using graphics::Point;
using graphics::Rect;

struct Mode {
    int pageTurning;  // setting: 0 continuous, 1 vertical paging, 3 horizontal paging
    bool pinched;     // zoomed in by a pinch before the tool is chosen
};

class TypingReader : public readertest::ReaderWindowTest {
protected:
    // A one-page document open in a reader with the page mode's setting.
    void open(int pageTurning) {
        unsetenv("LUMORA_CLOUD");
        setUpHomeAndWindow(testsupport::makeTempDirectory("home"));
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.setInteger(pageTurning, settings::kZELSettingPageTurning);
        for (const char* key : {settings::kZELFreeTextLastFontSize, settings::kZELCalloutLastFontSize})
            d.removeObjectForKey(key);
        host = readertest::openWithManualClock(*root, importPDF(testpdf::numberedPages(1), "Typed"));
        ASSERT_TRUE(host);
    }
    void TearDown() override {
        foundation::RunLoop::main().setManualClock(false);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELSettingPageTurning);
        if (host) host->setDelegate(nullptr), host->done();
        host.reset();
        dismissAlertsAndSettle(0.2);
        closeWindow();
    }
    ZELDocumentController& reader() { return *host->reader(); }
    ZELPDFPageView& pageView() { return *reader().currentPageView(); }
    // A point of the page (user space) in the window.
    Point onScreen(Point pagePoint) {
        const Rect r = pageView().convertRectToView(pageView().convertPageRectToScreenRect(Rect(pagePoint, {0, 0})),
                                                    window.get());
        return {r.midX(), r.midY()};
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const auto& a : pageView().page()->annotations())
            if (const std::string* s = foundation::textOf(a->objectForKey("Contents"))) out.push_back(*s);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::shared_ptr<ZELDocumentHostController> host;
};

class FreeTextReader : public TypingReader, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override { open(GetParam().pageTurning); }
};

TEST_P(FreeTextReader, TapsOnAndOffTheTypedBoxKeepEveryWord) {
    if (GetParam().pinched) {
        const float before = onScreen({300, 400}).x - onScreen({200, 400}).x;
        const Rect page = pageView().convertRectToView(pageView().bounds(), window.get());
        input->pinch({page.midX(), page.midY()}, 100, 200);
        ui::HeadlessHost::advance(1);
        ASSERT_GT(onScreen({300, 400}).x - onScreen({200, 400}).x, 1.5f * before);
    }
    std::vector<std::string> kept;
    for (const int tool : {ZELAnnotationToolTagFreeText, ZELAnnotationToolTagCallout}) {
        SCOPED_TRACE(tool == ZELAnnotationToolTagFreeText ? "free text" : "callout");
        const float y = tool == ZELAnnotationToolTagFreeText ? 520 : 420;
        reader().toolBarDidCallActionAtIndex(tool);
        auto* editor = dynamic_cast<ZELFreeTextAnnotationEditor*>(reader().activeAnnotationEditor());
        ASSERT_TRUE(editor);
        input->tap(onScreen({200, y}));
        ASSERT_TRUE(editor->textView());
        const auto first = editor->annotation();
        ASSERT_TRUE(input->typeText("some more"));
        ui::HeadlessHost::advance(0.5);  // the keyboard is up and the box scrolled above it

        // A tap before "more" puts the caret there; typing goes on in the same box.
        ui::TextView& text = *editor->textView();
        text.setSelectedRange({5, 0});
        const Rect caret = text.caretRect();
        text.setSelectedRange({9, 0});
        input->tap(text.convertPointToView({caret.minX(), caret.midY()}, window.get()));
        ASSERT_EQ(editor->textView(), &text);
        EXPECT_EQ(editor->annotation(), first);
        EXPECT_EQ(text.selectedRange(), (ui::Range{5, 0}));
        ASSERT_TRUE(input->typeText("new "));
        EXPECT_EQ(text.text(), "some new more");

        // A tap below keeps the box on the page and starts the next one there.
        input->tap(onScreen({200, y - 70}));
        const auto second = editor->annotation();
        ASSERT_NE(second, first);
        ASSERT_TRUE(editor->textView());
        kept.push_back("some new more");
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(texts(), kept);
        ASSERT_TRUE(input->typeText(tool == ZELAnnotationToolTagFreeText ? "ocean" : "waves"));
        // Done keeps it; the empty box a last tap (above it) started leaves nothing.
        input->tap(onScreen({200, y - 40}));
        editor->doDone();
        ui::HeadlessHost::advance(0.5);
        kept.push_back(tool == ZELAnnotationToolTagFreeText ? "ocean" : "waves");
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(texts(), kept);
    }

    // Undo takes the last box away, redo brings it back; the export holds every box's text.
    reader().rightToolBar()->undoAction();
    EXPECT_EQ(texts(), (std::vector<std::string>{"ocean", "some new more", "some new more"}));
    reader().rightToolBar()->redoAction();
    EXPECT_EQ(texts(), kept);
    const std::string out = testsupport::makeTempDirectory("out") + "/typed.pdf";
    ASSERT_TRUE(reader().document()->saveAs(out, false));
    const std::string dump = testsupport::commandOutput("qpdf --qdf --object-streams=disable " + out + " -");
    for (const std::string& words : kept) EXPECT_NE(dump.find("/Contents (" + words + ")"), std::string::npos) << words;
}

const Mode kModes[] = {{0, false}, {1, false}, {3, false}, {0, true}, {1, true}, {3, true}};

std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
    const char* names[] = {"Continuous", "VerticalPaging", "", "HorizontalPaging"};
    return std::string(names[info.param.pageTurning]) + (info.param.pinched ? "Pinched" : "");
}

INSTANTIATE_TEST_SUITE_P(Modes, FreeTextReader, ::testing::ValuesIn(kModes), modeName);

// The free-text editor's font list, open when the window turns, closes; the Font button, in the
// window still, opens it again inside the window, and typing goes on.
TEST_F(TypingReader, TheFontListClosesOnATurn) {
    ASSERT_NO_FATAL_FAILURE(open(0));
    reader().toolBarDidCallActionAtIndex(ZELAnnotationToolTagFreeText);
    auto* editor = dynamic_cast<ZELFreeTextAnnotationEditor*>(reader().activeAnnotationEditor());
    ASSERT_TRUE(editor);
    input->tap(onScreen({200, 520}));
    ASSERT_TRUE(input->typeText("some"));
    ui::HeadlessHost::advance(0.5);
    auto tapFont = [&] {
        ui::View& font = editor->stylingBar()->items().at(1)->view();
        const Rect button = font.convertRectToView(font.bounds(), window.get());
        EXPECT_TRUE(window->bounds().contains(button)) << graphics::toString(button);
        input->tap({button.midX(), button.midY()});
        ui::HeadlessHost::advance(0.5);
        return editor->popoverController() ? editor->popoverController()->contentViewController() : nullptr;
    };
    ui::ViewController* list = tapFont();
    ASSERT_TRUE(list);
    const auto listView = list->view()->shared_from_this();
    ASSERT_TRUE(listView->window());

    ui::Application::sharedApplication().setDeviceOrientation(ui::DeviceOrientation::LandscapeLeft, true);
    ui::HeadlessHost::advance(1);
    ASSERT_NE(ui::Application::sharedApplication().statusBarOrientation(), ui::InterfaceOrientation::Portrait);
    EXPECT_FALSE(editor->popoverController());
    EXPECT_FALSE(listView->window());

    list = tapFont();
    ASSERT_TRUE(list);
    const Rect shown = list->view()->convertRectToView(list->view()->bounds(), window.get());
    EXPECT_TRUE(window->bounds().contains(shown)) << graphics::toString(shown);
    editor->popoverController()->dismissPopoverAnimated(false);
    ASSERT_TRUE(input->typeText(" more"));
    EXPECT_EQ(editor->textView()->text(), "some more");
}

}  // namespace
