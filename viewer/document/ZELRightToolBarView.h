#pragma once
// The vertical bar of annotation tools at the right edge of the document screen: undo, redo and
// one button per tool group (markup, shape, ink, free text, other; on a pad also pen, highlighter
// and sound on their own). A tap starts the tool through the delegate; a long press on a group
// button opens a strip of the group's other tools to its left, and the tool picked there takes
// the group's place from then on (remembered in "Active<Group>ButtonIndex"). The bar slides out
// leaving its 15-point grabber, which slides it back. Tools started here lead the recent list
// ("RecentButtonKey", at most 4). Main thread only.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class ZELToolbarBackgroundView;
class ZELRightToolBarExtendView;

class ZELRightToolBarViewDelegate {
public:
    virtual ~ZELRightToolBarViewDelegate() = default;
    virtual void toolBarDidCallActionAtIndex(int tag) = 0;
    // `rect` is in `view`'s coordinates.
    virtual void toolBarDidShowStampOption(ui::View* view, graphics::Rect rect) = 0;
    virtual void toolBarDidShowImageStampPicker(ui::View* view, graphics::Rect rect) = 0;
    virtual void rightToolBarViewMenuControllerIfNeed() = 0;
    virtual void rightToolBarDidTapUndoButton() = 0;
    virtual void rightToolBarDidTapRedoButton() = 0;
};

class ZELRightToolBarView : public ui::View {
public:
    enum Group { Markup, Shape, Ink, Freetext, Other, GroupCount };
    static constexpr int kUndoTag = 10;
    static constexpr int kRedoTag = 11;
    static constexpr float kGrabberWidth = 15;
    static constexpr float kButtonSize = 34;

    // The frame is replaced by the bar's own size at (0, 0); the bar starts slid out.
    explicit ZELRightToolBarView(graphics::Rect frame = {});
    ~ZELRightToolBarView() override;

    // A new tool button for the tags -4...-1, 0...2, 4...9 and 13...17; null for the others.
    static std::shared_ptr<ui::Button> buttonWithTag(int tag);
    // Makes the pictures of the bar's buttons ahead, on any thread, so that making the bar
    // draws none of them.
    static void prepareImages();
    // The recent list after using `tag`: moved or put at the front, at most four.
    static std::vector<int> recentListAfterUsing(std::vector<int> list, int tag);
    // The groups' key names: "Markup", "Shape", "Ink", "Freetext", "Other".
    static const char* groupName(Group group);

    ZELRightToolBarViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELRightToolBarViewDelegate* delegate) { delegate_ = delegate; }
    float topPadding() const { return topPadding_; }
    void setTopPadding(float padding) { topPadding_ = padding; }
    bool visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    bool isShow() const { return isShow_; }

    ui::Button* undoButton() const { return undoButton_.get(); }
    ui::Button* redoButton() const { return redoButton_.get(); }
    ui::Button* stampButton() const { return stampButton_.get(); }
    ui::Button* imageStampButton() const { return imageStampButton_.get(); }
    ui::Button* grabber() const { return grabber_.get(); }
    // The buttons in bar order as built.
    const std::vector<std::shared_ptr<ui::Button>>& toolbarButtons() const { return toolbarButtons_; }
    const std::vector<std::shared_ptr<ui::Button>>& groupButtons(Group group) const { return groups_[group]; }
    ui::Button* shownButton(Group group) const { return shown_[group].get(); }
    ZELRightToolBarExtendView* extendView() const { return extendView_.get(); }
    // The height the buttons need, 3g + n (g + 34) (+ 11 on a phone).
    float naturalHeight() const;

    void showToolBar();
    void hideToolBar();
    void updateLayout();
    void doButtonClick(ui::Button& button);
    void updateRecentButtonWithTag(int tag);
    // The grabber: slide in or out, then ask for the edit menu again 0.3 s later.
    void doShowIndicator();
    void undoAction();
    void redoAction();
    // A long press on a member of `group`, at `location` in the bar.
    void handleGroupLongPress(Group group, ui::GestureRecognizerState state, graphics::Point location);
    void showExtraButton(const std::vector<std::shared_ptr<ui::Button>>& buttons, graphics::Point position);
    void hideExtraButton();

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Button> makeToolButton(int tag, bool grouped, Group group);
    void placeButton(ui::Button& button, int index);
    void slide(bool in);

    ZELRightToolBarViewDelegate* delegate_ = nullptr;  // not owned
    float gap_ = 7;
    float barWidth_ = 61;
    float maxHeight_ = 703;
    bool phone_ = false;
    float topPadding_ = 0;
    bool isShow_ = false;
    bool visible_ = false;
    std::array<std::vector<std::shared_ptr<ui::Button>>, GroupCount> groups_;
    std::array<std::shared_ptr<ui::Button>, GroupCount> shown_;
    std::vector<std::shared_ptr<ui::Button>> toolbarButtons_;
    std::shared_ptr<ui::Button> undoButton_, redoButton_, stampButton_, imageStampButton_;
    std::shared_ptr<ui::Button> grabber_;
    std::shared_ptr<ZELToolbarBackgroundView> background_;
    std::shared_ptr<ui::ScrollView> scrollView_;  // only when the buttons do not fit
    std::shared_ptr<ZELRightToolBarExtendView> extendView_;
    std::vector<std::shared_ptr<ui::View>> indicators_;
};
