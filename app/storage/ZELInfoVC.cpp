#include "app/storage/ZELInfoVC.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

class ZELInfoPageView : public ui::View {
public:
    ZELInfoPageView(graphics::Rect frame, const htmltext::AttributedText& page) : ui::View(frame), page_(page) {
        setBackgroundColor(graphics::Color::white());
        setContentMode(ui::ViewContentModeRedraw);
    }

    void drawRect(graphics::Context& context, graphics::Rect) override {
        const graphics::Rect box = bounds().inset(ZELInfoVC::kMargin, ZELInfoVC::kMargin);
        if (!box.isNull()) page_.drawInRect(context, box);
    }

private:
    const htmltext::AttributedText& page_;
};

void ZELInfoVC::loadView() {
    const graphics::Rect screen = ui::Screen::mainScreen().bounds();
    webView_ = std::make_shared<ui::ScrollView>(screen);
    webView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    webView_->setBounces(false);
    webView_->setBackgroundColor(graphics::Color::white());
    if (auto bytes = foundation::contentsOfFileAtPath(foundation::resourcesDirectory() + "/iCloud-info.html"))
        page_ = htmltext::AttributedText::fromHTML(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const float width = screen.width();
    const float height = page_.sizeForWidth(width - 2 * kMargin).height + 2 * kMargin;
    pageView_ = std::make_shared<ZELInfoPageView>(graphics::Rect(0, 0, width, height), page_);
    pageView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    webView_->addSubview(pageView_);
    webView_->setContentSize({width, height});
    setView(webView_);
}
