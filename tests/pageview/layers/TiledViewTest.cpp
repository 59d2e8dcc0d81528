#include <gtest/gtest.h>

#include <thread>

#include "pageview/layers/ZELTiledView.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/pageview/layers/LayerTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::AffineTransform;
using graphics::Color;
using graphics::Point;
using graphics::Rect;

namespace {

const graphics::RGBA kRed{1, 0, 0, 1};
const graphics::RGBA kWhite{1, 1, 1, 1};
// A 200 x 100 page at zoom 1, upright: y flipped.
const AffineTransform kPageCTM{1, 0, 0, -1, 0, 100};

graphics::ImagePtr whiteImage(graphics::Size size, float scale = 1) {
    auto context = graphics::Context::makeBitmap(size, scale, true);
    context->setFillColor(Color::white());
    context->fillRect(Rect({0, 0}, size));
    return context->makeImage();
}

class TiledViewTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        tiled = ZELTiledView::makeWithBackgroundImage(whiteImage({200, 100}));
        window->addSubview(tiled);
        tiled->setPageCTM(kPageCTM);
        tiled->setTileRect(Rect(50, 20, 100, 40));
        tiled->setTileScaleFactor(4);
    }
    std::shared_ptr<ZELTiledView> tiled;
};

TEST_F(TiledViewTest, TileTransformPutsThePageAtTheTileOrigin) {
    // Upright and turned a quarter: the tile's corner is the origin.
    for (const AffineTransform& page : {kPageCTM, AffineTransform{0, 1, 1, 0, 0, 0}}) {
        tiled->setPageCTM(page);
        const Point mapped = tiled->storedTileCTM().apply(Point{60, 50});
        const Point expected = page.apply(Point{60, 50});
        EXPECT_FLOAT_EQ(mapped.x, expected.x - 50);
        EXPECT_FLOAT_EQ(mapped.y, expected.y - 20);
        EXPECT_EQ(tiled->storedTileCTM(), tiled->tileCTM());
    }
    // Off any screen and at a tile scale apart from the screen's: the same.
    auto loose = std::make_shared<ZELTiledView>(Rect(0, 0, 200, 100));
    ui::Screen::mainScreen().setScale(3);
    loose->setPageCTM(kPageCTM);
    loose->setTileRect(Rect(30, 30, 60, 30));
    loose->setTileScaleFactor(6);
    EXPECT_EQ(loose->storedTileCTM().apply(Point{30, 70}), (Point{0, 0}));
    EXPECT_EQ(loose->convertRectFromPageRect(Rect(0, 0, 10, 10)), Rect(0, 90, 10, 10));
}

TEST_F(TiledViewTest, LayersShowAtTheTileOverThePage) {
    tiled->setGraphicDrawable({std::make_shared<BoxDrawable>(Rect(60, 50, 10, 10), Color::rgb(1, 0, 0))});
    EXPECT_EQ(tiled->subviews().size(), 2u);
    EXPECT_FALSE(tiled->isRenderedTile());
    tiled->setTiledImage(whiteImage({100, 40}));
    tiled->redrawTiled();
    EXPECT_TRUE(tiled->isRenderedTile());
    // The graphic layer is a piece over the box (view 60..70, 40..50) at the tile's scale.
    EXPECT_EQ(tiled->annotLayer(1)->frame(), Rect(60, 40, 10, 10));
    EXPECT_EQ(tiled->annotLayer(1)->contentScaleFactor(), 4);
    EXPECT_EQ(tiled->annotLayer(1)->image()->pixelWidth(), 40);

    // The window's picture: the box where the page transform puts it (view 60..70, 40..50).
    auto shown = host->render(2);
    EXPECT_TRUE(uitest::nearColor(shown->pixel(130, 90), kRed));
    EXPECT_TRUE(uitest::nearColor(shown->pixel(150, 90), kWhite));
    EXPECT_TRUE(uitest::nearColor(shown->pixel(130, 110), kWhite));

    // Off by a fraction of a point: not this tile.
    tiled->setTileRect(Rect(50.5f, 20, 100, 40));
    EXPECT_FALSE(tiled->isRenderedTile());
    tiled->clearTiled();
    EXPECT_EQ(tiled->tileRect(), Rect());
    EXPECT_FALSE(tiled->annotLayer(0)->image());
    EXPECT_FALSE(tiled->annotLayer(1)->image());
}

// A markup piece takes freed pixels without clearing them: every one of its pixels is the tile's
// or ink, none of what the buffer held before.
TEST_F(TiledViewTest, AMarkupPieceShowsNothingItsPixelsHeldBefore) {
    tiled->setTileRect(Rect(0, 0, 200, 100));
    tiled->setTileScaleFactor(8);
    // Two boxes at opposite corners: a piece over most of the tile, with no ink between them.
    tiled->setTextMarkupDrawable({std::make_shared<BoxDrawable>(Rect(5, 5, 10, 10), Color::rgb(1, 0, 0)),
                                  std::make_shared<BoxDrawable>(Rect(185, 85, 10, 10), Color::rgb(1, 0, 0))});
    auto image = whiteImage({200, 100}, 8);
    // A tile-sized bitmap painted blue and freed: its buffer is kept for the next large bitmap.
    {
        auto blue = graphics::Context::makeBitmap({200, 100}, 8, true);
        blue->setFillColor(Color::rgb(0, 0, 1));
        blue->fillRect(Rect(0, 0, 200, 100));
    }
    tiled->setTiledImage(image);
    tiled->redrawMarkupOverlay();
    ASSERT_TRUE(tiled->markupPiece()->image());
    EXPECT_EQ(tiled->markupPiece()->frame(), Rect(5, 5, 190, 90));
    auto picture = tiled->markupPicture();
    ASSERT_TRUE(picture);
    for (const Point at : {Point{800, 400}, Point{150, 700}, Point{1450, 100}, Point{60, 60}})
        EXPECT_TRUE(uitest::nearColor(picture->pixel(int(at.x), int(at.y)), kWhite)) << at.x << ", " << at.y;
    EXPECT_TRUE(uitest::nearColor(picture->pixel(80, 720), kRed));
    EXPECT_TRUE(uitest::nearColor(picture->pixel(1520, 80), kRed));
}

TEST_F(TiledViewTest, LayersHoldPiecesOverTheirInk) {
    const auto box = std::make_shared<BoxDrawable>(Rect(60, 50, 10, 10), Color::rgb(1, 0, 0));
    tiled->setTileScaleFactor(2);
    tiled->setTextMarkupDrawable({box});
    tiled->setGraphicDrawable({box});
    // A tile image of the tile's own pixels is shown as it is, with a piece over the box (view
    // 60..70, 40..50); the graphic layer is the piece alone.
    auto image = whiteImage({100, 40}, 2);
    tiled->setTiledImage(image);
    tiled->redrawTiled();
    EXPECT_TRUE(tiled->isRenderedTile());
    EXPECT_EQ(tiled->annotLayer(0)->image(), image);
    EXPECT_EQ(tiled->markupPiece()->frame(), Rect(10, 20, 10, 10));
    EXPECT_EQ(tiled->markupPiece()->image()->pixelWidth(), 20);
    EXPECT_EQ(tiled->annotLayer(1)->frame(), Rect(60, 40, 10, 10));
    EXPECT_EQ(tiled->annotLayer(1)->image()->pixelWidth(), 20);
    auto shown = host->render(2);
    EXPECT_TRUE(uitest::nearColor(shown->pixel(130, 90), kRed));
    EXPECT_TRUE(uitest::nearColor(shown->pixel(150, 90), kWhite));
    auto picture = tiled->markupPicture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 200);
    EXPECT_TRUE(uitest::nearColor(picture->pixel(30, 50), kRed));
    EXPECT_TRUE(uitest::nearColor(picture->pixel(10, 50), kWhite));

    // The box moves: the window changes where the pieces were and are, not over the whole tile.
    uint64_t seen = ui::Layer::wholeDamageCount();
    ui::Layer::takeDamage(window->layer(), seen);
    const auto moved = std::make_shared<BoxDrawable>(Rect(80, 50, 10, 10), Color::rgb(1, 0, 0));
    tiled->setTextMarkupDrawable({moved});
    tiled->setGraphicDrawable({moved});
    tiled->redrawMarkupOverlay();
    tiled->redrawGraphicOverlay();
    EXPECT_EQ(tiled->annotLayer(0)->image(), image);
    const Rect changed = ui::Layer::takeDamage(window->layer(), seen);
    const Rect pieces = tiled->convertRectToView(Rect(60, 40, 30, 10), window.get());
    EXPECT_TRUE(pieces.inset(-1, -1).contains(changed)) << graphics::toString(changed);
    EXPECT_TRUE(changed.contains(pieces.inset(1, 1))) << graphics::toString(changed);
    shown = host->render(2);
    EXPECT_TRUE(uitest::nearColor(shown->pixel(130, 90), kWhite));
    EXPECT_TRUE(uitest::nearColor(shown->pixel(170, 90), kRed));
    tiled->setTextMarkupDrawable({box});
    tiled->setGraphicDrawable({box});

    // A tile image of other pixels is drawn into a whole picture, with no piece.
    tiled->setTiledImage(whiteImage({100, 40}));
    tiled->redrawMarkupOverlay();
    EXPECT_FALSE(tiled->markupPiece()->image());
    EXPECT_EQ(tiled->annotLayer(0)->image()->pixelWidth(), 200);
    EXPECT_TRUE(uitest::nearColor(host->render(2)->pixel(130, 90), kRed));

    // Zoomed, on a tile image of the tile's pixels at a fraction of a point: pieces too, the
    // markup piece holding the tile's own pixels, not stretched to whole points.
    tiled->setTileRect(Rect(50, 20, 100.25f, 40.5f));
    tiled->setTileScaleFactor(4);
    auto zoomed = whiteImage({100.25f, 40.5f}, 4);
    ASSERT_EQ(zoomed->pixelWidth(), 401);
    tiled->setTiledImage(zoomed);
    tiled->redrawTiled();
    EXPECT_EQ(tiled->annotLayer(0)->image(), zoomed);
    EXPECT_EQ(tiled->markupPiece()->frame(), Rect(10, 20, 10, 10));
    EXPECT_EQ(tiled->markupPiece()->image()->pixelWidth(), 40);
    EXPECT_EQ(tiled->annotLayer(1)->frame(), Rect(60, 40, 10, 10));
    EXPECT_EQ(tiled->annotLayer(1)->image()->pixelWidth(), 40);
    EXPECT_TRUE(uitest::nearColor(host->render(2)->pixel(130, 90), kRed));
    picture = tiled->markupPicture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 401);
    EXPECT_TRUE(uitest::nearColor(picture->pixel(45, 85), kRed));
    EXPECT_TRUE(uitest::nearColor(picture->pixel(35, 85), kWhite));
    EXPECT_TRUE(uitest::nearColor(picture->pixel(400, 161), kWhite));
    // A tile that holds none of the graphic layer's ink: no picture.
    tiled->setGraphicDrawable({std::make_shared<BoxDrawable>(Rect(0, 0, 10, 10), Color::rgb(1, 0, 0))});
    tiled->redrawGraphicOverlay();
    EXPECT_FALSE(tiled->annotLayer(1)->image());
    tiled->setTileRect(Rect(50, 20, 100, 40));

    // No markups: the tile image alone.
    tiled->setTileScaleFactor(2);
    tiled->setTextMarkupDrawable({});
    tiled->setTiledImage(image);
    tiled->redrawMarkupOverlay();
    EXPECT_EQ(tiled->annotLayer(0)->image(), image);
    EXPECT_FALSE(tiled->markupPiece()->image());
    EXPECT_EQ(tiled->markupPicture(), image);
}

TEST_F(TiledViewTest, PiecesHoldTheirFramesPixelsAtEveryScale) {
    // At zooms whose scale divides whole pixels into points with a remainder, a piece's frame
    // times the scale lands a hair over its pixels: the picture must hold those pixels, not one
    // more stretched over the frame (which draws the ink blurred and shifted).
    int pieces = 0;
    for (const float scale : {1.21f, 1.83f, 2.37f, 3.1f}) {
        tiled->setTileScaleFactor(scale);
        for (int step = 0; step < 40; ++step) {
            const float at = 55 + step * 0.37f, size = 3 + step * 1.13f;
            const auto box = std::make_shared<BoxDrawable>(Rect(at, 42, size, size * 0.7f), Color::rgb(1, 0, 0));
            tiled->setGraphicDrawable({box});
            tiled->redrawGraphicOverlay();
            const auto& layer = tiled->annotLayer(1);
            ASSERT_TRUE(layer->image());
            if (layer->frame().size.width >= 100) continue;  // a whole picture, no piece
            ++pieces;
            const graphics::Size frame = layer->frame().size;
            EXPECT_NEAR(layer->image()->pixelWidth(), frame.width * scale, 1e-3) << scale << " " << step;
            EXPECT_NEAR(layer->image()->pixelHeight(), frame.height * scale, 1e-3) << scale << " " << step;
        }
    }
    EXPECT_GT(pieces, 100);
}

TEST_F(TiledViewTest, LayerCodesPickTheLayer) {
    tiled->setTiledImage(whiteImage({100, 40}));
    tiled->setGraphicDrawable({std::make_shared<BoxDrawable>(Rect(60, 50, 10, 10), Color::rgb(1, 0, 0))});
    for (int type : {4, -1}) {
        tiled->drawToCacheLayerType(type);
        EXPECT_FALSE(tiled->displayFromCacheLayerType(type));
    }
    EXPECT_FALSE(tiled->annotLayer(0)->image());
    EXPECT_FALSE(tiled->annotLayer(1)->image());
    for (int type : {2, 3}) {
        tiled->annotLayer(1)->setImage(nullptr);
        tiled->drawToCacheLayerType(type);
        EXPECT_TRUE(tiled->displayFromCacheLayerType(1));
        EXPECT_TRUE(tiled->annotLayer(1)->image());
        EXPECT_FALSE(tiled->annotLayer(0)->image());
    }
}

TEST_F(TiledViewTest, APicturePaintedForAnOldTileIsDropped) {
    tiled->setTiledImage(whiteImage({100, 40}));
    tiled->drawToCacheLayerType(0);
    tiled->setTileScaleFactor(8);  // zoomed while it painted
    EXPECT_FALSE(tiled->displayFromCacheLayerType(0));
    EXPECT_FALSE(tiled->annotLayer(0)->image());
    EXPECT_FALSE(tiled->displayFromCacheLayerType(0));  // taken once

    tiled->drawToCacheLayerType(0);
    tiled->setTileRect(Rect(50.9f, 19.1f, 100, 40));  // within a point: still this tile
    EXPECT_TRUE(tiled->displayFromCacheLayerType(0));
    EXPECT_EQ(tiled->annotLayer(0)->contentScaleFactor(), 8);

    tiled->drawToCacheLayerType(1);
    tiled->clearTiled();
    EXPECT_FALSE(tiled->displayFromCacheLayerType(1));
}

TEST_F(TiledViewTest, PaintingOnAWorkerWhileTheMainThreadMovesTheTile) {
    tiled->setTiledImage(whiteImage({100, 40}));
    tiled->setTextMarkupDrawable({std::make_shared<BoxDrawable>(Rect(60, 50, 10, 10), Color::rgb(1, 0, 0))});
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) tiled->drawToCacheLayerType(0);
    });
    for (int i = 0; i < 20; ++i) {
        tiled->setTileScaleFactor(i % 2 ? 4.0f : 2.0f);
        tiled->setTextMarkupDrawable({std::make_shared<BoxDrawable>(Rect(60, 50, 10, 10), Color::rgb(1, 0, 0))});
        tiled->displayFromCacheLayerType(0);
    }
    worker.join();
    tiled->setTileScaleFactor(4);
    tiled->redrawMarkupOverlay();
    EXPECT_TRUE(tiled->isRenderedTile());
}

// The image the layer shows its drawing in: the markup layer's piece when it has one.
const graphics::ImagePtr& shownImage(const ZELTiledView& tiled, int type) {
    if (type == 0 && tiled.markupPiece()->image()) return tiled.markupPiece()->image();
    return tiled.annotLayer(type)->image();
}

// What the layer shows, as one picture of the tile's size.
graphics::ImagePtr shownPicture(const ZELTiledView& tiled, int type) {
    if (type == 0) return tiled.markupPicture();
    const Rect tile = tiled.tileRect();
    auto context = graphics::Context::makeBitmap(tile.size, tiled.tileScaleFactor(), true);
    const auto& layer = *tiled.annotLayer(1);
    if (layer.image()) context->drawImageTopDown(layer.frame().offset(-tile.origin.x, -tile.origin.y), *layer.image());
    return context->makeImage();
}

graphics::ImagePtr copyOf(const graphics::Image& image) {
    auto context = graphics::Context::makeBitmap(
        {float(image.pixelWidth()), float(image.pixelHeight())}, 1, true);
    ZELBitmapImageDrawer::copyPixels(*context, image, 0, 0);
    return context->makeImage();
}

int differingPixels(const graphics::Image& a, const graphics::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return -1;
    int differing = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) differing += !(a.pixel(x, y) == b.pixel(x, y));
    return differing;
}

// Every pixel the layer shows equals a full paint of `drawables` for the view's tile.
void expectFullPaint(ZELTiledView& tiled, int type, const ZELTiledView::Drawables& drawables) {
    ZELBitmapImageDrawer full;
    full.setSize(tiled.tileRect().size, tiled.tileScaleFactor(), tiled.storedTileCTM());
    if (type == 0) full.setOverlayImage(tiled.tiledImage());
    full.setDrawables(drawables);
    full.draw();
    const auto shown = shownPicture(tiled, type);
    ASSERT_TRUE(shown && full.cacheImage());
    EXPECT_EQ(differingPixels(*shown, *full.cacheImage()), 0);
}

TEST_F(TiledViewTest, TakingDrawablesOutRepaintsOnlyWhereTheyWereAsAFullPaintWould) {
    // Overlapping, see-through boxes (page space) over the page at (50, 20)-(150, 60).
    const auto red = std::make_shared<BoxDrawable>(Rect(60, 30, 30, 20), Color::rgb(1, 0, 0, 0.6f));
    const auto blue = std::make_shared<BoxDrawable>(Rect(75, 40, 30, 15.5f), Color::rgb(0, 0, 1, 0.5f));
    const auto green = std::make_shared<BoxDrawable>(Rect(95, 45, 40, 10), Color::rgb(0, 1, 0, 0.7f));
    const auto leaves = [](const std::shared_ptr<BoxDrawable>& gone) {
        return [gone](const ZELDrawable& drawable) { return &drawable == gone.get(); };
    };
    // Both layers; the markup layer as a whole picture (a tile image of other pixels) and as
    // a piece over the tile image (one of the tile's own pixels).
    const std::pair<int, float> cases[] = {{0, 1.0f}, {0, 4.0f}, {1, 1.0f}};
    for (const auto& [type, tileScale] : cases) {
        SCOPED_TRACE(testing::Message() << type << " " << tileScale);
        tiled->setTiledImage(whiteImage({100, 40}, tileScale));
        const ZELTiledView::Drawables all{red, blue, green};
        if (type == 0) tiled->setTextMarkupDrawable(all);
        else tiled->setGraphicDrawable(all);
        EXPECT_FALSE(tiled->takeOutOfLayer(type, leaves(blue)));  // nothing shown yet
        if (type == 0) tiled->redrawMarkupOverlay();
        else tiled->redrawGraphicOverlay();
        EXPECT_EQ(type == 1 || tileScale > 1, shownImage(*tiled, type) != tiled->annotLayer(0)->image());
        host->render(1);
        uint64_t seen = ui::Layer::wholeDamageCount();
        ui::Layer::takeDamage(window->layer(), seen);

        // The picture is held elsewhere: a copy is repainted, the held one kept.
        const graphics::ImagePtr held = shownImage(*tiled, type);
        const graphics::ImagePtr before = shownPicture(*tiled, type);
        const graphics::ImagePtr heldBefore = copyOf(*held);
        ASSERT_TRUE(tiled->takeOutOfLayer(type, leaves(blue)));
        EXPECT_NE(shownImage(*tiled, type), held);
        EXPECT_GT(differingPixels(*before, *shownPicture(*tiled, type)), 0);
        EXPECT_EQ(differingPixels(*held, *heldBefore), 0);
        expectFullPaint(*tiled, type, {red, green});
        // Only where blue was (view 75..105, 44.5..60) changed, a point or two more at most.
        const Rect changed = ui::Layer::takeDamage(window->layer(), seen);
        EXPECT_FALSE(changed.isInfinite());
        EXPECT_TRUE(Rect(73, 42, 34, 20).contains(changed)) << graphics::toString(changed);
        EXPECT_TRUE(changed.contains(Rect(75, 45, 30, 15)));

        // Held by nobody else: painted in place.
        const auto* shown = shownImage(*tiled, type).get();
        ASSERT_TRUE(tiled->takeOutOfLayer(type, leaves(green)));
        EXPECT_EQ(shownImage(*tiled, type).get(), shown);
        expectFullPaint(*tiled, type, {red});
        // What is left is the list a later full paint uses.
        if (type == 0) tiled->redrawMarkupOverlay();
        else tiled->redrawGraphicOverlay();
        expectFullPaint(*tiled, type, {red});

        // A picture being painted for the layer would replace the repaint: refused.
        tiled->drawToCacheLayerType(type);
        EXPECT_FALSE(tiled->takeOutOfLayer(type, leaves(red)));
        tiled->displayFromCacheLayerType(type);
    }
}

TEST_F(TiledViewTest, EditingLayerComesGoesAndSitsAboveMarkupWhileAMarkupIsEdited) {
    auto shape = std::make_shared<BoxDrawable>(Rect(60, 50, 10, 10), Color::rgb(0, 0, 1));
    tiled->setEditingDrawable(shape);
    tiled->redrawEditingOverlay();
    auto editing = tiled->editingLayer();
    ASSERT_TRUE(editing);
    EXPECT_EQ(tiled->layer().sublayers().back(), editing);
    EXPECT_EQ(editing->frame(), Rect(50, 20, 100, 40));
    EXPECT_EQ(editing->scaleFactor(), 4);
    EXPECT_EQ(editing->borderLayer()->overlayCTM(), tiled->storedTileCTM());
    EXPECT_TRUE(editing->needsDisplay());

    tiled->setEditingDrawable(nullptr);
    tiled->redrawEditingOverlay();
    EXPECT_FALSE(tiled->editingLayer());
    EXPECT_EQ(tiled->layer().sublayers().size(), 2u);

    auto markup = std::make_shared<BoxDrawable>(Rect(60, 50, 10, 10), Color::rgb(1, 1, 0));
    markup->markup = true;
    auto tiledImage = whiteImage({100, 40});
    tiled->setTiledImage(tiledImage);
    tiled->setEditingDrawable(markup);
    tiled->redrawEditingOverlay();
    editing = tiled->editingLayer();
    ASSERT_EQ(tiled->layer().sublayers().size(), 3u);
    EXPECT_EQ(tiled->layer().sublayers()[1], editing);  // between markup and graphic
    EXPECT_EQ(editing->overlayImage(), tiledImage);     // no markup picture yet

    tiled->clearTiled();
    EXPECT_EQ(editing->frame(), Rect());
    EXPECT_EQ(editing->scaleFactor(), 1);
}

TEST_F(TiledViewTest, WidgetViewFollowsTheWidgetsAndTheTile) {
    tiled->setWidgetDrawable({std::make_shared<BoxDrawable>(Rect(60, 50, 10, 10), Color::rgb(1, 0, 0))});
    tiled->redrawWidgetOverlay();
    auto widgets = tiled->widgetView();
    ASSERT_TRUE(widgets);
    EXPECT_EQ(tiled->subviews().back(), widgets);
    EXPECT_EQ(widgets->frame(), Rect(50, 20, 100, 40));
    EXPECT_EQ(widgets->scaleFactor(), 4);
    EXPECT_EQ(widgets->overlayCTM(), tiled->storedTileCTM());
    widgets->setContentScaleFactor(2);  // not its own: refused
    EXPECT_EQ(widgets->contentScaleFactor(), 4);
    EXPECT_TRUE(uitest::nearColor(host->render(2)->pixel(130, 90), kRed));

    tiled->setWidgetDrawable({});
    tiled->redrawWidgetOverlay();
    EXPECT_FALSE(tiled->widgetView());
    EXPECT_EQ(tiled->subviews().size(), 2u);
}

TEST_F(TiledViewTest, OverlayViewTurnsOnlySpaceAndNewlineIntoNotifications) {
    std::vector<std::string> posted;
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserverForName("", nullptr, [&](const foundation::Notification& note) {
        posted.push_back(note.name());
    });
    ZELPageOverlayView view(Rect(0, 0, 10, 10));
    EXPECT_TRUE(view.canBecomeFirstResponder());
    for (const char* text : {"a", "  ", "\r", " ", "\n"}) view.insertText(text);
    token.remove();
    EXPECT_EQ(posted, (std::vector<std::string>{"SELECT_SPACE_ON_KEYBOARD", "SELECT_ENTER_ON_KEYBOARD"}));
}

}  // namespace
