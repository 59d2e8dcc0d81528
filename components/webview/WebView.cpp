/*
 * Loads pages and shows them as table rows, one row per block of the page. A load passes from
 * start() to fetch(), and its answer arrives in finished(), which fetches again for a redirect, or
 * ends in show() or fail(). The history index travels with the load and is applied only in show(),
 * so a load that does not finish leaves the page, the history and the position as they were.
 * `task_` holds the request under way and `loadingURL_` its address, fragment included.
 */
#include "components/webview/WebView.h"

#include "components/webview/WebURL.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace webview {

namespace {

// Also the least height of a text row.
constexpr float kLinkRowHeight = 44;
constexpr float kTextPadding = 16;
constexpr float kTitleHeight = 40;

graphics::Font textFont() { return graphics::Font::systemFont(15); }
graphics::Color linkColor() { return graphics::Color::rgb(0.1f, 0.3f, 0.8f); }

std::string statusLine(const http::Response& response) {
    switch (response.error) {
        case http::Error::Timeout: return "The request timed out.";
        case http::Error::BadURL:
        case http::Error::RedirectRefused: return "Only http and https addresses can be opened.";
        case http::Error::TooManyRedirects: return "Too many redirects.";
        case http::Error::TooLarge: return "The page is too large.";
        default: return "Could not connect to server.";
    }
}

// Groups the errors in the same way as statusLine, so that code and message agree; a new error
// needs a case in both.
int codeOf(http::Error error) {
    switch (error) {
        case http::Error::Timeout: return WebError::kTimedOut;
        case http::Error::BadURL:
        case http::Error::RedirectRefused: return WebError::kUnsupportedURL;
        case http::Error::TooManyRedirects: return WebError::kTooManyRedirects;
        case http::Error::TooLarge: return WebError::kResourceTooLarge;
        default: return WebError::kCannotConnectToHost;
    }
}

}  // namespace

WebView::WebView(graphics::Rect frame) : ui::TableView(frame) {
    setBackgroundColor(graphics::Color::white());
    titleLabel_ = std::make_shared<ui::Label>(graphics::Rect(0, 0, frame.size.width, kTitleHeight));
    titleLabel_->setFont(graphics::Font::boldSystemFont(18));
    titleLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    setDataSource(this);
    // The call is qualified because WebView's own setDelegate, which takes a WebViewDelegate,
    // hides the table's.
    ui::TableView::setDelegate(static_cast<ui::TableViewDelegate*>(this));
}

WebView::~WebView() {
    // The request's callback holds a bare `this`, so the request is cancelled before the view
    // goes.
    if (task_) task_->cancel();
    // The table part of the object is destroyed after this one, so it must not keep pointers to
    // the overrides here.
    setDataSource(nullptr);
    ui::TableView::setDelegate(nullptr);
}

// The index -1 stands for a new history entry.
void WebView::loadRequest(const std::string& url) { start(url, NavigationType::Other, -1); }

void WebView::reload() {
    // Nothing has been shown while the index is -1. Passing the current index makes show()
    // overwrite that entry instead of adding one.
    if (index_ >= 0) start(history_[index_], NavigationType::Reload, index_);
}

void WebView::goBack() {
    if (canGoBack()) start(history_[index_ - 1], NavigationType::BackForward, index_ - 1);
}

void WebView::goForward() {
    if (canGoForward()) start(history_[index_ + 1], NavigationType::BackForward, index_ + 1);
}

void WebView::stopLoading() {
    if (!task_) return;
    task_->cancel();
    task_.reset();
    // std::exchange empties `loadingURL_` before the delegate is told, while the old address goes
    // along in the error.
    fail(WebError::kCancelled, "The load was cancelled.", std::exchange(loadingURL_, {}));
}

void WebView::followLink(std::size_t index) {
    const auto links = page_.links();
    if (index < links.size()) start(links[index].href, NavigationType::LinkClicked, -1);
}

// Counts `index` down on link rows only, since && skips the decrement for text. With blocks Text,
// Link, Link and index 1, row 1 lowers it to 0 and row 2 is returned.
std::optional<ui::IndexPath> WebView::rowOfLink(std::size_t index) const {
    for (std::size_t row = 0; row < page_.blocks.size(); ++row)
        if (page_.blocks[row].kind == WebBlock::Kind::Link && index-- == 0) return ui::IndexPath{0, int(row)};
    return std::nullopt;
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) const {
    return script == "document.title" ? page_.title : std::string();
}

void WebView::start(const std::string& url, NavigationType type, int historyIndex) {
    // Asked before the current load is touched, so a refusal leaves that load running.
    if (delegate_ && !delegate_->shouldStartLoadWithRequest(*this, url, type)) return;
    if (task_) {
        // A load replaced by a new one ends without an error report, unlike one ended by
        // stopLoading.
        task_->cancel();
        task_.reset();
    }
    if (!isWebAddress(url)) return fail(WebError::kUnsupportedURL, "Only http and https addresses can be opened.", url);
    loadingURL_ = url;
    fetch(url, 0, historyIndex);
    if (delegate_) delegate_->webViewDidStartLoad(*this);
}

void WebView::fetch(const std::string& url, int hops, int historyIndex) {
    http::Request request;
    // A fragment is not sent to a server; it stays in `loadingURL_` and from there reaches the
    // page's address.
    request.url = withoutFragment(url);
    request.maxRedirects = 0;  // each hop is asked for below
    request.maxBodyBytes = kMaxPageBytes;
    request.connectTimeout = connectTimeout_;
    request.headers = {{"Accept", "text/html, text/plain;q=0.9, */*;q=0.5"}};
    task_ = http::send(std::move(request), [this, hops, historyIndex](const http::Response& response) {
        finished(response, hops, historyIndex);
    });
}

// Called once for each hop. `hops` counts the redirects already followed, and `historyIndex` is
// passed on unchanged, so a reload that is redirected still replaces its own entry.
void WebView::finished(const http::Response& response, int hops, int historyIndex) {
    // Dropped first, so that isLoading() is false when the delegate hears of the end, and a
    // further hop can store its own task.
    task_.reset();
    const std::string location = response.header("Location");
    // With no redirects allowed to the client, a redirect comes back as TooManyRedirects. The
    // status and a Location header show that there is a next address to ask for.
    if (response.error == http::Error::TooManyRedirects && response.status >= 300 && response.status < 400 &&
        !location.empty()) {
        // Location may be relative, so it is resolved against the address that answered.
        const std::string target = resolveURL(response.url, location);
        // The first request has `hops` 0, so with a limit of 10 the tenth redirect is still
        // followed and the eleventh fails.
        if (hops + 1 > kMaxRedirects) return fail(WebError::kTooManyRedirects, "Too many redirects.", target);
        if (!http::redirectAllowed(response.url, target))
            return fail(WebError::kUnsupportedURL,
                        isWebAddress(target) ? "A secure page cannot move to an insecure address."
                                             : "Only http and https addresses can be opened.",
                        target);
        // A veto here ends the load with neither a finish nor an error call; the page shown before
        // stays.
        if (delegate_ && !delegate_->shouldStartLoadWithRequest(*this, target, NavigationType::Other)) {
            loadingURL_.clear();
            return;
        }
        loadingURL_ = target;
        return fetch(target, hops + 1, historyIndex);
    }
    // An error status still shows the page the server sent.
    if (response.ok() || (response.error == http::Error::Status && response.status >= 400)) {
        // Copied before `loadingURL_` is cleared, as the page needs the address with its fragment.
        const std::string url = loadingURL_.empty() ? response.url : loadingURL_;
        loadingURL_.clear();
        return show(WebPage::fromBody(response.body, response.header("Content-Type"), url), historyIndex);
    }
    fail(codeOf(response.error), statusLine(response), std::exchange(loadingURL_, {}));
}

// Only reports: the page on screen is left alone.
void WebView::fail(int code, std::string message, const std::string& url) {
    if (delegate_) delegate_->didFailLoadWithError(*this, WebError{code, std::move(message), url});
}

void WebView::show(WebPage page, int historyIndex) {
    page_ = std::move(page);
    if (historyIndex < 0 || historyIndex >= static_cast<int>(history_.size())) {
        // A new page drops the entries ahead of the current one. With four entries and index 1,
        // two are kept, the new one is added and the index becomes 2. On the first load index -1
        // keeps none.
        history_.resize(static_cast<std::size_t>(index_ + 1));
        history_.push_back(page_.url);
        index_ = static_cast<int>(history_.size()) - 1;
    } else {
        index_ = historyIndex;
        // Stored again because a redirect may have led to another address than the one the entry
        // held.
        history_[index_] = page_.url;
    }
    // Heights are kept by row number, so those of the old page would be wrong for the new rows;
    // they must go before reloadData asks again.
    heights_.clear();
    titleLabel_->setText("  " + page_.title);
    setTableHeaderView(page_.title.empty() ? nullptr : titleLabel_);
    reloadData();
    setContentOffset({0, 0});
    // Told last, when page, history and table agree, so the delegate can read them or start
    // another load.
    if (delegate_) delegate_->webViewDidFinishLoad(*this);
}

int WebView::numberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(page_.blocks.size()); }

std::shared_ptr<ui::TableViewCell> WebView::cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    const WebBlock& block = page_.blocks[static_cast<std::size_t>(indexPath.row)];
    const bool link = block.kind == WebBlock::Kind::Link;
    // Links and text have separate reuse identifiers, so a reused cell already has the right style
    // and needs nothing but its new text.
    const std::string identifier = link ? "Link" : "Text";
    auto cell = dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
        ui::Label& label = cell->textLabel();
        label.setFont(textFont());
        if (link) {
            label.setTextColor(linkColor());
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        } else {
            label.setNumberOfLines(0);
            label.setLineBreakMode(graphics::LineBreakMode::WordWrap);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        }
    }
    cell->textLabel().setText(block.text);
    return cell;
}

std::optional<float> WebView::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    const WebBlock& block = page_.blocks[static_cast<std::size_t>(indexPath.row)];
    if (block.kind == WebBlock::Kind::Link) return kLinkRowHeight;
    const int width = static_cast<int>(bounds().size.width);
    // The width is part of the key, so a resized view measures again instead of using heights from
    // the old width.
    auto key = std::make_pair(static_cast<std::size_t>(indexPath.row), width);
    if (auto found = heights_.find(key); found != heights_.end()) return found->second;
    // Font, line count and wrapping must match those set in cellForRowAtIndexPath, or text would
    // be cut off or leave gaps.
    ui::Label measure;
    measure.setFont(textFont());
    measure.setNumberOfLines(0);
    measure.setLineBreakMode(graphics::LineBreakMode::WordWrap);
    measure.setText(block.text);
    // A width of 320 leaves 300 for the text. Text measured 60 high gets a row of 76, while 18
    // gives 34 and is raised to 44. The floor of 40 keeps the measurement usable before the view
    // has a size.
    const float textWidth = std::max(40.f, static_cast<float>(width) - 20);
    const float height = std::max(kLinkRowHeight, measure.sizeThatFits({textWidth, 100000}).height + kTextPadding);
    heights_[key] = height;
    return height;
}

std::optional<ui::IndexPath> WebView::willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    // Returning nothing refuses the selection, so a tap on plain text has no effect.
    if (page_.blocks[static_cast<std::size_t>(indexPath.row)].kind != WebBlock::Kind::Link) return std::nullopt;
    return indexPath;
}

void WebView::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    deselectRowAtIndexPath(indexPath, true);
    // A copy, so that the address stays valid in start() even if the delegate's answer leads to
    // another page being shown.
    const WebBlock block = page_.blocks[static_cast<std::size_t>(indexPath.row)];
    if (block.kind == WebBlock::Kind::Link) start(block.href, NavigationType::LinkClicked, -1);
}

}  // namespace webview
