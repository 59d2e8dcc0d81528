#pragma once
// A list of choices: the destructive button first, then the others, the cancel button last.
// On a phone it rises from the bottom of the interface over a dimmed screen; on a pad it is
// shown in a panel (with an arrow when shown from a rectangle or a bar button item) without
// its cancel button, and a tap outside answers the cancel button's index. Either is placed
// again after each lay-out of the interface (a resize or turn), a panel pointing at where its
// rectangle then is. The delegate hears
// clicked, will dismiss and did dismiss; a dismissal in code skips clicked. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class ActionSheet;
class BarButtonItem;
class Button;
class Label;
class Overlay;

// Every operation is optional. Not owned by the sheet.
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void willPresentActionSheet(ActionSheet&) {}
    virtual void didPresentActionSheet(ActionSheet&) {}
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int /*buttonIndex*/) {}
    virtual void actionSheetWillDismissWithButtonIndex(ActionSheet&, int /*buttonIndex*/) {}
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int /*buttonIndex*/) {}
};

enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

class ActionSheet : public View {
public:
    static constexpr float padWidth = 272;
    static constexpr float buttonHeight = 44;

    ActionSheet(std::string title, ActionSheetDelegate* delegate, std::optional<std::string> cancelButtonTitle,
                std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
    ~ActionSheet() override;

    const std::string& title() const { return title_; }
    ActionSheetDelegate* delegate() const { return delegate_; }
    void setDelegate(ActionSheetDelegate* delegate) { delegate_ = delegate; }
    ActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(ActionSheetStyle style) { style_ = style; }

    int numberOfButtons() const { return static_cast<int>(titles_.size()); }
    int addButtonWithTitle(std::string title);
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index);
    int destructiveButtonIndex() const { return destructiveIndex_; }
    int firstOtherButtonIndex() const;
    // The button of an index while shown (the cancel button has none in a panel).
    Button* buttonAtIndex(int index) const;

    void showInView(View* view);
    // `rect` in `view`'s coordinates.
    void showFromRect(graphics::Rect rect, View* view, bool animated);
    void showFromBarButtonItem(BarButtonItem& item, bool animated);
    bool isVisible() const { return visible_; }
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    // The user's tap on a button.
    void selectButtonAtIndex(int buttonIndex);

    void layoutSubviews() override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    void present(bool inPanel, std::optional<graphics::Rect> target, View* view);
    // The sheet's frame for the overlay's size, in a panel pointing at the target.
    void place();
    void rebuild();
    float heightFor(float width) const;

    std::string title_;
    ActionSheetDelegate* delegate_ = nullptr;
    std::vector<std::string> titles_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;
    ActionSheetStyle style_ = ActionSheetStyle::Automatic;
    bool visible_ = false;
    bool inPanel_ = false;
    std::shared_ptr<Label> titleLabel_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<Overlay> overlay_;
    std::shared_ptr<View> panel_;
    std::weak_ptr<View> source_;
    std::optional<graphics::Rect> sourceRect_;  // in the source view; none: the centre
    graphics::Rect target_;                     // in the overlay
};

}  // namespace ui
