#include "tools/toolbar/ZELRecentToolViewController.h"

#include "app/settings/UserDefaultsKeys.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"

namespace {
constexpr float kButton = 34;

// The bundle image when there is one, else a symbol standing for it.
std::shared_ptr<ui::Button> fixedButton(const char* image, const char* symbol, int tool) {
    auto button = std::make_shared<ui::Button>(graphics::Rect{0, 0, kButton, kButton});
    if (auto picture = ZELBundleImage(image)) button->setImage(picture, ui::ControlStateNormal);
    else button->setTitle(std::string(symbol), ui::ControlStateNormal);
    button->setTitleColor(graphics::Color::gray(0.3f), ui::ControlStateNormal);
    button->setTag(tool);
    return button;
}
}  // namespace

ZELRecentToolViewController::ZELRecentToolViewController(graphics::Point touchPoint, ToolButtonMaker toolButton)
    : touchPoint_(touchPoint), toolButton_(std::move(toolButton)) {}

ZELRecentToolViewController::~ZELRecentToolViewController() {
    delegate_ = nullptr;
    pageView_ = nullptr;
}

void ZELRecentToolViewController::loadView() {
    const auto idiom = ui::Device::currentDevice().userInterfaceIdiom();
    const float g = idiom == ui::UserInterfaceIdiom::Pad ? 7 : 2;
    const graphics::Size size{5 * g + 4 * kButton, 3 * g + 2 * kButton};
    auto container = std::make_shared<ui::View>(graphics::Rect{{0, 0}, size});
    container->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    container->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    setContentSizeForViewInPopover(size);

    const auto place = [&](const std::shared_ptr<ui::Button>& button, float x, float y) {
        button->setFrame({x, y, kButton, kButton});
        const int tool = button->tag();
        button->addHandler([this, tool](ui::Control&) { doButtonClick(tool); }, ui::ControlEventTouchUpInside);
        container->addSubview(button);
        return x + kButton + g;
    };
    float x = g;
    x = place(fixedButton("paste_toolbar", "\u2398", kPaste), x, g);
    x = place(fixedButton("add-signature", "\u270D", kSignature), x, g);
    x = place(fixedButton("add-customer-sign", "\u2712", kCustomSignature), x, g);
    place(fixedButton("add-ink", "\u270E", kInk), x, g);

    x = g;
    const auto recent = foundation::UserDefaults::standardUserDefaults().arrayForKey(settings::kRecentButtonKey);
    if (recent && toolButton_)
        for (const auto& item : *recent) {
            const auto number = foundation::cast<foundation::Number>(item);
            auto button = number ? toolButton_(number->intValue()) : nullptr;
            if (!button) continue;
            button->setTag(number->intValue());
            x = place(button, x, 2 * g + kButton);
        }
    setView(container);
}

void ZELRecentToolViewController::doButtonClick(int tool) {
    if (delegate_) delegate_->recentToolViewControllerDidCallAction(*this, tool, touchPoint_);
}
