#include <cairo.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/graphics/Context.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "support/TestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

using graphics::Color;
using graphics::Rect;
using graphics::RGBA;

namespace {

class AnimationTest : public uitest::UITest {};

bool near(RGBA a, RGBA b, float tolerance = 0.02f) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

TEST_F(AnimationTest, CompletionRunsWhenTheClockPassesDelayAndDuration) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
    window->addSubview(v);
    int completions = 0;
    ui::View::animate(0.3, 0.1, ui::ViewAnimationOptionCurveLinear, [&] {
        v->setAlpha(0);
        v->setCenter({250, 50});
    }, [&](bool finished) {
        EXPECT_TRUE(finished);
        ++completions;
    });
    // The model changes at once; what is shown moves over the duration.
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->center().x, 250);
    EXPECT_TRUE(v->layer().isAnimating());
    EXPECT_EQ(v->layer().presentationValues(ui::AnimatedProperty::Opacity)[0], 1);  // still in the delay
    ui::HeadlessHost::advance(0.25);
    EXPECT_NEAR(v->layer().presentationValues(ui::AnimatedProperty::Position)[0], 150, 1);
    EXPECT_EQ(completions, 0);
    ui::HeadlessHost::advance(0.16);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(v->layer().isAnimating());
    EXPECT_EQ(v->layer().presentationValues(ui::AnimatedProperty::Position)[0], 250);
}

TEST_F(AnimationTest, AnimatedViewTakesTouchesOnlyWhenAllowed) {
    auto v = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
    window->addSubview(v);
    ui::View::animate(0.5, [&] { v->setAlpha(0.5f); });
    EXPECT_EQ(window->hitTest({50, 50}, nullptr), window.get());
    ui::View::animate(0.5, 0, ui::ViewAnimationOptionAllowUserInteraction, [&] { v->setAlpha(0.6f); });
    EXPECT_EQ(window->hitTest({50, 50}, nullptr), v.get());
    ui::HeadlessHost::advance(0.6);
    ui::View::performWithoutAnimation([&] { v->setAlpha(1); });
    EXPECT_FALSE(v->layer().isAnimating());
}

// A view that paints a green square in its middle when asked.
class SquareView : public ui::View {
public:
    using View::View;
    int draws = 0;
    void drawRect(graphics::Context& context, Rect) override {
        ++draws;
        context.setFillColor(Color::rgb(0, 1, 0));
        context.fillRect(Rect(10, 10, 20, 20));
    }
};

TEST_F(AnimationTest, WindowRendersFramesColoursBordersAndDrawnContent) {
    window->setFrame(Rect(0, 0, 200, 100));
    window->setBackgroundColor(Color::white());
    auto red = std::make_shared<ui::View>(Rect(10, 10, 50, 50));
    red->setBackgroundColor(Color::rgb(1, 0, 0));
    auto faded = std::make_shared<ui::View>(Rect(100, 10, 50, 50));
    faded->setBackgroundColor(Color::rgb(0, 0, 1));
    faded->setAlpha(0.5f);
    faded->layer().setBorderWidth(4);
    faded->layer().setBorderColor(Color::black());
    auto drawn = std::make_shared<SquareView>(Rect(150, 50, 40, 40));
    auto hidden = std::make_shared<ui::View>(Rect(0, 0, 200, 100));
    hidden->setBackgroundColor(Color::black());
    hidden->setHidden(true);
    window->addSubview(red);
    window->addSubview(faded);
    window->addSubview(drawn);
    window->addSubview(hidden);

    auto image = host->render(1);
    ASSERT_TRUE(image);
    std::string path = testsupport::makeTempDirectory("render") + "/window.png";
    ASSERT_TRUE(image->writePNG(path));
    auto read = graphics::Image::fromFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixelWidth(), 200);
    EXPECT_EQ(read->pixelHeight(), 100);
    EXPECT_TRUE(near(read->pixel(5, 5), {1, 1, 1, 1}));
    EXPECT_TRUE(near(read->pixel(11, 11), {1, 0, 0, 1}));
    EXPECT_TRUE(near(read->pixel(59, 59), {1, 0, 0, 1}));
    EXPECT_TRUE(near(read->pixel(61, 61), {1, 1, 1, 1}));
    EXPECT_TRUE(near(read->pixel(125, 35), {0.5f, 0.5f, 1, 1}));
    EXPECT_TRUE(near(read->pixel(101, 35), {0.5f, 0.5f, 0.5f, 1}));  // half-transparent black border
    EXPECT_TRUE(near(read->pixel(170, 70), {0, 1, 0, 1}));
    EXPECT_TRUE(near(read->pixel(155, 55), {1, 1, 1, 1}));

    // Drawn once, again only after setNeedsDisplay.
    host->render(1);
    EXPECT_EQ(drawn->draws, 1);
    drawn->setNeedsDisplay();
    host->render(1);
    EXPECT_EQ(drawn->draws, 2);

    // Mid-animation the picture shows the moving view on its way.
    ui::View::animate(1.0, 0, ui::ViewAnimationOptionCurveLinear, [&] { red->setCenter({135, 35}); });
    ui::HeadlessHost::advance(0.5);
    auto mid = host->render(1);
    EXPECT_TRUE(near(mid->pixel(80, 35), {1, 0, 0, 1}));
    EXPECT_TRUE(near(mid->pixel(15, 35), {1, 1, 1, 1}));
}

TEST_F(AnimationTest, ClippingAndRoundedCornersShowInThePicture) {
    window->setFrame(Rect(0, 0, 100, 100));
    window->setBackgroundColor(Color::white());
    auto parent = std::make_shared<ui::View>(Rect(0, 0, 50, 50));
    parent->setClipsToBounds(true);
    parent->layer().setCornerRadius(20);
    auto child = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
    child->setBackgroundColor(Color::rgb(1, 0, 0));
    parent->addSubview(child);
    window->addSubview(parent);
    auto image = host->render(1);
    EXPECT_TRUE(near(image->pixel(25, 25), {1, 0, 0, 1}));
    EXPECT_TRUE(near(image->pixel(1, 1), {1, 1, 1, 1}));   // cut by the corner
    EXPECT_TRUE(near(image->pixel(75, 75), {1, 1, 1, 1}));  // outside the clipping parent
}

// A layer subclass that paints itself, and an image view, composited together.
TEST_F(AnimationTest, ImageViewsAndSelfDrawingLayersAppear) {
    class BlueLayer : public ui::Layer {
    public:
        void drawInContext(graphics::Context& context) override {
            context.setFillColor(Color::rgb(0, 0, 1));
            context.fillRect(bounds());
        }
    };
    window->setFrame(Rect(0, 0, 100, 100));
    window->setBackgroundColor(Color::white());
    auto bitmap = graphics::Context::makeBitmap({10, 10}, 1);
    bitmap->setFillColor(Color::rgb(1, 0, 0));
    bitmap->fillRect(Rect(0, 0, 10, 10));
    auto imageView = std::make_shared<ui::ImageView>(bitmap->makeImage());
    EXPECT_EQ(imageView->frame(), Rect(0, 0, 10, 10));
    imageView->setFrame(Rect(0, 0, 40, 40));  // stretched
    window->addSubview(imageView);
    EXPECT_EQ(window->hitTest({5, 5}, nullptr), window.get());  // image views take no touches
    auto layer = std::make_shared<BlueLayer>();
    layer->setFrame(Rect(50, 50, 20, 20));
    layer->setNeedsDisplay();
    window->layer().addSublayer(layer);
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());

    auto image = host->render(1);
    EXPECT_TRUE(near(image->pixel(35, 35), {1, 0, 0, 1}));
    EXPECT_TRUE(near(image->pixel(45, 45), {1, 1, 1, 1}));
    EXPECT_TRUE(near(image->pixel(60, 60), {0, 0, 1, 1}));
}

TEST_F(AnimationTest, ContentModesPlaceTheImageAndShadowsFallUnderTheLayer) {
    window->setFrame(Rect(0, 0, 100, 100));
    window->setBackgroundColor(Color::white());
    auto bitmap = graphics::Context::makeBitmap({10, 10}, 1);
    bitmap->setFillColor(Color::rgb(1, 0, 0));
    bitmap->fillRect(Rect(0, 0, 10, 10));
    auto imageView = std::make_shared<ui::ImageView>(bitmap->makeImage());
    imageView->setFrame(Rect(0, 0, 40, 20));
    window->addSubview(imageView);
    struct Case {
        ui::ViewContentMode mode;
        graphics::Point red, white;
    };
    const Case cases[] = {
        {ui::ViewContentModeScaleToFill, {38, 18}, {45, 10}},
        {ui::ViewContentModeScaleAspectFit, {20, 10}, {5, 10}},    // 20 x 20 in the middle
        {ui::ViewContentModeScaleAspectFill, {20, 25}, {20, 35}},  // 40 x 40 in the middle, not clipped
        {ui::ViewContentModeCenter, {20, 10}, {12, 10}},
        {ui::ViewContentModeTopLeft, {5, 5}, {15, 5}},
        {ui::ViewContentModeBottomRight, {35, 15}, {25, 15}},
    };
    for (const auto& c : cases) {
        imageView->setContentMode(c.mode);
        auto image = host->render(1);
        EXPECT_TRUE(near(image->pixel(int(c.red.x), int(c.red.y)), {1, 0, 0, 1})) << c.mode;
        EXPECT_TRUE(near(image->pixel(int(c.white.x), int(c.white.y)), {1, 1, 1, 1})) << c.mode;
    }

    auto card = std::make_shared<ui::View>(Rect(50, 50, 20, 20));
    card->setBackgroundColor(Color::rgb(0, 1, 0));
    card->layer().setShadowOpacity(1);
    card->layer().setShadowOffset({5, 5});
    window->addSubview(card);
    auto image = host->render(1);
    EXPECT_TRUE(near(image->pixel(72, 72), {0, 0, 0, 1}));
    EXPECT_TRUE(near(image->pixel(60, 60), {0, 1, 0, 1}));
    card->setClipsToBounds(true);  // a layer that masks to its bounds casts none
    image = host->render(1);
    EXPECT_TRUE(near(image->pixel(72, 72), {1, 1, 1, 1}));

    // An image fitted into wider bounds casts the image's shadow, not the bounds'.
    imageView->setContentMode(ui::ViewContentModeScaleAspectFit);  // 20 x 20 at x 10
    imageView->layer().setShadowOpacity(1);
    imageView->layer().setShadowOffset({0, 2});
    image = host->render(1);
    EXPECT_TRUE(near(image->pixel(20, 21), {0, 0, 0, 1}));
    EXPECT_TRUE(near(image->pixel(5, 10), {1, 1, 1, 1}));
    EXPECT_TRUE(near(image->pixel(35, 10), {1, 1, 1, 1}));
}

// A container that draws nothing of its own, noting the freed pixel bytes kept while it is asked.
class EmptyContainer : public ui::View {
public:
    using View::View;
    std::int64_t keptWhileDrawing = -1;

protected:
    void drawLayer(ui::Layer& layer, graphics::Context& context) override {
        keptWhileDrawing = graphics::keptBitmapBufferBytes();
        View::drawLayer(layer, context);
    }
};

// Finding that out must not take (and clear) a freed buffer of a screenful of pixels.
TEST_F(AnimationTest, TheFirstViewOfAClassThatDrawsNothingLeavesTheFreedBuffersAlone) {
    const Rect frame(0, 0, 1024, 512);
    graphics::Context::makeBitmap(frame.size, 1).reset();
    const std::int64_t kept = graphics::keptBitmapBufferBytes();
    ASSERT_GE(kept, 1024 * 512 * 4);
    auto container = std::make_shared<EmptyContainer>(frame);
    container->setContentScaleFactor(1);
    container->setNeedsDisplay();
    container->layer().displayIfNeeded();
    EXPECT_EQ(container->keptWhileDrawing, kept);
    EXPECT_FALSE(container->layer().contents());
    EXPECT_EQ(graphics::keptBitmapBufferBytes(), kept);
}

// Paints its bounds in one colour, remembering what it was asked to repaint.
struct CountingPainter : ui::LayerDelegate {
    void drawLayer(ui::Layer&, graphics::Context& context) override {
        ++draws;
        clip = context.clipBoundingBox();
        context.setFillColor(color);
        context.fillRect(Rect(0, 0, 1000, 1000));
    }
    Color color = Color::rgb(1, 0, 0);
    Rect clip;
    int draws = 0;
};

TEST_F(AnimationTest, ChangesArePlacedInTheRootAndRepaintOnlyThere) {
    auto root = ui::Layer::make();
    root->setBounds(Rect(0, 0, 100, 100));
    auto child = ui::Layer::make();
    CountingPainter painter;
    child->setDelegate(&painter);
    child->setContentsScale(2);
    child->setFrame(Rect(10, 10, 30, 30));
    root->addSublayer(child);
    uint64_t seen = ui::Layer::wholeDamageCount() + 1;
    EXPECT_TRUE(ui::Layer::takeDamage(*root, seen).isInfinite());  // unplaced changes: all of it
    root->displayTreeIfNeeded();
    ui::Layer::takeDamage(*root, seen);
    EXPECT_TRUE(ui::Layer::takeDamage(*root, seen).isNull());      // nothing since

    // A rectangle to repaint: that part of the kept picture alone, placed in the root.
    painter.color = Color::rgb(0, 0, 1);
    child->setNeedsDisplayInRect(Rect(2.2f, 3, 5, 5));
    root->displayTreeIfNeeded();
    EXPECT_EQ(painter.clip, Rect(2, 3, 5.5f, 5));
    EXPECT_EQ(child->lastDisplayedRect(), Rect(2, 3, 5.5f, 5));
    EXPECT_EQ(ui::Layer::takeDamage(*root, seen), Rect(12, 13, 5.5f, 5));
    ASSERT_TRUE(child->contents());
    EXPECT_TRUE(near(child->contents()->pixel(10, 10), {0, 0, 1, 1}));  // repainted
    EXPECT_TRUE(near(child->contents()->pixel(30, 30), {1, 0, 0, 1}));  // kept

    // Moving a layer changes where it was and where it is; hiding one, where it was.
    child->setPosition({45, 25});
    EXPECT_EQ(ui::Layer::takeDamage(*root, seen), Rect(10, 10, 50, 30));
    child->setPosition({45, 25});
    EXPECT_TRUE(ui::Layer::takeDamage(*root, seen).isNull());
    child->setHidden(true);
    EXPECT_EQ(ui::Layer::takeDamage(*root, seen), Rect(30, 10, 30, 30));

    // A sublayer that joins or leaves changes only where it stands, placed through its parents.
    child->setHidden(false);
    auto added = ui::Layer::make();
    added->setFrame(Rect(1, 2, 3, 4));
    added->setBackgroundColor(Color::rgb(1, 0, 0));
    ui::Layer::takeDamage(*root, seen);
    child->addSublayer(added);
    EXPECT_EQ(ui::Layer::takeDamage(*root, seen), Rect(31, 12, 3, 4));
    added->removeFromSuperlayer();
    EXPECT_EQ(ui::Layer::takeDamage(*root, seen), Rect(31, 12, 3, 4));

    // Adding or removing a layer changes only what it shows: nothing for a bare one.
    auto bare = ui::Layer::make();
    bare->setFrame(Rect(50, 50, 40, 40));
    auto filled = ui::Layer::make();
    filled->setFrame(Rect(50, 50, 20, 10));
    filled->setBackgroundColor(Color::rgb(0, 1, 0));
    ui::Layer::takeDamage(*root, seen);
    root->addSublayer(bare);
    bare->setPosition({60, 60});
    EXPECT_TRUE(ui::Layer::takeDamage(*root, seen).isNull());
    bare->addSublayer(filled);  // bare's bounds start at its corner (40, 40)
    EXPECT_EQ(ui::Layer::takeDamage(*root, seen), Rect(90, 90, 20, 10));
    bare->removeFromSuperlayer();
    EXPECT_EQ(ui::Layer::takeDamage(*root, seen), Rect(90, 90, 20, 10));
}

// A repaint within a clip paints what a whole repaint paints there, leaving out the layers
// that show nothing within it. Each case places a layer (and what it holds) over a white root;
// the clip is the square (40, 40, 20, 20).
TEST_F(AnimationTest, ARepaintWithinAClipLeavesOutOnlyLayersThatShowNothingThere) {
    const Rect clip(40, 40, 20, 20);
    const auto filled = [](Rect frame, Color color) {
        auto layer = ui::Layer::make();
        layer->setFrame(frame);
        layer->setBackgroundColor(color);
        return layer;
    };
    // A layer its painter has not drawn yet.
    const auto waiting = [](Rect frame) {
        return [frame](CountingPainter& painter) {
            auto layer = ui::Layer::make();
            layer->setDelegate(&painter);
            layer->setFrame(frame);
            layer->setNeedsDisplay();
            return layer;
        };
    };
    // A translucent layer masking a larger translucent one.
    const auto masking = [&filled](Rect frame) {
        return [frame, &filled](CountingPainter&) {
            auto mask = filled(frame, Color::rgb(0, 1, 0, 0.5f));
            mask->setMasksToBounds(true);
            mask->addSublayer(filled(Rect(-30, -30, 100, 100), Color::rgb(0, 0, 1, 0.5f)));
            return mask;
        };
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ui::Layer>(CountingPainter& painter)> make;
        bool drawnWithin;  // whether the painter's layer is asked to draw by the clipped repaint
        std::optional<graphics::Point> white = std::nullopt;  // a point the root's white shows at
    };
    const Case cases[] = {
        {"outside, waiting to be drawn", waiting(Rect(0, 0, 30, 30)), false},
        {"inside, waiting to be drawn", waiting(Rect(45, 45, 10, 10)), true},
        {"outside, holding a layer that reaches in",
         [&](CountingPainter&) {
             auto parent = filled(Rect(0, 0, 30, 30), Color::rgb(0, 1, 0));
             parent->addSublayer(filled(Rect(20, 20, 30, 30), Color::rgb(0, 0, 1)));
             return parent;
         },
         false},
        {"outside, held by a bare layer that reaches in",
         [&](CountingPainter& painter) {
             auto bare = ui::Layer::make();
             bare->setFrame(Rect(0, 0, 50, 50));
             bare->addSublayer(waiting(Rect(0, 0, 30, 30))(painter));
             return bare;
         },
         false},
        {"inside, masking a layer larger than itself", masking(Rect(30, 30, 40, 40)), false},
        {"across the clip's edge, masking a layer larger than itself", masking(Rect(45.25f, 45.25f, 40, 40)), false,
         graphics::Point{42, 42}},
        {"outside, its shadow falling in",
         [&](CountingPainter&) {
             auto layer = filled(Rect(10, 10, 30, 30), Color::rgb(0, 0, 1));
             layer->setShadowOpacity(1);
             layer->setShadowColor(Color::rgb(1, 0, 0));
             layer->setShadowOffset({15, 15});
             return layer;
         },
         false},
        {"outside, turned into it",
         [&](CountingPainter&) {
             auto layer = filled(Rect(0, 35, 80, 4), Color::rgb(0, 0, 1));
             layer->setAffineTransform(graphics::AffineTransform::makeRotation(0.5f));
             return layer;
         },
         false},
        {"outside, an image standing out of its bounds into it",
         [&](CountingPainter&) {
             auto picture = graphics::Context::makeBitmap({60, 60}, 1, true);
             picture->setFillColor(Color::rgb(0, 0, 1));
             picture->fillRect(Rect(0, 0, 60, 60));
             auto layer = ui::Layer::make();
             layer->setFrame(Rect(10, 10, 20, 20));
             layer->setContents(picture->makeImage());
             layer->setContentsGravity(ui::ContentsGravity::Center);
             return layer;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto render = [&](std::optional<Rect> within, CountingPainter& painter) {
            auto root = filled(Rect(0, 0, 100, 100), Color::white());
            root->addSublayer(c.make(painter));
            auto bitmap = graphics::Context::makeBitmap({100, 100}, 2, true);
            if (within) bitmap->clipToRect(*within);
            root->renderInContext(*bitmap);
            return bitmap->makeImage();
        };
        CountingPainter wholePainter, clippedPainter;
        const auto whole = render(std::nullopt, wholePainter);
        const auto clipped = render(clip, clippedPainter);
        EXPECT_EQ(clippedPainter.draws > 0, c.drawnWithin);
        // Edges may be smoothed a little differently under a clip; a layer left out is not.
        int differing = 0;
        for (int y = 80; y < 120; ++y)
            for (int x = 80; x < 120; ++x) differing += !near(whole->pixel(x, y), clipped->pixel(x, y), 0.1f);
        EXPECT_EQ(differing, 0);
        if (c.white) {
            EXPECT_TRUE(near(clipped->pixel(int(c.white->x * 2), int(c.white->y * 2)), {1, 1, 1, 1}));
        }
    }
}

// Displaying a tree draws every shown layer that asked, however deep, and keeps the others'
// requests until they show.
TEST_F(AnimationTest, DisplayingATreeDrawsEveryShownLayerThatAsked) {
    CountingPainter deep, hidden, joined, asked;
    const auto painted = [](CountingPainter& painter) {
        auto layer = ui::Layer::make();
        layer->setDelegate(&painter);
        layer->setFrame(Rect(0, 0, 10, 10));
        return layer;
    };
    const auto bare = [] {
        auto layer = ui::Layer::make();
        layer->setFrame(Rect(0, 0, 50, 50));
        return layer;
    };
    auto root = bare(), middle = bare(), deepLayer = painted(deep), hiddenLayer = painted(hidden);
    root->addSublayer(middle);
    middle->addSublayer(deepLayer);
    root->addSublayer(hiddenLayer);
    root->displayTreeIfNeeded();
    ASSERT_EQ(deep.draws, 0);  // nothing asked yet

    deepLayer->setNeedsDisplayInRect(Rect(0, 0, 2, 2));
    hiddenLayer->setHidden(true);
    hiddenLayer->setNeedsDisplay();
    root->displayTreeIfNeeded();
    EXPECT_EQ(deep.draws, 1);
    EXPECT_EQ(hidden.draws, 0);
    root->displayTreeIfNeeded();
    EXPECT_EQ(deep.draws, 1);
    hiddenLayer->setHidden(false);
    root->displayTreeIfNeeded();
    EXPECT_EQ(hidden.draws, 1);

    // A subtree that joins with a layer waiting below its top.
    auto holder = bare(), joinedLayer = painted(joined);
    holder->addSublayer(joinedLayer);
    joinedLayer->setNeedsDisplay();
    middle->addSublayer(holder);
    root->displayTreeIfNeeded();
    EXPECT_EQ(joined.draws, 1);

    // Asked while the tree is being displayed: drawn then or at the next pass, never dropped.
    struct Asking : CountingPainter {
        void drawLayer(ui::Layer& layer, graphics::Context& context) override {
            CountingPainter::drawLayer(layer, context);
            if (other) other->setNeedsDisplay();
        }
        ui::Layer* other = nullptr;
    } asking;
    auto askingLayer = painted(asking);
    asking.other = deepLayer.get();
    holder->addSublayer(askingLayer);
    askingLayer->setNeedsDisplay();
    root->displayTreeIfNeeded();
    asking.other = nullptr;
    root->displayTreeIfNeeded();
    EXPECT_EQ(asking.draws, 1);
    EXPECT_EQ(deep.draws, 2);
    EXPECT_FALSE(deepLayer->needsDisplay());
}

// Views made and dressed outside any window change nothing the window shows: its next repaint
// covers only where they land when added. A look changed in the window is placed where it shows.
TEST_F(AnimationTest, ViewsMadeOutsideTheWindowRepaintOnlyWhereTheyLand) {
    uint64_t seen = ui::Layer::wholeDamageCount() + 1;
    window->layoutIfNeeded();
    window->layer().displayTreeIfNeeded();
    ui::Layer::takeDamage(window->layer(), seen);

    auto band = std::make_shared<ui::View>(Rect(20, 30, 60, 40));
    band->setContentMode(ui::ViewContentModeRedraw);
    band->setBackgroundColor(Color::rgb(0, 0, 1));
    band->setAlpha(0.5f);
    band->layer().setCornerRadius(4);
    band->layer().setShadowOpacity(0.3f);
    band->layer().setAffineTransform(graphics::AffineTransform::makeScale(1, 1));
    auto inner = std::make_shared<ui::View>(Rect(5, 5, 10, 10));
    inner->setBackgroundColor(Color::rgb(1, 0, 0));
    band->addSubview(inner);
    inner->setHidden(true);
    inner->setHidden(false);
    band->layoutIfNeeded();
    band->layer().displayTreeIfNeeded();
    EXPECT_TRUE(ui::Layer::takeDamage(window->layer(), seen).isNull());

    window->addSubview(band);
    const Rect landed = ui::Layer::takeDamage(window->layer(), seen);
    ASSERT_FALSE(landed.isInfinite());
    EXPECT_TRUE(landed.contains(Rect(20, 30, 60, 40))) << graphics::toString(landed);
    EXPECT_TRUE(Rect(17, 27, 66, 46).contains(landed)) << graphics::toString(landed);  // and its shadow

    inner->setBackgroundColor(Color::rgb(0, 1, 0));
    EXPECT_EQ(ui::Layer::takeDamage(window->layer(), seen), Rect(25, 35, 10, 10));
    inner->setAlpha(0.5f);
    EXPECT_EQ(ui::Layer::takeDamage(window->layer(), seen), Rect(25, 35, 10, 10));
    inner->setHidden(true);
    EXPECT_EQ(ui::Layer::takeDamage(window->layer(), seen), Rect(25, 35, 10, 10));
    band->removeFromSuperview();
}

// A whole repaint draws into the kept picture from clear, unless someone holds that picture,
// which then keeps what it showed.
TEST_F(AnimationTest, AWholeRepaintStartsClearAndSparesAPictureHeldElsewhere) {
    struct SquarePainter : ui::LayerDelegate {
        void drawLayer(ui::Layer&, graphics::Context& context) override {
            context.setFillColor(Color::rgb(0, 0, 1));
            context.fillRect(square);
        }
        Rect square{0, 0, 10, 10};
    } painter;
    auto layer = ui::Layer::make();
    layer->setDelegate(&painter);
    layer->setBounds(Rect(0, 0, 40, 40));
    layer->setNeedsDisplay();
    layer->displayIfNeeded();
    ASSERT_TRUE(layer->contents());
    const graphics::Image* first = layer->contents().get();

    painter.square = Rect(20, 20, 10, 10);
    layer->setNeedsDisplay();
    layer->displayIfNeeded();
    EXPECT_EQ(layer->contents().get(), first);  // the same picture, drawn again
    EXPECT_EQ(layer->contents()->pixel(5, 5).alpha, 0);
    EXPECT_TRUE(near(layer->contents()->pixel(25, 25), {0, 0, 1, 1}));

    auto held = layer->contents();
    painter.square = Rect(0, 20, 10, 10);
    layer->setNeedsDisplay();
    layer->displayIfNeeded();
    EXPECT_NE(layer->contents().get(), held.get());
    EXPECT_TRUE(near(held->pixel(25, 25), {0, 0, 1, 1}));
    EXPECT_EQ(held->pixel(5, 25).alpha, 0);
    EXPECT_TRUE(near(layer->contents()->pixel(5, 25), {0, 0, 1, 1}));
    EXPECT_EQ(layer->contents()->pixel(25, 25).alpha, 0);
}

// A red view fills the window; over it, a blue layer set up as each case says. Whatever the
// blue layer does not paint wholly opaque, the red must still show through at the probe.
TEST_F(AnimationTest, OnlyWhatAnOpaqueLayerWhollyHidesIsLeftOut) {
    const auto solid = [](Color color, int w, int h) {
        auto bitmap = graphics::Context::makeBitmap({float(w), float(h)}, 1);
        bitmap->setFillColor(color);
        bitmap->fillRect(Rect(0, 0, float(w), float(h)));
        auto image = bitmap->makeImage();
        return graphics::Image::adoptOpaque(cairo_surface_reference(image->cairoSurface()), 1);
    };
    const RGBA red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    struct Case {
        const char* name;
        std::function<void(ui::View& parent, ui::Layer& cover)> setUp;
        graphics::Point probe;
        RGBA expected;
    };
    const Case cases[] = {
        {"opaque background", [](ui::View&, ui::Layer& l) { l.setBackgroundColor(Color::rgb(0, 0, 1)); }, {50, 50}, blue},
        {"opaque image", [&](ui::View&, ui::Layer& l) { l.setContents(solid(Color::rgb(0, 0, 1), 10, 10)); }, {50, 50}, blue},
        {"half transparent",
         [](ui::View&, ui::Layer& l) {
             l.setBackgroundColor(Color::rgb(0, 0, 1));
             l.setOpacity(0.5f);
         },
         {50, 50},
         {0.5f, 0, 0.5f, 1}},
        {"translucent colour", [](ui::View&, ui::Layer& l) { l.setBackgroundColor(Color::rgb(0, 0, 1, 0.5f)); }, {50, 50}, {0.5f, 0, 0.5f, 1}},
        {"image with alpha",
         [&](ui::View&, ui::Layer& l) {
             auto bitmap = graphics::Context::makeBitmap({10, 10}, 1);
             bitmap->setFillColor(Color::rgb(0, 0, 1, 0.5f));
             bitmap->fillRect(Rect(0, 0, 10, 10));
             l.setContents(bitmap->makeImage());
         },
         {50, 50},
         {0.5f, 0, 0.5f, 1}},
        {"rounded corner", [](ui::View&, ui::Layer& l) { l.setBackgroundColor(Color::rgb(0, 0, 1)); l.setCornerRadius(30); }, {2, 2}, red},
        {"turned",
         [](ui::View&, ui::Layer& l) {
             l.setBackgroundColor(Color::rgb(0, 0, 1));
             l.setAffineTransform(graphics::AffineTransform::makeRotation(0.3f));
         },
         {1, 1},
         red},
        {"image smaller than the bounds",
         [&](ui::View&, ui::Layer& l) {
             l.setContents(solid(Color::rgb(0, 0, 1), 20, 20));
             l.setContentsGravity(ui::ContentsGravity::Center);
         },
         {10, 10},
         red},
        {"clipped by its parent",
         [](ui::View& parent, ui::Layer& l) {
             l.setBackgroundColor(Color::rgb(0, 0, 1));
             parent.setFrame(Rect(0, 0, 50, 100));
             parent.setClipsToBounds(true);
         },
         {75, 50},
         red},
        {"hidden", [](ui::View&, ui::Layer& l) { l.setBackgroundColor(Color::rgb(0, 0, 1)); l.setHidden(true); }, {50, 50}, red},
        {"half a pixel short",
         [](ui::View&, ui::Layer& l) {
             l.setBackgroundColor(Color::rgb(0, 0, 1));
             l.setFrame(Rect(0.5f, 0, 100, 100));
         },
         {0, 50},
         {0.5f, 0, 0.5f, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->setFrame(Rect(0, 0, 100, 100));
        window->setBackgroundColor(Color::white());
        auto under = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
        under->setBackgroundColor(Color::rgb(1, 0, 0));
        auto parent = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
        parent->setBackgroundColor(std::nullopt);
        auto cover = ui::Layer::make();
        cover->setFrame(Rect(0, 0, 100, 100));
        parent->layer().addSublayer(cover);
        window->addSubview(under);
        window->addSubview(parent);
        c.setUp(*parent, *cover);
        auto image = host->render(1);
        EXPECT_TRUE(near(image->pixel(int(c.probe.x), int(c.probe.y)), c.expected, 0.03f));
        under->removeFromSuperview();
        parent->removeFromSuperview();
    }
}

}  // namespace
