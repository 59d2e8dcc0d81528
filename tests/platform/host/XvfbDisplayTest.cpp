// The desktop window on a real X server (Xvfb) of a given size: the window opens at the
// screen's points scaled to fit the display, and the whole of it lies on the display, showing
// the screen's picture at that scale.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/host/SDLHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

// Last: Xlib defines names such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using graphics::Color;
using graphics::Rect;

// An X server of its own for the test, on the first free display number.
class Xvfb {
public:
    Xvfb(int width, int height) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display number and a newline; a signal may interrupt the wait.
        std::string number;
        char c = 0;
        for (;;) {
            ssize_t n = ::read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Shown {
    int x, y, width, height;
};

void showOn(int width, int height, float scale);

TEST(XvfbDisplayTest, TheWindowFitsTheDisplayAndShowsTheScreenScaled) {
    struct Case {
        int width, height;
        float scale;  // the fit
    };
    const Case cases[] = {{1280, 800, 800.0f / 1024}, {1920, 1080, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Each display in a child process of its own: SDL's X11 video and the drivers it loads
        // and unloads leave a few blocks behind, which the child's quick exit does not report.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child > 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are above";
            continue;
        }
        showOn(c.width, c.height, c.scale);
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
}

void showOn(int width, int height, float scale) {
    const struct {
        int width, height;
        float scale;
    } c{width, height, scale};
    {
        // Two servers starting at once can both pick the same free display; the loser starts again.
        std::unique_ptr<Xvfb> started;
        for (int attempt = 0; attempt < 5 && (!started || started->display().empty()); ++attempt)
            started = std::make_unique<Xvfb>(c.width, c.height);
        Xvfb& server = *started;
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        foundation::RunLoop::main().setManualClock(false);
        ui::Screen::mainScreen().resetToDefaults();
        ui::Screen::mainScreen().setPortraitSize({768, 1024});
        ui::Device::currentDevice().resetToDefaults();
        ui::Application::sharedApplication().resetToDefaults();
        // A screen with a coloured square in each corner and text in the middle.
        auto window = std::make_shared<ui::Window>();
        window->setBackgroundColor(Color::white());
        const std::pair<Rect, Color> corners[] = {
            {{0, 0, 40, 40}, Color::rgb(1, 0, 0, 1)},
            {{728, 0, 40, 40}, Color::rgb(0, 1, 0, 1)},
            {{0, 984, 40, 40}, Color::rgb(0, 0, 1, 1)},
            {{728, 984, 40, 40}, Color::rgb(1, 0, 1, 1)},
        };
        for (auto& [frame, colour] : corners) {
            auto square = std::make_shared<ui::View>(frame);
            square->setBackgroundColor(colour);
            window->addSubview(square);
        }
        auto label = std::make_shared<ui::Label>(Rect{100, 480, 568, 60});
        label->setText("Fits the display");
        window->addSubview(label);
        window->makeKeyAndVisible();

        auto host = host::SDLHost::open();
        ASSERT_TRUE(host) << SDL_GetError();
        // SDL's software renderer copies the picture: no OpenGL driver is loaded for it.
        SDL_RendererInfo info{};
        ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(host->sdlWindow()), &info), 0);
        EXPECT_STREQ(info.name, "software");
        std::ifstream maps("/proc/self/maps");
        const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        for (const char* library : {"libGLX", "libEGL", "_dri.so", "libLLVM"})
            EXPECT_EQ(mapped.find(library), std::string::npos) << library;
        for (int i = 0; i < 20; ++i) host->runOnce(0.02);
        EXPECT_FLOAT_EQ(host->scale(), c.scale);
        Shown shown{};
        SDL_GetWindowPosition(host->sdlWindow(), &shown.x, &shown.y);
        SDL_GetWindowSize(host->sdlWindow(), &shown.width, &shown.height);
        EXPECT_EQ(shown.width, static_cast<int>(768 * c.scale));
        EXPECT_EQ(shown.height, static_cast<int>(1024 * c.scale));
        EXPECT_GE(shown.x, 0);
        EXPECT_GE(shown.y, 0);
        EXPECT_LE(shown.x + shown.width, c.width);
        EXPECT_LE(shown.y + shown.height, c.height);

        // What the display shows where the window is: the screen's picture at the fit.
        auto expected = window->renderToImage(c.scale);
        ASSERT_TRUE(expected);
        ASSERT_EQ(expected->pixelWidth(), shown.width);
        ASSERT_EQ(expected->pixelHeight(), shown.height);
        Display* display = XOpenDisplay(server.display().c_str());
        ASSERT_TRUE(display);
        XSync(display, False);
        XImage* root = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(c.width),
                                 static_cast<unsigned>(c.height), AllPlanes, ZPixmap);
        ASSERT_TRUE(root);
        int differing = 0;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) {
                unsigned long p = XGetPixel(root, shown.x + x, shown.y + y);
                graphics::RGBA e = expected->pixel(x, y);
                auto channel = [](unsigned long v) { return static_cast<float>(v & 0xff) / 255.0f; };
                if (std::abs(channel(p >> 16) - e.red) > 0.01f || std::abs(channel(p >> 8) - e.green) > 0.01f ||
                    std::abs(channel(p) - e.blue) > 0.01f)
                    ++differing;
            }
        EXPECT_EQ(differing, 0);
        XDestroyImage(root);
        XCloseDisplay(display);
        host.reset();
    }
}

}  // namespace
