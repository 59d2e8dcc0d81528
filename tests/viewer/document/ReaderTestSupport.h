#pragma once
// A fresh home with a library and a key window on a 768x1024 portrait screen, for tests that
// open documents in readers; imports wait on the main run loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioBackend.h"
#include "platform/media/FileAudioBackend.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "store/library/ZELFileManager.h"
#include "support/TestSupport.h"
#include "viewer/document/ZELDocumentHostController.h"

namespace readertest {

// Makes the sound back end a capture device reading a second of a 16-bit tone from a file; the
// default back end comes back when the returned guard goes.
struct FileCaptureDevice {
    FileCaptureDevice() {
        const std::string dir = testsupport::makeTempDirectory("device");
        std::vector<int16_t> samples(16000);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(6000 * std::sin(double(i) * 0.3));
        const auto* raw = reinterpret_cast<const uint8_t*>(samples.data());
        written = foundation::writeFileAtomically(dir + "/in.raw", std::vector<uint8_t>(raw, raw + samples.size() * 2));
        media::FileAudioBackend::Options options;
        options.inputPath = dir + "/in.raw";
        media::AudioBackend::setCurrent(std::make_shared<media::FileAudioBackend>(options));
    }
    ~FileCaptureDevice() { media::AudioBackend::setCurrent(nullptr); }
    FileCaptureDevice(const FileCaptureDevice&) = delete;
    FileCaptureDevice& operator=(const FileCaptureDevice&) = delete;
    bool written = false;
};

// A reader of the library package presented over `root`, showing its page; from then on the
// main run loop's clock is manual. Null when the page did not show.
inline std::shared_ptr<ZELDocumentHostController> openWithManualClock(ui::ViewController& root,
                                                                      const std::string& package) {
    auto host = std::make_shared<ZELDocumentHostController>(package, "Doc");
    root.presentViewController(host, false);
    const bool shown = testsupport::spinMainRunLoopUntil([&] { return host->hasPage(); }, 30);
    testsupport::spinMainRunLoopUntil([] { return false; }, 0.3);
    ui::HeadlessHost::useManualClock();
    EXPECT_TRUE(shown);
    return shown ? host : nullptr;
}

class ReaderWindowTest : public ::testing::Test {
protected:
    // Points LUMORA_HOME at `homePath`, resets screen, device and reader defaults, and makes the
    // default file manager and a key window with a root controller.
    void setUpHomeAndWindow(const std::string& homePath) {
        home = homePath;
        setenv("LUMORA_HOME", home.c_str(), 1);
        ui::Screen::mainScreen().resetToDefaults();
        ui::Screen::mainScreen().setPortraitSize({768, 1024});
        ui::Device::currentDevice().resetToDefaults();
        ui::Application::sharedApplication().resetToDefaults();
        auto& d = foundation::UserDefaults::standardUserDefaults();
        d.setInteger(1, settings::kTutorialLongPressToolbar);
        d.setBool(true, settings::kZELDisablePopupTips);
        d.removeObjectForKey(settings::kZELSettingPageTurning);
        manager = ZELFileManager::make();
        ZELFileManager::setDefaultManager(manager);
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        input = std::make_unique<ui::HeadlessHost>(window);
    }
    // Dismisses open alerts and lets the run loop settle for `seconds`.
    static void dismissAlertsAndSettle(double seconds) {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        testsupport::spinMainRunLoopUntil([] { return false; }, seconds);
    }
    void closeWindow() {
        input.reset();
        window.reset();
        ZELFileManager::setDefaultManager(nullptr);
        manager.reset();
        root.reset();
    }

    // Imports the bytes as "<name>.pdf" and returns the package path ("" on failure).
    std::string importPDF(const std::string& bytes, const std::string& name) {
        const std::string source = testsupport::makeTempDirectory("src") + "/" + name + ".pdf";
        EXPECT_TRUE(testpdf::write(source, bytes));
        return importFile(source);
    }
    std::string importFile(const std::string& source) {
        ZELEntityFilePtr item;
        bool done = false;
        manager->importFileFromPath(source, nullptr, [&](ZELEntityFilePtr file) { item = file, done = true; });
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }, 30));
        EXPECT_TRUE(item);
        return item ? item->path() : std::string();
    }
    static ui::AlertView* visibleAlert() {
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back().get();
    }

    std::string home;
    std::shared_ptr<ZELFileManager> manager;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::unique_ptr<ui::HeadlessHost> input;
};

}  // namespace readertest
