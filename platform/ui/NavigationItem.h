#pragma once
// What a navigation bar shows for one controller: a title or title view, the left and right
// bar button items, the back item the next controller shows, and whether the back button is
// hidden. Owned by its controller; changes redraw the bar that shows it. Main thread only.

#include <memory>
#include <string>
#include <vector>

namespace ui {

class BarButtonItem;
class NavigationBar;
class View;
class ViewController;

class NavigationItem {
public:
    explicit NavigationItem(std::string title = {});
    ~NavigationItem();
    NavigationItem(const NavigationItem&) = delete;
    NavigationItem& operator=(const NavigationItem&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const;
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const;
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    // Right to left, as the bar places them.
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false);

    ViewController* controller() const { return controller_; }
    void setController(ViewController* controller) { controller_ = controller; }
    NavigationBar* bar() const { return bar_; }
    void setBar(NavigationBar* bar) { bar_ = bar; }

private:
    void changed();

    std::string title_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<BarButtonItem>> left_;
    std::vector<std::shared_ptr<BarButtonItem>> right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBackButton_ = false;
    ViewController* controller_ = nullptr;
    NavigationBar* bar_ = nullptr;
};

}  // namespace ui
