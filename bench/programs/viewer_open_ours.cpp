// Our side of viewer_open as a program of its own, linking what the application links:
// `PDF OUT.png` launches the application's delegate in an SDL window with the file handed over
// as the application's main does, and exits 0 once page 1's own picture shows, uncovered, with
// the window written to OUT.png.
#include <memory>
#include <string>

#include "app/delegate/ZELAppDelegate.h"
#include "editing/values/ZELPDFFontValues.h"
#include "library/ZELHomeVC.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLEncoding.h"
#include "platform/graphics/FontConfiguration.h"
#include "platform/graphics/Image.h"
#include "platform/host/SDLHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/HeadlessHost.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/window/ZELDocumentTabBarController.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    graphics::loadFontConfigurationInBackground(ZELInstallPDFFontFaceAliases);
    // In the order of host::runApplication: the delegate, the window, the launch.
    auto delegate = std::make_unique<ZELAppDelegate>();
    delegate->setLaunchURLs({"file://" + foundation::urlEncodedString(argv[1], "/")});
    auto& app = ui::Application::sharedApplication();
    app.setDelegate(delegate.get());
    auto sdl = host::SDLHost::open();
    if (!sdl) return 1;
    app.finishLaunching();
    // Page 1's own picture is in its view and nothing is drawn over it (another page's view
    // may be the first to load).
    const auto drawn = [&] {
        auto* home = delegate->homeVC();
        auto* window = home ? home->documentController() : nullptr;
        auto* reader = window ? window->selectedDocument() : nullptr;
        auto* page = reader && reader->currentPage() == 0 ? reader->currentPageView() : nullptr;
        return page && page->pageIsLoaded() && !home->openingCover();
    };
    auto& loop = foundation::RunLoop::main();
    const double start = loop.now();
    while (!drawn() && loop.now() - start < 60) sdl->runOnce(0.01);
    bool ok = drawn();
    sdl->redrawIfNeeded();
    auto picture = sdl->readPixels();
    ok = ok && picture && picture->writePNG(argv[2]);
    sdl->input()->closed();
    app.setDelegate(nullptr);
    graphics::waitForFontConfiguration();  // not torn down under the reader by exit, as the application's main
    return ok ? 0 : 1;
}
