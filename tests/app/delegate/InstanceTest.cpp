// The application as whole processes: one process per home, files handed over by later
// starts, a killed process's socket replaced; and the exit status of a picture taken while
// some files could not be opened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "AppTestSupport.h"
#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/host/SingleInstance.h"

namespace apptest {
namespace {

// Runs the application in the background on a home.
pid_t start(const std::string& home, const std::vector<std::string>& args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("LUMORA_HOME", home.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(LUMORA_APP)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(LUMORA_APP, argv.data());
        ::_exit(127);
    }
    return pid;
}

// A start that runs to its end; its exit status.
int run(const std::string& home, const std::string& args) {
    // Bounded: a start that wrongly became the home's holder would run on.
    int status = std::system(
        ("LUMORA_HOME=" + home + " timeout 120 " + LUMORA_APP + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitFor(const std::function<bool()>& done, double seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The library holds a package imported from the named file.
bool imported(const std::string& home, const std::string& name) {
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(home + "/Library/Documents", ec))
        if (entry.path().extension() == ".zel" && entry.path().filename().string().rfind(name + ".", 0) == 0) return true;
    return false;
}

bool alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

TEST(Instance, ALaterStartHandsItsFileToTheFirstAndAKilledFirstIsReplaced) {
    const std::string folder = testsupport::makeTempDirectory("instance");
    const std::string home = folder + "/home";
    for (const char* name : {"a.pdf", "b.pdf"})
        ASSERT_TRUE(testpdf::write(folder + "/" + name, pdfWithText(name)));
    const std::string socket = host::SingleInstance::socketPath(home);
    ASSERT_FALSE(socket.empty());
    std::filesystem::remove(socket);

    pid_t first = start(home, {"--headless"});
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(socket); }));
    // The second start returns at once with success; the first imports its file.
    EXPECT_EQ(run(home, "--headless " + folder + "/a.pdf"), 0);
    EXPECT_TRUE(waitFor([&] { return imported(home, "a"); }));
    EXPECT_TRUE(alive(first));

    // Killed, the first leaves its socket; the next start takes the home over.
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    EXPECT_TRUE(std::filesystem::exists(socket));
    timespec killed{};
    ::clock_gettime(CLOCK_REALTIME, &killed);
    auto madeSinceTheKill = [&] {
        struct stat st {};
        if (::stat(socket.c_str(), &st) != 0) return false;
        return st.st_ctim.tv_sec > killed.tv_sec ||
               (st.st_ctim.tv_sec == killed.tv_sec && st.st_ctim.tv_nsec > killed.tv_nsec);
    };
    pid_t next = start(home, {"--headless"});
    // Once the new process listens on a socket of its own, a start hands its file over.
    ASSERT_TRUE(waitFor(madeSinceTheKill));
    int status = 0;
    ASSERT_EQ(::waitpid(next, &status, WNOHANG), 0) << "status " << status;
    EXPECT_EQ(run(home, "--headless " + folder + "/b.pdf"), 0);
    EXPECT_TRUE(waitFor([&] { return imported(home, "b"); }));
    ASSERT_TRUE(alive(next));
    ::kill(next, SIGTERM);
    ::waitpid(next, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
}

// A file that could not be opened, or that waits for its password, fails the run whichever
// document the window shows at its end.
TEST(Instance, APictureWithFilesThatFailedShowsTheAlertAndFails) {
    const std::string folder = testsupport::makeTempDirectory("badshot");
    ASSERT_TRUE(testpdf::write(folder + "/good.pdf", pdfWithText("good")));
    for (int i = 2; i <= 5; ++i)
        ASSERT_TRUE(testpdf::write(folder + "/good" + std::to_string(i) + ".pdf", pdfWithText("good " + std::to_string(i))));
    std::ofstream(folder + "/notes") << "not a document";
    ASSERT_TRUE(testsupport::run("qpdf --encrypt user owner 256 -- " + folder + "/good.pdf " + folder + "/locked.pdf"));
    struct Case {
        std::string files;
        int status;
        std::optional<bool> alert;  // in the middle of the picture; none: either document may be shown
    };
    const Case cases[] = {
        {"good.pdf", 0, false},
        {"missing.pdf", 1, true},
        {"good.pdf notes missing.pdf", 1, true},
        {"locked.pdf good.pdf", 1, std::nullopt},
        {"good.pdf locked.pdf", 1, std::nullopt},
        // Each reader is made after the one before was freed, often at its address.
        {"good.pdf good2.pdf good3.pdf", 0, false},
        {"good.pdf good2.pdf good3.pdf good4.pdf good5.pdf", 0, false},
        {"good.pdf good.pdf good.pdf", 0, false},
        {"good.pdf locked.pdf good2.pdf", 1, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        const std::string home = folder + "/home" + std::to_string(n++);
        {
            // The reader's one-time tip was seen already: only the opens' alerts may show.
            std::filesystem::create_directories(home + "/Library/Preferences");
            foundation::UserDefaults defaults(home + "/Library/Preferences/defaults.archive");
            defaults.setInteger(1, settings::kTutorialLongPressToolbar);
            ASSERT_TRUE(defaults.synchronize());
        }
        const std::string shot = folder + "/out" + std::to_string(n) + ".png";
        std::string files;
        for (size_t at = 0; at < c.files.size();) {
            size_t end = std::min(c.files.find(' ', at), c.files.size());
            files += " " + folder + "/" + c.files.substr(at, end - at);
            at = end + 1;
        }
        EXPECT_EQ(run(home, "--headless --screenshot " + shot + files), c.status);
        auto image = graphics::Image::fromFile(shot);
        ASSERT_TRUE(image);
        // An alert's dark blue in the middle of the picture, or none.
        graphics::RGBA middle = image->pixel(image->pixelWidth() / 2, image->pixelHeight() / 2 - 10);
        const bool alert = middle.blue > 0.25f && middle.blue < 0.45f && middle.red < 0.15f;
        if (c.alert) EXPECT_EQ(alert, *c.alert);
    }
}

// A file that takes minutes to draw, handed over in the window: the library takes it in without
// waiting for its drawing, and a quit while its page draws (SDL's quit event, which closing the
// window and Ctrl+Q both make) ends the process at once, leaving nothing in tmp/.
TEST(Instance, AWindowOverAFileTakingMinutesToDrawQuitsAtOnce) {
    const std::string folder = testsupport::makeTempDirectory("endlesswindow");
    const std::string home = folder + "/home";
    ASSERT_TRUE(testpdf::write(folder + "/endless.pdf", testpdf::endlessDrawing()));
    const std::string file = folder + "/endless.pdf";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ::setenv("LUMORA_HOME", home.c_str(), 1);
        ::execl(LUMORA_APP, LUMORA_APP, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    bool ended = false;
    const auto reaped = [&] { return ended || (ended = ::waitpid(pid, &status, WNOHANG) == pid); };
    const bool placed = waitFor([&] { return imported(home, "endless") || reaped(); }) && !ended;
    // SDL turns the signal into its quit event.
    if (!ended) ::kill(pid, SIGTERM);
    if (!waitFor(reaped, 30)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(placed);
    ASSERT_TRUE(ended) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(imported(home, "endless"));
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(home + "/tmp", ec) || ec);
}

}  // namespace
}  // namespace apptest
