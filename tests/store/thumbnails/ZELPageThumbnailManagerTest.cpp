#include "store/thumbnails/ZELPageThumbnailManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "support/PeerPictures.h"
#include "support/TestSupport.h"

namespace {

std::string pagesPDF(int count) {
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back({.content = "0 0 1 rg 100 100 300 400 re f " + testpdf::textAt(72, 700, "Page " + std::to_string(i))});
    return testpdf::build(pages);
}

// Holds the shared operation queue (one job at a time) until released.
struct QueueGate {
    struct State {
        std::atomic<bool> open = false;
        std::atomic<bool> entered = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    QueueGate() {
        ZELOperationQueue::queueHighPriorityBlock([state = state] {
            state->entered = true;
            while (!state->open) std::this_thread::yield();
        });
        while (!state->entered) std::this_thread::yield();
    }
    ~QueueGate() { release(); }
    void release() { state->open = true; }
};

class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Screen::mainScreen().setScale(2);
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
    }
    void TearDown() override {
        manager.reset();
        ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.02);
        ui::Screen::mainScreen().resetToDefaults();
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    }
    void open(int pages, bool alternative = true) {
        package = std::make_unique<documenttest::Package>(pagesPDF(pages));
        document = package->open();
        ASSERT_TRUE(document);
        if (alternative) document->setAlternativeThumbnailPath(package->folder + "/Thumbnails.nosync");
        manager = ZELPageThumbnailManager::make(document);
    }
    graphics::ImagePtr request(int page) {
        graphics::ImagePtr got;
        bool called = false;
        manager->generateThumbnailForPage(page, manager->thumbSize(), [&](graphics::ImagePtr image) {
            got = image;
            called = true;
        });
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return called; }));
        return got;
    }

    std::unique_ptr<documenttest::Package> package;
    std::shared_ptr<ZELPDFDocument> document;
    std::shared_ptr<ZELPageThumbnailManager> manager;
};

TEST_F(ThumbnailTest, WalkSpreadsFromTheViewersPage) {
    open(8);
    std::vector<int> order;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPageThumbnailManager::kCreateNotification, manager.get(), [&](const foundation::Notification& note) {
            auto info = note.userInfo();
            order.push_back(info->objectForKeyAs<foundation::Number>("page")->intValue());
            EXPECT_TRUE(info->objectForKeyAs<ZELImageValue>("image"));
        });
    manager->updateCurrentPosition(5);
    manager->restartFromCurrentPositon();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !manager->isWalkRunning(); }));
    EXPECT_EQ(order, (std::vector<int>{5, 6, 4, 7, 3, 2, 1, 0}));
    for (int page = 0; page < 8; ++page) EXPECT_TRUE(manager->thumbnailExistForPage(page, manager->thumbSize()));

    // Every page cached: a second walk makes nothing and ends at once.
    order.clear();
    manager->restartFromCurrentPositon();
    EXPECT_FALSE(manager->isWalkRunning());
    EXPECT_TRUE(order.empty());
}

TEST_F(ThumbnailTest, OnePageWalk) {
    open(1);
    manager->start();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !manager->isWalkRunning(); }));
    EXPECT_TRUE(manager->thumbnailExistForPage(0, manager->thumbSize()));
    EXPECT_EQ(manager->currentPosition(), 0);
}

TEST_F(ThumbnailTest, CachedPagesSkipTheQueueAndWaitingRequestsAllGetTheImage) {
    open(3);
    ASSERT_TRUE(request(0));
    QueueGate gate;  // the operation queue is busy from here on
    EXPECT_TRUE(request(0)) << "a cached page is read without the queue";

    int answered = 0;
    graphics::ImagePtr first, second;
    manager->generateThumbnailForPage(1, manager->thumbSize(), [&](graphics::ImagePtr i) { first = i, ++answered; });
    manager->generateThumbnailForPage(1, manager->thumbSize(), [&](graphics::ImagePtr i) { second = i, ++answered; });
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
    EXPECT_EQ(answered, 0);
    gate.release();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return answered == 2; }));
    EXPECT_TRUE(first);
    EXPECT_EQ(first, second);
}

TEST_F(ThumbnailTest, StoppedManagerDropsQueuedRequestAndCanResume) {
    open(4);
    {
        QueueGate gate;
        manager->start();  // queues position 0
        EXPECT_TRUE(manager->isWalkRunning());
        manager->stop();
    }
    ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(manager->isWalkRunning()) << "the dropped request clears the running mark";
    EXPECT_FALSE(manager->thumbnailExistForPage(0, manager->thumbSize()));
    manager->restartFromCurrentPositon();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return !manager->isWalkRunning(); }));
    for (int page = 0; page < 4; ++page) EXPECT_TRUE(manager->thumbnailExistForPage(page, manager->thumbSize()));
}

TEST_F(ThumbnailTest, NamesKeysAndFiles) {
    open(2);
    EXPECT_EQ(manager->thumbSize(), (graphics::Size{77, 100}));
    EXPECT_EQ(manager->cacheNameWithPageNo(3, {77, 100}), "Page_3_77x100@2x.tmb");
    ui::Screen::mainScreen().setScale(1);
    EXPECT_EQ(manager->cacheNameWithPageNo(3, {77, 100}), "Page_3_77x100.tmb");
    EXPECT_EQ(ZELPageThumbnailManager::keyFromPageNo(12, {158.4f, 205}), "12-158x205");
    EXPECT_EQ(manager->cachePath(), package->folder + "/Thumbnails.nosync/PageThumbs");

    // Another size is another file; the first stays.
    ASSERT_TRUE(request(0));
    manager->setThumbSize({158, 205});
    ASSERT_TRUE(request(0));
    EXPECT_TRUE(manager->thumbnailExistForPage(0, {77, 100}));
    EXPECT_TRUE(manager->thumbnailExistForPage(0, {158, 205}));

    // A removed file, or one that does not read as PNG, is made again.
    manager->removeThumbCacheForPage(0, {158, 205});
    EXPECT_FALSE(manager->thumbnailExistForPage(0, {158, 205}));
    std::ofstream(manager->cacheImagePathForPageNo(1, {158, 205})) << "not a picture";
    EXPECT_FALSE(manager->thumbnailExistForPage(1, {158, 205}));
    EXPECT_TRUE(request(1));
    EXPECT_TRUE(manager->thumbnailExistForPage(1, {158, 205}));

    int cleared = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPageThumbnailManager::kDidClearedNotification, manager.get(),
        [&](const foundation::Notification&) { ++cleared; });
    manager->removeAllThumbCache();
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(foundation::fileExistsAtPath(package->folder + "/Thumbnails.nosync/PageThumbs"));
    EXPECT_TRUE(request(1));  // the folder comes back with the next thumbnail
}

TEST_F(ThumbnailTest, WithoutAlternativePathTheCacheIsUnderLibraryCaches) {
    open(1, false);
    EXPECT_EQ(manager->cachePath().rfind(foundation::cachesDirectory() + "/PageThumbs/", 0), 0u);
    EXPECT_EQ(manager->cachePath().find(package->folder), std::string::npos);
}

TEST_F(ThumbnailTest, PictureMatchesPdftocairo) {
    open(2);
    ASSERT_TRUE(request(1));
    const std::string ours = manager->cacheImagePathForPageNo(1, manager->thumbSize());
    auto image = graphics::Image::fromFile(ours);
    ASSERT_TRUE(image);
    EXPECT_NEAR(image->pixelWidth(), 154, 1);  // 77 points at scale 2
    const double difference = testsupport::meanDifferenceFromPdftocairo(image, package->pdfPath(), 2, 195);
    ASSERT_GE(difference, 0);
    EXPECT_LT(difference, 6.0) << "mean channel difference";
}

}  // namespace
