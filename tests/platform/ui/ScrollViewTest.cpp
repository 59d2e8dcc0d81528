#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/Event.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::Point;
using graphics::Rect;
using graphics::Size;

namespace {

// Records the delegate calls by name and hands out the zoom view.
struct RecordingDelegate : ui::ScrollViewDelegate {
    uitest::Log log;
    ui::View* zoom = nullptr;
    float endScale = 0;
    Point endVelocity, proposedTarget;
    std::optional<Point> steer;  // the target offset to answer, if any
    void scrollViewDidScroll(ui::ScrollView&) override { note("scroll"); }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { log.add("willBeginDragging"); }
    void scrollViewWillEndDragging(ui::ScrollView&, Point velocity, Point* target) override {
        log.add("willEndDragging");
        endVelocity = velocity;
        proposedTarget = *target;
        if (steer) *target = *steer;
    }
    void scrollViewDidEndDragging(ui::ScrollView&, bool d) override {
        log.add(d ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ui::ScrollView&) override { log.add("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { log.add("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override { log.add("didEndScrollingAnimation"); }
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return zoom; }
    void scrollViewWillBeginZooming(ui::ScrollView&, ui::View*) override { log.add("willBeginZooming"); }
    void scrollViewDidZoom(ui::ScrollView&) override { note("zoom"); }
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, float scale) override {
        endScale = scale;
        log.add("didEndZooming");
    }
    void scrollViewDidScrollToTop(ui::ScrollView&) override { log.add("didScrollToTop"); }
    // Runs of the same repeated call count once.
    void note(const std::string& s) {
        if (log.entries.empty() || log.entries.back() != s) log.add(s);
    }
};

class ScrollViewTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        scroll = std::make_shared<ui::ScrollView>(Rect(0, 0, 400, 400));
        content = std::make_shared<ui::View>(Rect(0, 0, 400, 1200));
        scroll->addSubview(content);
        scroll->setContentSize({400, 1200});
        scroll->setDelegate(&delegate);
        window->addSubview(scroll);
    }
    void makeZoomable(Size size, float maxZoom) {
        content->setFrame(Rect(0, 0, size.width, size.height));
        scroll->setContentSize(size);
        scroll->setMaximumZoomScale(maxZoom);
        delegate.zoom = content.get();
    }
    std::vector<std::string>& calls() { return delegate.log.entries; }

    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<ui::View> content;
    RecordingDelegate delegate;
};

TEST_F(ScrollViewTest, ZoomToRectFillsTheBoundsAndKeepsTheOffsetValid) {
    makeZoomable({400, 400}, 4);
    struct Case {
        Rect rect;
        float scale;
        Point offset;
    };
    const Case cases[] = {
        {Rect(100, 100, 100, 100), 4, {400, 400}},
        {Rect(100, 100, 200, 100), 2, {200, 100}},
        {Rect(0, 0, 50, 50), 4, {0, 0}},            // beyond the maximum zoom: clamped, offset at the edge
        {Rect(350, 350, 100, 100), 4, {1200, 1200}},  // past the content's end
        {Rect(0, 0, 800, 800), 1, {0, 0}},          // below the minimum zoom
    };
    for (const auto& c : cases) {
        scroll->zoomToRect(c.rect, false);
        EXPECT_FLOAT_EQ(scroll->zoomScale(), c.scale) << graphics::toString(c.rect);
        EXPECT_EQ(scroll->contentOffset(), c.offset) << graphics::toString(c.rect);
        EXPECT_EQ(scroll->contentSize(), (Size{400 * c.scale, 400 * c.scale}));
        EXPECT_EQ(content->frame().origin, (Point{0, 0}));
    }
}

TEST_F(ScrollViewTest, AnimatedZoomCallsTheDelegateInOrder) {
    makeZoomable({400, 400}, 4);
    scroll->zoomToRect(Rect(100, 100, 100, 100), true);
    EXPECT_EQ(scroll->zoomScale(), 1);
    ui::HeadlessHost::advance(0.15);
    EXPECT_GT(scroll->zoomScale(), 1);
    EXPECT_LT(scroll->zoomScale(), 4);
    ui::HeadlessHost::advance(0.2);
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 4);
    EXPECT_EQ(scroll->contentOffset(), (Point{400, 400}));
    // willBeginZooming, then did zoom and did scroll at each frame, then didEndZooming.
    ASSERT_GE(calls().size(), 3u);
    EXPECT_EQ(calls().front(), "willBeginZooming");
    EXPECT_EQ(calls()[1], "zoom");
    EXPECT_EQ(calls()[2], "scroll");
    EXPECT_EQ(calls().back(), "didEndZooming");
    EXPECT_FLOAT_EQ(delegate.endScale, 4);

    // Not animated: the zoom changes at once and neither begin nor end is reported.
    calls().clear();
    scroll->setZoomScale(2);
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 2);
    EXPECT_FALSE(delegate.log.contains("willBeginZooming"));
    EXPECT_FALSE(delegate.log.contains("didEndZooming"));
    EXPECT_TRUE(delegate.log.contains("zoom"));
}

TEST_F(ScrollViewTest, DragThatStopsBeforeLiftingDoesNotDecelerate) {
    int f = host->drag({200, 300}, {200, 100}, 0.3, 10, false);
    EXPECT_TRUE(scroll->isDragging());
    ui::HeadlessHost::advance(0.2);
    host->touchUp(f);
    EXPECT_EQ(calls(), (std::vector<std::string>{"willBeginDragging", "scroll", "willEndDragging", "didEndDragging"}));
    // The move that starts the pan (20 points) only starts it; the content follows from there.
    EXPECT_NEAR(scroll->contentOffset().y, 180, 1);
    EXPECT_FALSE(scroll->isDragging());
}

TEST_F(ScrollViewTest, FlingDeceleratesAndStopsInsideTheContent) {
    host->drag({200, 350}, {200, 50}, 0.1, 5);
    EXPECT_TRUE(scroll->isDecelerating());
    ui::HeadlessHost::advance(5);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(calls(), (std::vector<std::string>{"willBeginDragging", "scroll", "willEndDragging",
                                                 "didEndDragging(decelerate)", "willBeginDecelerating", "scroll",
                                                 "didEndDecelerating"}));
    float y = scroll->contentOffset().y;
    EXPECT_GT(y, 300);
    EXPECT_LE(y, 800);
    EXPECT_EQ(scroll->contentOffset().x, 0);
    EXPECT_NEAR(delegate.endVelocity.y, 3, 0.1);  // 300 points in 0.1 s, per millisecond
    EXPECT_NEAR(delegate.proposedTarget.y, y, 20);

    // A target chosen by the delegate is where the glide ends.
    delegate.steer = Point{0, 100};
    host->drag({200, 350}, {200, 50}, 0.1, 5);
    ui::HeadlessHost::advance(2);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));
    EXPECT_EQ(calls().back(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, PullPastTheEdgeBouncesBackOrStopsThere) {
    int f = host->drag({200, 100}, {200, 300}, 0.3, 10, false);
    float pulled = scroll->contentOffset().y;
    EXPECT_LT(pulled, 0);
    EXPECT_GT(pulled, -190);  // rubber band: less than the finger moved
    ui::HeadlessHost::advance(0.2);
    host->touchUp(f);
    EXPECT_TRUE(scroll->isDecelerating());
    ui::HeadlessHost::advance(3);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(calls().back(), "didEndDecelerating");

    scroll->setBounces(false);
    f = host->drag({200, 100}, {200, 300}, 0.3, 10, false);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    host->touchUp(f);
}

TEST_F(ScrollViewTest, TapThatStopsAGlideLeavesTheContentInRange) {
    // Stopped while bouncing back from past the top edge.
    host->drag({200, 100}, {200, 300}, 0.3, 10);
    ui::HeadlessHost::advance(0.02);
    ASSERT_LT(scroll->contentOffset().y, 0);
    host->tap({200, 200});
    ui::HeadlessHost::advance(3);
    EXPECT_EQ(scroll->contentOffset().y, 0);
    EXPECT_FALSE(scroll->isDecelerating());

    // Stopped between two pages.
    scroll->setContentSize({1600, 400});
    scroll->setPagingEnabled(true);
    host->drag({300, 200}, {200, 200}, 0.05, 2);
    ui::HeadlessHost::advance(0.1);
    float x = scroll->contentOffset().x;
    ASSERT_GT(x, 0);
    ASSERT_LT(x, 400);
    host->tap({200, 200});
    ui::HeadlessHost::advance(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{x < 200 ? 0.f : 400.f, 0}));
    EXPECT_EQ(calls().back(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, DirectionalLockKeepsADragOnOneAxis) {
    scroll->setContentSize({1200, 1200});
    scroll->setDirectionalLockEnabled(true);
    int f = host->drag({300, 300}, {280, 100}, 0.3, 10, false);
    EXPECT_EQ(scroll->contentOffset().x, 0);
    EXPECT_GT(scroll->contentOffset().y, 150);
    host->touchUp(f);
    ui::HeadlessHost::advance(3);

    scroll->setDirectionalLockEnabled(false);
    scroll->setContentOffset({0, 0});
    f = host->drag({300, 300}, {280, 100}, 0.3, 10, false);
    EXPECT_GT(scroll->contentOffset().x, 10);
    host->touchUp(f);
}

TEST_F(ScrollViewTest, PagingSettlesOnAPage) {
    scroll->setContentSize({1600, 400});
    scroll->setPagingEnabled(true);
    // A slow, short drag goes back; a fling goes on to the next page.
    int f = host->drag({300, 200}, {150, 200}, 0.5, 10, false);
    ui::HeadlessHost::advance(0.2);
    host->touchUp(f);
    ui::HeadlessHost::advance(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    host->drag({300, 200}, {200, 200}, 0.05, 2);
    ui::HeadlessHost::advance(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{400, 0}));
    EXPECT_EQ(calls().back(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, PinchZoomsAboutTheFingersAndBouncesBackToTheLimit) {
    makeZoomable({400, 400}, 2);
    host->pinch({100, 100}, 50, 100);
    EXPECT_NEAR(scroll->zoomScale(), 2, 0.01);
    // The content point under the fingers stays under them.
    EXPECT_NEAR(scroll->contentOffset().x, 100, 1);
    EXPECT_NEAR(scroll->contentOffset().y, 100, 1);
    EXPECT_EQ(calls().front(), "willBeginZooming");
    EXPECT_EQ(calls().back(), "didEndZooming");

    calls().clear();
    host->pinch({200, 200}, 50, 200);  // far past the maximum
    EXPECT_TRUE(scroll->isZoomBouncing());
    EXPECT_GT(scroll->zoomScale(), 2);
    EXPECT_FALSE(delegate.log.contains("didEndZooming"));
    ui::HeadlessHost::advance(0.5);
    EXPECT_FALSE(scroll->isZoomBouncing());
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 2);
    EXPECT_FLOAT_EQ(delegate.endScale, 2);
    Point o = scroll->contentOffset();
    EXPECT_GE(o.x, 0);
    EXPECT_LE(o.x, 400);

    // Without zoom bouncing the zoom stops at the limit.
    scroll->setBouncesZoom(false);
    host->pinch({200, 200}, 50, 200);
    EXPECT_FALSE(scroll->isZoomBouncing());
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 2);

    // Without a zoom view a pinch does nothing.
    delegate.zoom = nullptr;
    calls().clear();
    host->pinch({200, 200}, 50, 150);
    EXPECT_FALSE(delegate.log.contains("willBeginZooming"));
}

TEST_F(ScrollViewTest, AnimatedScrollAndScrollToTopReportTheirEnd) {
    scroll->setContentOffset({0, 500}, true);
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 500}));
    EXPECT_EQ(calls().back(), "didEndScrollingAnimation");
    scroll->setContentInset({20, 0, 30, 0});
    EXPECT_EQ(scroll->minimumContentOffset(), (Point{0, -20}));
    EXPECT_EQ(scroll->maximumContentOffset(), (Point{0, 830}));
    auto hidden = std::make_shared<ui::ScrollView>(Rect(0, 0, 100, 100));
    hidden->setHidden(true);
    window->addSubview(hidden);  // does not count against the one on show
    window->statusBarTapped();
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, -20}));
    EXPECT_EQ(calls().back(), "didScrollToTop");
}

// An offset set without animation comes to rest once no other came for the rest delay: the
// delegate hears it once, as at the end of an animated scroll; a view out of the window or
// moving again by then is not at rest.
TEST_F(ScrollViewTest, AnOffsetSetWithoutAnimationComesToRestAfterThePause) {
    auto rests = [&] { return std::count(calls().begin(), calls().end(), std::string("didEndScrollingAnimation")); };
    scroll->setContentOffset({0, 100}, false);
    EXPECT_EQ(calls().back(), "scroll");
    ui::HeadlessHost::advance(ui::ScrollView::jumpRestDelay / 2);
    scroll->setContentOffset({0, 200}, false);
    ui::HeadlessHost::advance(ui::ScrollView::jumpRestDelay * 0.75);
    EXPECT_EQ(rests(), 0);
    ui::HeadlessHost::advance(ui::ScrollView::jumpRestDelay);
    EXPECT_EQ(rests(), 1);
    // The same offset again is no jump.
    scroll->setContentOffset({0, 200}, false);
    ui::HeadlessHost::advance(ui::ScrollView::jumpRestDelay * 2);
    EXPECT_EQ(rests(), 1);
    // An animated scroll begun meanwhile reports its own end, once.
    scroll->setContentOffset({0, 300}, false);
    scroll->setContentOffset({0, 600}, true);
    ui::HeadlessHost::advance(ui::ScrollView::jumpRestDelay * 2);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 600}));
    EXPECT_EQ(rests(), 2);
    scroll->setContentOffset({0, 100}, false);
    scroll->removeFromSuperview();
    ui::HeadlessHost::advance(ui::ScrollView::jumpRestDelay * 2);
    EXPECT_EQ(rests(), 2);
}

// Each step of an animated scroll shows the content at whole pixels of the screen (2 a point
// here), and the last step lands on a target that is not.
TEST_F(ScrollViewTest, AnimatedScrollStepsByWholePixelsAndEndsOnTheTarget) {
    auto& screen = ui::Screen::mainScreen();
    const std::shared_ptr<void> restore(nullptr, [&screen, old = screen.scale()](void*) { screen.setScale(old); });
    screen.setScale(2);
    scroll->setContentOffset({0, 333.3f}, true);
    int steps = 0;
    for (int i = 0; i < 40 && scroll->contentOffset() != Point{0, 333.3f}; ++i) {
        ui::HeadlessHost::advance(1.0 / 60);
        const float y = scroll->contentOffset().y;
        if (y == 333.3f) break;
        ++steps;
        EXPECT_EQ(y * 2, std::round(y * 2)) << "step " << i;
    }
    EXPECT_GT(steps, 3);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 333.3f}));
    EXPECT_EQ(calls().back(), "didEndScrollingAnimation");
}

TEST_F(ScrollViewTest, ContentSeesATouchOnlyOnceItStaysAndKeepsItWhenNotCancellable) {
    struct Content : ui::View {
        using View::View;
        int began = 0, cancelled = 0, ended = 0;
        void touchesBegan(const ui::TouchList&, const ui::Event&) override { ++began; }
        void touchesEnded(const ui::TouchList&, const ui::Event&) override { ++ended; }
        void touchesCancelled(const ui::TouchList&, const ui::Event&) override { ++cancelled; }
    };
    auto inner = std::make_shared<Content>(Rect(0, 0, 400, 1200));
    content->addSubview(inner);
    auto holdThenDrag = [&] {
        int f = host->touchDown({200, 300});
        ui::HeadlessHost::advance(ui::ScrollView::contentTouchDelay + 0.01);
        EXPECT_EQ(inner->began, 1);
        for (int i = 1; i <= 5; ++i) {
            ui::HeadlessHost::advance(0.03);
            host->touchMove(f, {200, 300.f - 40.f * static_cast<float>(i)});
        }
        host->touchUp(f);
        ui::HeadlessHost::advance(2);
    };
    // A quick drag never reaches the content.
    host->drag({200, 300}, {200, 100}, 0.1, 5);
    ui::HeadlessHost::advance(2);
    EXPECT_GT(scroll->contentOffset().y, 0);
    EXPECT_EQ(inner->began + inner->ended + inner->cancelled, 0);
    // A quick tap does, at once when the finger lifts.
    host->tap({200, 300});
    EXPECT_EQ(inner->began, 1);
    EXPECT_EQ(inner->ended, 1);
    // Held, then dragged: cancelled when the scroll view may cancel, else kept to the end.
    inner->began = inner->ended = 0;
    holdThenDrag();
    EXPECT_EQ(inner->cancelled, 1);
    EXPECT_EQ(inner->ended, 0);
    inner->began = inner->cancelled = 0;
    scroll->setCanCancelContentTouches(false);
    holdThenDrag();
    EXPECT_EQ(inner->cancelled, 0);
    EXPECT_EQ(inner->ended, 1);
    // Without the delay the content sees the touch at once.
    scroll->setDelaysContentTouches(false);
    inner->began = 0;
    int f = host->touchDown({200, 300});
    EXPECT_EQ(inner->began, 1);
    host->touchUp(f);
}

TEST_F(ScrollViewTest, IndicatorsShowDuringADragAndGoHalfASecondAfter) {
    window->setBackgroundColor(graphics::Color::white());
    content->setBackgroundColor(graphics::Color::white());
    int f = host->touchDown({200, 300});
    for (int i = 1; i <= 5; ++i) {
        ui::HeadlessHost::advance(0.03);
        host->touchMove(f, {200, 300.f - 20.f * static_cast<float>(i)});
    }
    EXPECT_TRUE(scroll->areIndicatorsShown());
    // Ink along the right edge, where the vertical indicator is, and nowhere along the left.
    auto darkRows = [&](int x) {
        auto image = host->render(1);
        int rows = 0;
        for (int y = 0; y < 400; ++y)
            if (image->pixel(x, y).red < 0.8f) ++rows;
        return rows;
    };
    EXPECT_GE(darkRows(395), 36);
    EXPECT_EQ(darkRows(100), 0);
    host->touchUp(f);
    ui::HeadlessHost::advance(0.2);
    EXPECT_TRUE(scroll->areIndicatorsShown());
    ui::HeadlessHost::advance(3);  // the glide ends, then half a second
    EXPECT_FALSE(scroll->areIndicatorsShown());
    EXPECT_EQ(darkRows(395), 0);
}

}  // namespace
