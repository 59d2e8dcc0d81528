#pragma once
// A key window and a document opened from a fresh package, whose page pictures a thumbnail
// manager keeps in the package's folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PDFEngines/DocumentTestPackage.h"
#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Window.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "support/TestSupport.h"

namespace paneltest {

class ThumbnailDocumentTest : public ::testing::Test {
protected:
    void openWindowWithInput() {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        input = std::make_unique<ui::HeadlessHost>(window);
    }
    void openDocument(const std::string& pdf) {
        package = std::make_unique<documenttest::Package>(pdf);
        document = package->open();
        ASSERT_TRUE(document);
        document->setAlternativeThumbnailPath(package->folder + "/Thumbnails.nosync");
        manager = ZELPageThumbnailManager::make(document);
        document->setPageThumbManager(manager.get());
    }
    // Drops the manager, waits for the pictures still being made and lets their results land.
    void finishThumbnails(double settle) {
        manager.reset();
        ZELOperationQueue::shareQueue().waitUntilAllOperationsAreFinished();
        testsupport::spinMainRunLoopUntil([] { return false; }, settle);
    }

    std::shared_ptr<ui::Window> window;
    std::unique_ptr<ui::HeadlessHost> input;
    std::unique_ptr<documenttest::Package> package;
    std::shared_ptr<ZELPDFDocument> document;
    std::shared_ptr<ZELPageThumbnailManager> manager;
};

}  // namespace paneltest
