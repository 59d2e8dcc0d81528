#pragma once
// A text web view: it fetches http and https pages with the HTTP client, following redirects one
// hop at a time and asking its delegate before each (so a redirect can be caught like a link),
// reads them into a WebPage and shows the title above the text in paragraphs, each link a row to
// tap. It keeps a back and forward history. Any other scheme is refused with an error. Only
// "document.title" is understood as a script. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/webview/WebPage.h"
#include "platform/http/HTTPClient.h"
#include "platform/ui/TableView.h"

namespace ui {
class Label;
}

namespace webview {

class WebView;

enum class NavigationType { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct WebError {
    static constexpr int kCancelled = -999;
    static constexpr int kUnsupportedURL = -1002;
    static constexpr int kTimedOut = -1001;
    static constexpr int kCannotConnectToHost = -1004;
    static constexpr int kTooManyRedirects = -1007;
    static constexpr int kResourceTooLarge = -1103;
    int code = 0;
    std::string message;
    std::string url;
};

// Every operation is optional. Not owned.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked for every load, link, history step, reload and redirect hop; false drops it quietly.
    virtual bool shouldStartLoadWithRequest(WebView&, const std::string& /*url*/, NavigationType) { return true; }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    // A refused scheme, a network failure, or kCancelled when stopLoading ends a load.
    virtual void didFailLoadWithError(WebView&, const WebError&) {}
};

class WebView : public ui::TableView, private ui::TableViewDataSource, private ui::TableViewDelegate {
public:
    static constexpr int kMaxRedirects = 10;
    static constexpr std::size_t kMaxPageBytes = 16 * 1024 * 1024;

    explicit WebView(graphics::Rect frame = {});
    ~WebView() override;

    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }

    void loadRequest(const std::string& url);
    void reload();
    void stopLoading();
    void goBack();
    void goForward();
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < static_cast<int>(history_.size()); }
    bool isLoading() const { return task_ != nullptr; }

    // The page shown (its address is the current request), and the address being loaded.
    const WebPage& page() const { return page_; }
    std::string request() const { return page_.url; }
    const std::string& loadingURL() const { return loadingURL_; }
    // "document.title" answers the page's title; anything else answers nothing.
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script) const;

    // The link row `index` (among the page's links) tapped: followed as a clicked link.
    void followLink(std::size_t index);
    // The table row of that link, for taps.
    std::optional<ui::IndexPath> rowOfLink(std::size_t index) const;

    // Seconds to connect before a load fails.
    void setConnectTimeout(double seconds) { connectTimeout_ = seconds; }

private:
    void start(const std::string& url, NavigationType type, int historyIndex);
    void fetch(const std::string& url, int hops, int historyIndex);
    void finished(const http::Response& response, int hops, int historyIndex);
    void fail(int code, std::string message, const std::string& url);
    void show(WebPage page, int historyIndex);

    int numberOfRowsInSection(ui::TableView&, int) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return false; }
    std::optional<float> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

    WebViewDelegate* delegate_ = nullptr;
    WebPage page_;
    std::vector<std::string> history_;
    int index_ = -1;
    http::TaskPtr task_;
    std::string loadingURL_;
    double connectTimeout_ = 30;
    std::shared_ptr<ui::Label> titleLabel_;
    std::map<std::pair<std::size_t, int>, float> heights_;  // (row, width) -> height
};

}  // namespace webview
