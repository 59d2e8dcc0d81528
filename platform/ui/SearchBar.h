/*
 * Declares a bar that stands between its text field and its own delegate. TextFieldDelegate is
 * inherited privately, so the bar can hand itself to the field while outside code cannot use it as
 * a field delegate. Text and placeholder have no copy here: both are read from and written to the
 * field.
 */
#pragma once
// A search field on a bar, with an optional Cancel button. Typing reports each change, the
// return key is the search button, and the delegate hears the editing calls. Main thread only.

#include <memory>
#include <string>

#include "platform/ui/TextField.h"

namespace ui {

class Button;
class SearchBar;

// Every operation is optional. Not owned by the bar.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    // The questions default to true, so a delegate that overrides nothing acts like no delegate at
    // all.
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual bool searchBarShouldEndEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    // Sent for edits in the field and for setText called from code.
    virtual void searchBarTextDidChange(SearchBar&, const std::string& /*searchText*/) {}
    virtual bool searchBarShouldChangeTextInRange(SearchBar&, Range, const std::string&) { return true; }
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View, private TextFieldDelegate {
public:
    static constexpr float height = 44;

    explicit SearchBar(graphics::Rect frame = {});
    ~SearchBar() override;

    SearchBarDelegate* delegate() const { return delegate_; }
    // The pointer is used by later events, so clear it before the delegate is destroyed.
    void setDelegate(SearchBarDelegate* delegate) { delegate_ = delegate; }
    const std::string& text() const { return field_->text(); }
    void setText(std::string text);
    const std::string& placeholder() const { return field_->placeholder(); }
    void setPlaceholder(std::string text) { field_->setPlaceholder(std::move(text)); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    TextField& searchField() const { return *field_; }
    // The button exists even while it is not shown, so it can be styled beforehand.
    Button& cancelButton() const { return *cancel_; }
    std::optional<graphics::Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<graphics::Color> color);

    // Focus is passed to the field; the bar does not take it itself.
    bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
    bool resignFirstResponder() override { return field_->resignFirstResponder(); }

    void layoutSubviews() override;
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    bool textFieldShouldBeginEditing(TextField&) override;
    void textFieldDidBeginEditing(TextField&) override;
    bool textFieldShouldEndEditing(TextField&) override;
    void textFieldDidEndEditing(TextField&) override;
    bool textFieldShouldChangeCharactersInRange(TextField&, Range range, const std::string& replacement) override;
    bool textFieldShouldReturn(TextField&) override;

    SearchBarDelegate* delegate_ = nullptr;
    // Both are made in the constructor and never replaced, so references from searchField and
    // cancelButton hold for the bar's lifetime.
    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    bool showsCancel_ = false;
    std::optional<graphics::Color> tint_;
};

}  // namespace ui
