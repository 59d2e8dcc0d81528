/*
 * Fills a grid cell in two steps: the text and a placeholder at once, then a cover that arrives
 * later on the main queue. Documents get their cover through the image cache, folders through a
 * mosaic composed on a background queue. Both paths carry the generation number current when they
 * were asked for, and a cover is shown only if that number still holds. Preview notices lead back
 * into the same two paths, so a changed document or folder refreshes without being filled again.
 */
#include "library/grid/ZELLibraryThumbItemView.h"

#include <mutex>

#include "app/settings/UserDefaultsKeys.h"
#include "library/grid/ZELFolderMosaic.h"
#include "library/images/ZELLibraryImages.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"

namespace {

const char* const kFolderImage = "images/doc_folder";
const char* const kDocumentImage = "images/pdf";
const char* const kCloudDocumentImage = "images/pdf-icloud";

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

}  // namespace

ZELLibraryThumbItemView::ZELLibraryThumbItemView(graphics::Rect frame) : ZELThumbItemView(frame) {
    if (!imageSelect()->image()) imageSelect()->setImage(ZELLibraryImages::named("images/blue_circle_checkmark"));
}

ZELLibraryThumbItemView::~ZELLibraryThumbItemView() = default;

// Asks for each named image once in the process and drops the result; the gain depends on the
// image being kept by the lookup itself.
void ZELLibraryThumbItemView::preparePlaceholders() {
    static std::once_flag once;
    std::call_once(once, [] {
        foundation::DispatchQueue::globalQueue(foundation::DispatchQueue::Priority::Default)->async([] {
            for (const char* name : {kFolderImage, kDocumentImage, kCloudDocumentImage, "images/blue_circle_checkmark"})
                ZELLibraryImages::named(name);
        });
    });
}

ZELImageCache& ZELLibraryThumbItemView::cache() {
    if (!cache_) cache_ = ZELImageCache::shareCache();
    return *cache_;
}

// An item without a modification date is shown with the present time.
void ZELLibraryThumbItemView::updateLastModifiedText(const ZELEntityFilePtr& file) {
    if (!file) return;
    const auto& date = file->lastModified();
    ZELThumbItemView::updateLastModifiedText(date ? *date : *foundation::Date::now(), file->isDirectory());
}

void ZELLibraryThumbItemView::displayDataForFileObj(const ZELEntityFilePtr& file) {
    if (!file) return;
    updateLastModifiedText(file);
    lblFileName()->setText(file->fileName());
    loadImageForFile(file);
}

void ZELLibraryThumbItemView::displayDataForFolder(const ZELEntityFilePtr& folder) {
    if (!folder) return;
    updateLastModifiedText(folder);
    lblFileName()->setText(folder->fileName());
    lblFileName()->setTextColor(graphics::Color::gray(119 / 255.0f));
    loadImageForFolder(folder);
}

// Common start of both kinds of fill. The generation must rise before the new cover is requested,
// because the request captures it; covers still under way for the previous item then no longer
// match.
void ZELLibraryThumbItemView::startFill(const ZELEntityFilePtr& file, const char* placeholder) {
    file_ = file;
    ++generation_;
    hasCover_ = false;
    setLoadingThumbPath(file->path());
    observePreviews();
    imageThumb()->setImage(ZELLibraryImages::named(placeholder));
}

void ZELLibraryThumbItemView::showCover(std::uint64_t generation, const graphics::ImagePtr& image) {
    // A null image leaves the placeholder, or the cover already shown, in place and hasCover_
    // unchanged.
    if (generation != generation_ || !image) return;
    imageThumb()->setImage(image);
    hasCover_ = true;
}

void ZELLibraryThumbItemView::loadImageForFile(const ZELEntityFilePtr& file) {
    if (!file) return;
    startFill(file, file->isUbiquity() ? kCloudDocumentImage : kDocumentImage);
    loadPreview();
}

// The preview's path serves as both file path and cache key. The notification handler stores new
// previews under the same key, so the two must go on deriving it in the same way.
void ZELLibraryThumbItemView::loadPreview() {
    const std::string preview = ZELManagedDocument::previewPathForFileURL(loadingThumbPath());
    const std::uint64_t generation = generation_;
    std::weak_ptr<ui::View> alive = weak_from_this();
    cache().imageWithPath(preview, preview, [this, alive, generation](graphics::ImagePtr image) {
        // The raw pointer may be used only after the weak one has been locked, as the cell can be
        // destroyed while the file is read.
        if (alive.lock()) showCover(generation, image);
    });
}

// Unlike a fresh fill, this sets no placeholder and leaves hasCover_ alone, so the picture does
// not flicker. A folder keeps its mosaic and only follows the new path.
void ZELLibraryThumbItemView::itemMoved(const ZELEntityFilePtr& file) {
    if (!file) return;
    file_ = file;
    ++generation_;  // what was asked for the old place is dropped
    setLoadingThumbPath(file->path());
    // A cover made before the rename moved with the package; one still being made is told of
    // at the new place.
    if (!file->isDirectory()) loadPreview();
}

graphics::ImagePtr ZELLibraryThumbItemView::imageForFile(const ZELEntityFilePtr& file) {
    if (!file) return nullptr;
    if (file->isDirectory()) return ZELLibraryImages::named(kFolderImage);
    // Reads the preview directly instead of through the cache, because the mosaic calls this on a
    // background queue and the cache belongs to the main thread.
    if (auto preview = ZELManagedDocument::previewImageForFileURL(file->path())) return preview;
    return ZELLibraryImages::named(file->isUbiquity() ? kCloudDocumentImage : kDocumentImage);
}

void ZELLibraryThumbItemView::loadImageForFolder(const ZELEntityFilePtr& folder) {
    if (!folder) return;
    startFill(folder, kFolderImage);
    drawMosaic();
}

// Everything that depends on the view, the screen or the settings is read here on the main thread;
// the background block works on these captured values and touches the cell again only back on the
// main queue.
void ZELLibraryThumbItemView::drawMosaic() {
    const std::string path = loadingThumbPath();
    const std::uint64_t generation = generation_;
    const int sortOrder =
        static_cast<int>(foundation::UserDefaults::standardUserDefaults().integerForKey(settings::kZELLastSortingOption));
    const graphics::Size size = imageThumb()->bounds().size;
    const float scale = ui::Screen::mainScreen().scale();
    const bool pad = isPad();
    std::weak_ptr<ui::View> alive = weak_from_this();
    foundation::DispatchQueue::globalQueue(foundation::DispatchQueue::Priority::Default)
        ->async([this, alive, generation, path, sortOrder, size, scale, pad] {
            std::vector<graphics::ImagePtr> images;
            // Without a manager or a listing the list stays empty, and the cover is the plain
            // folder image.
            if (auto manager = ZELFileManager::defaultManager())
                if (auto items = manager->listFiles(path, sortOrder))
                    for (std::size_t i = 0; i < items->size() && i < 9; ++i) images.push_back(imageForFile((*items)[i]));
            auto mosaic = ZELFolderMosaic::draw(ZELLibraryImages::named(kFolderImage), images, size, scale, pad);
            foundation::DispatchQueue::mainQueue()->async([this, alive, generation, mosaic] {
                if (alive.lock()) showCover(generation, mosaic);
            });
        });
}

// One observer for the process puts each new preview into the shared cache, decoded once,
// before the cells' own observers (registered later) look it up on the main queue.
static void installPreviewReplacement() {
    // A function-local static, so the observer is registered on the first call only and stays for
    // the life of the process, however many cells call this.
    static const foundation::NotificationToken token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELManagedDocument::kDidUpdatePreviewNotification, nullptr, [](const foundation::Notification& note) {
            auto info = note.userInfo();
            auto path = info ? info->objectForKeyAs<foundation::String>("path") : nullptr;
            auto data = info ? info->objectForKeyAs<foundation::Data>("image") : nullptr;
            if (!path) return;
            // Decoding is done before the hop, which leaves the main queue only the storing. Data
            // that is absent gives a null image, and that drops the cached entry.
            graphics::ImagePtr image =
                data ? graphics::Image::fromData(data->bytes(), ui::Screen::mainScreen().scale()) : nullptr;
            const std::string preview = ZELManagedDocument::previewPathForFileURL(path->value());
            foundation::DispatchQueue::mainQueue()->async([preview, image] {
                // No image: the file changed; the next request reads it again.
                ZELImageCache::shareCache()->setImage(preview, image);
            });
        });
    (void)token;
}

void ZELLibraryThumbItemView::observePreviews() {
    // Cells are reused for many items, so the observer is registered on the first fill only; which
    // item a notice concerns is decided when it arrives.
    if (observingPreviews_) return;
    observingPreviews_ = true;
    installPreviewReplacement();
    std::weak_ptr<ui::View> alive = weak_from_this();
    previewObservation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELManagedDocument::kDidUpdatePreviewNotification, nullptr,
        [this, alive](const foundation::Notification& note) {
            auto info = note.userInfo();
            auto path = info ? info->objectForKeyAs<foundation::String>("path") : nullptr;
            if (!path) return;
            foundation::DispatchQueue::mainQueue()->async([this, alive, package = path->value()] {
                if (alive.lock()) previewDidChange(package);
            });
        });
}

void ZELLibraryThumbItemView::previewDidChange(const std::string& package) {
    if (!file_) return;
    // A document cell compares the whole path. Loading again keeps the generation, so the present
    // cover stays up until the new one replaces it.
    if (!file_->isDirectory()) {
        if (package == loadingThumbPath()) loadPreview();
        return;
    }
    // Only direct children count: a notice for "/Docs/Work/A.pdf" redraws the cell of "/Docs/Work"
    // but not that of "/Docs". While a redraw is due, further notices are absorbed by it.
    if (ZELLibraryPath::deletingLastPathComponent(package) != loadingThumbPath() || mosaicDue_) return;
    // Drawn in a later turn, once for the notices already on their way; the mosaic shown stays
    // until the new one comes.
    mosaicDue_ = true;
    std::weak_ptr<ui::View> alive = weak_from_this();
    foundation::DispatchQueue::mainQueue()->async([this, alive] {
        if (!alive.lock()) return;
        // Cleared before the check below, so a cell that meanwhile shows a document can still
        // schedule a redraw when it next holds a folder.
        mosaicDue_ = false;
        if (!file_ || !file_->isDirectory()) return;
        // A mosaic still being drawn from the older previews no longer matches and cannot replace
        // the newer one.
        ++generation_;
        drawMosaic();
    });
}
