#include "tools/annotlist/ZELAnnotationCell.h"

#include <algorithm>
#include <cmath>

#include "pageview/drawers/ZELBundleImage.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Screen.h"
#include "app/util/Util.h"
#include "viewer/panels/ZELThumbnailView.h"

namespace {

graphics::Rect aligned(graphics::Rect r) { return r.integral(); }

}  // namespace

float ZELAnnotationCell::separatorHeight() {
    static const float height = [] {
        auto image = ZELBundleImage("Left-LineSeparator");
        return image ? image->size().height : 1.0f;
    }();
    return height;
}

ZELAnnotationCell::ZELAnnotationCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    contentView().setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    const graphics::Color text = Util::colorFromHexValue("616161");

    card_ = std::make_shared<ui::ImageView>();
    card_->setBackgroundColor(graphics::Color::white());
    ZELThumbnailView::applyShadow(card_->layer());
    contentView().addSubview(card_);

    imageContentView_ = std::make_shared<ui::View>();
    imageContentView_->setBackgroundColor(Util::colorFromHexValue("F8F8D1"));
    card_->addSubview(imageContentView_);
    annotationImage_ = std::make_shared<ui::ImageView>();
    imageContentView_->addSubview(annotationImage_);

    annotationName_ = std::make_shared<ui::Label>();
    annotationName_->setFont(graphics::Font("Helvetica-Bold", 13));
    annotationName_->setTextColor(text);
    annotationName_->setBackgroundColor(graphics::Color::clear());
    card_->addSubview(annotationName_);

    markupContent_ = std::make_shared<ui::Label>();
    markupContent_->setFont(graphics::Font("Helvetica", 12));
    markupContent_->setTextColor(text);
    markupContent_->setBackgroundColor(graphics::Color::clear());
    markupContent_->setLineBreakMode(graphics::LineBreakMode::TruncateTail);
    markupContent_->setNumberOfLines(3);
    card_->addSubview(markupContent_);

    separateImage_ = std::make_shared<ui::ImageView>();
    separateImage_->setImage(ZELBundleImage("Left-LineSeparator"));
    card_->addSubview(separateImage_);

    commentView_ = std::make_shared<ui::Label>();
    commentView_->setFont(graphics::Font::systemFont(12));
    commentView_->setTextColor(Util::colorFromHexValue("6D6D6D"));
    commentView_->setBackgroundColor(graphics::Color::clear());
    commentView_->setNumberOfLines(0);
    card_->addSubview(commentView_);
}

float ZELAnnotationCell::markupHeight(const std::string& text, float cardWidth) {
    if (text.empty()) return 0;
    const graphics::Size size = graphics::Font("Helvetica", 12).sizeOfString(text);
    return std::max(25.0f, size.width * size.height / std::max(1.0f, cardWidth - 20));
}

void ZELAnnotationCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const graphics::Rect bounds = contentView().bounds();
    const float W = bounds.size.width, H = bounds.size.height;
    card_->setFrame(aligned(graphics::Rect(5, 5, W - 10, H - 10)));
    card_->layer().setShadowPath(card_->bounds());
    const float C = W - 10;
    imageContentView_->setFrame(aligned(graphics::Rect(1, 0, 20, H - 10)));
    annotationImage_->setFrame(aligned(graphics::Rect(2.5f, 5, 15, 15)));
    const float x = 27.5f;
    annotationName_->setFrame(aligned(graphics::Rect(x, 0, C - x, 25)));
    const float h = std::min(markupHeight(markupContent_->text(), C), 3 * 16.0f);
    markupContent_->setFrame(aligned(graphics::Rect(x, 25, C - x, h)));
    const float s = commentView_->text().empty() ? 0 : separatorHeight();
    separateImage_->setFrame(aligned(graphics::Rect(x, 25 + h, C - x - 10, s)));
    const float top = 25 + h + s;
    commentView_->setFrame(aligned(graphics::Rect(x, top, C - x, std::max(0.0f, H - 10 - top))));
}
