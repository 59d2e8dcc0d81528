#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "AppTestSupport.h"
#include "app/services/ZELServiceLog.h"
#include "platform/graphics/Image.h"

namespace apptest {
namespace {

std::string logText() {
    auto bytes = foundation::contentsOfFileAtPath(ZELServiceLog::shared().path());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A read of a mapped page past the end of an empty file: a real SIGBUS fault.
[[noreturn]] void busFault(const std::string& folder) {
    int fd = ::open((folder + "/empty").c_str(), O_RDWR | O_CREAT, 0600);
    auto* page = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    [[maybe_unused]] char c = page[0];
    ::_exit(3);
}

TEST(CrashHandlers, AChildRecordsTheSignalAndDiesOfIt) {
    ZELServiceLog::shared();  // the log file is open before the child starts
    const std::string folder = testsupport::makeTempDirectory("crash");
    for (int signal : {SIGABRT, SIGBUS}) {
        const std::size_t before = occurrences(logText(), "analytics error Signal Crash!");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ZELAppDelegate::installCrashHandlers();
            if (signal == SIGABRT) std::abort();
            busFault(folder);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(occurrences(logText(), "analytics error Signal Crash!"), before + 1) << "signal " << signal;
    }
}

TEST(Screenshot, HeadlessRunShowsThePageLikePdftocairo) {
    const std::string folder = testsupport::makeTempDirectory("shot");
    ASSERT_TRUE(testpdf::write(folder + "/sample.pdf", pdfWithText("Sample page")));
    const std::string command = "cd " + folder + " && LUMORA_HOME=" + folder + "/home " + LUMORA_APP +
                                " --headless --screenshot out.png sample.pdf";
    // The first opening shows the reader's one-time tip (still up when that run ends); the
    // second shows the page alone.
    std::system((command + " >/dev/null 2>&1; rm -f out.png").c_str());
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto shot = graphics::Image::fromFile(folder + "/out.png");
    ASSERT_TRUE(shot);
    // The page lies at the screen's full width 2 points below the window's tab strip, which
    // sits below the status bar.
    const int width = shot->pixelWidth();
    const float scale = static_cast<float>(width) / ui::Screen::mainScreen().bounds().size.width;
    const int top = static_cast<int>((20 + 40 + 2) * scale);
    const int right = width - static_cast<int>(70 * scale);  // the right tool bar
    ASSERT_EQ(std::system(("pdftocairo -png -singlefile -scale-to-x " + std::to_string(width) + " -scale-to-y -1 " +
                           folder + "/sample.pdf " + folder + "/peer >/dev/null 2>&1").c_str()),
              0);
    auto peer = graphics::Image::fromFile(folder + "/peer.png");
    ASSERT_TRUE(peer);
    const int height = std::min(peer->pixelHeight(), shot->pixelHeight() - top);
    ASSERT_GT(height, width);
    double difference = 0;
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < right; x += 2) {
            auto a = shot->pixel(x, y + top), b = peer->pixel(x, y);
            difference += 255 * (std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue));
        }
    EXPECT_LT(difference / ((right / 2) * (height / 2) * 3.0), 6.0) << "mean channel difference";
}

}  // namespace
}  // namespace apptest
