/*
 * Shows one page as a picture, a spinner or a grey sheet, and reads the picture file off the main
 * thread. Setters only change state and ask for a layout; layoutSubviews then picks what is
 * visible and builds the image view and label on first need. A picture comes either from
 * readThumbnailImage or from outside through reloadImage, and both end in setThumbnailImage.
 * readWanted_ ties the threads together: its identity tells which read is current, its value
 * whether decoding is still worthwhile. View members are touched on the main queue only.
 */
#include "viewer/panels/ZELThumbnailView.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"

namespace {

const graphics::Color kPlaceholderColor = graphics::Color::gray(0.85f);

}  // namespace

graphics::Color ZELThumbnailSelectionColor() { return graphics::Color::rgb(0, 0.5f, 1, 0.3f); }

ZELThumbnailView::ZELThumbnailView(graphics::Rect frame, int position) : ui::View(frame), position_(position) {
    setBackgroundColor(graphics::Color::clear());
    setUserInteractionEnabled(true);
    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    activityIndicator_->setHidesWhenStopped(true);
    activityIndicator_->setCenter({frame.size.width / 2, frame.size.height / 2});
    addSubview(activityIndicator_);
    activityIndicator_->startAnimating();
}

// Zero-based; without a value the label is hidden at the next layout.
void ZELThumbnailView::setPageNumber(std::optional<int> page) {
    pageNumber_ = page;
    setNeedsLayout();
}

// An unchanged path keeps its picture, so a file rewritten under the same name needs
// reloadThumbnailImage. The flag is lowered but not released here: readThumbnailImage then starts
// nothing, and the returning read goes on to the newer path. If A is being read while B and then C
// are set, C is read next and B never.
void ZELThumbnailView::setThumbnailImagePath(const std::string& path) {
    if (path == thumbnailImagePath_) return;
    thumbnailImagePath_ = path;
    setThumbnailImage(nullptr);
    if (readWanted_) readWanted_->store(false);  // the newest path is read once it is back
    readThumbnailImage();
}

void ZELThumbnailView::reloadThumbnailImage() {
    if (readWanted_) readWanted_->store(false);
    // Letting go of the flag makes the old read fail the identity check when it returns, and lets
    // a new one start at once, even for the same path.
    readWanted_.reset();
    setThumbnailImage(nullptr);
    readThumbnailImage();
}

// One read at a time: a view that moves on while its file is read reads its newest path once
// that read is back, so pictures of pages it has left never pile up on the way; a read no
// longer wanted when its turn comes decodes nothing.
void ZELThumbnailView::readThumbnailImage() {
    if (readWanted_ || thumbnailImagePath_.empty() || thumbnailImage_) return;
    // Atomic because the main thread lowers it while the worker may be testing it.
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    readWanted_ = wanted;
    std::weak_ptr<ui::View> weak = shared_from_this();
    // Path and scale are copied on the main thread, so the worker never looks at the view's
    // members.
    const std::string path = thumbnailImagePath_;
    const float scale = ui::Screen::mainScreen().scale();
    foundation::DispatchQueue::globalQueue()->async([weak, wanted, path, scale] {
        // Not made yet, the picture arrives through the manager's notice.
        auto image = wanted->load() ? graphics::Image::fromFile(path, scale) : nullptr;
        // The view is locked only here, on the main queue, so the worker never holds it alive. The
        // lambda is mutable so that the image can be moved out.
        foundation::DispatchQueue::mainQueue()->async([weak, wanted, path, image = std::move(image)]() mutable {
            auto view = std::static_pointer_cast<ZELThumbnailView>(weak.lock());
            if (!view || view->readWanted_ != wanted) return;
            view->readWanted_.reset();
            if (view->thumbnailImagePath_ != path)
                view->readThumbnailImage();
            else if (image && !view->thumbnailImage_)
                view->setThumbnailImage(std::move(image));
        });
    });
}

void ZELThumbnailView::showPlaceholder() {
    // This clears placeholder_, so the flag has to be set after it; the layout it asks for then
    // shows the sheet.
    setThumbnailImage(nullptr);
    placeholder_ = true;
}

// A null picture means still loading: the next layout brings the spinner back, unless
// showPlaceholder raises its flag first.
void ZELThumbnailView::setThumbnailImage(graphics::ImagePtr image) {
    thumbnailImage_ = std::move(image);
    placeholder_ = false;
    // A view moved to another page lets its old picture go at once, not at the next layout.
    if (!thumbnailImage_ && thumbnailView_) thumbnailView_->setImage(nullptr);
    // A picture that came another way makes the read in flight needless.
    if (thumbnailImage_ && readWanted_) readWanted_->store(false);
    if (thumbnailImage_ && activityIndicator_) activityIndicator_->stopAnimating();
    setNeedsLayout();
}

void ZELThumbnailView::setSelected(bool selected) {
    selected_ = selected;
    setBackgroundColor(selected ? ZELThumbnailSelectionColor() : graphics::Color::clear());
}

void ZELThumbnailView::applyShadow(ui::Layer& layer) {
    // Clipping to the bounds would cut off the shadow, which lies outside them.
    layer.setMasksToBounds(false);
    layer.setShouldRasterize(true);
    // Without the screen's scale, the rasterized layer would look blurred on a dense screen.
    layer.setRasterizationScale(ui::Screen::mainScreen().scale());
    layer.setShadowColor(graphics::Color::black());
    layer.setShadowOpacity(0.7f);
    layer.setShadowOffset({0, 1});
    layer.setShadowRadius(1.5f);
}

void ZELThumbnailView::layoutSubviews() {
    const graphics::Size size = bounds().size;
    if (thumbnailImage_ || placeholder_) {
        activityIndicator_->stopAnimating();
        if (!thumbnailView_) {
            thumbnailView_ = std::make_shared<ui::ImageView>(graphics::Rect());
            thumbnailView_->setBackgroundColor(graphics::Color::clear());
            thumbnailView_->setUserInteractionEnabled(true);
            thumbnailView_->setContentMode(ui::ViewContentModeScaleAspectFit);
            applyShadow(thumbnailView_->layer());
            // At index 0 the picture stays behind the spinner and the number label.
            insertSubview(thumbnailView_, 0);
        }
        thumbnailView_->setHidden(false);
        thumbnailView_->setImage(thumbnailImage_);
        thumbnailView_->setBackgroundColor(placeholder_ ? kPlaceholderColor : graphics::Color::clear());
        // Leaves 5 at the top and sides and 30 below for the label. A 90 x 120 view gets a box of
        // 80 x 85 ending at 90, and the label starts at 95.
        const graphics::Size box{size.width - 10, size.height - 35};
        thumbnailView_->setFrame(graphics::Rect({5, 5}, box));
        // The shadow follows the page as fitted into the box, not the box's empty sides.
        const graphics::Size page = thumbnailImage_ ? thumbnailImage_->size() : box;
        // The smaller ratio fits the whole page: 600 x 800 in a box of 80 x 85 gives k = 0.10625,
        // a page of 63.75 x 85 and a shadow starting at x = 8.125. A picture without a size gives
        // 0, and the shadow takes the whole box.
        const float k = page.width > 0 && page.height > 0 ? std::min(box.width / page.width, box.height / page.height) : 0;
        const graphics::Size fitted = k > 0 ? graphics::Size{page.width * k, page.height * k} : box;
        thumbnailView_->layer().setShadowPath(
            graphics::Rect((box.width - fitted.width) / 2, (box.height - fitted.height) / 2, fitted.width, fitted.height));
    } else {
        if (thumbnailView_) thumbnailView_->setHidden(true);
        activityIndicator_->setCenter({size.width / 2, size.height / 2});
        activityIndicator_->startAnimating();
    }
    if (!pageNumber_) {
        if (pageNumberLabel_) pageNumberLabel_->setHidden(true);
        return;
    }
    if (!pageNumberLabel_) {
        pageNumberLabel_ = std::make_shared<ui::Label>();
        pageNumberLabel_->setTextColor(graphics::Color::white());
        pageNumberLabel_->setFont(graphics::Font::boldSystemFont(15));
        pageNumberLabel_->setTextAlignment(graphics::TextAlignment::Center);
        pageNumberLabel_->setBackgroundColor(graphics::Color::rgb(0, 0, 0, 0.7f));
        pageNumberLabel_->layer().setCornerRadius(10);
        addSubview(pageNumberLabel_);
    }
    pageNumberLabel_->setHidden(false);
    pageNumberLabel_->setText(std::to_string(*pageNumber_ + 1));
    pageNumberLabel_->setFrame(graphics::Rect((size.width - 70) / 2, size.height - 25, 70, 20));
}

void ZELThumbnailView::touchesBegan(const ui::TouchList& touches, const ui::Event& event) {
    // A single first tap is taken on touch down and goes no further; several fingers, a second tap
    // or a missing delegate leave the touch to ui::View.
    if (touches.size() == 1 && touches.front()->tapCount() == 1 && delegate_) {
        delegate_->thumbTapped(position_, *this);
        return;
    }
    ui::View::touchesBegan(touches, event);
}
