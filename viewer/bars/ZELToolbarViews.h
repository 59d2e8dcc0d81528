#pragma once
// The small views the annotation screens share: a popover list of choices (ZELMenuViewController
// with ZELMenuItem), the rounded grey panel behind the tool bars (ZELToolbarBackgroundView) and a
// tool bar that paints its plain background colour (ZELToolbar). Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

class ZELMenuItem {
public:
    ZELMenuItem(std::string title, graphics::ImagePtr image, std::string displayFont = {})
        : title(std::move(title)), image(std::move(image)), displayFont(std::move(displayFont)) {}
    std::string title;
    graphics::ImagePtr image;  // may be null
    std::string displayFont;   // empty: the system font
};

class ZELMenuViewController;
class ZELMenuControllerDelegate {
public:
    virtual ~ZELMenuControllerDelegate() = default;
    virtual void menuControllerDidSelectMenuAtIndex(ZELMenuViewController& menu, int row) = 0;
};

// One section, one row per item, 30 points high; selecting a row tells the delegate and leaves
// the menu up. Asks a popover for 150 x 150.
class ZELMenuViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit ZELMenuViewController(std::vector<ZELMenuItem> items);

    const std::vector<ZELMenuItem>& menuItems() const { return items_; }
    ZELMenuControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELMenuControllerDelegate* delegate) { delegate_ = delegate; }
    ui::TableView* tableView() const { return table_.get(); }

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override {
        return o == ui::InterfaceOrientation::Portrait;
    }
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(items_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath path) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath path) override;

private:
    std::vector<ZELMenuItem> items_;
    ZELMenuControllerDelegate* delegate_ = nullptr;  // not owned
    std::shared_ptr<ui::TableView> table_;
};

// A light grey (236/255) panel with rounded corners (4) and a soft black shadow whose path
// follows the bounds.
class ZELToolbarBackgroundView : public ui::View {
public:
    explicit ZELToolbarBackgroundView(graphics::Rect frame);
    int style() const { return style_; }
    void setStyle(int) {}  // one look only
    const std::shared_ptr<ui::Layer>& contentLayer() const { return contentLayer_; }
    void layoutSubviews() override;

private:
    int style_ = 0;
    std::shared_ptr<ui::Layer> contentLayer_;
};

class ZELToolbar : public ui::Toolbar {
public:
    using ui::Toolbar::Toolbar;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;
    void addBottomShadow();
};
