#include "platform/graphics/FontConfiguration.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace graphics {

namespace {

struct Configuration {
    std::mutex mutex;
    std::condition_variable read;
    std::atomic<bool> pending{false};
};

Configuration& configuration() {
    static Configuration* shared = new Configuration;  // lives past exit: a reader may still run
    return *shared;
}

}  // namespace

void loadFontConfigurationInBackground(std::function<void()> extend) {
    static std::once_flag started;
    std::call_once(started, [&extend] {
        auto& state = configuration();
        auto work = [extend = std::move(extend)] {
            FcInit();
            if (extend) extend();
        };
        state.pending = true;
        try {
            std::thread([work, &state] {
                work();
                std::lock_guard lock(state.mutex);
                state.pending = false;
                state.read.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            work();  // no thread to spare: read it here
            state.pending = false;
        }
    });
}

void waitForFontConfiguration() {
    auto& state = configuration();
    if (!state.pending) return;
    std::unique_lock lock(state.mutex);
    state.read.wait(lock, [&state] { return !state.pending; });
}

}  // namespace graphics
