/*
 * Checks that annotations painted over a page tile end up in the right layer, at the right place
 * and at the right moment. The fixture's show() installs a plain white tile instead of rendering
 * the page, so whatever else appears comes from the annotation painting. The tests then start a
 * redraw, let the main run loop or queue deliver it, and compare the layers with pictures painted
 * directly by the drawers. Further tests disturb a running redraw with a zoom, a removal or an
 * edit, and the last follows the search overlay's transform.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "editing/drawerfactory/ZELDrawerFactory.h"
#include "pageview/ZELPDFPageView.h"
#include "tests/pageview/PageViewTestSupport.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Values.h"
#include "store/DocumentModel.h"
#include "support/TestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::Point;
using graphics::Rect;

using namespace pageviewtest;

namespace {

// The size is in points, so 200 x 100 at scale 2 gives 400 x 200 pixels. Callers must pass the
// scale of the picture they compare with or replace.
graphics::ImagePtr whiteImage(graphics::Size size, float scale) {
    auto context = graphics::Context::makeBitmap(size, scale, true);
    context->setFillColor(graphics::Color::white());
    context->fillRect(Rect({0, 0}, size));
    return context->makeImage();
}

// The drawers' own output for the annotations through the transform, at the scale.
graphics::ImagePtr drawnByDrawers(const ZELPDFPage::AnnotationList& annotations, graphics::Size size, float scale,
                                  const graphics::AffineTransform& transform, const graphics::ImagePtr& under) {
    // The picture underneath goes in before the transform, because it is already in view points;
    // the annotations come after it because they are in page space. Swapped, the white ground
    // would be moved and scaled as well.
    auto context = graphics::Context::makeBitmap(size, scale, true);
    if (under) context->drawImageTopDown(Rect({0, 0}, size), *under);
    context->concatCTM(transform);
    for (const auto& annotation : annotations)
        if (auto drawer = ZELDrawerFactory::drawerForAnnot(annotation)) {
            drawer->setDrawCommentIndicator(true);
            drawer->drawInContext(*context);
        }
    return context->makeImage();
}

// The graphic layer's picture placed on a transparent picture of the tile's size.
graphics::ImagePtr graphicPicture(const ZELTiledView& tiled) {
    // The layer may cover only a piece of the tile, so its frame is shifted by the tile's origin:
    // a piece at (100, 50) in a tile starting at (40, 20) lands at (60, 30). A layer without an
    // image leaves the result fully transparent, which makes a missing picture show up in
    // comparisons.
    const Rect tile = tiled.tileRect();
    auto context = graphics::Context::makeBitmap(tile.size, tiled.tileScaleFactor(), true);
    const auto& layer = *tiled.annotLayer(1);
    if (layer.image()) context->drawImageTopDown(layer.frame().offset(-tile.origin.x, -tile.origin.y), *layer.image());
    return context->makeImage();
}

// Largest channel difference over the two images (same pixel size).
float largestDifference(const graphics::Image& a, const graphics::Image& b) {
    // Channels run from 0 to 1, so 1 is the worst possible answer: pictures of unequal size fail
    // whatever tolerance the caller uses, and the loops below never read outside b.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return 1;
    float largest = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            // The maximum is kept rather than an average, so that a single misplaced pixel counts
            // and a small annotation can't be lost in a mostly empty page.
            largest = std::max({largest, std::fabs(p.red - q.red), std::fabs(p.green - q.green),
                                std::fabs(p.blue - q.blue), std::fabs(p.alpha - q.alpha)});
        }
    return largest;
}

// Fixture that takes page rendering out of the picture: the tile's transform, area, density and
// image are set by hand, so each test decides when a tile counts as zoomed and when a redraw
// starts.
class PageViewLayersTest : public uitest::UITest {
protected:
    // A page view at zoom `zoom` over the whole page, its tile at the screen's density times
    // `sharper` (a zoomed tile, whose layers hold whole pictures, when over 1).
    std::shared_ptr<ZELPDFPageView> show(const std::shared_ptr<ZELPDFPage>& page, float zoom, float sharper = 1) {
        // The view's size comes from the transformed media box rather than the box itself, so it
        // matches what the page transform really produces for a turned page too.
        const graphics::AffineTransform pageCTM = page->pageCTM(zoom, 0);
        const graphics::Size size = pageCTM.apply(page->pageMediabox()).size;
        auto view = std::make_shared<ZELPDFPageView>(Rect({0, 0}, size), page);
        window->addSubview(view);
        auto& tiled = *view->imageView();
        tiled.setBackgroundImage(whiteImage(size, 1));
        tiled.setPageCTM(pageCTM);
        // Rectangle, scale factor and image describe one tile and must agree: the image below has
        // the rectangle's size at exactly this scale. With a screen scale of 2 and `sharper` 2
        // that is 4 pixels for each point.
        tiled.setTileRect(Rect({0, 0}, size));
        tiled.setTileScaleFactor(ui::Screen::mainScreen().scale() * sharper);
        tiled.setTiledImage(whiteImage(size, ui::Screen::mainScreen().scale() * sharper));
        return view;
    }
};

// Runs the whole background redraw for an upright and a turned page, then checks the result three
// ways: each layer against the drawers' own output, the extent of the layers' pieces, and the
// pixels of the rendered window.
TEST_F(PageViewLayersTest, BackgroundRedrawShowsEachAnnotationWhereItsDrawerPutsIt) {
    for (int rotate : {0, 90}) {
        SCOPED_TRACE(rotate);
        Opened opened(rotate);
        auto page = opened.document->loadPage(0);
        auto view = show(page, 1.5f);
        auto& tiled = *view->imageView();
        EXPECT_TRUE(view->loadingView()->superview());
        // The flag is already up when the call returns, while the outcome shows only once the main
        // run loop has been spun. Until then the loading view stays in place.
        view->redrawAnnotationInBackground();
        EXPECT_TRUE(view->isRenderingInBackground());
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return view->firstTimeRenderAnnotation(); }));
        EXPECT_FALSE(view->isRenderingInBackground());
        EXPECT_FALSE(view->loadingView()->superview());
        EXPECT_TRUE(tiled.isRenderedTile());

        const float scale = tiled.tileScaleFactor();
        const graphics::Size size = tiled.tileRect().size;
        auto graphic = page->orderedGraphicAnnots();
        const auto links = page->linkAnnotations();
        // The graphic layer holds the links as well, painted after the other annotations, so the
        // reference list needs the same members in the same order.
        graphic.insert(graphic.end(), links.begin(), links.end());
        ASSERT_EQ(graphic.size(), 2u);
        ASSERT_EQ(page->markupAnnotations().size(), 1u);
        // Taking the tile's stored transform puts the reference through the same mapping as the
        // layers, rather than one computed again here.
        const auto transform = tiled.storedTileCTM();
        // The graphic layer is compared on a transparent ground, the markup on white, since the
        // markup picture includes the tile beneath it. The tolerance of 0.02 allows about 5 of 255
        // steps in a channel.
        EXPECT_LT(largestDifference(*graphicPicture(tiled), *drawnByDrawers(graphic, size, scale, transform, nullptr)),
                  0.02f);
        EXPECT_LT(largestDifference(*tiled.markupPicture(), *drawnByDrawers(page->markupAnnotations(), size, scale,
                                                                            transform, whiteImage(size, scale))),
                  0.02f);
        // Bitmaps only where there is ink: the markup layer shows the tile image itself under
        // a piece over the markup, and the graphic layer is a piece over its annotations.
        EXPECT_EQ(tiled.annotLayer(0)->image(), tiled.tiledImage());
        const Rect markup = tiled.markupPiece()->frame(), drawn = tiled.annotLayer(1)->frame();
        // An empty piece would satisfy the upper limit in the next check, hence the lower one.
        EXPECT_GT(markup.width() * markup.height(), 0);
        EXPECT_LT(markup.width() * markup.height(), size.width * size.height / 4);
        EXPECT_LT(drawn.width() * drawn.height(), size.width * size.height / 2);

        // On screen: the square's inside is red where the page transform puts it.
        const Point inside = page->pageCTM(1.5f, 0).apply(Point{90, 80});
        // Pixel indexes are view points times the render scale: a point 135 across at scale 2 is
        // read at pixel 270.
        auto shown = host->render(scale);
        EXPECT_TRUE(uitest::nearColor(shown->pixel(int(inside.x * scale), int(inside.y * scale)), {1, 0, 0, 1}));
        // A page point away from the annotations must still be white; otherwise a picture flooded
        // with red would pass the check above.
        const Point outside = page->pageCTM(1.5f, 0).apply(Point{20, 20});
        EXPECT_TRUE(uitest::nearColor(shown->pixel(int(outside.x * scale), int(outside.y * scale)), {1, 1, 1, 1}));
        // The next rotation adds its own view at the same place in the window, so this one has to
        // go first.
        view->removeFromSuperview();
    }
}

// Both halves start a redraw and make it obsolete before the main queue has run: one by changing
// the tile's scale, the other by taking the view out of the window. In each case the layers stay
// empty and the first-render flag stays down.
TEST_F(PageViewLayersTest, ZoomBetweenStagesOrARemovedViewShowsNothing) {
    Opened opened(0);
    auto page = opened.document->loadPage(0);

    auto zoomed = show(page, 1);
    zoomed->redrawAnnotationInBackground();
    zoomed->imageView()->setTileScaleFactor(4);  // before the first check
    // Nothing is expected to appear, so there is no condition to wait for; the queue is run dry
    // and the state inspected afterwards.
    drainQueue();
    // A dropped redraw must still lower this flag, or anyone waiting for rendering to end would
    // wait forever.
    EXPECT_FALSE(zoomed->isRenderingInBackground());
    EXPECT_FALSE(zoomed->imageView()->annotLayer(0)->image());
    EXPECT_FALSE(zoomed->imageView()->annotLayer(1)->image());
    EXPECT_FALSE(zoomed->firstTimeRenderAnnotation());
    zoomed->removeFromSuperview();

    auto removed = show(page, 1);
    removed->redrawAnnotationInBackground();
    removed->removeFromSuperview();
    // Removal cancels at once, before any queued work has had a chance to run.
    EXPECT_TRUE(removed->isCancelled());
    drainQueue();
    EXPECT_FALSE(removed->imageView()->annotLayer(0)->image());
    EXPECT_FALSE(removed->imageView()->annotLayer(1)->image());
    EXPECT_FALSE(removed->firstTimeRenderAnnotation());
}

TEST_F(PageViewLayersTest, TheEditedAnnotationShowsOnlyInTheEditingLayer) {
    // At the screen's scale the graphic layer is a piece over its ink, painted again; a zoomed
    // tile's whole picture is repainted in place.
    for (float sharper : {1.0f, 2.0f}) {
        SCOPED_TRACE(sharper);
        Opened opened(0);
        auto page = opened.document->loadPage(0);
        auto view = show(page, 1, sharper);
        const auto square = page->orderedGraphicAnnots().front();
        // The drawer is set before the redraw because it decides which annotation is left out of
        // the graphic layer.
        view->setEditingDrawer(ZELDrawerFactory::drawerForAnnot(square));
        view->setDirty(true);
        view->redrawAnnotationInBackground(square);
        // The redraw clears the dirty mark as it starts, so this is checked before the run loop is
        // spun.
        EXPECT_FALSE(view->isDirty());
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return view->firstTimeRenderAnnotation(); }));
        auto& tiled = *view->imageView();
        EXPECT_EQ(tiled.graphicDrawable().size(), 1u);  // the link alone
        ASSERT_TRUE(tiled.editingLayer());
        const float scale = tiled.tileScaleFactor();
        const Point inside = page->pageCTM(1, 0).apply(Point{90, 80});
        // Transparent here but red on screen in the next check: together they show that the square
        // comes from the editing layer and isn't painted twice.
        EXPECT_EQ(graphicPicture(tiled)->pixel(int(inside.x * scale), int(inside.y * scale)).alpha, 0);
        EXPECT_TRUE(uitest::nearColor(host->render(scale)->pixel(int(inside.x * scale), int(inside.y * scale)),
                                      {1, 0, 0, 1}));

        // Editing ends: the square is back in the graphic layer, the editing layer gone.
        view->setEditingDrawer(nullptr);
        // This redraw does its work before returning, so the checks follow without spinning the
        // run loop.
        view->redrawAnnotation(square);
        EXPECT_FALSE(tiled.editingLayer());
        EXPECT_EQ(tiled.graphicDrawable().size(), 2u);
        EXPECT_TRUE(uitest::nearColor(graphicPicture(tiled)->pixel(int(inside.x * scale), int(inside.y * scale)),
                                      {1, 0, 0, 1}));

        // Edited again: the square leaves the kept picture, which then equals a full paint.
        view->setEditingDrawer(ZELDrawerFactory::drawerForAnnot(square));
        // Kept only to compare identity: the same address afterwards means that the zoomed tile's
        // picture was repainted in place instead of being replaced.
        const auto* kept = tiled.annotLayer(1)->image().get();
        view->redrawAnnotation(square);
        if (sharper > 1) {
            EXPECT_EQ(tiled.annotLayer(1)->image().get(), kept);
        }
        EXPECT_EQ(tiled.graphicDrawable().size(), 1u);
        // graphicPicture() paints into a bitmap of its own, so this copy stays as it is when the
        // full repaint below changes the layer.
        const graphics::ImagePtr partial = graphicPicture(tiled);
        const auto* shown = tiled.annotLayer(1)->image().get();
        view->redrawGraphicAnnots();
        if (sharper > 1) {
            // Makes sure the full paint produced a new picture; otherwise the comparison below
            // could be of one picture with itself.
            ASSERT_NE(tiled.annotLayer(1)->image().get(), shown);
        }
        const graphics::ImagePtr full = graphicPicture(tiled);
        int differing = 0;
        for (int y = 0; y < full->pixelHeight(); ++y)
            for (int x = 0; x < full->pixelWidth(); ++x) differing += !(partial->pixel(x, y) == full->pixel(x, y));
        // Equality is exact, with no tolerance, so even a faint rim left where the square's edge
        // was would be counted.
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(full->pixel(int(inside.x * scale), int(inside.y * scale)).alpha, 0);
        view->removeFromSuperview();
    }
}

// Overlaps redraws, colour edits and scale changes for twelve rounds, then requires that a redraw
// started after things settle still completes.
TEST_F(PageViewLayersTest, ZoomingWhileTheMainThreadEditsAnnotations) {
    Opened opened(0);
    auto page = opened.document->loadPage(0);
    auto view = show(page, 1);
    auto& tiled = *view->imageView();
    const auto square = page->orderedGraphicAnnots().front();
    for (int i = 0; i < 12; ++i) {
        // The square is named as the edited annotation in rounds 0, 3, 6 and 9, and none is in the
        // others, so both kinds of call get interrupted.
        view->redrawAnnotationInBackground(i % 3 ? nullptr : square);
        {
            // The lock covers the colour change and the update together, so another holder of the
            // page lock never meets the annotation between the two.
            std::lock_guard lock(page->pageLock());
            square->setObject(foundation::Array::make({foundation::real(0.1f * (i % 10)), foundation::real(0),
                                                       foundation::real(1)}),
                              "C");
            page->updateAnnotation(square);
        }
        // Even rounds set 4 and odd ones 2, so the scale changes from one round to the next while
        // a redraw may be under way.
        tiled.setTileScaleFactor(i % 2 ? 2.0f : 4.0f);
        // The condition is never true, so this simply lets the run loop work for 0.01 seconds; the
        // result is of no interest.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.01);
    }
    tiled.setTileScaleFactor(2);
    drainQueue();
    view->redrawAnnotationInBackground();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !view->isRenderingInBackground(); }));
    EXPECT_TRUE(tiled.isRenderedTile());
    view->removeFromSuperview();
}

TEST_F(PageViewLayersTest, SearchOverlayLiesOverThePage) {
    Opened opened(0);
    auto page = opened.document->loadPage(0);
    auto view = show(page, 1);
    view->displayOverlay({});
    auto overlay = view->overlayView();
    ASSERT_TRUE(overlay);
    // Last among the subviews means on top of the tiles and annotation layers' view content.
    EXPECT_EQ(view->imageView()->subviews().back(), overlay);
    EXPECT_EQ(overlay->frame(), view->imageView()->bounds());
    EXPECT_EQ(overlay->overlayCTM(), page->pageCTM(1, 0));
    view->displayOverlay({});
    // A second call must reuse the overlay rather than stack another over it.
    EXPECT_EQ(view->overlayView(), overlay);
    view->flushEditingData();  // not form filling: nothing
    view->removeFromSuperview();

    // Before any page image, and after a resize the tiled view has not caught up with, the
    // overlay follows the fit zoom of the moment.
    const graphics::Size size = page->pageCTM(1, 0).apply(page->pageMediabox()).size;
    auto fresh = std::make_shared<ZELPDFPageView>(Rect({0, 0}, size), page);
    window->addSubview(fresh);
    const auto expectOverlayAtZoom = [&](float zoom) {
        const auto ctm = fresh->overlayView()->overlayCTM(), expected = page->pageCTM(zoom, 0);
        // The six matrix entries are compared one by one with a small tolerance, since the zoom is
        // worked out from sizes in floating point. Only the first pair names its type; the list's
        // element type is deduced from it.
        for (const auto& [a, b] : {std::pair{ctm.a, expected.a}, {ctm.b, expected.b}, {ctm.c, expected.c},
                                   {ctm.d, expected.d}, {ctm.tx, expected.tx}, {ctm.ty, expected.ty}})
            EXPECT_NEAR(a, b, 1e-3) << "zoom " << zoom;
    };
    fresh->displayOverlay({});
    expectOverlayAtZoom(1);
    // Both sides are doubled, so the page fits at zoom 2. The overlay is asked for again before
    // its transform is checked.
    fresh->setFrame(Rect({0, 0}, {size.width * 2, size.height * 2}));
    fresh->displayOverlay({});
    expectOverlayAtZoom(2);
    fresh->removeFromSuperview();
}

}  // namespace
