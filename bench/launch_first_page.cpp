// Launch until the first page shows on screen, against MuPDF's X11 viewer (`mupdf`), both in
// the same Xvfb server on the same 1,000-page file. Each run starts the program as a user would
// (the application binary with the file as its argument; `mupdf FILE`), then grabs the server's
// screen through shared memory (MIT-SHM) every few milliseconds until page 1's blue box is there,
// whole, sharp-edged (a thumbnail or cover scaled up has soft edges) and unchanged for 100 ms
// (a cover growing into the page passes through sizes where it looks sharp); the time from `fork`
// to the first grab that showed it is the run's figure, the CPU time the process had used by then
// (from /proc, 10 ms steps) its CPU figure. The process is then killed and the screen
// watched until its window is gone. What is detected is what both programs put on screen, with no
// help from either. Every run's figures are printed, then each side's median with its minimum and
// maximum and the cost of one grab.
//
// BM_FirstOpen: every run on a copy of a home the application was launched on once (its
// first-run set-up done) and another document opened in, so the document is imported and its
// database made.
// BM_FromLibrary: every run on a copy of a home where the document was opened once before; the
// application starts without a file, as from its icon, and the run taps the document's cover once
// its picture shows in the library (a pointer move and a click sent to the window under it), then waits for
// page 1 as above. MuPDF, which has no library, is started on the file as in the other case.
// The tap's time and the time from it to page 1 are summed up too: the latter holds the
// library's fixed 0.2 s highlight of the tapped cell and 0.5 s zoom into the document.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// An Xvfb server of its own for the benchmark's lifetime. Xvfb picks a free display number and
// writes it, then a newline, to the pipe (-displayfd); the pipe stays open until the newline is
// read, since a server that cannot write it exits. A start that fails is tried again.
struct Server {
    pid_t pid = -1;
    std::string display;
    Display* connection = nullptr;

    bool start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (startOnce()) return true;
            stop();
        }
        return false;
    }

    bool startOnce() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (pid > 0) {
            const ssize_t n = ::read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (pid < 0 || c != '\n' || number.empty()) return false;
        display = ":" + number;
        connection = XOpenDisplay(display.c_str());
        return connection != nullptr;
    }

    void stop() {
        if (connection) XCloseDisplay(connection);
        connection = nullptr;
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

    ~Server() { stop(); }
};

// The root window's pixels, read through a shared-memory segment (a copy in the server, no
// transfer over the socket); a plain XGetImage where the server has no MIT-SHM.
class ScreenGrab {
public:
    explicit ScreenGrab(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, root_, &attributes);
        width_ = attributes.width;
        height_ = attributes.height;
        if (!XShmQueryExtension(display)) return;
        image_ = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, nullptr, &segment_, width_,
                                 height_);
        if (!image_) return;
        segment_.shmid = ::shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(height_), IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            drop();
            return;
        }
        segment_.shmaddr = image_->data = static_cast<char*>(::shmat(segment_.shmid, nullptr, 0));
        segment_.readOnly = False;
        // A server that cannot attach the segment answers with an error, not an exit.
        static bool refused;
        refused = false;
        const auto handler = XSetErrorHandler([](Display*, XErrorEvent*) {
            refused = true;
            return 0;
        });
        const bool attached = segment_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &segment_) &&
                              (XSync(display, False), !refused);
        XSetErrorHandler(handler);
        ::shmctl(segment_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
        if (!attached) {
            drop();
            return;
        }
        shared_ = true;
    }

    ~ScreenGrab() {
        if (shared_) XShmDetach(display_, &segment_);
        drop();
        if (plain_) XDestroyImage(plain_);
    }

    int width() const { return width_; }
    int height() const { return height_; }

    // Reads the screen; false when the server would not give it.
    bool grab() {
        bool ok = false;
        if (shared_) {
            ok = XShmGetImage(display_, root_, image_, 0, 0, AllPlanes);
        } else {
            if (plain_) XDestroyImage(plain_);
            plain_ = XGetImage(display_, root_, 0, 0, width_, height_, AllPlanes, ZPixmap);
            ok = plain_ != nullptr;
        }
        return ok;
    }

    // Red, green and blue of a pixel of the last grab.
    std::array<int, 3> pixel(int x, int y) const {
        const XImage* image = shared_ ? image_ : plain_;
        const auto* p = reinterpret_cast<const unsigned char*>(image->data) + y * image->bytes_per_line + x * 4;
        return {p[2], p[1], p[0]};
    }

    bool shared() const { return shared_; }
    // Each poll's time: the grab and the search for the box.
    std::vector<double> pollSeconds;

private:
    void drop() {
        if (segment_.shmaddr && segment_.shmaddr != reinterpret_cast<char*>(-1)) ::shmdt(segment_.shmaddr);
        segment_.shmaddr = nullptr;
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        image_ = nullptr;
    }

    Display* display_;
    Window root_;
    int width_ = 0, height_ = 0;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    XImage* plain_ = nullptr;
    bool shared_ = false;
};

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    long count = 0;
    bool operator==(const Box& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

bool boxColour(const std::array<int, 3>& c) {
    return std::abs(c[0] - kBoxR) <= 12 && std::abs(c[1] - kBoxG) <= 12 && std::abs(c[2] - kBoxB) <= 12;
}

// Page 1's box in the last grab, or nothing (count 0) while it is not there whole and sharp.
// Every fourth pixel of every fourth row finds where the box colour is; only that area is then
// read whole. `anyBox` answers whether any of the colour is on screen at all.
Box findBox(const ScreenGrab& screen, bool* anyBox = nullptr) {
    constexpr int kStep = 4;
    const int width = screen.width(), height = screen.height();
    int left = width, top = height, right = -1, bottom = -1;
    long sampled = 0;
    for (int y = 0; y < height; y += kStep)
        for (int x = 0; x < width; x += kStep)
            if (boxColour(screen.pixel(x, y))) {
                ++sampled;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (anyBox) *anyBox = sampled > 0;
    if (sampled * kStep * kStep < 4000) return {};
    Box box{width, height, -1, -1, 0};
    for (int y = std::max(0, top - kStep); y <= std::min(height - 1, bottom + kStep); ++y)
        for (int x = std::max(0, left - kStep); x <= std::min(width - 1, right + kStep); ++x) {
            if (!boxColour(screen.pixel(x, y))) continue;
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
            if (x < 0 || y < 0 || x >= width || y >= height) return;
            const auto c = screen.pixel(x, y);
            ++ring;
            if (c[0] >= 235 && c[1] >= 235 && c[2] >= 235) ++white;
        };
        for (int x = box.left; x <= box.right; ++x) look(x, box.top - 3), look(x, box.bottom + 3);
        for (int y = box.top; y <= box.bottom; ++y) look(box.left - 3, y), look(box.right + 3, y);
        whole = ring > 0 && white >= ring * 9 / 10;
    }
    if (std::getenv("LUMORA_BENCH_VERBOSE") && box.count > 0)
        std::fprintf(stderr, "box %ld px at %d,%d-%d,%d%s\n", box.count, box.left, box.top, box.right, box.bottom,
                     whole ? " whole" : "");
    return whole ? box : Box{};
}

bool white(const ScreenGrab& screen, int x, int y) {
    if (x < 0 || y < 0 || x >= screen.width() || y >= screen.height()) return false;
    const auto c = screen.pixel(x, y);
    return c[0] >= 235 && c[1] >= 235 && c[2] >= 235;
}

// The middle of page 1's box drawn small on white (the document's cover in the library), or
// nothing while there is none: a run of the box colour on every fourth row with white a few
// pixels beyond its soft edges on all four sides (controls in the same colour sit on darker bars).
std::optional<std::pair<int, int>> findCover(const ScreenGrab& screen) {
    const int width = screen.width(), height = screen.height();
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; ++x) {
            if (!boxColour(screen.pixel(x, y))) continue;
            const int left = x;
            while (x + 1 < width && boxColour(screen.pixel(x + 1, y))) ++x;
            const int right = x, middle = (left + right) / 2;
            if (right - left < 16) continue;
            int top = y, bottom = y;
            while (top > 0 && boxColour(screen.pixel(middle, top - 1))) --top;
            while (bottom + 1 < height && boxColour(screen.pixel(middle, bottom + 1))) ++bottom;
            constexpr int kEdge = 5;
            if (bottom - top >= 8 && white(screen, left - kEdge, y) && white(screen, right + kEdge, y) &&
                white(screen, middle, top - kEdge) && white(screen, middle, bottom + kEdge))
                return std::make_pair(middle, (top + bottom) / 2);
        }
    return std::nullopt;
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

// One side's runs in milliseconds, printed as they come and summed up at the end.
struct Runs {
    explicit Runs(std::string side) : name(std::move(side)) {}
    std::string name;
    std::vector<double> wall, cpu, tap, afterTap;

    void summary() const {
        const auto line = [&](const char* what, std::vector<double> v) {
            if (v.empty()) return;
            std::sort(v.begin(), v.end());
            std::printf("  %-6s %s median %.0f ms (min %.0f, max %.0f) over %zu runs\n", name.c_str(), what,
                        bench::figures(v).median, v.front(), v.back(), v.size());
        };
        line("wall", wall);
        line("cpu ", cpu);
        line("tap ", tap);
        line("tap to page", afterTap);
    }
};

// A click at a point of the screen: the pointer moved there (the window under it sees it enter and
// move), then a press and a release of the first button sent to that window.
void clickAt(Display* display, int x, int y) {
    const Window root = DefaultRootWindow(display);
    XWarpPointer(display, None, root, 0, 0, 0, 0, x, y);
    XSync(display, False);
    Window rootBack = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    XQueryPointer(display, root, &rootBack, &child, &rootX, &rootY, &winX, &winY, &mask);
    if (!child) return;
    Window target = child;
    // The deepest window under the point receives the click, as a real one would.
    for (Window below = child; below;) {
        target = below;
        XQueryPointer(display, target, &rootBack, &below, &rootX, &rootY, &winX, &winY, &mask);
    }
    if (std::getenv("LUMORA_BENCH_VERBOSE"))
        std::fprintf(stderr, "tap at %d,%d (window 0x%lx at %d,%d)\n", x, y, target, winX, winY);
    for (const int type : {ButtonPress, ButtonRelease}) {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = target;
        event.xbutton.root = root;
        event.xbutton.subwindow = None;
        event.xbutton.time = CurrentTime;
        event.xbutton.x = winX, event.xbutton.y = winY;
        event.xbutton.x_root = x, event.xbutton.y_root = y;
        event.xbutton.state = type == ButtonPress ? 0 : Button1Mask;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        XSendEvent(display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        XSync(display, False);
    }
}

// How long page 1's box stays put before it counts.
constexpr double kSettled = 0.1;

// Starts `command` on the server and waits for page 1 on screen; adds the run to `into`. With
// `tapCover`, the document's cover is clicked once it shows in the library.
bool runUntilPage(ScreenGrab& screen, Display* display, const bench::Command& command, bench::Series* into,
                  Runs& runs, bool tapCover = false) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = bench::spawn(command);
    if (pid < 0) return false;
    Box last;
    bool found = false;
    double wall = 0, cpu = 0, tapped = 0, seenAt = 0, seenCpu = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        const auto poll = std::chrono::steady_clock::now();
        if (!screen.grab()) break;
        const Box box = findBox(screen);
        if (tapCover && box.count == 0)
            if (const auto cover = findCover(screen)) {
                clickAt(display, cover->first, cover->second);
                tapped = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                tapCover = false;
            }
        const auto polled = std::chrono::steady_clock::now();
        screen.pollSeconds.push_back(std::chrono::duration<double>(polled - poll).count());
        const double now = std::chrono::duration<double>(polled - start).count();
        if (box.count > 0 && box == last && now - seenAt >= kSettled) {
            found = true;
            wall = seenAt, cpu = seenCpu;
            break;
        }
        if (!(box == last) || box.count == 0) seenAt = now, seenCpu = box.count > 0 ? cpuSecondsOf(pid) : 0;
        last = box;
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before its first page showed\n", command[0].c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (!found) std::fprintf(stderr, "%s showed no first page in 30 s\n", command[0].c_str());
    if (found && into) {
        into->wall.push_back(wall);
        into->cpu.push_back(cpu);
        runs.wall.push_back(wall * 1000);
        runs.cpu.push_back(cpu * 1000);
        std::printf("  %-6s run %zu: %.0f ms, cpu %.0f ms", runs.name.c_str(), runs.wall.size(), wall * 1000,
                    cpu * 1000);
        if (tapped > 0) {
            std::printf(" (cover tapped at %.0f ms)", tapped * 1000);
            runs.tap.push_back(tapped * 1000);
            runs.afterTap.push_back((wall - tapped) * 1000);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    // The next run starts on a screen without the last window (the server drops it once it
    // sees the connection closed).
    bool anyBox = true;
    const auto gone = std::chrono::steady_clock::now();
    while (anyBox && std::chrono::steady_clock::now() - gone < std::chrono::seconds(5) && screen.grab()) {
        findBox(screen, &anyBox);
        if (anyBox) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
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
    ScreenGrab screen(server.connection);
    Runs ours("ours"), peer("mupdf");
    for (auto _ : state)
        bench::inTurn(
            state,
            [&](bench::Series* into) {
                freshHome();
                if (openedBefore) return runUntilPage(screen, server.connection, {LUMORA_APP}, into, ours, true);
                return runUntilPage(screen, server.connection, {LUMORA_APP, pdf}, into, ours);
            },
            [&](bench::Series* into) { return runUntilPage(screen, server.connection, {"mupdf", pdf}, into, peer); },
            "mupdf");
    ours.summary();
    peer.summary();
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(ours.wall.size(), peer.wall.size()); ++i) ratios.push_back(ours.wall[i] / peer.wall[i]);
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        std::printf("  ratio median %.2f (min %.2f, max %.2f)\n", bench::figures(ratios).median, ratios.front(),
                    ratios.back());
    }
    const bench::Figures poll = bench::figures(screen.pollSeconds);
    std::printf("  one poll (%s grab and search): median %.2f ms, p90 %.2f ms, max %.2f ms\n",
                screen.shared() ? "MIT-SHM" : "XGetImage", poll.median * 1000, poll.p90 * 1000, poll.max * 1000);
    state.counters["poll_median_ms"] = poll.median * 1000;
}

void BM_FirstOpen(benchmark::State& state) { compare(state, false); }
void BM_FromLibrary(benchmark::State& state) { compare(state, true); }
BENCHMARK(BM_FirstOpen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromLibrary)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, benchFolder()); }
