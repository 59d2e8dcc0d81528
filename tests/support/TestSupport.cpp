#include <cstdio>
#include "support/TestSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

const std::string& homeDirectory() {
    static const std::string home = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-test-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        return std::string(buf.data());
    }();
    return home;
}

std::string makeTempDirectory(const std::string& prefix) {
    std::string pattern = homeDirectory() + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return std::string(buf.data());
}

bool spinMainRunLoopUntil(std::function<bool()> condition, double timeoutSeconds) {
    return foundation::RunLoop::main().runUntil(condition, timeoutSeconds);
}

ManualClock::ManualClock() : wasManual_(foundation::RunLoop::main().usesManualClock()) {
    foundation::RunLoop::main().setManualClock(true);
}

ManualClock::~ManualClock() { foundation::RunLoop::main().setManualClock(wasManual_); }

void ManualClock::advance(double seconds) { foundation::RunLoop::main().advanceClock(seconds); }

double ManualClock::now() const { return foundation::RunLoop::main().now(); }

namespace {
bool privateMountNamespace = false;
}  // namespace

void enterPrivateMountNamespace() {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return;
    privateMountNamespace = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool inPrivateMountNamespace() { return privateMountNamespace; }

bool SmallFileSystem::canMount() { return ::geteuid() == 0 && privateMountNamespace; }

SmallFileSystem::SmallFileSystem(std::size_t bytes, const std::string& folder) {
    if (!canMount()) return;
    namespace fs = std::filesystem;
    const std::string at = folder.empty() ? makeTempDirectory("fs") : folder;
    const std::string aside = makeTempDirectory("fs-aside");
    std::error_code error;
    fs::copy(at, aside, fs::copy_options::recursive, error);
    struct stat st;
    const unsigned mode = ::stat(at.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", mode);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=" + octal;
    if (!error && ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
        path_ = at;
        fs::copy(aside, at, fs::copy_options::recursive, error);
    }
    fs::remove_all(aside, error);
}

bool SmallFileSystem::fill(std::size_t free) {
    struct statvfs st;
    if (path_.empty() || ::statvfs(path_.c_str(), &st) != 0) return false;
    const std::size_t room = std::size_t(st.f_bavail) * st.f_frsize;
    if (room < free) return false;
    const int fd = ::open((path_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(st.f_frsize, 'f');
    std::size_t left = room - free;
    bool ok = true;
    while (ok && left > 0) {
        const std::size_t n = std::min(left, block.size());
        ok = ::write(fd, block.data(), n) == ssize_t(n);
        left -= ok ? n : 0;
    }
    ::close(fd);
    return ok;
}

void SmallFileSystem::unfill() {
    if (!path_.empty()) ::unlink((path_ + "/.filler").c_str());
}

SmallFileSystem::~SmallFileSystem() {
    if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string standardErrorOf(const std::function<void()>& run) {
    std::fflush(stderr);
    const std::string path = makeTempDirectory("stderr") + "/err";
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return readFile(path);
}

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int openDescriptorCount() {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

}  // namespace testsupport
