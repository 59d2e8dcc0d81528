#include "platform/foundation/LateLibrary.h"

#include <cstdio>
#include <mutex>

namespace foundation {

void* LateLibrary::handle() {
    // Loaded once, never closed: the looked-up functions stay valid for the process.
    static std::mutex guard;
    std::lock_guard lock(guard);
    if (!tried_) {
        tried_ = true;
        handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) std::fprintf(stderr, "%s unavailable: %s\n", purpose_, ::dlerror());
    }
    return handle_;
}

}  // namespace foundation
