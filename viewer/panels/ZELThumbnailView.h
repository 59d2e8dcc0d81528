#pragma once
// One page thumbnail of the thumbnails strip: the cached picture with its shadow, the page
// number label and a spinner while the picture loads, or the placeholder (a grey sheet) for a
// page whose picture could not be made. The picture file is read on a global
// queue, one read per view at a time; a picture that arrives for a path the view no longer
// shows is dropped.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class ZELThumbnailView;

class ZELThumbnailViewDelegate {
public:
    virtual ~ZELThumbnailViewDelegate() = default;
    virtual void thumbTapped(int position, ZELThumbnailView& view) = 0;
};

// Red 0, green 0.5, blue 1, alpha 0.3: the selected thumbnail's background.
graphics::Color ZELThumbnailSelectionColor();

class ZELThumbnailView : public ui::View {
public:
    ZELThumbnailView(graphics::Rect frame, int position);

    // The soft drop shadow under a page picture.
    static void applyShadow(ui::Layer& layer);

    int position() const { return position_; }
    void setPosition(int position) { position_ = position; }
    const std::optional<int>& pageNumber() const { return pageNumber_; }
    void setPageNumber(std::optional<int> page);
    const std::string& thumbnailImagePath() const { return thumbnailImagePath_; }
    // A new path drops the picture and reads the file in the background.
    void setThumbnailImagePath(const std::string& path);
    // Drops the picture and reads the file again (after the cache was emptied); a read in flight
    // is ignored when it comes back.
    void reloadThumbnailImage();
    const graphics::ImagePtr& thumbnailImage() const { return thumbnailImage_; }
    void setThumbnailImage(graphics::ImagePtr image);
    void reloadImage(graphics::ImagePtr image) { setThumbnailImage(std::move(image)); }
    // No picture can be had for now: the placeholder in place of the spinner, until a new path,
    // a reload or a picture.
    void showPlaceholder();
    bool showsPlaceholder() const { return placeholder_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setDelegate(ZELThumbnailViewDelegate* delegate) { delegate_ = delegate; }

    ui::ImageView* imageView() const { return thumbnailView_.get(); }
    ui::Label* pageNumberLabel() const { return pageNumberLabel_.get(); }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }

    void layoutSubviews() override;
    void touchesBegan(const ui::TouchList& touches, const ui::Event& event) override;

private:
    int position_;
    std::optional<int> pageNumber_;
    std::string thumbnailImagePath_;
    graphics::ImagePtr thumbnailImage_;
    bool selected_ = false;
    bool placeholder_ = false;
    std::shared_ptr<ui::ImageView> thumbnailView_;
    std::shared_ptr<ui::Label> pageNumberLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    ZELThumbnailViewDelegate* delegate_ = nullptr;  // not owned
    // The file read in flight, if any; set false once its picture is no longer wanted.
    std::shared_ptr<std::atomic<bool>> readWanted_;

    void readThumbnailImage();
};
