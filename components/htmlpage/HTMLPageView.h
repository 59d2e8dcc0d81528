#pragma once
// A scroll view showing one HTML file laid out as rich text on white, inside a margin; the
// content is as tall as the text at the view's width. Only the given file is read; nothing
// is fetched. Main thread only.
#include <memory>
#include <string>

#include "components/htmltext/HTMLText.h"
#include "platform/ui/ScrollView.h"

namespace htmlpage {

class PageContentView;

class HTMLPageView : public ui::ScrollView {
public:
    static constexpr float kMargin = 20;

    explicit HTMLPageView(graphics::Rect frame);

    // Reads and lays out the file; false (and an empty page) when it cannot be read.
    bool loadFile(const std::string& path);
    const htmltext::AttributedText& page() const { return page_; }

    void layoutSubviews() override;

private:
    void fitContent();

    htmltext::AttributedText page_;
    std::shared_ptr<PageContentView> content_;
    float laidOutWidth_ = -1;
};

}  // namespace htmlpage
