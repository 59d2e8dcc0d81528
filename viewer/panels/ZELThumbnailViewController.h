#pragma once
// The thumbnails panel of the left tool bar: the strip of page thumbnails at 150 x 200 and an
// upright slider over the pages beside it. Thumbnail generation runs only while the bar is out
// (the bar starts and stops it). Main thread only.
#include <memory>
#include <vector>

#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationToken.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ViewController.h"
#include "viewer/panels/ZELInsertPageOptionController.h"
#include "viewer/panels/ZELThumbnailScrollView.h"

class ZELPDFDocument;

class ZELThumbnailViewController : public ui::ViewController,
                                   public ZELThumbnailScrollViewDelegate,
                                   public ZELInsertPageOptionControllerDelegate {
public:
    static constexpr graphics::Size kThumbnailSize{150, 200};

    explicit ZELThumbnailViewController(std::shared_ptr<ZELPDFDocument> document);
    ~ZELThumbnailViewController() override;

    void setDelegate(ZELThumbnailScrollViewDelegate* delegate);
    void loadView() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override {
        return o == ui::InterfaceOrientation::Portrait;
    }

    void startLoadThumb();
    void stopLoadThumb();
    void setPageForThumbnail(int page, bool animated);
    void highlightSelectedPage(int page);
    int getCurrentPage() const;
    void cleanUp();
    void sliderDoChangedValue(ui::Slider& slider);
    // The Add button: the template screen in a popover; the Manage button: page management.
    void addPage();
    void editPage();
    void insertPageOptionControllerDidChooseBlankPage() override { appendPage({}); }
    void insertPageOptionControllerDidChooseImagePaperWithName(const std::string& name) override { appendPage(name); }
    ui::Button* addPageButton() const { return addPageButton_.get(); }
    ui::Button* editPageButton() const { return editPageButton_.get(); }
    ui::PopoverController* popover() const { return popoverController_.get(); }
    ZELInsertPageOptionController* templates() const { return templates_.get(); }

    // The strip's scroll positions.
    void thumbnailScrollViewDidScrollToPage(ZELThumbnailScrollView&, unsigned page) override;

    ZELThumbnailScrollView* strip() const { return strip_.get(); }
    ui::Slider* slider() const { return slider_.get(); }

private:
    void observe();
    void annotationChanged(const foundation::Notification& note);
    void pageCountChanged();
    void appendPage(const std::string& background);

    std::shared_ptr<ZELPDFDocument> document_;
    std::shared_ptr<ZELThumbnailScrollView> strip_;
    std::shared_ptr<ui::Slider> slider_;
    std::shared_ptr<ui::Button> addPageButton_, editPageButton_;
    std::shared_ptr<ZELInsertPageOptionController> templates_;
    std::shared_ptr<ui::PopoverController> popoverController_;
    int selectedPage_ = 0;
    bool isTrackSlider_ = false;
    ZELThumbnailScrollViewDelegate* delegate_ = nullptr;  // not owned
    std::vector<foundation::NotificationToken> observations_;
};
