#include "viewer/document/ZELDocumentHostController.h"

#include "platform/foundation/Localization.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Screen.h"
#include "store/library/ZELFileManager.h"

ZELDocumentHostController::ZELDocumentHostController(std::string packagePath, std::string fileName, int page)
    : packagePath_(std::move(packagePath)), fileName_(std::move(fileName)), selectedPage_(page) {
    setTitle(fileName_);
    reader_ = std::make_shared<ZELDocumentController>(packagePath_, page);
    reader_->setDelegate(this);
}

ZELDocumentHostController::~ZELDocumentHostController() {
    if (reader_) {
        reader_->setDelegate(nullptr);
        reader_->closeManagedDocument();
    }
}

void ZELDocumentHostController::loadView() {
    const graphics::Rect bounds = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(graphics::Color::gray(220 / 255.0f));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setView(root);

    tabBar_ = std::make_shared<ui::View>(graphics::Rect(0, 0, bounds.size.width, kTabBarHeight));
    tabBar_->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    tabBar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    nameLabel_ = std::make_shared<ui::Label>(graphics::Rect(90, 0, bounds.size.width - 180, kTabBarHeight));
    nameLabel_->setFont(graphics::Font::boldSystemFont(18));
    nameLabel_->setTextAlignment(graphics::TextAlignment::Center);
    nameLabel_->setText(fileName_);
    nameLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    tabBar_->addSubview(nameLabel_);
    doneButton_ = std::make_shared<ui::Button>(graphics::Rect(8, 7, 74, 30), ui::ButtonType::RoundedRect);
    doneButton_->setTitle(foundation::localizedString("Library"), ui::ControlStateNormal);
    doneButton_->addHandler([this](ui::Control&) { done(); }, ui::ControlEventTouchUpInside);
    tabBar_->addSubview(doneButton_);
    tabBar_->setHidden(tabBarHidden_);

    if (auto manager = ZELFileManager::defaultManager()) manager->updateLastOpenedDateForFile(packagePath_);
    root->addSubview(reader_->viewPtr());
    layoutReader();
    root->addSubview(tabBar_);
}

void ZELDocumentHostController::layoutReader() {
    if (!reader_ || !reader_->isViewLoaded() || !isViewLoaded()) return;
    reader_->view()->setFrame(view()->bounds());
}

void ZELDocumentHostController::viewWillAppear(bool animated) {
    layoutReader();
    if (reader_) reader_->viewWillAppear(animated);
}

void ZELDocumentHostController::viewDidAppear(bool animated) {
    if (reader_) reader_->viewDidAppear(animated);
}

void ZELDocumentHostController::viewDidDisappear(bool animated) {
    if (reader_ && reader_->isViewLoaded()) reader_->viewDidDisappear(animated);
}

void ZELDocumentHostController::didReceiveMemoryWarning() {
    ZELBaseViewController::didReceiveMemoryWarning();
    if (reader_) reader_->didReceiveMemoryWarning();
}

void ZELDocumentHostController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    layoutReader();
    if (reader_) reader_->willAnimateRotationToInterfaceOrientation(o, duration);
}

void ZELDocumentHostController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation o) {
    layoutReader();
    if (reader_) reader_->didRotateFromInterfaceOrientation(o);
}

void ZELDocumentHostController::documentControllerDidShowHideTabar() {
    tabBarHidden_ = !tabBarHidden_;
    if (tabBar_) tabBar_->setHidden(tabBarHidden_);
}

void ZELDocumentHostController::hideTabbar() {
    tabBarHidden_ = true;
    if (tabBar_) tabBar_->setHidden(true);
}

void ZELDocumentHostController::done() {
    if (closed_) return;
    closed_ = true;
    if (reader_) {
        reader_->setDelegate(nullptr);
        reader_->closeManagedDocument();
    }
    auto* delegate = delegate_;
    auto keep = shared_from_this();
    dismissViewControllerAnimated(false, [delegate, keep] {
        if (delegate) delegate->documentHostDidReturnLibrary(false);
    });
}
