// Zoom-in writing on an open library document: the pen tool's writing pad opened at a point of
// a text page, three words written through the pad with auto-advance, then the next line and
// the next page; left to right in continuous scrolling, right to left in page turning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "editing/ZELInkAnnotationEditor.h"
#include "editing/values/NumberReading.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/HeadlessHost.h"
#include "support/TestSupport.h"
#include "tools/zoomin/ZELZoomInManager.h"
#include "viewer/document/ReaderTestSupport.h"
#include "viewer/document/ZELDocumentHostController.h"

namespace {

using graphics::Point;
using graphics::Rect;

struct Mode {
    bool rtl;
    int pageTurning;  // setting: 0 continuous, 1 vertical paging
};

class ZoomInReader : public readertest::ReaderWindowTest {
protected:
    void SetUp() override {
        unsetenv("LUMORA_CLOUD");
        setUpHomeAndWindow(testsupport::makeTempDirectory("home"));
        for (const char* key : {settings::kPalmRestHeight, settings::kZoomInMode, settings::kAutoAdvanceWidth})
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
    }
    void open(Mode mode) {
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.setBool(mode.rtl, settings::kZELUseRTLWriting);
        d.setInteger(mode.pageTurning, settings::kZELSettingPageTurning);
        host = readertest::openWithManualClock(*root, importPDF(testpdf::numberedPages(3), "Writing"));
        ASSERT_TRUE(host);
    }
    void TearDown() override {
        foundation::RunLoop::main().setManualClock(false);
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.removeObjectForKey(settings::kZELUseRTLWriting);
        d.removeObjectForKey(settings::kZELSettingPageTurning);
        if (host) host->setDelegate(nullptr), host->done();
        host.reset();
        dismissAlertsAndSettle(0.2);
        closeWindow();
    }
    ZELDocumentController& reader() { return *host->reader(); }
    Point inWindow(ui::View& view, Point p) { return view.convertPointToView(p, window.get()); }
    std::shared_ptr<ZELDocumentHostController> host;
};

class ZoomInWriting : public ZoomInReader, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        ZoomInReader::SetUp();
        open(GetParam());
    }
};

std::vector<float> numbers(const foundation::ObjectPtr& value) {
    std::vector<float> out;
    if (auto a = foundation::cast<foundation::Array>(value))
        for (size_t i = 0; i < a->count(); ++i) out.push_back(values_detail::floatAt(*a, i));
    return out;
}

TEST_P(ZoomInWriting, ThreeWordsAdvanceTheBoxThenTheNextLineAndTheNextPage) {
    const bool rtl = GetParam().rtl;
    ZELPDFPageView* first = reader().pageViewForPageNumber(0);
    ASSERT_TRUE(first);
    // At the start of the line "Page 1" (at the line's right end in right-to-left writing).
    reader().startZoomInWritingAtPoint({rtl ? 540.0f : 72.0f, 710}, *first);
    ui::HeadlessHost::advance(0.3);
    ZELZoomInManager* manager = reader().zoomInManager();
    ASSERT_TRUE(manager && manager->zoomView() && manager->focusView());
    ZELInkAnnotationEditor* ink = manager->inkEditor();
    ASSERT_TRUE(ink && ink->isZoomMode());
    const Rect rootBounds = reader().view()->bounds();
    EXPECT_EQ(manager->zoomView()->frame(), Rect(0, rootBounds.maxY() - 250, rootBounds.width(), 250));
    if (!rtl) {
        EXPECT_NEAR(manager->focusPoint().x, 72, 0.01);
    }
    ZELScrollView& locked = GetParam().pageTurning == 0 ? *reader().canvas() : *first;
    EXPECT_TRUE(locked.isLockZoom());

    const float padWidth = manager->zoomView()->bounds().width();
    const float y0 = manager->focusView()->focusRect().minY();
    std::vector<Point> starts;
    for (int word = 0; word < 3; ++word) {
        ZELZoomedView* pad = manager->zoomView();
        const Rect before = manager->focusView()->focusRect();
        // From the pad's middle into the margin at the line's end.
        const Point from = rtl ? Point{padWidth * 0.55f, 150} : Point{padWidth * 0.45f, 150};
        const Point to = rtl ? Point{40, 130} : Point{padWidth - 40, 130};
        starts.push_back(pad->convertToPagePoint(from));
        const Point end = pad->convertToPagePoint(to);
        input->drag(inWindow(*pad, from), inWindow(*pad, to), 0.5, 10);
        EXPECT_TRUE(pad->hasPendingAutoAdvance()) << word;
        ui::HeadlessHost::advance(0.7);
        const Rect after = manager->focusView()->focusRect();
        EXPECT_EQ(after.minY(), before.minY()) << word;
        EXPECT_TRUE(rtl ? after.minX() < before.minX() : after.minX() > before.minX()) << word;
        // The box starts again 15 box points before the word's end.
        const Point shown = manager->zoomView()->tileCTM().apply(end);
        EXPECT_NEAR(shown.x, rtl ? padWidth - 15 * manager->scale() : 15 * manager->scale(), 2) << word;
    }
    // Three strokes on the page, each starting under the pad point where the finger went down.
    const auto strokes = ink->strokeList();
    ASSERT_TRUE(strokes);
    ASSERT_EQ(strokes->count(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto points = numbers(strokes->objectAtIndex(i));
        ASSERT_GE(points.size(), 4u);
        EXPECT_NEAR(points[0], starts[i].x, 0.5) << i;
        EXPECT_NEAR(points[1], starts[i].y, 0.5) << i;
    }

    // The next line starts at the line's beginning, one box lower.
    const Rect line = manager->focusView()->focusRect();
    manager->doGoDown();
    const Rect next = manager->focusView()->focusRect();
    EXPECT_NEAR(next.minY(), line.maxY(), 1);
    EXPECT_NEAR(line.minY(), y0, 0.01);
    if (rtl) EXPECT_NEAR(next.maxX(), manager->focusView()->bounds().width(), 1);
    else EXPECT_EQ(next.minX(), 0);

    // Down the page until it turns: the box opens at the top of the next page, at the line's start.
    for (int i = 0; i < 60 && manager->pageView() == first; ++i) manager->doGoDown();
    ui::HeadlessHost::advance(0.3);
    ASSERT_TRUE(manager->pageView() && manager->pageView()->pageNumber() == 1);
    ASSERT_TRUE(manager->focusView() && manager->zoomView());
    const Rect top = manager->focusView()->focusRect();
    const float zoom = manager->pageView()->realZoom();
    EXPECT_NEAR(top.minY(), 20 * zoom, 1.5);
    if (rtl) EXPECT_NEAR(top.maxX(), manager->focusView()->bounds().width() - 2 * zoom, 1.5);
    else EXPECT_NEAR(top.minX(), 2 * zoom, 1.5);
    EXPECT_EQ(ink->page()->pageNumber(), 1);
    if (GetParam().pageTurning != 0) {
        EXPECT_FALSE(first->isLockZoom());
        EXPECT_TRUE(manager->pageView()->isLockZoom());
    }
    // The words went onto the first page as one Ink annotation.
    int inks = 0;
    for (const auto& a : first->page()->annotations())
        if (a->type() == ZELPDFAnnotationTypeInk && numbers(a->objectForKey("Rect")).size() == 4) ++inks;
    EXPECT_EQ(inks, 1);

    // Leaving ink editing keeps the pad's state for the next time.
    ink->doDone();
    ui::HeadlessHost::advance(0.3);
    EXPECT_FALSE(reader().zoomInManager());
    EXPECT_TRUE(foundation::UserDefaults::standardUserDefaults().boolForKey(settings::kZoomInMode));
}

TEST_F(ZoomInReader, TheStoredPalmRestAndPadComeBackWithThePen) {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    d.setFloat(150, settings::kPalmRestHeight);
    d.setBool(false, settings::kZoomInMode);
    open({false, 1});
    reader().toolBarDidCallActionAtIndex(3);
    ui::HeadlessHost::advance(0.3);
    ZELZoomInManager* manager = reader().zoomInManager();
    ASSERT_TRUE(manager);
    const float bottom = reader().view()->bounds().maxY();
    EXPECT_FALSE(manager->zoomView());
    EXPECT_FLOAT_EQ(manager->palmRestHeight(), 150);
    EXPECT_FLOAT_EQ(manager->zoomToolbar()->frame().maxY(), bottom - 150);
    EXPECT_FLOAT_EQ(manager->zoomToolbar()->frame().width(), 165);  // collapsed: pad, palm rest and handle
    EXPECT_TRUE(manager->toolbarButton(ZELZoomInManager::GoLeft)->isHidden());

    // The pad button: the pad opens above the palm rest, and leaving ink keeps it open next time.
    manager->doShowZoomInkView();
    ui::HeadlessHost::advance(0.3);
    ASSERT_TRUE(manager->zoomView());
    EXPECT_FLOAT_EQ(manager->zoomView()->frame().maxY(), bottom - 150);
    EXPECT_FLOAT_EQ(manager->zoomToolbar()->frame().width(), 390);
    EXPECT_TRUE(reader().pageViewForPageNumber(0)->isLockZoom());
    reader().activeAnnotationEditor()->doDone();
    ui::HeadlessHost::advance(0.3);
    EXPECT_TRUE(d.boolForKey(settings::kZoomInMode));
    EXPECT_FLOAT_EQ(d.floatForKey(settings::kPalmRestHeight), 150);
    EXPECT_FALSE(reader().pageViewForPageNumber(0)->isLockZoom());

    // Stored open: the next pen opens the pad at once.
    reader().toolBarDidCallActionAtIndex(3);
    ui::HeadlessHost::advance(0.3);
    ASSERT_TRUE(reader().zoomInManager());
    EXPECT_TRUE(reader().zoomInManager()->zoomView());
}

TEST_F(ZoomInReader, ThePadForwardsStrokeEndsAtOnceThrottlesMovesAndDropsStaleRenders) {
    open({false, 0});
    ZELPDFPageView* page = reader().pageViewForPageNumber(0);
    reader().startZoomInWritingAtPoint({72, 710}, *page);
    ui::HeadlessHost::advance(0.3);
    ZELZoomInManager* manager = reader().zoomInManager();
    ASSERT_TRUE(manager && manager->zoomView());
    ZELZoomedView* pad = manager->zoomView();
    using S = ui::GestureRecognizerState;
    auto count = [&] { return manager->inkEditor()->strokeList() ? numbers(manager->inkEditor()->strokeList()->lastObject()).size() : 0u; };
    pad->onDragging(S::Began, {100, 100}, {}, {});
    ui::HeadlessHost::advance(0.01);
    pad->onDragging(S::Changed, {120, 100}, {}, {});  // within 0.03 s: dropped
    ui::HeadlessHost::advance(0.04);
    pad->onDragging(S::Changed, {140, 100}, {}, {});
    ui::HeadlessHost::advance(0.04);
    pad->onDragging(S::Changed, {160, 100}, {}, {});
    EXPECT_EQ(count(), 6u);  // the first point and the two later moves
    ui::HeadlessHost::advance(0.005);
    pad->onDragging(S::Ended, {180, 100}, {}, {});  // the end is never throttled
    EXPECT_EQ(count(), 8u);
    EXPECT_FALSE(pad->hasPendingAutoAdvance());  // not in the margin
    // The toolbar's undo and redo step the editor's strokes and follow what is left.
    auto* undo = manager->toolbarButton(ZELZoomInManager::Undo);
    auto* redo = manager->toolbarButton(ZELZoomInManager::Redo);
    EXPECT_TRUE(undo->isEnabled());
    manager->doUndo();
    const auto left = manager->inkEditor()->strokeList();
    EXPECT_EQ(left ? left->count() : 0u, 0u);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    manager->doRedo();
    EXPECT_EQ(count(), 8u);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    // A render started for an older viewport never shows.
    testsupport::spinMainRunLoopUntil([&] { return pad->rendersShown() > 0; }, 10);
    const int shown = pad->rendersShown();
    pad->refreshView();
    pad->setViewPort(manager->tileRect().offset(5, 0));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
    EXPECT_EQ(pad->rendersShown(), shown);
    pad->refreshView();
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return pad->rendersShown() == shown + 1; }, 10));
    // A pad closed while its render is queued is left alone by it.
    pad->refreshView();
    manager->doShowZoomInkView();
    ui::HeadlessHost::advance(0.3);
    EXPECT_FALSE(manager->zoomView());
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Directions, ZoomInWriting, ::testing::Values(Mode{false, 0}, Mode{true, 1}),
                         [](const auto& info) { return std::string(info.param.rtl ? "RightToLeftPaged" : "LeftToRightContinuous"); });

}  // namespace

// The toolbar's arrows with nothing written: back a whole box width, forward 0.9 of it.
TEST_F(ZoomInReader, TheArrowsWithNothingWrittenStepAWidthBackAndNineTenthsForward) {
    open({false, 0});
    ZELPDFPageView* page = reader().pageViewForPageNumber(0);
    ASSERT_TRUE(page);
    struct Case {
        int button;
        float widths;  // the box's move, in box widths
    };
    for (const Case c : {Case{ZELZoomInManager::GoLeft, -1.0f}, Case{ZELZoomInManager::GoRight, 0.9f}}) {
        SCOPED_TRACE(c.button);
        reader().startZoomInWritingAtPoint({300, 500}, *page);
        ui::HeadlessHost::advance(0.3);
        ZELZoomInManager* manager = reader().zoomInManager();
        ASSERT_TRUE(manager && manager->focusView());
        const Rect before = manager->focusView()->focusRect();
        ui::Button* arrow = manager->toolbarButton(c.button);
        ASSERT_TRUE(arrow && !arrow->isHidden());
        input->tap(inWindow(*arrow, {arrow->bounds().midX(), arrow->bounds().midY()}));
        ui::HeadlessHost::advance(0.3);
        const Rect after = manager->focusView()->focusRect();
        // On whole points, one line and one size.
        EXPECT_EQ(after.minY(), std::floor(before.minY()));
        EXPECT_EQ(after.size, before.size);
        EXPECT_EQ(after.minX(), std::floor(before.minX() + c.widths * before.width()));
    }
}
