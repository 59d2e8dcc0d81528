#include "viewer/base/ZELLoadingViewController.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

const char* ZELLoadingViewController::backgroundImageName(bool pad, bool landscape) {
    if (pad) return landscape ? "Default-Landscape" : "Default-Portrait";
    return landscape ? "Default-iPhone-Landscape" : "Default";
}

graphics::ImagePtr ZELLoadingViewController::backgroundImage() const {
    const bool pad = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    const bool landscape = ui::isLandscape(interfaceOrientation());
    return graphics::Image::fromFile(foundation::resourcesDirectory() + "/" + backgroundImageName(pad, landscape) +
                                     ".png");
}

void ZELLoadingViewController::updateBackground() {
    if (imageView_) imageView_->setImage(backgroundImage());
}

void ZELLoadingViewController::loadView() {
    constexpr uint32_t resizing = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                                  ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin;
    imageView_ = std::make_shared<ui::ImageView>(ui::Screen::mainScreen().bounds());
    imageView_->setImage(backgroundImage());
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
