/*
 * Turns a command line into a running application. After the options are parsed, the delegate is
 * made and installed, and one of two hosts drives the main run loop: a headless one or the SDL
 * window. In both branches launching finishes before a key window is looked for, and its absence
 * ends the run with status 1. A screenshot run turns the loop until the picture stays calm, writes
 * it and leaves; otherwise the loop goes on until a signal or a quit.
 */
#include "platform/host/Launch.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/host/SDLHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"

namespace host {

namespace {

// Written by the signal handler and read between turns of the headless loop. Standard C++ lets a
// handler write this type of object; most other work is off limits there.
volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

constexpr double kQuiet = 0.25;

int writeScreenshot(const std::shared_ptr<graphics::Image>& image, const std::string& path) {
    if (image && image->writePNG(path)) return 0;
    std::fprintf(stderr, "Cannot write the screenshot to %s\n", path.c_str());
    return 1;
}

// Sets the delegate for the launch and clears it again.
class DelegateScope {
public:
    explicit DelegateScope(ui::ApplicationDelegate* delegate) {
        ui::Application::sharedApplication().setDelegate(delegate);
    }
    ~DelegateScope() { ui::Application::sharedApplication().setDelegate(nullptr); }
};

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    static const char kScreenshot[] = "--screenshot";
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--headless") == 0) {
            options.headless = true;
        } else if (std::strcmp(arg, kScreenshot) == 0) {
            // The next argument is taken whatever it looks like: `--screenshot --headless` writes
            // to a file called "--headless" and leaves the headless option off.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = "--screenshot needs a file";
                return false;
            }
            options.screenshotPath = argv[++i];
        } else if (std::strncmp(arg, "--screenshot=", sizeof kScreenshot) == 0) {
            // `sizeof` counts the closing NUL: 12 characters and the NUL make 13, the length of
            // "--screenshot=". The comparison thus covers the "=", and `arg + 13` is the first
            // character of the path.
            options.screenshotPath = arg + sizeof kScreenshot;
            if (options.screenshotPath.empty()) {
                error = "--screenshot needs a file";
                return false;
            }
        }
    }
    return true;
}

void waitUntilSettled(const std::function<void()>& turn, double quiet, double timeout,
                      const std::function<bool()>& ready) {
    auto& loop = foundation::RunLoop::main();
    const double start = loop.now();
    double calmSince = start;
    unsigned long long change = ui::Layer::changeCount();
    while (loop.now() - start < timeout) {
        turn();
        // The change count is compared with that of the turn before. Any busy turn restarts the
        // calm period: last busy at 1.00 with `quiet` 0.25, the wait ends at the first calm turn
        // from 1.25 on. Running out of time returns the same way, so the caller takes its picture
        // regardless.
        double t = loop.now();
        bool busy = (ready && !ready()) || loop.hasPostedTasks() || t <= ui::Layer::animationsEndTime() ||
                    ui::Layer::changeCount() != change;
        change = ui::Layer::changeCount();
        if (busy) calmSince = t;
        else if (t - calmSince >= quiet) return;
    }
}

int runApplication(int argc, char** argv, const DelegateFactory& makeDelegate, const std::function<bool()>& ready,
                   const std::function<void()>& beforeClose) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    auto& app = ui::Application::sharedApplication();
    auto& loop = foundation::RunLoop::main();
    // Waiting for the application's own work (imports, a page drawn) may take longer.
    const double timeout = ready ? 60 : 10;
    std::unique_ptr<ui::ApplicationDelegate> delegate = makeDelegate ? makeDelegate() : nullptr;
    // Declared after `delegate`, so destroyed before it: the application lets go of the pointer
    // while the delegate still exists.
    DelegateScope scope(delegate.get());

    if (options.headless) {
        app.finishLaunching();
        auto window = app.keyWindow();
        if (!window) {
            std::fprintf(stderr, "The application made no key window\n");
            return 1;
        }
        ui::HeadlessHost host(window);
        int status = 0;
        if (!options.screenshotPath.empty()) {
            waitUntilSettled([&] { loop.runOnce(0.02); }, kQuiet, timeout, ready);
            status = writeScreenshot(host.render(), options.screenshotPath);
        } else {
            // The handler only sets a flag and does not wake the run loop; the 0.1 second turns
            // bound how long a signal goes unnoticed.
            std::signal(SIGINT, onSignal);
            std::signal(SIGTERM, onSignal);
            while (!interrupted) loop.runOnce(0.1);
        }
        if (beforeClose) beforeClose();
        host.closed();
        return status;
    }

    auto sdl = SDLHost::open();
    if (!sdl) {
        std::fprintf(stderr, "No display: %s\n", SDL_GetError());
        return 1;
    }
    app.finishLaunching();
    if (!sdl->input()) {
        std::fprintf(stderr, "The application made no key window\n");
        return 1;
    }
    if (!options.screenshotPath.empty()) {
        waitUntilSettled([&] { sdl->runOnce(0.02); }, kQuiet, timeout, ready);
        // A turn draws before it waits and handles events and tasks afterwards. This draws what
        // those last ones changed, so the picture read back has it.
        sdl->redrawIfNeeded();
        int status = writeScreenshot(sdl->readPixels(), options.screenshotPath);
        if (beforeClose) beforeClose();
        sdl->input()->closed();
        return status;
    }
    sdl->run();
    if (beforeClose) beforeClose();
    return 0;
}

}  // namespace host
