#pragma once
// One page of the bundle's HTML in a scroll view that bounces, with Done in the navigation bar.
// The page is read once, when the view is built. The what's-new page is the bundle's
// "Welcome.html", shown once per application version. Main thread only.
#include <memory>
#include <string>

#include "components/htmlpage/HTMLPageView.h"
#include "platform/ui/ViewController.h"

class ZELHtmlInfoViewController : public ui::ViewController {
public:
    // The application's short version; the what's-new page is shown once for each.
    static constexpr const char* kShortVersion = "1.0";

    ZELHtmlInfoViewController() = default;

    // A file path, or a "file://" URL of one.
    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    htmlpage::HTMLPageView* webView() const { return webView_.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void doneAction();

    // The what's-new page ("What's New", the bundle's "Welcome.html") in a form sheet over `host`.
    static std::shared_ptr<ZELHtmlInfoViewController> showWelcome(ui::ViewController& host);
    // showWelcome when the user defaults hold nothing under the version, which then gets today's
    // date; null when it was shown for this version before.
    static std::shared_ptr<ZELHtmlInfoViewController> showWelcomeOncePerVersion(ui::ViewController& host,
                                                                               const std::string& version = kShortVersion);

private:
    std::string url_;
    std::shared_ptr<htmlpage::HTMLPageView> webView_;
};
