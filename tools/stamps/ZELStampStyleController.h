#pragma once
// The stamp picker: two tabs, "Standard" with previews of the 21 named stamps (drawn by the
// stamp drawer) and "Custom" with the PNG and JPEG files of the library's "stamps" folder, where
// images are added (from the photo library) and deleted. Custom images are decoded off the main
// thread, the cells filled as they arrive. The choice goes to the delegate, which places it.
// Main thread only.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class BarButtonItem;
class Button;
class ImageView;
class SegmentedControl;
}  // namespace ui

class ZELStampStyleControllerDelegate {
public:
    virtual ~ZELStampStyleControllerDelegate() = default;
    // A named stamp; dynamic stamps are named "#D" and their name.
    virtual void createStampAnnotationWithName(const std::string& name) = 0;
    // A new picture is to be chosen (camera or photo library), placed, and kept when `save`.
    virtual void createCustomStampAnnotationWithImageByTakePhoto(bool camera, graphics::Rect position, bool save) = 0;
    virtual void createCustomStampAnnotationWithImage(const graphics::ImagePtr& image) = 0;
};

// The grid both tabs use: items of one size laid out in rows inside the insets, each an image
// view with a delete button shown while editing. Cells are views made once per item.
class ZELStampGridView : public ui::ScrollView {
public:
    explicit ZELStampGridView(graphics::Rect frame);
    float itemSpacing = 5;
    std::function<int()> numberOfItems;
    std::function<graphics::Size()> itemSize;
    std::function<graphics::ImagePtr(int)> imageAt;
    std::function<bool()> fillsCells;  // custom images fill, previews fit
    std::function<void(int)> didTapItem;
    std::function<void(int)> didAskToDelete;

    void reloadData();
    // Shows the image of one item again (after its picture arrived).
    void reloadItem(int index);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    int cellCount() const { return int(cells_.size()); }
    ui::ImageView* cellContent(int index) const;
    ui::Button* deleteButton(int index) const;
    graphics::Rect cellFrame(int index) const;
    // The items whose cells lie in the visible part.
    std::vector<int> visibleItems() const;
    void layoutSubviews() override;

private:
    struct Cell {
        std::shared_ptr<ui::View> view;
        std::shared_ptr<ui::ImageView> content;
        std::shared_ptr<ui::Button> remove;
    };
    std::vector<Cell> cells_;
    bool editing_ = false;
};

class ZELStampStyleController : public ui::ViewController, public ui::ActionSheetDelegate, public ui::AlertViewDelegate {
public:
    struct CustomStamp {
        std::string imagePath;
        graphics::ImagePtr image;    // null until decoded
        graphics::ImagePtr preview;  // the picture at its cell's size, made with it off the main thread
    };
    static constexpr int kNamedStampCount = 21;

    // The custom stamps of `stampsDirectory` (default: the library's "stamps" folder).
    explicit ZELStampStyleController(std::string stampsDirectory = {});
    ~ZELStampStyleController() override;

    // "<library>/stamps".
    static std::string defaultStampsDirectory();
    // The PNG and JPEG files (by extension, any case) of the folder, without hidden files and
    // sub-folders, in name order.
    static std::vector<std::string> customStampFiles(const std::string& directory);

    ZELStampStyleControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELStampStyleControllerDelegate* delegate) { delegate_ = delegate; }
    graphics::Rect popupPosition() const { return popupPosition_; }
    void setPopupPosition(graphics::Rect rect) { popupPosition_ = rect; }

    void loadView() override;
    void viewDidUnload() override;

    // --- actions ---
    void pressOnCancel();
    void didChangeSegmentControl(int index);
    void doAddImage();
    void doDeleteImage();
    void chooseAnImageByTakePhoto(bool camera);
    void didTapItem(int index);
    void askToDeleteItem(int index);

    // --- previews ---
    // Draws the 21 previews now; the loaded view has them drawn in the background instead.
    void buildAnnotationList();
    static graphics::Rect rectForStampWithOriginalRect(graphics::Rect rect, const std::string& name, bool signHere,
                                                       bool dynamic);
    void loadImageData();

    int stamGroup() const { return stamGroup_; }
    const std::vector<std::string>& standardNames() const { return arrData_; }
    const std::vector<ZELPDFAnnotationPtr>& annotationList() const { return annotationList_; }
    const std::vector<graphics::ImagePtr>& previews() const { return currentData_; }
    const std::vector<CustomStamp>& customStamps() const { return currentImageData_; }
    // Custom stamp files still being decoded, and the standard previews while they are drawn.
    int pendingDecodes() const { return pending_; }
    ZELStampGridView* gridView() const { return grid_.get(); }
    ui::SegmentedControl* segmentControl() const { return segment_.get(); }
    ui::ActionSheet* addImageSheet() const { return addSheet_.get(); }
    ui::AlertView* deleteAlert() const { return deleteAlert_.get(); }

    // --- sheet and alert ---
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;

private:
    struct Names {
        std::vector<std::string> standard, signHere, dynamic;
    };
    struct Previews {
        std::vector<ZELPDFAnnotationPtr> annotations;
        std::vector<graphics::ImagePtr> images;
    };
    // The preview stamps and their pictures for a root view `width` wide; any thread.
    static Previews drawPreviews(const Names& names, float width, bool pad, float scale);
    void buildAnnotationListInBackground();
    int numberOfItems() const;
    graphics::Size itemSize() const;
    graphics::ImagePtr imageAt(int index) const;
    // The points of a custom cell's picture, from the grid or, before it is made, the frame the
    // view will have.
    graphics::Size customContentSize() const;
    void imageDecoded(const std::string& path, graphics::ImagePtr image, graphics::ImagePtr preview);

    std::string stampsDirectory_;
    std::vector<std::string> arrData_, signHereArr_, dynamicArr_;
    std::vector<ZELPDFAnnotationPtr> annotationList_;
    std::vector<graphics::ImagePtr> currentData_;
    std::vector<CustomStamp> currentImageData_;
    int stamGroup_ = 0;
    int lastDeleteItemIndexAsked_ = -1;
    int pending_ = 0;
    graphics::Rect popupPosition_;
    ZELStampStyleControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::SegmentedControl> segment_;
    std::shared_ptr<ZELStampGridView> grid_;
    std::shared_ptr<ui::BarButtonItem> editButton_;
    std::shared_ptr<ui::ActionSheet> addSheet_;
    std::shared_ptr<ui::AlertView> deleteAlert_;
    // False once the picker is gone; read by the decodes still queued.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
