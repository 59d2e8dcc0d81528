/*
 * Exercises the image cache through its limits, its file reads and its replacement of images.
 * Small solid JPEGs are written to a temporary directory and requested by path, with the path
 * doubling as the cache name. Answers for uncached images need the main run loop, so tests spin it
 * until the callback has run, while cached ones must answer during the call itself. The read
 * counter and pointer comparisons show whether an image came from memory or from disk.
 */
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "library/grid/ZELImageCache.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using gridtest::solid;

class ImageCache : public ::testing::Test {
protected:
    void SetUp() override { dir = testsupport::makeTempDirectory("cache"); }
    std::string write(const std::string& name, graphics::Color color) {
        const std::string path = dir + "/" + name + ".jpg";
        EXPECT_TRUE(solid(color)->writeJPEG(path, 0.95f));
        return path;
    }
    // Turns a request into a blocking call. The callback writes to locals by reference, so it has
    // to run before this returns. A null result means the file gave no image.
    graphics::ImagePtr load(ZELImageCache& cache, const std::string& path) {
        graphics::ImagePtr out;
        bool done = false;
        cache.imageWithPath(path, path, [&](graphics::ImagePtr image) {
            out = image;
            done = true;
        });
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }));
        return out;
    }
    std::string dir;
};

TEST_F(ImageCache, BoundedInEntriesAndBytesLeastRecentFirstOut) {
    // All the images here have the same size, so a byte limit of 3 * one holds exactly three.
    const std::int64_t one = ZELImageCache::bytesOfImage(*solid(graphics::Color::white()));
    struct Case {
        const char* what;
        std::size_t entries;
        std::int64_t bytes;
        std::vector<std::string> kept;
    };
    // Five images go in, "a" is touched after "c": the least recently used leave first.
    const Case cases[] = {
        {"entries", 3, 1 << 30, {"a", "d", "e"}},
        {"bytes", 100, 3 * one, {"a", "d", "e"}},
        {"both", 2, 3 * one, {"d", "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cache = ZELImageCache::make(c.entries, c.bytes);
        for (const char* name : {"a", "b", "c"}) cache->setImage(name, solid(graphics::Color::white()));
        // With room for three, the touch makes the order b, c, a from oldest to newest; d then
        // pushes out b and e pushes out c, leaving a, d, e. With room for two, a has already gone
        // when c arrives, so the touch finds nothing and d, e remain.
        cache->cachedImage("a");  // touched, when still there
        for (const char* name : {"d", "e"}) cache->setImage(name, solid(graphics::Color::white()));
        std::vector<std::string> kept;
        for (const char* name : {"a", "b", "c", "d", "e"})
            if (cache->cachedImage(name)) kept.push_back(name);
        EXPECT_EQ(kept, c.kept);
        EXPECT_LE(cache->count(), c.entries);
        EXPECT_LE(cache->byteCount(), c.bytes);
    }
    // An image larger than the whole budget is handed out but never kept.
    auto small = ZELImageCache::make(10, one / 2);
    small->setImage("big", solid(graphics::Color::white()));
    EXPECT_EQ(small->count(), 0u);
    EXPECT_EQ(small->byteCount(), 0);
}

TEST_F(ImageCache, ReadsOncePerNameAndCachesOnlyWhatDecodes) {
    auto cache = ZELImageCache::make();
    const std::string red = write("red", graphics::Color::rgb(1, 0, 0));
    int answers = 0;
    graphics::ImagePtr first, second;
    cache->imageWithPath(red, red, [&](graphics::ImagePtr image) { first = image, ++answers; });
    // Asked before the main loop has turned, so this request joins the first one's read: two
    // answers, one image object, one file read.
    cache->imageWithPath(red, red, [&](graphics::ImagePtr image) { second = image, ++answers; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return answers == 2; }));
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache->fileReads(), 1u);
    EXPECT_TRUE(gridtest::near(first->pixel(5, 5), graphics::Color::rgb(1, 0, 0)));
    // Cached: answered at once, on this thread.
    bool atOnce = false;
    // No loop is spun before the check, so it passes only if the callback runs inside the call.
    cache->imageWithPath(red, red, [&](graphics::ImagePtr image) { atOnce = image == first; });
    EXPECT_TRUE(atOnce);

    // Missing and corrupt files give nothing and are read again next time.
    const std::string corrupt = dir + "/corrupt.jpg";
    ASSERT_TRUE(foundation::writeFileAtomically(corrupt, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0x11}));
    for (const std::string& path : {dir + "/missing.jpg", corrupt}) {
        EXPECT_FALSE(load(*cache, path));
        EXPECT_FALSE(cache->cachedImage(path));
    }
    // One read for the red file and one for each failed path; a failed read counts as well.
    EXPECT_EQ(cache->fileReads(), 3u);

    // The memory warning empties the shared cache; the next request reads the file again.
    auto shared = ZELImageCache::shareCache();
    ASSERT_TRUE(load(*shared, red));
    // The shared cache lives as long as the process and other tests may have used it, so the count
    // is compared with this value and not with a fixed number.
    const auto reads = shared->fileReads();
    foundation::NotificationCenter::defaultCenter().postNotificationName(ui::ApplicationDidReceiveMemoryWarningNotification);
    // Emptying is waited for, as it need not happen within the post itself.
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shared->count() == 0; }));
    ASSERT_TRUE(load(*shared, red));
    EXPECT_EQ(shared->fileReads(), reads + 1);
}

TEST_F(ImageCache, AReplacedImageWinsOverTheReadInFlight) {
    auto cache = ZELImageCache::make();
    const std::string path = write("old", graphics::Color::rgb(1, 0, 0));
    graphics::ImagePtr answered;
    bool done = false;
    cache->imageWithPath(path, path, [&](graphics::ImagePtr image) {
        answered = image;
        done = true;
    });
    auto fresh = solid(graphics::Color::rgb(0, 0, 1));
    cache->setImage(path, fresh);  // before the read of the old file comes back
    // Setting the image answers the waiting request at once with the new image, before any turn of
    // the loop.
    EXPECT_TRUE(done);
    EXPECT_EQ(answered, fresh);
    // Leaves 0.3 seconds for the old file's read to come back; its red image must not replace the
    // blue one.
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(cache->cachedImage(path), fresh);
}

}  // namespace
