// Launch until the first page shows on screen, against MuPDF's X11 viewer (`mupdf`), both in
// the same Xvfb server on the same 1,000-page file. Each run starts the program as a user would
// (the application binary with the file as its argument; `mupdf FILE`), then reads the server's
// screen every few milliseconds until page 1's blue box is there, whole, sharp-edged (a
// thumbnail or cover scaled up has soft edges) and unchanged between two reads; the time from
// `fork` to that read is the run's figure, the CPU time the process has used by then (from
// /proc, 10 ms steps) its CPU figure. The process is then killed. What is detected is what both
// programs put on screen, with no help from either.
//
// BM_FirstOpen: every run on a copy of a home the application was launched on once (its
// first-run set-up done) and another document opened in, so the document is imported and its
// database made.
// BM_FromLibrary: every run on a copy of a home where the document was opened once before.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "BenchSupport.h"

namespace {

std::filesystem::path benchFolder() {
    static const auto path = bench::folder("launch-first-page");
    return path;
}

// Page 1's box (bench::writeNumberedPagesPDF): 300 × 150 points of this colour.
constexpr int kBoxR = 51, kBoxG = 102, kBoxB = 204;

std::string document(int pages, const std::string& name = "Thousand.pdf") {
    return bench::writeNumberedPagesPDF((benchFolder() / name).string(), pages, "Page ", "");
}

// An Xvfb server of its own for the benchmark's lifetime.
struct Server {
    pid_t pid = -1;
    std::string display;
    Display* connection = nullptr;

    bool start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[32] = {};
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        if (pid < 0 || n <= 0) return false;
        display = ":";
        display += std::to_string(std::atoi(buffer));
        connection = XOpenDisplay(display.c_str());
        return connection != nullptr;
    }

    ~Server() {
        if (connection) XCloseDisplay(connection);
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    long count = 0;
    bool operator==(const Box& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Page 1's box on the screen, or nothing (count 0) while it is not there whole and sharp.
Box findBox(Display* display) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return {};
    const auto pixel = [&](int x, int y) {
        const auto* p = reinterpret_cast<const unsigned char*>(image->data) + y * image->bytes_per_line + x * 4;
        return std::array<int, 3>{p[2], p[1], p[0]};
    };
    Box box{attributes.width, attributes.height, -1, -1, 0};
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const auto c = pixel(x, y);
            if (std::abs(c[0] - kBoxR) > 12 || std::abs(c[1] - kBoxG) > 12 || std::abs(c[2] - kBoxB) > 12) continue;
            ++box.count;
            box.left = std::min(box.left, x), box.right = std::max(box.right, x);
            box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
        }
    bool whole = box.count >= 4000 &&
                 double(box.count) >= 0.95 * double(box.right - box.left + 1) * double(box.bottom - box.top + 1);
    // Three pixels outside the box, the page is white: no blur around it.
    if (whole) {
        long white = 0, ring = 0;
        const auto look = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= attributes.width || y >= attributes.height) return;
            const auto c = pixel(x, y);
            ++ring;
            if (c[0] >= 235 && c[1] >= 235 && c[2] >= 235) ++white;
        };
        for (int x = box.left; x <= box.right; ++x) look(x, box.top - 3), look(x, box.bottom + 3);
        for (int y = box.top; y <= box.bottom; ++y) look(box.left - 3, y), look(box.right + 3, y);
        whole = ring > 0 && white >= ring * 9 / 10;
    }
    XDestroyImage(image);
    if (std::getenv("LUMORA_BENCH_VERBOSE") && box.count > 0)
        std::fprintf(stderr, "box %ld px at %d,%d-%d,%d%s\n", box.count, box.left, box.top, box.right, box.bottom,
                     whole ? " whole" : "");
    return whole ? box : Box{};
}

double cpuSecondsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// Starts `command` on the server and waits for page 1 on screen; adds the run to `into`.
bool runUntilPage(Server& server, const bench::Command& command, bench::Series* into) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = bench::spawn(command);
    if (pid < 0) return false;
    Box last;
    bool found = false;
    double wall = 0, cpu = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        const Box box = findBox(server.connection);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (box.count > 0 && box == last) {
            found = true;
            cpu = cpuSecondsOf(pid);
            break;
        }
        last = box;
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before its first page showed\n", command[0].c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (!found) std::fprintf(stderr, "%s showed no first page in 30 s\n", command[0].c_str());
    if (found && into) {
        into->wall.push_back(wall);
        into->cpu.push_back(cpu);
    }
    // The screen is cleared of the last window before the next run starts.
    XSync(server.connection, False);
    return found;
}

void compare(benchmark::State& state, bool openedBefore) {
    Server server;
    if (!server.start()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("DISPLAY", server.display.c_str(), 1);
    const std::string pdf = document(1000);
    const auto folder = benchFolder() / (openedBefore ? "library" : "first");
    const std::string home = (folder / "home").string(), prepared = (folder / "prepared").string();
    const std::string shot = (folder / "shot.png").string();
    std::filesystem::create_directories(home);
    ::setenv("LUMORA_HOME", home.c_str(), 1);
    // The home has shown a document once (its one-time tips spent): this one, or another.
    const bench::Command setUp = {LUMORA_APP, "--screenshot", shot, openedBefore ? pdf : document(1, "Other.pdf")};
    double wall = 0, cpu = 0;
    if (!bench::runProcesses({{LUMORA_APP, "--screenshot", shot}, setUp}, wall, cpu)) {
        state.SkipWithError("the application did not start");
        return;
    }
    std::filesystem::rename(home, prepared);
    const auto freshHome = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        std::filesystem::copy(prepared, home, std::filesystem::copy_options::recursive, ignored);
    };
    for (auto _ : state)
        bench::inTurn(
            state,
            [&](bench::Series* into) {
                freshHome();
                return runUntilPage(server, {LUMORA_APP, pdf}, into);
            },
            [&](bench::Series* into) { return runUntilPage(server, {"mupdf", pdf}, into); }, "mupdf");
}

void BM_FirstOpen(benchmark::State& state) { compare(state, false); }
void BM_FromLibrary(benchmark::State& state) { compare(state, true); }
BENCHMARK(BM_FirstOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromLibrary)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
