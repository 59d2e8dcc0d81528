#pragma once
// Starting the application: the options of the command line, the launch through the
// application's delegate, and the host that shows it (a desktop window through SDLHost, or
// ui::HeadlessHost with `--headless`). Main thread only.

#include <functional>
#include <memory>
#include <string>

namespace ui {
class ApplicationDelegate;
}

namespace host {

struct Options {
    bool headless = false;         // "--headless": no window; runs on ui::HeadlessHost
    std::string screenshotPath;    // "--screenshot FILE": a PNG of the screen once launch settles, then exit
};

// Reads the options above ("--screenshot=FILE" too) and leaves every other argument alone.
// False, with a message, when "--screenshot" has no file.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);

using DelegateFactory = std::function<std::unique_ptr<ui::ApplicationDelegate>()>;

// The application's main: makes the delegate and sets it on the application, opens the host
// (the desktop window's screen scale is the display's), finishes launching (the delegate
// makes its window the key window there), then shows the key window and turns the main run
// loop until the window closes (or, headless, until SIGINT or SIGTERM), ending with the
// life cycle's terminate. With a screenshot path it writes the picture once launch settled
// (and `ready`, when given, answers true) and exits. Answers the process's exit status: 0, 1
// when there is no display, no key window or the picture cannot be written, 2 for a bad
// command line. `beforeClose`, when given, runs at the end while the delegate and its window are
// still there.
int runApplication(int argc, char** argv, const DelegateFactory& makeDelegate,
                   const std::function<bool()>& ready = {}, const std::function<void()>& beforeClose = {});

// Turns `turn` until launch has settled: `ready` (when given) answers true, and nothing was
// posted to the main run loop, no animation left and the view tree unchanged for `quiet`
// seconds since; or `timeout` seconds have passed.
void waitUntilSettled(const std::function<void()>& turn, double quiet = 0.25, double timeout = 10,
                      const std::function<bool()>& ready = {});

}  // namespace host
