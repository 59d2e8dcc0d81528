#pragma once
// The popover a long press on a page opens at the press: paste, the two signature kinds and
// ink, then the tools picked most recently on the right tool bar ("RecentButtonKey"). A tap
// reports the tool's number and the press point; the document controller runs the tool.
// Main thread only.

#include <functional>
#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
}
class ZELRecentToolViewController;

class ZELRecentToolViewControllerDelegate {
public:
    virtual ~ZELRecentToolViewControllerDelegate() = default;
    virtual void recentToolViewControllerDidCallAction(ZELRecentToolViewController& controller, int tool,
                                                       graphics::Point touchPoint) = 0;
};

class ZELRecentToolViewController : public ui::ViewController {
public:
    static constexpr int kPaste = 18, kSignature = 12, kCustomSignature = 19, kInk = 3;
    // The right tool bar's button of a tool number; null for numbers it has no button for.
    using ToolButtonMaker = std::function<std::shared_ptr<ui::Button>(int tool)>;

    ZELRecentToolViewController(graphics::Point touchPoint, ToolButtonMaker toolButton);
    ~ZELRecentToolViewController() override;

    ZELRecentToolViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELRecentToolViewControllerDelegate* delegate) { delegate_ = delegate; }
    ui::View* pageView() const { return pageView_; }
    void setPageView(ui::View* pageView) { pageView_ = pageView; }
    graphics::Point touchPoint() const { return touchPoint_; }

    void loadView() override;
    // Reports the button's tool number with the touch point.
    void doButtonClick(int tool);

private:
    graphics::Point touchPoint_;
    ToolButtonMaker toolButton_;
    ZELRecentToolViewControllerDelegate* delegate_ = nullptr;
    ui::View* pageView_ = nullptr;
};
