#pragma once
// A keyed memory cache of rendered regions of one page, filled by background renders on the
// shared document queue. It never evicts on its own; flushMemory empties it.
// Threading: look-ups run on the caller's thread and stores on the queue's worker; the
// memory cache is locked so they never overlap. Made with std::make_shared (queued renders
// keep the cache alive until they finish).

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "pageview/ZELTileCache.h"
#include "PDFEngines/ZELPDFPage.h"

class ZELPageCache : public std::enable_shared_from_this<ZELPageCache> {
public:
    using RecordBlock = std::function<void(const std::shared_ptr<ZELTileCache>&)>;
    // Answers YES when the render for (rect, zoom) is no longer wanted.
    using CancelBlock = std::function<bool(graphics::Rect rect, float zoom)>;

    explicit ZELPageCache(std::shared_ptr<ZELPDFPage> page);

    const std::shared_ptr<ZELPDFPage>& page() const { return page_; }
    const std::shared_ptr<ZELTileCache>& pageImage() const { return pageImage_; }
    const std::shared_ptr<ZELTileCache>& tileImage() const { return tileImage_; }
    // A copy of the memory cache, key to record.
    std::map<std::string, std::shared_ptr<ZELTileCache>> memoryCache() const;

    // "PageRect-<rect>" when the page maps the rectangle onto itself at the zoom, else
    // "<zoom>-<rect>" with the zoom as %f. Without a page the mapped rectangle is zero.
    std::string keyForRect(graphics::Rect rect, float zoomScale) const;

    // A cached region calls postProcessing (when given) and completion at once on this thread.
    // Otherwise one low-priority job renders it, stores it, calls postProcessing on the worker
    // and completion later on the main queue; cancel (when given) is asked before and after the
    // render and stops the job on YES. A render that fails is not stored.
    void tileImageFrame(graphics::Rect rect, float zoom, RecordBlock postProcessing, RecordBlock completion,
                        CancelBlock cancel);
    void tileImageFrame(graphics::Rect rect, float zoom, RecordBlock completion);
    // The whole page (its media box).
    void pageImageZoom(float zoom, RecordBlock completion);

    void flushMemory();

private:
    std::shared_ptr<ZELTileCache> lookUp(const std::string& key) const;
    void store(const std::string& key, const std::shared_ptr<ZELTileCache>& record);

    std::shared_ptr<ZELPDFPage> page_;
    std::shared_ptr<ZELTileCache> pageImage_;
    std::shared_ptr<ZELTileCache> tileImage_;
    mutable std::mutex lock_;
    std::optional<std::unordered_map<std::string, std::shared_ptr<ZELTileCache>>> memoryCache_;  // made on first use
};
