#include "platform/host/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace host {

namespace {

// What one start may send: its arguments, NUL-terminated.
constexpr size_t kMaxMessage = 1 << 20;
constexpr int kReadTimeoutMs = 2000;
constexpr char kReceipt[] = "ok\n";

// A folder only this user can enter.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string privateFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && isPrivateFolder(runtime))
        return runtime;
    std::string folder = "/tmp/lumora-pro-" + std::to_string(::geteuid());
    ::mkdir(folder.c_str(), 0700);
    return isPrivateFolder(folder) ? folder : std::string();
}

std::string baseName(const std::string& home) {
    std::error_code ec;
    std::string real = std::filesystem::weakly_canonical(home, ec).string();
    if (ec || real.empty()) real = home;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : real) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, "lumora-pro-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads until the peer stops writing; false on a timeout, an error or too much.
bool readAll(int fd, std::string& out, size_t limit) {
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, kReadTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > limit) return false;
    }
}

}  // namespace

struct SingleInstance::State {
    std::mutex mutex;
    Handler handler;
    int lockFd = -1;
    int listenFd = -1;
    int wakeFds[2] = {-1, -1};
    std::string socketPath;
    std::thread listener;

    void deliver(std::vector<std::string> arguments) {
        // The handler is read on the main thread: it may be gone by then.
        foundation::RunLoop::main().post([weak = alive, arguments = std::move(arguments)] {
            auto self = weak.lock();
            if (!self) return;
            Handler h;
            {
                std::lock_guard lock(self->mutex);
                h = self->handler;
            }
            if (h) h(arguments);
        });
    }

    void serve(int fd) {
        std::string message;
        if (!peerIsThisUser(fd) || !readAll(fd, message, kMaxMessage)) return;
        std::vector<std::string> arguments;
        size_t start = 0;
        for (size_t i = 0; i < message.size(); ++i)
            if (message[i] == '\0') {
                arguments.emplace_back(message, start, i - start);
                start = i + 1;
            }
        if (start != message.size()) return;  // cut short
        writeAll(fd, kReceipt, sizeof kReceipt - 1);
        deliver(std::move(arguments));
    }

    void listen() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
            int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (fds[1].revents & (POLLIN | POLLHUP))) return;
            if (!(fds[0].revents & POLLIN)) continue;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }

    std::weak_ptr<State> alive;
};

std::string SingleInstance::socketPath(const std::string& home) {
    std::string folder = privateFolder();
    if (folder.empty()) return {};
    std::string path = folder + "/" + baseName(home) + ".sock";
    sockaddr_un address{};
    return fillAddress(path, address) ? path : std::string();
}

SingleInstance::Outcome SingleInstance::claim(const std::string& home, std::unique_ptr<SingleInstance>& instance) {
    instance.reset();
    const std::string path = socketPath(home);
    sockaddr_un address{};
    if (!fillAddress(path, address)) return Outcome::Unavailable;
    auto state = std::make_shared<State>();
    state->alive = state;
    state->socketPath = path;
    const std::string lockPath = path.substr(0, path.size() - 5) + ".lock";
    state->lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (state->lockFd < 0) return Outcome::Unavailable;
    if (::flock(state->lockFd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(state->lockFd);
        return held ? Outcome::HeldByOther : Outcome::Unavailable;
    }
    // Whatever socket is there was left by a process that no longer holds the lock.
    ::unlink(path.c_str());
    state->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto fail = [&] {
        if (state->listenFd >= 0) ::close(state->listenFd);
        ::close(state->lockFd);
        return Outcome::Unavailable;
    };
    if (state->listenFd < 0) return fail();
    const mode_t mask = ::umask(0177);
    const bool bound = ::bind(state->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(state->listenFd, 16) != 0 ||
        ::pipe2(state->wakeFds, O_CLOEXEC) != 0)
        return fail();
    state->listener = std::thread([raw = state.get()] { raw->listen(); });
    instance.reset(new SingleInstance);
    instance->state_ = std::move(state);
    return Outcome::Claimed;
}

SingleInstance::~SingleInstance() {
    if (!state_) return;
    setHandler({});
    ::close(state_->wakeFds[1]);
    if (state_->listener.joinable()) state_->listener.join();
    ::close(state_->wakeFds[0]);
    ::unlink(state_->socketPath.c_str());
    ::close(state_->listenFd);
    ::close(state_->lockFd);
}

void SingleInstance::setHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

bool SingleInstance::handOver(const std::string& home, const std::vector<std::string>& arguments, double timeout) {
    sockaddr_un address{};
    if (!fillAddress(socketPath(home), address)) return false;
    std::string message;
    for (const auto& argument : arguments) {
        if (argument.find('\0') != std::string::npos) return false;
        message += argument;
        message += '\0';
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    do {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            std::string reply;
            bool sent = peerIsThisUser(fd) && writeAll(fd, message.data(), message.size()) && ::shutdown(fd, SHUT_WR) == 0 &&
                        readAll(fd, reply, 64) && reply == kReceipt;
            ::close(fd);
            return sent;
        }
        ::close(fd);
        // The holder may not listen yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace host
