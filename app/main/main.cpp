// lumora-pro [--headless] [--screenshot out.png] [file.pdf ...]
// Launches the application in a desktop window; each file is handed over once the home screen
// is in place, as another application would. --headless runs without a window; with
// --screenshot it writes the interface once the files are open (their first page drawn) or the
// home screen has settled, and exits.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/delegate/ZELAppDelegate.h"
#include "viewer/document/ZELDocumentHostController.h"
#include "library/ZELHomeVC.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLEncoding.h"
#include "platform/host/Launch.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Window.h"

namespace {

constexpr double kLaunchTimeout = 60;

struct Options {
    bool headless = false;
    std::string screenshot;
    std::vector<std::string> files;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--screenshot" && i + 1 < argc) {
            options.screenshot = argv[++i];
        } else if (arg.rfind("--screenshot=", 0) == 0) {
            options.screenshot = arg.substr(13);
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: lumora-pro [--headless] [--screenshot out.png] [file.pdf ...]\n");
            return false;
        } else {
            options.files.push_back(arg);
        }
    }
    return true;
}

std::string fileURLOf(const std::string& path) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    return "file://" + foundation::urlEncodedString(ec ? path : absolute, "/");
}

// The interface has settled: the files were handed over, no document is opening and no
// loading indicator is up.
bool settled(const ZELAppDelegate& delegate, std::size_t files) {
    auto* home = delegate.homeVC();
    if (!home || (files > 0 && !home->documentController() && ui::AlertView::visibleAlerts().empty())) return false;
    for (const auto& alert : ui::AlertView::visibleAlerts())
        if (alert->numberOfButtons() == 0) return false;  // a loading indicator
    auto* document = home->documentController();
    return !document || document->hasPage();
}

}  // namespace

// fontconfig leaks a little while it parses its configuration, once per process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return 2;
    std::vector<std::string> urls;
    for (const auto& file : options.files) urls.push_back(fileURLOf(file));

    if (!options.headless || options.screenshot.empty())
        return host::runApplication(argc, argv, [&urls] {
            auto delegate = std::make_unique<ZELAppDelegate>();
            delegate->setLaunchURLs(urls);
            return delegate;
        });

    // Headless picture: waits for the application's own background work (import, opening, the
    // page drawn on the operation queue), which a quiet run loop alone does not show.
    auto& loop = foundation::RunLoop::main();
    auto delegate = std::make_shared<ZELAppDelegate>();
    delegate->setLaunchURLs(std::move(urls));
    auto& application = ui::Application::sharedApplication();
    application.setDelegate(delegate.get());
    application.finishLaunching();
    loop.runUntil([&] { return settled(*delegate, options.files.size()); }, kLaunchTimeout);
    int status = 0;
    {
        ui::HeadlessHost host(delegate->window());
        auto image = host.render();
        if (!image || !image->writePNG(options.screenshot)) {
            std::fprintf(stderr, "lumora-pro: cannot write %s\n", options.screenshot.c_str());
            status = 1;
        }
        host.closed();
    }
    application.setDelegate(nullptr);
    return status;
}
