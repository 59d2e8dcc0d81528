/*
 * Gives each test a private library: SetUp points LUMORA_HOME at a new temporary directory, clears
 * saved settings, then creates a manager and installs it as the default. The helpers write
 * packages and folders directly to disk, bypassing the manager. Previews are painted by solid, and
 * near compares pixels read back from them. The environment, settings and default manager are
 * shared by the whole process, so this setup must come before code that reads them.
 */
#pragma once
// A fresh home with a file manager, packages made straight on disk with solid-colour previews.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Context.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"
#include "support/TestSupport.h"

namespace gridtest {

inline graphics::ImagePtr solid(graphics::Color color, float w = 40, float h = 52) {
    auto context = graphics::Context::makeBitmap({w, h}, 1, true);
    context->setFillColor(color);
    context->fillRect({0, 0, w, h});
    return graphics::Context::takeImage(std::move(context));
}

// Colours equal within a tolerance of 0..1 components (JPEG and scaling move them a little).
inline bool near(graphics::RGBA a, graphics::Color b, float tolerance = 0.1f) {
    const graphics::RGBA c = b.toRGB();
    return std::abs(a.red - c.red) <= tolerance && std::abs(a.green - c.green) <= tolerance &&
           std::abs(a.blue - c.blue) <= tolerance;
}

class Home : public ::testing::Test {
protected:
    void SetUp() override {
        home = testsupport::makeTempDirectory("home");
        setenv("LUMORA_HOME", home.c_str(), 1);
        unsetenv("LUMORA_CLOUD");
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        // Defaults outlive a single test, so values left by an earlier one are removed before the
        // manager is made.
        for (const char* key : {settings::kZELCloudEnabled, settings::kRecentDocumentsArray,
                                settings::kZELLastSortingOption})
            defaults.removeObjectForKey(key);
        ui::Application::sharedApplication().resetToDefaults();
        ui::Device::currentDevice().setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        clock = std::make_unique<testsupport::ManualClock>();
        manager = ZELFileManager::make();
        ZELFileManager::setDefaultManager(manager);
        root = manager->rootPath();
        pdf = testpdf::build({{.content = testpdf::textAt(72, 700, "Hello")}});
    }
    void TearDown() override {
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        // Turns the main loop for 0.05 seconds so that work still queued can run while the manager
        // and clock exist.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
        ZELFileManager::setDefaultManager(nullptr);
        manager.reset();
        clock.reset();
    }

    // A package with a PDF and, when given, a preview of one colour; dated `age` seconds back.
    std::string makeDocument(const std::string& folder, const std::string& name,
                             std::optional<graphics::Color> preview = std::nullopt, double age = 0, bool withPDF = true) {
        static int serial = 0;
        char suffix[16];
        // The serial runs on through the whole process, so two documents with the same name in one
        // folder still get different paths; the first suffix is 10000001.
        std::snprintf(suffix, sizeof suffix, "%08X", 0x10000000 + ++serial);
        const std::string path = folder + "/" + name + "." + suffix + ".zel";
        EXPECT_TRUE(foundation::createDirectoryAtPath(path + "/Thumbnails.nosync"));
        if (withPDF) { EXPECT_TRUE(testpdf::write(path + "/Document.pdf", pdf)); }
        if (preview) { EXPECT_TRUE(solid(*preview)->writeJPEG(ZELManagedDocument::previewPathForFileURL(path), 0.95f)); }
        // Dated last, because creating files inside the package would renew the directory's
        // modification time.
        if (age > 0) setAge(path, age);
        return path;
    }
    std::string makeFolder(const std::string& parent, const std::string& name, double age = 0) {
        const std::string path = parent + "/" + name + ".folder";
        EXPECT_TRUE(foundation::createDirectoryAtPath(path));
        // Adding an entry later renews the folder's date, so call setAge again after filling it if
        // the age matters.
        if (age > 0) setAge(path, age);
        return path;
    }
    // Passes touch a time in whole seconds since the epoch: at 1000 an age of 60 gives @940. The
    // path is put in single quotes for the shell, so it must not contain one itself.
    static void setAge(const std::string& path, double age) {
        EXPECT_TRUE(testsupport::run("touch -d '@" + std::to_string(static_cast<long long>(std::time(nullptr) - age)) +
                                     "' '" + path + "'"));
    }

    std::string home, root, pdf;
    std::unique_ptr<testsupport::ManualClock> clock;
    std::shared_ptr<ZELFileManager> manager;
};

}  // namespace gridtest
