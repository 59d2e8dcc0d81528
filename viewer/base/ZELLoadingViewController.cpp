#include "viewer/base/ZELLoadingViewController.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

const char* ZELLoadingViewController::backgroundImageName(bool pad, bool landscape) {
    if (pad) return landscape ? "Default-Landscape" : "Default-Portrait";
    return landscape ? "Default-iPhone-Landscape" : "Default";
}

std::string ZELLoadingViewController::backgroundImagePath() const {
    const bool pad = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    const bool landscape = ui::isLandscape(interfaceOrientation());
    return foundation::resourcesDirectory() + "/" + backgroundImageName(pad, landscape) + ".png";
}

graphics::ImagePtr ZELLoadingViewController::backgroundImage() const {
    return graphics::Image::fromFile(backgroundImagePath());
}

void ZELLoadingViewController::updateBackground() {
    if (!imageView_ || !showsPicture_) return;
    // Decoded on a worker: the window, in the picture's own grey, shows at once. Only the
    // picture of the latest orientation is put in.
    const unsigned wanted = ++backgroundRequest_;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    foundation::DispatchQueue::globalQueue()->async([weak, wanted, path = backgroundImagePath()] {
        auto image = graphics::Image::fromFile(path);
        foundation::DispatchQueue::mainQueue()->async([weak, wanted, image] {
            auto self = std::static_pointer_cast<ZELLoadingViewController>(weak.lock());
            if (self && self->imageView_ && self->backgroundRequest_ == wanted) self->imageView_->setImage(image);
        });
    });
}

void ZELLoadingViewController::loadView() {
    constexpr uint32_t resizing = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                                  ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin;
    imageView_ = std::make_shared<ui::ImageView>(ui::Screen::mainScreen().bounds());
    updateBackground();
    imageView_->setAutoresizingMask(resizing);
    imageView_->setUserInteractionEnabled(true);

    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    activityIndicator_->setAutoresizingMask(resizing);
    const bool pad = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    const graphics::Rect bounds = imageView_->bounds();
    activityIndicator_->setCenter({bounds.size.width / 2, bounds.size.height / 2 + (pad ? 100.0f : 50.0f)});
    imageView_->addSubview(activityIndicator_);
    setView(imageView_);
}

void ZELLoadingViewController::viewDidLoad() { activityIndicator_->startAnimating(); }
