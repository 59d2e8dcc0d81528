#pragma once
// A row of the search panel: a page icon with the page number and the snippet of page text
// with the match in bold. The bold range counts UTF-16 units of the snippet, as the search
// hits do.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "viewer/outline/ZELTextItem.h"

class ZELPageIconView : public ui::View {
public:
    explicit ZELPageIconView(graphics::Rect frame);
    std::string label() const { return pageLabel_->text(); }
    void setLabel(std::string text) { pageLabel_->setText(std::move(text)); }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ImageView> pageIconView_;
    std::shared_ptr<ui::Label> pageLabel_;
};

// Text in grey "Helvetica" 15 with one range in black bold.
class ZELSnippetLabel : public ui::View {
public:
    explicit ZELSnippetLabel(graphics::Rect frame);
    void setText(std::string text, ZELTextItem::Range boldRange);
    const std::string& text() const { return text_; }
    // The bold range as UTF-8 byte offsets into the text.
    std::pair<size_t, size_t> boldBytes() const;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    std::string text_;
    ZELTextItem::Range boldRange_;
};

class ZELSearchViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CellID";
    ZELSearchViewCell();

    void setTextSnippet(const std::string& snippet, ZELTextItem::Range boldRange);
    const std::string& textSnippet() const { return textSnippet_; }
    ZELTextItem::Range boldRange() const { return boldRange_; }
    void setPage(unsigned page);
    unsigned page() const { return page_; }
    ZELPageIconView& pageIcon() const { return *pageIcon_; }
    ZELSnippetLabel& snippetLabel() const { return *textSnippetLabel_; }

    void layoutSubviews() override;
    void setSelected(bool selected, bool animated = false) override;

private:
    std::string textSnippet_;
    ZELTextItem::Range boldRange_;
    unsigned page_ = 0;
    std::shared_ptr<ZELSnippetLabel> textSnippetLabel_;
    std::shared_ptr<ZELPageIconView> pageIcon_;
};
