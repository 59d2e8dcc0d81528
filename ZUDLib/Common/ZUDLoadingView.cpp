#include "ZUDLib/Common/ZUDLoadingView.h"

#include <mutex>

#include "platform/foundation/Localization.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

namespace {

constexpr float kPercentX = 42;
constexpr float kPercentWidth = 200;
constexpr float kPercentLabelHeight = 18;

}  // namespace

ZUDLoadingView::ZUDLoadingView(std::string title, std::string message, ui::AlertViewDelegate* delegate,
                               std::optional<std::string> cancelButtonTitle,
                               std::vector<std::string> otherButtonTitles)
    : AlertView(std::move(title), std::move(message), delegate, std::move(cancelButtonTitle),
                std::move(otherButtonTitles)) {}

std::shared_ptr<ZUDLoadingView> ZUDLoadingView::defaultLoadingView() {
    static std::mutex lock;
    static std::shared_ptr<ZUDLoadingView> shared;
    std::lock_guard guard(lock);
    if (!shared) shared = makeWithActivityIndicatorTitle(foundation::localizedString("Loading..."));
    return shared;
}

std::shared_ptr<ZUDLoadingView> ZUDLoadingView::makeWithActivityIndicator(
    std::string title, std::string message, ui::AlertViewDelegate* delegate,
    std::optional<std::string> cancelButtonTitle, std::optional<std::string> otherButtonTitle) {
    std::vector<std::string> others;
    if (otherButtonTitle) others.push_back(std::move(*otherButtonTitle));
    auto view = std::make_shared<ZUDLoadingView>(std::move(title), std::move(message), delegate,
                                                 std::move(cancelButtonTitle), std::move(others));
    view->addActivityIndicator();
    return view;
}

std::shared_ptr<ZUDLoadingView> ZUDLoadingView::makeWithActivityIndicatorTitle(std::string title) {
    return makeWithActivityIndicator(std::move(title), {}, nullptr, std::nullopt, std::nullopt);
}

void ZUDLoadingView::addActivityIndicator() {
    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    const graphics::Size size = activityIndicator_->frame().size;
    activityIndicator_->setFrame({129, 50, size.width, size.height});
    addSubview(activityIndicator_);
    activityIndicator_->startAnimating();
    setFrame({frame().origin, {width, preferredHeight()}});
}

std::shared_ptr<ZUDLoadingView> ZUDLoadingView::makeWithProgressViewTitle(std::string title, std::string message) {
    const bool hasMessage = !message.empty();
    auto view = std::make_shared<ZUDLoadingView>(std::move(title), std::move(message), nullptr, std::nullopt,
                                                 std::vector<std::string>{});
    view->isProgress_ = true;
    view->progressFormatter_ = std::make_unique<foundation::NumberFormatter>(foundation::NumberFormatter::Style::Percent);
    view->progressTop_ = hasMessage ? 120 : 50;
    view->progressView_ = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
    const float barHeight = view->progressView_->frame().height();
    view->progressView_->setFrame({kPercentX, view->progressTop_, kPercentWidth, barHeight});
    view->progressLabel_ =
        std::make_shared<ui::Label>(graphics::Rect{kPercentX, view->progressTop_, kPercentWidth, kPercentLabelHeight});
    view->progressLabel_->setText("0%");
    view->progressLabel_->setTextAlignment(graphics::TextAlignment::Center);
    view->progressLabel_->setBackgroundColor(graphics::Color::clear());
    view->progressLabel_->setOpaque(false);
    view->progressLabel_->setTextColor(graphics::Color::white());
    view->progressLabel_->setFont(graphics::Font::systemFont(13));
    view->addSubview(view->progressView_);
    view->addSubview(view->progressLabel_);
    view->setFrame({view->frame().origin, {width, view->preferredHeight()}});
    view->placeProgressAtBottom();
    return view;
}

std::shared_ptr<ZUDLoadingView> ZUDLoadingView::makeWithProgressViewTitle(std::string title, std::string message,
                                                                          ui::AlertViewDelegate* delegate,
                                                                          std::string cancelButtonTitle) {
    auto view = std::make_shared<ZUDLoadingView>(std::move(title), message + "\n\n", delegate,
                                                 std::move(cancelButtonTitle), std::vector<std::string>{});
    view->progressView_ = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
    view->progressView_->setFrame({12, 80, 260, 30});
    view->addSubview(view->progressView_);
    view->setFrame({view->frame().origin, {width, view->preferredHeight()}});
    return view;
}

ZUDLoadingView& ZUDLoadingView::loadingTitle(std::string title) {
    setTitle(std::move(title));
    return *this;
}

void ZUDLoadingView::updateProgress(float progress) {
    if (!isProgress_ || !progressView_) return;
    progressView_->setProgress(progress);
    progressLabel_->setText(progressFormatter_->stringFromNumber(progress));
    setNeedsDisplay();
}

void ZUDLoadingView::close() { dismissWithClickedButtonIndex(0, true); }

void ZUDLoadingView::placeProgressAtBottom() {
    if (!isProgress_ || !progressView_) return;
    graphics::Rect bar = progressView_->frame();
    bar.origin.y = bounds().height() - 20 - bar.height();
    progressView_->setFrame(bar);
    graphics::Rect label = progressLabel_->frame();
    label.origin.y = bar.minY() - 5 - label.height();
    progressLabel_->setFrame(label);
}

void ZUDLoadingView::layoutSubviews() {
    // The alert's height is taken from where the bar and label were first placed, so moving
    // them to the bottom never grows it.
    if (isProgress_ && progressView_) {
        graphics::Rect bar = progressView_->frame(), label = progressLabel_->frame();
        bar.origin.y = label.origin.y = progressTop_;
        progressView_->setFrame(bar);
        progressLabel_->setFrame(label);
    }
    AlertView::layoutSubviews();
    placeProgressAtBottom();
}

void ZUDLoadingView::drawRect(graphics::Context& context, graphics::Rect rect) {
    placeProgressAtBottom();
    AlertView::drawRect(context, rect);
}
