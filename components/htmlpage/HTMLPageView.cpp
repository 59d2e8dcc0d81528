/*
 * Shows an HTML file as rich text in a content view that scrolls inside this one. Loading replaces
 * the text, measures it at the current width, sizes the content to match and asks for a redraw;
 * later layouts measure again when the width has changed. The content view refers to the owner's
 * page member, so assigning to that member is enough for the next draw to use the new text.
 */
#include "components/htmlpage/HTMLPageView.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/graphics/Context.h"

namespace htmlpage {

class PageContentView : public ui::View {
public:
    PageContentView(graphics::Rect frame, const htmltext::AttributedText& page) : ui::View(frame), page_(page) {
        setBackgroundColor(graphics::Color::white());
        // Another width breaks the lines elsewhere, so the old pixels cannot be stretched.
        setContentMode(ui::ViewContentModeRedraw);
    }

    void drawRect(graphics::Context& context, graphics::Rect) override {
        const graphics::Rect box = bounds().inset(HTMLPageView::kMargin, HTMLPageView::kMargin);
        if (!box.isNull()) page_.drawInRect(context, box);
    }

private:
    // Belongs to the HTMLPageView, which must outlive any drawing of this view.
    const htmltext::AttributedText& page_;
};

HTMLPageView::HTMLPageView(graphics::Rect frame) : ui::ScrollView(frame) {
    setBackgroundColor(graphics::Color::white());
    content_ = std::make_shared<PageContentView>(graphics::Rect(0, 0, frame.width(), frame.height()), page_);
    content_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    addSubview(content_);
}

bool HTMLPageView::loadFile(const std::string& path) {
    auto bytes = foundation::contentsOfFileAtPath(path);
    page_ = bytes ? htmltext::AttributedText::fromHTML(
                        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                  : htmltext::AttributedText();
    // No real width equals -1, so the new text is measured even when the width is unchanged.
    laidOutWidth_ = -1;
    fitContent();
    content_->setNeedsDisplay();
    return bytes.has_value();
}

void HTMLPageView::fitContent() {
    const float width = bounds().width();
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    // At a width of 320 the text is measured at 280 and its height grows by 40.
    const float height = page_.sizeForWidth(width - 2 * kMargin).height + 2 * kMargin;
    content_->setFrame({0, 0, width, height});
    setContentSize({width, height});
}

void HTMLPageView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    fitContent();
}

}  // namespace htmlpage
