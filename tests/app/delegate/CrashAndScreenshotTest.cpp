#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "AppTestSupport.h"
#include "app/services/ZELServiceLog.h"
#include "components/pdfrenderer/DrawingBound.h"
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

// Runs `command` through the shell; its wait status, or nullopt (the child killed with the
// processes it started) when it has not ended after `bound` seconds.
std::optional<int> runBounded(const std::string& command, double bound) {
    pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(bound);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

// The password prompt: a white field the alert's width less its margins, with the alert's dark
// blue on either side, across the middle of the screen.
bool showsPasswordPrompt(const graphics::Image& shot, float scale) {
    const int x = shot.pixelWidth() / 2;
    const auto boxBlue = [](const graphics::RGBA& p) { return p.blue > p.red + 0.12f && p.red < 0.3f; };
    const auto white = [](const graphics::RGBA& p) { return p.red > 0.95f && p.green > 0.95f && p.blue > 0.95f; };
    const int fieldWidth = static_cast<int>((ui::AlertView::width - 40) * scale);
    const int side = static_cast<int>(6 * scale);
    for (int y = 0; y < shot.pixelHeight(); ++y) {
        if (!white(shot.pixel(x, y))) continue;
        int left = x, right = x;
        while (left > 0 && white(shot.pixel(left - 1, y))) --left;
        while (right + 1 < shot.pixelWidth() && white(shot.pixel(right + 1, y))) ++right;
        if (right - left >= fieldWidth && left >= side && right + side < shot.pixelWidth() &&
            boxBlue(shot.pixel(left - side, y)) && boxBlue(shot.pixel(right + side, y)))
            return true;
    }
    return false;
}

// A file that asks for its password counts as not opened: the picture shows the prompt once it is
// up, on top of the reader's one-time tip of the first run, and the run ends at once with status 1,
// whichever alerts are up when it closes.
TEST(Screenshot, HeadlessRunOverALockedFileShowsThePromptAndEndsWithStatusOne) {
    const std::string folder = testsupport::makeTempDirectory("locked");
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", pdfWithText("Locked page")));
    ASSERT_TRUE(testsupport::run("qpdf --encrypt user owner 256 -- " + folder + "/plain.pdf " + folder + "/enc.pdf"));
    // A sanitizer's report ends the child with a status of its own.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string command = "cd " + folder + " && ASAN_OPTIONS='" + (asan ? asan : "") +
                                ":exitcode=86' LUMORA_HOME=" + folder + "/home " + LUMORA_APP +
                                " --headless --screenshot out.png enc.pdf 2>err.txt";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        ::unlink((folder + "/out.png").c_str());
        // Well below the minute the wait for a page lasts, and far above a run's few seconds.
        const auto status = runBounded(command, 45);
        ASSERT_TRUE(status) << "still running";
        EXPECT_FALSE(WIFSIGNALED(*status)) << "signal " << WTERMSIG(*status) << testsupport::readFile(folder + "/err.txt");
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 1) << testsupport::readFile(folder + "/err.txt");
        auto shot = graphics::Image::fromFile(folder + "/out.png");
        ASSERT_TRUE(shot);
        EXPECT_TRUE(showsPasswordPrompt(*shot, static_cast<float>(shot->pixelWidth()) /
                                                   ui::Screen::mainScreen().bounds().size.width));
    }
}

// The library's packages made from files of the given name, and what the home's tmp/ holds.
int packagesNamed(const std::string& home, const std::string& name) {
    int count = 0;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(home + "/Library/Documents", ec))
        count += entry.path().extension() == ".zel" && entry.path().filename().string().rfind(name + ".", 0) == 0;
    return count;
}

int leftInTmp(const std::string& home) {
    std::error_code ec;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator(home + "/tmp", ec); !ec && it != std::filesystem::directory_iterator(); ++it)
        ++count;
    return count;
}

// A page that takes minutes to draw holds neither the import, the picture nor the exit, and no more
// does an ink of another program whose appearance takes minutes (its cover and its page drawn
// meanwhile): each run ends with success, the document placed in the library whole and nothing
// left in tmp/. Started again on the home, a plain file handed over opens and draws, the other
// documents still there.
TEST(Screenshot, AFileTakingMinutesToDrawHoldsNeitherTheRunNorAPlainFileAfterIt) {
    const std::string folder = testsupport::makeTempDirectory("endless");
    ASSERT_TRUE(testpdf::write(folder + "/endless.pdf", testpdf::endlessDrawing()));
    ASSERT_TRUE(testpdf::write(folder + "/slowink.pdf", testpdf::endlessAppearance()));
    ASSERT_TRUE(testpdf::write(folder + "/plain.pdf", pdfWithText("Plain page")));
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string start = "cd " + folder + " && ASAN_OPTIONS='" + (asan ? asan : "") + ":exitcode=86' LUMORA_HOME=" +
                              folder + "/home " + LUMORA_APP + " --headless --screenshot out.png ";
    std::optional<int> status;
    for (const char* name : {"endless", "slowink"}) {
        SCOPED_TRACE(name);
        ::unlink((folder + "/out.png").c_str());
        // Far below the minutes the drawing takes, far above a run's few seconds.
        status = runBounded(start + name + ".pdf 2>err.txt", 60);
        ASSERT_TRUE(status) << "still running";
        ASSERT_TRUE(WIFEXITED(*status)) << testsupport::readFile(folder + "/err.txt");
        EXPECT_EQ(WEXITSTATUS(*status), 0) << testsupport::readFile(folder + "/err.txt");
        EXPECT_EQ(packagesNamed(folder + "/home", name), 1);
        EXPECT_EQ(leftInTmp(folder + "/home"), 0);
    }

    ::unlink((folder + "/out.png").c_str());
    status = runBounded(start + "plain.pdf 2>err.txt", 60);
    ASSERT_TRUE(status) << "still running";
    ASSERT_TRUE(WIFEXITED(*status)) << testsupport::readFile(folder + "/err.txt");
    EXPECT_EQ(WEXITSTATUS(*status), 0) << testsupport::readFile(folder + "/err.txt");
    EXPECT_EQ(packagesNamed(folder + "/home", "endless"), 1);
    EXPECT_EQ(packagesNamed(folder + "/home", "slowink"), 1);
    EXPECT_EQ(packagesNamed(folder + "/home", "plain"), 1);
    EXPECT_EQ(leftInTmp(folder + "/home"), 0);
    // The plain page's green box is drawn.
    auto shot = graphics::Image::fromFile(folder + "/out.png");
    ASSERT_TRUE(shot);
    int green = 0;
    for (int y = 0; y < shot->pixelHeight(); y += 2)
        for (int x = 0; x < shot->pixelWidth(); x += 2) {
            const auto p = shot->pixel(x, y);
            green += p.green > 0.4f && p.green < 0.6f && p.red < 0.1f && p.blue < 0.1f;
        }
    EXPECT_GT(green, 1000);
}

// The processor time of the children waited for so far, in seconds.
double childrenProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Ten inks on one page whose appearances each take minutes (one appearance shared, and one each):
// the run (the import's cover, the page, its layers and thumbnail, each drawn by documents of
// their own) spends the page's bound on them once, not once per ink and drawing, and ends. The
// page shows the ten strokes drawn from their points and nothing of the appearances' red.
TEST(Screenshot, APageOfTenSlowAppearancesSpendsItsBoundOnce) {
    const std::string folder = testsupport::makeTempDirectory("teninks");
    const char* asan = std::getenv("ASAN_OPTIONS");
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "one appearance shared" : "an appearance each");
        const std::string name = shared ? "shared" : "own";
        ASSERT_TRUE(testpdf::write(folder + "/" + name + ".pdf", testpdf::slowAppearances(10, shared)));
        const double before = childrenProcessorSeconds();
        const auto status = runBounded("cd " + folder + " && ASAN_OPTIONS='" + (asan ? asan : "") +
                                           ":exitcode=86' LUMORA_HOME=" + folder + "/home-" + name + " " + LUMORA_APP +
                                           " --headless --screenshot " + name + ".png " + name + ".pdf 2>err.txt",
                                       180);
        ASSERT_TRUE(status) << "still running";
        ASSERT_TRUE(WIFEXITED(*status)) << testsupport::readFile(folder + "/err.txt");
        EXPECT_EQ(WEXITSTATUS(*status), 0) << testsupport::readFile(folder + "/err.txt");
        // One bound, and what the run takes besides; far below one bound for each ink.
        EXPECT_LT(childrenProcessorSeconds() - before, 3 * pdfrenderer::kDrawingBoundSeconds);
        auto shot = graphics::Image::fromFile(folder + "/" + name + ".png");
        ASSERT_TRUE(shot);
        int blue = 0, red = 0;
        for (int y = 0; y < shot->pixelHeight(); y += 2)
            for (int x = 0; x < shot->pixelWidth(); x += 2) {
                const auto p = shot->pixel(x, y);
                blue += p.blue > 0.5f && p.red < 0.2f && p.green < 0.2f;
                red += p.red > 0.6f && p.green < 0.3f && p.blue < 0.3f;
            }
        EXPECT_GT(blue, 2000);
        EXPECT_EQ(red, 0);
    }
}

}  // namespace
}  // namespace apptest
