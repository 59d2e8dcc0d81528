#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pageview/ZELPDFPageView.h"
#include "pageview/drawers/ZELDrawerValues.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Values.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::Rect;
using graphics::Size;
using namespace pageviewtest;

namespace {

class PageViewZoomTest : public uitest::UITest {
protected:
    std::shared_ptr<ZELPDFPageView> make(const std::shared_ptr<ZELPDFPage>& page, Size size, int viewType) {
        controller.viewType = viewType;
        auto view = std::make_shared<ZELPDFPageView>(Rect({0, 0}, size), page, &controller);
        window->addSubview(view);
        return view;
    }
    Controller controller;
    Viewer viewer;
};

// The page is 300 x 200 points; turned by 90 it shows 200 x 300.
TEST_F(PageViewZoomTest, CreationFitsThePageAndCentresTheTiledView) {
    struct Case {
        int rotate;
        int viewType;
        Size bounds;
        float zoom;
        Rect tiled;
    } cases[] = {
        {0, 0, {600, 300}, 2.0f, {{0, 0}, {600, 400}}},    // fits the width, taller than the view
        {0, 1, {600, 300}, 1.5f, {{75, 0}, {450, 300}}},   // fits whole, centred across
        {90, 0, {600, 300}, 3.0f, {{0, 0}, {600, 900}}},
        {90, 1, {600, 600}, 2.0f, {{100, 0}, {400, 600}}},
        {180, 0, {600, 300}, 2.0f, {{0, 0}, {600, 400}}},
        {270, 1, {600, 600}, 2.0f, {{100, 0}, {400, 600}}},
        {0, 1, {301, 250}, 1.0f, {{0, 25}, {300, 200}}},   // whole points only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotate) + " type " + std::to_string(c.viewType));
        Opened opened(c.rotate);
        auto view = make(opened.document->loadPage(0), c.bounds, c.viewType);
        EXPECT_EQ(view->pageViewType(), c.viewType);
        EXPECT_FLOAT_EQ(view->realZoom(), c.zoom);
        EXPECT_EQ(view->imageView()->frame(), c.tiled);
        EXPECT_EQ(view->contentSize(), c.tiled.size);
        EXPECT_EQ(view->contentOffset(), graphics::Point());
        EXPECT_EQ(view->minimumZoomScale(), 1.0f);
        EXPECT_EQ(view->maximumZoomScale(), 10.0f);
        EXPECT_TRUE(view->loadingView()->superview());
        EXPECT_FALSE(view->loadingView()->isAnimating());
        // Page space and the view agree through the tiled view's origin, as the engine maps it.
        const auto page = opened.document->loadPage(0);
        const Rect box = page->pageMediabox();
        EXPECT_EQ(view->convertPageRectToScreenRect(box), c.tiled);
        const Rect back = view->convertToPageRect(c.tiled);
        EXPECT_TRUE(ZELRectEqualToRectWithTolerance(back, box, 0.01f)) << graphics::toString(back);
        const Rect note{40, 30, 100, 50};
        const Rect byEngine = view->convertRectFromView(page->convertFromPageRect(note, c.zoom), view->imageView().get());
        EXPECT_TRUE(ZELRectEqualToRectWithTolerance(view->convertPageRectToScreenRect(note), byEngine, 0.01f));
        const graphics::Point corner = view->convertToPagePoint(byEngine.origin);
        const graphics::Point engineCorner = page->convertToPagePoint(
            {byEngine.origin.x - c.tiled.origin.x, byEngine.origin.y - c.tiled.origin.y}, c.zoom);
        EXPECT_NEAR(corner.x, engineCorner.x, 0.01f);
        EXPECT_NEAR(corner.y, engineCorner.y, 0.01f);
        view->removeFromSuperview();
    }
}

// The engine may be busy behind a render on the queue: the view's geometry never asks it.
TEST_F(PageViewZoomTest, GeometryNeverAsksTheEngine) {
    Opened opened(90);
    WithTestEngine tested(opened);
    TestEngine& engine = *tested.engine;
    auto page = tested.document->loadPage(0);
    engine.armed = true;

    auto view = make(page, {600, 600}, 1);
    view->setPageDelegate(&viewer);
    view->loadPage(true);
    drainQueue();
    ASSERT_TRUE(view->pageIsLoaded());
    EXPECT_FLOAT_EQ(view->realZoom(), 2.0f);
    EXPECT_EQ(view->pageViewFrame(), Rect({0, 0}, {400, 600}));
    view->convertToPagePoint({120, 40});
    view->convertToPageRect({{120, 40}, {50, 50}});
    view->convertPageRectToScreenRect({{10, 10}, {50, 50}});
    view->setZoomScale(2.0f, true);
    ui::HeadlessHost::advance(1);
    view->loadTile();
    view->updateLayoutToFrame(Rect({0, 0}, {500, 700}), 0, false);
    view->layoutSubviews();
    EXPECT_EQ(engine.asked, 0);
    engine.armed = false;
    view->removeFromSuperview();
    drainQueue();
}

// A neighbour page loaded without a tile and then at rest at zoom 1: its tile is the page image.
TEST_F(PageViewZoomTest, ATileOfTheWholePageAtItsImageZoomIsNotRenderedAgain) {
    Opened opened(0);
    WithTestEngine tested(opened);
    auto view = make(tested.document->loadPage(0), {600, 400}, 0);
    view->setPageDelegate(&viewer);
    view->loadPage();
    drainQueue();
    ASSERT_TRUE(view->pageIsLoaded());
    const int pageImage = tested.engine->renders;
    view->loadTile();
    drainQueue();
    ASSERT_TRUE(view->imageView()->tiledImage());
    EXPECT_EQ(view->imageView()->tiledImage(), view->imageView()->backgroundImage());
    EXPECT_EQ(tested.engine->renders, pageImage);

    // Zoomed in, the tile is a render of its own.
    view->setZoomScale(2.0f, false);
    ui::HeadlessHost::advance(1);
    view->loadTile();
    drainQueue();
    EXPECT_GT(tested.engine->renders, pageImage);
    view->removeFromSuperview();
    drainQueue();
}

TEST_F(PageViewZoomTest, VirtualZoomAndTileFramesComeFromTheDelegate) {
    Opened opened(0);
    auto view = make(opened.document->loadPage(0), {600, 300}, 0);
    EXPECT_EQ(view->virtualZoom(), 0.0f);
    EXPECT_EQ(view->tileViewFrame(), Rect());
    EXPECT_EQ(view->tileImageFrame(), Rect());

    view->setPageDelegate(&viewer);
    EXPECT_FLOAT_EQ(view->virtualZoom(), 2.0f);
    EXPECT_EQ(view->tileViewFrame(), Rect({0, 0}, {600, 300}));
    view->setContentOffset({0, 100});
    EXPECT_EQ(view->tileViewFrame(), Rect({0, 100}, {600, 300}));
    EXPECT_EQ(view->tileImageFrame(), Rect({0, 100}, {600, 300}));

    view->setZoomScale(2.5f, true);
    ui::HeadlessHost::advance(1);
    EXPECT_FLOAT_EQ(view->realZoom(), 2.0f);
    EXPECT_FLOAT_EQ(view->virtualZoom(), 5.0f);
    view->removeFromSuperview();
}

TEST_F(PageViewZoomTest, ZoomEventsReachTheDelegateAndSetTheTileScale) {
    Opened opened(0);
    auto view = make(opened.document->loadPage(0), {600, 300}, 0);
    view->setPageDelegate(&viewer);
    view->setZoomScale(2.0f, true);
    ui::HeadlessHost::advance(1);
    ASSERT_FALSE(viewer.zooms.entries.empty());
    EXPECT_EQ(viewer.zooms.entries.front(), "will zoom");
    EXPECT_EQ(viewer.zooms.entries.back(), "end zoom " + std::to_string(2.0f));
    EXPECT_FLOAT_EQ(view->imageView()->tileScaleFactor(), 2.0f * window->screen().scale());

    // Back to 1, the end reported after the queue has run what it held.
    viewer.zooms.entries.clear();
    view->resetZoomAnimated(false);
    EXPECT_EQ(view->zoomScale(), 1.0f);
    drainQueue();
    EXPECT_TRUE(viewer.zooms.contains("end zoom " + std::to_string(1.0f)));

    // A locked zoom is left alone, limits included.
    view->setZoomScale(3.0f);
    view->setLockZoom(true);
    view->setMaximumZoomScale(4.0f);
    view->resetZoomAnimated(false);
    EXPECT_EQ(view->maximumZoomScale(), 4.0f);
    view->removeFromSuperview();
}

TEST_F(PageViewZoomTest, PageImageLoadsOnTheQueueAndShowsOnTheMainThread) {
    Opened opened(90);
    auto view = make(opened.document->loadPage(0), {600, 600}, 1);
    view->setPageDelegate(&viewer);
    auto& tiled = *view->imageView();
    view->loadPage();
    EXPECT_FALSE(tiled.backgroundImage());  // nothing rendered on the main thread
    drainQueue();
    ASSERT_TRUE(tiled.backgroundImage());
    EXPECT_EQ(tiled.backgroundImage()->size(), (Size{400, 600}));
    EXPECT_EQ(tiled.frame(), Rect({100, 0}, {400, 600}));
    EXPECT_EQ(viewer.zooms.entries, std::vector<std::string>{"loaded"});
    EXPECT_TRUE(view->loadingView()->isAnimating());
    EXPECT_FALSE(tiled.tiledImage());  // no tile, no annotation redraw
    EXPECT_FALSE(view->isRenderingInBackground());

    // With the tile: cut from the page image at tile scale 1, then the annotations.
    view->loadPage(true);
    drainQueue();
    EXPECT_EQ(viewer.zooms.entries.size(), 1u);
    ASSERT_TRUE(tiled.tiledImage());
    EXPECT_EQ(tiled.tileRect(), view->tileImageFrame());
    EXPECT_EQ(tiled.tiledImage()->size(), view->tileImageFrame().size);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return view->firstTimeRenderAnnotation(); }));
    EXPECT_FALSE(view->loadingView()->superview());
    view->removeFromSuperview();
}

TEST_F(PageViewZoomTest, ARemovedViewShowsNothingOfItsRender) {
    Opened opened(0);
    auto view = make(opened.document->loadPage(0), {600, 300}, 0);
    view->setPageDelegate(&viewer);
    {
        QueueGate gate;
        view->loadPage(true);
        view->removeFromSuperview();
    }
    drainQueue();
    EXPECT_FALSE(view->imageView()->backgroundImage());
    EXPECT_FALSE(view->pageIsLoaded());
    EXPECT_TRUE(viewer.zooms.entries.empty());
}

// Pinches through the window: fingers `from` apart about the point to `to` apart.
void pinch(ui::HeadlessHost& host, graphics::Point centre, float from, float to) {
    host.pinch(centre, from, to);
    ui::HeadlessHost::advance(1);
}

TEST_F(PageViewZoomTest, PinchesTo2And4GetTilesAtThatScaleAndAnOldZoomsRenderIsDropped) {
    Opened opened(0);
    WithTestEngine tested(opened);
    TestEngine& engine = *tested.engine;
    auto view = make(tested.document->loadPage(0), {600, 300}, 0);
    view->setPageDelegate(&viewer);
    auto& tiled = *view->imageView();
    const float screen = window->screen().scale();
    view->loadPage();
    drainQueue();

    const auto before = tiled.tiledImage();
    pinch(*host, {300, 150}, 100, 200);
    // The tile shows with its annotation layers in one turn, with no redraw left to run.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return tiled.tiledImage() != before; }));
    EXPECT_TRUE(tiled.isRenderedTile());
    EXPECT_FALSE(view->isRenderingInBackground());
    drainQueue();
    expectTileAt(*view, 2, screen);
    const auto at2 = tiled.tiledImage();

    // A tile asked for at 2 is still rendering when the pinch to 4 begins: it is dropped.
    engine.hold = true;
    view->setContentOffset({view->contentOffset().x + 100, view->contentOffset().y});
    view->loadTile();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return engine.held.load(); }));
    auto fingers = host->touchesDown({{250, 150}, {350, 150}});
    for (float d = 120; d <= 200; d += 20) {
        ui::HeadlessHost::advance(0.03);
        host->touchesMove(fingers, {{300 - d / 2, 150}, {300 + d / 2, 150}});
    }
    EXPECT_TRUE(view->isZooming());
    engine.hold = false;
    drainQueue();
    EXPECT_EQ(tiled.tiledImage(), at2);

    host->touchesUp(fingers);
    ui::HeadlessHost::advance(1);
    drainQueue();
    expectTileAt(*view, 4, screen);
    EXPECT_NE(tiled.tiledImage(), at2);
    view->removeFromSuperview();
}

TEST_F(PageViewZoomTest, TileRequestTolerances) {
    // Near the fit zoom a tile within 2 points of the one shown is not asked for.
    struct Case {
        float scale;
        float shift;
        bool renders;
    } cases[] = {{1.005f, 2, false}, {1.005f, 3, true}, {1.01f, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.shift));
        Opened opened(0);
        auto view = make(opened.document->loadPage(0), {600, 300}, 0);
        view->setPageDelegate(&viewer);
        auto& tiled = *view->imageView();
        viewer.tileScale = 1;
        view->loadPage(true);
        drainQueue();
        const auto shown = tiled.tiledImage();
        const Rect rect = tiled.tileRect();
        ASSERT_TRUE(shown);
        viewer.tileScale = c.scale;
        view->setContentOffset({0, c.shift});
        view->loadTile();
        drainQueue();
        EXPECT_EQ(tiled.tiledImage() != shown, c.renders);
        EXPECT_EQ(tiled.tileRect() != rect, c.renders);
        view->removeFromSuperview();
    }

    // Requests within 1 point of each other are the same: the first one rendered is shown.
    for (float shift : {1, 2}) {
        SCOPED_TRACE(shift);
        Opened opened(0);
        auto view = make(opened.document->loadPage(0), {600, 300}, 0);
        view->setPageDelegate(&viewer);
        auto& tiled = *view->imageView();
        viewer.tileScale = 2;
        view->loadPage();
        drainQueue();
        {
            QueueGate gate;
            view->setContentOffset({0, 10});
            view->loadTile();
            view->setContentOffset({0, 10 + shift});
            view->loadTile();
        }
        drainQueue();
        ASSERT_TRUE(tiled.tiledImage());
        EXPECT_FLOAT_EQ(tiled.tileRect().minY(), shift <= 1 ? 10 : 10 + shift);
        view->removeFromSuperview();
    }
    viewer.tileScale = 0;
}

TEST_F(PageViewZoomTest, AZoomEndingBetweenRedrawStagesSwapsNothingIn) {
    Opened opened(0);
    WithTestEngine tested(opened);
    TestEngine& engine = *tested.engine;
    auto page = tested.document->loadPage(0);
    auto view = make(page, {600, 300}, 0);
    view->setPageDelegate(&viewer);
    auto& tiled = *view->imageView();
    view->loadPage();
    drainQueue();
    {
        // The main thread holds the page while the tile's annotation redraw runs, so that the
        // redraw waits inside its stages while the next zoom ends.
        std::unique_lock editing(page->pageLock());
        pinch(*host, {300, 150}, 100, 200);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return bool(tiled.tiledImage()); }));
        EXPECT_TRUE(view->isRenderingInBackground());
        engine.hold = true;  // the tile for the next zoom waits in its render
        pinch(*host, {300, 150}, 100, 200);
    }
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return engine.held.load(); }));
    EXPECT_FALSE(view->isRenderingInBackground());
    EXPECT_FALSE(tiled.annotLayer(0)->image());
    EXPECT_FALSE(tiled.annotLayer(1)->image());
    EXPECT_FALSE(view->firstTimeRenderAnnotation());

    engine.hold = false;
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return view->firstTimeRenderAnnotation(); }));
    EXPECT_TRUE(tiled.annotLayer(1)->image());
    view->removeFromSuperview();
}

// Run under ThreadSanitizer as well: pinches render tiles and layers on the queue while the
// main thread changes an annotation under the page's lock.
TEST_F(PageViewZoomTest, ZoomingWhileTheMainThreadEditsAnnotations) {
    Opened opened(0);
    auto page = opened.document->loadPage(0);
    auto view = make(page, {600, 300}, 0);
    view->setPageDelegate(&viewer);
    view->loadPage(true);
    const auto square = page->orderedGraphicAnnots().front();
    const auto colour = [](int i) { return graphics::RGBA{0.1f * i, 0, 1, 1}; };
    for (int i = 0; i < 8; ++i) {
        host->pinch({300, 150}, 100, i % 2 ? 70 : 150, 0.1, 4);
        {
            std::lock_guard lock(page->pageLock());
            const auto c = colour(i);
            square->setObject(foundation::Array::make({foundation::real(c.red), foundation::real(c.green),
                                                       foundation::real(c.blue)}),
                              "IC");
            page->updateAnnotation(square);
        }
        view->redrawAnnotationInBackground(square);
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.01);
    }
    view->resetZoomAnimated(false);
    drainQueue();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return !view->isRenderingInBackground() && view->imageView()->isRenderedTile(); }));
    // The square's inside shows its last colour.
    const Rect inside = view->convertRectToView(view->convertPageRectToScreenRect({{90, 80}, {0, 0}}), window.get());
    const float scale = window->screen().scale();
    EXPECT_TRUE(uitest::nearColor(host->render(scale)->pixel(int(inside.minX() * scale), int(inside.minY() * scale)),
                                  colour(7)));
    view->removeFromSuperview();
}

// The page's first image lands after a pinch and the zoom reset that follows it, before the
// reset is reported: the page still ends with its tile and layers at zoom 1.
TEST_F(PageViewZoomTest, AZoomResetWhileThePageLoadsEndsWithAFinishedTile) {
    for (graphics::Point centre : {graphics::Point{300, 150}, graphics::Point{60, 30}}) {
        SCOPED_TRACE(graphics::toString(centre));
        Opened opened(0);
        WithTestEngine tested(opened);
        TestEngine& engine = *tested.engine;
        auto view = make(tested.document->loadPage(0), {600, 300}, 0);
        view->setPageDelegate(&viewer);
        engine.hold = true;  // the page's image waits in its render
        view->loadPage(true);
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return engine.held.load(); }));
        host->pinch(centre, 100, 150, 0.1, 4);
        ASSERT_GT(view->zoomScale(), 1.1f);
        view->resetZoomAnimated(false);
        engine.hold = false;
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
            [&] { return !view->isRenderingInBackground() && view->imageView()->isRenderedTile(); }));
        expectTileAt(*view, 1, window->screen().scale());
        EXPECT_TRUE(view->firstTimeRenderAnnotation());
        view->removeFromSuperview();
        drainQueue();
    }
}

TEST_F(PageViewZoomTest, SmallResizesKeepTheImageLargeOnesRenderAgain) {
    Opened opened(0);
    auto view = make(opened.document->loadPage(0), {600, 300}, 0);
    auto& tiled = *view->imageView();
    view->loadPage();
    drainQueue();
    const auto first = tiled.backgroundImage();
    ASSERT_TRUE(first);

    view->setFrame(Rect({0, 0}, {630, 300}));  // 5 %
    view->resizeImage();
    drainQueue();
    EXPECT_EQ(tiled.backgroundImage(), first);
    EXPECT_EQ(tiled.frame().size, (Size{600, 400}));

    view->setWantScrollBottomWhenPageLoaded(true);
    view->setFrame(Rect({0, 0}, {720, 300}));  // 20 %: stretched at once, then rendered again
    view->resizeImage();
    EXPECT_EQ(tiled.frame().size.width, 720.0f);
    EXPECT_NEAR(tiled.frame().size.height, 480.0f, 1.0f);
    EXPECT_EQ(view->contentOffset().y, view->contentSize().height - 300);
    EXPECT_FALSE(view->wantScrollBottomWhenPageLoaded());
    EXPECT_EQ(tiled.backgroundImage(), first);
    drainQueue();
    drainQueue();
    ASSERT_NE(tiled.backgroundImage(), first);
    EXPECT_EQ(tiled.backgroundImage()->size(), (Size{720, 480}));
    view->removeFromSuperview();
}

TEST_F(PageViewZoomTest, ReframingScalesTheOffsetAndAsksForTheTileAfterTheAnimation) {
    struct Case {
        Size to;
        graphics::Point offset;
        bool cancel;
    } cases[] = {
        {{900, 300}, {0, 150}, false},  // fit zoom 2 to 3: the offset follows
        {{300, 300}, {0, 0}, false},    // 2 to 1: the page is lower than the view
        {{900, 300}, {0, 150}, true},   // removed before the animation ends: no tile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(graphics::toString(c.to));
        Opened opened(0);
        auto view = make(opened.document->loadPage(0), {600, 300}, 0);
        view->setPageDelegate(&viewer);
        auto& tiled = *view->imageView();
        view->loadPage(true);
        drainQueue();
        ASSERT_TRUE(tiled.tiledImage());
        view->setContentOffset({0, 100});

        view->updateLayoutToFrame(Rect({0, 0}, c.to), 0.3, true);
        EXPECT_EQ(tiled.tileRect(), Rect());  // the tile is dropped
        EXPECT_EQ(view->contentOffset(), c.offset);
        drainQueue();  // the ordering step, then the image rendered again for the new fit zoom
        drainQueue();
        EXPECT_EQ(tiled.backgroundImage()->size().width, c.to.width);
        EXPECT_EQ(tiled.tileRect(), Rect());

        ui::HeadlessHost::advance(0.25);
        drainQueue();
        EXPECT_EQ(tiled.tileRect(), Rect());
        if (c.cancel) view->removeFromSuperview();
        ui::HeadlessHost::advance(0.1);
        drainQueue();
        EXPECT_EQ(tiled.tileRect() != Rect(), !c.cancel);
        view->removeFromSuperview();
    }
}

}  // namespace

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Text pages turned 0, 90, 180 and 270 with annotations (annotation-pages.js): noap.pdf is
// shown, full.pdf (with appearance streams) and plain.pdf (no annotations) are the references.
struct AnnotatedPages {
    std::string folder = testsupport::makeTempDirectory("annotated");
    bool made = run(std::string("mutool run ") + ANNOTATION_PAGES_SCRIPT + " " + folder);
};

const AnnotatedPages& annotatedPages() {
    static const AnnotatedPages pages;
    return pages;
}

// pdftocairo's picture of a page at `k` pixels a unit, cut to the pixel rectangle.
graphics::ImagePtr pdftocairo(const std::string& pdf, int page, float k, const Rect& pixels) {
    const std::string out = testsupport::makeTempDirectory("cairo") + "/region";
    const std::string n = std::to_string(page + 1);
    EXPECT_TRUE(run("pdftocairo -png -singlefile -f " + n + " -l " + n + " -r " + std::to_string(72 * k) + " -x " +
                    std::to_string(int(pixels.minX())) + " -y " + std::to_string(int(pixels.minY())) + " -W " +
                    std::to_string(int(pixels.width())) + " -H " + std::to_string(int(pixels.height())) + " " +
                    pdf + " " + out));
    return graphics::Image::fromFile(out + ".png");
}

// A pixel over white.
graphics::RGBA onWhite(const graphics::Image& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.pixelWidth() || y >= image.pixelHeight()) return {1, 1, 1, 1};
    const auto c = image.pixel(x, y);
    return {c.red * c.alpha + 1 - c.alpha, c.green * c.alpha + 1 - c.alpha, c.blue * c.alpha + 1 - c.alpha, 1};
}

float difference(graphics::RGBA a, graphics::RGBA b) {
    return std::max({std::fabs(a.red - b.red), std::fabs(a.green - b.green), std::fabs(a.blue - b.blue)});
}

double differingFraction(const graphics::Image& a, const graphics::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return 1;
    long differing = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) differing += difference(onWhite(a, x, y), onWhite(b, x, y)) > 0.19f;
    return double(differing) / (double(a.pixelWidth()) * a.pixelHeight());
}

// Pixels of `box` in `picture` that differ from `plain` (both in the same pixel space).
std::vector<bool> paintedMask(const graphics::Image& picture, const graphics::Image& plain, const Rect& box) {
    std::vector<bool> mask;
    for (int y = int(box.minY()); y < int(box.maxY()); ++y)
        for (int x = int(box.minX()); x < int(box.maxX()); ++x)
            mask.push_back(difference(onWhite(picture, x, y), onWhite(plain, x, y)) > 0.3f);
    return mask;
}

// Painted pixels of `a` with no painted pixel of `b` within `tolerance` pixels.
int strays(const std::vector<bool>& a, const std::vector<bool>& b, int w, int h, int tolerance) {
    int count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!a[y * w + x]) continue;
            bool found = false;
            for (int v = std::max(0, y - tolerance); v <= std::min(h - 1, y + tolerance) && !found; ++v)
                for (int u = std::max(0, x - tolerance); u <= std::min(w - 1, x + tolerance) && !found; ++u)
                    found = b[v * w + u];
            count += !found;
        }
    return count;
}

}  // namespace

// Settled at zoom 1, 2 and 4 over a circle on each turned page: the tile is pdftocairo's
// picture of that region without annotations, and on screen the circle and its neighbour
// polygon lie within 2 pixels of where pdftocairo paints them in the annotated file.
TEST_F(PageViewZoomTest, SettledPagesMatchPdftocairo) {
    ASSERT_TRUE(annotatedPages().made);
    const std::string folder = annotatedPages().folder;
    const float screen = window->screen().scale();
    for (int rotate : {0, 90, 180, 270}) {
        const int index = rotate / 90;
        // A package of its own over noap.pdf, the view as wide as the turned page (fit zoom 1).
        const std::string package = testsupport::makeTempDirectory("pkg");
        foundation::copyItemAtPath(folder + "/noap.pdf", package + "/Document.pdf");
        auto document = ZELPDFDocument::make(
            package + "/Document.pdf", data::Context::makeWithStore(data::PersistentStore::open(
                                           package + "/Document.sqlite", store::documentModel())));
        auto page = document->loadPage(index);
        const float width = rotate % 180 ? 560 : 400;
        auto view = make(page, {width, 400}, 0);
        view->setPageDelegate(&viewer);
        view->loadPage(true);
        drainQueue();
        ASSERT_FLOAT_EQ(view->realZoom(), 1.0f);

        Rect circle, polygon;
        for (const auto& annotation : page->orderedGraphicAnnots()) {
            if (annotation->type() == ZELPDFAnnotationTypeCircle) circle = drawer_detail::rectOf(annotation->objectForKey("Rect"));
            if (annotation->type() == ZELPDFAnnotationTypePolygon) polygon = drawer_detail::rectOf(annotation->objectForKey("Rect"));
        }
        ASSERT_FALSE(circle.isEmpty());
        for (float zoom : {1.0f, 2.0f, 4.0f}) {
            SCOPED_TRACE("rotate " + std::to_string(rotate) + " zoom " + std::to_string(zoom));
            const Rect centre = view->convertPageRectToScreenRect({{circle.midX(), circle.midY()}, {0, 0}});
            view->zoomToPoint(centre.origin, zoom, true);
            ui::HeadlessHost::advance(1);
            if (zoom == 1.0f) view->loadTile();  // a scroll without a zoom
            drainQueue();
            ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
                [&] { return !view->isRenderingInBackground() && view->imageView()->isRenderedTile(); }));
            ASSERT_NEAR(view->zoomScale(), zoom, 0.001f);

            // The tile against the page without annotations.
            const float k = zoom * screen;
            const Rect region = view->tileImageFrame();
            const Rect pixels{region.minX() * screen, region.minY() * screen, region.width() * screen,
                              region.height() * screen};
            const auto tile = view->imageView()->tiledImage();
            ASSERT_TRUE(tile);
            const auto plainTile = pdftocairo(folder + "/plain.pdf", index, k, pixels);
            ASSERT_TRUE(plainTile);
            EXPECT_LT(differingFraction(*tile, *plainTile), 0.005);

            // The screen against the annotated file, over the same region.
            const auto shown = host->render(screen);
            const auto full = pdftocairo(folder + "/full.pdf", index, k, pixels);
            ASSERT_TRUE(full);
            const Rect onScreen = view->convertRectToView(view->tileViewFrame(), window.get());
            int checked = 0;
            for (const Rect& annotation : {circle, polygon}) {
                Rect box = view->convertRectToView(view->convertPageRectToScreenRect(annotation.inset(-3, -3)),
                                                   window.get());
                if (!onScreen.contains(box)) continue;  // not wholly in view
                ++checked;
                // In region pixels; the screen's are offset by the region's place on screen.
                box = Rect((box.minX() - onScreen.minX()) * screen, (box.minY() - onScreen.minY()) * screen,
                           box.width() * screen, box.height() * screen).integral();
                const int w = int(box.width()), h = int(box.height());
                std::vector<bool> ours;
                for (int y = int(box.minY()); y < int(box.maxY()); ++y)
                    for (int x = int(box.minX()); x < int(box.maxX()); ++x)
                        ours.push_back(difference(onWhite(*shown, x + int(onScreen.minX() * screen),
                                                          y + int(onScreen.minY() * screen)),
                                                  onWhite(*plainTile, x, y)) > 0.3f);
                const auto theirs = paintedMask(*full, *plainTile, box);
                EXPECT_GT(std::count(ours.begin(), ours.end(), true), w);
                EXPECT_EQ(strays(ours, theirs, w, h, 2), 0) << "ours, not theirs";
                EXPECT_EQ(strays(theirs, ours, w, h, 2), 0) << "theirs, not ours";
            }
            EXPECT_GE(checked, 1);
        }
        view->removeFromSuperview();
    }
}
