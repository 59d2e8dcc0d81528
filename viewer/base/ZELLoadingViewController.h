#pragma once
// The screen shown from the moment the window appears until the home screen replaces it: the
// launch picture for the device and orientation with a grey spinner below its centre. Turns
// to every orientation. Main thread only.
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ActivityIndicatorView;
class ImageView;
}  // namespace ui

class ZELLoadingViewController : public ui::ViewController {
public:
    // Without the picture (`showsPicture` false) the screen is the window's grey and the
    // spinner: for a launch whose file replaces it in moments.
    explicit ZELLoadingViewController(bool showsPicture = true) : showsPicture_(showsPicture) {}

    // The picture's bundle name for the idiom and orientation: "Default-Landscape" and
    // "Default-Portrait" on a pad, "Default-iPhone-Landscape" and "Default" otherwise.
    static const char* backgroundImageName(bool pad, bool landscape);

    // The picture for the device and the controller's orientation, decoded here.
    graphics::ImagePtr backgroundImage() const;
    // Puts that picture into the image view once a worker has decoded it (a later call's
    // picture wins); nothing without the picture.
    void updateBackground();

    bool showsPicture() const { return showsPicture_; }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    ui::ImageView* imageView() const { return imageView_.get(); }

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation) override { updateBackground(); }

private:
    std::string backgroundImagePath() const;

    std::shared_ptr<ui::ImageView> imageView_;
    bool showsPicture_ = true;
    unsigned backgroundRequest_ = 0;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
};
