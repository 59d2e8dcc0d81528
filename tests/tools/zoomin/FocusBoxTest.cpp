// The focus box's moves along lines and pages on a page of 600 x 800 points, and the box view's
// drag and pinch limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "app/settings/UserDefaultsKeys.h"
#include "pageview/ZELScrollView.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/zoomin/ZELFocusBoxNavigation.h"
#include "tools/zoomin/ZELZoomInManager.h"
#include "tools/zoomin/ZELFocusedView.h"

namespace {

using focusnav::Move;
using graphics::Rect;

const graphics::Size kPage{600, 800};
const Rect kBox{100, 200, 128, 42};

struct Case {
    const char* name;
    focusnav::Step (*move)(const focusnav::Line&, float);
    Rect box;
    bool rtl;
    float argument;  // ink offset or ink step, or the written point's x for auto-advance
    Move expected;
    Rect expectedBox;
};

focusnav::Step down(const focusnav::Line& l, float) { return focusnav::lineDown(l); }
focusnav::Step up(const focusnav::Line& l, float) { return focusnav::lineUp(l); }
focusnav::Step advance(const focusnav::Line& l, float x) { return focusnav::autoAdvance(l, {x, l.box.midY()}); }

TEST(FocusBoxNavigation, MovesAlongLinesAndPagesInBothWritingDirections) {
    const std::vector<Case> cases = {
        // Forward: 0.9 of the width without ink, onto the ink (minus 5 page points) with it.
        {"forward, nothing written", focusnav::forward, kBox, false, -1, Move::SetBox, {215, 200, 128, 42}},
        {"forward, ink 60 in", focusnav::forward, kBox, false, 60, Move::SetBox, {160, 200, 128, 42}},
        {"forward, ink beyond the box", focusnav::forward, kBox, false, 200, Move::SetBox, {215, 200, 128, 42}},
        {"forward, crossing the edge stops at it", focusnav::forward, {450, 200, 128, 42}, false, -1, Move::SetBox,
         {472, 200, 128, 42}},
        {"forward at the edge: next line", focusnav::forward, {472, 200, 128, 42}, false, -1, Move::LineDown, {}},
        {"forward at the edge, rtl: line up", focusnav::forward, {472, 200, 128, 42}, true, -1, Move::LineUp, {}},
        // Back: a full width without ink, the right edge onto the leftmost ink with it.
        {"back, nothing written", focusnav::back, kBox, false, -1, Move::SetBox, {0, 200, 128, 42}},
        {"back, ink 30 in", focusnav::back, {300, 200, 128, 42}, false, 30, Move::SetBox, {202, 200, 128, 42}},
        {"back past the left edge: line up", focusnav::back, {40, 200, 128, 42}, false, -1, Move::LineUp, {}},
        {"back past the left edge, rtl: next line", focusnav::back, {40, 200, 128, 42}, true, -1, Move::LineDown, {}},
        // Lines.
        {"down starts the next line at the left", down, kBox, false, 0, Move::SetBoxScroll, {0, 242, 128, 42}},
        {"down, rtl, starts at the right", down, kBox, true, 0, Move::SetBoxScroll, {472, 242, 128, 42}},
        {"down 30 above the bottom rests on it", down, {100, 728, 128, 42}, false, 0, Move::SetBoxScroll,
         {0, 758, 128, 42}},
        {"down on the bottom: next page", down, {0, 758, 128, 42}, false, 0, Move::NextPage, {}},
        {"down 5 above the bottom: next page", down, {0, 753, 128, 42}, false, 0, Move::NextPage, {}},
        {"up goes to the line's right end", up, kBox, false, 0, Move::SetBoxScroll, {472, 158, 128, 42}},
        {"up, rtl, goes to the left end", up, kBox, true, 0, Move::SetBoxScroll, {0, 158, 128, 42}},
        {"up 20 below the top rests on it", up, {100, 20, 128, 42}, false, 0, Move::SetBoxScroll, {472, 0, 128, 42}},
        {"up at the top: previous page", up, {100, 4, 128, 42}, false, 0, Move::PreviousPage, {}},
        // Auto-advance: 15 points before the written point, or the next line near the edge.
        {"advance", advance, kBox, false, 220, Move::SetBox, {205, 200, 128, 42}},
        {"advance near the right edge: next line", advance, kBox, false, 500, Move::LineDown, {}},
        {"advance, rtl", advance, {400, 200, 128, 42}, true, 410, Move::SetBox, {297, 200, 128, 42}},
        {"advance, rtl, near the left edge: next line", advance, kBox, true, 100, Move::LineDown, {}},
    };
    for (const Case& c : cases) {
        const focusnav::Step step = c.move({c.box, kPage, c.rtl}, c.argument);
        EXPECT_EQ(step.move, c.expected) << c.name;
        if (c.expected == Move::SetBox || c.expected == Move::SetBoxScroll) {
            EXPECT_EQ(step.box, c.expectedBox) << c.name << ": " << graphics::toString(step.box);
        }
    }
}

struct Recorder : ZELFocusedViewDelegate {
    std::vector<std::string> log;
    void focusedViewWillChangeFocusRect(ZELFocusedView&) override { log.push_back("will"); }
    void focusedViewDidChangeFocusRect(ZELFocusedView&, Rect r) override { log.push_back(graphics::toString(r)); }
    void focusedViewDidFinishChangeFocusRect(ZELFocusedView&) override { log.push_back("done"); }
};

TEST(FocusedView, DragStaysOnThePageAndStartsOnlyNearTheBox) {
    ZELFocusedView view({0, 0, 600, 800});
    Recorder recorder;
    view.setDelegate(&recorder);
    view.setFocusRect({500, 10, 128, 42});  // set directly, not reported
    view.onDragging(ui::GestureRecognizerState::Began, {});
    view.onDragging(ui::GestureRecognizerState::Changed, {100, -50});
    view.onDragging(ui::GestureRecognizerState::Changed, {5, 0});  // still against the edge: nothing
    view.onDragging(ui::GestureRecognizerState::Ended, {});
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"will", "{{472, 0}, {128, 42}}", "done"}));

}

TEST(FocusedView, ADragBeginsWithinTenPointsOfTheBoxOnly) {
    ui::HeadlessHost::useManualClock();
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    ui::HeadlessHost input(window);
    auto view = std::make_shared<ZELFocusedView>(Rect(0, 0, 600, 800));
    window->addSubview(view);
    view->setFocusRect({100, 100, 128, 42});
    input.drag({95, 145}, {195, 145});  // 5 points left of and below the box
    EXPECT_EQ(view->focusRect(), (Rect{200, 100, 128, 42}));
    input.drag({185, 100}, {285, 100});  // 15 points away: the page's touch
    EXPECT_EQ(view->focusRect(), (Rect{200, 100, 128, 42}));
    foundation::RunLoop::main().setManualClock(false);
}

TEST(FocusedView, PinchStopsAtTheHeightLimitsAndABoxClampedThereCanStillBePinched) {
    ZELFocusedView view({0, 0, 600, 800});
    Recorder recorder;
    view.setDelegate(&recorder);
    // A 768 x 250 pad: magnification 10 and 3.
    view.setMinHeight(25);
    view.setMaxHeight(250.0f / 3);
    view.setFocusRect({10, 10, 128, 250.0f / 6});
    view.onZooming(ui::GestureRecognizerState::Began, 1);
    view.onZooming(ui::GestureRecognizerState::Changed, 4);
    EXPECT_FLOAT_EQ(view.focusRect().height(), 250.0f / 3);
    EXPECT_FLOAT_EQ(view.focusRect().width(), 256);
    EXPECT_EQ(view.focusRect().origin, (graphics::Point{10, 10}));
    // The clamped height went through float arithmetic; the pinch may still begin.
    view.setFocusRect({10, 10, 256, 250.0f / 3 + 0.000015f});
    EXPECT_TRUE(view.gestureRecognizerShouldBegin(*view.pinchGesture()));
    view.onZooming(ui::GestureRecognizerState::Changed, 0.1f);
    EXPECT_FLOAT_EQ(view.focusRect().height(), 25);
    view.onZooming(ui::GestureRecognizerState::Ended, 1);
    EXPECT_EQ(recorder.log.back(), "done");
    // Set outside the limits directly: no pinch.
    view.setFocusRect({10, 10, 300, 100});
    EXPECT_FALSE(view.gestureRecognizerShouldBegin(*view.pinchGesture()));
    view.setFocusRect({10, 10, 30, 10});
    EXPECT_FALSE(view.gestureRecognizerShouldBegin(*view.pinchGesture()));
}

}  // namespace

namespace {

// A screen with a canvas and no ink editor.
struct Desk : ZELZoomInDocumentController {
    std::shared_ptr<ui::View> root = std::make_shared<ui::View>(Rect(0, 0, 768, 1004));
    std::shared_ptr<ZELScrollView> canvas = std::make_shared<ZELScrollView>(Rect(0, 0, 768, 1004));
    ui::View& zoomInView() override { return *root; }
    ZELScrollView* zoomInCanvas() override { return canvas.get(); }
    ZELAnnotationEditor* zoomInActiveEditor() override { return nullptr; }
    ZELPDFPageView* zoomInMostVisiblePageView() override { return nullptr; }
    ZELPDFPageView* zoomInPageViewForPageNumber(int) override { return nullptr; }
    ZELPDFPageView* zoomInPageViewAtPoint(graphics::Point) override { return nullptr; }
    ZELEditorPageView* zoomInEditorPageView(ZELPDFPageView&) override { return nullptr; }
    void zoomInGotoPage(int, bool) override {}
    int zoomInPageTurningType() const override { return 1; }
    void zoomInSetKeepPageViewState(bool) override {}
    void zoomInShowToast(const std::string&) override {}
};

TEST(ZoomInManager, WithoutAnInkEditorThePadButtonChangesNothing) {
    Desk desk;
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZoomInMode);
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kPalmRestHeight);
    ZELZoomInManager manager(desk);
    manager.showZoomInToolbar();
    manager.doShowZoomInkView();
    EXPECT_FALSE(manager.zoomView());
    EXPECT_FALSE(manager.focusView());
    EXPECT_TRUE(desk.canvas->isScrollEnabled());
    EXPECT_FALSE(desk.canvas->isLockZoom());
    // Palm rest: 200 the first time, then remembered.
    manager.doTuneOnOffPalmRest();
    EXPECT_FLOAT_EQ(manager.palmRestHeight(), 200);
    manager.onHandleDragging(-50, true);  // dragged up by 50: a longer palm rest
    EXPECT_FLOAT_EQ(manager.palmRestHeight(), 250);
    manager.doTuneOnOffPalmRest();
    EXPECT_FLOAT_EQ(manager.palmRestHeight(), 0);
    manager.doTuneOnOffPalmRest();
    EXPECT_FLOAT_EQ(manager.palmRestHeight(), 250);
    // Never higher than the limit without a pad (896 - 250 in portrait).
    manager.onHandleDragging(-900, true);
    EXPECT_FLOAT_EQ(manager.zoomToolbar()->frame().minY(), 1004 - 646);
    manager.removeZoomInToolbar();
    EXPECT_FLOAT_EQ(foundation::UserDefaults::standardUserDefaults().floatForKey(settings::kPalmRestHeight),
                    646 - 55);
}

}  // namespace
