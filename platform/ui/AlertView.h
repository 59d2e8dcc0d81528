#pragma once
// A modal alert: a view 284 points wide with a title, a message, optional text fields and
// buttons, shown centred over the key window's interface and answered through its delegate
// or through blocks. Subclasses add subviews of their own (a field at (12, 45) lies between
// the title and the buttons when the message leaves room for it). show() never waits: the
// alert keeps itself alive while it is visible, so the caller may drop its reference.
// The cancel button, when there is one, has index 0 and the other buttons follow in order.
// A tap on a button tells the delegate clicked, will dismiss, did dismiss; a dismissal in code
// skips clicked. Return, typed in one of its fields or with no input taking it, presses the
// default button as a tap would, and Escape the safe one; neither ever presses the button the
// alert marks destructive. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class AlertView;
class Button;
class Label;
class Overlay;
class TextField;

// What an alert tells its delegate; every operation is optional. Not owned by the alert.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;

    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void alertViewClickedButtonAtIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewWillDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
    virtual bool alertViewShouldEnableFirstOtherButton(AlertView&) { return true; }
};

enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

class AlertView : public View {
public:
    static constexpr float width = 284;

    static std::shared_ptr<AlertView> make(std::string title, std::string message, AlertViewDelegate* delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {});
    // The block form: `onDismiss` gets the position of the tapped button among the other
    // buttons (0 for the first), `onCancel` runs for the cancel button. Shown at once.
    static std::shared_ptr<AlertView> showWithBlocks(std::string title, std::string message,
                                                     std::optional<std::string> cancelButtonTitle,
                                                     std::vector<std::string> otherButtonTitles,
                                                     std::function<void(int otherIndex)> onDismiss,
                                                     std::function<void()> onCancel);

    AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
              std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
    ~AlertView() override;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    AlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AlertViewDelegate* delegate) { delegate_ = delegate; }
    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle style);
    // The style's fields: 0 the text (or login), 1 the password; nullptr otherwise.
    TextField* textFieldAtIndex(int index) const;

    int numberOfButtons() const { return static_cast<int>(buttonTitles_.size()); }
    int addButtonWithTitle(std::string title);
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    // -1 when the alert has no cancel button.
    int cancelButtonIndex() const { return cancelIndex_; }
    int firstOtherButtonIndex() const;
    // The answer that deletes, overwrites or discards; -1 (the default) for none.
    int destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int index) { destructiveIndex_ = index; }
    // The answer that changes nothing (Cancel, No, Don't, Abort, a notice's one button), which
    // Escape presses. Unless set: the cancel button when it is not destructive, else the other
    // of two buttons one of which is destructive, else a notice's only button; -1 for none.
    int safeButtonIndex() const;
    void setSafeButtonIndex(int index) { safeIndex_ = index; }
    // The button Return presses: the safe one in an alert with a destructive button; else the
    // first other button, or the cancel button of an alert that has no other. -1 for none, and
    // for an alert of several buttons none of which is safe, whose answers are not told apart.
    virtual int defaultButtonIndex() const;
    // The button view of an index (laid out once shown), or nullptr.
    Button* buttonAtIndex(int index) const;

    bool isVisible() const { return visible_; }
    void show();
    // Hides the alert: will dismiss, did dismiss; the clicked callback is not sent.
    // Nothing when the alert is not visible.
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    // The user's tap on a button: clicked, will dismiss, did dismiss. Nothing when the alert
    // is not visible or the index names no button.
    void selectButtonAtIndex(int buttonIndex);

    // The alerts being shown, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

    void layoutSubviews() override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;
    // The height the alert takes for its texts, fields and buttons.
    float preferredHeight() const;

private:
    void rebuildButtons();
    // As a tap, when the index names an enabled button that is not destructive.
    void pressButton(int index);
    float buttonsTop() const;

    std::string title_;
    std::string message_;
    AlertViewDelegate* delegate_ = nullptr;
    std::vector<std::string> buttonTitles_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;
    int safeIndex_ = -1;
    AlertViewStyle style_ = AlertViewStyle::Default;
    bool visible_ = false;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::shared_ptr<Overlay> overlay_;
    std::function<void(int)> onDismiss_;
    std::function<void()> onCancel_;
};

}  // namespace ui
