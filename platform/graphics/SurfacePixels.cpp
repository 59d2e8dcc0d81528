#include "platform/graphics/SurfacePixels.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/graphics/Image.h"

namespace graphics {

namespace {

std::atomic<std::int64_t> liveBytes{0};
const cairo_user_data_key_t countedKey{};

}  // namespace

std::int64_t liveBitmapBytes() { return liveBytes.load(); }

namespace {

// Freed pixel buffers of at least kReusedBytes, newest last; at most kKeptBuffers are kept.
constexpr std::size_t kReusedBytes = std::size_t(1) << 20;
constexpr std::size_t kKeptBuffers = 2;

struct FreeBuffers {
    std::mutex lock;
    std::vector<std::pair<std::size_t, void*>> buffers;
    std::atomic<std::int64_t> bytes{0};
};

FreeBuffers& freeBuffers() {
    static auto* buffers = new FreeBuffers;  // outlives every surface freed at exit
    return *buffers;
}

// A fresh zeroed buffer of `size` bytes (large: mapped, asking for huge pages, so that filling it
// takes a few page faults rather than one per 4 KB); null when there is no memory.
void* newBuffer(std::size_t size) {
    void* buffer = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) return nullptr;
    ::madvise(buffer, size, MADV_HUGEPAGE);
    return buffer;
}

void freeBuffer(void* buffer, std::size_t size) {
    if (buffer) ::munmap(buffer, size);
}

// A cleared buffer of at least `size` bytes; `size` is updated to the buffer's own size. A kept
// buffer up to a quarter larger serves (tiles at a page's edges are a few rows shorter).
void* takeBuffer(std::size_t& size) {
    auto& pool = freeBuffers();
    void* buffer = nullptr;
    const std::size_t wanted = size;
    {
        std::lock_guard guard(pool.lock);
        for (auto it = pool.buffers.rbegin(); it != pool.buffers.rend(); ++it)
            if (it->first >= wanted && it->first - wanted <= wanted / 4) {
                buffer = it->second;
                size = it->first;
                pool.bytes -= std::int64_t(size);
                pool.buffers.erase(std::next(it).base());
                break;
            }
    }
    if (!buffer) return newBuffer(size);
    std::memset(buffer, 0, wanted);
    return buffer;
}

struct Returned {
    std::size_t size;
    void* buffer;
};
const cairo_user_data_key_t returnKey{};

void returnBuffer(void* data) {
    auto* returned = static_cast<Returned*>(data);
    auto& pool = freeBuffers();
    void* dropped = nullptr;
    std::size_t droppedSize = 0;
    {
        std::lock_guard guard(pool.lock);
        // A buffer much smaller than those kept does not push one of them out: the large ones
        // are the ones whose faults cost most.
        const bool small = pool.buffers.size() == kKeptBuffers &&
                           std::all_of(pool.buffers.begin(), pool.buffers.end(),
                                       [&](const auto& kept) { return returned->size < kept.first / 2; });
        if (small) {
            dropped = returned->buffer;
            droppedSize = returned->size;
        } else if (pool.buffers.size() == kKeptBuffers) {
            dropped = pool.buffers.front().second;
            droppedSize = pool.buffers.front().first;
            pool.bytes -= std::int64_t(pool.buffers.front().first);
            pool.buffers.erase(pool.buffers.begin());
        }
        if (!small) {
            pool.buffers.emplace_back(returned->size, returned->buffer);
            pool.bytes += std::int64_t(returned->size);
        }
    }
    freeBuffer(dropped, droppedSize);
    delete returned;
}

// A fresh buffer is never kept: its pages may never have been touched, and clearing them
// for the next user would fault them all in.
void unmapBuffer(void* data) {
    auto* returned = static_cast<Returned*>(data);
    freeBuffer(returned->buffer, returned->size);
    delete returned;
}

}  // namespace

std::int64_t keptBitmapBufferBytes() { return freeBuffers().bytes.load(); }

cairo_surface_t* newBitmapSurface(int width, int height) { return detail::newImageSurface(width, height); }

}  // namespace graphics

namespace graphics::detail {

void countBitmap(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_surface_get_user_data(surface, &countedKey))
        return;
    const std::intptr_t bytes =
        std::intptr_t(cairo_image_surface_get_stride(surface)) * cairo_image_surface_get_height(surface);
    if (cairo_surface_set_user_data(surface, &countedKey, reinterpret_cast<void*>(bytes), [](void* data) {
            liveBytes -= reinterpret_cast<std::intptr_t>(data);
        }) == CAIRO_STATUS_SUCCESS)
        liveBytes += bytes;
}

RGBA readPixel(cairo_surface_t* surface, int x, int y) {
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t argb;
    std::memcpy(&argb, row + 4 * x, 4);
    float a = float(argb >> 24) / 255;
    if (a == 0) return {};
    auto channel = [&](int shift) { return std::min(1.0f, float((argb >> shift) & 0xFF) / 255 / a); };
    return {channel(16), channel(8), channel(0), a};
}

cairo_surface_t* newImageSurface(int width, int height, bool fresh) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (width <= 0 || height <= 0 || stride <= 0 || std::size_t(stride) * std::size_t(height) < kReusedBytes)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    std::size_t size = std::size_t(stride) * std::size_t(height);
    void* buffer = fresh ? newBuffer(size) : takeBuffer(size);
    if (!buffer) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);  // an error surface
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(buffer),
                                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
    auto* returned = new Returned{size, buffer};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &returnKey, returned, fresh ? unmapBuffer : returnBuffer) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        freeBuffer(buffer, size);
        delete returned;
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);  // an error surface
    }
    return surface;
}

cairo_surface_t* copySurface(cairo_surface_t* surface) {
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    cairo_surface_t* copy = newImageSurface(width, height);
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return copy;
}

}  // namespace graphics::detail
