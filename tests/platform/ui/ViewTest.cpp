/*
 * Checks the geometry, hierarchy and layout timing of plain views, mostly inside the fixture's
 * window. The geometry tests compare frames, conversions and hit tests with values worked out by
 * hand. The layout tests use a view that counts its layout calls, then start passes either
 * directly from the window or by one turn of the main run loop. The last test changes the shared
 * screen and device, which the fixture puts back to their defaults before each test.
 */
#include <cmath>

#include "platform/ui/View.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::Point;
using graphics::Rect;
using graphics::Size;

namespace {

class ViewTest : public uitest::UITest {};

// Counts layout passes that reach this view. Tests compare exact totals, so an extra pass fails as
// surely as a missing one.
class LayoutCounter : public ui::View {
public:
    using View::View;
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
};

TEST_F(ViewTest, FrameBoundsCentreAndTransformStayConsistent) {
    auto v = std::make_shared<ui::View>(Rect(10, 20, 100, 50));
    EXPECT_EQ(v->center(), (Point{60, 45}));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    v->setTransform(graphics::AffineTransform::makeScale(2, 2));
    // Scaling works about the centre (60, 45): 200 x 100 around it starts at 60 - 100 = -40 and 45
    // - 50 = -5. The bounds are in the view's own units and do not change.
    EXPECT_EQ(v->frame(), Rect(-40, -5, 200, 100));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    // Setting the frame of a scaled view keeps the scale and sizes the bounds.
    v->setFrame(Rect(0, 0, 300, 100));
    // The frame is asked for at 300 x 100 and the scale is 2, so the bounds are half of that.
    EXPECT_EQ(v->bounds().size, (Size{150, 50}));
    EXPECT_EQ(v->frame(), Rect(0, 0, 300, 100));
}

TEST_F(ViewTest, ConvertsPointsAndRectsBetweenViewsOfAWindow) {
    auto a = std::make_shared<ui::View>(Rect(100, 100, 200, 200));
    auto b = std::make_shared<ui::View>(Rect(10, 10, 50, 50));
    auto c = std::make_shared<ui::View>(Rect(300, 0, 100, 100));
    window->addSubview(a);
    a->addSubview(b);
    window->addSubview(c);
    a->setBounds(Rect(20, 30, 200, 200));  // scrolled content
    c->setTransform(graphics::AffineTransform::makeScale(2, 2));  // frame (250, -50, 200, 200)

    // b sits at (10, 10) in a, whose bounds start at (20, 30) and whose frame starts at (100,
    // 100): 100 + 10 - 20 = 90 and 100 + 10 - 30 = 80.
    EXPECT_EQ(b->convertPointToView({0, 0}, nullptr), (Point{90, 80}));
    // From the window point (90, 80), c's scaled frame starts at (250, -50), and one unit of c
    // covers two points: (90 - 250) / 2 = -80 and (80 + 50) / 2 = 65.
    EXPECT_EQ(b->convertPointToView({0, 0}, c.get()), (Point{-80, 65}));
    EXPECT_EQ(c->convertPointFromView({-80, 65}, c.get()), (Point{-80, 65}));
    Point back = c->convertPointToView({-80, 65}, b.get());
    EXPECT_NEAR(back.x, 0, 1e-4);
    EXPECT_NEAR(back.y, 0, 1e-4);
    // Sizes are converted as well as origins, so 10 points measure 5 in the view scaled by 2.
    EXPECT_EQ(b->convertRectToView(Rect(0, 0, 10, 10), c.get()), Rect(-80, 65, 5, 5));
    EXPECT_EQ(c->convertRectFromView(Rect(0, 0, 10, 10), b.get()), Rect(-80, 65, 5, 5));
    // Hit testing follows the transform: the scaled view is hit outside its untransformed frame.
    EXPECT_EQ(window->hitTest({440, 140}, nullptr), c.get());
    EXPECT_EQ(window->hitTest({260, 10}, nullptr), c.get());
}

TEST_F(ViewTest, HitTestingSkipsViewsThatCannotTakeTouches) {
    auto back = std::make_shared<ui::View>(Rect(0, 0, 200, 200));
    auto front = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
    window->addSubview(back);
    window->addSubview(front);
    EXPECT_EQ(window->hitTest({50, 50}, nullptr), front.get());
    // The point lies outside front, so the search goes on to the view behind it.
    EXPECT_EQ(window->hitTest({150, 150}, nullptr), back.get());

    // Each change should make a view placed on top invisible to touches, so that the point falls
    // through to front. The alpha of 0.009 lies just under the limit.
    struct Case {
        const char* name;
        std::function<void(ui::View&)> change;
    };
    const Case cases[] = {
        {"hidden", [](ui::View& v) { v.setHidden(true); }},
        {"alpha below 0.01", [](ui::View& v) { v.setAlpha(0.009f); }},
        {"no interaction", [](ui::View& v) { v.setUserInteractionEnabled(false); }},
    };
    for (const auto& c : cases) {
        auto v = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
        window->addSubview(v);
        c.change(*v);
        EXPECT_EQ(window->hitTest({50, 50}, nullptr), front.get()) << c.name;
        // Taken away again so that the next case is tried against the same two views.
        v->removeFromSuperview();
    }
    // A subview outside its superview's bounds is not hit.
    auto outside = std::make_shared<ui::View>(Rect(150, 150, 100, 100));
    front->addSubview(outside);
    // The point is inside the subview's own rectangle but beyond front's 100 x 100 bounds. Front
    // is ruled out before its subviews count, which leaves back.
    EXPECT_EQ(window->hitTest({180, 180}, nullptr), back.get());
}

TEST_F(ViewTest, SubviewsKeepOrderAndLayersFollow) {
    auto a = std::make_shared<ui::View>(), b = std::make_shared<ui::View>(), c = std::make_shared<ui::View>();
    window->addSubview(a);
    window->addSubview(c);
    // Added as a, c, with b put in below c, the order is a, b, c; the layers must match it, since
    // they decide what is drawn on top.
    window->insertSubviewBelow(b, c.get());
    ASSERT_EQ(window->subviews().size(), 3u);
    EXPECT_EQ(window->subviews()[1], b);
    EXPECT_EQ(window->layer().sublayers()[1], b->layerPtr());
    window->bringSubviewToFront(a.get());
    EXPECT_EQ(window->subviews().back(), a);
    EXPECT_EQ(window->layer().sublayers().back(), a->layerPtr());
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(window->layer().sublayers().size(), 2u);
    b->setTag(7);
    // Hanging b under c makes it a grandchild of the window, so the tag search has to go deeper
    // than direct subviews, and b finds its window through c.
    c->addSubview(b);
    EXPECT_EQ(window->viewWithTag(7), b.get());
    EXPECT_EQ(b->window(), window.get());
}

TEST_F(ViewTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
    // The width grows by 100 and the height by 200. With both side margins flexible, they are 50
    // each and take 50 each, so x goes from 50 to 100. An axis with no flexible part keeps its
    // position and size.
    struct Case {
        uint32_t mask;
        Rect expected;
    };
    // Superview 200 x 200 grows to 300 x 400; the subview starts at (50, 50, 100, 100).
    const Case cases[] = {
        {ui::ViewAutoresizingNone, Rect(50, 50, 100, 100)},
        {ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight, Rect(50, 50, 200, 300)},
        {ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleTopMargin, Rect(150, 250, 100, 100)},
        {ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin, Rect(100, 50, 100, 100)},
        // Shared in proportion to the parts' sizes: 25 + 50 + 25.
        {ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleWidth |
             ui::ViewAutoresizingFlexibleRightMargin,
         Rect(75, 50, 150, 100)},
    };
    for (const auto& c : cases) {
        auto parent = std::make_shared<ui::View>(Rect(0, 0, 200, 200));
        auto child = std::make_shared<ui::View>(Rect(50, 50, 100, 100));
        // The mask has to be set before the parent's frame changes, as that change is what moves
        // the child.
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame(Rect(0, 0, 300, 400));
        EXPECT_EQ(child->frame(), c.expected) << c.mask;
    }
}

TEST_F(ViewTest, LayoutRunsOnceAfterSetNeedsLayout) {
    // Added to a window, a view and its new superview lay out at the main run loop's next turn.
    auto parent = std::make_shared<LayoutCounter>(Rect(0, 0, 50, 50));
    window->addSubview(parent);
    foundation::RunLoop::main().runOnce();
    EXPECT_EQ(parent->layouts, 1);
    auto v = std::make_shared<LayoutCounter>(Rect(0, 0, 10, 10));
    parent->addSubview(v);
    foundation::RunLoop::main().runOnce();
    EXPECT_EQ(v->layouts, 1);
    EXPECT_EQ(parent->layouts, 2);
    v->removeFromSuperview();
    foundation::RunLoop::main().runOnce();
    // Losing a subview lays out the old superview too.
    EXPECT_EQ(parent->layouts, 3);
    window->addSubview(v);
    window->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    // With nothing asked for since the last pass, a second call does no work.
    window->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    v->setFrame(Rect(0, 0, 20, 20));  // a new size lays out again
    window->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 3);
    v->setCenter({100, 100});  // moving does not
    window->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 3);
    v->setNeedsLayout();
    foundation::RunLoop::main().runOnce();
    EXPECT_EQ(v->layouts, 4);
}

// A pass from the window reaches every view that asked, however deep, and one asked during
// the pass is laid out then or at the next pass.
TEST_F(ViewTest, LayoutReachesEveryViewThatAsked) {
    // On being laid out, asks for the layout of another view, which may lie above or below it in
    // the tree. The pointer does not own that view, and null means ask for nothing.
    struct Asking : LayoutCounter {
        using LayoutCounter::LayoutCounter;
        void layoutSubviews() override {
            LayoutCounter::layoutSubviews();
            if (other) other->setNeedsLayout();
        }
        ui::View* other = nullptr;
    };
    const auto made = [] { return std::make_shared<Asking>(Rect(0, 0, 10, 10)); };
    auto top = made(), middle = made(), deep = made();
    window->addSubview(top);
    top->addSubview(middle);
    middle->addSubview(deep);
    window->layoutIfNeeded();
    ASSERT_EQ(deep->layouts, 1);

    deep->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(deep->layouts, 2);
    // The pass goes down through top to reach deep without laying out top itself, which did not
    // ask.
    EXPECT_EQ(top->layouts, 1);

    // A subtree built outside the window, its deepest view asking.
    auto holder = made(), inner = made();
    holder->addSubview(inner);
    // Settles the subtree while it is outside the window, so the later request comes from inner
    // alone and its count goes from 1 to 2.
    holder->layoutIfNeeded();
    inner->setNeedsLayout();
    top->addSubview(holder);
    window->layoutIfNeeded();
    EXPECT_EQ(inner->layouts, 2);

    // Downwards during the pass: the same pass; upwards: the next.
    middle->other = deep.get();
    middle->setNeedsLayout();
    window->layoutIfNeeded();
    EXPECT_EQ(deep->layouts, 3);
    middle->other = nullptr;
    // Read here instead of written as a number, because adding holder made top lay out again.
    const int topLayouts = top->layouts;
    // Top has already been passed when deep is laid out, so its request waits. The same pass must
    // not go back for it, or two views asking for each other could keep it running.
    deep->other = top.get();
    deep->setNeedsLayout();
    window->layoutIfNeeded();
    // Cleared before the next pass, so that deep cannot mark top again and the final check can
    // find nothing pending.
    deep->other = nullptr;
    EXPECT_EQ(top->layouts, topLayouts);
    window->layoutIfNeeded();
    EXPECT_EQ(top->layouts, topLayouts + 1);
    EXPECT_FALSE(top->needsLayout());
}

TEST_F(ViewTest, ScreenFollowsSettingsAndStaysUpright) {
    EXPECT_EQ(ui::Screen::mainScreen().bounds(), Rect(0, 0, 768, 1024));
    EXPECT_EQ(ui::Screen::mainScreen().scale(), 2);
    ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::LandscapeLeft);
    // Turning the device leaves the bounds in portrait form, with the width still the shorter
    // side.
    EXPECT_EQ(ui::Screen::mainScreen().bounds(), Rect(0, 0, 768, 1024));
    ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    ui::Screen::mainScreen().setPortraitSize({320, 568});
    ui::Device::currentDevice().setOrientation(ui::DeviceOrientation::Portrait);
    EXPECT_EQ(ui::Screen::mainScreen().bounds(), Rect(0, 0, 320, 568));
    // A window made without a frame takes the screen's bounds at that moment, so it has the new
    // size.
    EXPECT_EQ(std::make_shared<ui::Window>()->bounds(), Rect(0, 0, 320, 568));
}

}  // namespace
