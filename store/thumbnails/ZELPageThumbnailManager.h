#pragma once
// The page thumbnails of one open document, kept as PNG files in a cache folder: answers
// requests for them and walks the document to make the missing ones, starting at a page and
// spreading outward (s, s+1, s-1, s+2, ...).
//
// Cache folder: the document's alternative thumbnail path + "/PageThumbs"; without one, a folder
// of its own under Library/Caches named after the PDF's path. A thumbnail is
// "Page_<position>_<w>x<h>[@2x].tmb" (no "@2x" at screen scale 1).
//
// Threading: every call on the main thread; images are made on the shared operation queue at
// low priority, one at a time; cached files are read on a global queue; every completion and
// notification arrives on the main thread. Made with make(); work queued for a destroyed or
// stopped manager does nothing.
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class ZELPDFDocument;

// An image as a value, for the user info of kCreateNotification ("image").
class ZELImageValue final : public foundation::Object {
public:
    explicit ZELImageValue(graphics::ImagePtr image) : image_(std::move(image)) {}
    const graphics::ImagePtr& image() const { return image_; }
    const char* className() const override { return "UIImage"; }

private:
    graphics::ImagePtr image_;
};

// The page at a position with its annotations, its width fitted into `size`, at the screen's
// scale; nullptr for a position without a page. Safe on the shared operation queue.
graphics::ImagePtr ZELThumbnailImageOfPage(ZELPDFDocument& document, int pageNo, graphics::Size size);

class ZELPageThumbnailManager : public std::enable_shared_from_this<ZELPageThumbnailManager> {
public:
    static constexpr const char* kCreateNotification = "ZELPageThumbnailCreateNotification";
    static constexpr const char* kDidClearedNotification = "ZELPageThumbnailDidCleared";
    using Completion = std::function<void(graphics::ImagePtr)>;

    static std::shared_ptr<ZELPageThumbnailManager> make(std::shared_ptr<ZELPDFDocument> document);
    // How the queued jobs draw a picture: ZELThumbnailImageOfPage, unless a test put another
    // maker in its place (one that draws slowly); null puts it back. Any thread.
    using ImageMaker = std::function<graphics::ImagePtr(ZELPDFDocument&, int pageNo, graphics::Size size)>;
    static void setImageMakerForTesting(ImageMaker maker);
    ~ZELPageThumbnailManager();
    ZELPageThumbnailManager(const ZELPageThumbnailManager&) = delete;
    ZELPageThumbnailManager& operator=(const ZELPageThumbnailManager&) = delete;

    // 77 x 100 on a phone, 158 x 205 otherwise.
    graphics::Size thumbSize() const { return thumbSize_; }
    void setThumbSize(graphics::Size size) { thumbSize_ = size; }
    int expectedThumbCount() const;

    // The cache folder, made when missing.
    std::string cachePath() const;
    std::string cacheNameWithPageNo(int pageNo, graphics::Size size) const;
    std::string cacheImagePathForPageNo(int pageNo, graphics::Size size) const;
    static std::string keyFromPageNo(int pageNo, graphics::Size size);
    // A file that starts as PNG data is there.
    bool thumbnailExistForPage(int pageNo, graphics::Size size) const;

    // The thumbnail, from its file or made on the operation queue and written. A request for a
    // thumbnail already being made waits for it: every block gets the image (null when none
    // could be made). A file that does not read as PNG is made again. A picture whose position
    // took another page meanwhile (pages deleted, inserted or moved) is neither written nor
    // handed over: the position's page now is read or made instead.
    void generateThumbnailForPage(int pageNo, graphics::Size size, Completion complete);
    // The page at the position was edited: its file goes, and a picture of it drawn or read
    // before is neither written nor handed over (its requests are made again).
    void removeThumbCacheForPage(int pageNo, graphics::Size size);
    // Deletes the cache folder and posts kDidClearedNotification; the same for every picture.
    void removeAllThumbCache();

    // A position whose picture could not be made (its page draws past the bound): the walk goes
    // on without it, and it is made again when the strip shows the position again (retryGivenUp).
    bool isGivenUp(int pageNo) const { return givenUp_.count(pageNo) != 0; }
    // Makes a position's picture given up once more, off the main thread as the walk does;
    // kCreateNotification tells the outcome. Nothing for a position not given up.
    void retryGivenUp(int pageNo);

    // The walk. A pass over the pages is for one screen's scale: at another (the window
    // resized), the walk starts over from the current position.
    void start();
    void stop();
    // A walk on (started, not stopped) whose pass has ended looks at the pages once more, as
    // after a change of the screen's scale; nothing for a walk stopped or under way.
    void walkAgain();
    // The viewer's page: the walk spreads from it at its next step.
    void updateCurrentPosition(int position);
    void restartFromCurrentPositon();
    bool isWalkRunning() const;
    int currentPosition() const { return currentPosition_; }

private:
    struct Core;
    explicit ZELPageThumbnailManager(std::shared_ptr<ZELPDFDocument> document);

    void checkForThumbnail();
    void generateThumbnailOrSkip(int pageNo);
    void handleThumbDone(const graphics::ImagePtr& image, int pageNo);
    // Posts kCreateNotification for the position's picture, or for none made.
    void announce(const graphics::ImagePtr& image, int pageNo);
    // The next position of the walk's offsets; advances the offset.
    int nextPosition();
    void make(int pageNo, graphics::Size size, Completion complete);

    std::shared_ptr<Core> core_;
    graphics::Size thumbSize_;
    int startPosition_ = 0;
    int currentOffset_ = 0;
    int currentPosition_ = 0;
    int currentThumbPosition_ = 0;
    // The screen's scale the walk's pass is for: the files' names carry it.
    float walkScale_ = 0;
    bool shouldContinue_ = false;
    std::set<int> givenUp_;
};
