/*
 * Shows web pages under an address field and above a tool bar, and turns PDF links into library
 * imports when downloading is allowed. loadView builds the views, viewDidLoad styles them and
 * starts the first load, and from then on the web view's delegate calls keep title, spinner,
 * address and buttons in step with the page. A PDF link leaves navigation in
 * shouldStartLoadWithRequest, is fetched by requestDownloadFile and imported by requestFinished.
 * downloadRequest_ and loadingView_ hold the current download and its alert. Download and import
 * callbacks can outlive the controller, so they test a weak copy of alive_ before touching
 * members.
 */
#include "library/browser/OrvWebBrowser.h"

#include <cctype>

#include "ZUDLib/Common/ZUDLoadingView.h"
#include "app/categories/URLDecoding.h"
#include "app/settings/UserDefaultsKeys.h"
#include "components/webview/WebURL.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SystemOpener.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Context.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolbar.h"
#include "store/library/ZELFileManager.h"

namespace {

constexpr float kFixedSpace = 28;
const char* const kRefusedScheme = "Only http and https addresses can be opened.";

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

// The back and forward glyphs: a filled triangle pointing left or right.
graphics::ImagePtr arrowImage(bool left) {
    const float w = 20, h = 20, scale = ui::Screen::mainScreen().scale();
    auto context = graphics::Context::makeBitmap({w, h}, scale, false);
    context->setFillColor(graphics::Color::gray(0.25f));
    context->beginPath();
    // The tip lies at half height, the base on the other side: left gives (4, 10), (16, 3), (16,
    // 17), and right swaps the x values 4 and 16.
    context->moveToPoint(left ? 4 : 16, h / 2);
    context->addLineToPoint(left ? 16 : 4, 3);
    context->addLineToPoint(left ? 16 : 4, h - 3);
    context->closePath();
    context->fillPath();
    return graphics::Context::takeImage(std::move(context));
}

std::shared_ptr<ui::BarButtonItem> space(bool flexible) {
    auto item = std::make_shared<ui::BarButtonItem>(flexible ? ui::BarButtonSystemItem::FlexibleSpace
                                                             : ui::BarButtonSystemItem::FixedSpace);
    // A flexible space gets its width from the bar, so only the fixed kind is given one.
    if (!flexible) item->setWidth(kFixedSpace);
    return item;
}

// The default text is for refusals decided in requestDownloadFile; didFailLoadWithError passes the
// web view's own message instead.
void refuseScheme(const std::string& message = kRefusedScheme) {
    ui::AlertView::showWithBlocks("Error", message, "Ok", {}, [](int) {}, [] {});
}

}  // namespace

OrvWebBrowser::OrvWebBrowser(std::string url) : url_(std::move(url)) {}

// These objects are shared and may outlive the controller, yet they hold it as a plain delegate
// pointer. Each delegate is cleared before the object is stopped or closed, so nothing calls back
// into a controller being destroyed. The null checks cover a controller whose view was never
// loaded.
OrvWebBrowser::~OrvWebBrowser() {
    if (downloadRequest_) downloadRequest_->cancel();
    if (webView_) {
        webView_->setDelegate(nullptr);
        webView_->stopLoading();
    }
    if (urlField_) urlField_->setDelegate(nullptr);
    if (activeActionSheet_) activeActionSheet_->setDelegate(nullptr);
    if (loadingView_) {
        loadingView_->setDelegate(nullptr);
        loadingView_->close();
    }
}

std::string OrvWebBrowser::temporaryFolder() { return foundation::libraryDirectory() + "/tmpInApp"; }

bool OrvWebBrowser::isPDFLink(const std::string& address) {
    std::string extension = webview::pathExtension(address);
    // tolower is undefined for negative values other than EOF, and bytes above 127 are negative
    // where char is signed, hence the cast to unsigned char first.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "pdf";
}

// The check for a plain name comes after decoding, because decoding can bring out a separator:
// "a%2Fb.pdf" becomes "a/b.pdf", which is no single component, so the name as written is tried
// next. Callers must handle the empty result.
std::optional<std::string> OrvWebBrowser::localFileName(const std::string& address) {
    const std::string written = webview::lastPathComponent(address);
    if (auto decoded = URLDecoding::URLDecodedString(written); decoded && foundation::isPlainFileName(*decoded))
        return decoded;
    if (foundation::isPlainFileName(written)) return written;
    return std::nullopt;
}

// Items are matched by pointer, so the same button objects must stay in use for a swap to find its
// target. That also makes a repeated swap harmless: once `item` is gone from the bar, nothing
// changes.
void OrvWebBrowser::replaceItem(ui::Toolbar& toolbar, const std::shared_ptr<ui::BarButtonItem>& item,
                                const std::shared_ptr<ui::BarButtonItem>& with) {
    // This is a copy of the list; the bar changes only when the copy is handed back through
    // setItems.
    auto items = toolbar.items();
    for (auto& each : items)
        if (each == item) {
            each = with;
            toolbar.setItems(std::move(items));
            // The list has just been moved from, so the loop must not go on.
            return;
        }
}

// Before loadView has run there is no tool bar, so only the flag is kept, and viewDidLoad applies
// it through setToolbarButtons.
void OrvWebBrowser::setShowDoneButton(bool show) {
    showDoneButton_ = show;
    if (toolbar_) setToolbarButtons();
}

void OrvWebBrowser::setUrl(std::string url) {
    url_ = std::move(url);
    // loadContent uses the web view and the address field, which exist only after loadView. An
    // address set earlier waits in url_ for viewDidLoad.
    if (isViewLoaded()) loadContent();
}

void OrvWebBrowser::loadView() {
    const graphics::Rect frame = ui::Screen::mainScreen().bounds();
    const float w = frame.size.width, h = frame.size.height;
    auto view = std::make_shared<ui::View>(frame);
    view->setBackgroundColor(graphics::Color::white());
    setView(view);

    titleToolbar_ = std::make_shared<ui::View>(graphics::Rect(0, 0, w, kTitleBarHeight));
    titleToolbar_->setBackgroundColor(graphics::Color::gray(0.25f));
    titleToolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    // The 30 point inset on both sides keeps the centred title clear of the spinner: at width 320
    // the label ends at 290 and the spinner starts at 296.
    titleLabel_ = std::make_shared<ui::Label>(graphics::Rect(30, 0, w - 60, kTitleBarHeight));
    titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
    titleLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    titleToolbar_->addSubview(titleLabel_);
    loadingIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    loadingIndicator_->setFrame({w - 24, 2, 20, 20});
    // The flexible left margin keeps the spinner at the right edge when the width changes.
    loadingIndicator_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    titleToolbar_->addSubview(loadingIndicator_);
    view->addSubview(titleToolbar_);

    addressToolbar_ = std::make_shared<ui::Toolbar>(graphics::Rect(0, kTitleBarHeight, w, kBarHeight));
    addressToolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    urlField_ = std::make_shared<ui::TextField>(graphics::Rect(0, 0, w - 20, 31));
    urlField_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    urlField_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    textFieldHostBarbutton_ = std::make_shared<ui::BarButtonItem>(urlField_);
    addressToolbar_->setItems({textFieldHostBarbutton_});
    view->addSubview(addressToolbar_);

    // The web view fills what the bars leave. On a 320 by 480 screen it starts at 24 + 44 = 68 and
    // is 480 - 68 - 44 = 368 high, so it ends at 436, where the tool bar begins.
    const float top = kTitleBarHeight + kBarHeight;
    webView_ = std::make_shared<webview::WebView>(graphics::Rect(0, top, w, h - top - kBarHeight));
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    webView_->setDelegate(this);
    view->addSubview(webView_);

    toolbar_ = std::make_shared<ui::Toolbar>(graphics::Rect(0, h - kBarHeight, w, kBarHeight));
    // On a height change the web view stretches, while the flexible top margin holds this bar at
    // the bottom.
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    view->addSubview(toolbar_);
}

void OrvWebBrowser::viewDidLoad() {
    const float size = isPad() ? 14 : 13;
    titleLabel_->setText("Loading...");
    titleLabel_->setFont(graphics::Font("Helvetica-Bold", size));
    titleLabel_->setTextColor(graphics::Color::white());

    urlField_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    urlField_->setKeyboardType(ui::KeyboardType::URL);
    urlField_->setReturnKeyType(ui::ReturnKeyType::Go);
    urlField_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    urlField_->setAutocorrectionType(ui::TextAutocorrectionType::No);
    urlField_->setDelegate(this);
    urlField_->setFont(graphics::Font("Helvetica-Bold", size));
    urlField_->setTextColor(graphics::Color::gray(0.33f));

    // The buttons must exist before loading starts, since the load callbacks enable, disable and
    // swap them.
    setToolbarButtons();
    loadContent();
}

// Creates the buttons on the first call only; later calls just lay them out again. Keeping the
// same objects matters because replaceItem finds them by pointer. backButton_ stands for the whole
// set, so all six are made together.
void OrvWebBrowser::setToolbarButtons() {
    if (!backButton_) {
        backButton_ = std::make_shared<ui::BarButtonItem>(arrowImage(true), ui::BarButtonItemStyle::Plain);
        backButton_->setHandler([this](ui::BarButtonItem&) { webView_->goBack(); });
        forwardButton_ = std::make_shared<ui::BarButtonItem>(arrowImage(false), ui::BarButtonItemStyle::Plain);
        forwardButton_->setHandler([this](ui::BarButtonItem&) { webView_->goForward(); });
        refreshButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Refresh);
        refreshButton_->setTag(kRefreshTag);
        refreshButton_->setHandler([this](ui::BarButtonItem&) { webView_->reload(); });
        stopButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Stop);
        // Stop shares the refresh tag because the two take turns in one place on the bar.
        stopButton_->setTag(kRefreshTag);
        stopButton_->setHandler([this](ui::BarButtonItem&) { webView_->stopLoading(); });
        actionButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Action);
        actionButton_->setHandler([this](ui::BarButtonItem&) { actionButtonPressed(); });
        doneButton_ = std::make_shared<ui::BarButtonItem>("Done", ui::BarButtonItemStyle::Bordered);
        doneButton_->setHandler([this](ui::BarButtonItem&) { doneButtonPressed(); });
        updateHistoryButtons();
    }
    // Done can be switched on or off in the middle of a load, so the choice between stop and
    // refresh follows the current state rather than assuming an idle page.
    const bool loading = webView_ && webView_->isLoading();
    std::vector<std::shared_ptr<ui::BarButtonItem>> items = {
        backButton_, space(false), forwardButton_, space(false), loading ? stopButton_ : refreshButton_,
        space(true), actionButton_};
    if (showDoneButton_) {
        items.push_back(space(false));
        items.push_back(doneButton_);
    }
    toolbar_->setItems(std::move(items));
}

// Needs a loaded view. Any running load is stopped first, and the field shows the requested
// address at once, before the page reports its own.
void OrvWebBrowser::loadContent() {
    if (webView_->isLoading()) webView_->stopLoading();
    webView_->loadRequest(url_);
    urlField_->setText(url_);
}

// Uses both buttons unchecked, so setToolbarButtons must have created them.
void OrvWebBrowser::updateHistoryButtons() {
    backButton_->setEnabled(webView_->canGoBack());
    forwardButton_->setEnabled(webView_->canGoForward());
}

// Returning false keeps the web view from following the link, and the file is fetched separately.
// With downloading off, a PDF address loads like any other page.
bool OrvWebBrowser::shouldStartLoadWithRequest(webview::WebView& webView, const std::string& url,
                                               webview::NavigationType) {
    if (!allowDownloading_ || url.empty() || !isPDFLink(url)) return true;
    defaults().setObject(foundation::String::make(url), settings::kRequest_String);
    defaults().synchronize();
    // Navigation ends here, so the idle look is restored by hand: spinner off, title of the page
    // still shown, refresh back in place of stop.
    loadingIndicator_->stopAnimating();
    titleLabel_->setText(webView.stringByEvaluatingJavaScriptFromString("document.title"));
    replaceItem(*toolbar_, stopButton_, refreshButton_);
    requestDownloadFile(url);
    return false;
}

void OrvWebBrowser::webViewDidStartLoad(webview::WebView& webView) {
    updateHistoryButtons();
    replaceItem(*toolbar_, refreshButton_, stopButton_);
    loadingIndicator_->startAnimating();
    titleLabel_->setText("Loading...");
    // While firstRequest_ is set, the field keeps the address that was typed or passed in; later
    // loads, such as followed links, show their own.
    if (!firstRequest_) urlField_->setText(webView.loadingURL());
    // Disabled until finishPage, which runs after success and failure alike.
    actionButton_->setEnabled(false);
}

void OrvWebBrowser::webViewDidFinishLoad(webview::WebView&) {
    finishPage();
    if (allowDownloading_) {
        // Read after finishPage, which may just have replaced the field's text with the address
        // actually loaded.
        defaults().setObject(foundation::String::make(urlField_->text()), settings::kZELLastDownloadSite);
        defaults().synchronize();
    }
}

// Shared by successful and failed loads, so the controls leave the loading state either way.
void OrvWebBrowser::finishPage() {
    updateHistoryButtons();
    replaceItem(*toolbar_, stopButton_, refreshButton_);
    loadingIndicator_->stopAnimating();
    titleLabel_->setText(webView_->stringByEvaluatingJavaScriptFromString("document.title"));
    // With no request to show, the field keeps its text, so a typed address is not wiped out.
    if (!webView_->request().empty()) urlField_->setText(webView_->request());
    firstRequest_ = false;
    actionButton_->setEnabled(true);
}

// An unsupported scheme is reported in both modes. Other errors raise an alert only with
// downloading off, and a cancelled load raises none.
void OrvWebBrowser::didFailLoadWithError(webview::WebView&, const webview::WebError& error) {
    if (error.code == webview::WebError::kUnsupportedURL)
        refuseScheme(error.message);
    else if (!allowDownloading_ && error.code != webview::WebError::kCancelled)
        ui::AlertView::showWithBlocks("Error", "Could not connect to server.", "Ok", {}, [](int) {}, [] {});
    finishPage();
}

bool OrvWebBrowser::textFieldShouldReturn(ui::TextField& field) {
    std::string text = field.text();
    if (text.find("://") == std::string::npos) text = "http://" + text;
    firstRequest_ = true;
    field.resignFirstResponder();
    setUrl(std::move(text));
    return false;
}

void OrvWebBrowser::textFieldDidBeginEditing(ui::TextField&) {
    // A load still running could overwrite the field with its own address while the user types.
    if (webView_->isLoading()) webView_->stopLoading();
}

void OrvWebBrowser::textFieldDidEndEditing(ui::TextField& field) {
    // A field left empty goes back to the current page's address.
    if (field.text().empty()) field.setText(webView_->request());
}

void OrvWebBrowser::actionButtonPressed() {
    // Kept in a member so that doneButtonPressed and the destructor can still reach the sheet.
    activeActionSheet_ = std::make_shared<ui::ActionSheet>("Actions", this, "Cancel", std::nullopt,
                                                           std::vector<std::string>{"Open in Safari"});
    if (isPad())
        activeActionSheet_->showFromBarButtonItem(*actionButton_, true);
    else
        activeActionSheet_->showInView(view()->superview() ? view()->superview() : view());
}

void OrvWebBrowser::actionSheetDidDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // Only "Open in Safari" acts; a cancelled sheet ends here.
    if (buttonIndex != sheet.firstOtherButtonIndex()) return;
    const std::string address = webView_->request();
    if (!address.empty()) foundation::openWithSystem(address);
}

void OrvWebBrowser::doneButtonPressed() {
    // On iPad an open sheet is taken down without animation before the controller itself is
    // dismissed.
    if (isPad() && activeActionSheet_ && activeActionSheet_->isVisible())
        activeActionSheet_->dismissWithClickedButtonIndex(-2, false);
    // Inside a navigation controller the whole stack is dismissed, otherwise just this controller.
    ui::ViewController* shown = navigationController();
    if (!shown) shown = this;
    shown->dismissViewControllerAnimated(true);
}

void OrvWebBrowser::viewDidDisappear(bool) {
    // Cleared before stopping, so the stopped load does not report back here. A running download
    // is not touched.
    webView_->setDelegate(nullptr);
    webView_->stopLoading();
}

// Checks the address and the name first, then replaces any earlier download, so there is one
// request, one alert and one temporary file at a time.
void OrvWebBrowser::requestDownloadFile(const std::string& address) {
    if (!webview::isWebAddress(address)) return refuseScheme();
    const auto name = localFileName(address);
    if (!name) return requestFailed();
    if (downloadRequest_) downloadRequest_->cancel();
    closeLoadingView();
    loadingView_ = ZUDLoadingView::makeWithProgressViewTitle("Lumora Pro", "Downloading....", this, "Cancel");
    loadingView_->setTag(kDownloadAlertTag);
    loadingView_->show();

    const std::string folder = temporaryFolder();
    // Removing the folder clears whatever an earlier download left behind; it is then made afresh.
    if (foundation::isDirectoryAtPath(folder)) foundation::removeItemAtPath(folder);
    foundation::createDirectoryAtPath(folder, false);
    const std::string file = folder + "/" + *name;

    http::Request request;
    // A fragment only names a place within the document and is not part of what a server is asked
    // for.
    request.url = webview::withoutFragment(address);
    request.downloadPath = file;
    std::weak_ptr<int> alive = alive_;
    downloadRequest_ = http::send(
        std::move(request),
        [this, alive, file](const http::Response& response) {
            if (alive.expired()) return;
            // Cleared before the result is handled, so isDownloading() is already false during the
            // import.
            downloadRequest_.reset();
            if (response.ok())
                requestFinished(file);
            else
                requestFailed();
        },
        [this, alive](const http::Progress& progress) {
            // Without a positive total there is no fraction to show. With one, 50 of 200 bytes
            // sets the bar to 0.25.
            if (alive.expired() || !loadingView_ || progress.receiveTotal <= 0) return;
            if (auto* bar = loadingView_->getProgressView())
                bar->setProgress(static_cast<float>(progress.received) / static_cast<float>(progress.receiveTotal));
        });
}

void OrvWebBrowser::requestFinished(const std::string& file) {
    auto manager = ZELFileManager::defaultManager();
    // Stays null when the stored parent is missing, empty or not a folder.
    ZELEntityFilePtr folder;
    if (auto parent = defaults().stringForKey(settings::kParentID); manager && parent && !parent->value().empty())
        if (auto item = manager->fileWithPath(parent->value()); item && item->isDirectory()) folder = item;
    std::weak_ptr<int> alive = alive_;
    // The reload flag and the removal of the temporary file come before the alive check, because
    // they must happen even when the browser has gone. Only the alerts need the controller.
    auto completion = [this, alive, file](ZELEntityFilePtr item, ZELFileManager::ImportFailure failure) {
        defaults().setBool(true, settings::kReloadHomeView);
        defaults().synchronize();
        foundation::removeItemAtPath(file);
        if (alive.expired()) return;
        closeLoadingView();
        if (item) return;
        const std::string message = ZELFileManager::importFailureMessage(failure, webview::lastPathComponent(file));
        ui::AlertView::showWithBlocks("Lumora Pro", message, "Dismiss", {}, [](int) {}, [] {});
    };
    // Goes through the same completion, so the alert is closed and the file removed here too.
    if (!manager) return completion(nullptr, ZELFileManager::ImportFailure::Invalid);
    manager->importFileFromPath(file, folder, completion);
}

// Also reached before any alert is shown, when the address gives no usable name; closeLoadingView
// allows for that.
void OrvWebBrowser::requestFailed() {
    closeLoadingView();
    ui::AlertView::showWithBlocks("ERROR", "Can't download file!", foundation::localizedString("OK"), {}, [](int) {},
                                  [] {});
}

void OrvWebBrowser::closeLoadingView() {
    if (!loadingView_) return;
    // Cleared first so that closing from code cannot arrive as a button press and cancel the
    // download.
    loadingView_->setDelegate(nullptr);
    loadingView_->close();
    loadingView_.reset();
}

void OrvWebBrowser::alertViewClickedButtonAtIndex(ui::AlertView& alert, int) {
    if (alert.tag() != kDownloadAlertTag) return;
    if (downloadRequest_) downloadRequest_->cancel();
    downloadRequest_.reset();
    // The alert is still dismissing itself: it is let go once this turn is over.
    if (auto view = std::exchange(loadingView_, nullptr)) {
        view->setDelegate(nullptr);
        // The empty block exists only to own a copy of the pointer until the main queue has run
        // it.
        foundation::mainQueue()->async([view] {});
    }
}
