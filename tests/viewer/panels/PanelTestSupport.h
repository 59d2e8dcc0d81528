#pragma once
// A key window and a document opened from a fresh package, whose page pictures a thumbnail
// manager keeps in the package's folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Window.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "support/TestSupport.h"

namespace paneltest {

// `count` pages that differ visibly: each says "Page N" and carries black bands across the page,
// one for each set bit of N in six 100-point rows, so any two pages differ in a whole band.
inline std::string distinctPages(int count) {
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < count; ++i) {
        std::string content = testpdf::textAt(72, 700, "Page " + std::to_string(i + 1));
        for (int bit = 0; bit < 6; ++bit)
            if ((i + 1) >> bit & 1) content += " 0 g 0 " + std::to_string(50 + 100 * bit) + " 612 100 re f";
        pages.push_back({.content = content});
    }
    return testpdf::build(pages);
}

// The mean difference per colour channel (0-255) of two pictures of the same pixel size; -1
// when either is missing or the sizes differ.
inline double meanDifference(const graphics::ImagePtr& a, const graphics::ImagePtr& b) {
    if (!a || !b || a->pixelWidth() != b->pixelWidth() || a->pixelHeight() != b->pixelHeight()) return -1;
    double sum = 0;
    for (int y = 0; y < a->pixelHeight(); ++y)
        for (int x = 0; x < a->pixelWidth(); ++x) {
            const auto p = a->pixel(x, y), q = b->pixel(x, y);
            sum += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
        }
    return 255 * sum / (3.0 * a->pixelWidth() * a->pixelHeight());
}

// A picture shows the page at the position: it matches that page's own thumbnail, where two
// pages of distinctPages differ by more than 30.
inline ::testing::AssertionResult showsPage(const graphics::ImagePtr& picture, ZELPDFDocument& document, int position,
                                            graphics::Size size) {
    const double own = meanDifference(picture, ZELThumbnailImageOfPage(document, position, size));
    if (own < 0 || own > 1)
        return ::testing::AssertionFailure() << "differs from page " << position + 1 << " by " << own;
    return ::testing::AssertionSuccess();
}

// Pictures drawn slowly: the first one, once drawn, waits to be let go before it is handed back.
class SlowPictures {
public:
    SlowPictures() {
        ZELPageThumbnailManager::setImageMakerForTesting(
            [state = state_](ZELPDFDocument& document, int pageNo, graphics::Size size) {
                auto image = ZELThumbnailImageOfPage(document, pageNo, size);
                if (!state->drawn.exchange(true)) state->released.wait();
                return image;
            });
    }
    ~SlowPictures() {
        release();
        ZELPageThumbnailManager::setImageMakerForTesting(nullptr);
    }
    bool firstDrawn() const { return state_->drawn; }
    void release() {
        if (!state_->let.exchange(true)) state_->go.set_value();
    }

private:
    struct State {
        std::atomic<bool> drawn{false}, let{false};
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ThumbnailDocumentTest : public ::testing::Test {
protected:
    void openWindowWithInput() {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        input = std::make_unique<ui::HeadlessHost>(window);
    }
    void openDocument(const std::string& pdf) {
        package = std::make_unique<documenttest::Package>(pdf);
        document = package->open();
        ASSERT_TRUE(document);
        document->setAlternativeThumbnailPath(package->folder + "/Thumbnails.nosync");
        manager = ZELPageThumbnailManager::make(document);
        document->setPageThumbManager(manager.get());
    }
    // Drops the manager, waits for the pictures still being made and lets their results land.
    void finishThumbnails(double settle) {
        manager.reset();
        ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
        testsupport::spinMainRunLoopUntil([] { return false; }, settle);
    }

    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> input;
    std::unique_ptr<documenttest::Package> package;
    std::shared_ptr<ZELPDFDocument> document;
    std::shared_ptr<ZELPageThumbnailManager> manager;
};

}  // namespace paneltest
