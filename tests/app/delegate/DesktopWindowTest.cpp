#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "AppTestSupport.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "library/grid/ZELLibraryThumbItemView.h"
#include "viewer/document/ZELDocumentController.h"
#include "editing/ZELAnnotationEditor.h"
#include "pageview/ZELPDFPageView.h"
#include "library/progress/ZELProgressView.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/String.h"
#include "platform/graphics/Context.h"
#include "store/library/ZELManagedDocument.h"
#include "viewer/window/ZELDocumentTabBarController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/SDLHost.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/platform/host/SDLTestEvents.h"

namespace apptest {
namespace {


TEST_F(DesktopWindow, ClickOpensTheDocumentTheWindowShowsTheRenderAndIdleIsQuiet) {
    writePDF(bundle + "/PDFs", "Desk.pdf", "Desk");
    sdl = host::SDLHost::open(1);
    ASSERT_TRUE(sdl) << SDL_GetError();
    launch();
    ASSERT_TRUE(sdl->input());
    ASSERT_TRUE(turnUntil([&] { return delegate->homeVC() && !loadingShown() && delegate->homeVC()->files().size() == 1; }));

    click(apptest::homeItemPoint(*delegate->homeVC(), 0));
    ASSERT_TRUE(turnUntil([&] { return delegate->homeVC()->documentController() != nullptr; }));
    ASSERT_TRUE(turnUntil([&] { return delegate->homeVC()->documentController()->hasPage(); }));
    runFor(1.3);  // the opening's spinners and background work settle

    sdl->redrawIfNeeded();
    auto shown = sdl->readPixels();
    auto expected = sdl->input()->render(1);
    ASSERT_TRUE(shown && expected);
    ASSERT_EQ(shown->pixelWidth(), expected->pixelWidth());
    ASSERT_EQ(shown->pixelHeight(), expected->pixelHeight());
    EXPECT_EQ(sdltest::differingPixels(*shown, *expected), 0);

    // Idle with the document shown: no drawing, next to no CPU. The opening's background work
    // (store, recent list) can run late on a busy machine, so one of three windows must be quiet.
    runFor(1);
    auto micros = [](const timeval& t) { return t.tv_sec * 1000000L + t.tv_usec; };
    long cpu = 0;
    int redraws = 0;
    for (int window = 0; window < 3; ++window) {
        const int redrawsBefore = sdl->redrawCount();
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        runFor(2);
        getrusage(RUSAGE_SELF, &after);
        cpu = micros(after.ru_utime) - micros(before.ru_utime) + micros(after.ru_stime) - micros(before.ru_stime);
        redraws = sdl->redrawCount() - redrawsBefore;
        std::printf("idle CPU: %ld microseconds in 2 s, %d redraws\n", cpu, redraws);
        if (redraws == 0 && cpu < 50000) break;
    }
    RecordProperty("idle_cpu_us", static_cast<int>(cpu));
    EXPECT_EQ(redraws, 0);
    EXPECT_LT(cpu, 50000) << "CPU microseconds while idle";
}

// The pixels of a picture within 0.1 of a colour in each component.
int pixelsNear(const graphics::Image& picture, graphics::Color color) {
    const graphics::RGBA c = color.toRGB();
    int count = 0;
    for (int y = 0; y < picture.pixelHeight(); ++y)
        for (int x = 0; x < picture.pixelWidth(); ++x) {
            const graphics::RGBA p = picture.pixel(x, y);
            if (std::abs(p.red - c.red) <= 0.1f && std::abs(p.green - c.green) <= 0.1f && std::abs(p.blue - c.blue) <= 0.1f)
                ++count;
        }
    return count;
}

TEST_F(DesktopWindow, OpeningGrowsTheCurrentCoverOutOfTheCellAndEndsOnTheViewer) {
    writePDF(bundle + "/PDFs", "Grow.pdf", "Grow");
    launchInWindow(1);
    auto* home = delegate->homeVC();
    const auto item = home->files()[0];
    auto cellCover = [&]() -> graphics::ImagePtr {
        auto* cell = home->documenThumbView()->gridView()->cellForItemAtIndex(0);
        auto* content = cell ? dynamic_cast<ZELLibraryThumbItemView*>(cell->contentView().get()) : nullptr;
        return content && content->hasCover() ? content->imageThumb()->image() : nullptr;
    };
    auto cellShowing = [&](graphics::Color color) {
        auto image = cellCover();
        return image && pixelsNear(*image, color) > image->pixelWidth() * image->pixelHeight() / 2;
    };
    // A new preview, announced as the store announces one: the cell's cover changes, and the
    // opening must grow this one, not the first.
    const graphics::Color magenta = graphics::Color::rgb(1, 0, 1);
    const graphics::Size size = ZELManagedDocument::previewSize();
    auto context = graphics::Context::makeBitmap(size, 1, true);
    context->setFillColor(magenta);
    context->fillRect({0, 0, size.width, size.height});
    auto fresh = graphics::Context::takeImage(std::move(context));
    ASSERT_TRUE(fresh->writeJPEG(ZELManagedDocument::previewPathForFileURL(item->path()), 0.95f));
    auto info = foundation::Dictionary::make({{"path", foundation::str(item->path())}});
    info->setObject(foundation::Data::make(fresh->jpegData(0.95f)), "image");
    foundation::NotificationCenter::defaultCenter().postNotificationName(ZELManagedDocument::kDidUpdatePreviewNotification,
                                                                         nullptr, info);
    ASSERT_TRUE(turnUntil([&] { return cellShowing(magenta); }));
    sdl->redrawIfNeeded();
    const int inCell = pixelsNear(*sdl->readPixels(), magenta);
    EXPECT_GT(inCell, 0);

    const graphics::ImagePtr cover = cellCover();
    click(homeItemPoint(*home, 0));
    ASSERT_TRUE(turnUntil([&] { return home->openingCover() != nullptr; }));
    // The card shows the cell's cover as it is now, drawn over the viewer while it grows.
    auto card = home->openingCover();
    EXPECT_EQ(card->image(), cover);
    EXPECT_TRUE(ui::Application::sharedApplication().isIgnoringInteractionEvents());
    int largest = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (card->superview() && std::chrono::steady_clock::now() < deadline) {
        sdl->redrawIfNeeded();
        largest = std::max(largest, pixelsNear(*sdl->readPixels(), magenta));
        sdl->runOnce(0.02);
    }
    EXPECT_GT(largest, 0);
    card.reset();

    // At the end the card is gone, input is back and the window shows the viewer and nothing else.
    ASSERT_TRUE(turnUntil([&] {
        return !home->openingCover() && !ui::Application::sharedApplication().isIgnoringInteractionEvents();
    }, 5));
    ASSERT_TRUE(turnUntil([&] { return home->documentController() && home->documentController()->hasPage(); }));
    runFor(1.3);  // the opening's spinners and background work settle
    sdl->redrawIfNeeded();
    auto shown = sdl->readPixels();
    auto expected = sdl->input()->render(1);
    ASSERT_TRUE(shown && expected);
    EXPECT_EQ(sdltest::differingPixels(*shown, *expected), 0);
    EXPECT_EQ(pixelsNear(*shown, magenta), 0);
    EXPECT_TRUE(home->documentController()->view()->window());
}

TEST_F(DesktopWindow, AWindowWiderThanTallShowsTheLibraryInLandscapeAndAClickOpensARow) {
    writePDF(bundle + "/PDFs", "Wide.pdf", "Wide");
    ui::Screen::mainScreen().setPortraitSize({768, 1024});
    sdl = host::SDLHost::open(1);
    ASSERT_TRUE(sdl) << SDL_GetError();
    launch();
    ASSERT_TRUE(turnUntil([&] { return delegate->homeVC() && !loadingShown() && delegate->homeVC()->files().size() == 1; }));
    SDL_SetWindowSize(sdl->sdlWindow(), 1024, 768);
    runFor(0.3);
    EXPECT_TRUE(ui::isLandscape(ui::Application::sharedApplication().statusBarOrientation()));
    EXPECT_FLOAT_EQ(sdl->scale(), 1);
    EXPECT_EQ(sdl->pictureFrame(), (graphics::Rect{0, 0, 1024, 768}));
    // The list spans the landscape interface, and what is drawn is the interface turned upright.
    auto* list = delegate->homeVC()->documenThumbView();
    EXPECT_EQ(list->bounds().size.width, 1024);
    sdl->redrawIfNeeded();
    auto shown = sdl->readPixels();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), 1024);
    EXPECT_EQ(shown->pixelHeight(), 768);
    click(homeItemPoint(*delegate->homeVC(), 0));
    ASSERT_TRUE(turnUntil([&] { return delegate->homeVC()->documentController() != nullptr; }));
}

// A file whose page takes minutes to draw, handed over in the window: the library takes it in
// without waiting for any drawing and its reader comes up; a plain file handed over next opens in
// a tab of its own and its page is drawn while the other's is still drawing.
TEST_F(DesktopWindow, AFileTakingMinutesToDrawHoldsNeitherTheLibraryNorTheNextFile) {
    const auto libraryCount = [] {
        auto manager = ZELFileManager::defaultManager();
        auto files = manager->listFiles(manager->rootPath(), 0);
        return files ? files->size() : 0;
    };
    skipReaderTips();
    launchInWindow(0);
    const std::string folder = testsupport::makeTempDirectory("endless");
    ASSERT_TRUE(testpdf::write(folder + "/Endless.pdf", testpdf::endlessDrawing()));
    delegate->openHandedOverURLs({"file://" + folder + "/Endless.pdf"});
    auto tabs = [&] { return delegate->homeVC()->documentController(); };
    ASSERT_TRUE(turnUntil([&] { return delegate->pendingOpens() == 0 && !loadingShown() && tabs(); }, 30));
    EXPECT_EQ(libraryCount(), 1u);
    EXPECT_EQ(tabs()->selectedTitle(), "Endless");

    const std::string plain = writePDF(folder, "Plain.pdf", "plain");
    delegate->openHandedOverURLs({"file://" + plain});
    ASSERT_TRUE(turnUntil(
        [&] { return delegate->pendingOpens() == 0 && !loadingShown() && tabs()->selectedTitle() == "Plain" && tabs()->hasPage(); },
        30));
    EXPECT_EQ(libraryCount(), 2u);
}

// Ctrl+Q while the page of a file that takes minutes to draw is being drawn: the window closes and
// the process ends (run in a child), the document placed in the library and nothing left in tmp/.
TEST_F(DesktopWindow, CtrlQWhileAPageTakesMinutesToDrawEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    skipReaderTips();
    EXPECT_EXIT(
        {
            static std::string home;
            home = foundation::homeDirectory();
            launchInWindow(0);
            // Runs after the exit's wait for imports.
            std::atexit([] {
                std::error_code ec;
                int packages = 0;
                for (auto& entry : std::filesystem::directory_iterator(home + "/Library/Documents", ec))
                    packages += entry.path().filename().string().rfind("Endless.", 0) == 0;
                if (packages != 1) std::_Exit(5);
                if (!std::filesystem::is_empty(home + "/tmp", ec) && !ec) std::_Exit(6);
            });
            const std::string folder = testsupport::makeTempDirectory("endless");
            testpdf::write(folder + "/Endless.pdf", testpdf::endlessDrawing());
            delegate->openHandedOverURLs({"file://" + folder + "/Endless.pdf"});
            if (!turnUntil([&] { return delegate->homeVC()->documentController() && delegate->pendingOpens() == 0; }, 60))
                std::_Exit(2);
            sdltest::pushKey(*sdl, SDLK_q, KMOD_CTRL);
            if (!turnUntil([&] { return sdl->isStopped(); }, 30)) std::_Exit(3);
            // A guard, should the exit hang.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(60));
                std::_Exit(4);
            }).detach();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Save to iTunes, flattened, of a file whose page takes minutes to draw, cancelled while that page
// is drawn: the drawing stops at once (the shared queue runs the next job), no part of the file is
// left in the sharing folder, and "Upload" starts the next export at once.
TEST_F(DesktopWindow, CancelStopsAFlattenedExportsDrawingAndTheNextExportStartsAtOnce) {
    skipReaderTips();
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Endless.pdf", testpdf::endlessDrawing()));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1, 60));
    ZELUploadVC* upload = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFlattenedSaveToITunes(upload));
    ASSERT_TRUE(upload);

    // The panel once the page is being drawn: the annotated half is done.
    auto drawing = [&]() -> ZELProgressView* {
        for (const auto& view : delegate->window()->subviews())
            if (auto* panel = dynamic_cast<ZELProgressView*>(view.get());
                panel && panel->isShowing() && panel->value() >= 0.5f && upload->run() && !upload->run()->isFinished())
                return panel;
        return nullptr;
    };
    const std::string shared = foundation::documentsDirectory();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "first export" : "next export");
        clickWhenHittable(upload->actionItem()->view());
        ASSERT_TRUE(turnUntil([&] { return drawing() != nullptr; }, 60));
        clickWhenHittable(*drawing()->btnClose());
        ASSERT_TRUE(turnUntil([&] { return upload->run()->isFinished(); }, 5));
        auto queueFree = std::make_shared<std::atomic<bool>>(false);
        ZELOperationQueue::queueNormalPriorityBlock([queueFree] { *queueFree = true; });
        EXPECT_TRUE(turnUntil([&] { return queueFree->load(); }, 20)) << "the drawing goes on";
        EXPECT_EQ(foundation::contentsOfDirectoryAtPath(shared).value_or(std::vector<std::string>{}),
                  std::vector<std::string>{});
        EXPECT_TRUE(upload->actionItem()->isEnabled());
    }
}

// At 1366 x 768, Save to iTunes, flattened, of a file whose page takes minutes to draw: the upload
// screen fills the landscape picture, and while the page is drawn the window shows the
// "Exporting..." card upright (wider than tall, its red Cancel at its right), also after the
// window is resized tall and wide again; Cancel, clicked where it is drawn, ends the export.
TEST_F(DesktopWindow, TheExportCardReadsUprightAndTheUploadScreenFillsTheWindowAtEveryShape) {
    skipReaderTips();
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Endless.pdf", testpdf::endlessDrawing()));
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1, 60, 0.75f));  // 576 x 768
    auto& application = ui::Application::sharedApplication();
    auto resize = [&](int width, int height) {
        SDL_SetWindowSize(sdl->sdlWindow(), width, height);
        const bool landscape = width > height;
        const bool turned = turnUntil([&] { return ui::isLandscape(application.statusBarOrientation()) == landscape; }, 5);
        runFor(0.5);
        return turned;
    };
    // A view's rectangle on the window, in its pixels.
    auto windowRect = [&](const ui::View& view) {
        const graphics::Rect r = view.convertRectToView(view.bounds(), nullptr);
        const graphics::Point a = sdl->windowPosition(r.origin), b = sdl->windowPosition({r.maxX(), r.maxY()});
        return graphics::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    };
    ASSERT_TRUE(resize(1366, 768));
    ZELUploadVC* upload = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFlattenedSaveToITunes(upload));
    ASSERT_TRUE(upload);
    EXPECT_TRUE(ui::isLandscape(application.statusBarOrientation()));
    // The landscape picture: 1024 x 768 points at one pixel each, in the middle of the window.
    const graphics::Rect picture{171, 0, 1024, 768};
    const graphics::Rect screen = windowRect(*upload->navigationController()->view());
    EXPECT_TRUE(screen.inset(-1, -1).contains(picture.inset(0, 20))) << graphics::toString(screen);

    clickWhenHittable(upload->actionItem()->view());
    ZELProgressView* panel = nullptr;
    ASSERT_TRUE(turnUntil([&] {
        for (const auto& view : delegate->window()->subviews())
            if (auto* shown = dynamic_cast<ZELProgressView*>(view.get()); shown && shown->isShowing() && shown->value() >= 0.5f)
                panel = shown;
        return panel != nullptr;
    }, 60));
    runFor(0.3);

    struct Shape {
        int width, height;
    };
    int shot = 0;
    for (const Shape shape : {Shape{1366, 768}, Shape{576, 768}, Shape{1366, 768}}) {
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
        ASSERT_TRUE(resize(shape.width, shape.height));
        ASSERT_TRUE(panel->isShowing());
        const graphics::Rect card = windowRect(*panel->card());
        EXPECT_GT(card.width(), 4 * card.height()) << graphics::toString(card);
        sdl->redrawIfNeeded();
        const auto pixels = sdl->readPixels();
        ASSERT_TRUE(pixels);
        if (const char* dir = std::getenv("LUMORA_SCREENSHOTS"))
            pixels->writePNG(std::string(dir) + "/export-card-" + std::to_string(shot++) + ".png");
        // The red of Cancel, as the window shows it: a box wider than tall in the card's right part.
        int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
        for (int y = 0; y < pixels->pixelHeight(); ++y)
            for (int x = 0; x < pixels->pixelWidth(); ++x) {
                const auto p = pixels->pixel(x, y);
                if (p.red > 0.6f && p.green < 0.25f && p.blue < 0.25f) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
            }
        ASSERT_GE(maxX, 0) << "no Cancel drawn";
        const graphics::Rect red{float(minX), float(minY), float(maxX - minX + 1), float(maxY - minY + 1)};
        EXPECT_GT(red.width(), 1.5f * red.height()) << graphics::toString(red);
        EXPECT_TRUE(card.inset(-1, -1).contains(red)) << graphics::toString(red) << " in " << graphics::toString(card);
        EXPECT_GT(red.minX(), card.midX()) << graphics::toString(red);
        // Under the title, above and below the bar and Cancel, the card's black from end to end.
        int black = 0, samples = 0;
        for (float x = card.minX() + 12; x < card.maxX() - 12; x += 3, ++samples) {
            const auto p = pixels->pixel(int(x), int(card.minY() + card.height() * 0.92f));
            black += p.red < 0.05f && p.green < 0.05f && p.blue < 0.05f;
        }
        EXPECT_EQ(black, samples);
    }
    clickWhenHittable(*panel->btnClose());
    EXPECT_TRUE(turnUntil([&] { return upload->run() && upload->run()->isFinished(); }, 10));
}

// The document window with the upload screen over it goes back to the library, and the window and
// the library go before the return's animation ends: its end touches neither and lets the
// document window go.
TEST_F(DesktopWindow, AReturnToTheLibraryEndingAfterTheWindowWentTouchesNeitherWindowNorLibrary) {
    skipReaderTips();
    writePDF(bundle + "/PDFs", "Back.pdf", "Back");
    ASSERT_NO_FATAL_FAILURE(launchInWindow(1));
    ZELUploadVC* upload = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFlattenedSaveToITunes(upload));
    ASSERT_TRUE(upload);
    std::weak_ptr<ui::ViewController> tabs = documentWindow()->shared_from_this();
    documentWindow()->doReturnLibrary();
    delegate.reset();
    sdl.reset();
    EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return tabs.expired(); }, 10));
}

// A line drawn on the first page (the cover is removed, to be drawn again), then Ctrl+Q in the window
// (run in a child): once the process has ended, the next start finds the page as the document's
// cover.
TEST_F(DesktopWindow, TheCoverOfADocumentChangedBeforeCtrlQIsThereAtTheNextStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    skipReaderTips();
    ASSERT_TRUE(testpdf::write(bundle + "/PDFs/Blue.pdf", testpdf::build({{.content = "0 0 1 rg 0 0 612 792 re f"}})));
    auto editThenQuit = [&] {
        // Launched as the program is, so that its quit reaches the delegate.
        sdl = host::SDLHost::open(1);
        if (!sdl) std::_Exit(1);
        delegate = std::make_shared<ZELAppDelegate>();
        ui::Application::sharedApplication().setDelegate(delegate.get());
        ui::Application::sharedApplication().finishLaunching();
        if (!turnUntil([&] { return delegate->homeVC() && !loadingShown() && delegate->homeVC()->files().size() == 1; }))
            std::_Exit(1);
        ZELDocumentController* reader = openFromHome();
        if (!reader) std::_Exit(2);
        static std::string package;
        package = delegate->homeVC()->files()[0]->path();
        const std::string cover = ZELManagedDocument::previewPathForFileURL(package);
        if (!foundation::fileExistsAtPath(cover)) std::_Exit(3);
        // What the next start reads, once exit's own work is done.
        std::atexit([] {
            auto shown = ZELManagedDocument::previewImageForFileURL(package);
            if (!shown) std::_Exit(8);
            if (pixelsNear(*shown, graphics::Color::rgb(0, 0, 1)) < shown->pixelWidth() * shown->pixelHeight() / 2)
                std::_Exit(9);
        });
        reader->toolBarDidCallActionAtIndex(0);  // the line tool
        ZELPDFPageView* page = reader->pageViewForPageNumber(0);
        auto onScreen = [&](graphics::Point point) {
            const graphics::Rect r = page->convertRectToView(page->convertPageRectToScreenRect({point, {0, 0}}), nullptr);
            return graphics::Point{r.midX(), r.midY()};
        };
        drag(onScreen({100, 400}), onScreen({500, 400}), 20);
        if (!reader->activeAnnotationEditor()) std::_Exit(4);
        reader->activeAnnotationEditor()->doDone();
        if (!turnUntil([&] { return !foundation::fileExistsAtPath(cover); }, 10)) std::_Exit(5);
        sdltest::pushKey(*sdl, SDLK_q, KMOD_CTRL);
        if (!turnUntil([&] { return sdl->isStopped(); }, 30)) std::_Exit(6);
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            std::_Exit(7);  // should the exit hang
        }).detach();
        std::exit(0);
    };
    EXPECT_EXIT(editThenQuit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace apptest
