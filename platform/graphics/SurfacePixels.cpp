#include "platform/graphics/SurfacePixels.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PixelBuffers.h"

namespace graphics {

namespace {

std::atomic<std::int64_t> liveBytes{0};
const cairo_user_data_key_t countedKey{};

}  // namespace

std::int64_t liveBitmapBytes() { return liveBytes.load(); }

namespace {

// Freed pixel buffers of at least kReusedBytes, newest last; at most kKeptBuffers are kept.
constexpr std::size_t kReusedBytes = std::size_t(1) << 20;
constexpr std::size_t kKeptBuffers = 4;

// A buffer: `size` bytes mapped, of which the first `used` may have been written (and so be
// resident); the rest costs nothing until written.
struct Buffer {
    std::size_t size = 0;
    std::size_t used = 0;
    void* data = nullptr;
};

struct FreeBuffers {
    std::mutex lock;
    std::vector<Buffer> buffers;
    std::atomic<std::int64_t> bytes{0};  // their `used` bytes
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

// The mapped size of a buffer meant for reuse: an eighth more, in whole huge pages, so that a
// tile a few rows taller than the last (views framed a pixel apart, tiles at a page's edge)
// reuses it rather than faulting in a fresh one. The room is never written unless used.
std::size_t roomFor(std::size_t size) {
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    return (size + size / 8 + kHugePage - 1) / kHugePage * kHugePage;
}

// The kept buffer of `pool` with room for `wanted` bytes and the fewest written, at most twice
// `wanted` (four times once `full` buffers are kept); none (null data) when none serves.
Buffer takeClosest(FreeBuffers& pool, std::size_t wanted, std::size_t full) {
    std::lock_guard guard(pool.lock);
    const std::size_t most = pool.buffers.size() >= full ? 4 : 2;
    auto best = pool.buffers.end();
    for (auto it = pool.buffers.begin(); it != pool.buffers.end(); ++it)
        if (it->size >= wanted && it->used / most <= wanted && (best == pool.buffers.end() || it->used < best->used))
            best = it;
    if (best == pool.buffers.end()) return {};
    const Buffer buffer = *best;
    pool.bytes -= std::int64_t(buffer.used);
    pool.buffers.erase(best);
    return buffer;
}

// A buffer of at least `wanted` bytes, cleared unless `cleared` is false (the caller paints every
// pixel). A kept buffer serves when it has room and at most twice the written bytes wanted, so
// that a small bitmap does not sit on a large one's resident pages; four times when every place
// is taken, since the next buffer freed would push one out. The closest fit is taken.
Buffer takeBuffer(std::size_t wanted, bool cleared) {
    Buffer buffer = takeClosest(freeBuffers(), wanted, kKeptBuffers);
    if (!buffer.data) {
        buffer.size = roomFor(wanted);
        buffer.data = newBuffer(buffer.size);
        buffer.used = wanted;
        return buffer;
    }
    if (cleared) std::memset(buffer.data, 0, wanted);
    buffer.used = std::max(buffer.used, wanted);
    return buffer;
}

const cairo_user_data_key_t returnKey{};

void returnBuffer(void* data) {
    std::unique_ptr<Buffer> returned(static_cast<Buffer*>(data));
    auto& pool = freeBuffers();
    Buffer dropped;
    {
        std::lock_guard guard(pool.lock);
        pool.buffers.push_back(*returned);
        pool.bytes += std::int64_t(returned->used);
        if (pool.buffers.size() > kKeptBuffers) {
            // The smallest goes (the oldest of equals): the large ones are those whose faults cost most.
            const auto smallest = std::min_element(pool.buffers.begin(), pool.buffers.end(),
                                                   [](const Buffer& a, const Buffer& b) { return a.used < b.used; });
            dropped = *smallest;
            pool.bytes -= std::int64_t(dropped.used);
            pool.buffers.erase(smallest);
        }
    }
    freeBuffer(dropped.data, dropped.size);
}

// Freed buffers below kReusedBytes of bitmaps whose every pixel is painted (pages drawn over
// white: previews, thumbnails), oldest first, kept up to kKeptSmallBytes written: workers
// drawing one after another reuse pages already in place rather than faulting fresh ones in.
// Smaller ones come from the heap, as cheap to make as to keep.
constexpr std::size_t kKeptSmallBytes = std::size_t(4) << 20;
constexpr std::size_t kSmallestKept = std::size_t(128) << 10;

FreeBuffers& freeSmallBuffers() {
    static auto* buffers = new FreeBuffers;  // outlives every surface freed at exit
    return *buffers;
}

// A small buffer of at least `wanted` bytes, its pixels as the last user left them: a kept one
// with room and at most twice the bytes wanted written (the closest fit), else a fresh one.
Buffer takeSmallBuffer(std::size_t wanted) {
    Buffer buffer = takeClosest(freeSmallBuffers(), wanted, SIZE_MAX);
    if (!buffer.data) {
        buffer.size = (wanted + 4095) / 4096 * 4096;
        buffer.data = newBuffer(buffer.size);
    }
    buffer.used = std::max(buffer.used, wanted);
    return buffer;
}

void returnSmallBuffer(void* data) {
    std::unique_ptr<Buffer> returned(static_cast<Buffer*>(data));
    auto& pool = freeSmallBuffers();
    std::vector<Buffer> dropped;
    {
        std::lock_guard guard(pool.lock);
        pool.buffers.push_back(*returned);
        pool.bytes += std::int64_t(returned->used);
        while (pool.bytes > std::int64_t(kKeptSmallBytes)) {
            dropped.push_back(pool.buffers.front());
            pool.bytes -= std::int64_t(pool.buffers.front().used);
            pool.buffers.erase(pool.buffers.begin());
        }
    }
    for (const Buffer& buffer : dropped) freeBuffer(buffer.data, buffer.size);
}

// A fresh buffer is never kept: its pages may never have been touched, and clearing them
// for the next user would fault them all in.
void unmapBuffer(void* data) {
    std::unique_ptr<Buffer> returned(static_cast<Buffer*>(data));
    freeBuffer(returned->data, returned->size);
}

// Buffers a worker made ready ahead of a bitmap asked for soon: written once, so resident,
// and still zero. At most kReadyBuffers, oldest first.
constexpr std::size_t kReadyBuffers = 4;

struct ReadyBuffers {
    std::mutex lock;
    std::vector<Buffer> buffers;
    std::vector<std::size_t> pending;  // sizes being made
    std::atomic<std::int64_t> bytes{0};
};

ReadyBuffers& readyBuffers() {
    static auto* buffers = new ReadyBuffers;  // a worker may still fill it at exit
    return *buffers;
}

// Whether a buffer of `bytes` written serves a bitmap of `wanted` bytes: room enough, and not
// so much more that a small bitmap sits on a large one's resident pages.
bool fits(std::size_t bytes, std::size_t wanted) { return bytes >= wanted && bytes / 2 <= wanted; }

// A ready buffer for `wanted` bytes, the closest fit; none (null data) when no ready one fits.
Buffer takeReady(std::size_t wanted) {
    auto& ready = readyBuffers();
    if (ready.bytes.load() == 0) return {};
    std::lock_guard guard(ready.lock);
    auto best = ready.buffers.end();
    for (auto it = ready.buffers.begin(); it != ready.buffers.end(); ++it)
        if (fits(it->used, wanted) && (best == ready.buffers.end() || it->used < best->used)) best = it;
    if (best == ready.buffers.end()) return {};
    const Buffer buffer = *best;
    ready.buffers.erase(best);
    ready.bytes -= std::int64_t(buffer.used);
    return buffer;
}

// The mapped size of a new buffer: room to be kept for reuse when large, else whole pages.
std::size_t mappedSize(std::size_t size) {
    constexpr std::size_t kPage = 4096;
    return size >= kReusedBytes ? roomFor(size) : (size + kPage - 1) / kPage * kPage;
}

// On a worker: a buffer of `size` bytes, written once so that its pages are in place before a
// bitmap is drawn into it, joins the ready ones (the oldest goes beyond kReadyBuffers).
void makeReady(std::size_t size) {
    Buffer buffer{mappedSize(size), size, nullptr};
    buffer.data = newBuffer(buffer.size);
    if (buffer.data) std::memset(buffer.data, 0, size);
    auto& ready = readyBuffers();
    Buffer dropped;
    {
        std::lock_guard guard(ready.lock);
        ready.pending.erase(std::find(ready.pending.begin(), ready.pending.end(), size));
        if (!buffer.data) return;
        ready.buffers.push_back(buffer);
        ready.bytes += std::int64_t(size);
        if (ready.buffers.size() > kReadyBuffers) {
            dropped = ready.buffers.front();
            ready.bytes -= std::int64_t(dropped.used);
            ready.buffers.erase(ready.buffers.begin());
        }
    }
    freeBuffer(dropped.data, dropped.size);
}

}  // namespace

std::int64_t keptBitmapBufferBytes() { return freeBuffers().bytes.load() + freeSmallBuffers().bytes.load(); }

std::int64_t readyBitmapBufferBytes() { return readyBuffers().bytes.load(); }

cairo_surface_t* newBitmapSurface(int width, int height) { return detail::newImageSurface(width, height); }

cairo_surface_t* newUnclearedBitmapSurface(int width, int height) {
    return detail::newImageSurface(width, height, false, false);
}

}  // namespace graphics

namespace graphics::detail {

void countBitmap(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_surface_get_user_data(surface, &countedKey))
        return;
    // A reused buffer counts all its written bytes: a bitmap may sit on a larger one's pages.
    const auto* buffer = static_cast<const Buffer*>(cairo_surface_get_user_data(surface, &returnKey));
    const std::intptr_t bytes =
        buffer ? std::intptr_t(buffer->used)
               : std::intptr_t(cairo_image_surface_get_stride(surface)) * cairo_image_surface_get_height(surface);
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

cairo_surface_t* bitmapTarget(cairo_t* cr, double& offsetX, double& offsetY) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 || !cairo_image_surface_get_data(target))
        return nullptr;
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    if (scaleX != 1 || scaleY != 1 || offsetX != std::floor(offsetX) || offsetY != std::floor(offsetY)) return nullptr;
    return target;
}

uint32_t solidPixel(double red, double green, double blue, double alpha) {
    struct Known {
        double colour[4];
        uint32_t pixel;
    };
    thread_local Known known[4] = {
        {{-1, -1, -1, -1}, 0}, {{-1, -1, -1, -1}, 0}, {{-1, -1, -1, -1}, 0}, {{-1, -1, -1, -1}, 0}};
    thread_local unsigned next = 0;
    for (const Known& k : known)
        if (k.colour[0] == red && k.colour[1] == green && k.colour[2] == blue && k.colour[3] == alpha) return k.pixel;
    uint32_t word = 0;
    cairo_surface_t* one =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&word), CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_t* cr = cairo_create(one);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, red, green, blue, alpha);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_finish(one);
    cairo_surface_destroy(one);
    known[next++ % 4] = {{red, green, blue, alpha}, word};
    return word;
}

void prepareImageSurface(int width, int height, int count) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (width <= 0 || height <= 0 || stride <= 0) return;
    const std::size_t size = std::size_t(stride) * std::size_t(height);
    auto& ready = readyBuffers();
    int wanted = std::min(count, int(kReadyBuffers));
    {
        std::lock_guard guard(ready.lock);
        for (const auto& buffer : ready.buffers) wanted -= fits(buffer.used, size);
        for (const std::size_t pending : ready.pending) wanted -= fits(pending, size);
        for (int i = 0; i < wanted; ++i) ready.pending.push_back(size);
    }
    const auto queue = foundation::DispatchQueue::globalQueue(foundation::DispatchQueue::Priority::Low);
    for (int i = 0; i < wanted; ++i) queue->async([size] { makeReady(size); });
}

cairo_surface_t* newImageSurface(int width, int height, bool fresh, bool cleared) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (width <= 0 || height <= 0 || stride <= 0) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    const std::size_t size = std::size_t(stride) * std::size_t(height);
    // A buffer made ready for it is zero and in place: no clearing, no page faults.
    Buffer buffer = takeReady(size);
    // Freed, a large one joins the kept buffers unless fresh; a small one (made ready) goes back
    // to the system.
    const bool kept = !fresh && size >= kReusedBytes;
    const bool keptSmall = !buffer.data && !fresh && !cleared && size >= kSmallestKept && size < kReusedBytes;
    if (keptSmall) {
        buffer = takeSmallBuffer(size);
    } else if (!buffer.data) {
        if (size < kReusedBytes) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (fresh) buffer = {size, size, newBuffer(size)};
        else buffer = takeBuffer(size, cleared);
    }
    if (!buffer.data) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);  // an error surface
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(buffer.data),
                                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
    auto* returned = new Buffer(buffer);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &returnKey, returned,
                                    kept ? returnBuffer : keptSmall ? returnSmallBuffer : unmapBuffer) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        freeBuffer(buffer.data, buffer.size);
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
