// A document released on a worker while the process exits: the pool is stopped before the
// libraries' destructors run, so the release finishes first (or never starts).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "components/pdfrenderer/Document.h"
#include "components/pdfrenderer/TestPDF.h"
#include "platform/foundation/Dispatch.h"
#include "support/TestSupport.h"

namespace {

[[noreturn]] void releaseOnWorkerAndExit(const std::string& path, int delayMicroseconds) {
    std::shared_ptr<pdfrenderer::Document> document = pdfrenderer::Document::open(path);
    if (!document->isValid() || !document->renderPage(0, {612, 792}, {0, 0, 612, 792}, 0.2)) std::_Exit(3);
    auto go = std::make_shared<std::atomic<bool>>(false);
    for (int i = 0; i < 4; ++i) {
        foundation::globalQueue()->async([go, document, delayMicroseconds]() mutable {
            while (!go->load()) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
            document.reset();
        });
    }
    document.reset();
    go->store(true);
    std::exit(0);
}

TEST(ExitRaceTest, DocumentReleasedOnAWorkerDuringExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = testsupport::makeTempDirectory("exit") + "/a.pdf";
    ASSERT_TRUE(testpdf::write(path, testpdf::build({{.content = testpdf::textAt(72, 700, "Exit")}})));
    for (int round = 0; round < 8; ++round)
        EXPECT_EXIT(releaseOnWorkerAndExit(path, (round % 4) * 100), ::testing::ExitedWithCode(0), "")
            << "round " << round;
}

}  // namespace
