#pragma once
// The modal progress panel: a dimmed layer over the whole interface of the key window, turned
// with it, with a rounded black card centred in it holding a title line, a bar and a Cancel
// button. It counts by items (totalItems, one
// incrementValue per finished item) or by value (setMaxValue, setValue).
//
// Threading: showProgressView and setValue on the main thread; incrementValue,
// updateTitle and closeProgressView from any thread (the screen is updated on the main run
// loop, never waited for). The owner keeps the panel alive while a worker may call it.
#include <atomic>
#include <memory>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/ui/View.h"

namespace ui {
class Button;
class Label;
class ProgressView;
}  // namespace ui

class ZELProgressView;

class ZELProgressViewDelegate {
public:
    virtual ~ZELProgressViewDelegate() = default;
    virtual void ZELProgressViewOnCancelCopying(ZELProgressView&) {}
};

class ZELProgressView : public ui::View {
public:
    static constexpr double kCloseDelay = 0.5;

    // `frame` is the main screen's bounds.
    explicit ZELProgressView(graphics::Rect frame);
    ~ZELProgressView() override;

    // Resets the value and the cancel flag, puts the panel on the key window and cancels a
    // close asked for before.
    void showProgressView();
    // The panel leaves the window kCloseDelay seconds after the request reaches the main thread,
    // unless it is shown again before.
    void closeProgressView();
    // One item more, unless cancelled since shown.
    void incrementValue();
    // A total counted after the panel showed (on a worker): the bar follows the items done so
    // far. Any thread.
    void updateTotalItems(int items);
    void updateTitle(const std::string& text);

    float value() const { return value_.load(); }
    void setValue(float value);
    float offsetValue() const { return offsetValue_.load(); }
    float maxValue() const { return maxValue_.load(); }
    void setMaxValue(float value) { maxValue_.store(value); }
    int totalItems() const { return totalItems_.load(); }
    void setTotalItems(int items) { totalItems_.store(items); }
    bool isShowing() const { return isShowing_.load(); }
    void setIsShowing(bool showing) { isShowing_.store(showing); }
    bool isCanceled() const { return isCanceled_.load(); }
    ZELProgressViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELProgressViewDelegate* delegate) { delegate_ = delegate; }

    ui::Label* lblTitle() const { return lblTitle_.get(); }
    ui::ProgressView* progressBar() const { return progressBar_.get(); }
    ui::Button* btnClose() const { return btnClose_.get(); }
    ui::View* card() const { return progressView_.get(); }

    void doCancel();

private:
    // The bar's fraction for a value; 0 when there is no maximum.
    float fraction(float value) const;
    void showValueOnMainThread();

    std::shared_ptr<ui::View> progressView_;
    std::shared_ptr<ui::Label> lblTitle_;
    std::shared_ptr<ui::ProgressView> progressBar_;
    std::shared_ptr<ui::Button> btnClose_;
    std::atomic<float> value_{0};
    std::atomic<float> offsetValue_{0.1f};
    std::atomic<float> maxValue_{1};
    std::atomic<int> totalItems_{0};
    std::atomic<unsigned> doneItems_{0};
    std::atomic<bool> isShowing_{false};
    std::atomic<bool> isCanceled_{false};
    // Counts showings; a close asked for during an earlier showing is dropped.
    std::atomic<unsigned> showing_{0};
    std::shared_ptr<foundation::Timer> closeTimer_;
    ZELProgressViewDelegate* delegate_ = nullptr;
};
