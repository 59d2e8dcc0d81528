/*
 * Exercises the zooming, locking and offset rules of ZELScrollView by driving a live view in a
 * headless window. A fixture builds a 400 by 400 scroll view around a page of the same size, and a
 * recording subclass keeps the rectangles passed to zoomToRect, so tests can tell a zoom in from a
 * zoom out. Animations move only when a test advances the host's clock, which lets checks run
 * before, during and after a zoom. The last test uses a self-delegating view with its own
 * recognisers and sends it simulated fingers instead of direct calls.
 */
#include <optional>

#include "pageview/ZELScrollView.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::Point;
using graphics::Rect;
using graphics::Size;

namespace {

// Records every zoomToRect before doing it.
class RecordingScrollView : public ZELScrollView {
public:
    using ZELScrollView::ZELScrollView;
    // Rectangles in call order, stored as requested, so a check can compare the request itself
    // whatever scale or offset the view ends up with.
    std::vector<Rect> zooms;
    void zoomToRect(Rect rect, bool animated) override {
        zooms.push_back(rect);
        ZELScrollView::zoomToRect(rect, animated);
    }
};

// Names the view to be zoomed. The pointer does not own it, and a test may set it to null to act
// as a delegate with nothing to zoom.
struct ZoomDelegate : ui::ScrollViewDelegate {
    ui::View* zoom = nullptr;
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return zoom; }
};

// Page and scroll view are equal in size, so at scale 1 the content exactly fills the bounds and
// {0, 0} is the only valid offset. Tests that need room to scroll must zoom in or enlarge the
// content first.
class ZELScrollViewTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        scroll = std::make_shared<RecordingScrollView>(Rect(0, 0, 400, 400));
        page = std::make_shared<ui::View>(Rect(0, 0, 400, 400));
        scroll->addSubview(page);
        scroll->setContentSize({400, 400});
        scroll->setMaximumZoomScale(10);
        delegate.zoom = page.get();
        scroll->setDelegate(&delegate);
        window->addSubview(scroll);
    }
    // Zoom and offset without recording.
    void zoomTo(float scale, Point offset = {}) {
        // The scale goes first because the offset is measured in zoomed content: {100, 0} at scale
        // 2 puts the page's x = 50 at the left edge. Clearing comes last, so nothing from the
        // setup counts as a zoom of the test.
        scroll->setZoomScale(scale);
        scroll->setContentOffset(offset);
        scroll->zooms.clear();
    }

    std::shared_ptr<RecordingScrollView> scroll;
    std::shared_ptr<ui::View> page;
    ZoomDelegate delegate;
};

TEST_F(ZELScrollViewTest, LockKeepsTheFirstSavedLimitsAndUnlockRestoresThem) {
    scroll->setMinimumZoomScale(0.5f);
    scroll->setLockZoom(false);  // not locked: nothing
    EXPECT_EQ(scroll->maximumZoomScale(), 10);
    scroll->setLockZoom(true);
    EXPECT_TRUE(scroll->isLockZoom());
    // Locking squeezes both limits to 1, which leaves a pinch no range to move in.
    EXPECT_EQ(scroll->maximumZoomScale(), 1);
    EXPECT_EQ(scroll->minimumZoomScale(), 1);
    scroll->setLockZoom(true);  // a second lock must not save 1.0 over the real limits
    scroll->setLockZoom(false);
    EXPECT_FALSE(scroll->isLockZoom());
    EXPECT_EQ(scroll->maximumZoomScale(), 10);
    EXPECT_EQ(scroll->minimumZoomScale(), 0.5f);
    // A locked view does not zoom with a pinch.
    scroll->setLockZoom(true);
    host->pinch({200, 200}, 50, 150);
    EXPECT_EQ(scroll->zoomScale(), 1);
}

TEST_F(ZELScrollViewTest, LockAwayFromOneZoomsToOneUnlessAZoomIsAnimating) {
    zoomTo(3, {300, 300});
    scroll->setLockZoom(true);
    EXPECT_EQ(scroll->zoomScale(), 1);  // locked at 3, no pinch could have undone it
    // An offset is valid when validateContentOffset returns it unchanged. The old {300, 300} was
    // valid at scale 3, where the content is 1200 wide, but not at 1.
    EXPECT_EQ(scroll->contentOffset(), scroll->validateContentOffset(scroll->contentOffset()));
    scroll->setLockZoom(false);
    EXPECT_EQ(scroll->maximumZoomScale(), 10);
    // An animated zoom under way is left to finish.
    scroll->setZoomScale(2, true);
    // Stops partway through the animation. The assertion that follows guards the rest of the test,
    // which would prove nothing if the zoom had already finished.
    ui::HeadlessHost::advance(0.1);
    ASSERT_TRUE(scroll->isZoomAnimating());
    float during = scroll->zoomScale();
    scroll->setLockZoom(true);
    EXPECT_EQ(scroll->zoomScale(), during);
    ui::HeadlessHost::advance(1);
    EXPECT_FALSE(scroll->isZoomAnimating());
}

TEST_F(ZELScrollViewTest, ZoomToPointCentresTheUnzoomedPointAtTheScale) {
    zoomTo(2);
    scroll->zoomToPoint({400, 600}, 4, false);
    ASSERT_EQ(scroll->zooms.size(), 1u);
    // The point is given in content zoomed by 2, so {400, 600} is {200, 300} unzoomed. At scale 4
    // the 400-wide bounds show 100 units, and half of that on each side gives the origin {150,
    // 250}.
    EXPECT_EQ(scroll->zooms[0], Rect(150, 250, 100, 100));
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 4);
    // The rectangle's origin times the new scale: 150 * 4 and 250 * 4.
    EXPECT_EQ(scroll->contentOffset(), (Point{600, 1000}));
    // Empty content and a zero scale give no not-a-number rectangle.
    scroll->setContentSize({0, 0});
    scroll->zooms.clear();
    scroll->zoomToPoint({10, 10}, 0, false);
    EXPECT_TRUE(scroll->zooms.empty());
}

TEST_F(ZELScrollViewTest, ValidateContentOffsetPullsIntoTheScrollableArea) {
    struct Case {
        Size content;
        Point in, out;
    };
    // The largest offset on an axis is content minus bounds, here 1000 - 400 = 600, and never
    // below 0. For the 300 by 200 content the difference is negative, so both axes settle at 0.
    const Case cases[] = {
        {{1000, 1000}, {100, 100}, {100, 100}},
        {{1000, 1000}, {700, 650}, {600, 600}},
        {{1000, 1000}, {-5, -20}, {0, 0}},
        {{300, 200}, {50, -50}, {0, 0}},  // content smaller than the bounds
        {{300, 200}, {-50, 500}, {0, 0}},
    };
    for (const auto& c : cases) {
        scroll->setContentSize(c.content);
        EXPECT_EQ(scroll->validateContentOffset(c.in), c.out) << graphics::toString(c.in);
    }
    scroll->setContentSize({1000, 1000});
    // Starts 300 beyond the limit on both axes, so the animated correction has a distance to
    // cover.
    scroll->setContentOffset({900, 900});
    scroll->invalidateContentOffsetAnimate(true);
    ui::HeadlessHost::advance(0.5);
    EXPECT_EQ(scroll->contentOffset(), (Point{600, 600}));
}

TEST_F(ZELScrollViewTest, ZoomOutOnlyAboveOne) {
    // At 0.8 a zoom out to 1 would really enlarge the page, so the scale must stay put. The
    // lowered minimum is what allows 0.8 at all.
    for (float z : {1.0f, 0.8f}) {
        scroll->setMinimumZoomScale(0.5f);
        zoomTo(z);
        scroll->zoomOut();
        ui::HeadlessHost::advance(0.5);
        EXPECT_FLOAT_EQ(scroll->zoomScale(), z);
    }
    zoomTo(3);
    scroll->zoomOut();
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 3);  // animated
    ui::HeadlessHost::advance(0.5);
    EXPECT_FLOAT_EQ(scroll->zoomScale(), 1);
}

TEST_F(ZELScrollViewTest, SmartZoomChoosesBetweenZoomingOutAndZoomingIn) {
    struct Case {
        const char* name;
        ui::UserInterfaceIdiom idiom;
        float zoom;
        Point offset;
        Rect target;
        Point touch;
        std::optional<Rect> zoomedTo;  // none: zoomed out
    };
    // At scale 2 the view shows 200 by 200 units of the page. The target at x = 150 with width 100
    // is thus exactly half visible, which is not enough to zoom out. Without a target the
    // rectangle is a square around the touch, 350 wide on a pad and 100 otherwise: {500, 100} on a
    // pad gives x = 500 - 175 = 325, and y = 100 - 175 is raised to 0. Fractions are dropped, so
    // 80.7 - 50 becomes 30.
    const Case cases[] = {
        {"at 1.0 never out", ui::UserInterfaceIdiom::Pad, 1, {}, Rect(10, 10, 100, 50), {}, Rect(10, 10, 100, 50)},
        {"at 1.5 without a target: out", ui::UserInterfaceIdiom::Pad, 1.5f, {}, Rect(), {}, std::nullopt},
        {"target mostly in view: out", ui::UserInterfaceIdiom::Pad, 2, {}, Rect(10, 10, 100, 50), {}, std::nullopt},
        {"target out of view: in", ui::UserInterfaceIdiom::Pad, 2, {}, Rect(250, 250, 100, 50), {}, Rect(250, 250, 100, 50)},
        {"target half in view: in", ui::UserInterfaceIdiom::Pad, 2, {}, Rect(150, 10, 100, 50), {}, Rect(150, 10, 100, 50)},
        {"phone square", ui::UserInterfaceIdiom::Phone, 1, {}, Rect(), {30, 400}, Rect(0, 350, 100, 100)},
        {"pad square", ui::UserInterfaceIdiom::Pad, 1, {}, Rect(), {500, 100}, Rect(325, 0, 350, 350)},
        {"idiom unknown", ui::UserInterfaceIdiom::Unspecified, 1, {}, Rect(), {80.7f, 50.2f}, Rect(30, 0, 100, 100)},
    };
    for (const auto& c : cases) {
        // The device object is shared, so each case sets its idiom before the zoom that depends on
        // it.
        ui::Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        zoomTo(c.zoom, c.offset);
        scroll->smartZoomToRect(c.target, c.touch, Rect());
        ui::HeadlessHost::advance(0.5);
        if (c.zoomedTo) {
            ASSERT_EQ(scroll->zooms.size(), 1u) << c.name;
            EXPECT_EQ(scroll->zooms[0], *c.zoomedTo) << c.name;
        } else {
            // Zooming out does not pass through zoomToRect, so an empty record together with scale
            // 1 identifies it.
            EXPECT_TRUE(scroll->zooms.empty()) << c.name;
            EXPECT_FLOAT_EQ(scroll->zoomScale(), 1) << c.name;
        }
    }
}

TEST_F(ZELScrollViewTest, SmartZoomFlashesTheHintOverTheZoomView) {
    zoomTo(2, {100, 0});
    scroll->smartZoomToRect(Rect(300, 300, 50, 50), {}, Rect(200, 100, 40, 20));
    ASSERT_EQ(page->subviews().size(), 1u);
    auto highlight = page->subviews()[0];
    // The hint arrives in zoomed content coordinates, so each value is halved at scale 2: {200,
    // 100, 40, 20} becomes {100, 50, 20, 10}.
    EXPECT_EQ(highlight->frame(), Rect(100, 50, 20, 10));  // the hint in the zoom view's coordinates
    EXPECT_EQ(highlight->layer().cornerRadius(), 5);
    EXPECT_EQ(*highlight->backgroundColor(), graphics::Color::rgb(1, 1, 0, 0.05f));
    // The alpha already reads as its final value while the fade is still running and the highlight
    // is still a subview.
    EXPECT_EQ(highlight->alpha(), 0);
    // The fading highlight never takes touches meant for the page.
    EXPECT_EQ(window->hitTest(scroll->convertPointToView({210, 105}, nullptr), nullptr), page.get());
    // Once the fade is over the highlight must be removed, or each smart zoom would leave another
    // subview on the page.
    ui::HeadlessHost::advance(0.3);
    EXPECT_TRUE(page->subviews().empty());
    ASSERT_EQ(scroll->zooms.size(), 1u);

    // Without a zoom view the highlight goes nowhere, and the zoom is still asked for.
    delegate.zoom = nullptr;
    // At scale 1 a smart zoom never goes out, so exactly one recorded rectangle is expected even
    // with no view to zoom.
    zoomTo(1);
    scroll->smartZoomToRect(Rect(300, 300, 50, 50), {}, Rect(200, 100, 40, 20));
    EXPECT_EQ(scroll->zooms.size(), 1u);
}

TEST_F(ZELScrollViewTest, ContentTouchesAreNotCancelledByDragging) {
    // Counts touch callbacks, so a test can tell a touch that was never delivered from one
    // delivered and then cancelled.
    struct Content : ui::View {
        using View::View;
        int began = 0, cancelled = 0, ended = 0;
        void touchesBegan(const ui::TouchList&, const ui::Event&) override { ++began; }
        void touchesEnded(const ui::TouchList&, const ui::Event&) override { ++ended; }
        void touchesCancelled(const ui::TouchList&, const ui::Event&) override { ++cancelled; }
    };
    auto content = std::make_shared<Content>(Rect(0, 0, 400, 400));
    page->addSubview(content);
    // Content 1000 high in 400 high bounds leaves 600 to scroll vertically.
    scroll->setContentSize({400, 1000});
    // A quick drag scrolls and never reaches the content.
    host->drag({200, 300}, {200, 100}, 0.1, 5);
    ui::HeadlessHost::advance(2);
    EXPECT_GT(scroll->contentOffset().y, 0);
    EXPECT_EQ(content->began + content->ended + content->cancelled, 0);
    // A touch held 0.15 s reaches it, and dragging on does not take it away.
    scroll->setContentOffset({0, 0});
    int f = host->touchDown({200, 300});
    // Holding still for the full delay hands the touch to the content before any movement could
    // start a scroll.
    ui::HeadlessHost::advance(ui::ScrollView::contentTouchDelay);
    EXPECT_EQ(content->began, 1);
    // Five steps of 40 move the finger from y = 300 to y = 100. The view scrolls while the content
    // keeps the touch to its normal end.
    for (int i = 1; i <= 5; ++i) {
        ui::HeadlessHost::advance(0.03);
        host->touchMove(f, {200, 300.f - 40.f * static_cast<float>(i)});
    }
    host->touchUp(f);
    EXPECT_GT(scroll->contentOffset().y, 0);
    EXPECT_EQ(content->cancelled, 0);
    EXPECT_EQ(content->ended, 1);
}

// A page-like view: its own scroll delegate, the delegate of its tap, double tap and long press
// (the single tap waiting for the double tap), which begin only while no editor is active.
class PageLikeView : public ZELScrollView, public ui::ScrollViewDelegate, public ui::GestureRecognizerDelegate {
public:
    explicit PageLikeView(Rect frame) : ZELScrollView(frame) {
        page = std::make_shared<ui::View>(Rect(0, 0, frame.size.width, frame.size.height));
        addSubview(page);
        setContentSize(frame.size);
        setMaximumZoomScale(10);
        setBouncesZoom(false);
        setDirectionalLockEnabled(true);
        setDelegate(this);
        tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { log.add("tap"); });
        // Kept in a variable of the concrete type because the number of taps is set there, while
        // the member holds only the base type.
        auto twoTaps = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& g) {
            log.add("double tap");
            smartZoomToRect(Rect(), g.locationInView(page.get()), Rect());
        });
        twoTaps->setNumberOfTapsRequired(2);
        doubleTap = twoTaps;
        press = std::make_shared<ui::LongPressGestureRecognizer>([this](ui::GestureRecognizer& g) {
            // The handler can run for several states of one press. Logging only Began gives one
            // entry per press.
            if (g.state() == ui::GestureRecognizerState::Began) log.add("long press");
        });
        // Without this, the first tap of a double tap would also fire the single tap. The price is
        // that a single tap is reported only after the wait for a second one has run out.
        tap->requireGestureRecognizerToFail(doubleTap);
        for (auto& r : {press, tap, doubleTap}) {
            r->setDelegate(this);
            addGestureRecognizer(r);
        }
    }
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& r) override {
        // Only the three recognisers added here are held back by an active editor. Any other that
        // asks is let through, so scrolling keeps working.
        bool own = &r == tap.get() || &r == doubleTap.get() || &r == press.get();
        return !own || !editorActive;
    }
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return page.get(); }
    void scrollViewWillBeginZooming(ui::ScrollView&, ui::View*) override { log.add("willBeginZooming"); }
    void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, float) override { log.add("didEndZooming"); }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { log.add("willBeginDragging"); }
    void scrollViewDidEndDragging(ui::ScrollView&, bool) override { log.add("didEndDragging"); }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { log.add("didEndDecelerating"); }

    std::shared_ptr<ui::View> page;
    std::shared_ptr<ui::GestureRecognizer> tap, doubleTap, press;
    bool editorActive = false;
    uitest::Log log;
};

TEST_F(ZELScrollViewTest, PageLikeViewAnswersFingersThroughItsRecognisers) {
    auto view = std::make_shared<PageLikeView>(Rect(0, 0, 700, 900));
    window->addSubview(view);

    host->tap({300, 400}, 2);
    ui::HeadlessHost::advance(1);
    // The exact list also proves that no single tap was reported along with the double tap, and
    // that one zoom began and ended.
    EXPECT_EQ(view->log.entries, (std::vector<std::string>{"double tap", "willBeginZooming", "didEndZooming"}));
    // The height would allow 900 / 350, about 2.57, so the width sets the scale.
    EXPECT_FLOAT_EQ(view->zoomScale(), 2);  // 700 / 350 on a pad
    Point offset = view->contentOffset();
    EXPECT_EQ(offset, view->validateContentOffset(offset));

    // Zoomed in: a double tap with no target zooms out again; a single tap waits and then fires.
    view->log.entries.clear();
    host->tap({300, 400}, 2);
    ui::HeadlessHost::advance(1);
    EXPECT_FLOAT_EQ(view->zoomScale(), 1);
    host->tap({300, 400});
    // The log was cleared before the second double tap, so this covers that gesture as well as the
    // single tap still waiting.
    EXPECT_FALSE(view->log.contains("tap"));
    ui::HeadlessHost::advance(0.5);
    EXPECT_TRUE(view->log.contains("tap"));

    // While an editor is active only the scroll view's own recognisers begin.
    view->editorActive = true;
    // Content 2000 high in a 900 high view gives the drag below room to scroll.
    view->setContentSize({700, 2000});
    view->log.entries.clear();
    host->tap({300, 400}, 2);
    host->longPress({300, 400});
    host->drag({300, 600}, {300, 300});
    ui::HeadlessHost::advance(3);
    // The double tap and the long press came before the drag, so a drag entry at the front shows
    // that neither left a trace.
    EXPECT_EQ(view->log.entries.front(), "willBeginDragging");
    EXPECT_FALSE(view->log.contains("tap") || view->log.contains("double tap") || view->log.contains("long press"));
    EXPECT_GT(view->contentOffset().y, 0);
}

}  // namespace
