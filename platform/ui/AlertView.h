#pragma once
// A modal alert: a title, a message and buttons, answered through its delegate. show() never
// waits: the alert keeps itself alive while it is visible, so the caller may drop its reference.
// The cancel button, when there is one, has index 0 and the other buttons follow in order.
// The host (or a test) answers an alert for the user with selectButtonAtIndex().
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class AlertView;

// What an alert tells its delegate; every operation is optional. Not owned by the alert.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;

    virtual void alertViewClickedButtonAtIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
};

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    static std::shared_ptr<AlertView> make(std::string title, std::string message, AlertViewDelegate* delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {});

    AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
              std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
    AlertView(const AlertView&) = delete;
    AlertView& operator=(const AlertView&) = delete;

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    AlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AlertViewDelegate* delegate) { delegate_ = delegate; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    int numberOfButtons() const { return static_cast<int>(buttonTitles_.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    // -1 when the alert has no cancel button.
    int cancelButtonIndex() const { return hasCancelButton_ ? 0 : -1; }

    bool isVisible() const { return visible_; }
    void show();
    // Hides the alert and tells the delegate it was dismissed with the index; the clicked
    // callback is not sent. Nothing when the alert is not visible.
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    // The user's tap on a button: the delegate hears of the click, then of the dismissal.
    // Nothing when the alert is not visible or the index names no button.
    void selectButtonAtIndex(int buttonIndex);

    // The alerts being shown, oldest first.
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

private:
    std::string title_;
    std::string message_;
    AlertViewDelegate* delegate_ = nullptr;
    std::vector<std::string> buttonTitles_;
    bool hasCancelButton_ = false;
    int tag_ = 0;
    bool visible_ = false;
};

}  // namespace ui
