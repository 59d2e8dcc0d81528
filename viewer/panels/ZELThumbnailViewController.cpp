/*
 * Builds the side panel of a document: two buttons, the thumbnail strip and an upright slider, and
 * keeps them in step with each other and with the document. Page picks go from the strip straight
 * to the outside delegate, while its scroll reports come to this controller and move the slider;
 * the slider in turn moves the strip. observe ties in the document's notices, which refresh
 * pictures and page count. selectedPage_ outlives the strip, so a view loaded again can return to
 * the same page.
 */
#include "viewer/panels/ZELThumbnailViewController.h"

#include <cmath>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"
#include "app/services/ZELAnalyticsClient.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"
#include "viewer/panels/ZELPageManagementController.h"

ZELThumbnailViewController::ZELThumbnailViewController(std::shared_ptr<ZELPDFDocument> document)
    : document_(std::move(document)) {}

ZELThumbnailViewController::~ZELThumbnailViewController() {
    // The handlers capture a bare this, so they go first; the strip may be held elsewhere and must
    // not keep pointers to the controller or its delegate.
    observations_.clear();
    if (strip_) strip_->setDelegate(nullptr), strip_->setScrollDelegate(nullptr);
}

void ZELThumbnailViewController::setDelegate(ZELThumbnailScrollViewDelegate* delegate) {
    // Kept as well as passed on, since loadView hands it to a strip that is made later.
    delegate_ = delegate;
    if (strip_) strip_->setDelegate(delegate);
}

void ZELThumbnailViewController::loadView() {
    // A working size: the parts are placed against it and follow the real one through their
    // autoresizing masks.
    const graphics::Rect frame(0, 0, 235, 600);
    auto root = std::make_shared<ui::View>(frame);
    root->setAutoresizesSubviews(true);
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    const float w = frame.size.width, h = frame.size.height;
    const int pages = document_ ? std::max(0, document_->pageCount()) : 0;

    addPageButton_ = ui::Button::buttonWithType(ui::ButtonType::ContactAdd);
    addPageButton_->setFrame(graphics::Rect(w - 45, 5, 40, 28));
    addPageButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    addPageButton_->addHandler([this](ui::Control&) { addPage(); }, ui::ControlEventTouchUpInside);
    root->addSubview(addPageButton_);
    editPageButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    editPageButton_->setFrame(graphics::Rect(10, 2, 68, 28));
    editPageButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleRightMargin);
    editPageButton_->setTitle(foundation::localizedString("Manage"), ui::ControlStateNormal);
    editPageButton_->setTitleColor(graphics::Color::white(), ui::ControlStateNormal);
    editPageButton_->titleLabel().setFont(graphics::Font::boldSystemFont(13));
    editPageButton_->setBackgroundColor(graphics::Color::gray(119 / 255.0f));
    editPageButton_->layer().setCornerRadius(6);
    editPageButton_->layer().setShadowColor(graphics::Color::black());
    editPageButton_->layer().setShadowOpacity(0.8f);
    editPageButton_->layer().setShadowRadius(1);
    editPageButton_->addHandler([this](ui::Control&) { editPage(); }, ui::ControlEventTouchUpInside);
    root->addSubview(editPageButton_);

    strip_ = std::make_shared<ZELThumbnailScrollView>(graphics::Rect(30, 44, w - 30, h - 44));
    strip_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    strip_->setThumbnailSize(kThumbnailSize);
    strip_->setDocument(document_);
    strip_->setPagesCount(static_cast<unsigned>(pages));
    strip_->setDelegate(delegate_);
    strip_->setScrollDelegate(this);
    root->addSubview(strip_);
    // The ring is built here, after size, document and count are set, because start looks through
    // the views that exist.
    strip_->layoutIfNeeded();
    strip_->start();

    // Upright: the minimum at the top.
    slider_ = std::make_shared<ui::Slider>(graphics::Rect(0, 0, h - 44, 44));
    slider_->setMinimumValue(0);
    slider_->setMaximumValue(static_cast<float>(std::max(0, pages - 1)));
    slider_->setValue(0);
    slider_->setMinimumTrackTintColor(graphics::Color::gray(0.25f));
    slider_->setTransform(graphics::AffineTransform::makeRotation(static_cast<float>(-3 * M_PI / 2)));
    // Placed by its centre, which the rotation leaves alone, whereas a frame would mean the turned
    // outline.
    slider_->setCenter({22, 44 + (h - 44) / 2});
    slider_->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    slider_->addHandler([this](ui::Control& c) { sliderDoChangedValue(static_cast<ui::Slider&>(c)); },
                        ui::ControlEventValueChanged);
    root->addSubview(slider_);
    setView(root);
    // Last, so that no notice can find the strip without the slider.
    observe();
}

void ZELThumbnailViewController::observe() {
    // A second call replaces the observers instead of doubling every reaction.
    observations_.clear();
    if (!document_) return;
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (ZELPageThumbnailManager* manager = document_->pageThumbManager()) {
        // Each observer is bound to its sender, the manager here and the document below, so other
        // open documents do not set it off.
        observations_.push_back(center.addObserverForName(ZELPageThumbnailManager::kDidClearedNotification, manager,
                                                          [this](const foundation::Notification&) {
                                                              if (strip_) strip_->reloadThumbnailView();
                                                          }));
    }
    for (const char* name : {ZELPDFPage::kAnnotationChangedNotification, ZELPDFPage::kAddAnnotationNotification}) {
        observations_.push_back(center.addObserverForName(
            name, document_.get(), [this](const foundation::Notification& note) { annotationChanged(note); }));
    }
    observations_.push_back(center.addObserverForName(ZELPDFDocument::kPageCountChangeNotification, document_.get(),
                                                      [this](const foundation::Notification&) { pageCountChanged(); }));
}

// Drops the one page's cached picture and restarts the manager so that it is made again. The strip
// is not touched here: it gets the new picture through the creation notice it observes. A notice
// without a page number changes nothing.
void ZELThumbnailViewController::annotationChanged(const foundation::Notification& note) {
    ZELPageThumbnailManager* manager = document_ ? document_->pageThumbManager() : nullptr;
    auto page = note.userInfo() ? note.userInfo()->objectForKeyAs<foundation::Number>("page") : nullptr;
    if (!manager || !page) return;
    manager->removeThumbCacheForPage(page->intValue(), kThumbnailSize);
    manager->restartFromCurrentPositon();
}

void ZELThumbnailViewController::pageCountChanged() {
    if (!strip_ || !document_) return;
    const int pages = std::max(0, document_->pageCount());
    strip_->setPagesCount(static_cast<unsigned>(pages));
    // Done at once so that the strip pulls its top slot back within the new count before the
    // slider's range changes.
    strip_->layoutIfNeeded();
    // Zero-based like the pages, so 10 pages end at 9; an empty document gives 0, not -1. The
    // strip check above covers the slider too, as both are dropped together.
    slider_->setMaximumValue(static_cast<float>(std::max(0, pages - 1)));
}

void ZELThumbnailViewController::viewDidUnload() {
    // Has to come before the reset, because the stop goes through the strip. document_ and
    // selectedPage_ stay for the next loadView.
    stopLoadThumb();
    observations_.clear();
    if (strip_) strip_->setDelegate(nullptr), strip_->setScrollDelegate(nullptr);
    strip_.reset();
    slider_.reset();
}

void ZELThumbnailViewController::viewWillAppear(bool) {
    if (!strip_) return;
    // The highlight is set first, so that views moved by setPage are already placed with the right
    // selection.
    strip_->highlightSelectedPage(selectedPage_);
    strip_->setPage(selectedPage_, false);
}

void ZELThumbnailViewController::startLoadThumb() {
    if (strip_) strip_->start();
}

void ZELThumbnailViewController::stopLoadThumb() {
    if (strip_) strip_->stop();
}

void ZELThumbnailViewController::setPageForThumbnail(int page, bool animated) {
    if (strip_) strip_->setPage(page, animated);
}

void ZELThumbnailViewController::highlightSelectedPage(int page) {
    selectedPage_ = page;
    if (strip_) strip_->highlightSelectedPage(page);
}

// The highlighted page, not the top slot. The strip's value goes first because reloadThumbnailView
// may have moved it to the last page without selectedPage_ following.
int ZELThumbnailViewController::getCurrentPage() const { return strip_ ? strip_->currentPage() : selectedPage_; }

void ZELThumbnailViewController::addPage() {
    ZELAnalyticsClient::logEvent("InsertPageInThumbView");
    // A popover left from an earlier tap goes without animation, as a new one takes its place
    // right away.
    if (popoverController_) popoverController_->dismissPopoverAnimated(false);
    templates_ = std::make_shared<ZELInsertPageOptionController>();
    templates_->setDelegate(this);
    auto navigation = std::make_shared<ui::NavigationController>(templates_);
    popoverController_ = std::make_shared<ui::PopoverController>(navigation);
    popoverController_->setPopoverContentSize(templates_->contentSizeForViewInPopover());
    // A popover needs a button that is on screen to point at; otherwise it is prepared but not
    // presented.
    if (addPageButton_ && addPageButton_->window())
        popoverController_->presentPopoverFromRect(addPageButton_->bounds(), addPageButton_.get(), ui::PopoverArrowDirectionUp, true);
}

void ZELThumbnailViewController::appendPage(const std::string& background) {
    if (!document_) return;
    // The count before the insertion is also the zero-based index of the new page: with 10 pages
    // it goes in after page 9, becomes page 10 and is labelled 11. If the insertion fails, the
    // popover stays open and the selection unchanged.
    const int n = document_->pageCount();
    if (!document_->insertNewPageAfter(n - 1, background)) return;
    if (document_->pageThumbManager()) document_->pageThumbManager()->restartFromCurrentPositon();
    if (strip_) {
        strip_->setPage(n, true);
        strip_->highlightSelectedPage(n);
        if (delegate_) delegate_->thumbnailScrollViewDidSelectPage(*strip_, static_cast<unsigned>(n));
    }
    selectedPage_ = n;
    if (popoverController_) popoverController_->dismissPopoverAnimated(true);
    popoverController_.reset();
}

void ZELThumbnailViewController::editPage() {
    ZELAnalyticsClient::logEvent("AccessPageManagement");
    auto grid = std::make_shared<ZELPageManagementController>(document_);
    grid->setThumbSize(kThumbnailSize);
    grid->setSelectedPage(strip_ ? strip_->currentPage() : selectedPage_);
    auto navigation = std::make_shared<ui::NavigationController>(grid);
    // Showing the grid is left to the delegate; without a delegate or a strip it is simply
    // dropped.
    if (delegate_ && strip_) delegate_->thumbnailScrollViewShowPageManagement(*strip_, navigation);
}

// Cuts the panel off from its document while the views stay. Observers go before document_ is
// released, and the stop still works because the strip holds its own reference to the document.
// Afterwards the methods that need document_ or delegate_ do nothing with them.
void ZELThumbnailViewController::cleanUp() {
    if (popoverController_) popoverController_->dismissPopoverAnimated(false);
    popoverController_.reset();
    observations_.clear();
    stopLoadThumb();
    if (strip_) strip_->setDelegate(nullptr);
    delegate_ = nullptr;
    document_.reset();
}

void ZELThumbnailViewController::sliderDoChangedValue(ui::Slider& slider) {
    // setPage reports the top slot back before it returns, and the flag keeps that report off the
    // knob. With five slots in view, dragging down to page 8 leaves slot 4 on top, which would
    // otherwise throw the knob back to 4. The move is not animated, so that report falls within
    // the flag.
    isTrackSlider_ = true;
    if (strip_) strip_->setPage(static_cast<int>(slider.value()), false);
    isTrackSlider_ = false;
}

void ZELThumbnailViewController::thumbnailScrollViewDidScrollToPage(ZELThumbnailScrollView&, unsigned page) {
    // The slider can be missing while loadView lays out the strip. A knob under the finger is left
    // alone, and an equal value is not set again.
    if (!slider_ || slider_->isTracking() || isTrackSlider_ || slider_->value() == static_cast<float>(page)) return;
    slider_->setValue(static_cast<float>(page));
}
