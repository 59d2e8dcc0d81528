#include "viewer/tabs/ZELTabsView.h"

#include <algorithm>

#include "app/util/Util.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/ScrollView.h"

ZELTabsView::ZELTabsView(graphics::Rect frame) : ui::View(frame), style_(TavTabStyle::defaultStyle()) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(false, recordingKey);
    defaults.synchronize();
}

void ZELTabsView::setStyle(std::shared_ptr<TavTabStyle> style) {
    if (style) style_ = std::move(style);
}

std::shared_ptr<TavTabView> ZELTabsView::appendTab(const std::string& title, bool flip, float width) {
    auto tab = std::make_shared<TavTabView>(graphics::Rect{{0, 0}, {width, float(style_->tabHeight())}}, title, flip);
    tab->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    tab->setDelegate(this);
    tabViews_.push_back(tab);
    return tab;
}

void ZELTabsView::addTabWithTile(const std::string& title, bool flip) {
    addSubview(appendTab(title, flip, 150));
    layoutSubviews();
}

void ZELTabsView::setSelectedIndex(int index) {
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    layoutSubviews();
}

void ZELTabsView::applySelectionStacking(ui::View& container) {
    for (size_t i = 0; i < tabViews_.size(); ++i) {
        TavTabView& tab = *tabViews_[i];
        const bool selected = int(i) == selectedIndex_;
        tab.setSelected(selected);
        if (selected)
            container.bringSubviewToFront(&tab);
        else
            container.sendSubviewToBack(&tab);
    }
}

void ZELTabsView::layoutSubviews() {
    const size_t n = tabViews_.size();
    if (n == 0) return;
    const float width = (bounds().size.width - leftInset_ - rightInset_ + 30.0f * float(n - 1)) / float(n);
    const float y = float(style_->tabsViewHeight()) - float(style_->tabHeight()) - float(style_->tabBarHeight);
    for (size_t i = 0; i < n; ++i)
        tabViews_[i]->setFrame({{leftInset_ + float(i) * (width - 30), y}, {width, float(style_->tabHeight())}});
    applySelectionStacking(*this);
}

bool ZELTabsView::refusedWhileRecording() const {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (!defaults.objectForKey(recordingKey) || !defaults.boolForKey(recordingKey)) return false;
    Util::displayAlertWithMessage(
        foundation::localizedString("You are recording. Please complete [Stop or Save] it  first."), recordingAlertTag);
    return true;
}

int ZELTabsView::indexOf(const TavTabView& tab) const {
    for (size_t i = 0; i < tabViews_.size(); ++i)
        if (tabViews_[i].get() == &tab) return int(i);
    return -1;
}

void ZELTabsView::didTapTabView(TavTabView& tab) {
    if (refusedWhileRecording()) return;
    const int index = indexOf(tab);
    if (index < 0 || index == selectedIndex_) return;
    if (delegate_ && !delegate_->tabsViewShouldSelectTabAtIndex(unsigned(index))) return;
    setSelectedIndex(index);
    if (delegate_) delegate_->tabsViewDidSelectTabAtIndex(unsigned(index));
}

int ZELTabsView::selectionAfterClosing(int selected, int closed, int count) {
    const int left = count - 1;
    if (left <= 0) return -1;
    if (selected < 0) return selected;
    if (closed < selected) return selected - 1;
    if (closed == selected) return std::max(selected - 1, 0);
    return selected;
}

void ZELTabsView::didTapDeleteButton(TavTabView& tab) {
    if (refusedWhileRecording()) return;
    const int index = indexOf(tab);
    if (index < 0) return;
    if (delegate_ && !delegate_->tabsViewShouldDeleteTabAtIndex(unsigned(index))) return;
    // The tab may be the last owner of itself once it leaves the list.
    auto keep = tabViews_[size_t(index)];
    const int count = int(tabViews_.size());
    keep->removeFromSuperview();
    tabViews_.erase(tabViews_.begin() + index);
    selectedIndex_ = selectionAfterClosing(selectedIndex_, index, count);
    layoutSubviews();
    layoutDocumentTabsView();
    if (delegate_) delegate_->tabsViewDidDeleteTabAtIndex(unsigned(index));
}

ZELDocumentTabsView::ZELDocumentTabsView(graphics::Rect frame) : ZELTabsView(frame) {
    const graphics::Size size = bounds().size;
    const bool pad = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    const float margin = pad ? 40 : 35;
    scrollView_ = std::make_shared<ui::ScrollView>(graphics::Rect{{margin, 0}, {size.width - 2 * margin, size.height}});
    scrollView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    scrollView_->setScrollEnabled(true);
    scrollView_->setPagingEnabled(false);
    scrollView_->setBounces(true);
    scrollView_->setDirectionalLockEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setIndicatorStyle(ui::ScrollViewIndicatorStyle::Black);
    scrollView_->setBackgroundColor(graphics::Color::clear());
    addSubview(scrollView_);
}

float ZELDocumentTabsView::tabWidth() {
    return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ? 190 : 136;
}

void ZELDocumentTabsView::addTabWithTile(const std::string& title, bool flip) {
    auto tab = appendTab(title, flip, tabWidth());
    tab->setStyle(style_);
    scrollView_->addSubview(tab);
    layoutSubviews();
}

void ZELDocumentTabsView::layoutSubviews() {
    const float y = float(style_->tabsViewHeight()) - float(style_->tabHeight()) - float(style_->tabBarHeight);
    float x = 0;
    for (auto& tab : tabViews_) {
        tab->setFrame({{x, y}, {tabWidth(), float(style_->tabHeight())}});
        x = tab->frame().maxX() - 20;
    }
    applySelectionStacking(*scrollView_);
    const float contentWidth = x + 20;
    scrollView_->setContentSize({contentWidth, scrollView_->contentSize().height});
    if (auto footer = insideFooterView_.lock()) {
        graphics::Rect f = footer->frame();
        f.size.width = contentWidth;
        footer->setFrame(f);
    }
    // A strip that took another width (the window resized or turned) keeps the selected tab in
    // view and scrolls no further than its tabs.
    const float visible = scrollView_->bounds().width();
    if (visible == laidOutWidth_) return;
    laidOutWidth_ = visible;
    float offset = scrollView_->contentOffset().x;
    if (selectedIndex() >= 0 && selectedIndex() < static_cast<int>(tabViews_.size())) {
        const graphics::Rect tab = tabViews_[static_cast<size_t>(selectedIndex())]->frame();
        if (tab.maxX() > offset + visible) offset = tab.maxX() - visible;
        if (tab.minX() < offset) offset = tab.minX();
    }
    offset = std::clamp(offset, 0.f, std::max(0.f, contentWidth - visible));
    if (offset != scrollView_->contentOffset().x) scrollView_->setContentOffset({offset, scrollView_->contentOffset().y}, false);
}

void ZELDocumentTabsView::addInsideFooterView(const std::shared_ptr<ui::View>& view) {
    if (!view) return;
    insideFooterView_ = view;
    scrollView_->addSubview(view);
    scrollView_->bringSubviewToFront(view.get());
}
