#pragma once
// One process per application home. The first start holds a lock file and listens on a Unix
// socket beside it, both named by a hash of the home's real path, in $XDG_RUNTIME_DIR (or in
// a folder of the user's own under /tmp), mode 0600; a later start finds the lock held and
// hands its arguments to the first over the socket. A lock dies with its process, so a socket
// left by a crash is found stale and replaced. Only processes of the same user are heard.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

class SingleInstance {
public:
    using Handler = std::function<void(const std::vector<std::string>& arguments)>;

    enum class Outcome {
        Claimed,      // this process is the home's instance and listens
        HeldByOther,  // another live process holds the home
        Unavailable,  // no private folder or socket could be had
    };

    // Tries to become the home's instance; `instance` is set when claimed.
    static Outcome claim(const std::string& home, std::unique_ptr<SingleInstance>& instance);
    // Sends the arguments to the process holding the home and waits for its receipt (it
    // may still be starting); false when nobody took them within `timeout` seconds.
    static bool handOver(const std::string& home, const std::vector<std::string>& arguments, double timeout = 5);
    // The socket's path for a home, empty when there is no private folder for it.
    static std::string socketPath(const std::string& home);

    // Stops listening and removes the socket; the lock goes with it.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Runs on the main run loop with each start's arguments (possibly none).
    void setHandler(Handler handler);

private:
    struct State;
    SingleInstance() = default;
    std::shared_ptr<State> state_;
};

}  // namespace host
