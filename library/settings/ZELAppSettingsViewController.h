#pragma once
// The settings screen: the rows of the bundle's settings description ("Settings.json": groups,
// switches, choices among listed values, one-line texts), each bound to a user-defaults key.
// A change is written at once and posted as "kAppSettingChanged" with a user info mapping the
// key to its new value (the object is a foundation::String of the key, alive while observers
// run). Only keys and values the description offers are written. Done tells the delegate.
// The rows are laid out for the screen's own width: a title and its control share a line when
// both fit whole, else the control goes under the title. The controls follow values changed
// elsewhere. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationToken.h"
#include "platform/foundation/Object.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Label;
class ScrollView;
}  // namespace ui

class ZELAppSettingsViewController;

class ZELAppSettingsDelegate {
public:
    virtual ~ZELAppSettingsDelegate() = default;
    virtual void settingsViewControllerDidEnd(ZELAppSettingsViewController&) {}
};

class ZELAppSettingsViewController : public ui::ViewController {
public:
    enum class Kind { Group, Toggle, MultiValue, TextField };
    struct Specifier {
        Kind kind = Kind::Group;
        std::string title;
        std::string key;
        foundation::ObjectPtr defaultValue;
        std::vector<std::string> titles;  // a choice's titles, paired with values
        std::vector<int64_t> values;
    };

    static constexpr float kRowHeight = 44;

    // Reads the description at `descriptionPath` (the bundle's "Settings.json" when empty).
    explicit ZELAppSettingsViewController(std::string descriptionPath = {});
    // The screen the home screen shows: the bundle's description, no credits footer.
    static std::shared_ptr<ZELAppSettingsViewController> initInAppSetting(ZELAppSettingsDelegate* delegate);

    const std::vector<Specifier>& specifiers() const { return specifiers_; }
    const Specifier* specifierForKey(const std::string& key) const;
    // The stored value, else the description's default.
    foundation::ObjectPtr valueForKey(const std::string& key) const;
    // Writes and posts; false (nothing written) for a key or value the description does not offer.
    bool setValueForKey(const std::string& key, const foundation::ObjectPtr& value);

    ZELAppSettingsDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELAppSettingsDelegate* delegate) { delegate_ = delegate; }
    bool showCreditsFooter() const { return showCreditsFooter_; }
    void setShowCreditsFooter(bool show) { showCreditsFooter_ = show; }
    // The control of a key's row once the view is built (a ui::Switch, ui::SegmentedControl or
    // ui::TextField), or null.
    ui::View* controlForKey(const std::string& key) const;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    void doneAction();

private:
    struct Row {
        Kind kind = Kind::Group;
        std::shared_ptr<ui::View> cell;  // a group's header label, else the row
        std::shared_ptr<ui::Label> label;
        std::shared_ptr<ui::View> control;
    };
    void readDescription(const std::string& path);
    void refreshControls();
    void layoutRows(float width);

    std::vector<Specifier> specifiers_;
    std::vector<std::pair<std::string, std::shared_ptr<ui::View>>> controls_;
    std::vector<Row> rows_;
    std::shared_ptr<ui::Label> credits_;
    foundation::NotificationToken defaultsChanged_;
    ZELAppSettingsDelegate* delegate_ = nullptr;
    bool showCreditsFooter_ = true;
};
