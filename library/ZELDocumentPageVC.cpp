/*
 * Shows a document's first page under a name bar and closes the document again when the screen
 * ends. loadView builds the views with an empty page area, viewDidLoad starts the opening, and its
 * completion leads to showFirstPage, which renders on the shared queue and returns to the main
 * queue to fill the page view. The asynchronous steps hold the screen weakly, so it can go away at
 * any point between them. document_ is set only while the document is in use, and clearing it
 * makes a late completion or a second close do nothing.
 */
#include "library/ZELDocumentPageVC.h"

#include "PDFEngines/ZELOperationQueue.h"
#include "PDFEngines/ZELPDFDocument.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "store/library/ZELFileManager.h"
#include "store/library/ZELManagedDocument.h"
#include "store/thumbnails/ZELPageThumbnailManager.h"

namespace {
// Shared by the bar and by both frames given to the page view, so the page starts right below the
// bar.
constexpr float kBarHeight = 44;
}

ZELDocumentPageVC::ZELDocumentPageVC(std::string packagePath, std::string fileName)
    : packagePath_(std::move(packagePath)), fileName_(std::move(fileName)) {
    setTitle(fileName_);
}

// Covers a screen released without done(); after done() there is nothing left to close.
ZELDocumentPageVC::~ZELDocumentPageVC() { closeDocument(); }

bool ZELDocumentPageVC::hasPage() const { return pageView_ && pageView_->image() != nullptr; }

void ZELDocumentPageVC::loadView() {
    const graphics::Rect bounds = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(graphics::Color::gray(0.5f));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);

    auto bar = std::make_shared<ui::View>(graphics::Rect{{0, 0}, {bounds.size.width, kBarHeight}});
    bar->setBackgroundColor(graphics::Color::gray(236 / 255.0f));
    bar->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    // Insets of 80 on both sides keep the name centred and clear of the button: at a width of 1000
    // the label ends at 920 and Done starts at 930.
    nameLabel_ = std::make_shared<ui::Label>(graphics::Rect{{80, 0}, {bounds.size.width - 160, kBarHeight}});
    nameLabel_->setFont(graphics::Font::boldSystemFont(18));
    nameLabel_->setTextAlignment(graphics::TextAlignment::Center);
    nameLabel_->setText(fileName_);
    nameLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    bar->addSubview(nameLabel_);
    doneButton_ = std::make_shared<ui::Button>(graphics::Rect{{bounds.size.width - 70, 7}, {60, 30}},
                                               ui::ButtonType::RoundedRect);
    doneButton_->setTitle(foundation::localizedString("Done"), ui::ControlStateNormal);
    doneButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
    // Captures a plain this because the screen owns the button, and a shared pointer here would
    // form a cycle.
    doneButton_->addHandler([this](ui::Control&) { done(); }, ui::ControlEventTouchUpInside);
    bar->addSubview(doneButton_);

    // Zero height until the page's proportions are known; showFirstPage sets the real frame.
    pageView_ = std::make_shared<ui::ImageView>(graphics::Rect{{0, kBarHeight}, {bounds.size.width, 0}});
    pageView_->setBackgroundColor(graphics::Color::white());
    root->addSubview(pageView_);
    root->addSubview(bar);
    setView(root);
}

void ZELDocumentPageVC::viewDidLoad() {
    auto manager = ZELFileManager::defaultManager();
    if (!manager) return;
    // Recorded before the opening is attempted, so it does not depend on whether the opening
    // succeeds.
    manager->updateLastOpenedDateForFile(packagePath_);
    document_ = manager->newDocumentForReading(packagePath_);
    // shared_from_this needs the screen to be owned by a shared_ptr already, so it can't be
    // created on the stack.
    std::weak_ptr<ZELDocumentPageVC> weak = std::static_pointer_cast<ZELDocumentPageVC>(shared_from_this());
    document_->openWithCompletionHandler([weak](bool opened) {
        if (auto self = weak.lock(); self && opened) self->showFirstPage();
    });
}

void ZELDocumentPageVC::showFirstPage() {
    if (!document_) return;
    auto pdf = document_->openPDFFile();
    // A locked or empty document leaves the page area blank, with the name and Done still usable.
    if (!pdf || pdf->isLocked() || pdf->pageCount() == 0) return;
    const float width = ui::Screen::mainScreen().bounds().size.width;
    const graphics::Rect box = pdf->pageMediaBox(0);
    if (box.size.width <= 0) return;
    // Fits the width and keeps the proportions: a 612 by 792 page on a 1024 wide screen becomes
    // about 1325 high. The width check above prevents a division by zero.
    const graphics::Size size{width, width * box.size.height / box.size.width};
    std::weak_ptr<ZELDocumentPageVC> weak = std::static_pointer_cast<ZELDocumentPageVC>(shared_from_this());
    ZELOperationQueue::queueNormalPriorityBlock([weak, pdf, size] {
        auto image = ZELThumbnailImageOfPage(*pdf, 0, size);
        // Views are touched only on the main queue, so just the finished image crosses over.
        foundation::DispatchQueue::mainQueue()->async([weak, image, size] {
            auto self = weak.lock();
            if (!self || !image || !self->pageView_) return;  // closed meanwhile
            self->pageView_->setFrame({{0, kBarHeight}, size});
            self->pageView_->setImage(image);
        });
    });
}

void ZELDocumentPageVC::closeDocument() {
    if (!document_) return;
    // Moving the pointer out empties document_ first, which makes repeated calls harmless. The
    // completion handler's copy keeps the document alive until closing has finished.
    auto document = std::move(document_);
    document->closePDFFile();
    document->closeWithCompletionHandler([document](bool) {});
}

void ZELDocumentPageVC::done() {
    closeDocument();
    // Copied to a local so that the completion does not read a member of a screen that may be gone
    // by then. The delegate itself must still exist when the dismissal ends.
    auto* delegate = delegate_;
    dismissViewControllerAnimated(false, [delegate] {
        if (delegate) delegate->documentPageVCDidReturnLibrary(false);
    });
}
