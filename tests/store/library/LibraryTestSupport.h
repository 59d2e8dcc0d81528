#pragma once
// A fresh application home (and optionally a cloud container) per test, with a file manager
// over it, and helpers that wait for imports on the main run loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/settings/UserDefaultsKeys.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/icloud/Ubiquity.h"
#include "store/library/ZELFileManager.h"
#include "support/TestSupport.h"

namespace librarytest {

inline std::string onePagePDF() { return testpdf::build({{.content = testpdf::textAt(72, 700, "Hello")}}); }

inline bool sameBytes(const std::string& a, const std::string& b) {
    auto x = foundation::contentsOfFileAtPath(a);
    auto y = foundation::contentsOfFileAtPath(b);
    return x && y && *x == *y;
}

inline std::vector<std::string> names(const std::optional<ZELEntityFileList>& files) {
    std::vector<std::string> out;
    if (files)
        for (const auto& file : *files) out.push_back(file->fileName());
    return out;
}

class Library : public ::testing::Test {
protected:
    void SetUp() override {
        // A child process playing another device is given its home.
        const char* given = std::getenv("LUMORA_TEST_HOME");
        home = given ? given : testsupport::makeTempDirectory("home");
        setenv("LUMORA_HOME", home.c_str(), 1);
        if (!given) unsetenv("LUMORA_CLOUD");
        // A given home keeps what it stored: it is a device started again.
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        if (!given)
            for (const char* key : {settings::kZELCloudEnabled, settings::kZELAutomaticallySync,
                                    settings::kRecentDocumentsArray, settings::kCloudRecentDocumentsArray})
                defaults.removeObjectForKey(key);
        icloud::clearDownloadRequests();
        manager = ZELFileManager::make();
        root = manager->rootPath();
        source = testsupport::makeTempDirectory("src") + "/Report.pdf";
        ASSERT_TRUE(testpdf::write(source, onePagePDF()));
    }
    void TearDown() override {
        manager.reset();
        // Let objects released to the main queue go.
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.05);
        unsetenv("LUMORA_CLOUD");
    }

    // Makes a container and points LUMORA_CLOUD at it.
    std::string useContainer() {
        container = testsupport::makeTempDirectory("cloud");
        setenv("LUMORA_CLOUD", container.c_str(), 1);
        return container;
    }

    ZELEntityFilePtr import(const std::string& path, const ZELEntityFilePtr& folder = nullptr,
                            std::optional<std::string> name = std::nullopt) {
        bool done = false;
        int calls = 0;
        ZELEntityFilePtr result;
        auto completion = [&](ZELEntityFilePtr file) {
            ++calls;
            result = file;
            done = true;
        };
        if (name)
            manager->importFileFromPath(path, folder, *name, completion);
        else
            manager->importFileFromPath(path, folder, completion);
        EXPECT_TRUE(testsupport::spinMainRunLoopUntil([&] { return done; }, 30));
        testsupport::spinMainRunLoopUntil([] { return false; }, 0.02);
        EXPECT_EQ(calls, 1);
        return result;
    }

    // A package made directly on disk, without the import.
    std::string makePackage(const std::string& folder, const std::string& name, bool withPDF = true) {
        const std::string path = folder + "/" + name + ".3F2A9C1B.zel";
        EXPECT_TRUE(foundation::createDirectoryAtPath(path));
        if (withPDF) {
            EXPECT_TRUE(testpdf::write(path + "/Document.pdf", onePagePDF()));
        }
        return path;
    }

    std::vector<std::string> rootEntries() const {
        return foundation::contentsOfDirectoryAtPath(root).value_or(std::vector<std::string>{});
    }

    std::string home, root, source, container;
    std::shared_ptr<ZELFileManager> manager;
};

}  // namespace librarytest
