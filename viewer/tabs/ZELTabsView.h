#pragma once
// The tab strip: the tabs in display order, the selection, closing through the cross, and the
// delegate that may refuse either. While a sound recording runs (user default
// "Recording_Sound"), selecting or closing shows an alert and does nothing else.
// ZELDocumentTabsView is the strip the document window uses: fixed-width tabs overlapping by
// 20 points in a horizontally scrolling area, with the bar under them; as the area's width
// changes the selected tab stays in view. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "viewer/tabs/TavTabView.h"

namespace ui {
class ScrollView;
}

class ZELTabContainerViewDelegate {
public:
    virtual ~ZELTabContainerViewDelegate() = default;
    virtual bool tabsViewShouldSelectTabAtIndex(unsigned /*index*/) { return true; }
    virtual void tabsViewDidSelectTabAtIndex(unsigned /*index*/) {}
    virtual bool tabsViewShouldDeleteTabAtIndex(unsigned /*index*/) { return true; }
    virtual void tabsViewDidDeleteTabAtIndex(unsigned /*index*/) {}
};

class ZELTabsView : public ui::View, public TavTabViewDelegate {
public:
    static constexpr const char* recordingKey = "Recording_Sound";
    static constexpr int recordingAlertTag = 22222;

    explicit ZELTabsView(graphics::Rect frame);

    void addTabWithTile(const std::string& title) { addTabWithTile(title, false); }
    virtual void addTabWithTile(const std::string& title, bool flip);
    const std::vector<std::shared_ptr<TavTabView>>& tabViews() const { return tabViews_; }
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    const std::shared_ptr<TavTabStyle>& style() const { return style_; }
    void setStyle(std::shared_ptr<TavTabStyle> style);
    ZELTabContainerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELTabContainerViewDelegate* delegate) { delegate_ = delegate; }
    int leftInset() const { return leftInset_; }
    void setLeftInset(int inset) { leftInset_ = inset; }
    int rightInset() const { return rightInset_; }
    void setRightInset(int inset) { rightInset_ = inset; }

    void layoutSubviews() override;
    virtual void layoutDocumentTabsView() {}

    // TavTabViewDelegate
    void didTapTabView(TavTabView& tab) override;
    void didTapDeleteButton(TavTabView& tab) override;

    // The selection after closing tab `closed` of `count` (the count before closing) while
    // `selected` was selected: it moves left only when the closed tab lay before the selected
    // one; closing the selected tab selects its left neighbour, or the new first; -1 when none
    // is left.
    static int selectionAfterClosing(int selected, int closed, int count);

protected:
    // A new tab of the strip's height, answering to the strip, appended to the list.
    std::shared_ptr<TavTabView> appendTab(const std::string& title, bool flip, float width);
    // The selected tab in front, the others behind, in order.
    void applySelectionStacking(ui::View& container);
    std::vector<std::shared_ptr<TavTabView>> tabViews_;
    std::shared_ptr<TavTabStyle> style_;

private:
    bool refusedWhileRecording() const;
    int indexOf(const TavTabView& tab) const;

    int selectedIndex_ = -1;
    ZELTabContainerViewDelegate* delegate_ = nullptr;
    int leftInset_ = 0;
    int rightInset_ = 0;
};

class ZELDocumentTabsView : public ZELTabsView {
public:
    explicit ZELDocumentTabsView(graphics::Rect frame);

    static float tabWidth();
    using ZELTabsView::addTabWithTile;
    void addTabWithTile(const std::string& title, bool flip) override;
    void addInsideFooterView(const std::shared_ptr<ui::View>& view);
    ui::ScrollView& scrollView() const { return *scrollView_; }
    std::shared_ptr<ui::View> insideFooterView() const { return insideFooterView_.lock(); }

    void layoutSubviews() override;
    void layoutDocumentTabsView() override { layoutSubviews(); }

private:
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::weak_ptr<ui::View> insideFooterView_;  // kept by the scrolling area
    float laidOutWidth_ = -1;                    // the scrolling area's width at the last lay-out
};
