#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "AppTestSupport.h"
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

}  // namespace
}  // namespace apptest
