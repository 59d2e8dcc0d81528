/*
 * Serves rendered page regions from a locked map, or renders them on the low-priority queue when
 * the map has none. A request becomes a string key; a hit answers before the call returns, while a
 * miss queues a job that renders, stores and then reports. The lock covers map access alone, not
 * rendering or callbacks, so a callback may call back into the cache.
 */
#include "pageview/ZELPageCache.h"

#include <cstdio>

#include "PDFEngines/ZELOperationQueue.h"
#include "platform/foundation/Dispatch.h"

ZELPageCache::ZELPageCache(std::shared_ptr<ZELPDFPage> page) : page_(std::move(page)) {}

std::map<std::string, std::shared_ptr<ZELTileCache>> ZELPageCache::memoryCache() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!memoryCache_) return {};
    return {memoryCache_->begin(), memoryCache_->end()};
}

// Zoom 1.5 gives a key starting "1.500000-", so zooms that agree to six decimals share a record.
// The longest float in %f needs under 50 characters, so 64 is enough.
std::string ZELPageCache::keyForRect(graphics::Rect rect, float zoomScale) const {
    graphics::Rect mapped = page_ ? page_->convertFromPageRect(rect, zoomScale) : graphics::Rect();
    bool same = mapped.origin == rect.origin && mapped.size == rect.size;
    if (same) return "PageRect-" + graphics::toString(rect);
    char zoom[64];
    std::snprintf(zoom, sizeof zoom, "%f", static_cast<double>(zoomScale));
    return std::string(zoom) + "-" + graphics::toString(rect);
}

std::shared_ptr<ZELTileCache> ZELPageCache::lookUp(const std::string& key) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!memoryCache_) return nullptr;
    auto it = memoryCache_->find(key);
    return it == memoryCache_->end() ? nullptr : it->second;
}

void ZELPageCache::store(const std::string& key, const std::shared_ptr<ZELTileCache>& record) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!memoryCache_) {
        memoryCache_.emplace();
        memoryCache_->reserve(5);
    }
    (*memoryCache_)[key] = record;
}

// Two misses for one key before the first store both render, and the later record replaces the
// earlier.
void ZELPageCache::tileImageFrame(graphics::Rect rect, float zoom, RecordBlock postProcessing,
                                  RecordBlock completion, CancelBlock cancel) {
    std::string key = keyForRect(rect, zoom);
    if (auto record = lookUp(key)) {
        if (postProcessing) postProcessing(record);
        if (completion) completion(record);
        return;
    }
    auto self = weak_from_this().lock();
    if (!self) return;  // not made with make_shared: nothing can keep it alive on the worker
    ZELOperationQueue::queueLowPriorityBlock([self, key, rect, zoom, postProcessing = std::move(postProcessing),
                                              completion = std::move(completion), cancel = std::move(cancel)] {
        if (cancel && cancel(rect, zoom)) return;
        auto image = self->page_ ? self->page_->newTileImage(rect, zoom) : nullptr;
        auto record = std::make_shared<ZELTileCache>(image, rect, zoom);
        // A failed render still reaches the callbacks, as a record built from a null image, and
        // the next request tries again.
        if (image) self->store(key, record);
        // Stopping here skips both callbacks, but the stored image stays for the next request.
        if (cancel && cancel(rect, zoom)) return;
        if (postProcessing) postProcessing(record);
        if (completion)
            foundation::dispatchAsync(foundation::mainQueue(), [completion, record] { completion(record); });
    });
}

void ZELPageCache::tileImageFrame(graphics::Rect rect, float zoom, RecordBlock completion) {
    tileImageFrame(rect, zoom, nullptr, std::move(completion), nullptr);
}

void ZELPageCache::pageImageZoom(float zoom, RecordBlock completion) {
    graphics::Rect box = page_ ? page_->pageMediabox() : graphics::Rect();
    tileImageFrame(box, zoom, nullptr, std::move(completion), nullptr);
}

// Records held elsewhere survive, and a job still running can store its result after the flush.
void ZELPageCache::flushMemory() {
    std::lock_guard<std::mutex> guard(lock_);
    if (memoryCache_) memoryCache_->clear();
}
