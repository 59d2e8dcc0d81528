#pragma once
// The content of one grid cell: in the library layout a thumbnail with its shadow, the item's
// name, its date and the check mark of selection mode; in the page-management layout a page
// image, a page-number badge and a spinner over a dark cover while the image is made. A tap on
// the name asks to rename, anywhere else selects. Main thread only.
#include <memory>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/GestureRecognizerDelegate.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

class ZELThumbItemView;

class ZELThumbItemViewDelegate {
public:
    virtual ~ZELThumbItemViewDelegate() = default;
    virtual void thumbItemViewOnRename(ZELThumbItemView&, int /*index*/) {}
    virtual void thumbItemViewOnSelect(ZELThumbItemView&, int /*index*/) {}
};

// The date as the library shows it, by its distance from `now` in the local time zone:
// "h:mm a" today, "EEE h:mm a" within the last 7 days, "MMM d h:mm a" earlier this year,
// "MMM d, yyyy h:mm a" before.
std::string ZELThumbItemDateText(const foundation::Date& date, const foundation::Date& now);
// Makes the locale's date data ready on a worker, so that the first cells' dates on the main
// thread do not load it. Once per process.
void ZELPrepareThumbItemDateTexts();

class ZELThumbItemView : public ui::View, public ui::GestureRecognizerDelegate {
public:
    explicit ZELThumbItemView(graphics::Rect frame);

    ui::ImageView* imageThumb() const { return imageThumb_.get(); }
    ui::Label* lblFileName() const { return lblFileName_.get(); }
    ui::Label* lblLastModified() const { return lblLastModified_.get(); }
    ui::ImageView* imageSelect() const { return imageSelect_.get(); }
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);
    int index() const { return index_; }
    void setIndex(int index) { index_ = index; }
    void setDelegate(ZELThumbItemViewDelegate* delegate) { delegate_ = delegate; }
    const std::string& loadingThumbPath() const { return loadingThumbPath_; }
    void setLoadingThumbPath(std::string path) { loadingThumbPath_ = std::move(path); }

    // Loads the library layout's fonts at the screen's scale ahead of the first cells: the
    // font files on a worker, then each font on the main thread (whose fonts are its own) in a
    // turn of its own. Once per process; main thread.
    static void prepareFonts();

    // The date text, and the name in grey for a folder or orange for a document.
    void updateLastModifiedText(const foundation::Date& date, bool isFolder);

    // Page management.
    void pageManagementLayoutForPageIndexLableWithSize(graphics::Size size);
    void showActivityIndicator();
    void hideActivityIndicator();
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }

    void layoutSubviews() override;
    // The cell's tap goes together with the grid's own.
    bool gestureRecognizerShouldRecognizeSimultaneously(ui::GestureRecognizer&, ui::GestureRecognizer&) override {
        return true;
    }

private:
    void tapped(graphics::Point point);
    static graphics::Font nameFont();
    static graphics::Font dateFont();

    std::shared_ptr<ui::ImageView> imageThumb_;
    std::shared_ptr<ui::Label> lblFileName_;
    std::shared_ptr<ui::Label> lblLastModified_;
    std::shared_ptr<ui::ImageView> imageSelect_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::View> dimView_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
    std::string loadingThumbPath_;
    bool isSelected_ = false;
    int index_ = 0;
    ZELThumbItemViewDelegate* delegate_ = nullptr;  // not owned
};
