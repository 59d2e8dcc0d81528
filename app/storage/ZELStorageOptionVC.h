#pragma once
// The storage choice: "Use iCloud" or "Use Device", each a panel with a picture button, and
// "More Info..." which pushes the information page. Main thread only.
#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {
class Button;
}
class ZELStorageOptionVC;

class ZELStorageOptionDelegate {
public:
    virtual ~ZELStorageOptionDelegate() = default;
    // YES: iCloud; NO: the device.
    virtual void storageOption(ZELStorageOptionVC& controller, bool didSelect) = 0;
};

class ZELStorageOptionVC : public ui::ViewController {
public:
    ZELStorageOptionDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELStorageOptionDelegate* delegate) { delegate_ = delegate; }

    void useCloud();
    void useLocal();
    void moreCloudInfo();

    ui::Button* cloudButton() const { return cloudButton_.get(); }
    ui::Button* localButton() const { return localButton_.get(); }
    ui::Button* infoButton() const { return infoButton_.get(); }

    void loadView() override;

private:
    ZELStorageOptionDelegate* delegate_ = nullptr;  // not owned
    std::shared_ptr<ui::Button> cloudButton_;
    std::shared_ptr<ui::Button> localButton_;
    std::shared_ptr<ui::Button> infoButton_;
};
