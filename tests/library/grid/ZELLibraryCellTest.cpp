#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "GridTestSupport.h"
#include "support/PeerPictures.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "components/pdfrenderer/TestClocks.h"
#include "library/grid/ZELFolderMosaic.h"
#include "library/grid/ZELLibraryThumbItemView.h"
#include "library/images/ZELLibraryImages.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"

namespace {

using graphics::Color;

class Cell : public gridtest::Home {
protected:
    std::shared_ptr<ZELLibraryThumbItemView> makeCell() {
        return std::make_shared<ZELLibraryThumbItemView>(graphics::Rect(0, 0, 230, 300));
    }
    static graphics::RGBA middle(const ZELLibraryThumbItemView& cell) {
        auto image = cell.imageThumb()->image();
        return image ? image->pixel(image->pixelWidth() / 2, image->pixelHeight() / 2) : graphics::RGBA{};
    }
};

TEST_F(Cell, AReusedCellShowsOnlyItsNewItemsCover) {
    const Color red = Color::rgb(1, 0, 0), blue = Color::rgb(0, 0, 1), green = Color::rgb(0, 0.8f, 0);
    auto a = manager->fileWithPath(makeDocument(root, "A", red));
    auto b = manager->fileWithPath(makeDocument(root, "B", blue));
    auto cell = makeCell();
    cell->displayDataForFileObj(a);
    cell->displayDataForFileObj(b);  // reused before A's cover came
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return cell->hasCover(); }));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);  // A's late answer, if any
    EXPECT_TRUE(gridtest::near(middle(*cell), blue));
    EXPECT_EQ(cell->lblFileName()->text(), "B");

    // A new preview of B replaces the cover, and the cache: a fresh cell shows the new one too.
    auto fresh = gridtest::solid(green);
    ASSERT_TRUE(fresh->writeJPEG(ZELManagedDocument::previewPathForFileURL(b->path()), 0.95f));
    auto info = foundation::Dictionary::make({{"path", foundation::str(b->path())}});
    info->setObject(foundation::Data::make(fresh->jpegData(0.95f)), "image");
    foundation::NotificationCenter::defaultCenter().postNotificationName(ZELManagedDocument::kDidUpdatePreviewNotification,
                                                                         nullptr, info);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return gridtest::near(middle(*cell), green); }));
    auto other = makeCell();
    other->displayDataForFileObj(b);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return other->hasCover(); }));
    EXPECT_TRUE(gridtest::near(middle(*other), green));

    // An announcement for another path leaves the cell alone.
    auto before = cell->imageThumb()->image();
    info = foundation::Dictionary::make({{"path", foundation::str(a->path())}});
    foundation::NotificationCenter::defaultCenter().postNotificationName(ZELManagedDocument::kDidUpdatePreviewNotification,
                                                                         nullptr, info);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(cell->imageThumb()->image(), before);
}

// An ink whose appearance is slow to learn while it is imported (the processor clock runs half
// the drawing bound at each read) and draws in time afterwards (the clock still): the cell shows
// the import's cover, the ink's stroke drawn from its points, and then the cover drawn once the
// package is placed, the ink's red appearance.
TEST_F(Cell, AnImportsCoverDrawnAgainOncePlacedReplacesTheOneShown) {
    const testclocks::Reset reset;
    const std::string source = testsupport::makeTempDirectory("ink") + "/Ink.pdf";
    ASSERT_TRUE(testpdf::write(source, testpdf::seeThroughFills(1000)));
    // The cover is drawn again on the shared queue: held there until the import's cover shows.
    std::atomic<bool> release = false;
    ZELOperationQueue::queueHighPriorityBlock([&] {
        for (int i = 0; i < 3000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELManagedDocument::kDidUpdatePreviewNotification, nullptr,
        [](const foundation::Notification&) { pdfrenderer::setProcessorClockForTesting(&testclocks::still); });
    pdfrenderer::setProcessorClockForTesting(&testclocks::halfBoundARead);
    ZELEntityFilePtr item;
    manager->importFileFromPath(source, nullptr, [&](ZELEntityFilePtr file) { item = file; });
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return item != nullptr; }, 30));
    auto cell = makeCell();
    cell->displayDataForFileObj(item);
    const auto shown = [&] {
        auto image = cell->hasCover() ? cell->imageThumb()->image() : nullptr;
        return image ? testsupport::redAndBluePixels(*image) : std::pair<int, int>{0, 0};
    };
    const bool stroke = testsupport::spinMainRunLoopUntil([&] { return shown().second > 20; });
    release = true;
    ASSERT_TRUE(stroke) << "the import's cover";
    EXPECT_EQ(shown().first, 0);
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return shown().first > 20; })) << "the cover drawn again";
}

TEST_F(Cell, PlaceholdersAndDates) {
    auto bare = manager->fileWithPath(makeDocument(root, "Bare"));
    auto cell = makeCell();
    cell->displayDataForFileObj(bare);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    EXPECT_FALSE(cell->hasCover());
    EXPECT_EQ(cell->imageThumb()->image(), ZELLibraryImages::named("images/pdf"));
    bare->setIsUbiquity(true);
    cell->displayDataForFileObj(bare);
    EXPECT_EQ(cell->imageThumb()->image(), ZELLibraryImages::named("images/pdf-icloud"));
    // Names of documents in orange, folders in grey.
    EXPECT_EQ(cell->lblFileName()->textColor(), Color::rgb(228 / 255.0f, 121 / 255.0f, 17 / 255.0f));
    auto folder = manager->fileWithPath(makeFolder(root, "Empty"));
    cell->displayDataForFolder(folder);
    EXPECT_EQ(cell->lblFileName()->textColor(), Color::gray(119 / 255.0f));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return cell->hasCover(); }));
}

TEST_F(Cell, FolderMosaicShowsTheFirstNineInTheStoredOrder) {
    const std::string folder = makeFolder(root, "Many");
    std::vector<Color> colors;
    for (int i = 0; i < 10; ++i) {
        // By name the order is D0..D9; by date (the stored order here) newest first, D9..D0.
        colors.push_back(Color::rgb((i % 3) / 2.0f, (i / 3 % 3) / 2.0f, i == 9 ? 1.0f : 0.0f));
        makeDocument(folder, "D" + std::to_string(i), colors.back(), 1000.0 * (10 - i));
    }
    foundation::UserDefaults::standardUserDefaults().setInteger(1, settings::kZELLastSortingOption);
    auto cell = makeCell();
    cell->displayDataForFolder(manager->fileWithPath(folder));
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return cell->hasCover(); }));
    auto mosaic = cell->imageThumb()->image();
    ASSERT_TRUE(mosaic);
    const float scale = mosaic->scale();
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const graphics::Rect r = ZELFolderMosaic::cellRect(i, cell->imageThumb()->bounds().size, true);
        EXPECT_TRUE(gridtest::near(mosaic->pixel(static_cast<int>(r.midX() * scale), static_cast<int>(r.midY() * scale)),
                                   colors[9 - i]));
    }
}

}  // namespace
