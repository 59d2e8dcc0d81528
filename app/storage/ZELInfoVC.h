#pragma once
// The information page about iCloud storage: the bundled page "iCloud-info.html" laid out by the
// HTML text layout in a scroll view that fills the screen, without bouncing. Nothing is loaded
// from outside the bundle. Turns to every orientation. Main thread only.
#include <memory>
#include <string>

#include "components/htmltext/HTMLText.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ScrollView;
}

// A view drawing laid-out HTML text inside its margins.
class ZELInfoPageView;

class ZELInfoVC : public ui::ViewController {
public:
    static constexpr float kMargin = 20;

    ui::ScrollView* webView() const { return webView_.get(); }
    // The page as laid out; empty before the view is loaded or when the bundle lacks the page.
    const htmltext::AttributedText& page() const { return page_; }
    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

private:
    std::shared_ptr<ui::ScrollView> webView_;
    std::shared_ptr<ZELInfoPageView> pageView_;
    htmltext::AttributedText page_;
};
