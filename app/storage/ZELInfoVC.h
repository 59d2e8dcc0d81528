#pragma once
// The information page about iCloud storage: the bundled page "iCloud-info.html" laid out by the
// HTML text layout in a scroll view that fills the screen, without bouncing. Nothing is loaded
// from outside the bundle. Turns to every orientation. Main thread only.
#include <memory>
#include <string>

#include "components/htmlpage/HTMLPageView.h"
#include "platform/ui/ViewController.h"

class ZELInfoVC : public ui::ViewController {
public:
    static constexpr float kMargin = htmlpage::HTMLPageView::kMargin;

    ui::ScrollView* webView() const { return webView_.get(); }
    // The page as laid out; empty before the view is loaded or when the bundle lacks the page.
    const htmltext::AttributedText& page() const;
    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

private:
    std::shared_ptr<htmlpage::HTMLPageView> webView_;
};
