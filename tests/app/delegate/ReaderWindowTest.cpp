// The document screen in the desktop window (SDL's offscreen driver), driven by pushed events:
// opening from the home list, wheel scrolling and zooming, paging to page 10, and the window's
// pixels of page 10 against pdftocairo's rendering of it at the same scale; pages that take
// seconds or minutes to draw.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/delegate/ZELAppDelegate.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/DrawingBound.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "pageview/ZELPDFPageView.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/host/SDLHost.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "support/TestSupport.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tests/platform/host/SDLTestEvents.h"
#include "viewer/window/ZELDocumentTabBarController.h"
#include "library/ZELHomeVC.h"

namespace apptest {
namespace {

std::string thirtyPages() {
    std::vector<testpdf::Page> pages;
    for (int i = 1; i <= 30; ++i) {
        // Text, a filled box whose place moves with the page and a thin frame.
        const int x = 60 + 12 * i;
        pages.push_back({.content = testpdf::textAt(72, 700, "Page " + std::to_string(i)) + "\n0.2 0.4 0.9 rg " +
                                    std::to_string(x) + " 300 180 240 re f\n0 0 0 RG 2 w 40 40 532 712 re S"});
    }
    return testpdf::build(pages);
}

class ReaderWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELSettingPageTurning);
        DesktopWindow::TearDown();
    }
    // Differing pixels of the window's picture of the page against pdftocairo's, over the part of
    // the page on screen that no bar covers; and how many were compared.
    std::pair<int, int> compareWithPdftocairo(ZELDocumentController& reader, int page) {
        ZELPDFPageView* view = reader.pageViewForPageNumber(page);
        if (!view) return {-1, 0};
        const graphics::Rect picture = view->imageView()->convertRectToView(view->imageView()->bounds(), nullptr);
        const std::string out = testsupport::makeTempDirectory("cairo") + "/page";
        const int width = static_cast<int>(std::lround(picture.size.width));
        const int height = static_cast<int>(std::lround(picture.size.height));
        if (!testsupport::run("pdftocairo -png -singlefile -f " + std::to_string(page + 1) + " -l " +
                              std::to_string(page + 1) + " -scale-to-x " + std::to_string(width) + " -scale-to-y " +
                              std::to_string(height) + " " + source + " " + out))
            return {-1, 0};
        auto expected = graphics::Image::fromFile(out + ".png");
        sdl->redrawIfNeeded();
        auto shown = sdl->readPixels();
        if (!expected || !shown) return {-1, 0};
        // Leave out the status bar with the tab strip, the right tool bar and the page indicator.
        const graphics::Rect screen = ui::Screen::mainScreen().bounds();
        const graphics::Rect open(0, 60, screen.size.width - 70, screen.size.height - 120);
        const graphics::Rect area = picture.intersection(open).integral();
        int differing = 0, compared = 0;
        for (int y = static_cast<int>(area.origin.y); y < area.origin.y + area.size.height; ++y)
            for (int x = static_cast<int>(area.origin.x); x < area.origin.x + area.size.width; ++x) {
                const int ex = x - static_cast<int>(std::lround(picture.origin.x));
                const int ey = y - static_cast<int>(std::lround(picture.origin.y));
                if (ex < 0 || ey < 0 || ex >= expected->pixelWidth() || ey >= expected->pixelHeight()) continue;
                const graphics::RGBA a = shown->pixel(x, y), b = expected->pixel(ex, ey);
                ++compared;
                if (std::abs(a.red - b.red) > 0.1f || std::abs(a.green - b.green) > 0.1f || std::abs(a.blue - b.blue) > 0.1f)
                    ++differing;
            }
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS")) shown->writePNG(std::string(dir) + "/" + shotName + ".png");
        return {differing, compared};
    }

    // A fresh home and a bundle holding the file as `name`, launched in the window: false when the
    // home list did not show it.
    bool launchWithFile(const std::string& name, const std::string& bytes, double seconds = 20) {
        bundle = testsupport::makeTempDirectory("bundle");
        foundation::createDirectoryAtPath(bundle + "/PDFs");
        setenv("LUMORA_RESOURCES", bundle.c_str(), 1);
        home = testsupport::makeTempDirectory("home");
        setenv("LUMORA_HOME", home.c_str(), 1);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kBPXLFirstRunDateKey);
        source = bundle + "/PDFs/" + name;
        if (!testpdf::write(source, bytes)) return false;
        launchInWindow(1, seconds);
        return !HasFatalFailure();
    }
    // The thirty pages launched; the reader opened from the home list, or null.
    ZELDocumentController* openThirtyPages() { return launchWithFile("Thirty.pdf", thirtyPages()) ? openFromHome() : nullptr; }

    // The window's picture as shown, kept as `name`.png under $LUMORA_SCREENSHOTS when it is set.
    std::shared_ptr<graphics::Image> keepPicture(const std::string& name) {
        sdl->redrawIfNeeded();
        auto shown = sdl->readPixels();
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS"); dir && shown)
            shown->writePNG(std::string(dir) + "/" + name + ".png");
        return shown;
    }

    // A fresh home and bundle holding the file, launched in the window with the scrolling page
    // turning; the reader opened from the home list once it is open (its first page may still
    // be drawing), or null.
    ZELDocumentController* openSlowFile(const std::string& bytes) {
        foundation::UserDefaults::standardUserDefaults().setInteger(2, settings::kZELSettingPageTurning);
        if (!launchWithFile("Slow.pdf", bytes, 60)) return nullptr;
        click(homeItemPoint(*delegate->homeVC(), 0));
        auto tabs = [&] { return delegate->homeVC()->documentController(); };
        if (!turnUntil([&] { return tabs() && tabs()->selectedDocument() && tabs()->selectedDocument()->pageViewForPageNumber(0); }, 60))
            return nullptr;
        if (!turnUntil([] { return !ui::Application::sharedApplication().isIgnoringInteractionEvents(); }, 10)) return nullptr;
        return tabs()->selectedDocument();
    }
    void closeReader() {
        delegate->homeVC()->documentController()->doReturnLibrary();
        turnUntil([&] { return !delegate->homeVC()->documentController(); }, 5);
        delegate.reset();
        sdl.reset();
        ui::Application::sharedApplication().resetToDefaults();
        ZELFileManager::setDefaultManager(nullptr);
    }
    // The hits of "Page" in the document, searched on the shared queue from page 1 on while
    // `wait` turns the window until the walk ends; -1 when it never does.
    static int searchHits(const std::shared_ptr<ZELPDFDocument>& document,
                          const std::function<bool(const std::function<bool()>&)>& wait) {
        auto searched = std::make_shared<std::atomic<bool>>(false);
        auto hits = std::make_shared<std::atomic<int>>(0);
        ZELOperationQueue::queueHighPriorityBlock([document, searched, hits] {
            document->searchPagesInOrder(0, "Page", 2, [] { return true; },
                                         [&](int, std::vector<std::shared_ptr<ZELTextItem>> found, bool) {
                                             *hits += int(found.size());
                                         });
            *searched = true;
        });
        if (!wait([&] { return searched->load(); })) return -1;
        return hits->load();
    }
    // The window's pixel at a point, as shown.
    graphics::RGBA shownPixel(graphics::Point at) {
        sdl->redrawIfNeeded();
        auto shown = sdl->readPixels();
        return shown ? shown->pixel(static_cast<int>(at.x), static_cast<int>(at.y)) : graphics::RGBA{};
    }
    static bool isRed(const graphics::RGBA& c) { return c.red > 0.9f && c.green < 0.1f && c.blue < 0.1f; }

    std::string source;
    std::string shotName = "reader";
};

// A process spinning on each processor this one may run on, while it lives.
class BusyCores {
public:
    BusyCores() {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
        char sh[] = "/bin/sh", flag[] = "-c", loop[] = "while :; do :; done";
        char* argv[] = {sh, flag, loop, nullptr};
        for (int i = 0; i < cores; ++i) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
        }
    }
    ~BusyCores() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> pids_;
};

// A red mark in the middle of the page, drawn after its fills.
const char* const kMarkDrawnLast = "1 0 0 rg 256 346 100 100 re f";

TEST_F(ReaderWindow, PagesScrollsZoomsAndShowsPage10LikePdftocairo) {
    for (int type : {2, 1, 3}) {
        SCOPED_TRACE(type);
        foundation::UserDefaults::standardUserDefaults().setInteger(type, settings::kZELSettingPageTurning);
        ZELDocumentController* reader = openThirtyPages();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->indicator()->text(), "1 of 30");
        const graphics::Point middle = ui::Screen::mainScreen().bounds().size.width > 0
                                           ? graphics::Point{ui::Screen::mainScreen().bounds().size.width / 3,
                                                             ui::Screen::mainScreen().bounds().size.height / 2}
                                           : graphics::Point{100, 200};
        // The wheel scrolls the canvas (sideways for horizontal paging).
        const graphics::Point before = reader->canvas()->contentOffset();
        for (int i = 0; i < 3; ++i) type == 3 ? wheel(middle, 0, 1) : wheel(middle, -1);
        sdltest::runFor(*sdl, 0.6);
        // Paging down, a page taller than the room below the tab bar first scrolls its bottom
        // into view: a notch more for each.
        for (int i = 0; i < 3 && type == 1 && reader->indicator()->text() != "4 of 30"; ++i) {
            wheel(middle, -1);
            sdltest::runFor(*sdl, 0.6);
        }
        const graphics::Point after = reader->canvas()->contentOffset();
        EXPECT_TRUE(after.x != before.x || after.y != before.y);
        // Paging: a notch turns one page, and the canvas rests on it.
        if (type != 2) {
            EXPECT_EQ(reader->indicator()->text(), "4 of 30");
            const graphics::Size page = reader->canvas()->bounds().size;
            EXPECT_EQ(type == 3 ? after.x : after.y, 3 * (type == 3 ? page.width : page.height));
        }
        if (type == 2) {
            // Ctrl + wheel zooms the canvas about the pointer.
            SDL_SetModState(KMOD_LCTRL);
            for (int i = 0; i < 60 && reader->canvas()->zoomScale() < 4; ++i) wheel(middle, 1);
            SDL_SetModState(KMOD_NONE);
            sdltest::runFor(*sdl, 0.5);
            EXPECT_GE(reader->canvas()->zoomScale(), 4);
            reader->canvas()->setZoomScale(1);
        }
        // Page Down to page 10.
        reader->gotoPage(8, false);
        sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
        ASSERT_TRUE(turnUntil([&] { return reader->indicator()->text() == "10 of 30"; }));
        ASSERT_TRUE(turnUntil([&] {
            ZELPDFPageView* v = reader->pageViewForPageNumber(9);
            return v && v->imageView()->backgroundImage() && v->imageView()->tiledImage();
        }));
        sdltest::runFor(*sdl, 0.5);
        shotName = "reader-type" + std::to_string(type) + "-portrait";
        auto [differing, compared] = compareWithPdftocairo(*reader, 9);
        ASSERT_GT(compared, 10000);
        // Anti-aliased edges may round apart; everything else matches.
        EXPECT_LT(differing, compared / 100) << differing << " of " << compared;

        // Wider than tall: the interface turns, the page stays and is framed to the new width.
        const graphics::Size upright = ui::Screen::mainScreen().bounds().size;
        SDL_SetWindowSize(sdl->sdlWindow(), static_cast<int>(upright.height), static_cast<int>(upright.width));
        sdltest::runFor(*sdl, 1.0);
        ASSERT_TRUE(sdl->isLandscape());
        EXPECT_EQ(reader->currentPage(), 9);
        EXPECT_EQ(reader->indicator()->text(), "10 of 30");
        ZELPDFPageView* turned = reader->pageViewForPageNumber(9);
        ASSERT_TRUE(turned);
        EXPECT_EQ(turned->frame().size.width, reader->canvas()->bounds().size.width - reader->horizontalGap());
        EXPECT_EQ(reader->canvas()->bounds().size.width, upright.height + reader->horizontalGap());
        ASSERT_TRUE(turnUntil([&] { return turned->imageView()->tiledImage() != nullptr; }));
        sdltest::runFor(*sdl, 0.5);
        keepPicture("reader-type" + std::to_string(type) + "-landscape");
        SDL_SetWindowSize(sdl->sdlWindow(), static_cast<int>(upright.width), static_cast<int>(upright.height));
        sdltest::runFor(*sdl, 0.3);

        delegate->homeVC()->documentController()->doReturnLibrary();
        sdltest::runFor(*sdl, 0.3);
        delegate.reset();
        sdl.reset();
        ui::Application::sharedApplication().resetToDefaults();
        ZELFileManager::setDefaultManager(nullptr);
    }
}

TEST_F(ReaderWindow, ATapOnThePageHidesTheChromeAndAnotherBringsItBack) {
    ZELDocumentController* reader = openThirtyPages();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(reader);
    ZELDocumentTabBarController* tabs = delegate->homeVC()->documentController();
    ASSERT_TRUE(turnUntil([&] {
        ZELPDFPageView* v = reader->pageViewForPageNumber(0);
        return v && v->imageView()->tiledImage();
    }));
    runFor(0.5);
    ui::View* label = reader->indicator()->superview();
    ASSERT_TRUE(label);
    // The page label fades with the view it sits on.
    const auto chromeShown = [&] {
        return !tabs->isTabbarHidden() && label->alpha() == 1 && reader->indicator()->alpha() == 1;
    };
    const auto chromeHidden = [&] {
        return tabs->isTabbarHidden() && label->alpha() == 0 && reader->indicator()->alpha() == 0;
    };
    ASSERT_TRUE(chromeShown());
    const auto shown = keepPicture("reader-chrome-shown");

    const graphics::Size screen = ui::Screen::mainScreen().bounds().size;
    const graphics::Point onPage{screen.width / 3, screen.height / 2};
    click(onPage);
    ASSERT_TRUE(turnUntil(chromeHidden, 5));
    runFor(1.5);  // the bars' slide
    const auto hidden = keepPicture("reader-chrome-hidden");
    ASSERT_TRUE(shown && hidden);
    // Where the tab strip and the page label were, the canvas shows now.
    const graphics::Rect labelRect = label->convertRectToView(label->bounds(), nullptr).integral();
    const auto differing = [&](graphics::Rect area) {
        int count = 0;
        for (int y = int(area.origin.y); y < area.origin.y + area.size.height; ++y)
            for (int x = int(area.origin.x); x < area.origin.x + area.size.width; ++x)
                count += !(shown->pixel(x, y) == hidden->pixel(x, y));
        return count;
    };
    EXPECT_GT(differing({0, 0, screen.width, tabs->tabBarHeight()}), int(screen.width));
    // The strip waits above the tab container's view, not over the status bar.
    const float statusBar = ui::Application::sharedApplication().statusBarFrame().size.height;
    EXPECT_GT(statusBar, 0);
    EXPECT_EQ(differing({0, 0, screen.width, statusBar}), 0);
    EXPECT_GT(differing(labelRect), int(labelRect.size.width));
    EXPECT_TRUE(reader->pageViewForPageNumber(0));
    EXPECT_EQ(reader->currentPage(), 0);

    click(onPage);
    ASSERT_TRUE(turnUntil(chromeShown, 5));
    runFor(0.6);
    const auto again = keepPicture("reader-chrome-shown-again");
    ASSERT_TRUE(again);
    EXPECT_LT(sdltest::differingPixels(*again, *shown), int(screen.width * screen.height) / 100);
}

// A page given up at its first try goes on drawing at length, never blank without its spinner,
// and shows whole at fit zoom, then in tiles at 4x: the mark it draws last is on screen. The first
// try's bound is zero, so the page is given up there whatever the build's speed. The same with
// every core busy.
class SlowPageWindow : public ReaderWindow, public testing::WithParamInterface<bool> {};

TEST_P(SlowPageWindow, APageGivenUpAtItsFirstTryShowsWholeAtFitZoomAndInTilesAt4x) {
    const bool busy = GetParam();
    std::optional<BusyCores> load;
    if (busy) load.emplace();
    ZELPDFPageView::setFirstTryBoundForTesting(0);
    struct BoundReset {
        ~BoundReset() { ZELPDFPageView::setFirstTryBoundForTesting(pdfrenderer::kDrawingBoundSeconds); }
    } reset;
    ZELDocumentController* reader = openSlowFile(testpdf::endlessDrawing(12, kMarkDrawnLast));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(reader);
    ZELPDFPageView* view = reader->pageViewForPageNumber(0);
    ASSERT_TRUE(view);
    const graphics::Rect markOnPage(256, 346, 100, 100);
    const auto markCentre = [&] {
        const graphics::Rect r = view->convertRectToView(view->convertPageRectToScreenRect(markOnPage), nullptr);
        return graphics::Point{r.midX(), r.midY()};
    };
    // The page picture and the tile of its visible part at the same zoom: one drawing at length.
    int most = 0;
    bool blankWithoutSpinner = false;
    const auto watch = [&] {
        most = std::max(most, ZELPDFPageView::drawingsAtLength());
        blankWithoutSpinner = blankWithoutSpinner || (!view->imageView()->backgroundImage() &&
                                                      !(view->loadingView()->isAnimating() && view->loadingView()->window()));
    };
    ASSERT_TRUE(turnUntil([&] { return watch(), view->imageView()->backgroundImage() && isRed(shownPixel(markCentre())); },
                          300));
    EXPECT_FALSE(blankWithoutSpinner);
    EXPECT_LE(most, 1);
    ASSERT_TRUE(turnUntil([&] { return !view->loadingView()->isAnimating(); }, 60));

    // Ctrl + wheel over the mark to 4x: the tile drawn for it shows the mark there.
    const graphics::Point at = markCentre();
    SDL_SetModState(KMOD_LCTRL);
    for (int i = 0; i < 80 && reader->canvas()->zoomScale() < 4; ++i) wheel(at, 1);
    SDL_SetModState(KMOD_NONE);
    ASSERT_GE(reader->canvas()->zoomScale(), 4);
    ASSERT_TRUE(turnUntil(
        [&] {
            watch();
            return view->tileScale() == 0 && view->imageView()->isRenderedTile() && !view->isDrawingAtLength() &&
                   isRed(shownPixel(at));
        },
        300));
    EXPECT_LE(most, 1);
    EXPECT_GE(view->virtualZoom() / view->realZoom(), 3.99f);
    keepPicture(std::string("slow-page-4x-") + (busy ? "busy" : "quiet"));
    closeReader();
}

INSTANTIATE_TEST_SUITE_P(Cores, SlowPageWindow, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Busy" : "Quiet"; });

// The spinners showing in the window's tree: animating, in no hidden or transparent view, some of
// them inside every clipping view around them; their frames in the window's coordinates.
std::vector<graphics::Rect> shownSpinners(const ui::View& view, graphics::Rect visible) {
    std::vector<graphics::Rect> found;
    if (view.isHidden() || view.alpha() <= 0) return found;
    const graphics::Rect frame = view.convertRectToView(view.bounds(), nullptr);
    if (view.clipsToBounds()) visible = visible.intersection(frame);
    if (visible.isEmpty()) return found;
    if (auto* spinner = dynamic_cast<const ui::ActivityIndicatorView*>(&view); spinner && spinner->isAnimating()) {
        if (!frame.intersection(visible).isEmpty()) found.push_back(frame);
        return found;
    }
    for (const auto& sub : view.subviews()) {
        auto more = shownSpinners(*sub, visible);
        found.insert(found.end(), more.begin(), more.end());
    }
    return found;
}

// While a page is being drawn at length, one spinner shows, at its own size, in the middle of the
// part of the page on screen: from the opening on, at fit zoom, and at 4x zoomed at the page's top
// left, where the page's middle is off screen.
TEST_F(ReaderWindow, OneSpinnerAtItsOwnSizeShowsOnThePartOfTheSlowPageOnScreen) {
    ZELDocumentController* reader = openSlowFile(testpdf::endlessDrawing(24, kMarkDrawnLast));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(reader);
    ZELPDFPageView* view = reader->pageViewForPageNumber(0);
    ASSERT_TRUE(view && view->window());
    ui::View& window = *view->window();
    const auto spinners = [&] { return shownSpinners(window, window.bounds()); };
    std::size_t most = 0;
    ASSERT_TRUE(turnUntil(
        [&] {
            most = std::max(most, spinners().size());
            return view->isDrawingAtLength() && view->loadingView()->isAnimating();
        },
        60));
    EXPECT_EQ(most, 1u) << "spinners at once while the page opened";
    const auto checkOneSpinner = [&](const char* where) {
        SCOPED_TRACE(where);
        sdltest::runFor(*sdl, 0.5);
        const auto shown = spinners();
        ASSERT_EQ(shown.size(), 1u);
        const graphics::Rect spinner = shown.front();
        EXPECT_NEAR(spinner.size.width, 20, 0.5);
        EXPECT_NEAR(spinner.size.height, 20, 0.5);
        // The part of the page on screen: the page within the canvas.
        const graphics::Rect page = view->convertRectToView(view->imageView()->frame(), nullptr)
                                        .intersection(reader->canvas()->convertRectToView(reader->canvas()->bounds(), nullptr));
        EXPECT_TRUE(page.contains({spinner.midX(), spinner.midY()}))
            << spinner.midX() << "," << spinner.midY() << " outside the page on screen";
        EXPECT_NEAR(spinner.midX(), page.midX(), 1.5);
        EXPECT_NEAR(spinner.midY(), page.midY(), 1.5);
        // Its spokes show inside its frame, and only plain paper around it.
        sdl->redrawIfNeeded();
        auto pixels = sdl->readPixels();
        ASSERT_TRUE(pixels);
        const auto paper = [&](int x, int y) {
            const graphics::RGBA c = pixels->pixel(x, y);
            return c.red > 0.97f && c.green > 0.97f && c.blue > 0.97f;
        };
        int spokes = 0, inkAround = 0;
        const int cx = int(std::lround(spinner.midX())), cy = int(std::lround(spinner.midY()));
        for (int y = cy - 40; y <= cy + 40; ++y)
            for (int x = cx - 40; x <= cx + 40; ++x) {
                const bool inside = std::abs(x - cx) < 11 && std::abs(y - cy) < 11;
                if (!paper(x, y)) (inside ? spokes : inkAround)++;
            }
        EXPECT_GT(spokes, 20);
        EXPECT_EQ(inkAround, 0);
        keepPicture(std::string("slow-page-spinner-") + where);
    };
    checkOneSpinner("fit");

    // Ctrl + wheel near the page's top left corner to 4x.
    const graphics::Rect corner =
        view->convertRectToView(view->convertPageRectToScreenRect(graphics::Rect(60, 700, 10, 10)), nullptr);
    const graphics::Point at{corner.midX(), corner.midY()};
    SDL_SetModState(KMOD_LCTRL);
    for (int i = 0; i < 80 && reader->canvas()->zoomScale() < 4; ++i) wheel(at, 1);
    SDL_SetModState(KMOD_NONE);
    ASSERT_GE(reader->canvas()->zoomScale(), 4);
    const graphics::Rect pageMiddle =
        view->convertRectToView(view->convertPageRectToScreenRect(graphics::Rect(300, 390, 12, 12)), nullptr);
    EXPECT_FALSE(window.bounds().intersects(pageMiddle)) << "the page's middle still on screen";
    ASSERT_TRUE(view->isDrawingAtLength());
    checkOneSpinner("4x");
    closeReader();
}

// With the first of four pages drawing for minutes: the next page draws, a search over the
// document ends, the other pages' thumbnails are made; back on the first page it shows the
// spinner again, not blank paper.
TEST_F(ReaderWindow, APageTakingMinutesHoldsNeitherTheOtherPagesNorSearchNorThumbnails) {
    ZELDocumentController* reader = openSlowFile(testpdf::endlessDrawing(24, kMarkDrawnLast, 3));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(reader);
    const auto drawingFirst = [&] {
        ZELPDFPageView* v = reader->pageViewForPageNumber(0);
        return v && v->isDrawingAtLength() && v->loadingView()->isAnimating() && !v->imageView()->backgroundImage();
    };
    ASSERT_TRUE(turnUntil(drawingFirst, 60));

    sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
    ASSERT_TRUE(turnUntil([&] { return reader->indicator()->text() == "2 of 4"; }));
    ASSERT_TRUE(turnUntil([&] {
        ZELPDFPageView* v = reader->pageViewForPageNumber(1);
        return v && v->imageView()->backgroundImage() && v->imageView()->tiledImage();
    }));

    auto document = reader->document();
    EXPECT_EQ(searchHits(document, [&](const std::function<bool()>& done) { return turnUntil(done); }), 3);

    std::vector<graphics::ImagePtr> thumbnails;
    int made = 0;
    for (int page : {1, 2, 3})
        document->pageThumbManager()->generateThumbnailForPage(page, {158, 205}, [&](graphics::ImagePtr image) {
            thumbnails.push_back(std::move(image));
            ++made;
        });
    ASSERT_TRUE(turnUntil([&] { return made == 3; }));
    for (const auto& image : thumbnails) EXPECT_TRUE(image);

    // To the last page and back to the first.
    for (int i = 0; i < 2; ++i) sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
    ASSERT_TRUE(turnUntil([&] { return reader->indicator()->text() == "4 of 4"; }));
    for (int i = 0; i < 3; ++i) sdltest::pushKey(*sdl, SDLK_PAGEUP);
    ASSERT_TRUE(turnUntil([&] { return reader->indicator()->text() == "1 of 4"; }));
    ASSERT_TRUE(turnUntil(drawingFirst));
    closeReader();
}

// Three pages drawing for minutes, loaded at once in continuous scrolling: a bounded number of
// them draw at a time, and none keeps a worker of the shared pool, which still runs as many
// blocks at once as it has workers; a search over the document ends, the plain pages'
// thumbnails are made, a plain page further on draws; and no page shows blank paper without
// its spinner, also when scrolled back to.
TEST_F(ReaderWindow, SlowPagesTogetherLeaveThePoolTheOtherPagesSearchAndThumbnails) {
    ZELDocumentController* reader = openSlowFile(testpdf::endlessDrawing(24, kMarkDrawnLast, 3, 3));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(reader);
    int most = 0;
    std::vector<int> blankWithoutSpinner;
    // Checked on every turn of the run loop from here on.
    const auto watch = [&] {
        most = std::max(most, ZELPDFPageView::drawingsAtLength());
        for (int page = 0; page < 6; ++page) {
            ZELPDFPageView* v = reader->pageViewForPageNumber(page);
            if (v && v->window() && !v->imageView()->backgroundImage() && !v->imageView()->tiledImage() &&
                !(v->loadingView()->isAnimating() && v->loadingView()->window()))
                blankWithoutSpinner.push_back(page);
        }
    };
    const auto until = [&](const std::function<bool()>& done, double seconds = 60) {
        return turnUntil([&] { return watch(), done(); }, seconds);
    };
    const auto drawingAtLength = [&](int page) {
        ZELPDFPageView* v = reader->pageViewForPageNumber(page);
        return v && v->isDrawingAtLength() && !v->imageView()->backgroundImage();
    };
    ASSERT_TRUE(until([&] { return drawingAtLength(0) && drawingAtLength(1) && drawingAtLength(2); }, 120));

    // As many blocks as the pool keeps workers (one a core, 4 to 16), each waiting for all.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable met;
        int arrived = 0;
        bool over = false;
    };
    const int width = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 4, 16);
    auto meeting = std::make_shared<Meeting>();
    for (int i = 0; i < width; ++i)
        foundation::DispatchQueue::globalQueue()->async([meeting, width] {
            std::unique_lock lock(meeting->mutex);
            ++meeting->arrived;
            meeting->met.notify_all();
            meeting->met.wait(lock, [&] { return meeting->over || meeting->arrived == width; });
        });
    const auto arrived = [&] {
        std::lock_guard lock(meeting->mutex);
        return meeting->arrived;
    };
    EXPECT_TRUE(until([&] { return arrived() == width; }, 30)) << arrived() << " of " << width << " met";
    {
        std::lock_guard lock(meeting->mutex);
        meeting->over = true;
        meeting->met.notify_all();
    }

    auto document = reader->document();
    EXPECT_EQ(searchHits(document, [&](const std::function<bool()>& done) { return until(done); }), 3);
    int made = 0, drawn = 0;
    for (int page : {3, 4, 5})
        document->pageThumbManager()->generateThumbnailForPage(page, {158, 205}, [&](graphics::ImagePtr image) {
            drawn += image != nullptr;
            ++made;
        });
    ASSERT_TRUE(until([&] { return made == 3; }));
    EXPECT_EQ(drawn, 3);

    // Down to the first plain page, which draws while two slow pages before it still do.
    for (int i = 0; i < 3; ++i) sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
    ASSERT_TRUE(until([&] { return reader->indicator()->text() == "4 of 6"; }));
    ASSERT_TRUE(until([&] {
        ZELPDFPageView* v = reader->pageViewForPageNumber(3);
        return v && v->imageView()->backgroundImage() && v->imageView()->tiledImage();
    }));
    // And back to the first page, drawn again from the start.
    for (int i = 0; i < 3; ++i) sdltest::pushKey(*sdl, SDLK_PAGEUP);
    ASSERT_TRUE(until([&] { return reader->indicator()->text() == "1 of 6"; }));
    ASSERT_TRUE(until([&] { return drawingAtLength(0); }));
    EXPECT_LE(most, ZELPDFPageView::kDrawingsAtLengthAtOnce);
    EXPECT_TRUE(blankWithoutSpinner.empty()) << "page " << blankWithoutSpinner.front() + 1 << " blank without its spinner";
    closeReader();
}

}  // namespace
}  // namespace apptest
