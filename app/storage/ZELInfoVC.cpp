#include "app/storage/ZELInfoVC.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/ui/Screen.h"

const htmltext::AttributedText& ZELInfoVC::page() const {
    static const htmltext::AttributedText none;
    return webView_ ? webView_->page() : none;
}

void ZELInfoVC::loadView() {
    webView_ = std::make_shared<htmlpage::HTMLPageView>(ui::Screen::mainScreen().bounds());
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    webView_->setBounces(false);
    webView_->loadFile(foundation::resourcesDirectory() + "/iCloud-info.html");
    setView(webView_);
}
