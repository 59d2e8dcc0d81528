// The document screen in the desktop window when the window is resized or the page zoomed:
// annotations against a fresh open at the new size, the tiles shown after a zoom and a scroll,
// a search hit's highlight and the thumbnail panel's pictures after a resize.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "PDFEngines/ZELPDFDocument.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/host/SDLHost.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "tests/app/delegate/AppTestSupport.h"
#include "tests/platform/host/SDLTestEvents.h"
#include "tests/support/PeerPictures.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/outline/ZELTextItem.h"
#include "viewer/panels/ZELLeftToolBarController.h"
#include "viewer/panels/ZELSearchViewController.h"
#include "viewer/panels/ZELThumbnailScrollView.h"
#include "viewer/panels/ZELThumbnailView.h"
#include "viewer/panels/ZELThumbnailViewController.h"
#include "viewer/window/ZELDocumentTabBarController.h"

namespace apptest {
namespace {

// Two pages of text with a highlight, an underline, ink and a square on each.
std::string annotatedPages() {
    std::vector<testpdf::Page> pages;
    for (int i = 1; i <= 2; ++i) {
        testpdf::Page page{.content = testpdf::textAt(72, 700, "Highlighted words on page " + std::to_string(i)) + "\n" +
                                      testpdf::textAt(72, 600, "Underlined words") +
                                      "\n0 0 0 RG 1 w 40 40 532 712 re S"};
        page.annots = {
            "<< /Type /Annot /Subtype /Highlight /Rect [70 690 330 720] /QuadPoints [70 720 330 720 70 690 330 690] "
            "/C [1 0.9 0] >>",
            "<< /Type /Annot /Subtype /Underline /Rect [70 592 250 612] /QuadPoints [70 612 250 612 70 592 250 592] "
            "/C [0 0.6 0] >>",
            "<< /Type /Annot /Subtype /Ink /Rect [95 395 305 455] /InkList [[100 400 200 450 300 400]] "
            "/BS << /W 4 >> /C [1 0 0] >>",
            "<< /Type /Annot /Subtype /Square /Rect [350 250 500 450] /BS << /W 4 >> /C [0 0 1] >>"};
        pages.push_back(std::move(page));
    }
    return testpdf::build(pages);
}

class RelayoutWindow : public DesktopWindow {
protected:
    void SetUp() override {
        DesktopWindow::SetUp();
        skipReaderTips();
        source = bundle + "/PDFs/Annotated.pdf";
        ASSERT_TRUE(testpdf::write(source, annotatedPages()));
    }
    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kZELSettingPageTurning);
        DesktopWindow::TearDown();
    }

    // A window of `scale` pixels per point, resized to `size` pixels when given, with the
    // document open on its first page; the reader, or null.
    ZELDocumentController* openIn(float scale, graphics::Size size = {}) {
        home = testsupport::makeTempDirectory("home");
        setenv("LUMORA_HOME", home.c_str(), 1);
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(settings::kBPXLFirstRunDateKey);
        sdl = host::SDLHost::open(scale);
        if (!sdl) return nullptr;
        if (size.width > 0) {
            SDL_SetWindowSize(sdl->sdlWindow(), int(size.width), int(size.height));
            sdl->runOnce(0);
        }
        launch();
        if (!turnUntil([&] { return delegate->homeVC() && !loadingShown() && delegate->homeVC()->files().size() == 1; })) {
            ADD_FAILURE() << "the home list never showed the document";
            return nullptr;
        }
        ZELDocumentController* reader = openFromHome();
        if (!reader) {
            ADD_FAILURE() << "a click on the document opened no reader";
            return nullptr;
        }
        if (!settled(*reader, 30)) {
            ZELPDFPageView* v = reader->pageViewForPageNumber(0);
            ADD_FAILURE() << "the first page never settled: view " << bool(v) << ", tile "
                          << bool(v && v->imageView()->tiledImage()) << ", annotations "
                          << bool(v && v->firstTimeRenderAnnotation()) << ", rendering "
                          << bool(v && v->isRenderingInBackground()) << ", tile scale "
                          << (v ? v->imageView()->tileScaleFactor() : 0.f) << ", wanted "
                          << (v ? ui::Screen::mainScreen().scale() * reader->tileScaleForPageView(*v) : 0.f)
                          << " (screen " << ui::Screen::mainScreen().scale() << ", zoom " << (v ? v->zoomScale() : 0.f)
                          << ", frame " << (v ? v->frame().size.width : 0.f) << "x" << (v ? v->frame().size.height : 0.f)
                          << ", tile rendered " << bool(v && v->imageView()->isRenderedTile()) << ")";
            return nullptr;
        }
        return reader;
    }
    void closeReader() {
        delegate->homeVC()->documentController()->doReturnLibrary();
        runFor(0.3);
        delegate.reset();
        sdl.reset();
        ui::Application::sharedApplication().resetToDefaults();
        ZELFileManager::setDefaultManager(nullptr);
    }

    // The tiled view of the first page shows a tile at the screen's scale with its annotations.
    bool settled(ZELDocumentController& reader, double seconds = 10) {
        const bool done = turnUntil(
            [&] {
                ZELPDFPageView* v = reader.pageViewForPageNumber(0);
                return v && v->imageView()->tiledImage() && v->firstTimeRenderAnnotation() &&
                       !v->isRenderingInBackground() && tileIsCurrent(reader, *v);
            },
            seconds);
        runFor(0.4);
        return done;
    }
    // The page view's tile is shown at the scale the screen and zoom ask for.
    static bool tileIsCurrent(ZELDocumentController& reader, ZELPDFPageView& view) {
        const float zoom = reader.tileScaleForPageView(view);
        const float wanted = ui::Screen::mainScreen().scale() * zoom;
        const auto& markup = *view.imageView()->annotLayer(0);
        return markup.image() && std::fabs(view.imageView()->tileScaleFactor() - wanted) < 0.001f &&
               std::fabs(markup.contentScaleFactor() - wanted) < 0.001f && view.imageView()->isRenderedTile();
    }

    // The window's pixels over the first page, leaving out the bars above, below and at the right.
    std::shared_ptr<graphics::Image> pagePicture(ZELDocumentController& reader, graphics::Rect* area) {
        sdl->redrawIfNeeded();
        auto shown = sdl->readPixels();
        ZELPDFPageView* view = reader.pageViewForPageNumber(0);
        if (!shown || !view) return nullptr;
        const graphics::Rect page = view->imageView()->convertRectToView(view->imageView()->bounds(), nullptr);
        const graphics::Point a = sdl->windowPosition(page.origin), b = sdl->windowPosition({page.maxX(), page.maxY()});
        graphics::Rect r(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
        const float w = float(shown->pixelWidth()), h = float(shown->pixelHeight());
        *area = r.intersection({0, h * 0.12f, w * 0.88f, h * 0.76f}).integral();
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS")) shown->writePNG(std::string(dir) + "/" + shotName + ".png");
        return shown;
    }

    // The height of the window's tab bar, which shows.
    float shownTabBar() const {
        auto* tabs = delegate->homeVC()->documentController();
        EXPECT_TRUE(tabs && !tabs->isTabbarHidden());
        return tabs ? tabs->tabBarHeight() : 0;
    }
    // The page's picture in the reader's view.
    static graphics::Rect pageShown(ZELDocumentController& reader, int page = 0) {
        ZELPDFPageView* view = reader.pageViewForPageNumber(page);
        if (!view) return {};
        return view->imageView()->convertRectToView(view->imageView()->bounds(), reader.view());
    }
    // The first row of the reader's view, from `from` on by `step` over 30 points, where the
    // window shows a dark pixel at three quarters of the first page's width; -1 for none.
    float darkRow(ZELDocumentController& reader, float from, float step = 0.5f) {
        sdl->redrawIfNeeded();
        auto picture = sdl->readPixels();
        const graphics::Rect page = pageShown(reader);
        for (float y = from; std::fabs(y - from) < 30; y += step) {
            const graphics::Point on = {page.origin.x + page.size.width * 0.75f, y};
            const graphics::Point at = sdl->windowPosition(reader.view()->convertPointToView(on, nullptr));
            const bool inside = picture && at.y >= 0 && at.y < picture->pixelHeight();
            if (inside && picture->pixel(int(at.x), int(at.y)).red < 0.3f) return y;
        }
        return -1.0f;
    }

    std::string source;
    std::string shotName = "relayout";
};

// Pixels of `a` in `area` that no pixel of `b` at the same place or one pixel away matches: a
// page drawn a pixel apart still matches, annotations at another scale or place do not.
int differing(const graphics::Image& a, const graphics::Image& b, graphics::Rect area, int* compared) {
    auto same = [](graphics::RGBA p, graphics::RGBA q) {
        return std::abs(p.red - q.red) <= 0.1f && std::abs(p.green - q.green) <= 0.1f && std::abs(p.blue - q.blue) <= 0.1f;
    };
    int count = 0;
    *compared = 0;
    const int width = std::min(a.pixelWidth(), b.pixelWidth()), height = std::min(a.pixelHeight(), b.pixelHeight());
    for (int y = int(area.origin.y); y < std::min<int>(int(area.maxY()), height); ++y)
        for (int x = int(area.origin.x); x < std::min<int>(int(area.maxX()), width); ++x) {
            ++*compared;
            const graphics::RGBA p = a.pixel(x, y);
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy)
                for (int dx = -1; dx <= 1 && !matched; ++dx) {
                    const int u = x + dx, v = y + dy;
                    matched = u >= 0 && v >= 0 && u < width && v < height && same(p, b.pixel(u, v));
                }
            if (!matched) ++count;
        }
    return count;
}

// Opened in a small window, the window resized: the page with its annotations shows as a
// fresh open at the new size shows it; an alert open meanwhile stays centred.
TEST_F(RelayoutWindow, ResizedWindowShowsAnnotationsAsAFreshOpenAtThatSize) {
    struct Case {
        const char* name;
        int pageTurning;
        float scale;          // the window's first pixels per point
        graphics::Size size;  // resized to, in pixels
    };
    for (const Case c : {Case{"larger", 2, 1.0f, {1152, 1536}}, Case{"wide", 2, 0.75f, {1366, 768}},
                         Case{"paging-smaller", 1, 1.0f, {576, 768}}}) {
        SCOPED_TRACE(c.name);
        foundation::UserDefaults::standardUserDefaults().setInteger(c.pageTurning, settings::kZELSettingPageTurning);
        ZELDocumentController* reader = openIn(c.scale);
        ASSERT_TRUE(reader);
        auto alert = std::make_shared<ui::AlertView>("Note", "An alert over the page", nullptr, "OK", std::vector<std::string>{});
        alert->show();
        runFor(0.3);

        SDL_SetWindowSize(sdl->sdlWindow(), int(c.size.width), int(c.size.height));
        runFor(0.5);
        EXPECT_TRUE(settled(*reader)) << "no tile at the new scale";
        // The alert is centred in the interface it overlays.
        const graphics::Rect shownAlert = alert->convertRectToView(alert->bounds(), alert->superview());
        const graphics::Size over = alert->superview()->bounds().size;
        EXPECT_NEAR(shownAlert.midX(), over.width / 2, 1);
        EXPECT_NEAR(shownAlert.midY(), over.height / 2, 1);
        alert->dismissWithClickedButtonIndex(0, false);
        runFor(0.5);
        shotName = std::string("relayout-") + c.name + "-resized";
        graphics::Rect area;
        auto resized = pagePicture(*reader, &area);
        ASSERT_TRUE(resized);
        closeReader();

        reader = openIn(c.scale, c.size);
        ASSERT_TRUE(reader);
        shotName = std::string("relayout-") + c.name + "-fresh";
        graphics::Rect freshArea;
        auto fresh = pagePicture(*reader, &freshArea);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(freshArea, area);
        int compared = 0;
        const int count = differing(*resized, *fresh, area, &compared);
        EXPECT_GT(compared, 50000);
        EXPECT_LT(count, compared / 100) << count << " of " << compared;
        closeReader();
    }
}

// Zoomed by the wheel with Ctrl, then scrolled by the wheel: every page view on screen shows its
// tile at the new scale over the part shown.
TEST_F(RelayoutWindow, AfterAZoomAndAScrollNoTileIsAtTheOldScale) {
    for (int type : {2, 1}) {
        SCOPED_TRACE(type);
        foundation::UserDefaults::standardUserDefaults().setInteger(type, settings::kZELSettingPageTurning);
        ZELDocumentController* reader = openIn(1.0f);
        ASSERT_TRUE(reader);
        const graphics::Size screen = ui::Screen::mainScreen().bounds().size;
        const graphics::Point middle{screen.width / 3, screen.height / 2};
        auto zoom = [&] {
            return type == 2 ? reader->canvas()->zoomScale() : reader->pageViewForPageNumber(0)->zoomScale();
        };
        SDL_SetModState(KMOD_LCTRL);
        for (int i = 0; i < 40 && zoom() < 2; ++i) wheel(middle, 1);
        SDL_SetModState(KMOD_NONE);
        runFor(1.0);
        ASSERT_GE(zoom(), 2);
        for (int i = 0; i < 4; ++i) wheel(middle, -1);
        runFor(0.3);
        const bool current = turnUntil(
            [&] {
                for (ZELPDFPageView* v : reader->visiblePageViews())
                    if (!tileIsCurrent(*reader, *v)) return false;
                return !reader->visiblePageViews().empty();
            },
            5);
        EXPECT_TRUE(current);
        for (ZELPDFPageView* v : reader->visiblePageViews()) {
            SCOPED_TRACE(v->pageNumber());
            const auto& tiled = *v->imageView();
            EXPECT_TRUE(tileIsCurrent(*reader, *v))
                << tiled.tileScaleFactor() << " " << tiled.annotLayer(0)->contentScaleFactor() << " tile "
                << tiled.tileRect().minY() << ".." << tiled.tileRect().maxY() << " shown "
                << tiled.annotLayer(0)->frame().minY() << ".." << tiled.annotLayer(0)->frame().maxY();
            // The tile covers the part of the page on screen.
            const graphics::Rect shown =
                v->convertRectToView(reader->tileViewFrameForPageView(*v), v->imageView().get());
            const graphics::Rect tile = tiled.annotLayer(0)->frame();
            EXPECT_TRUE(tile.inset(-1, -1).contains(shown)) << shown.minY() << ".." << shown.maxY() << " in "
                                                             << tile.minY() << ".." << tile.maxY();
        }
        closeReader();
    }
}

// A landscape page in a landscape window, in each page-turning type: the page starts below the
// tab bar, its top border shown there, and goes up under the bar once the bar is hidden.
TEST_F(RelayoutWindow, ALandscapePageStartsBelowTheTabBar) {
    std::vector<testpdf::Page> pages(2, testpdf::Page{.mediaBox = "0 0 792 612",
                                                      .content = testpdf::textAt(72, 560, "Top line") +
                                                                 "\n0 0 0 RG 4 w 10 10 772 592 re S"});
    ASSERT_TRUE(testpdf::write(source, testpdf::build(pages)));
    for (int type : {2, 1, 3}) {
        SCOPED_TRACE(type);
        foundation::UserDefaults::standardUserDefaults().setInteger(type, settings::kZELSettingPageTurning);
        ZELDocumentController* reader = openIn(0.75f, {1366, 768});
        ASSERT_TRUE(reader);
        const float bar = shownTabBar();
        // Continuous pages keep their gap of 2 points above.
        EXPECT_NEAR(pageShown(*reader).minY(), bar + 1, 1.5);
        // The top border (13 points down the page) is drawn in the window just below the bar,
        // clear of the page's text.
        EXPECT_NEAR(darkRow(*reader, bar + 1), bar + 14, 3);

        // A tap on the page hides the bar; the page then starts at the top of the view.
        const graphics::Rect page = pageShown(*reader);
        clickAndWait(reader->view()->convertPointToView({page.midX(), page.midY()}, nullptr));
        runFor(0.5);
        EXPECT_TRUE(delegate->homeVC()->documentController()->isTabbarHidden());
        EXPECT_NEAR(pageShown(*reader).minY(), 1, 1.5);
        EXPECT_NEAR(darkRow(*reader, 1), 14, 3);
        closeReader();
    }
}

// An upright page in the upright window, one page at a time (down and across): the page fits
// the window's height but not the room below the tab bar, so it starts below the bar, its top
// border shown just under it, and stays there after a drag down; a drag up shows its bottom
// border above the window's bottom edge. Paging down and back up, the page comes back at its
// bottom.
TEST_F(RelayoutWindow, AnUprightPageOneAtATimeStartsBelowTheTabBarAndShowsEveryPart) {
    std::vector<testpdf::Page> pages(2, testpdf::Page{.content = "0 0 0 RG 4 w 10 10 592 772 re S"});
    ASSERT_TRUE(testpdf::write(source, testpdf::build(pages)));
    for (int type : {1, 3}) {
        SCOPED_TRACE(type);
        foundation::UserDefaults::standardUserDefaults().setInteger(type, settings::kZELSettingPageTurning);
        ZELDocumentController* reader = openIn(1.0f);
        ASSERT_TRUE(reader);
        const float bar = shownTabBar();
        const graphics::Rect shown = reader->view()->bounds();
        ASSERT_GT(pageShown(*reader).height(), shown.height() - bar) << "the page fits below the bar";
        ASSERT_LE(pageShown(*reader).height(), shown.height());
        EXPECT_NEAR(pageShown(*reader).minY(), bar, 0.5);
        // The border's outer edge lies 8 points down the page.
        const float border = 8 * pageShown(*reader).width() / 612;
        EXPECT_NEAR(darkRow(*reader, bar + 0.5f), bar + border, 2);

        const graphics::Point middle = reader->view()->convertPointToView({shown.midX(), shown.midY()}, nullptr);
        drag(middle, {middle.x, middle.y + 60}, 12, 0.02, 1.0);
        EXPECT_NEAR(pageShown(*reader).minY(), bar, 0.5) << "the page springs back";
        EXPECT_NEAR(darkRow(*reader, bar + 0.5f), bar + border, 2);

        drag(middle, {middle.x, middle.y - 60}, 12, 0.02, 1.0);
        EXPECT_EQ(reader->currentPage(), 0);
        EXPECT_NEAR(pageShown(*reader).maxY(), shown.maxY(), 0.5);
        EXPECT_NEAR(darkRow(*reader, shown.maxY() - 0.5f, -0.5f), shown.maxY() - border, 2);
        if (type == 1) {
            drag(middle, {middle.x, middle.y + 60}, 12, 0.02, 1.0);
            ASSERT_NEAR(pageShown(*reader).minY(), bar, 0.5);
            sdltest::pushKey(*sdl, SDLK_PAGEDOWN);
            ASSERT_TRUE(turnUntil([&] { return reader->currentPage() == 1; }, 5));
            runFor(1.0);
            sdltest::pushKey(*sdl, SDLK_PAGEUP);
            ASSERT_TRUE(turnUntil([&] { return reader->currentPage() == 0; }, 5));
            runFor(1.0);
            EXPECT_NEAR(pageShown(*reader).maxY(), shown.maxY(), 0.5);
        }
        closeReader();
    }
}

// Resizes the window to `size` pixels, as the window system does, and waits for the interface
// to take the window's shape.
void resizeTo(host::SDLHost& sdl, graphics::Size size) {
    SDL_SetWindowSize(sdl.sdlWindow(), int(size.width), int(size.height));
    const bool landscape = size.width > size.height;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation()) != landscape &&
           std::chrono::steady_clock::now() < end)
        sdl.runOnce(0.02);
    sdltest::runFor(sdl, 0.8);
}

// Resized to landscape and back, at once, after the landscape page showed or after a zoom there, in
// each page-turning type: the page's annotations lie over the page's own drawing where pdftocairo
// draws them.
TEST_F(RelayoutWindow, LandscapeAndBackDrawsTheAnnotationsAtThePageScale) {
    // Page space: two black bars of the page itself, then a filled square and a stroked one.
    const std::vector<graphics::Rect> bars = {{72, 640, 200, 40}, {300, 150, 200, 40}};
    const std::vector<graphics::Rect> squares = {{72, 300, 180, 120}, {300, 450, 200, 100}};
    testpdf::Page page{.content = testpdf::textAt(72, 700, "Page text")};
    for (const graphics::Rect& r : bars)
        page.content += "\n0 g " + std::to_string(r.minX()) + " " + std::to_string(r.minY()) + " " +
                        std::to_string(r.width()) + " " + std::to_string(r.height()) + " re f";
    page.annots = {"<< /Type /Annot /Subtype /Square /Rect [72 300 252 420] /BS << /W 6 >> /C [0 0 1] /IC [1 1 0] >>",
                   "<< /Type /Annot /Subtype /Square /Rect [300 450 500 550] /BS << /W 8 >> /C [1 0 0] >>"};
    ASSERT_TRUE(testpdf::write(source, testpdf::build({page})));
    enum Between { kNothing, kShown, kZoom };
    struct Case {
        int pageTurning;
        Between between;  // what happens in landscape
    };
    for (const Case c : {Case{1, kNothing}, Case{2, kNothing}, Case{1, kShown}, Case{2, kShown}, Case{1, kZoom},
                         Case{2, kZoom}}) {
        const std::string name = std::to_string(c.pageTurning) + "-" + std::to_string(int(c.between));
        SCOPED_TRACE(name);
        foundation::UserDefaults::standardUserDefaults().setInteger(c.pageTurning, settings::kZELSettingPageTurning);
        ZELDocumentController* reader = openIn(1.0f);
        ASSERT_TRUE(reader);
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl->sdlWindow(), &w, &h);
        ASSERT_LT(w, h);
        // The page's picture drawn for the page view's size now, with a tile and its annotations.
        auto laidOut = [&] {
            ZELPDFPageView* v = reader->pageViewForPageNumber(0);
            const auto& shown = v ? v->imageView()->backgroundImage() : nullptr;
            return shown && std::fabs(shown->size().width / v->bounds().size.width - 1) < 0.01f &&
                   v->firstTimeRenderAnnotation() && !v->isRenderingInBackground() && tileIsCurrent(*reader, *v);
        };
        SDL_SetWindowSize(sdl->sdlWindow(), h, w);
        ASSERT_TRUE(turnUntil([] { return ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation()); }, 10));
        if (c.between != kNothing) ASSERT_TRUE(turnUntil(laidOut, 10)) << "the page never showed at the landscape size";
        if (c.between == kZoom) {
            const graphics::Size screen = ui::Screen::mainScreen().bounds().size;
            SDL_SetModState(KMOD_LCTRL);
            wheel({screen.width / 4, screen.height / 3}, 1);
            SDL_SetModState(KMOD_NONE);
            runFor(0.3);
            ASSERT_TRUE(turnUntil(laidOut, 10)) << "the zoomed page never showed its tile";
        }
        resizeTo(*sdl, {float(w), float(h)});
        ASSERT_TRUE(turnUntil(laidOut, 10)) << "the page never showed at the upright size";

        sdl->redrawIfNeeded();
        const auto window = sdl->readPixels();
        ZELPDFPageView* v = reader->pageViewForPageNumber(0);
        ASSERT_TRUE(window && v);
        const graphics::Rect r = v->imageView()->convertRectToView(v->imageView()->bounds(), nullptr);
        const graphics::Point a = sdl->windowPosition(r.origin), b = sdl->windowPosition({r.maxX(), r.maxY()});
        const testsupport::PageInPicture inWindow{{a.x, a.y, b.x - a.x, b.y - a.y}, {612, 792}};
        const int pw = int(std::lround(inWindow.pixels.width())), ph = int(std::lround(inWindow.pixels.height()));
        const auto cairo = testsupport::peerPicture("pdftocairo", source, 1, pw, ph);
        ASSERT_TRUE(cairo);
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS")) {
            window->writePNG(std::string(dir) + "/landscape-and-back-" + name + "-window.png");
            cairo->writePNG(std::string(dir) + "/landscape-and-back-" + name + "-cairo.png");
        }
        const testsupport::PageInPicture inCairo{{0, 0, float(pw), float(ph)}, {612, 792}};
        // Clear of the bars at the window's top, bottom and right.
        const graphics::Rect clear(0, window->pixelHeight() * 0.12f, window->pixelWidth() * 0.88f,
                                   window->pixelHeight() * 0.76f);
        int compared = 0;
        for (const auto& list : {bars, squares})
            for (graphics::Rect area : list) {
                area = area.inset(-10, -10);
                if (!clear.contains(inWindow.pixelsOf(area))) continue;
                ++compared;
                const double d = testsupport::meanDifferenceIn(*window, inWindow, area, *cairo, inCairo, area);
                EXPECT_LT(d, 8) << "at " << graphics::toString(area) << " the window differs from pdftocairo by " << d;
            }
        EXPECT_GE(compared, 2);
        closeReader();
    }
}

// Of the window's pixels in `area` (in `view`'s points), in hundredths, those the search's green
// tints.
int greenHundredths(host::SDLHost& sdl, ui::View& view, graphics::Rect area) {
    sdl.redrawIfNeeded();
    const auto picture = sdl.readPixels();
    const graphics::Point a = sdl.windowPosition(view.convertPointToView(area.origin, nullptr));
    const graphics::Point b = sdl.windowPosition(view.convertPointToView({area.maxX(), area.maxY()}, nullptr));
    int green = 0, all = 0;
    for (int y = int(std::min(a.y, b.y)); y < int(std::max(a.y, b.y)); ++y)
        for (int x = int(std::min(a.x, b.x)); x < int(std::max(a.x, b.x)); ++x) {
            if (x < 0 || y < 0 || x >= picture->pixelWidth() || y >= picture->pixelHeight()) continue;
            const auto p = picture->pixel(x, y);
            green += p.green - p.red > 0.15f && p.green - p.blue > 0.15f;
            ++all;
        }
    return all ? green * 100 / all : 0;
}

// A hit picked in the search panel of a narrow window is tinted green on its word; resized to a
// wide window and back, the green stays on the word's box as the text's characters give it, and
// none lies on the words around it.
TEST_F(RelayoutWindow, ASearchHighlightStaysOnItsWordThroughResizes) {
    std::string lines;
    for (int i = 0; i < 6; ++i)
        lines += testpdf::textAt(72, 700 - 40 * i, i == 2 ? "Words then bytecode then" : "Other words on a line") + "\n";
    ASSERT_TRUE(testpdf::write(source, testpdf::build({{.content = lines}, {.content = lines}})));
    ZELDocumentController* reader = openIn(0.75f);
    ASSERT_TRUE(reader);
    sdltest::pushKey(*sdl, SDLK_f, KMOD_LCTRL);
    runFor(0.6);
    auto* search = dynamic_cast<ZELSearchViewController*>(reader->leftToolbarController()->activeViewController());
    ASSERT_TRUE(search && search->searchBar());
    ASSERT_TRUE(turnUntil([&] { return search->searchBar()->searchField().isFirstResponder(); }, 5));
    sdltest::pushText(*sdl, "bytecode");
    sdltest::pushKey(*sdl, SDLK_RETURN);
    ASSERT_TRUE(turnUntil([&] { return search->searchResult().size() == 2; }, 20));
    runFor(0.5);
    ui::TableView& rows = *search->tableView();
    const graphics::Rect row = rows.convertRectToView(rows.rectForRowAtIndexPath({0, 0}), nullptr);
    clickAndWait({row.midX(), row.midY()});
    ZELPDFPageView* view = reader->pageViewForPageNumber(0);
    ASSERT_TRUE(view && view->overlayView());
    const auto hit = search->searchResult().front();
    const graphics::Rect word = hit->highlightBoundingBox();
    auto expectOnWord = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(turnUntil([&] { return !reader->canvas()->isScrollAnimating(); }, 5));
        runFor(0.3);
        // In the document screen's points, upright at every size.
        ui::View& screen = *reader->view();
        const graphics::Rect box = view->convertRectToView(view->convertPageRectToScreenRect(word), &screen);
        ui::View& panel = *reader->leftToolbarController()->view();
        const graphics::Rect panelRect = panel.convertRectToView(panel.bounds(), &screen);
        ASSERT_TRUE(screen.bounds().contains(box)) << graphics::toString(box);
        ASSERT_FALSE(panelRect.intersects(box)) << graphics::toString(box) << " under " << graphics::toString(panelRect);
        EXPECT_GE(greenHundredths(*sdl, screen, box.inset(2, 2)), 90) << graphics::toString(box);
        // The words before and after it on its line, and the lines above and below.
        const float h = box.height();
        for (const graphics::Rect around : {graphics::Rect{box.minX() - 3 * h, box.minY(), 2 * h, h},
                                            graphics::Rect{box.maxX() + h, box.minY(), 2 * h, h},
                                            graphics::Rect{box.minX(), box.minY() - 1.6f * h, box.width(), h},
                                            graphics::Rect{box.minX(), box.maxY() + 0.6f * h, box.width(), h}})
            EXPECT_EQ(greenHundredths(*sdl, screen, around), 0)
                << graphics::toString(around) << " beside " << graphics::toString(box);
    };
    expectOnWord("narrow");
    resizeTo(*sdl, {1366, 768});
    expectOnWord("wide");
    resizeTo(*sdl, {576, 768});
    expectOnWord("narrow again");
    closeReader();
}

// The thumbnails of one document (by its file) made slowly: `allowed` of them may be made; each
// further one waits (at most half a minute) until more are allowed. Other documents' are made at
// once.
class GatedThumbnails {
public:
    explicit GatedThumbnails(const std::string& path) {
        state_->path = path;
        ZELPageThumbnailManager::setImageMakerForTesting([state = state_](ZELPDFDocument& document, int page, graphics::Size size) {
            if (document.filePath() == state->path) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (state->made >= state->allowed && std::chrono::steady_clock::now() < end) std::this_thread::yield();
                ++state->made;
            }
            return ZELThumbnailImageOfPage(document, page, size);
        });
    }
    ~GatedThumbnails() {
        allow(1 << 20);
        ZELPageThumbnailManager::setImageMakerForTesting(nullptr);
    }
    void allow(int count) { state_->allowed = count; }

private:
    struct State {
        std::string path;
        std::atomic<int> allowed{0}, made{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The thumbnail panel open in a narrow window while its pictures are made, the window resized
// wide (another scale, so other files) before or after the walk over the pages ends: every
// thumbnail on show is drawn afterwards, none left spinning.
TEST_F(RelayoutWindow, TheThumbnailPanelDrawsItsPicturesAfterAResize) {
    std::vector<testpdf::Page> pages;
    for (int i = 0; i < 8; ++i) pages.push_back({.content = testpdf::textAt(72, 700, "Page " + std::to_string(i + 1))});
    ASSERT_TRUE(testpdf::write(source, testpdf::build(pages)));
    for (const bool walkEnded : {false, true}) {
        SCOPED_TRACE(walkEnded ? "after the walk" : "during the walk");
        ZELDocumentController* reader = openIn(0.75f);
        ASSERT_TRUE(reader);
        GatedThumbnails gate(reader->document()->filePath());
        gate.allow(3);
        ZELLeftToolBarController* bar = reader->leftToolbarController();
        clickWhenHittable(*bar->grabber());
        ASSERT_TRUE(turnUntil([&] { return bar->isShow() && bar->thumbController() && bar->thumbController()->strip(); }, 5));
        ZELThumbnailScrollView& strip = *bar->thumbController()->strip();
        auto drawn = [&](int count) {
            int shown = 0;
            for (const auto& v : strip.thumbnailViews()) shown += v->position() < count && v->thumbnailImage() != nullptr;
            return shown == count;
        };
        // Each view's page, + with its picture or - spinning.
        auto states = [&] {
            std::string out;
            for (const auto& v : strip.thumbnailViews()) out += " " + std::to_string(v->position() + 1) + (v->thumbnailImage() ? "+" : "-");
            return out;
        };
        ASSERT_TRUE(turnUntil([&] { return drawn(3); }, 20)) << states();
        if (walkEnded) {
            gate.allow(1 << 20);
            ASSERT_TRUE(turnUntil([&] { return !reader->document()->pageThumbManager()->isWalkRunning(); }, 30));
        }
        resizeTo(*sdl, {1366, 768});
        gate.allow(1 << 20);
        const int onShow = int(std::min<size_t>(strip.thumbnailViews().size(), pages.size()));
        EXPECT_TRUE(turnUntil([&] { return drawn(onShow); }, 20)) << states();
        closeReader();
    }
}

}  // namespace
}  // namespace apptest
