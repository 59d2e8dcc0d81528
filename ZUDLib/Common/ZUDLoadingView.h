#pragma once
// The modal loading indicator: an alert without buttons holding a white spinner, shown while a
// long operation runs. The shared one is made on first use, titled "Loading...", and callers
// retitle it before each use. Showing and closing on the main thread; defaultLoadingView from
// any thread.
#include <memory>
#include <string>

#include "platform/ui/AlertView.h"

namespace ui {
class ActivityIndicatorView;
}

class ZUDLoadingView : public ui::AlertView {
public:
    static std::shared_ptr<ZUDLoadingView> defaultLoadingView();
    // The spinner variant with a title alone.
    static std::shared_ptr<ZUDLoadingView> makeWithActivityIndicatorTitle(const std::string& title);

    explicit ZUDLoadingView(const std::string& title);
    ~ZUDLoadingView() override;

    // Sets the title; answers the view so that "show" can follow.
    ZUDLoadingView& loadingTitle(const std::string& title);
    // Dismisses with button index 0.
    void close();

private:
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
};
