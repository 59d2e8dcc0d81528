/*
 * Slides a bar with a grabber in and out at the left edge of a host view and shows one panel at a
 * time in it. A tap on a bottom button leads to doBottomButtonClick, which builds the panel on
 * first use, keeps it in panels_ and puts its view into containerView_. The grabber leads to
 * slide, which moves the bar and starts or stops the loading of thumbnails. What the panels report
 * is passed on to the delegate. The view must be loaded before a panel can be chosen, and
 * closeAndCleanUp ends the use of the bar.
 */
#include "viewer/panels/ZELLeftToolBarController.h"

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "ZUDLib/Common/ZUDExtra.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Screen.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "viewer/panels/ZELBookmarkController.h"
#include "viewer/panels/ZELSearchViewController.h"

namespace {

struct PanelButton {
    int tag;
    const char* image;
    const char* selected;
    const char* fallback;
};
// The order here is the order on the bar. The tag is the key into buttons_, panels_ and makers_,
// and the fallback is the button's text when its image cannot be found.
constexpr PanelButton kButtons[] = {
    {ZELLeftPanelThumbnails, "left-thumbnails", "left-thumbnails-selected", "Pages"},
    {ZELLeftPanelOutline, "left-outline", "left-outline-selected", "Outline"},
    {ZELLeftPanelAnnotations, "left-annots", "left-annots-selected", "Notes"},
    {ZELLeftPanelSearch, "left-search", "left-search-selected", "Search"},
};

}  // namespace

ZELLeftToolBarController::ZELLeftToolBarController(std::shared_ptr<ZELPDFDocument> document)
    : document_(std::move(document)) {
    // Makers let doBottomButtonClick build a panel only when it is first chosen. They must be in
    // place before loadView, which hides the button of a tag without a maker. Thumbnails need
    // none, as they are built directly.
    makers_[ZELLeftPanelOutline] = [](const std::shared_ptr<ZELPDFDocument>& doc, ZELLeftPanelDelegate* delegate) {
        auto panel = std::make_shared<ZELBookmarkController>(doc);
        panel->setDelegate(delegate);
        return std::static_pointer_cast<ui::ViewController>(panel);
    };
    makers_[ZELLeftPanelSearch] = [this](const std::shared_ptr<ZELPDFDocument>& doc, ZELLeftPanelDelegate*) {
        auto search = std::make_shared<ZELSearchViewController>(doc);
        // Asking for the view loads it before the delegate is set, and it is then detached from
        // any parent. doBottomButtonClick later adds it to the container.
        search->view();
        search->view()->removeFromSuperview();
        search->setDelegate(this);
        return std::static_pointer_cast<ui::ViewController>(search);
    };
}

// A close made earlier does no harm here: the second run finds null pointers and empty maps.
ZELLeftToolBarController::~ZELLeftToolBarController() { closeAndCleanUp(); }

void ZELLeftToolBarController::loadView() {
    // A provisional height. updateLayout gives the bar its real one, and the resizing masks carry
    // the change to the subviews.
    const float h = 600;
    auto root = std::make_shared<ui::View>(graphics::Rect(0, 0, kWidth, h));
    root->setAutoresizesSubviews(true);
    root->setBackgroundColor(graphics::Color::clear());

    backgroundView_ = std::make_shared<ui::View>(graphics::Rect(0, 0, kPanelWidth, h));
    backgroundView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    backgroundView_->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    auto& layer = backgroundView_->layer();
    layer.setShouldRasterize(true);
    // A rasterized layer is drawn from a bitmap. Without the screen's scale that bitmap would look
    // blurred on a dense display.
    layer.setRasterizationScale(ui::Screen::mainScreen().scale());
    layer.setShadowColor(graphics::Color::black());
    layer.setShadowOpacity(0.7f);
    layer.setShadowOffset({0, 0});
    layer.setShadowRadius(2);
    root->addSubview(backgroundView_);

    // Ends 44 above the bottom to leave room for the toolbar, and clips so that a panel cannot
    // draw over it or over the grabber.
    containerView_ = std::make_shared<ui::View>(graphics::Rect(0, 0, kPanelWidth, h - 44));
    containerView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    containerView_->setAutoresizesSubviews(true);
    containerView_->setClipsToBounds(true);
    root->addSubview(containerView_);

    grabber_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // Placed just right of the panel area, so it stays in sight when the bar is moved left by
    // kPanelWidth. The flexible top and bottom margins keep it centred as the height changes.
    grabber_->setFrame(graphics::Rect(kPanelWidth, (h - 69) / 2, kGrabberWidth, 69));
    grabber_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleTopMargin |
                                  ui::ViewAutoresizingFlexibleBottomMargin);
    if (auto image = ZELBundleImage("grabber_vertical")) {
        grabber_->setBackgroundImage(ZUDExtra::rotateImage(image, 180), ui::ControlStateNormal);
    } else {
        grabber_->setBackgroundColor(graphics::Color::gray(0.55f));
    }
    grabber_->addHandler([this](ui::Control&) { doShowIndicator(); }, ui::ControlEventTouchUpInside);
    root->addSubview(grabber_);

    bottomToolbar_ = std::make_shared<ui::View>(graphics::Rect(0, h - 44, kPanelWidth, 44));
    bottomToolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    bottomToolbar_->setBackgroundColor(graphics::Color::gray(0.2f));
    float x = 0;
    for (const PanelButton& entry : kButtons) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(graphics::Rect(x, 0, 58, 44));
        // Advances for a hidden button too, so each button has a fixed place: 0, 58, 116 and 174.
        x += 58;
        button->setTag(entry.tag);
        auto normal = ZELBundleImage(entry.image);
        if (normal) {
            button->setImage(normal, ui::ControlStateNormal);
            button->setImage(ZELBundleImage(entry.selected), ui::ControlStateSelected);
        } else {
            button->setTitle(std::string(entry.fallback), ui::ControlStateNormal);
            button->setTitleColor(graphics::Color::white(), ui::ControlStateNormal);
            button->setTitleColor(graphics::Color::rgb(0.4f, 0.7f, 1), ui::ControlStateSelected);
        }
        // Matches selectedIndex_ as set below. The panel itself is not built until the bar first
        // slides out or a button is tapped.
        button->setSelected(entry.tag == ZELLeftPanelThumbnails);
        button->setHidden(entry.tag != ZELLeftPanelThumbnails && !makers_.count(entry.tag));
        const int tag = entry.tag;
        button->addHandler([this, tag](ui::Control&) { doBottomButtonClick(tag); }, ui::ControlEventTouchUpInside);
        bottomToolbar_->addSubview(button);
        buttons_[entry.tag] = button;
    }
    root->addSubview(bottomToolbar_);
    isShow_ = false;
    selectedIndex_ = ZELLeftPanelThumbnails;
    setView(root);
    observe();
}

void ZELLeftToolBarController::observe() {
    // Drops earlier observers first, so that loading the view again does not register them twice.
    observations_.clear();
    if (!document_) return;
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (const char* name : {ZELPDFPage::kAnnotationChangedNotification, ZELPDFPage::kAddAnnotationNotification}) {
        observations_.push_back(center.addObserverForName(name, document_.get(), [this](const foundation::Notification& note) {
            // Once the thumbnails panel exists it handles these itself.
            if (thumbController_ || !document_ || !document_->pageThumbManager() || !note.userInfo()) return;
            if (auto page = note.userInfo()->objectForKeyAs<foundation::Number>("page")) {
                // Removes the stored picture of the changed page, so that a thumbnails panel built
                // later does not show the old one. The size must be the one that panel uses, as it
                // is part of what is looked up.
                document_->pageThumbManager()->removeThumbCacheForPage(page->intValue(),
                                                                       ZELThumbnailViewController::kThumbnailSize);
            }
        }));
    }
}

// The observers capture this object and belong to the loaded view; loadView registers them again.
void ZELLeftToolBarController::viewDidUnload() { observations_.clear(); }

ui::ViewController* ZELLeftToolBarController::panel(int tag) const {
    auto it = panels_.find(tag);
    return it == panels_.end() ? nullptr : it->second.get();
}

ui::Button* ZELLeftToolBarController::panelButton(int tag) const {
    auto it = buttons_.find(tag);
    return it == buttons_.end() ? nullptr : it->second.get();
}

void ZELLeftToolBarController::showToolBarInView(ui::View& host) {
    visible_ = true;
    ui::View* bar = view();
    host.addSubview(bar->shared_from_this());
    // The bar must already be in the host, because updateLayout reads the height from the
    // superview. It takes its place at once, without sliding in from the provisional frame.
    ui::View::performWithoutAnimation([this] { updateLayout(); });
}

void ZELLeftToolBarController::updateLayout() {
    if (!isViewLoaded() || !view()->superview()) return;
    const float H = view()->superview()->bounds().size.height;
    // When the bar is in, only the part right of kPanelWidth remains visible, and that is where
    // the grabber sits. With a host height of 1000 and a topPading_ of 44, the bar is 956 high.
    const float x = isShow_ ? 0 : -kPanelWidth;
    view()->setFrame(graphics::Rect(x, topPading_, kWidth, H - topPading_));
}

void ZELLeftToolBarController::slide(bool out) {
    // Repeated calls end here, so the delegate hears only of real changes.
    if (out == isShow_) return;
    isShow_ = out;
    if (delegate_) delegate_->leftBarVisibleStateChanged(out);
    if (out) {
        // The first slide out builds the selected panel. Later ones do so only if the panel's view
        // was dropped or detached, for example by didReceiveMemoryWarning. isViewLoaded is asked
        // first, because view() would itself load the view.
        if (!activeViewController_) doBottomButtonClick(selectedIndex_);
        else if (!activeViewController_->isViewLoaded() || !activeViewController_->view()->superview()) {
            doBottomButtonClick(selectedIndex_);
        }
        if (thumbController_) thumbController_->startLoadThumb();
    } else {
        if (thumbController_) thumbController_->stopLoadThumb();
        if (auto* work = dynamic_cast<ZELLeftPanel*>(activeViewController_)) work->stopPanelWork();
    }
    // isShow_ already has its new value, so updateLayout computes the end position and the
    // animation moves the bar there.
    ui::View::animate(kSlideSeconds, [this] { updateLayout(); });
}

void ZELLeftToolBarController::showToolBar(bool) {
    visible_ = true;
    slide(true);
}

void ZELLeftToolBarController::hideToolBar(bool) {
    visible_ = false;
    slide(false);
}

void ZELLeftToolBarController::doShowIndicator() {
    if (isShow_) hideToolBar(true);
    else showToolBar(true);
    // The timer may fire after the bar is gone, so it holds only a weak pointer and checks it
    // before touching this object. The delegate is read when the timer fires, so a close in
    // between also silences the call. shared_from_this requires the bar to be owned by a
    // shared_ptr.
    std::weak_ptr<ui::ViewController> alive = shared_from_this();
    foundation::Timer::scheduledTimerWithTimeInterval(kSlideSeconds, false, [this, alive](foundation::Timer&) {
        if (alive.lock() && delegate_) delegate_->viewMenuControllerIfNeed();
    });
}

void ZELLeftToolBarController::doBottomButtonClick(int tag) {
    if (!isViewLoaded()) return;
    for (auto& [t, button] : buttons_) button->setSelected(t == tag);
    std::shared_ptr<ui::ViewController> chosen;
    if (auto it = panels_.find(tag); it != panels_.end()) chosen = it->second;
    if (!chosen && tag == ZELLeftPanelThumbnails) {
        // Built here and not by a maker, because the bar also needs the panel by its own type, to
        // start and stop loading and to follow the current page.
        thumbController_ = std::make_shared<ZELThumbnailViewController>(document_);
        thumbController_->setDelegate(this);
        thumbController_->highlightSelectedPage(delegate_ ? delegate_->getCurrentPage() : 0);
        chosen = thumbController_;
    } else if (!chosen) {
        auto maker = makers_.find(tag);
        if (maker == makers_.end()) return;
        chosen = maker->second(document_, this);
        if (!chosen) return;
    }
    // panels_ owns the panel; activeViewController_ is a plain pointer into it. Whatever removes
    // an entry must clear that pointer first.
    panels_[tag] = chosen;
    // The panel being left stops its work and gives up its place, but stays in panels_ and is
    // found again at the next tap. Tapping the button of the active panel skips this.
    if (activeViewController_ && activeViewController_ != chosen.get()) {
        if (auto* work = dynamic_cast<ZELLeftPanel*>(activeViewController_)) work->stopPanelWork();
        if (activeViewController_->isViewLoaded()) activeViewController_->view()->removeFromSuperview();
    }
    activeViewController_ = chosen.get();
    selectedIndex_ = tag;
    ui::View* panelView = chosen->view();
    // Set at each choice, since the container may have changed size while the panel was out of it.
    panelView->setFrame(containerView_->bounds());
    if (panelView->superview() != containerView_.get()) containerView_->addSubview(panelView->shared_from_this());
    // Loading starts only while the bar is out. If it is in, slide starts it later.
    if (tag == ZELLeftPanelThumbnails && isShow_) thumbController_->startLoadThumb();
}

void ZELLeftToolBarController::highlightSelectedPage(int page) {
    // A page change before the panel exists can be skipped, because doBottomButtonClick asks the
    // delegate for the current page when it builds the panel.
    if (thumbController_ && thumbController_->isViewLoaded()) thumbController_->highlightSelectedPage(page);
}

void ZELLeftToolBarController::setPageForThumbnail(int page, bool animated) {
    if (thumbController_) thumbController_->setPageForThumbnail(page, animated);
}

void ZELLeftToolBarController::dropPanelView(ui::ViewController& panel) {
    if (!panel.isViewLoaded()) return;
    // The work stops while the view still exists, and the view is detached before the controller
    // gets the warning. A panel without a loaded view is left alone, as view() would create one.
    if (auto* work = dynamic_cast<ZELLeftPanel*>(&panel)) work->stopPanelWork();
    panel.view()->removeFromSuperview();
    panel.didReceiveMemoryWarning();
}

void ZELLeftToolBarController::didReceiveMemoryWarning() {
    for (auto& [tag, panel] : panels_) {
        // The active panel keeps its view while the bar is out. When the bar is in, all loaded
        // panels lose theirs, and slide puts the active one back.
        if (panel.get() != activeViewController_ || !isShow_) dropPanelView(*panel);
    }
}

void ZELLeftToolBarController::closeAndCleanUp() {
    observations_.clear();
    // Cleared before the panels are stopped, so that nothing they report during the close reaches
    // the delegate.
    delegate_ = nullptr;
    if (activeViewController_ && activeViewController_->isViewLoaded()) activeViewController_->view()->removeFromSuperview();
    // Must not outlive the entries of panels_ cleared below, since it does not own its panel.
    activeViewController_ = nullptr;
    for (auto& [tag, panel] : panels_) {
        if (auto* work = dynamic_cast<ZELLeftPanel*>(panel.get())) work->stopPanelWork();
    }
    // The panels are stopped and cleaned up before they and the document are released.
    if (thumbController_) thumbController_->cleanUp();
    thumbController_.reset();
    panels_.clear();
    document_.reset();
}

// --- forwarding ---

void ZELLeftToolBarController::thumbnailScrollViewDidSelectPage(ZELThumbnailScrollView&, unsigned page) {
    if (delegate_) delegate_->thumbnailScrollViewDidSelectPage(page);
}

void ZELLeftToolBarController::refreshPageAtIndex(int page) {
    if (delegate_) delegate_->reloadPageAtIndex(page);
}

void ZELLeftToolBarController::thumbnailScrollViewShowPageManagement(ZELThumbnailScrollView&,
                                                                     std::shared_ptr<ui::ViewController> screen) {
    if (!delegate_) return;
    // The delegate learns of the editing before the screen appears. Without a delegate the screen
    // is simply released.
    delegate_->beginEditingPages(*this);
    delegate_->presentModalControllerView(std::move(screen));
}

void ZELLeftToolBarController::bookmarkControllerDidSelectPage(int page) {
    // A negative page is dropped before the cast, where -1 would become 4294967295.
    if (!delegate_ || page < 0) return;
    // Called before the choice is passed on, while the current page is still the one being left.
    delegate_->bookmarkControllerRegisterForUndoPage();
    delegate_->thumbnailScrollViewDidSelectPage(static_cast<unsigned>(page));
}

void ZELLeftToolBarController::showEditorController(std::shared_ptr<ui::ViewController> controller) {
    if (delegate_) delegate_->leftToolBarControllerShowDialogWithControllerView(std::move(controller));
}

void ZELLeftToolBarController::searchViewDidSelectSearchResult(const std::shared_ptr<ZELTextItem>& hit) {
    if (delegate_) delegate_->searchViewDidSelectSearchResult(hit);
}

void ZELLeftToolBarController::didSelectAnnotationOnPage(int, const std::shared_ptr<ZELPDFAnnotation>& annotation, bool) {
    // Only the annotation is passed on; the page and the flag for hiding the bar are ignored.
    if (delegate_ && annotation) delegate_->leftToolBarViewDidSelectAnnotation(annotation);
}

int ZELLeftToolBarController::getCurrentPage() const { return delegate_ ? delegate_->getCurrentPage() : 0; }
