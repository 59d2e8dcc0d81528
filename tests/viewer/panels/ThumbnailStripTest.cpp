// The thumbnails strip: the ring of reused views and its window, taps, pictures arriving from
// the thumbnail manager; the page history's stacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include <cairo.h>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Values.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "support/TestSupport.h"
#include "viewer/panels/PanelTestSupport.h"
#include "platform/ui/AlertView.h"
#include "viewer/panels/ZELPageHistory.h"
#include "viewer/panels/ZELPageManagementController.h"
#include "viewer/panels/ZELThumbnailScrollView.h"
#include "viewer/panels/ZELThumbnailViewController.h"

namespace {

TEST(ThumbnailWindow, ViewsStepByTheRingSizeIntoTheWindowWithoutLeavingThePages) {
    struct Case {
        int p, c, n, pages, expected;
    } cases[] = {
        {0, 0, 5, 40, 0},    // already inside
        {0, 30, 5, 40, 30},  // up by whole rings
        {3, 30, 5, 40, 33},
        {34, 0, 5, 40, 4},   // down
        {0, 38, 5, 40, 35},  // the next step would leave the pages: stops short of the window
        {2, 8, 7, 10, 9},    // 2 -> 9 inside [8, 15)
        {1, 8, 7, 10, 8},
        {0, 8, 7, 10, 7},    // 7 + 7 is beyond the last page
        {38, 35, 5, 37, 33},  // pages went from under the window: back into the pages
        {37, 35, 5, 37, 32},
        {36, 35, 5, 37, 36},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.p << " in [" << k.c << ", " << k.c + k.n << ") of " << k.pages);
        EXPECT_EQ(ZELThumbnailWindowPosition(k.p, k.c, k.n, k.pages), k.expected);
    }
}

TEST(PageHistory, BackAndForwardFollowTheStacks) {
    ZELPageHistory history;
    std::vector<std::string> pages;  // page ids by position
    for (int i = 0; i < 40; ++i) pages.push_back("p" + std::to_string(i));
    const auto positionOf = [&](const std::string& id) {
        const auto found = std::find(pages.begin(), pages.end(), id);
        return found == pages.end() ? -1 : int(found - pages.begin());
    };
    int current = 0;
    auto jump = [&](int to) { history.push(pages[current]), current = to; };
    auto back = [&] { if (auto p = history.undo(pages[current], positionOf)) current = *p; };
    auto forward = [&] { if (auto p = history.redo(pages[current], positionOf)) current = *p; };
    EXPECT_FALSE(history.canUndo());
    jump(19);  // an outline entry to page 20
    jump(3);   // a link to page 4
    back();
    EXPECT_EQ(current, 19);
    back();
    EXPECT_EQ(current, 0);
    EXPECT_FALSE(history.canUndo());
    forward();
    EXPECT_EQ(current, 19);
    EXPECT_EQ(history.backStack(), std::vector<std::string>{"p0"});
    EXPECT_EQ(history.forwardStack(), std::vector<std::string>{"p3"});
    // A new jump leaves the forward stack as it was.
    jump(10);
    EXPECT_EQ(history.forwardStack(), std::vector<std::string>{"p3"});

    // Entries follow their pages: page 4 moved to the front, page 1 deleted.
    std::rotate(pages.begin(), pages.begin() + 3, pages.begin() + 4);
    pages.erase(std::find(pages.begin(), pages.end(), "p0"));
    current = positionOf("p10");
    back();  // to page 20, now one place earlier
    EXPECT_EQ(current, 18);
    back();  // page 1 is gone: dropped without a jump
    EXPECT_EQ(current, 18);
    EXPECT_FALSE(history.canUndo());
    forward();  // the page 11 came from
    EXPECT_EQ(pages[current], "p10");
    forward();  // page 4, now the first
    EXPECT_EQ(current, 0);
}

class Delegate : public ZELThumbnailScrollViewDelegate {
public:
    void thumbnailScrollViewDidSelectPage(ZELThumbnailScrollView&, unsigned page) override { selected.push_back(page); }
    void thumbnailScrollViewDidScrollToPage(ZELThumbnailScrollView&, unsigned page) override { scrolled = page; }
    std::vector<unsigned> selected;
    unsigned scrolled = 0;
};

class Strip : public paneltest::ThumbnailDocumentTest {
protected:
    void SetUp() override {
        ui::Screen::mainScreen().resetToDefaults();
        ui::Screen::mainScreen().setScale(1);
        openWindowWithInput();
    }
    void TearDown() override {
        if (strip) strip->stop(), strip->setDelegate(nullptr), strip->setScrollDelegate(nullptr);
        strip.reset();
        finishThumbnails(0.05);
        input.reset();
        window.reset();
        ui::Screen::mainScreen().resetToDefaults();
    }
    void open(int pages, float height = 600) {
        ASSERT_NO_FATAL_FAILURE(openDocument(testpdf::numberedPages(pages)));
        strip = std::make_shared<ZELThumbnailScrollView>(graphics::Rect(30, 44, 205, height));
        strip->setThumbnailSize({150, 200});
        strip->setDocument(document);
        strip->setPagesCount(static_cast<unsigned>(document->pageCount()));
        strip->setDelegate(&delegate);
        strip->setScrollDelegate(&delegate);
        window->addSubview(strip);
        strip->layoutIfNeeded();
    }
    // Every view lies in the window of the top slot (or as close as the pages allow), with the
    // ring's residue, its frame, label and picture path for its position.
    void expectRingConsistent() {
        const int n = static_cast<int>(strip->thumbnailCount());
        const int c = strip->page();
        for (int i = 0; i < n; ++i) {
            const auto& view = strip->thumbnailViews()[i];
            const int p = view->position();
            SCOPED_TRACE(testing::Message() << "view " << i << " at " << p);
            EXPECT_EQ(p % n, i);
            EXPECT_EQ(p, ZELThumbnailWindowPosition(p, c, n, static_cast<int>(strip->pagesCount())));
            EXPECT_EQ(view->frame().origin.y, 200.0f * p);
            EXPECT_EQ(view->pageNumber(), p);
            EXPECT_EQ(view->thumbnailImagePath(), manager->cacheImagePathForPageNo(p, {150, 200}));
        }
    }
    bool everyViewHasItsPicture() const {
        for (const auto& view : strip->thumbnailViews())
            if (!view->thumbnailImage()) return false;
        return true;
    }
    void postCreated(int page, graphics::ImagePtr image) {
        auto info = foundation::Dictionary::make({{"page", foundation::Number::numberWithInt(page)}});
        info->setObject(std::make_shared<ZELImageValue>(image), "image");
        foundation::NotificationCenter::defaultCenter().postNotificationName(ZELPageThumbnailManager::kCreateNotification,
                                                                             manager.get(), info);
    }

    std::shared_ptr<ZELThumbnailScrollView> strip;
    Delegate delegate;
};

TEST_F(Strip, FewPagesGetOneViewEachAndManyPagesAnOddRing) {
    open(3);
    EXPECT_EQ(strip->thumbnailCount(), 3u);
    expectRingConsistent();
    open(40);
    // ceil(600 / 230) + 1 = 4, raised to the odd 5.
    EXPECT_EQ(strip->thumbnailCount(), 5u);
    expectRingConsistent();
    EXPECT_EQ(strip->scrollView()->contentSize().height, 600 + 200.0f * 39);
}

TEST_F(Strip, ScrollingMovesTheRingAndATapReportsThePageUnderIt) {
    open(40);
    strip->setPage(30, false);
    EXPECT_EQ(strip->page(), 28);  // the slot scrolled into view sits at the bottom
    EXPECT_EQ(delegate.scrolled, 28u);
    expectRingConsistent();
    ZELThumbnailView* thirty = nullptr;
    for (const auto& view : strip->thumbnailViews())
        if (view->position() == 30) thirty = view.get();
    ASSERT_TRUE(thirty);
    input->tap(thirty->convertPointToView({75, 100}, nullptr));
    EXPECT_EQ(delegate.selected, std::vector<unsigned>{30});

    // Back to the top by the wheel; the views follow.
    input->scrollWheel(strip->convertPointToView({100, 100}, nullptr), 0, -10000);
    testsupport::spinMainRunLoopUntil([&] { return strip->page() == 0; }, 2);
    EXPECT_EQ(strip->page(), 0);
    expectRingConsistent();
}

TEST_F(Strip, AHeightChangeWhileScrolledDownKeepsEachViewAtItsPage) {
    open(40);
    strip->setPage(30, false);
    strip->setFrame(graphics::Rect(30, 44, 205, 1000));
    strip->layoutIfNeeded();
    // ceil(1000 / 230) + 1 = 6, raised to 7.
    EXPECT_EQ(strip->thumbnailCount(), 7u);
    expectRingConsistent();
    // A picture for a shown page reaches its view; one for a page no view shows is ignored.
    auto image = graphics::Image::adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 150, 200));
    const int shown = strip->thumbnailViews()[3]->position();
    postCreated(shown, image);
    EXPECT_EQ(strip->thumbnailViews()[3]->thumbnailImage(), image);
    postCreated(3, image);
    for (const auto& view : strip->thumbnailViews())
        if (view->position() != shown) {
            EXPECT_NE(view->thumbnailImage(), image);
        }
}

TEST_F(Strip, PicturesMadeByTheManagerShowInTheViews) {
    open(12);
    strip->highlightSelectedPage(1);
    strip->start();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return everyViewHasItsPicture(); }, 30));
    for (const auto& view : strip->thumbnailViews()) {
        EXPECT_EQ(view->isSelected(), view->position() == 1);
        EXPECT_FALSE(view->activityIndicator()->isAnimating());
        ASSERT_TRUE(view->pageNumberLabel());
        EXPECT_EQ(view->pageNumberLabel()->text(), std::to_string(view->position() + 1));
    }
    // Scrolled away and back: the pictures come again from their files. A view moved to another
    // page holds no picture meanwhile, not even hidden in its image view.
    for (const auto& view : strip->thumbnailViews()) view->layoutIfNeeded();
    std::vector<int> before;
    for (const auto& view : strip->thumbnailViews()) before.push_back(view->position());
    strip->setPage(11, false);
    int moved = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto& view = strip->thumbnailViews()[i];
        if (view->position() == before[i]) continue;
        ++moved;
        EXPECT_FALSE(view->thumbnailImage());
        ASSERT_TRUE(view->imageView());
        EXPECT_FALSE(view->imageView()->image()) << "view at " << view->position();
    }
    EXPECT_GT(moved, 0);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return everyViewHasItsPicture(); }, 30));
}

TEST_F(Strip, DeletesNearTheEndLeaveOnlyPagesThatExistEachWithItsOwnPicture) {
    ASSERT_NO_FATAL_FAILURE(openDocument(paneltest::distinctPages(40)));
    auto panel = std::make_shared<ZELThumbnailViewController>(document);
    panel->setDelegate(&delegate);
    window->addSubview(panel->view()->shared_from_this());
    ZELThumbnailScrollView& shown = *panel->strip();
    auto allPictured = [&] {
        for (const auto& view : shown.thumbnailViews())
            if (!view->thumbnailImage()) return false;
        return true;
    };
    panel->setPageForThumbnail(39, false);
    ASSERT_EQ(shown.page(), 37);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(allPictured, 60));

    // Pages 37 to 39 go in the page grid, then Done.
    auto grid = std::make_shared<ZELPageManagementController>(document);
    grid->setThumbSize(ZELThumbnailViewController::kThumbnailSize);
    grid->setSelectedPage(39);
    window->addSubview(grid->view()->shared_from_this());
    for (int i = 0; i < 3; ++i) {
        grid->processDeleteActionForItemAtIndex(*grid->gridView(), 36);
        ASSERT_TRUE(grid->confirmation());
        grid->confirmation()->dismissWithClickedButtonIndex(1, false);
        grid->alertViewClickedButtonAtIndex(*grid->confirmation(), 1);
    }
    grid->doDone();
    grid->view()->removeFromSuperview();
    ASSERT_EQ(document->pageCount(), 37);

    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(allPictured, 60));
    for (const auto& view : shown.thumbnailViews()) {
        const int p = view->position();
        SCOPED_TRACE(testing::Message() << "view at " << p);
        EXPECT_LT(p, 37);
        ASSERT_TRUE(view->pageNumberLabel());
        EXPECT_EQ(view->pageNumberLabel()->text(), std::to_string(p + 1));
        EXPECT_TRUE(paneltest::showsPage(view->thumbnailImage(), *document, p, ZELThumbnailViewController::kThumbnailSize));
    }
    panel->cleanUp();
}

// A square added to the first page while that page's picture is drawn: once the drawing is let
// go, the panel shows the page with the square, and so does its file.
TEST_F(Strip, AnAnnotationAddedWhileThePictureIsDrawnShowsInIt) {
    ASSERT_NO_FATAL_FAILURE(openDocument(paneltest::distinctPages(3)));
    const graphics::Size size = ZELThumbnailViewController::kThumbnailSize;
    paneltest::SlowPictures slow;
    auto panel = std::make_shared<ZELThumbnailViewController>(document);
    panel->setDelegate(&delegate);
    window->addSubview(panel->view()->shared_from_this());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return slow.firstDrawn(); }, 30));
    const auto before = ZELThumbnailImageOfPage(*document, 0, size);

    auto square = ZELPDFAnnotation::makeWithSubtype("Square");
    const auto number = [](float v) -> foundation::ObjectPtr { return foundation::real(v); };
    square->setObject(foundation::Array::make({number(0), number(0), number(612), number(792)}), "Rect");
    square->setObject(foundation::Array::make({number(1), number(0), number(0)}), "C");
    square->setObject(foundation::Array::make({number(1), number(0), number(0)}), "IC");
    document->loadPage(0)->addAnnotation(square);
    ASSERT_GT(paneltest::meanDifference(before, ZELThumbnailImageOfPage(*document, 0, size)), 30);
    slow.release();

    ZELThumbnailScrollView& shown = *panel->strip();
    auto& first = *shown.thumbnailViews()[0];
    ASSERT_EQ(first.position(), 0);
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] { return paneltest::showsPage(first.thumbnailImage(), *document, 0, size) && !manager->isWalkRunning(); },
        30))
        << paneltest::showsPage(first.thumbnailImage(), *document, 0, size).message();
    EXPECT_TRUE(paneltest::showsPage(
        graphics::Image::fromFile(manager->cacheImagePathForPageNo(0, size), ui::Screen::mainScreen().scale()), *document,
        0, size));
    panel->cleanUp();
}

TEST_F(Strip, APicturesShadowLiesUnderThePageAloneNotBesideIt) {
    window->setBackgroundColor(graphics::Color::white());
    open(3);
    strip->start();
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return everyViewHasItsPicture(); }, 30));
    ZELThumbnailView& view = *strip->thumbnailViews()[1];  // not selected
    view.layoutIfNeeded();
    ui::ImageView& picture = *view.imageView();
    // The page is taller than the picture's box allows: narrower than the box, centred in it.
    const graphics::Size page = view.thumbnailImage()->size();
    const graphics::Rect box = picture.bounds();
    const float shownWidth = page.width * box.height() / page.height;
    ASSERT_LT(shownWidth, box.width() - 8);
    const auto shot = input->render(1);
    ASSERT_TRUE(shot);
    auto brightness = [&](graphics::Point inPicture) {
        const graphics::Point p = picture.convertPointToView(inPicture, nullptr);
        const auto c = shot->pixel(static_cast<int>(p.x), static_cast<int>(p.y));
        return (c.red + c.green + c.blue) / 3;
    };
    const float beside = (box.width() - shownWidth) / 2;
    for (float y : {box.height() * 0.25f, box.height() * 0.5f, box.height() * 0.75f}) {
        EXPECT_GT(brightness({beside / 2, y}), 0.9f) << "left of the page at " << y;
        EXPECT_GT(brightness({box.width() - beside / 2, y}), 0.9f) << "right of the page at " << y;
    }
}

TEST_F(Strip, AViewMovedOnWhileItsFileIsReadShowsItsNewestPage) {
    open(12);
    strip->start();
    const graphics::Size size{150, 200};
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
        [&] {
            for (int p = 0; p < 12; ++p)
                if (!manager->thumbnailExistForPage(p, size)) return false;
            return true;
        },
        30));
    strip->stop();
    ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
    // Three pages in a row: one read runs at a time, and the last page's picture is the one shown.
    auto& view = *strip->thumbnailViews()[0];
    for (int p : {5, 7, 9}) view.setThumbnailImagePath(manager->cacheImagePathForPageNo(p, size));
    EXPECT_FALSE(view.thumbnailImage());
    ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return view.thumbnailImage() != nullptr; }, 10));
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.2);
    const auto expected = graphics::Image::fromFile(manager->cacheImagePathForPageNo(9, size), 1);
    ASSERT_TRUE(expected);
    EXPECT_EQ(view.thumbnailImage()->pngData(), expected->pngData());
}

// A page whose picture could not be made (its drawing ran past the bound) shows the grey
// placeholder in place of the spinner, and is made again once the strip shows it again: started
// again as the panel shows, or scrolled away and back.
TEST_F(Strip, APictureGivenUpShowsThePlaceholderAndIsMadeAgainWhenShownAgain) {
    static std::atomic<bool> givingUp;
    struct MakerGuard {
        ~MakerGuard() { ZELPageThumbnailManager::setImageMakerForTesting(nullptr); }
    } guard;
    ZELPageThumbnailManager::setImageMakerForTesting([](ZELPDFDocument& document, int page, graphics::Size size) {
        return page == 1 && givingUp ? nullptr : ZELThumbnailImageOfPage(document, page, size);
    });
    const std::pair<const char*, std::function<void()>> showsAgain[] = {
        {"the panel shows again", [&] { strip->stop(), strip->start(); }},
        {"scrolled away and back", [&] { strip->setPage(39, false), strip->setPage(0, false); }},
    };
    for (const auto& [name, showAgain] : showsAgain) {
        SCOPED_TRACE(name);
        givingUp = true;
        open(40);
        auto viewAt = [&](int page) -> ZELThumbnailView* {
            for (const auto& view : strip->thumbnailViews())
                if (view->position() == page) return view.get();
            return nullptr;
        };
        strip->start();
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil(
            [&] {
                return viewAt(0)->thumbnailImage() && viewAt(2)->thumbnailImage() &&
                       !viewAt(1)->activityIndicator()->isAnimating();
            },
            30));
        EXPECT_FALSE(viewAt(1)->thumbnailImage());
        // The placeholder's grey where the page would be.
        auto picture = input->render(1);
        ASSERT_TRUE(picture);
        const graphics::Point middle = viewAt(1)->convertPointToView({75, 80}, nullptr);
        const graphics::RGBA shown = picture->pixel(int(middle.x), int(middle.y));
        EXPECT_NEAR(shown.red, 0.85f, 0.03f);
        EXPECT_NEAR(shown.blue, 0.85f, 0.03f);

        givingUp = false;
        showAgain();
        ASSERT_TRUE(testsupport::spinMainRunLoopUntil([&] { return viewAt(1) && viewAt(1)->thumbnailImage(); }, 30));
        EXPECT_FALSE(viewAt(1)->activityIndicator()->isAnimating());
        strip->stop();
        strip->removeFromSuperview();
        strip.reset();
    }
}

}  // namespace
