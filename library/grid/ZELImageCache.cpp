/*
 * Keeps decoded images in a recency list with an index by name into it, and joins requests for a
 * name that is already being read. A miss records its waiter, reads on a background queue and
 * comes back to the main queue, where the result is stored and the waiters are answered. The
 * index, the list and the byte total must change together, which is why storing, dropping and
 * trimming all go through one erase step.
 */
#include "library/grid/ZELImageCache.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

std::shared_ptr<ZELImageCache> ZELImageCache::shareCache() {
    static const std::shared_ptr<ZELImageCache> cache = [] {
        auto made = make();
        std::weak_ptr<ZELImageCache> weak = made;
        made->memoryWarning_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
            ui::ApplicationDidReceiveMemoryWarningNotification, nullptr, [weak](const foundation::Notification&) {
                // The notice is passed on to the main queue because the entries are only touched
                // there.
                foundation::DispatchQueue::mainQueue()->async([weak] {
                    if (auto cache = weak.lock()) cache->removeAllObjects();
                });
            });
        return made;
    }();
    return cache;
}

std::shared_ptr<ZELImageCache> ZELImageCache::make(std::size_t maxEntries, std::int64_t maxBytes) {
    return std::shared_ptr<ZELImageCache>(new ZELImageCache(maxEntries, maxBytes));
}

std::int64_t ZELImageCache::bytesOfImage(const graphics::Image& image) {
    return static_cast<std::int64_t>(image.pixelWidth()) * image.pixelHeight() * 4;
}

graphics::ImagePtr ZELImageCache::cachedImage(const std::string& cacheName) {
    auto it = index_.find(cacheName);
    if (it == index_.end()) return nullptr;
    // Splicing moves the node without copying it, so the iterator held in the index stays valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->image;
}

void ZELImageCache::imageWithPath(const std::string& path, const std::string& cacheName, Completion completion) {
    if (auto image = cachedImage(cacheName)) {
        if (completion) completion(image);
        return;
    }
    auto [it, fresh] = pending_.try_emplace(cacheName);
    if (completion) it->second.waiters.push_back(std::move(completion));
    // A later caller only joins the waiters; the path given by the first one is the path read.
    if (!fresh) return;  // one read per name at a time
    const std::uint64_t token = it->second.token = nextToken_++;
    ++fileReads_;
    const float scale = ui::Screen::mainScreen().scale();
    std::weak_ptr<ZELImageCache> weak = weak_from_this();
    foundation::DispatchQueue::globalQueue(foundation::DispatchQueue::Priority::Default)
        ->async([weak, path, cacheName, token, scale] {
            graphics::ImagePtr image = graphics::Image::fromFile(path, scale);
            foundation::DispatchQueue::mainQueue()->async([weak, cacheName, token, image = std::move(image)] {
                if (auto cache = weak.lock()) cache->finishRead(cacheName, token, image);
            });
        });
}

void ZELImageCache::finishRead(const std::string& name, std::uint64_t token, graphics::ImagePtr image) {
    auto it = pending_.find(name);
    // If a read with token 5 is answered by setImage and the name is then asked for again, the new
    // read holds token 6 and the late result of 5 is ignored.
    if (it == pending_.end() || it->second.token != token) return;  // replaced meanwhile
    // Waiters are taken out and the record is erased before any of them runs, since a completion
    // may ask for the same name again.
    auto waiters = std::move(it->second.waiters);
    pending_.erase(it);
    if (image) store(name, image);
    for (auto& waiter : waiters) waiter(image);
}

void ZELImageCache::setImage(const std::string& cacheName, graphics::ImagePtr image) {
    erase(cacheName);
    if (image) store(cacheName, image);
    if (auto it = pending_.find(cacheName); it != pending_.end()) {
        auto waiters = std::move(it->second.waiters);
        pending_.erase(it);
        for (auto& waiter : waiters) waiter(image);
    }
}

void ZELImageCache::store(const std::string& name, graphics::ImagePtr image) {
    erase(name);
    const std::int64_t bytes = bytesOfImage(*image);
    // The old entry is already gone here, so an image that is too large leaves the name uncached
    // instead of showing its predecessor.
    if (bytes > maxBytes_ || maxEntries_ == 0) return;  // would not fit even alone
    entries_.push_front(Entry{name, std::move(image), bytes});
    index_[name] = entries_.begin();
    bytes_ += bytes;
    trim();
}

void ZELImageCache::erase(const std::string& name) {
    auto it = index_.find(name);
    if (it == index_.end()) return;
    bytes_ -= it->second->bytes;
    entries_.erase(it->second);
    // Erased by iterator, not by name: trim passes a reference to the name inside the entry that
    // was just destroyed.
    index_.erase(it);
}

void ZELImageCache::trim() {
    while (!entries_.empty() && (entries_.size() > maxEntries_ || bytes_ > maxBytes_)) erase(entries_.back().name);
}

void ZELImageCache::removeAllObjects() {
    entries_.clear();
    index_.clear();
    bytes_ = 0;
}

void ZELImageCache::setLimits(std::size_t maxEntries, std::int64_t maxBytes) {
    maxEntries_ = maxEntries;
    maxBytes_ = maxBytes;
    trim();
}
