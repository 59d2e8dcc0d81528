#pragma once
// The choice of a page to insert: a blank page or one of six paper templates (ruled, music and
// squared paper, upright and as slides), as a grid of labelled pictures. It reports the choice
// and inserts nothing itself. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/GridView.h"
#include "platform/ui/ViewController.h"

class ZELInsertPageOptionControllerDelegate {
public:
    virtual ~ZELInsertPageOptionControllerDelegate() = default;
    virtual void insertPageOptionControllerDidChooseBlankPage() {}
    // The background file name of the chosen paper.
    virtual void insertPageOptionControllerDidChooseImagePaperWithName(const std::string& /*name*/) {}
};

class ZELInsertPageOptionController : public ui::ViewController,
                                      public ui::GridViewDataSource,
                                      public ui::GridViewActionDelegate {
public:
    ZELInsertPageOptionController();
    ~ZELInsertPageOptionController() override;

    void setDelegate(ZELInsertPageOptionControllerDelegate* delegate) { delegate_ = delegate; }
    void loadView() override;
    void viewDidUnload() override { gridView_.reset(); }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override {
        return o == ui::InterfaceOrientation::Portrait;
    }
    graphics::Size contentSizeForViewInPopover() const override;

    const std::vector<std::string>& backgrounds() const { return pdfBackgrounds_; }
    ui::GridView* gridView() const { return gridView_.get(); }

    int numberOfItemsInGridView(ui::GridView&) override { return static_cast<int>(bgThumbs_.size()); }
    graphics::Size sizeForItemsInGridView(ui::GridView& grid) override;
    std::shared_ptr<ui::GridViewCell> cellForItemAtIndex(ui::GridView& grid, int index) override;
    bool canDeleteItemAtIndex(ui::GridView&, int) override { return false; }
    void didTapOnItemAtIndex(ui::GridView&, int index) override;

private:
    std::vector<std::string> bgNames_, bgThumbs_, pdfBackgrounds_;
    std::shared_ptr<ui::GridView> gridView_;
    ZELInsertPageOptionControllerDelegate* delegate_ = nullptr;  // not owned
};
