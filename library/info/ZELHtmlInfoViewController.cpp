/*
 * Shows a local HTML file with a Done button, and presents the what's-new page in that form. The
 * path in url_ is read when loadView builds the page, so setUrl has to come first; showWelcome
 * sets it before presenting. showWelcomeOncePerVersion puts a user-defaults check in front of
 * showWelcome.
 */
#include "library/info/ZELHtmlInfoViewController.h"

#include "app/categories/URLDecoding.h"
#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"

namespace {

// The path of a "file://" URL (an unreadable escape gives no page); anything else is a path.
std::string filePath(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (!url.starts_with(scheme)) return url;
    return URLDecoding::URLDecodedString(std::string_view(url).substr(scheme.size())).value_or(std::string());
}

}  // namespace

void ZELHtmlInfoViewController::loadView() {
    auto view = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
    setView(view);
    webView_ = std::make_shared<htmlpage::HTMLPageView>(view->bounds());
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                                  ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    webView_->loadFile(filePath(url_));
    webView_->setBounces(true);
    view->addSubview(webView_);
}

void ZELHtmlInfoViewController::viewDidLoad() {
    auto done = std::make_shared<ui::BarButtonItem>("Done", ui::BarButtonItemStyle::Done);
    done->setHandler([this](ui::BarButtonItem&) { doneAction(); });
    navigationItem().setRightBarButtonItem(done);
}

void ZELHtmlInfoViewController::didReceiveMemoryWarning() {
    ui::ViewController::didReceiveMemoryWarning();
    // From here webView() returns null until loadView runs again.
    webView_.reset();
}

void ZELHtmlInfoViewController::doneAction() {
    ui::ViewController* shown = navigationController();
    // showWelcome presents the navigation controller, not this page, so that is the one to
    // dismiss. Without one the page stands for itself, and if neither was presented Done does
    // nothing.
    if (!shown) shown = this;
    if (shown->presentingViewController()) shown->dismissViewControllerAnimated(true, [] {});
}

std::shared_ptr<ZELHtmlInfoViewController> ZELHtmlInfoViewController::showWelcome(ui::ViewController& host) {
    auto page = std::make_shared<ZELHtmlInfoViewController>();
    page->setUrl(foundation::resourcesDirectory() + "/Welcome.html");
    page->setTitle(foundation::localizedString("What's New"));
    auto navigation = std::make_shared<ui::NavigationController>(page);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    host.presentViewController(navigation, true, [] {});
    return page;
}

std::shared_ptr<ZELHtmlInfoViewController> ZELHtmlInfoViewController::showWelcomeOncePerVersion(
    ui::ViewController& host, const std::string& version) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const std::string key = settings::welcomeShownKey(version);
    // Any stored value counts as shown; the date written below is never compared. It is written
    // only after showWelcome has returned, and under this version's key, so another version shows
    // the page again.
    if (defaults.objectForKey(key)) return nullptr;
    auto page = showWelcome(host);
    defaults.setObject(foundation::Date::now(), key);
    defaults.synchronize();
    return page;
}
