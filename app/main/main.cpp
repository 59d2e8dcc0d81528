// lumora-pro [--headless] [--screenshot out.png] [file.pdf ...]
// Launches the application in a desktop window; each file is handed over once the home screen
// is in place, as another application would. A start on a home that a running process holds
// hands its files to that process and exits. --headless runs without a window; --screenshot
// writes the interface once every file is open (its first page drawn), reported or waiting for
// its password, and exits. Both exit with 1 when a file handed over could not be opened or
// still waits for its password, in whichever tab.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/delegate/ZELAppDelegate.h"
#include "editing/values/ZELPDFFontValues.h"
#include "platform/graphics/FontConfiguration.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/URLEncoding.h"
#include "platform/host/Launch.h"
#include "platform/host/SDLHost.h"
#include "platform/host/SingleInstance.h"
#include "platform/ui/AlertView.h"

namespace {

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

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    return ec ? path : absolute;
}

std::string fileURLOf(const std::string& path) { return "file://" + foundation::urlEncodedString(absolutePath(path), "/"); }

// The interface has settled: every file handed over was reported, or shown and its open ended
// (its page drawn, its password prompt or its failure up), and no loading indicator is up.
bool settled(const ZELAppDelegate& delegate) {
    if (!delegate.homeVC() || delegate.pendingOpens() > 0 || delegate.awaitsOpenOutcome()) return false;
    for (const auto& alert : ui::AlertView::visibleAlerts())
        if (alert->numberOfButtons() == 0) return false;  // a loading indicator
    return true;
}

}  // namespace

// fontconfig leaks a little while it parses its configuration, once per process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
    // The home and everything the application writes are the user's alone.
    ::umask(077);
    Options options;
    if (!parse(argc, argv, options)) return 2;
    std::vector<std::string> paths, urls;
    for (const auto& file : options.files) {
        paths.push_back(absolutePath(file));
        urls.push_back(fileURLOf(paths.back()));
    }

    // One process per home: a later start hands its files to the first.
    const std::string home = foundation::homeDirectory();
    foundation::makeTreePrivate(home);  // a home made by an earlier version
    std::unique_ptr<host::SingleInstance> instance;
    switch (host::SingleInstance::claim(home, instance)) {
        case host::SingleInstance::Outcome::Claimed: break;
        case host::SingleInstance::Outcome::HeldByOther:
            if (!host::SingleInstance::handOver(home, paths)) {
                std::fprintf(stderr, "lumora-pro: another process holds %s but does not answer\n", home.c_str());
                return 1;
            }
            if (!options.screenshot.empty()) {
                std::fprintf(stderr, "lumora-pro: the files went to the process already running on %s; no picture\n",
                             home.c_str());
                return 1;
            }
            return 0;
        case host::SingleInstance::Outcome::Unavailable:
            std::fprintf(stderr, "lumora-pro: no private folder for the one-instance socket; running without it\n");
            break;
    }

    // Read while the window and the home are made; text and pages wait for it.
    graphics::loadFontConfigurationInBackground(ZELInstallPDFFontFaceAliases);
    ZELAppDelegate* live = nullptr;
    bool locked = false;
    if (instance)
        instance->setHandler([&live](const std::vector<std::string>& handed) {
            if (!live) return;
            std::vector<std::string> handedURLs;
            for (const auto& path : handed) handedURLs.push_back(fileURLOf(path));
            live->openHandedOverURLs(handedURLs);
            if (auto* sdl = host::SDLHost::current()) sdl->raise();
        });
    int status = host::runApplication(
        argc, argv,
        [&] {
            auto delegate = std::make_unique<ZELAppDelegate>();
            delegate->setLaunchURLs(urls);
            live = delegate.get();
            return delegate;
        },
        [&live] { return live && settled(*live); }, [&] { locked = live && live->unopenedDocuments() > 0; });
    live = nullptr;  // gone with the launch
    graphics::waitForFontConfiguration();  // not torn down under the reader by exit
    // Alerts still up are closed without a choice: they and their overlays go with the window.
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(alert->numberOfButtons(), false);
    const int failed = ZELAppDelegate::failedOpens();
    if (instance) instance->setHandler({});
    // Scripts learn of files that could not be opened.
    if (status == 0 && (failed > 0 || locked) && (options.headless || !options.screenshot.empty())) status = 1;
    return status;
}
