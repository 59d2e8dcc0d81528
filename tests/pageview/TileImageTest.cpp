#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "PDFEngines/ZELPDFDocument.h"
#include "pageview/ZELPageCache.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "platform/data/Context.h"
#include "platform/data/PersistentStore.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewDisplay.h"
#include "store/DocumentModel.h"
#include "support/TestSupport.h"

using graphics::Rect;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

graphics::ImagePtr smallImage() {
    auto context = graphics::Context::makeBitmap({4, 2}, 2);
    return context->makeImage();
}

TEST(TileImageTest, RectComparisonAllowsTheToleranceOnEachComponent) {
    struct Case {
        Rect a, b;
        float tolerance;
        bool equal;
    };
    const Case cases[] = {
        {Rect(10, 10, 100, 100), Rect(11, 9, 100, 100), 1, true},
        {Rect(10, 10, 100, 100), Rect(11.01f, 10, 100, 100), 1, false},
        {Rect(10, 10, 100, 100), Rect(10, 10, 101, 99), 1, true},
        {Rect(10, 10, 100, 100), Rect(10, 10, 100, 101.5f), 1, false},
        {Rect(10, 10, 100, 100), Rect(10, 10, 100, 100), 0, true},
        {Rect(10, 10, 100, 100), Rect(10, 10, 100, 100.001f), 0, false},
        {Rect(kNaN, 10, 100, 100), Rect(kNaN, 10, 100, 100), 1, false},
        {Rect(10, 10, 100, 100), Rect(10, kNaN, 100, 100), 1000, false},
        // Compared as given, not standardised.
        {Rect(0, 0, -10, 10), Rect(-10, 0, 10, 10), 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZELRectEqualToRectWithTolerance(c.a, c.b, c.tolerance), c.equal)
            << graphics::toString(c.a) << " " << graphics::toString(c.b) << " " << c.tolerance;
}

TEST(TileImageTest, TileImageMatchesRectWithinOnePointAndZoomExactly) {
    ZELTileImage tile(smallImage(), Rect(0, 0, 50, 50), 2);
    EXPECT_TRUE(tile.isEqualWithRect(Rect(1, 0, 50, 50), 2));
    EXPECT_FALSE(tile.isEqualWithRect(Rect(1.01f, 0, 50, 50), 2));
    EXPECT_FALSE(tile.isEqualWithRect(Rect(0, 0, 50, 50), 2.0001f));
    tile.setTileRect(Rect(100, 0, 50, 50));
    EXPECT_TRUE(tile.isEqualWithRect(Rect(100, 0, 50, 50), 2));
    EXPECT_EQ(tile.size(), (graphics::Size{4, 2}));
    EXPECT_EQ(tile.scale(), 2);
    EXPECT_EQ(tile.description(),
              "ZELTileImage (size={4, 2},scale=2.00) (Tile={{100, 0}, {50, 50}},scale=2.00");

    ZELTileCache record(nullptr, Rect(0, 0, 10, 10), 1.5f);
    EXPECT_TRUE(record.isEqual(ZELTileCache(nullptr, Rect(0, 0, 10, 10), 1.5f)));
    EXPECT_FALSE(record.isEqual(ZELTileCache(nullptr, Rect(0, 0.5f, 10, 10), 1.5f)));
    EXPECT_TRUE(record.isEqualWithRect(Rect(0, 0.5f, 10, 10), 1.5f));
    EXPECT_FALSE(record.isEqualWithRect(Rect(0, 0, 10, 10), 1));
}

TEST(TileImageTest, ScaleFactorReachesTheWholeTree) {
    auto root = std::make_shared<ui::View>();
    auto child = std::make_shared<ui::View>();
    auto grandchild = std::make_shared<ui::View>();
    root->addSubview(child);
    child->addSubview(grandchild);
    Display::setScaleFactorIncludeAllSubview(*root, 3);
    for (auto* v : {root.get(), child.get(), grandchild.get()}) EXPECT_EQ(v->contentScaleFactor(), 3);
}

// A document of one 612 x 792 page made with our own PDF context, opened over a fresh store.
std::shared_ptr<ZELPDFDocument> onePageDocument() {
    const std::string folder = testsupport::makeTempDirectory("pagecache");
    const std::string path = folder + "/Document.pdf";
    auto pdf = graphics::Context::makePDF(path, Rect(0, 0, 612, 792));
    pdf->beginPage();
    pdf->setFillColor(graphics::Color::rgb(0, 0, 1));
    pdf->fillRect(Rect(100, 100, 200, 200));
    pdf->endPage();
    EXPECT_TRUE(pdf->close());
    auto store = data::PersistentStore::open(folder + "/Document.sqlite", store::documentModel());
    return ZELPDFDocument::make(path, data::Context::makeWithStore(store));
}

// The document's first page; renders count themselves and may be told to fail.
class CountingPage : public ZELPDFPage {
public:
    explicit CountingPage(const std::shared_ptr<ZELPDFDocument>& document) : ZELPDFPage(document, 0, 0) {}
    std::atomic<int> renders{0};
    std::atomic<bool> fail{false};
    std::shared_ptr<ZELTileImage> newTileImage(graphics::Rect rect, float zoom) override {
        ++renders;
        if (fail) return nullptr;
        return ZELPDFPage::newTileImage(rect, zoom);
    }
};

class PageCacheTest : public ::testing::Test {
protected:
    bool waitFor(const std::function<bool()>& condition) {
        return foundation::RunLoop::main().runUntil(condition, 10);
    }
    std::shared_ptr<ZELPDFDocument> document = onePageDocument();
    std::shared_ptr<CountingPage> page = std::make_shared<CountingPage>(document);
    std::shared_ptr<ZELPageCache> cache = std::make_shared<ZELPageCache>(page);
};

TEST_F(PageCacheTest, KeysTellIdentityMappingsApart) {
    // The whole page maps onto itself at zoom 1; a part of it is flipped to the top.
    EXPECT_EQ(cache->keyForRect(Rect(0, 0, 612, 792), 1), "PageRect-{{0, 0}, {612, 792}}");
    EXPECT_EQ(cache->keyForRect(Rect(0, 0, 10, 20), 1), "1.000000-{{0, 0}, {10, 20}}");
    EXPECT_EQ(cache->keyForRect(Rect(0, 0, 612, 792), 2), "2.000000-{{0, 0}, {612, 792}}");
    ZELPageCache pageless(nullptr);
    EXPECT_EQ(pageless.keyForRect(Rect(), 3), "PageRect-{{0, 0}, {0, 0}}");
    EXPECT_EQ(pageless.keyForRect(Rect(1, 1, 1, 1), 1), "1.000000-{{1, 1}, {1, 1}}");
}

TEST_F(PageCacheTest, RendersInTheBackgroundOnceThenAnswersAtOnce) {
    std::shared_ptr<ZELTileCache> delivered;
    std::atomic<bool> postProcessedOnWorker{false};
    cache->tileImageFrame(
        Rect(10, 10, 100, 100), 2,
        [&](const std::shared_ptr<ZELTileCache>&) { postProcessedOnWorker = !foundation::RunLoop::isMainThread(); },
        [&](const std::shared_ptr<ZELTileCache>& r) { delivered = r; }, nullptr);
    EXPECT_FALSE(delivered);  // not before the render
    ASSERT_TRUE(waitFor([&] { return delivered != nullptr; }));
    EXPECT_TRUE(postProcessedOnWorker);
    EXPECT_EQ(delivered->rect(), Rect(10, 10, 100, 100));
    EXPECT_EQ(delivered->zoom(), 2);
    ASSERT_TRUE(delivered->image());
    EXPECT_EQ(cache->memoryCache().size(), 1u);

    // Cached: both blocks run before the call returns, and nothing renders again.
    std::vector<std::string> order;
    cache->tileImageFrame(
        Rect(10, 10, 100, 100), 2, [&](const std::shared_ptr<ZELTileCache>&) { order.push_back("post"); },
        [&](const std::shared_ptr<ZELTileCache>& r) {
            order.push_back("done");
            EXPECT_EQ(r, delivered);
        },
        nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"post", "done"}));
    EXPECT_EQ(page->renders, 1);

    cache->flushMemory();
    EXPECT_TRUE(cache->memoryCache().empty());
    bool again = false;
    cache->pageImageZoom(1, [&](const std::shared_ptr<ZELTileCache>& r) {
        again = r->rect() == Rect(0, 0, 612, 792);
    });
    ASSERT_TRUE(waitFor([&] { return again; }));
    EXPECT_EQ(page->renders, 2);
}

TEST_F(PageCacheTest, CancelStopsTheJob) {
    std::atomic<int> asked{0};
    bool called = false;
    // Cancelled before the render: nothing renders, no block runs.
    cache->tileImageFrame(
        Rect(0, 0, 10, 10), 1, [&](const std::shared_ptr<ZELTileCache>&) { called = true; },
        [&](const std::shared_ptr<ZELTileCache>&) { called = true; },
        [&](Rect, float) {
            ++asked;
            return true;
        });
    ASSERT_TRUE(waitFor([&] { return asked == 1; }));
    // Cancelled after the render: the tile stays cached, no block runs.
    cache->tileImageFrame(
        Rect(0, 0, 20, 20), 1, [&](const std::shared_ptr<ZELTileCache>&) { called = true; },
        [&](const std::shared_ptr<ZELTileCache>&) { called = true; },
        [&](Rect, float) { return ++asked == 3; });
    ASSERT_TRUE(waitFor([&] { return asked == 3; }));
    foundation::RunLoop::main().runOnce(0.05);
    EXPECT_FALSE(called);
    EXPECT_EQ(page->renders, 1);
    EXPECT_EQ(cache->memoryCache().size(), 1u);
}

TEST_F(PageCacheTest, FailedRenderIsDeliveredButNotCached) {
    page->fail = true;
    std::shared_ptr<ZELTileCache> delivered;
    cache->tileImageFrame(Rect(0, 0, 10, 10), 1, [&](const std::shared_ptr<ZELTileCache>& r) { delivered = r; });
    ASSERT_TRUE(waitFor([&] { return delivered != nullptr; }));
    EXPECT_FALSE(delivered->image());
    EXPECT_TRUE(cache->memoryCache().empty());
}

TEST_F(PageCacheTest, LookUpsOnOneThreadOverlapStoresOnTheWorker) {
    std::atomic<int> done{0};
    const int count = 40;
    for (int i = 0; i < count; ++i)
        cache->tileImageFrame(Rect(i, 0, 10, 10), 1, [&](const std::shared_ptr<ZELTileCache>&) { ++done; });
    // Meanwhile another thread keeps reading the memory cache being written.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) (void)cache->memoryCache();
    });
    bool finished = waitFor([&] { return done == count; });
    stop = true;
    reader.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(cache->memoryCache().size(), static_cast<size_t>(count));
}

}  // namespace
