#pragma once
// The shared in-memory cache of preview images, least recently used first out, bounded both in
// entries and in pixel bytes. Files are read and decoded (JPEG through libturbojpeg, PNG) on
// the global default-priority queue at the main screen's scale; entries and completions live on
// the main thread. A replaced image wins over a read of the same name still in flight, so a
// new preview is never overwritten by the old file. The shared cache empties itself on the
// application's memory warning.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationToken.h"
#include "platform/graphics/Image.h"

class ZELImageCache : public std::enable_shared_from_this<ZELImageCache> {
public:
    using Completion = std::function<void(graphics::ImagePtr)>;
    static constexpr std::size_t kDefaultMaxEntries = 240;
    static constexpr std::int64_t kDefaultMaxBytes = 64ll * 1024 * 1024;

    static std::shared_ptr<ZELImageCache> shareCache();
    static std::shared_ptr<ZELImageCache> make(std::size_t maxEntries = kDefaultMaxEntries,
                                               std::int64_t maxBytes = kDefaultMaxBytes);

    // An image stored under `cacheName` is handed over at once, on this thread; otherwise the
    // file is read off the main thread and the completion runs on the main queue with the image
    // or null (a file that cannot be read is not cached). Main thread.
    void imageWithPath(const std::string& path, const std::string& cacheName, Completion completion);
    // The stored image (made the most recent), or null. Main thread.
    graphics::ImagePtr cachedImage(const std::string& cacheName);
    // Stores (or, with null, drops) the image of a name, answering reads still in flight for it
    // with this image. Main thread.
    void setImage(const std::string& cacheName, graphics::ImagePtr image);
    void removeAllObjects();
    void setLimits(std::size_t maxEntries, std::int64_t maxBytes);

    std::size_t count() const { return entries_.size(); }
    std::int64_t byteCount() const { return bytes_; }
    std::size_t maxEntries() const { return maxEntries_; }
    std::int64_t maxBytes() const { return maxBytes_; }
    // Files read so far.
    std::uint64_t fileReads() const { return fileReads_; }

    static std::int64_t bytesOfImage(const graphics::Image& image);

private:
    struct Entry {
        std::string name;
        graphics::ImagePtr image;
        std::int64_t bytes = 0;
    };
    struct Pending {
        std::uint64_t token = 0;
        std::vector<Completion> waiters;
    };
    ZELImageCache(std::size_t maxEntries, std::int64_t maxBytes) : maxEntries_(maxEntries), maxBytes_(maxBytes) {}
    void store(const std::string& name, graphics::ImagePtr image);
    void erase(const std::string& name);
    void trim();
    void finishRead(const std::string& name, std::uint64_t token, graphics::ImagePtr image);

    std::size_t maxEntries_;
    std::int64_t maxBytes_;
    std::list<Entry> entries_;  // most recent first
    std::map<std::string, std::list<Entry>::iterator> index_;
    std::map<std::string, Pending> pending_;
    std::int64_t bytes_ = 0;
    std::uint64_t nextToken_ = 1;
    std::uint64_t fileReads_ = 0;
    foundation::NotificationToken memoryWarning_;
};
