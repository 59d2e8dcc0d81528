/*
 * Draws page pictures, keeps them as PNG files in a cache folder and hands them to callers on the
 * main queue. A request reads the cached file or goes through make(), which queues one
 * low-priority drawing for all blocks waiting on the same key. Page IDs and generations, taken
 * when the work starts, are compared again before a picture is written or handed over. start()
 * also runs a walk that fills the cache outwards from the current position, one page at a time:
 * each finished drawing calls checkForThumbnail() for the next. Queued blocks share the Core, so
 * they can outlive the manager.
 */
#include "store/thumbnails/ZELPageThumbnailManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "library/filehelper/ZELFileHelper.h"
#include "PDFEngines/geometry/ZELTileImage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"

namespace {

constexpr unsigned char kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Looks only at the first eight bytes, without decoding. A missing, empty or shorter file answers
// false, so the walk draws that page again.
bool startsAsPNG(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[8];
    const bool png = ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
                     std::memcmp(head, kPNGSignature, sizeof head) == 0;
    ::close(fd);
    return png;
}

// A stable folder name for a PDF path (FNV-1a, 64 bits).
std::string hashedName(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    // Sixteen hexadecimal digits and the closing zero.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

graphics::ImagePtr ZELThumbnailImageOfPage(ZELPDFDocument& document, int pageNo, graphics::Size size) {
    auto tile = document.newImageForThumbnailOfPageNumber(pageNo, size);
    return tile ? tile->image() : nullptr;
}

namespace {

std::mutex imageMakerMutex;
std::shared_ptr<const ZELPageThumbnailManager::ImageMaker> imageMaker;

graphics::ImagePtr makeImage(ZELPDFDocument& document, int pageNo, graphics::Size size) {
    // The pointer is copied under the lock and called outside it, so a slow drawing does not block
    // the setter, and a maker replaced meanwhile lives until its call returns.
    std::shared_ptr<const ZELPageThumbnailManager::ImageMaker> maker;
    {
        std::lock_guard lock(imageMakerMutex);
        maker = imageMaker;
    }
    return maker ? (*maker)(document, pageNo, size) : ZELThumbnailImageOfPage(document, pageNo, size);
}

}  // namespace

void ZELPageThumbnailManager::setImageMakerForTesting(ImageMaker maker) {
    std::lock_guard lock(imageMakerMutex);
    // An empty maker brings back the normal drawing through ZELThumbnailImageOfPage.
    imageMaker = maker ? std::make_shared<const ImageMaker>(std::move(maker)) : nullptr;
}

// The state queued drawings need, owned jointly by the manager and the blocks. The mutex guards
// pending, generations and cleared, and also covers writing and removing cache files, so that a
// check of the generation and the file work after it are one step.
struct ZELPageThumbnailManager::Core {
    std::shared_ptr<ZELPDFDocument> document;
    std::string cachePath;
    std::string package;  // the package holding cachePath, when it is inside one
    std::atomic<bool> cancelled = false;
    // True from the walk's first step until it runs out of pages or is stopped; start() and
    // walkAgain() read it so that two walks do not run side by side.
    std::atomic<bool> walkRunning = false;
    std::mutex mutex;
    std::map<std::string, std::vector<Completion>> pending;  // drawing → the blocks waiting on it
    // Bumped by every removal of a position's picture (an edit of its page): a picture drawn or
    // read under an older one is neither written nor handed over.
    std::map<int, unsigned> generations;
    // Raised when the whole cache is removed. It is added to each page's own count, so one step
    // outdates the pictures of all pages: with cleared at 2 and a page count of 1 the generation
    // is 3, and a further clearing makes it 4.
    unsigned cleared = 0;

    bool cacheIsOwn() const;
    unsigned generation(int pageNo) {
        std::lock_guard lock(mutex);
        return generationLocked(pageNo);
    }
    // The caller holds the mutex, which is not recursive; generation() is the form for callers
    // that do not.
    unsigned generationLocked(int pageNo) const {
        const auto found = generations.find(pageNo);
        return cleared + (found == generations.end() ? 0 : found->second);
    }

    // Every block waiting on the key, taken off the list.
    std::vector<Completion> takeWaiting(const std::string& key) {
        std::lock_guard lock(mutex);
        auto it = pending.find(key);
        if (it == pending.end()) return {};
        // Once the key is erased, the next request for it queues a new drawing instead of joining
        // this one.
        auto blocks = std::move(it->second);
        pending.erase(it);
        return blocks;
    }
};

std::shared_ptr<ZELPageThumbnailManager> ZELPageThumbnailManager::make(std::shared_ptr<ZELPDFDocument> document) {
    if (!document) return nullptr;
    return std::shared_ptr<ZELPageThumbnailManager>(new ZELPageThumbnailManager(std::move(document)));
}

ZELPageThumbnailManager::ZELPageThumbnailManager(std::shared_ptr<ZELPDFDocument> document)
    : core_(std::make_shared<Core>()) {
    const bool phone = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone;
    // The size the walk draws at; other requests bring their own.
    thumbSize_ = phone ? graphics::Size{77, 100} : graphics::Size{158, 205};
    const std::string& alternative = document->alternativeThumbnailPath();
    // Without an alternative folder the pictures go to the caches directory, under a name hashed
    // from the PDF's path so that documents do not share a folder. Otherwise they lie inside the
    // alternative folder.
    core_->cachePath = alternative.empty()
                           ? foundation::cachesDirectory() + "/PageThumbs/" + hashedName(document->filePath())
                           : alternative + "/PageThumbs";
    // The package is the parent of the alternative folder: "/docs/A/thumbs" gives "/docs/A".
    if (!alternative.empty()) core_->package = alternative.substr(0, alternative.rfind('/'));
    core_->document = std::move(document);
    ZELFileHelper::createIfNeededDirectory(core_->cachePath);
}

// A package comes from another device: its thumbnail folders may be links to anywhere, and
// nothing is written or removed through one.
bool ZELPageThumbnailManager::Core::cacheIsOwn() const {
    return package.empty() || foundation::isDirectoryBelowWithoutLinks(package, cachePath);
}

// Drawings still queued give up when they start, and one already running skips its file if it has
// not yet reached the write. The Core stays until the last block lets go of it.
ZELPageThumbnailManager::~ZELPageThumbnailManager() { core_->cancelled = true; }

bool ZELPageThumbnailManager::isWalkRunning() const { return core_->walkRunning; }

int ZELPageThumbnailManager::expectedThumbCount() const { return core_->document->pageCount(); }

std::string ZELPageThumbnailManager::cachePath() const {
    // The folder may be gone after removeAllThumbCache(), so it is made again before the path is
    // handed out.
    ZELFileHelper::createIfNeededDirectory(core_->cachePath);
    return core_->cachePath;
}

std::string ZELPageThumbnailManager::cacheNameWithPageNo(int pageNo, graphics::Size size) const {
    char name[96];
    std::snprintf(name, sizeof name, "Page_%d_%.0fx%.0f%s.tmb", pageNo, static_cast<double>(size.width),
                  static_cast<double>(size.height), ui::Screen::mainScreen().scale() == 1.0f ? "" : "@2x");
    return name;
}

std::string ZELPageThumbnailManager::cacheImagePathForPageNo(int pageNo, graphics::Size size) const {
    return core_->cachePath + "/" + cacheNameWithPageNo(pageNo, size);
}

std::string ZELPageThumbnailManager::keyFromPageNo(int pageNo, graphics::Size size) {
    char key[64];
    std::snprintf(key, sizeof key, "%d-%.0fx%.0f", pageNo, static_cast<double>(size.width),
                  static_cast<double>(size.height));
    return key;
}

bool ZELPageThumbnailManager::thumbnailExistForPage(int pageNo, graphics::Size size) const {
    return startsAsPNG(cacheImagePathForPageNo(pageNo, size));
}

// Pictures are asked for by position, but a position changes its page when pages are deleted,
// inserted or moved: a picture read or made for one page is handed over only while its position
// still holds that page, and asked for again otherwise.
void ZELPageThumbnailManager::generateThumbnailForPage(int pageNo, graphics::Size size, Completion complete) {
    const std::string path = cacheImagePathForPageNo(pageNo, size);
    // Only existence is tested here; a file that cannot be decoded is found out after the read and
    // drawn again.
    if (!foundation::fileExistsAtPath(path)) {
        make(pageNo, size, std::move(complete));
        return;
    }
    // Scale, page ID and generation are taken before the read is queued, so that a change during
    // the read shows up as a difference afterwards.
    const float scale = ui::Screen::mainScreen().scale();
    const std::string pageID = core_->document->pageIDForPageNo(pageNo);
    const unsigned generation = core_->generation(pageNo);
    std::weak_ptr<ZELPageThumbnailManager> weak = weak_from_this();
    foundation::DispatchQueue::globalQueue()->async(
        [weak, path, scale, pageNo, size, pageID, generation, complete = std::move(complete)] {
            auto bytes = foundation::contentsOfFileAtPath(path);
            auto image = bytes ? graphics::Image::fromPNGData(*bytes, scale) : nullptr;
            foundation::DispatchQueue::mainQueue()->async([weak, image, pageNo, size, pageID, generation, complete] {
                auto self = weak.lock();
                // Staleness is tested before the image. If the page at position 4 is deleted
                // during the read, position 4 holds another page, the IDs differ, and the request
                // starts over even though the file was read well.
                if (self && (self->core_->document->pageIDForPageNo(pageNo) != pageID ||
                             self->core_->generation(pageNo) != generation))
                    self->generateThumbnailForPage(pageNo, size, complete);  // another page there now, or edited
                else if (image && complete)
                    complete(image);
                else if (!image && self)
                    self->make(pageNo, size, complete);  // unreadable: made again
            });
        });
}

void ZELPageThumbnailManager::make(int pageNo, graphics::Size size, Completion complete) {
    unsigned generation = 0;
    std::string key;
    {
        std::lock_guard lock(core_->mutex);
        // A request after an edit of the page never waits for a drawing begun before it.
        generation = core_->generationLocked(pageNo);
        // The generation is part of the key: "3-158x205#0" and, after an edit of that page,
        // "3-158x205#1" are separate drawings with separate waiting lists.
        key = keyFromPageNo(pageNo, size) + "#" + std::to_string(generation);
        // The entry is made even without a completion block, since its presence is what marks the
        // drawing as queued.
        auto [it, first] = core_->pending.try_emplace(key);
        if (complete) it->second.push_back(std::move(complete));
        if (!first) return;  // already queued: this block waits for that image
    }
    const std::string path = cacheImagePathForPageNo(pageNo, size);
    std::weak_ptr<ZELPageThumbnailManager> weak = weak_from_this();
    // The Core is held strongly and the manager weakly, so a waiting drawing does not keep the
    // manager alive.
    ZELOperationQueue::queueLowPriorityBlock([weak, core = core_, key, path, pageNo, size, generation] {
        if (core->cancelled) {
            // The waiting blocks are dropped without being called.
            core->takeWaiting(key);
            core->walkRunning = false;
            return;
        }
        // The page the picture is made of: the position's page as the drawing starts.
        const std::string pageID = core->document->pageIDForPageNo(pageNo);
        // Drawing and PNG encoding happen outside the lock, which the main thread needs for new
        // requests and removals.
        graphics::ImagePtr image = makeImage(*core->document, pageNo, size);
        if (image) {
            const auto png = image->pngData();
            // Under the lock the removals take, so a file they removed is not written back after them.
            std::lock_guard lock(core->mutex);
            // The file is written only if the position still holds the page that was drawn,
            // nothing was removed since the request, and the folder is the package's own.
            if (!core->cancelled && core->document->pageIDForPageNo(pageNo) == pageID &&
                core->generationLocked(pageNo) == generation &&
                ZELFileHelper::createIfNeededDirectory(core->cachePath) && core->cacheIsOwn()) {
                foundation::removeItemAtPath(path);
                // Not flushed: a thumbnail lost to a crash is simply made again.
                foundation::writeFileAtomically(path, png, false);
            }
        }
        foundation::DispatchQueue::mainQueue()->async([weak, core, key, image, pageNo, size, pageID, generation] {
            // The blocks still waiting on the key, taken on the main thread, where pages are deleted,
            // moved and edited: a picture of a page no longer at its position, or of the page before
            // an edit, is made again for the page there now.
            auto waiting = core->takeWaiting(key);
            // Compared again here, because the page may have changed between the write and this
            // block's turn on the main queue.
            const bool stale =
                core->document->pageIDForPageNo(pageNo) != pageID || core->generation(pageNo) != generation;
            auto self = stale && !core->cancelled ? weak.lock() : nullptr;
            for (auto& block : waiting) {
                // Each block goes back through make(): the first queues the new drawing and the
                // others join it under the same new key. Without a manager, or once cancelled,
                // they get null in place of a stale picture.
                if (self) self->make(pageNo, size, std::move(block));
                else block(stale ? nullptr : image);
            }
        });
    });
}

void ZELPageThumbnailManager::removeThumbCacheForPage(int pageNo, graphics::Size size) {
    givenUp_.erase(pageNo);
    std::lock_guard lock(core_->mutex);
    // Count and file change under one lock. A drawing either wrote before this, and its file is
    // removed here, or it finds the new generation and does not write. The count covers the page
    // at all sizes, while only the file of the given size is removed.
    ++core_->generations[pageNo];
    if (core_->cacheIsOwn()) foundation::removeItemAtPath(cacheImagePathForPageNo(pageNo, size));
}

void ZELPageThumbnailManager::removeAllThumbCache() {
    givenUp_.clear();
    {
        std::lock_guard lock(core_->mutex);
        ++core_->cleared;
        if (core_->cacheIsOwn()) foundation::removeItemAtPath(cachePath());
    }
    // Posted after the lock is released, so an observer may ask for pictures at once without
    // blocking on the mutex.
    foundation::NotificationCenter::defaultCenter().postNotificationName(kDidClearedNotification, this);
}

void ZELPageThumbnailManager::start() {
    core_->cancelled = false;
    shouldContinue_ = true;
    // After a quick stop and start the old walk may still wait for its drawing; with the flags set
    // again its completion carries on, so a second walk is not begun.
    if (!core_->walkRunning) checkForThumbnail();
}

void ZELPageThumbnailManager::stop() {
    // Queued drawings see cancelled, and the walk sees shouldContinue_ at its next step. A drawing
    // in progress is not interrupted.
    core_->cancelled = true;
    shouldContinue_ = false;
}

void ZELPageThumbnailManager::walkAgain() {
    if (shouldContinue_ && !core_->cancelled && !core_->walkRunning) checkForThumbnail();
}

void ZELPageThumbnailManager::updateCurrentPosition(int position) {
    currentPosition_ = position;
    // The walk compares this with its start at each step, so a running walk moves to the new
    // position after the drawing in hand.
    currentThumbPosition_ = position;
}

void ZELPageThumbnailManager::restartFromCurrentPositon() {
    startPosition_ = currentPosition_;
    currentOffset_ = 0;
    start();
}

// Steps alternately to both sides of the start with offsets 0, 1, -1, 2, -2, 3. From start 5 the
// positions are 5, 6, 4, 7, 3, 8. The result may lie outside the document; the caller checks it.
int ZELPageThumbnailManager::nextPosition() {
    const int position = startPosition_ + currentOffset_;
    currentOffset_ = currentOffset_ >= 1 ? -currentOffset_ : (currentOffset_ == 0 ? 1 : 1 - currentOffset_);
    return position;
}

void ZELPageThumbnailManager::checkForThumbnail() {
    // Cached pages are skipped in this loop rather than by recursion.
    for (;;) {
        if (!shouldContinue_) {
            core_->walkRunning = false;
            return;
        }
        core_->walkRunning = true;
        const float scale = ui::Screen::mainScreen().scale();
        // A changed scale starts the walk over as well, because the cached files are looked up
        // under names that depend on it.
        if (startPosition_ != currentThumbPosition_ || scale != walkScale_) {
            startPosition_ = currentThumbPosition_;
            currentOffset_ = 0;
            walkScale_ = scale;
        }
        const int count = expectedThumbCount();
        int position = nextPosition();
        // One position out of range means only that this side is used up, so the other side is
        // tried; two in a row end the walk. With 5 pages and start 1 it visits 1, 2, 0, 3, skips
        // -1, visits 4, then ends on -2 and 5. An empty document ends at once.
        if (position < 0 || position >= count) position = nextPosition();
        if (position < 0 || position >= count) {
            core_->walkRunning = false;
            return;
        }
        currentPosition_ = position;
        if (!thumbnailExistForPage(position, thumbSize_)) {
            // Leaves the loop here; the drawing's completion calls checkForThumbnail() again.
            generateThumbnailOrSkip(position);
            return;
        }
    }
}

void ZELPageThumbnailManager::generateThumbnailOrSkip(int pageNo) {
    std::weak_ptr<ZELPageThumbnailManager> weak = weak_from_this();
    // Goes straight to make(), as the check before it found no usable PNG. A page that gives no
    // picture still reaches handleThumbDone(), so it does not hold up the walk.
    make(pageNo, thumbSize_, [weak, pageNo](graphics::ImagePtr image) {
        auto self = weak.lock();
        if (!self) return;
        if (!self->core_->cancelled && self->shouldContinue_)
            self->handleThumbDone(image, pageNo);
        else
            self->core_->walkRunning = false;
    });
}

void ZELPageThumbnailManager::handleThumbDone(const graphics::ImagePtr& image, int pageNo) {
    // The next page is queued first, so its drawing does not wait for what observers do with this
    // one.
    checkForThumbnail();
    announce(image, pageNo);
}

void ZELPageThumbnailManager::retryGivenUp(int pageNo) {
    // Only a page that failed before is tried, and taking it off the set first makes a second call
    // do nothing until the answer is in. announce() puts it back if it fails again. The walk is
    // not moved on from here.
    if (!givenUp_.erase(pageNo)) return;
    std::weak_ptr<ZELPageThumbnailManager> weak = weak_from_this();
    make(pageNo, thumbSize_, [weak, pageNo](graphics::ImagePtr image) {
        if (auto self = weak.lock(); self && !self->core_->cancelled) self->announce(image, pageNo);
    });
}

// Records the outcome in givenUp_ and posts it. A notification without "image" tells observers
// that the page gave no picture.
void ZELPageThumbnailManager::announce(const graphics::ImagePtr& image, int pageNo) {
    if (image) givenUp_.erase(pageNo);
    else givenUp_.insert(pageNo);
    auto info = foundation::Dictionary::make({{"page", foundation::Number::numberWithInt(pageNo)}});
    if (image) info->setObject(std::make_shared<ZELImageValue>(image), "image");
    foundation::NotificationCenter::defaultCenter().postNotificationName(kCreateNotification, this, info);
}
