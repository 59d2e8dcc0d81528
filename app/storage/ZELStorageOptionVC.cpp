#include "app/storage/ZELStorageOptionVC.h"

#include "app/services/ZELAnalyticsClient.h"
#include "app/storage/ZELInfoVC.h"
#include "components/glyphs/ZELNamedImage.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {

const graphics::Color kBackground = graphics::Color::rgb(228 / 255.0f, 227 / 255.0f, 228 / 255.0f);

graphics::ImagePtr bundleImage(const std::string& name) { return ZELNamedImage(name); }

// A panel 140 points high with a picture button and a label.
std::shared_ptr<ui::View> makePanel(float y, float width, const std::string& image, const std::string& text,
                                    std::shared_ptr<ui::Button>& button) {
    auto panel = std::make_shared<ui::View>(graphics::Rect{{10, y}, {width - 20, 140}});
    panel->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    panel->layer().setCornerRadius(10);
    panel->layer().setBorderColor(graphics::Color::gray(0.75f));
    panel->layer().setBorderWidth(1);
    panel->setBackgroundColor(graphics::Color::gray(236 / 255.0f, 0.7f));

    button = std::make_shared<ui::Button>(graphics::Rect{{10, 10}, {120, 120}});
    button->setImage(bundleImage(image), ui::ControlStateNormal);
    panel->addSubview(button);

    auto label = std::make_shared<ui::Label>(graphics::Rect{{150, (140 - 25) / 2.0f}, {100, 25}});
    label->setFont(graphics::Font::boldSystemFont(18));
    label->setTextColor(graphics::Color::gray(0.25f));
    label->setBackgroundColor(graphics::Color::clear());
    label->setText(text);
    panel->addSubview(label);
    return panel;
}

}  // namespace

void ZELStorageOptionVC::loadView() {
    const graphics::Rect bounds = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(kBackground);
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    auto cloud = makePanel(60, bounds.size.width, "images/icloud", foundation::localizedString("Use iCloud"),
                           cloudButton_);
    auto local = makePanel(60 + 140 + 20, bounds.size.width, "images/local", foundation::localizedString("Use Device"),
                           localButton_);
    const graphics::Rect panel = cloud->bounds();
    infoButton_ = std::make_shared<ui::Button>(
        graphics::Rect{{panel.size.width - 120, panel.size.height - 40}, {100, 30}}, ui::ButtonType::RoundedRect);
    infoButton_->setTitle(foundation::localizedString("More Info..."), ui::ControlStateNormal);
    infoButton_->setTitleColor(graphics::Color::white(), ui::ControlStateNormal);
    infoButton_->titleLabel().setFont(graphics::Font::boldSystemFont(13));
    infoButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleTopMargin);
    cloud->addSubview(infoButton_);
    root->addSubview(cloud);
    root->addSubview(local);

    cloudButton_->addHandler([this](ui::Control&) { useCloud(); }, ui::ControlEventTouchUpInside);
    localButton_->addHandler([this](ui::Control&) { useLocal(); }, ui::ControlEventTouchUpInside);
    infoButton_->addHandler([this](ui::Control&) { moreCloudInfo(); }, ui::ControlEventTouchUpInside);
    setView(root);
}

void ZELStorageOptionVC::useCloud() {
    ZELAnalyticsClient::logEvent("UseiCloudAtStartup");
    if (delegate_) delegate_->storageOption(*this, true);
}

void ZELStorageOptionVC::useLocal() {
    ZELAnalyticsClient::logEvent("UseLocalStorageAtStartup");
    if (delegate_) delegate_->storageOption(*this, false);
}

void ZELStorageOptionVC::moreCloudInfo() {
    auto info = std::make_shared<ZELInfoVC>();
    info->setTitle(foundation::localizedString("Info"));
    if (auto* navigation = navigationController()) navigation->pushViewController(info, true);
}
