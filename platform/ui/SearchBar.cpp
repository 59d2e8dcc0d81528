/*
 * Joins a text field and a Cancel button on a filled bar and turns their events into calls on the
 * bar's own delegate. The field reaches the bar in two ways: as its delegate for the editing
 * questions and the return key, and through an editing-changed handler for the text. Without a
 * delegate the yes/no questions answer true and notifications are dropped.
 */
#include "platform/ui/SearchBar.h"

#include "platform/foundation/Localization.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace ui {

// A frame without a positive height gets the default 44, so {0, 0, 320, 0} becomes 320 by 44.
SearchBar::SearchBar(graphics::Rect frame)
    : View(frame.size.height > 0 ? frame : graphics::Rect{frame.origin, {frame.size.width, height}}),
      field_(std::make_shared<TextField>()), cancel_(std::make_shared<Button>(graphics::Rect{}, ButtonType::Custom)) {
    setContentMode(ViewContentModeRedraw);
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->setFont(graphics::Font::systemFont(14));
    field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field_->setReturnKeyType(ReturnKeyType::Search);
    field_->setDelegate(this);
    field_->addHandler([this](Control&) {
        if (delegate_) delegate_->searchBarTextDidChange(*this, field_->text());
    }, ControlEventEditingChanged);
    addSubview(field_);
    cancel_->setTitle(foundation::localizedString("Cancel"), ControlStateNormal);
    cancel_->titleLabel().setFont(graphics::Font::boldSystemFont(12));
    cancel_->addHandler([this](Control&) {
        if (delegate_) delegate_->searchBarCancelButtonClicked(*this);
    }, ControlEventTouchUpInside);
}

// The field is shared and can outlive the bar if someone else holds it, so its pointer back is
// cleared.
SearchBar::~SearchBar() { field_->setDelegate(nullptr); }

void SearchBar::setText(std::string text) {
    field_->setText(std::move(text));
    // Text set from code is reported too, even when it is unchanged; a delegate calling setText
    // unconditionally from searchBarTextDidChange would recurse.
    if (delegate_) delegate_->searchBarTextDidChange(*this, field_->text());
}

void SearchBar::setShowsCancelButton(bool shows, bool) {
    if (showsCancel_ == shows) return;
    showsCancel_ = shows;
    if (shows) addSubview(cancel_);
    else cancel_->removeFromSuperview();
    setNeedsLayout();
}

void SearchBar::setTintColor(std::optional<graphics::Color> color) {
    tint_ = color;
    setNeedsDisplay();
}

void SearchBar::layoutSubviews() {
    graphics::Rect b = bounds();
    // At width 320 with Cancel shown, the button spans 252 to 312 and the field 8 to 244; without
    // it the field runs to 312.
    float right = b.maxX() - 8;
    if (showsCancel_) {
        cancel_->setFrame({right - 60, b.midY() - 15, 60, 30});
        right -= 68;
    }
    field_->setFrame({b.minX() + 8, b.midY() - 15, std::max(0.f, right - b.minX() - 8), 30});
}

void SearchBar::drawRect(graphics::Context& context, graphics::Rect) {
    context.setFillColor(tint_.value_or(graphics::Color::rgb(0.69f, 0.74f, 0.79f)));
    context.fillRect(bounds());
}

bool SearchBar::textFieldShouldBeginEditing(TextField&) { return !delegate_ || delegate_->searchBarShouldBeginEditing(*this); }
void SearchBar::textFieldDidBeginEditing(TextField&) {
    if (delegate_) delegate_->searchBarTextDidBeginEditing(*this);
}
bool SearchBar::textFieldShouldEndEditing(TextField&) { return !delegate_ || delegate_->searchBarShouldEndEditing(*this); }
void SearchBar::textFieldDidEndEditing(TextField&) {
    if (delegate_) delegate_->searchBarTextDidEndEditing(*this);
}
bool SearchBar::textFieldShouldChangeCharactersInRange(TextField&, Range range, const std::string& replacement) {
    return !delegate_ || delegate_->searchBarShouldChangeTextInRange(*this, range, replacement);
}
bool SearchBar::textFieldShouldReturn(TextField&) {
    if (delegate_) delegate_->searchBarSearchButtonClicked(*this);
    // The answer is false with or without a delegate; the bar does not end editing here.
    return false;
}

}  // namespace ui
