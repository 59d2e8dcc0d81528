#include <gtest/gtest.h>

#include <functional>

#include "pageview/layers/ZELBitmapImageDrawer.h"
#include "pageview/layers/ZELEditingOverlayLayer.h"
#include "pageview/layers/ZELImageView.h"
#include "pageview/layers/ZELPageOverlayView.h"
#include "tests/pageview/layers/LayerTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::AffineTransform;
using graphics::Color;
using graphics::Rect;

namespace {

const graphics::RGBA kRed{1, 0, 0, 1};
const graphics::RGBA kClear{0, 0, 0, 0};

// Paints a layer the way the platform displays it, at its scale.
std::shared_ptr<graphics::Image> paint(ui::Layer& layer) {
    auto context = graphics::Context::makeBitmap(layer.bounds().size, layer.contentsScale(), true);
    layer.drawInContext(*context);
    return context->makeImage();
}

class OverlayLayerTest : public uitest::UITest {};

TEST_F(OverlayLayerTest, BitmapDrawerPaintsThroughTheTransformAtItsScale) {
    ZELBitmapImageDrawer drawer;
    // Nothing to paint: no picture at all.
    drawer.setSize({30, 20}, 2, AffineTransform{});
    drawer.draw();
    EXPECT_FALSE(drawer.cacheImage());
    drawer.setDrawables({nullptr});
    drawer.draw();
    EXPECT_FALSE(drawer.cacheImage());

    // Page space (y up, 20 high) moved by the transform: the box lands top left.
    drawer.setDrawables({std::make_shared<BoxDrawable>(Rect(0, 10, 10, 10), Color::rgb(1, 0, 0))});
    drawer.setSize({30, 20}, 2, AffineTransform{1, 0, 0, -1, 0, 20});
    drawer.draw();
    ASSERT_TRUE(drawer.cacheImage());
    EXPECT_EQ(drawer.cacheImage()->pixelWidth(), 60);
    EXPECT_EQ(drawer.cacheImage()->pixelHeight(), 40);
    EXPECT_TRUE(uitest::nearColor(drawer.cacheImage()->pixel(5, 5), kRed));
    EXPECT_EQ(drawer.cacheImage()->pixel(5, 35), kClear);

    // A background image stands upright under the drawables.
    auto under = graphics::Context::makeBitmap({30, 20}, 1, true);
    under->setFillColor(Color::rgb(0, 0, 1));
    under->fillRect(Rect(0, 0, 30, 5));
    drawer.setDrawables({});
    drawer.setOverlayImage(under->makeImage());
    drawer.draw();
    EXPECT_TRUE(uitest::nearColor(drawer.cacheImage()->pixel(50, 2), {0, 0, 1, 1}));
    EXPECT_EQ(drawer.cacheImage()->pixel(50, 30), kClear);

    // A background of exactly the picture's pixels and nothing over it: the same picture, shared;
    // with a drawable over it, a picture of its own.
    auto whole = graphics::Context::makeBitmap({30, 20}, 2, true);
    whole->setFillColor(Color::rgb(0, 0, 1));
    whole->fillRect(Rect(0, 0, 30, 5));
    const auto background = whole->makeImage();
    drawer.setOverlayImage(background);
    drawer.setSize({30, 20}, 2, AffineTransform{});
    drawer.draw();
    EXPECT_EQ(drawer.cacheImage(), background);
    drawer.setDrawables({std::make_shared<BoxDrawable>(Rect(0, 0, 10, 10), Color::rgb(1, 0, 0))});
    drawer.draw();
    ASSERT_TRUE(drawer.cacheImage());
    EXPECT_NE(drawer.cacheImage(), background);
    EXPECT_TRUE(uitest::nearColor(drawer.cacheImage()->pixel(50, 2), {0, 0, 1, 1}));
    drawer.setDrawables({});

    // No context for a zero size: the old picture is dropped.
    drawer.setSize({0, 0}, 2, AffineTransform{});
    drawer.draw();
    EXPECT_FALSE(drawer.cacheImage());
}

// A tile a fraction of a point high (a zoomed tile framed on half points): its own pixels come
// out row for row under the drawables, not stretched to whole points.
TEST_F(OverlayLayerTest, BitmapDrawerCopiesABackgroundOfThePicturesPixelsRowForRow) {
    const graphics::Size size{30, 10.5f};  // 120 x 42 pixels at scale 4
    auto rows = graphics::Context::makeBitmap(size, 4, true);
    ASSERT_EQ(rows->pixelHeight(), 42);
    for (int row = 0; row < 42; row += 2) {
        rows->setFillColor(row % 4 ? Color::rgb(0, 0, 1) : Color::rgb(0, 1, 0));
        rows->fillRect(Rect(0, row / 4.0f, 30, 0.25f));
    }
    const auto background = rows->makeImage();
    ZELBitmapImageDrawer drawer;
    drawer.setSize(size, 4, AffineTransform{});
    drawer.setOverlayImage(background);
    drawer.setDrawables({std::make_shared<BoxDrawable>(Rect(0, 0, 5, 5), Color::rgb(1, 0, 0))});
    drawer.draw();
    ASSERT_TRUE(drawer.cacheImage());
    ASSERT_EQ(drawer.cacheImage()->pixelHeight(), 42);
    EXPECT_TRUE(uitest::nearColor(drawer.cacheImage()->pixel(2, 2), kRed));
    for (int row = 0; row < 42; ++row)
        EXPECT_EQ(drawer.cacheImage()->pixel(100, row), background->pixel(100, row)) << "row " << row;
}

TEST_F(OverlayLayerTest, LayersAndViewsKeepTheirOwnScale) {
    ZELOverlayLayer layer;
    EXPECT_EQ(layer.scaleFactor(), ui::Screen::mainScreen().scale());
    layer.setScaleFactor(2);
    layer.setContentScaleFactor(1);
    EXPECT_EQ(layer.contentsScale(), 2);
    layer.setFrame(Rect(0, 0, 10, 10), 3, AffineTransform::makeScale(2, 2));
    EXPECT_EQ(layer.contentsScale(), 3);
    EXPECT_EQ(layer.overlayCTM(), AffineTransform::makeScale(2, 2));

    ZELImageView view(Rect(0, 0, 10, 10));
    view.setScaleFactor(4);
    view.setContentScaleFactor(2);
    EXPECT_EQ(view.contentScaleFactor(), 4);
}

TEST_F(OverlayLayerTest, CacheHoldsThePaintingUntilFreed) {
    ZELOverlayLayer layer;
    layer.setFrame(Rect(0, 0, 10, 10), 1, AffineTransform{});
    layer.clearCache();  // no cache: nothing
    EXPECT_FALSE(layer.hasCache());
    auto box = std::make_shared<BoxDrawable>(Rect(0, 0, 10, 10), Color::rgb(1, 0, 0));
    layer.setDrawables({box});
    layer.setUseCache(true);
    layer.prepareCache();
    layer.drawToCache();
    EXPECT_FALSE(layer.isEmptyCache());
    box->color = Color::rgb(0, 1, 0);  // the cached painting is shown, not a new one
    EXPECT_TRUE(uitest::nearColor(paint(layer)->pixel(5, 5), kRed));
    EXPECT_EQ(box->draws, 1);
    layer.setFrame(Rect(0, 0, 10, 10), 1, AffineTransform{});
    EXPECT_FALSE(layer.hasCache());
    EXPECT_TRUE(uitest::nearColor(paint(layer)->pixel(5, 5), {0, 1, 0, 1}));
}

TEST_F(OverlayLayerTest, EditingLayerBorderLayers) {
    auto layer = std::make_shared<ZELEditingOverlayLayer>();
    layer->hideEditingBorderLayer();  // none shown: nothing
    layer->setFrame(Rect(0, 0, 40, 40), 2, AffineTransform::makeTranslation(5, 5));
    EXPECT_EQ(layer->borderLayer()->frame(), Rect(0, 0, 40, 40));
    EXPECT_EQ(layer->borderLayer()->overlayCTM(), AffineTransform::makeTranslation(5, 5));
    auto box = std::make_shared<BoxDrawable>(Rect(0, 0, 20, 20), Color::rgb(1, 0, 0));
    layer->setDrawable(box);
    EXPECT_EQ(layer->borderLayer()->drawable(), box);
    layer->showEditingBorderLayer();
    auto second = layer->editingBorderLayer();
    layer->showEditingBorderLayer();
    ASSERT_EQ(layer->sublayers().size(), 2u);
    EXPECT_EQ(layer->sublayers()[1], second);
    EXPECT_EQ(second->drawable(), box);
    EXPECT_EQ(second->scaleFactor(), 2);
    layer->hideEditingBorderLayer();
    EXPECT_EQ(layer->sublayers().size(), 1u);
    EXPECT_FALSE(layer->editingBorderLayer());

    // The editing drawable is painted in place of the drawables.
    auto other = std::make_shared<BoxDrawable>(Rect(25, 25, 10, 10), Color::rgb(0, 0, 1));
    layer->setDrawables({other});
    auto image = paint(*layer);
    EXPECT_TRUE(uitest::nearColor(image->pixel(20, 20), kRed));
    EXPECT_EQ(image->pixel(70, 70), kClear);
    // A tile image shows in place of any painting.
    auto tile = graphics::Context::makeBitmap({10, 10}, 1);
    tile->setFillColor(Color::rgb(0, 1, 0));
    tile->fillRect(Rect(0, 0, 10, 10));
    layer->setTileImage(ZELTileImage::tileImageWithImage(tile->makeImage(), Rect(30, 30, 5, 5), 1));
    image = paint(*layer);
    EXPECT_EQ(image->pixel(20, 20), kClear);
    EXPECT_TRUE(uitest::nearColor(image->pixel(75, 75), {0, 1, 0, 1}));
}

TEST_F(OverlayLayerTest, BorderLayerDrawsBordersOrTheDrawableItself) {
    ZELBorderLayer layer;
    layer.setFrame(Rect(0, 0, 40, 40), 1, AffineTransform{});
    auto box = std::make_shared<BoxDrawable>(Rect(10, 10, 20, 20), Color::rgb(1, 0, 0));
    layer.setDrawable(box);
    EXPECT_EQ(paint(layer)->pixel(20, 20), kClear);  // no border, not as border: nothing
    layer.setUseDrableAsBorder(true);
    EXPECT_TRUE(uitest::nearColor(paint(layer)->pixel(20, 20), kRed));

    box->border = true;  // the border alone: stroked, the inside left clear
    auto image = paint(layer);
    EXPECT_EQ(box->draws, 1);
    EXPECT_EQ(image->pixel(20, 20), kClear);
    int inked = 0;  // dashed along the top edge
    for (int x = 10; x < 30; ++x) inked += image->pixel(x, 10).alpha > 0.3f;
    EXPECT_GT(inked, 4);
    EXPECT_LT(inked, 17);
    layer.setFillBoundingBoxColor(Color::rgb(0, 0.5f, 1, 0.2f));
    EXPECT_GT(paint(layer)->pixel(20, 20).alpha, 0.1f);
}

// A layer with nothing to show makes no picture of its bounds (a tile-sized blank one would be
// cleared for nothing); once it has ink it shows a picture as usual.
TEST_F(OverlayLayerTest, ALayerThatInksNothingMakesNoPicture) {
    auto layer = std::make_shared<ZELEditingOverlayLayer>();
    layer->setFrame(Rect(0, 0, 600, 800), 2, AffineTransform{});
    auto box = std::make_shared<BoxDrawable>(Rect(10, 10, 20, 20), Color::rgb(1, 0, 0));
    layer->setDrawable(box);  // no border: the border layer inks nothing
    const std::int64_t live = graphics::liveBitmapBytes();
    layer->setNeedsDisplay();
    layer->displayTreeIfNeeded();
    ASSERT_TRUE(layer->contents());
    EXPECT_FALSE(layer->borderLayer()->contents());
    EXPECT_EQ(graphics::liveBitmapBytes() - live, 1200 * 1600 * 4);  // the editing layer's alone

    box->border = true;
    layer->setNeedsDisplay();
    layer->displayTreeIfNeeded();
    const auto border = layer->borderLayer()->contents();
    ASSERT_TRUE(border);
    int inked = 0;  // dashed along the top edge
    for (int x = 20; x < 60; ++x) inked += border->pixel(x, 20).alpha > 0.3f;
    EXPECT_GT(inked, 4);
}

// The layer's picture, pixel for pixel, against the same layer painted afresh.
int differingPixels(const graphics::Image& a, const graphics::Image& b) {
    int differing = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) differing += !(a.pixel(x, y) == b.pixel(x, y));
    return differing;
}

TEST_F(OverlayLayerTest, AMovedDrawableRepaintsOnlyWhereItWasAndIsAndMatchesAFullPaint) {
    auto layer = std::make_shared<ZELEditingOverlayLayer>();
    layer->setFrame(Rect(0, 0, 200, 150), 2, AffineTransform{});
    auto under = graphics::Context::makeBitmap({200, 150}, 1, true);
    under->setFillColor(Color::rgb(0, 0, 1, 0.5f));
    under->fillRect(Rect(0, 0, 200, 150));
    layer->setOverlayImage(under->makeImage());
    auto box = std::make_shared<BoxDrawable>(Rect(10.3f, 10.6f, 20, 20), Color::rgb(1, 0, 0, 0.7f));
    box->border = true;
    layer->setDrawable(box);
    layer->setNeedsDisplay();
    layer->displayTreeIfNeeded();
    EXPECT_EQ(layer->lastDisplayedRect(), Rect(0, 0, 200, 150));

    struct Case {
        Rect to;
        Rect repainted;  // where the box was and is, on whole pixels at scale 2
    };
    const Case cases[] = {
        {Rect(40.2f, 50.1f, 25, 20), Rect(10, 10.5f, 55.5f, 60)},   // moved and resized
        {Rect(40.2f, 50.1f, 25, 20), Rect(40, 50, 25.5f, 20.5f)},   // unchanged: its own pixels
        {Rect(150, 120, 60, 60), Rect(40, 50, 160, 100)},           // partly out of the bounds
    };
    for (const Case& c : cases) {
        box->box = c.to;
        layer->setNeedsDisplay();
        layer->displayTreeIfNeeded();
        EXPECT_EQ(layer->lastDisplayedRect(), c.repainted) << graphics::toString(c.to);
        // The border's dashes lie on the box's edges.
        EXPECT_TRUE(c.repainted.inset(-1, -1).contains(layer->borderLayer()->lastDisplayedRect()));
        auto fresh = std::make_shared<ZELEditingOverlayLayer>();
        fresh->setFrame(layer->frame(), 2, AffineTransform{});
        fresh->setOverlayImage(layer->overlayImage());
        fresh->setDrawable(box);
        fresh->setNeedsDisplay();
        fresh->displayTreeIfNeeded();
        ASSERT_TRUE(layer->contents() && fresh->contents());
        EXPECT_EQ(differingPixels(*layer->contents(), *fresh->contents()), 0);
        EXPECT_EQ(differingPixels(*layer->borderLayer()->contents(), *fresh->borderLayer()->contents()), 0);
    }

    // A drawable painting only its newest part adds it to what is shown.
    box->partial = true;
    box->border = false;
    box->box = Rect(100, 20, 10, 10);
    const auto before = layer->contents();
    layer->setNeedsDisplay();
    layer->display();
    EXPECT_EQ(layer->lastDisplayedRect(), Rect(100, 20, 10, 10));
    EXPECT_TRUE(uitest::nearColor(layer->contents()->pixel(205, 45), kRed, 0.35f));   // the new part
    EXPECT_TRUE(uitest::nearColor(layer->contents()->pixel(310, 250), kRed, 0.35f));  // the earlier one
    // A picture handed out earlier never changes.
    EXPECT_FALSE(uitest::nearColor(before->pixel(205, 45), kRed, 0.35f));
}

// Boxes painted each on their own, told as parts, with their colour as the key.
struct BoxesDrawable : ZELDrawable {
    void drawInContext(graphics::Context& context) override {
        context.setFillColor(color);
        for (const Rect& box : boxes) context.fillRect(box);
    }
    bool isDrawBorder() const override { return false; }
    bool paintedParts(std::vector<Rect>& parts, std::string& key) const override {
        parts = boxes;
        key = std::to_string(color.toRGB().red);
        return true;
    }
    std::vector<Rect> boxes;
    Color color = Color::rgb(1, 0, 0, 0.4f);
};

TEST_F(OverlayLayerTest, APaintingOfPartsRepaintsOnlyThePartsThatCameOrWent) {
    auto layer = std::make_shared<ZELEditingOverlayLayer>();
    layer->setFrame(Rect(0, 0, 200, 150), 2, AffineTransform{});
    auto boxes = std::make_shared<BoxesDrawable>();
    boxes->boxes = {Rect(10, 10, 80, 10), Rect(10, 30, 80, 10)};
    layer->setDrawable(boxes);
    layer->setNeedsDisplay();
    layer->displayTreeIfNeeded();

    struct Step {
        const char* what;
        std::function<void()> change;
        Rect repainted;  // the changed parts, a point wider, on whole pixels; null: nothing
    };
    const Step steps[] = {
        {"a part added", [&] { boxes->boxes.push_back(Rect(10, 50, 30, 10)); }, Rect(9, 49, 32, 12)},
        {"a part overlapping another twice", [&] { boxes->boxes.push_back(Rect(10, 50, 30, 10)); }, Rect(9, 49, 32, 12)},
        {"a part taken off", [&] { boxes->boxes.erase(boxes->boxes.begin()); }, Rect(9, 9, 82, 12)},
        {"the colour changed", [&] { boxes->color = Color::rgb(0, 0, 1, 0.4f); }, Rect(10, 30, 80, 30)},  // all its ink
        {"nothing changed", [] {}, Rect::null()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const Rect before = layer->lastDisplayedRect();
        layer->setNeedsDisplay();
        layer->displayTreeIfNeeded();
        if (step.repainted.isNull()) EXPECT_EQ(layer->lastDisplayedRect(), before);
        else EXPECT_EQ(layer->lastDisplayedRect(), step.repainted);
        auto fresh = std::make_shared<ZELEditingOverlayLayer>();
        fresh->setFrame(layer->frame(), 2, AffineTransform{});
        fresh->setDrawable(boxes);
        fresh->setNeedsDisplay();
        fresh->displayTreeIfNeeded();
        ASSERT_TRUE(layer->contents() && fresh->contents());
        EXPECT_EQ(differingPixels(*layer->contents(), *fresh->contents()), 0);
    }
}

TEST_F(OverlayLayerTest, OverlayViewAddsTheNewestPartOverWhatItShows) {
    ZELPageOverlayView view(Rect(0, 0, 100, 100));
    view.setScaleFactor(2);
    auto box = std::make_shared<BoxDrawable>(Rect(10, 10, 30, 30), Color::rgb(1, 0, 0));
    view.setDrawables({box});
    view.layer().displayIfNeeded();
    // The newest part overlaps the earlier one: both stay, only its rectangle is repainted.
    box->partial = true;
    box->box = Rect(30, 30, 20, 20);
    view.setNeedsDisplayInRect(box->box);
    view.layer().displayIfNeeded();
    EXPECT_EQ(view.layer().lastDisplayedRect(), Rect(30, 30, 20, 20));
    const auto shown = view.layer().contents();
    ASSERT_TRUE(shown);
    for (const graphics::Point p : {graphics::Point{35, 35}, {25, 25}, {45, 45}})
        EXPECT_TRUE(uitest::nearColor(shown->pixel(int(p.x * 2), int(p.y * 2)), kRed)) << p.x;
    EXPECT_EQ(shown->pixel(160, 20), kClear);
}

}  // namespace
