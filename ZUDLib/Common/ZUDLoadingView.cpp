#include "ZUDLib/Common/ZUDLoadingView.h"

#include <mutex>

#include "platform/foundation/Localization.h"
#include "platform/ui/ActivityIndicatorView.h"

std::shared_ptr<ZUDLoadingView> ZUDLoadingView::defaultLoadingView() {
    static std::mutex mutex;
    static std::shared_ptr<ZUDLoadingView> shared;
    std::lock_guard lock(mutex);
    if (!shared) shared = makeWithActivityIndicatorTitle(foundation::localizedString("Loading..."));
    return shared;
}

std::shared_ptr<ZUDLoadingView> ZUDLoadingView::makeWithActivityIndicatorTitle(const std::string& title) {
    return std::make_shared<ZUDLoadingView>(title);
}

ZUDLoadingView::ZUDLoadingView(const std::string& title)
    : ui::AlertView(title, "", nullptr, std::nullopt, {}),
      spinner_(std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White)) {
    spinner_->setFrame({{129, 50}, spinner_->frame().size});
    addSubview(spinner_);
    spinner_->startAnimating();
}

ZUDLoadingView::~ZUDLoadingView() = default;

ZUDLoadingView& ZUDLoadingView::loadingTitle(const std::string& title) {
    setTitle(title);
    return *this;
}

void ZUDLoadingView::close() { dismissWithClickedButtonIndex(0, true); }
