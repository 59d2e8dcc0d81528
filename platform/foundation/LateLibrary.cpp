#include "platform/foundation/LateLibrary.h"

#include <cstdio>
#include <mutex>

namespace foundation {

namespace {

std::mutex guard;

}  // namespace

void* LateLibrary::handle() {
    // Loaded once, never closed: the looked-up functions stay valid for the process.
    std::lock_guard lock(guard);
    if (!tried_) {
        tried_ = true;
        handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) std::fprintf(stderr, "%s unavailable: %s\n", purpose_, ::dlerror());
    }
    return handle_;
}

bool LateLibrary::loaded() const {
    std::lock_guard lock(guard);
    return handle_ != nullptr;
}

}  // namespace foundation
