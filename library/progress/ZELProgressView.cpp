/*
 * Drives a modal progress card whose work runs on other threads. The counters are atomics changed
 * on the calling thread, and a block queued on the main queue then brings the bar up to date. Each
 * showing gets a number and a close remembers the number it was asked under, so a late close
 * cannot take down a newer showing. Cancelling sets a flag that stops the item count; the card
 * itself stays up until closeProgressView is called.
 */
#include "library/progress/ZELProgressView.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Window.h"

namespace {

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

// Runs `block` with the panel on the main run loop, if the panel still lives then.
void onMain(const std::shared_ptr<ui::View>& self, std::function<void(ZELProgressView&)> block) {
    // Only a weak pointer goes into the queue, so a waiting block does not prolong the panel's
    // life. The cast back needs `self` to be a ZELProgressView, as it is for the callers here.
    std::weak_ptr<ui::View> weak = self;
    foundation::DispatchQueue::mainQueue()->async([weak, block = std::move(block)] {
        if (auto view = std::static_pointer_cast<ZELProgressView>(weak.lock())) block(*view);
    });
}

}  // namespace

ZELProgressView::ZELProgressView(graphics::Rect frame) : ui::View(frame) {
    setBackgroundColor(graphics::Color::gray(0, 0.6f));
    // Equal margins on both sides: 134 + 500 + 134 = 768 by 462 + 100 + 462 = 1024 on a pad, 10 +
    // 300 + 10 = 320 by 190 + 100 + 190 = 480 otherwise. The flexible margins below start from
    // these.
    const graphics::Rect card = isPad() ? graphics::Rect(134, 462, 500, 100) : graphics::Rect(10, 190, 300, 100);
    const float width = card.width();
    progressView_ = std::make_shared<ui::View>(card);
    // Centred, and kept so as the panel takes the interface's shape.
    progressView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                       ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    progressView_->setBackgroundColor(graphics::Color::black());
    progressView_->layer().setCornerRadius(10);
    addSubview(progressView_);

    lblTitle_ = std::make_shared<ui::Label>(graphics::Rect(0, 10, width, 30));
    lblTitle_->setTextAlignment(graphics::TextAlignment::Center);
    lblTitle_->setLineBreakMode(graphics::LineBreakMode::TruncateTail);
    lblTitle_->setTextColor(graphics::Color::white());
    lblTitle_->setFont(graphics::Font::boldSystemFont(20));
    lblTitle_->setBackgroundColor(graphics::Color::clear());
    lblTitle_->setText(foundation::localizedString("Please wait..."));
    progressView_->addSubview(lblTitle_);

    // Shares one line with the bar: on a card 300 wide the bar runs from 10 to 220 and the button
    // from 230 to 290. Changing one width means changing the other.
    btnClose_ = std::make_shared<ui::Button>(graphics::Rect(width - 70, 45, 60, 30));
    btnClose_->setTitle(foundation::localizedString("Cancel"), ui::ControlStateNormal);
    btnClose_->setTitleColor(graphics::Color::white(), ui::ControlStateNormal);
    btnClose_->titleLabel().setFont(graphics::Font::boldSystemFont(13));
    btnClose_->titleLabel().setShadowColor(graphics::Color::gray(0, 0.8f));
    btnClose_->titleLabel().setShadowOffset({0, 0});
    btnClose_->setBackgroundColor(graphics::Color::rgb(0.8f, 0.1f, 0.1f));
    btnClose_->layer().setCornerRadius(6);
    // Captures plain `this`, since a shared pointer held by the panel's own button would be a
    // cycle and keep the panel alive.
    btnClose_->addHandler([this](ui::Control&) { doCancel(); }, ui::ControlEventTouchUpInside);
    progressView_->addSubview(btnClose_);

    progressBar_ = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
    progressBar_->setFrame({10, 50, width - 90, progressBar_->frame().height()});
    progressBar_->setTrackTintColor(graphics::Color::gray(0.85f));
    progressBar_->setProgressTintColor(graphics::Color::gray(0.5f));
    progressView_->addSubview(progressBar_);
}

ZELProgressView::~ZELProgressView() {
    if (closeTimer_) closeTimer_->invalidate();
}

float ZELProgressView::fraction(float value) const {
    const float max = maxValue_.load();
    // Written as a negation so that a NaN maximum gives 0 too. With a maximum of 4, a value of 3
    // gives 0.75 and a value of 5 is held at 1.
    if (!(max > 0)) return 0;
    return std::clamp(value / max, 0.f, 1.f);
}

void ZELProgressView::showProgressView() {
    // Makes older closes stale: one asked for during showing 1 finds 2 here and gives up.
    ++showing_;
    if (closeTimer_) {
        closeTimer_->invalidate();
        closeTimer_.reset();
    }
    value_.store(0);
    // The total is not reset, so it can be set before the panel is shown.
    doneItems_.store(0);
    progressBar_->setProgress(0);
    const int total = totalItems_.load();
    offsetValue_.store(total > 0 ? 1.f / static_cast<float>(total) : 0.f);
    auto& application = ui::Application::sharedApplication();
    auto window = application.keyWindow();
    if (!window && !application.windows().empty()) window = application.windows().front();
    if (window) {
        // Over the whole interface and turned with it, as the window's screens are: the card
        // reads upright at every window shape and after every turn.
        auto self = shared_from_this();
        window->addSubview(self);
        window->addInterfaceView(self, false);
    }
    isShowing_.store(true);
    // Work should start after this call returns: an earlier increment is either wiped by the reset
    // above or ignored while an old cancel still stands.
    isCanceled_.store(false);
}

void ZELProgressView::closeProgressView() {
    // Read at the request, not inside the block, so that a showing that comes between the two is
    // noticed.
    const unsigned showing = showing_.load();
    onMain(shared_from_this(), [showing](ZELProgressView& panel) {
        if (panel.showing_.load() != showing) return;  // shown again since
        // A second close within the same showing replaces the first timer, so the delay starts
        // again.
        if (panel.closeTimer_) panel.closeTimer_->invalidate();
        std::weak_ptr<ui::View> weak = panel.shared_from_this();
        panel.closeTimer_ = foundation::Timer::scheduledTimerWithTimeInterval(kCloseDelay, false, [weak, showing](foundation::Timer&) {
            auto view = std::static_pointer_cast<ZELProgressView>(weak.lock());
            if (!view || view->showing_.load() != showing) return;
            view->closeTimer_.reset();
            // The window is asked for while the panel is still in it; after removeFromSuperview
            // there would be none to tell.
            if (ui::Window* window = view->window()) window->removeInterfaceView(view.get());
            view->removeFromSuperview();
            view->isShowing_.store(false);
        });
    });
}

void ZELProgressView::incrementValue() {
    if (isCanceled_.load()) return;
    // Counted, not summed in steps, so that the last item shows exactly full.
    const unsigned done = ++doneItems_;
    // With a total of 4, the third finished item stores 0.75.
    const int total = totalItems_.load();
    value_.store(total > 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.f);
    showValueOnMainThread();
}

void ZELProgressView::updateTotalItems(int items) {
    // Stored even after a cancel. Otherwise, with 2 items done, a total raised from 4 to 8 takes
    // the value back from 0.5 to 0.25.
    totalItems_.store(items);
    offsetValue_.store(items > 0 ? 1.f / static_cast<float>(items) : 0.f);
    if (isCanceled_.load()) return;
    const unsigned done = doneItems_.load();
    value_.store(items > 0 ? static_cast<float>(done) / static_cast<float>(items) : 0.f);
    showValueOnMainThread();
}

void ZELProgressView::showValueOnMainThread() {
    onMain(shared_from_this(), [](ZELProgressView& panel) {
        if (panel.isCanceled_.load()) return;
        // Reads the value when the block runs, so blocks that queued up all show the newest one.
        panel.progressBar_->setProgress(panel.fraction(panel.value_.load()));
    });
}

void ZELProgressView::setValue(float value) {
    if (value_.exchange(value) == value) return;
    progressBar_->setProgress(fraction(value));
}

void ZELProgressView::updateTitle(const std::string& text) {
    onMain(shared_from_this(), [text](ZELProgressView& panel) {
        panel.lblTitle_->setText(text);
        panel.lblTitle_->setNeedsDisplay();
    });
}

void ZELProgressView::doCancel() {
    // The delegate is told first, while isCanceled() still reads as it did before the press.
    if (delegate_) delegate_->ZELProgressViewOnCancelCopying(*this);
    isCanceled_.store(true);
    updateTitle(foundation::localizedString("Canceling..."));
}
