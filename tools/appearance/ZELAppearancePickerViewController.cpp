/*
 * Shows a table of controls for an annotation's colours, line width, line and arrow style, opacity
 * and lock, and reports each choice to the delegate. The constructor builds nearly all controls
 * once; table cells merely attach them, so their state does not depend on which rows have been
 * shown. Colours come in two kinds, 0 for line and 1 for background, which index the recent
 * colours, their buttons and their scroll views. Recent colours are kept newest first and written
 * to the user defaults. A colour from the separate colour screen is held back until this screen
 * appears again.
 */
#include "tools/appearance/ZELAppearancePickerViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/util/Util.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Device.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"

namespace {

using graphics::Color;

const float kGrey = 0.466667f;
// The limit holds for each kind of colour separately, both when loading and when saving.
constexpr size_t kMostRecent = 11;
constexpr const char* kNoColorMark = "\u2715";

Color grey() { return Color::rgb(kGrey, kGrey, kGrey, 1); }
Color highlightBlue() { return Color::rgb(0, 0.5f, 1, 0.7f); }

// Any kind other than 0 maps to the background key.
const char* recentKey(int kind) { return kind == 0 ? kZELRecentLineColors : kZELRecentBackgroundColors; }

void border(ui::Button& button, Color color, float width) {
    button.layer().setBorderColor(color);
    button.layer().setBorderWidth(width);
}

// The argument's type picks the overload, so the pattern must match it: %f forms for a double, %d
// for an int. Text beyond 31 characters is cut off.
std::string format(const char* pattern, double value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string format(const char* pattern, int value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The picture of a line style (solid, three dash patterns, cloudy) or an arrow style on its button.
class StyleSample : public ui::Button {
public:
    StyleSample(graphics::Rect frame, bool arrow, int index) : ui::Button(frame), arrow_(arrow), index_(index) {}
    void drawRect(graphics::Context& context, graphics::Rect) override {
        const graphics::Rect b = bounds();
        // The line keeps 6 points clear of both sides, so a button 45 wide draws from 6 to 39.
        const float y = b.midY(), x0 = b.minX() + 6, x1 = b.maxX() - 6;
        context.setStrokeColor(Color::black());
        context.setLineWidth(2);
        if (!arrow_) {
            static const std::vector<float> dashes[] = {{}, {4}, {6, 2}, {6, 10}};
            // Index 0 sets no dash and stays solid, and index 4 is drawn as arcs below, so the
            // pattern table is read for 1 to 3 alone.
            if (index_ >= 1 && index_ <= 3) context.setLineDash(0, dashes[index_]);
            if (index_ == 4) {
                // An arc is drawn only if its full 6 points fit. From 6 to 39 that gives five
                // arcs, the last from 30 to 36, as a sixth would end at 42.
                for (float x = x0; x + 6 <= x1; x += 6) {
                    context.moveToPoint(x, y);
                    context.addCurveToPoint(x, y - 5, x + 6, y - 5, x + 6, y);
                }
            } else {
                context.moveToPoint(x0, y);
                context.addLineToPoint(x1, y);
            }
            context.strokePath();
            return;
        }
        context.moveToPoint(x0, y);
        context.addLineToPoint(x1, y);
        context.strokePath();
        // dir is the way the head points, 1 for right and -1 for left, and the barbs sit 7 points
        // behind the tip. With the tip at 44 and dir 1 they are at 37. A closed head is filled, an
        // open one is stroked.
        const auto head = [&](float tip, float dir, bool closed) {
            context.moveToPoint(tip - dir * 7, y - 5);
            context.addLineToPoint(tip, y);
            context.addLineToPoint(tip - dir * 7, y + 5);
            if (closed) {
                context.closePath();
                context.setFillColor(Color::black());
                context.fillPath();
            } else {
                context.strokePath();
            }
        };
        // Style 0 is a bare line, 1 has an open head on the right, 2 a filled one, and 3 open
        // heads at both ends.
        if (index_ >= 1) head(x1, 1, index_ == 2);
        if (index_ == 3) head(x0, -1, false);
    }

private:
    bool arrow_;
    int index_;
};

std::shared_ptr<ui::Button> plainButton(graphics::Rect frame, std::optional<Color> fill, int tag) {
    auto button = std::make_shared<ui::Button>(frame);
    button->setBackgroundColor(fill);
    button->setTag(tag);
    border(*button, grey(), 1);
    button->layer().setCornerRadius(2);
    return button;
}

// Passing false removes the mark again, so one button can change between a colour and no colour.
// The title colour and font are set either way and show only while there is a title.
void markNoColor(ui::Button& button, bool none) {
    button.setTitle(none ? std::optional<std::string>(kNoColorMark) : std::nullopt, ui::ControlStateNormal);
    button.setTitleColor(Color::rgb(1, 0, 0, 1), ui::ControlStateNormal);
    button.titleLabel().setFont(graphics::Font::systemFont(35));
}

}  // namespace

// The order of types is the order of the table's sections, one section for each.
ZELAppearancePickerViewController::ZELAppearancePickerViewController(std::vector<int> types) : types_(std::move(types)) {
    lineColors_ = {Color::rgb(1, 0, 0, 1),          Color::rgb(228 / 255.0f, 121 / 255.0f, 17 / 255.0f, 1),
                   Color::rgb(0.99f, 0.93f, 0.55f, 1), Color::rgb(0.81f, 0.96f, 0.65f, 1),
                   Color::rgb(0.76f, 0.87f, 1, 1),     Color::rgb(1, 0.75f, 1, 1),
                   Color::rgb(20 / 255.0f, 70 / 255.0f, 148 / 255.0f, 1),
                   Color::rgb(51 / 255.0f, 58 / 255.0f, 67 / 255.0f, 1), Color::black(), Color::white()};
    fillColors_ = lineColors_;
    // Index 8 is black. Nine colours remain, which together with the no-colour button fill the
    // same ten places as the line swatches.
    fillColors_.erase(fillColors_.begin() + 8);  // no black fill

    for (int i = 0; i < 10; ++i) {
        // Two rows of five: button 7 is in column 2, so x is 2 * 54 + 10 = 118, and y is 51.
        const graphics::Rect frame{float((i % 5) * 54 + 10), i < 5 ? 7.0f : 51.0f, 45, 30};
        auto line = plainButton(frame, lineColors_[size_t(i)], i);
        // The handlers in this constructor capture this without owning it, so they must not run
        // after the picker is destroyed.
        line->addHandler([this, i](ui::Control&) { chooseLineSwatch(i); }, ui::ControlEventTouchUpInside);
        lineSwatches_.push_back(line);
        // Button 0 means no colour, so the fills are shifted by one: button 9 shows
        // fillColors_[8]. chooseFillSwatch undoes the same shift, and the two must change
        // together.
        auto fill = plainButton(frame, i == 0 ? std::nullopt : std::optional<Color>(fillColors_[size_t(i - 1)]), i);
        if (i == 0) markNoColor(*fill, true);
        fill->addHandler([this, i](ui::Control&) { chooseFillSwatch(i); }, ui::ControlEventTouchUpInside);
        fillSwatches_.push_back(fill);
    }
    for (int i = 0; i < 5; ++i) {
        auto sample = std::make_shared<StyleSample>(graphics::Rect{float(i * 54 + 9), 7, 45, 30}, false, i);
        sample->setTag(i);
        sample->addHandler([this, i](ui::Control&) { chooseLineStyle(i); }, ui::ControlEventTouchUpInside);
        lineStyleButtons_.push_back(sample);
    }
    for (int i = 0; i < 4; ++i) {
        auto sample = std::make_shared<StyleSample>(graphics::Rect{float(i * 70 + 10), 7, 50, 30}, true, i);
        sample->setTag(i);
        sample->addHandler([this, i](ui::Control&) { chooseArrowStyle(i); }, ui::ControlEventTouchUpInside);
        arrowButtons_.push_back(sample);
    }
    const auto valueLabel = [](graphics::Rect frame) {
        auto label = std::make_shared<ui::Label>(frame);
        label->setTextAlignment(graphics::TextAlignment::Center);
        label->setBackgroundColor(Color::clear());
        label->setFont(graphics::Font::boldSystemFont(20));
        return label;
    };
    widthLabel_ = valueLabel({0, 0, 50, 44});
    widthSlider_ = std::make_shared<ui::Slider>(graphics::Rect{50, 5, 220, 30});
    // The slider's value is an index into kWidths, not a width. Starting at 1 keeps index 0 out of
    // reach until allowZeroThickness lowers the minimum.
    widthSlider_->setMinimumValue(1);
    widthSlider_->setMaximumValue(float(kWidths.size() - 1));
    widthSlider_->setValue(1);
    widthSlider_->setContinuous(true);
    widthSlider_->addHandler([this](ui::Control& s) { widthSliderMoved(static_cast<ui::Slider&>(s).value()); },
                             ui::ControlEventValueChanged);
    for (int i = 0; i < 5; ++i) {
        auto percent = plainButton({float(i * 54 + 9), 10, 45, 30}, std::nullopt, i);
        percent->setTitle(format("%d", i * 25), ui::ControlStateNormal);
        percent->setTitleColor(grey(), ui::ControlStateNormal);
        percent->addHandler([this, i](ui::Control&) { choosePercent(i); }, ui::ControlEventTouchUpInside);
        percentButtons_[size_t(i)] = percent;
    }
    opacityLabel_ = valueLabel({5, 44, 50, 44});
    opacitySlider_ = std::make_shared<ui::Slider>(graphics::Rect{50, 49, 220, 30});
    opacitySlider_->setMinimumValue(0);
    opacitySlider_->setMaximumValue(100);
    opacitySlider_->setValue(100);
    opacitySlider_->setContinuous(true);
    opacitySlider_->addHandler([this](ui::Control& s) { opacitySliderMoved(static_cast<ui::Slider&>(s).value()); },
                               ui::ControlEventValueChanged);
    for (int kind = 0; kind < 2; ++kind) {
        // The scroll view must exist before loadRecent, which adds the colour buttons to it.
        recentScroll_[size_t(kind)] = std::make_shared<ui::ScrollView>(graphics::Rect{100, 5, 180, 30});
        loadRecent(kind);
    }
    showWidth();
    setTitle(foundation::localizedString("Properties"));
}

ZELAppearancePickerViewController::~ZELAppearancePickerViewController() {
    // The colour screen and the table are shared objects that may outlive the picker, and both
    // point back to it, so those links are cut here.
    if (other_) other_->setDelegate(nullptr);
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

// --- recent colours ---

std::optional<graphics::Color> ZELAppearancePickerViewController::colorFromRecentEntry(const std::string& entry) {
    // No colour is stored as its own mark rather than as a hex value, so it is tested first. Text
    // that is neither gives nullopt, which loadRecent skips.
    if (entry == kZELRecentNoColor) return Color::clear();
    if (!ZELColorPickerView::isValidHexValue(entry)) return std::nullopt;
    return ZELColorPickerView::colorFromHexValue(entry);
}

// Every fully transparent colour becomes the same entry, whatever its red, green and blue, so the
// recent list holds no colour at most once.
std::string ZELAppearancePickerViewController::recentEntryFromColor(const graphics::Color& color) {
    return color.alpha() == 0 ? kZELRecentNoColor : ZELColorPickerView::hexValueFromColor(color);
}

std::shared_ptr<ui::Button> ZELAppearancePickerViewController::recentButton(int kind, const graphics::Color& color) {
    auto button = plainButton({0, 0, 30, 30}, color, kind);
    markNoColor(*button, color.alpha() == 0);
    // The handler is stored in the button itself, so a shared pointer there would keep the button
    // alive for good.
    std::weak_ptr<ui::Button> weak = button;
    button->addHandler(
        [this, kind, weak](ui::Control&) {
            const auto& list = recentButtons_[size_t(kind)];
            // The position is looked up at the moment of the tap, because saveRecent moves buttons
            // along after their handlers are made.
            const auto it = std::find(list.begin(), list.end(), weak.lock());
            if (it != list.end()) chooseRecent(kind, int(it - list.begin()));
        },
        ui::ControlEventTouchUpInside);
    return button;
}

void ZELAppearancePickerViewController::loadRecent(int kind) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const auto stored = defaults.arrayForKey(recentKey(kind));
    if (!stored) {
        // With nothing stored yet, the list is seeded with one colour, orange for lines and no
        // colour for backgrounds. saveRecent also places the button and writes the defaults, so
        // nothing is left to do here.
        saveRecent(kind, kind == 0 ? Color::rgb(228 / 255.0f, 121 / 255.0f, 17 / 255.0f, 1) : Color::clear());
        return;
    }
    for (const auto& item : *stored) {
        const auto text = foundation::cast<foundation::String>(item);
        const auto color = text ? colorFromRecentEntry(text->value()) : std::nullopt;
        // Unreadable entries are skipped before anything is added, so recent_ and recentButtons_
        // stay the same length and in the same order.
        if (!color || recent_[size_t(kind)].size() >= kMostRecent) continue;
        recent_[size_t(kind)].push_back(text->value());
        auto button = recentButton(kind, *color);
        recentScroll_[size_t(kind)]->addSubview(button);
        recentButtons_[size_t(kind)].push_back(button);
    }
    placeRecent(kind);
}

// Frames follow from the position in the list, so this must run after any insertion or removal.
// Eleven buttons make the content 495 wide inside a view 180 wide, and the rest is reached by
// scrolling.
void ZELAppearancePickerViewController::placeRecent(int kind) {
    auto& buttons = recentButtons_[size_t(kind)];
    for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->setFrame({45.0f * float(i), 0, 30, 30});
    recentScroll_[size_t(kind)]->setContentSize({45.0f * float(buttons.size()), 30});
}

// Puts a colour at the front of its recent list, moving it there if it is already present. With A,
// B, C stored, saving C gives C, A, B. The entries and their buttons are parallel lists, so each
// change to one is repeated at the same index in the other.
void ZELAppearancePickerViewController::saveRecent(int kind, const graphics::Color& color) {
    auto& list = recent_[size_t(kind)];
    auto& buttons = recentButtons_[size_t(kind)];
    const std::string entry = recentEntryFromColor(color);
    const auto it = std::find(list.begin(), list.end(), entry);
    if (it != list.end()) {
        const auto at = it - list.begin();
        buttons[size_t(at)]->removeFromSuperview();
        buttons.erase(buttons.begin() + at);
        list.erase(it);
    }
    // Taken after a duplicate is removed: choosing a colour again from a full list of 11 leaves
    // 10, so nothing is dropped. A new colour makes 12 for a moment, and the oldest goes.
    const bool full = list.size() >= kMostRecent;
    list.insert(list.begin(), entry);
    auto button = recentButton(kind, color);
    recentScroll_[size_t(kind)]->addSubview(button);
    buttons.insert(buttons.begin(), button);
    if (full) {
        list.resize(kMostRecent);
        while (buttons.size() > kMostRecent) {
            buttons.back()->removeFromSuperview();
            buttons.pop_back();
        }
    }
    placeRecent(kind);
    // The whole list is written again, newest first, which is the order loadRecent reads it in.
    auto array = foundation::Array::make();
    for (const auto& e : list) array->addObject(foundation::str(e));
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(array, recentKey(kind));
    defaults.synchronize();
}

// Repaints the first recent button to show the annotation's colour. recent_ and the stored list
// stay as they are, but a tap on the button reports the painted colour, since chooseRecent reads
// it from the button. Without a colour or a button nothing happens.
void ZELAppearancePickerViewController::showCurrent(int kind, const std::optional<graphics::Color>& color) {
    auto& buttons = recentButtons_[size_t(kind)];
    if (!color || buttons.empty()) return;
    buttons.front()->setBackgroundColor(*color);
    markNoColor(*buttons.front(), color->alpha() == 0);
}

// --- setters ---

void ZELAppearancePickerViewController::allowZeroThickness(bool allow) {
    // This can only lower the minimum; passing false does not raise it again.
    if (allow) widthSlider_->setMinimumValue(0);
}

// With clearOthers false the other borders are left alone, which suits marking the initial style;
// a user's choice passes true to remove the earlier mark. A position outside the set matches no
// button.
void ZELAppearancePickerViewController::highlight(const std::vector<std::shared_ptr<ui::Button>>& set, int position,
                                                  bool clearOthers) {
    for (size_t i = 0; i < set.size(); ++i) {
        if (int(i) == position) border(*set[i], highlightBlue(), 2);
        else if (clearOthers) border(*set[i], Color::clear(), 0);
    }
}

void ZELAppearancePickerViewController::highlightCurrentArrowStyle(int index) { highlight(arrowButtons_, index, false); }

void ZELAppearancePickerViewController::highlightCurrentLineStyle(int index, bool allowCloudStyle) {
    highlight(lineStyleButtons_, index, false);
    // The cloudy style is the fifth and last button. The size check keeps a second call from
    // removing another style and shifting the rest again.
    if (allowCloudStyle || lineStyleButtons_.size() < 5) return;
    lineStyleButtons_.back()->removeFromSuperview();
    lineStyleButtons_.pop_back();
    // Spreads the four remaining buttons over the freed space. Whole-number division gives 50 / 3
    // = 16, so they move by 0, 16, 32 and 48, and their left edges become 9, 79, 149 and 219.
    const int d = 50 / int(lineStyleButtons_.size() - 1);
    for (size_t j = 0; j < lineStyleButtons_.size(); ++j) {
        auto frame = lineStyleButtons_[j]->frame();
        frame.origin.x += float(j) * float(d);
        lineStyleButtons_[j]->setFrame(frame);
    }
}

void ZELAppearancePickerViewController::setLineWidth(float width) {
    // kWidths holds unscaled widths, so the scale is divided out here and multiplied back in by
    // showWidth: width 6 at scale 2 looks for 3. A scale of 0 counts as 1 to avoid dividing by
    // zero.
    const float target = width / (lineWidthScale_ != 0 ? lineWidthScale_ : 1);
    // Starting from the last index covers a width greater than all in the table. Otherwise the
    // first entry not below the target wins, so a width between two steps goes to the later one.
    size_t index = kWidths.size() - 1;
    for (size_t i = 0; i < kWidths.size(); ++i)
        if (kWidths[i] >= target) {
            index = i;
            break;
        }
    widthSlider_->setValue(float(index));
    showWidth();
}

void ZELAppearancePickerViewController::showWidth() {
    // The slider may rest between two steps while it is dragged, so its value is rounded and then
    // clamped to a valid index.
    const size_t index = size_t(std::clamp(int(std::lround(widthSlider_->value())), 0, int(kWidths.size() - 1)));
    widthLabel_->setText(format(" %.1f", double(kWidths[index] * lineWidthScale_)));
}

// Sets the display without telling the delegate. The fraction is dropped, so 79.6 becomes 79, and
// the label is read back from the slider so that the two agree.
void ZELAppearancePickerViewController::setOpacity(float percentage) {
    opacitySlider_->setValue(std::floor(percentage));
    opacityLabel_->setText(format(" %d", int(opacitySlider_->value())));
}

// --- choices ---

void ZELAppearancePickerViewController::chooseLineSwatch(int index) {
    const Color color = index >= 0 && size_t(index) < lineColors_.size() ? lineColors_[size_t(index)] : Color::clear();
    saveRecent(0, color);
    if (delegate_) delegate_->appearancePickerDidSelectColor(color, 0);
}

void ZELAppearancePickerViewController::chooseFillSwatch(int tag) {
    // Tag 0 is the no-colour button, and tag 1 is fillColors_[0]. Testing tag <= 0 first keeps a
    // negative number out of the unsigned conversion.
    const Color color = tag <= 0 || size_t(tag - 1) >= fillColors_.size() ? Color::clear() : fillColors_[size_t(tag - 1)];
    saveRecent(1, color);
    if (delegate_) delegate_->appearancePickerDidSelectColor(color, 1);
}

void ZELAppearancePickerViewController::chooseRecent(int kind, int position) {
    const auto& buttons = recentButtons_[size_t(kind & 1)];
    if (position < 0 || size_t(position) >= buttons.size()) return;
    // The colour comes from the button, not from recent_, so it is what the user sees. Choosing it
    // does not save it again, and the order of the list stays put.
    const Color color = buttons[size_t(position)]->backgroundColor().value_or(Color::clear());
    if (delegate_) delegate_->appearancePickerDidSelectColor(color, kind & 1);
}

void ZELAppearancePickerViewController::chooseLineStyle(int position) {
    highlight(lineStyleButtons_, position, true);
    if (delegate_) delegate_->appearancePickerDidSelectLineStyle(position);
}

void ZELAppearancePickerViewController::chooseArrowStyle(int position) {
    highlight(arrowButtons_, position, true);
    if (delegate_) delegate_->appearancePickerDidSelectArrowStyle(position);
}

void ZELAppearancePickerViewController::widthSliderMoved(float value) {
    const int index = std::clamp(int(std::lround(value)), 0, int(kWidths.size() - 1));
    // Snaps the thumb to a whole step, so 2.6 moves to 3. showWidth reads the slider, so it has to
    // come after this, and the delegate gets the width with the scale applied.
    widthSlider_->setValue(float(index));
    showWidth();
    if (delegate_) delegate_->appearancePickerDidSelectLineWidth(kWidths[size_t(index)] * lineWidthScale_);
}

void ZELAppearancePickerViewController::choosePercent(int index) {
    const int value = 25 * index;
    // When the slider already stands at this percentage, the delegate is not called again. The
    // borders below are refreshed in either case.
    if (value != int(opacitySlider_->value())) {
        opacitySlider_->setValue(float(value));
        opacityLabel_->setText(format("%d", value));
        if (delegate_) delegate_->appearancePickerDidSelectOpacity(float(value));
    }
    for (int i = 0; i < 5; ++i)
        border(*percentButtons_[size_t(i)], i * 25 == value ? highlightBlue() : grey(), i * 25 == value ? 2.0f : 1.0f);
}

void ZELAppearancePickerViewController::opacitySliderMoved(float value) {
    opacityLabel_->setText(format("%d", int(value)));
    for (int i = 0; i < 5; ++i) {
        // A percent button is marked on an exact match alone. At 50.3 the label reads 50, no
        // button is marked, and the delegate receives 50.3.
        const bool equal = float(i * 25) == value;
        border(*percentButtons_[size_t(i)], equal ? highlightBlue() : grey(), equal ? 2.0f : 1.0f);
    }
    if (delegate_) delegate_->appearancePickerDidSelectOpacity(value);
}

void ZELAppearancePickerViewController::lockSwitched(bool on) {
    // Kept so that the switch shows the right state when its row is built later.
    locked_ = on;
    if (delegate_) delegate_->appearancePickerDidLockAnnotation(on);
}

void ZELAppearancePickerViewController::showOtherColor(int kind) {
    otherKind_ = kind & 1;
    const auto& buttons = recentButtons_[size_t(otherKind_)];
    // The colour screen opens on the first recent button's colour, which showCurrent may have
    // painted with the annotation's own.
    const std::optional<Color> start = buttons.empty() ? std::nullopt : buttons.front()->backgroundColor();
    // An earlier colour screen is disconnected and its unsaved colour dropped before the new one
    // is made, so a late report from it cannot be taken for the new kind.
    if (other_) other_->setDelegate(nullptr);
    pendingOther_.reset();
    other_ = std::make_shared<ZELColorPickerViewController>(start);
    other_->setDelegate(this);
    other_->setTitle(foundation::localizedString(otherKind_ == 0 ? "Color" : "Background Color"));
    other_->view()->setBackgroundColor(Color::rgb(236 / 255.0f, 236 / 255.0f, 236 / 255.0f, 1));
    if (auto* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false);
        navigation->pushViewController(other_, true);
    }
}

// The colour screen reports every change; only the colour it holds when the user comes back
// counts.
void ZELAppearancePickerViewController::colorPickerDidChangeColor(ZELColorPickerViewController&, const Color& color) {
    pendingOther_ = color;
}

void ZELAppearancePickerViewController::finishOtherColor() {
    if (!pendingOther_) return;
    const Color color = *pendingOther_;
    // Cleared before the colour is passed on, so the next time the picker appears it is not saved
    // and reported twice.
    pendingOther_.reset();
    saveRecent(otherKind_, color);
    if (delegate_) delegate_->appearancePickerDidSelectColor(color, otherKind_);
}

// Runs on the first showing as well as on the way back from the colour screen; the first time
// nothing is pending and it does nothing.
void ZELAppearancePickerViewController::viewWillAppear(bool) { finishOtherColor(); }

// --- table ---

void ZELAppearancePickerViewController::loadView() {
    auto container = std::make_shared<ui::View>(graphics::Rect{0, 0, 300, 450});
    container->setBackgroundColor(Color::rgb(236 / 255.0f, 236 / 255.0f, 236 / 255.0f, 1));
    table_ = std::make_shared<ui::TableView>(container->bounds(), ui::TableViewStyle::Grouped);
    table_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    table_->setBackgroundColor(Color::rgb(236 / 255.0f, 236 / 255.0f, 236 / 255.0f, 1));
    // The data source and delegate must be set before reloadData, which asks them for the rows and
    // heights.
    table_->setDataSource(this);
    table_->setDelegate(this);
    container->addSubview(table_);
    setView(container);
    table_->reloadData();
    // On the phone the picker is a modal screen, closed by its own Done.
    if (ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone) {
        auto done = std::make_shared<ui::BarButtonItem>(foundation::localizedString("Done"), ui::BarButtonItemStyle::Done);
        done->setHandler([this](ui::BarButtonItem&) {
            if (auto* navigation = navigationController()) navigation->dismissViewControllerAnimated(true);
            else dismissViewControllerAnimated(true);
        });
        navigationItem().setRightBarButtonItem(done);
    }
}

int ZELAppearancePickerViewController::numberOfRowsInSection(ui::TableView&, int section) {
    const int type = types_[size_t(section)];
    // The colour types have three rows: recent colours, swatches and "Other...". The height,
    // selection and cell methods rely on this order.
    return type == ZELAppearanceTypeColor || type == ZELAppearanceTypeBackgroundColor ? 3 : 1;
}

std::optional<std::string> ZELAppearancePickerViewController::titleForHeaderInSection(ui::TableView&, int section) {
    static const char* const titles[] = {"Color", "Background Color", "Thickness", "Line Style", "Arrow Style", "Opacity"};
    const int type = types_[size_t(section)];
    // The titles are indexed by type, so their order must follow the type values. A type outside 0
    // to 5, such as the lock row's, gets no header.
    if (type < 0 || type > 5) return std::nullopt;
    return foundation::localizedString(titles[type]);
}

std::optional<float> ZELAppearancePickerViewController::heightForRowAtIndexPath(ui::TableView&, ui::IndexPath path) {
    const int type = types_[size_t(path.section)];
    // The swatch row is 88 high to hold two lines of buttons, the second of which ends at 51 + 30
    // = 81. Opacity needs the same for its percent buttons above the slider.
    if (type == ZELAppearanceTypeColor || type == ZELAppearanceTypeBackgroundColor)
        return path.row == 0 ? 44.0f : path.row == 1 ? 88.0f : 30.0f;
    return type == ZELAppearanceTypeOpacity ? 88.0f : 44.0f;
}

// Returning nullopt refuses the selection. "Other..." alone gets through, so
// didSelectRowAtIndexPath can take the section's type to be a colour without checking.
std::optional<ui::IndexPath> ZELAppearancePickerViewController::willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath path) {
    const int type = types_[size_t(path.section)];
    const bool other = (type == ZELAppearanceTypeColor || type == ZELAppearanceTypeBackgroundColor) && path.row == 2;
    return other ? std::optional<ui::IndexPath>(path) : std::nullopt;
}

void ZELAppearancePickerViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    table.deselectRowAtIndexPath(path, false);
    // The type is passed on as the kind, so the two colour types must have the values 0 and 1.
    // Cells index the recent scroll views the same way.
    showOtherColor(types_[size_t(path.section)]);
}

std::shared_ptr<ui::TableViewCell> ZELAppearancePickerViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                           ui::IndexPath path) {
    // The controls exist once and belong to one row, so each row has its own identifier and a cell
    // comes back only to the place it was built for. Rows stop at 2, so the last digit is always
    // the row and no two places share a name.
    const std::string id = "cell" + std::to_string(path.section) + std::to_string(path.row);
    if (auto reused = table.dequeueReusableCellWithIdentifier(id)) return reused;
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::white());
    cell->textLabel().setTextColor(grey());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto& content = cell->contentView();
    const int type = types_[size_t(path.section)];
    switch (type) {
    case ZELAppearanceTypeColor:
    case ZELAppearanceTypeBackgroundColor:
        if (path.row == 0) {
            cell->textLabel().setText(foundation::localizedString("Using Color"));
            cell->textLabel().setFont(graphics::Font::systemFont(15));
            content.addSubview(recentScroll_[size_t(type)]);
        } else if (path.row == 1) {
            for (const auto& swatch : type == 0 ? lineSwatches_ : fillSwatches_) content.addSubview(swatch);
        } else {
            cell->textLabel().setText(foundation::localizedString("Other..."));
            cell->textLabel().setFont(graphics::Font::systemFont(15));
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
        }
        break;
    case ZELAppearanceTypeThickness:
        content.addSubview(widthLabel_);
        content.addSubview(widthSlider_);
        // Refreshes the label with the scale in force when the row is built, which may have
        // changed since the constructor ran.
        showWidth();
        break;
    case ZELAppearanceTypeLineStyle:
        for (const auto& b : lineStyleButtons_) content.addSubview(b);
        break;
    case ZELAppearanceTypeArrowStyle:
        for (const auto& b : arrowButtons_) content.addSubview(b);
        break;
    case ZELAppearanceTypeOpacity:
        for (const auto& b : percentButtons_) content.addSubview(b);
        content.addSubview(opacityLabel_);
        content.addSubview(opacitySlider_);
        break;
    // Any type without a case of its own becomes the lock row. Its switch is made here, not in the
    // constructor, and takes its state from locked_.
    default: {
        cell->textLabel().setText(foundation::localizedString("Locked"));
        auto lock = std::make_shared<ui::Switch>();
        lock->setOn(locked_);
        lock->addHandler([this](ui::Control& s) { lockSwitched(static_cast<ui::Switch&>(s).isOn()); },
                         ui::ControlEventValueChanged);
        cell->setAccessoryView(lock);
        break;
    }
    }
    return cell;
}
