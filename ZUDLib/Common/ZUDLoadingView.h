#pragma once
// The modal loading indicator: an alert with a spinner, with a percent bar and label, or with
// a bar and a cancel button the caller drives. One shared spinner view exists per run.
// Main thread only, except defaultLoadingView, which may be asked for from any thread.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NumberFormatter.h"
#include "platform/ui/AlertView.h"

namespace ui {
class ActivityIndicatorView;
class Label;
class ProgressView;
}  // namespace ui

class ZUDLoadingView : public ui::AlertView {
public:
    // The shared spinner view titled with the localized "Loading...", made on first use; callers
    // retitle it before each use. Dropping what it returned leaves it alive.
    static std::shared_ptr<ZUDLoadingView> defaultLoadingView();
    // An alert with a white spinner at (129, 50).
    static std::shared_ptr<ZUDLoadingView> makeWithActivityIndicator(std::string title, std::string message,
                                                                     ui::AlertViewDelegate* delegate,
                                                                     std::optional<std::string> cancelButtonTitle,
                                                                     std::optional<std::string> otherButtonTitle);
    static std::shared_ptr<ZUDLoadingView> makeWithActivityIndicatorTitle(std::string title);
    // The percent variant: a bar and a "0%" label that updateProgress moves, kept near the bottom.
    static std::shared_ptr<ZUDLoadingView> makeWithProgressViewTitle(std::string title, std::string message);
    // A bar at (12, 80) under the message and a cancel button; the caller drives the bar through
    // getProgressView.
    static std::shared_ptr<ZUDLoadingView> makeWithProgressViewTitle(std::string title, std::string message,
                                                                     ui::AlertViewDelegate* delegate,
                                                                     std::string cancelButtonTitle);

    // Sets the title; answers the view so that show() can follow.
    ZUDLoadingView& loadingTitle(std::string title);
    // Percent variant only: the bar and the label, formatted in the locale's percent style.
    void updateProgress(float progress);
    ui::ProgressView* getProgressView() const { return progressView_.get(); }
    ui::Label* progressLabel() const { return progressLabel_.get(); }
    ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
    bool isProgress() const { return isProgress_; }
    // Dismisses with button index 0, animated.
    void close();
    // None: Return never stops the work the view shows.
    int defaultButtonIndex() const override { return -1; }

    void layoutSubviews() override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

    ZUDLoadingView(std::string title, std::string message, ui::AlertViewDelegate* delegate,
                   std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);

private:
    void addActivityIndicator();
    // The percent variant's bar 20 points above the bottom edge, its label 5 points above it.
    void placeProgressAtBottom();

    std::shared_ptr<ui::ProgressView> progressView_;
    std::shared_ptr<ui::Label> progressLabel_;
    std::unique_ptr<foundation::NumberFormatter> progressFormatter_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    bool isProgress_ = false;
    float progressTop_ = 0;  // where the percent variant's bar and label were placed first
};
