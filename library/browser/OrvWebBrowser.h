#pragma once
// The in-app web browser: a title bar (page title and spinner), an address bar, the text web
// view, and a tool bar with back, forward, refresh/stop, action and an optional Done. With
// downloading allowed, a link whose whole address has the extension "pdf" (any case) is
// downloaded with a progress alert into "tmpInApp" in the application's Library folder and
// imported into the library folder stored under "ParentID" (the root when that is no folder).
// Only http and https are fetched or downloaded, redirects included; any other scheme is
// refused with a message. The local file name is one checked path component: the link's last
// component decoded, or as written when decoding leaves no plain name. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "components/webview/WebView.h"
#include "platform/http/HTTPClient.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

class ZUDLoadingView;
namespace ui {
class ActivityIndicatorView;
class BarButtonItem;
class Label;
class Toolbar;
}  // namespace ui

class OrvWebBrowser : public ui::ViewController,
                      public webview::WebViewDelegate,
                      public ui::TextFieldDelegate,
                      public ui::ActionSheetDelegate,
                      public ui::AlertViewDelegate {
public:
    static constexpr int kDownloadAlertTag = 10001;
    static constexpr int kRefreshTag = 3;
    static constexpr float kTitleBarHeight = 24;
    static constexpr float kBarHeight = 44;

    explicit OrvWebBrowser(std::string url);
    ~OrvWebBrowser() override;

    bool allowDownloading() const { return allowDownloading_; }
    void setAllowDownloading(bool allow) { allowDownloading_ = allow; }
    bool showDoneButton() const { return showDoneButton_; }
    void setShowDoneButton(bool show);
    const std::string& url() const { return url_; }
    // Loads the address at once when the view is loaded.
    void setUrl(std::string url);

    // "tmpInApp" in the application's Library folder.
    static std::string temporaryFolder();
    // The file name a download of `address` is stored under, or nothing when the address has no
    // plain last component.
    static std::optional<std::string> localFileName(const std::string& address);
    // True when the whole address has the path extension "pdf", ignoring case.
    static bool isPDFLink(const std::string& address);
    // Puts `with` in the place of `item` among the bar's items; nothing when `item` is not there.
    static void replaceItem(ui::Toolbar& toolbar, const std::shared_ptr<ui::BarButtonItem>& item,
                            const std::shared_ptr<ui::BarButtonItem>& with);

    webview::WebView* webView() const { return webView_.get(); }
    ui::Label* titleLabel() const { return titleLabel_.get(); }
    ui::TextField* urlField() const { return urlField_.get(); }
    ui::Toolbar* toolbar() const { return toolbar_.get(); }
    ui::Toolbar* addressToolbar() const { return addressToolbar_.get(); }
    ui::ActivityIndicatorView* loadingIndicator() const { return loadingIndicator_.get(); }
    ui::BarButtonItem* backButton() const { return backButton_.get(); }
    ui::BarButtonItem* forwardButton() const { return forwardButton_.get(); }
    ui::BarButtonItem* refreshButton() const { return refreshButton_.get(); }
    ui::BarButtonItem* stopButton() const { return stopButton_.get(); }
    ui::BarButtonItem* actionButton() const { return actionButton_.get(); }
    ui::BarButtonItem* doneButton() const { return doneButton_.get(); }
    ui::ActionSheet* activeActionSheet() const { return activeActionSheet_.get(); }
    // The progress alert while a download runs.
    ZUDLoadingView* loadingView() const { return loadingView_.get(); }
    bool isDownloading() const { return downloadRequest_ != nullptr; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    void setToolbarButtons();
    void loadContent();
    void actionButtonPressed();
    void doneButtonPressed();
    void requestDownloadFile(const std::string& address);

    bool shouldStartLoadWithRequest(webview::WebView&, const std::string& url, webview::NavigationType) override;
    void webViewDidStartLoad(webview::WebView&) override;
    void webViewDidFinishLoad(webview::WebView&) override;
    void didFailLoadWithError(webview::WebView&, const webview::WebError& error) override;

    bool textFieldShouldReturn(ui::TextField&) override;
    void textFieldDidBeginEditing(ui::TextField&) override;
    void textFieldDidEndEditing(ui::TextField&) override;
    void actionSheetDidDismissWithButtonIndex(ui::ActionSheet&, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

private:
    void updateHistoryButtons();
    void finishPage();
    void requestFinished(const std::string& file);
    void requestFailed();
    void closeLoadingView();

    bool firstRequest_ = true;
    std::string url_;
    bool allowDownloading_ = false;
    bool showDoneButton_ = false;
    std::shared_ptr<ui::ActionSheet> activeActionSheet_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::TextField> urlField_;
    std::shared_ptr<webview::WebView> webView_;
    std::shared_ptr<ui::View> titleToolbar_;
    std::shared_ptr<ui::Toolbar> addressToolbar_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::BarButtonItem> textFieldHostBarbutton_;
    std::shared_ptr<ui::BarButtonItem> backButton_, forwardButton_, actionButton_, refreshButton_, stopButton_,
        doneButton_;
    std::shared_ptr<ui::ActivityIndicatorView> loadingIndicator_;
    http::TaskPtr downloadRequest_;
    std::shared_ptr<ZUDLoadingView> loadingView_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
