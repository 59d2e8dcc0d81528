#pragma once
// The library's side of a grid cell: a `ZELThumbItemView` filled from a library item. A
// document shows its preview ("preview.jpg") through the shared image cache, a folder a mosaic
// of its first nine items drawn off the main thread; both start from the placeholder. Every
// fill starts a new generation, so an image meant for an earlier fill (a reused cell) is
// dropped when it arrives. A new preview of the document shown replaces the cover, and one of
// a document directly in the folder shown draws the folder's mosaic again (notices coming
// together draw it once). Main thread only.
#include <cstdint>
#include <memory>

#include "components/thumbitem/ZELThumbItemView.h"
#include "library/grid/ZELImageCache.h"
#include "platform/foundation/NotificationToken.h"
#include "store/files/ZELEntityFile.h"

class ZELLibraryThumbItemView : public ZELThumbItemView {
public:
    explicit ZELLibraryThumbItemView(graphics::Rect frame);
    ~ZELLibraryThumbItemView() override;

    // Reads or draws the placeholders and the check mark once, off the main thread, so that the
    // first screen of cells does not wait for them. Any thread.
    static void preparePlaceholders();

    void displayDataForFileObj(const ZELEntityFilePtr& file);
    void displayDataForFolder(const ZELEntityFilePtr& folder);
    void updateLastModifiedText(const ZELEntityFilePtr& file);
    void loadImageForFile(const ZELEntityFilePtr& file);
    void loadImageForFolder(const ZELEntityFilePtr& folder);
    // The item shown was renamed: the record holds its new path. The cell follows it, keeping
    // its picture until the cover at the new place is read or made.
    void itemMoved(const ZELEntityFilePtr& file);
    // One item's small image for a mosaic: a folder's image, a document's preview or its
    // placeholder. Any thread.
    static graphics::ImagePtr imageForFile(const ZELEntityFilePtr& file);

    const ZELEntityFilePtr& file() const { return file_; }
    // Where previews come from; the shared cache unless set (tests).
    void setImageCache(std::shared_ptr<ZELImageCache> cache) { cache_ = std::move(cache); }
    // True once the cover of the current fill (preview or mosaic) is shown.
    bool hasCover() const { return hasCover_; }

private:
    void startFill(const ZELEntityFilePtr& file, const char* placeholder);
    void showCover(std::uint64_t generation, const graphics::ImagePtr& image);
    // The cover of the current fill: the document's preview, read through the cache.
    void loadPreview();
    // The folder's mosaic of the current fill, drawn off the main thread.
    void drawMosaic();
    void previewDidChange(const std::string& package);
    void observePreviews();
    ZELImageCache& cache();

    ZELEntityFilePtr file_;
    std::shared_ptr<ZELImageCache> cache_;
    std::uint64_t generation_ = 0;
    bool hasCover_ = false;
    bool observingPreviews_ = false;
    bool mosaicDue_ = false;
    foundation::NotificationToken previewObservation_;
};
