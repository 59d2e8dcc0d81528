#include "tools/colorpicker/ZELColorPickerView.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/util/Util.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/String.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"

namespace {

using graphics::Color;

constexpr size_t kMostRecent = 6;
constexpr int kShownRecent = 5;
constexpr const char* kHexDigits = "0123456789ABCDEF";

Color labelColor() { return Color::rgb(119 / 255.0f, 119 / 255.0f, 119 / 255.0f, 1); }

std::string trimmed(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::shared_ptr<ui::Label> label(const std::string& text, bool bold, graphics::Rect frame) {
    auto made = std::make_shared<ui::Label>(frame);
    made->setText(text);
    made->setTextColor(labelColor());
    made->setBackgroundColor(Color::clear());
    if (bold) made->setFont(graphics::Font::boldSystemFont(17));
    made->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    return made;
}

}  // namespace

ZELColorPickerView::ZELColorPickerView(std::optional<graphics::Color> color, graphics::Rect frame)
    : ui::View(frame),
      standardColor_{Color::rgb(1, 0, 0, 1),
                     Color::rgb(228 / 255.0f, 121 / 255.0f, 17 / 255.0f, 1),
                     Color::rgb(0.99f, 0.93f, 0.55f, 1),
                     Color::rgb(0.81f, 0.96f, 0.65f, 1),
                     Color::rgb(0.76f, 0.87f, 1, 1),
                     Color::rgb(1, 0.75f, 1, 1),
                     Color::rgb(20 / 255.0f, 70 / 255.0f, 148 / 255.0f, 1),
                     Color::rgb(51 / 255.0f, 58 / 255.0f, 67 / 255.0f, 1),
                     Color::black(),
                     Color::white()},
      color_(color.value_or(Color::clear())) {
    // The list named by "Color_Key"; every presenter writes it, and without it the line-colour
    // list is used. Entries that are no colour text are left out.
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const auto key = defaults.stringForKey(kZELColorKey);
    colorKey_ = key && !key->value().empty() ? key->value() : "Border-Color";
    if (const auto stored = defaults.arrayForKey(colorKey_))
        for (const auto& item : *stored)
            if (const auto text = foundation::cast<foundation::String>(item); text && isValidHexValue(text->value()))
                recentColors_.push_back(trimmed(text->value()));

    tableview_ = std::make_shared<ui::TableView>(bounds());
    tableview_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    tableview_->setBackgroundColor(Color::clear());
    tableview_->setScrollEnabled(true);
    tableview_->setRowHeight(40);
    // Rows of controls, not choices: none is picked, by a tap or by the keys.
    tableview_->setAllowsSelection(false);
    tableview_->setDataSource(this);
    tableview_->setDelegate(this);
    addSubview(tableview_);
    tableview_->reloadData();
}

ZELColorPickerView::~ZELColorPickerView() {
    if (actifText_) actifText_->setDelegate(nullptr);
    tableview_->setDataSource(nullptr);
    tableview_->setDelegate(nullptr);
}

// --- colour text ---

std::string ZELColorPickerView::hexValueFromRgbColor(int red, int green, int blue) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X", red & 0xFF, green & 0xFF, blue & 0xFF);
    return text;
}

std::string ZELColorPickerView::hexValueFromColor(const std::optional<graphics::Color>& color) {
    return Util::hexValueFromColor(color);
}

graphics::Color ZELColorPickerView::colorFromHexValue(std::string_view hex) { return Util::colorFromHexValue(hex); }

bool ZELColorPickerView::stringIsValid(std::string_view text, std::string_view characterSet) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return characterSet.find(c) != std::string_view::npos; });
}

bool ZELColorPickerView::isValidHexValue(std::string_view text) {
    const std::string clean = trimmed(text);
    return clean.size() == 6 && stringIsValid(clean, kHexDigits);
}

// --- cells ---

ui::Slider* ZELColorPickerView::slider(int tag) const {
    return tag >= 3 && tag <= 5 ? sliders_[size_t(tag - 3)].get() : nullptr;
}

ui::Button* ZELColorPickerView::recentButton(int index) const {
    return index >= 0 && index < kShownRecent ? recentButtons_[size_t(index)].get() : nullptr;
}

std::shared_ptr<ui::TableViewCell> ZELColorPickerView::makeCell(int row) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell" + std::to_string(row));
    // The controls are placed for the content's width at the table's width and resize with the cell.
    cell->setFrame({0, 0, tableview_->bounds().width(), 40});
    cell->layoutIfNeeded();
    const float w = cell->contentView().bounds().width();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto& content = cell->contentView();
    const auto swatch = [&](int tag, graphics::Rect frame, std::optional<Color> fill) {
        auto button = std::make_shared<ui::Button>(frame);
        button->setBackgroundColor(fill);
        button->setTag(tag);
        button->addHandler([this, tag](ui::Control&) { chooseColorButton(tag); }, ui::ControlEventTouchUpInside);
        content.addSubview(button);
        return button;
    };
    switch (row) {
    case 0:
    case 1:
        for (int i = 0; i < 5; ++i) {
            const int tag = row * 5 + i;
            swatch(tag, {15.0f + 35.0f * float(i), 5, 30, 30}, standardColor_[size_t(tag)]);
        }
        break;
    case 2: {
        auto title = label(foundation::localizedString("No Color"), true, {15, 0, std::max(w - 80, 100.0f), 40});
        title->setAutoresizingMask(0);
        content.addSubview(title);
        nocolorSwitch_ = std::make_shared<ui::Switch>();
        nocolorSwitch_->addHandler([this](ui::Control& sender) { switchChanged(static_cast<ui::Switch&>(sender).isOn()); },
                                   ui::ControlEventValueChanged);
        cell->setAccessoryView(nocolorSwitch_);
        break;
    }
    case 3:
    case 4:
    case 5: {
        content.addSubview(label(row == 3 ? "R" : row == 4 ? "G" : "B", false, {15, 0, 30, 40}));
        auto slide = std::make_shared<ui::Slider>(graphics::Rect{50, 0, w - 55, 40});
        slide->setTag(row);
        slide->setMinimumValue(0);
        slide->setMaximumValue(255);
        slide->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleLeftMargin |
                                   ui::ViewAutoresizingFlexibleRightMargin);
        slide->addHandler([this, row](ui::Control& sender) { sliderValueChanged(row, static_cast<ui::Slider&>(sender).value()); },
                          ui::ControlEventValueChanged);
        content.addSubview(slide);
        sliders_[size_t(row - 3)] = slide;
        break;
    }
    case 6: {
        content.addSubview(label(foundation::localizedString("Hex"), false, {15, 0, 35, 40}));
        actifText_ = std::make_shared<ui::TextField>(graphics::Rect{50, 5, w - 105, 30});
        actifText_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        actifText_->setAutocapitalizationType(ui::TextAutocapitalizationType::AllCharacters);
        actifText_->setAutocorrectionType(ui::TextAutocorrectionType::No);
        actifText_->setTextColor(labelColor());
        actifText_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
        actifText_->setDelegate(this);
        content.addSubview(actifText_);
        preview_ = std::make_shared<ui::View>(graphics::Rect{w - 50, 5, 45, 30});
        preview_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        content.addSubview(preview_);
        break;
    }
    case 7:
        content.addSubview(label(foundation::localizedString("Recent Used Colors"), true, {15, 0, w - 20, 40}));
        break;
    default:
        for (int i = 0; i < kShownRecent; ++i) {
            recentButtons_[size_t(i)] = swatch(10 + i, {15.0f + 35.0f * float(i), 5, 30, 30}, std::nullopt);
            recentButtons_[size_t(i)]->setEnabled(false);
        }
        break;
    }
    return cell;
}

std::shared_ptr<ui::TableViewCell> ZELColorPickerView::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) {
    auto cell = table.dequeueReusableCellWithIdentifier("cell" + std::to_string(path.row));
    if (!cell) cell = makeCell(path.row);
    refresh(path.row);
    return cell;
}

void ZELColorPickerView::refresh(int row) {
    const ZELRGBColor rgb = Util::rgbColorFromColor(color_);
    switch (row) {
    case 2:
        if (color_.alpha() == 0 && nocolorSwitch_) {
            nocolorSwitch_->setOn(true);
            noColor_ = true;
        }
        break;
    case 3:
    case 4:
    case 5:
        if (auto* s = slider(row)) s->setValue(float(row == 3 ? rgb.red : row == 4 ? rgb.green : rgb.blue));
        break;
    case 6:
        if (actifText_) {
            const std::string hex = hexValueFromColor(color_);
            actifText_->setText(hex);
            preview_->setBackgroundColor(colorFromHexValue(hex));
        }
        break;
    case 8:
        for (int i = 0; i < kShownRecent; ++i) {
            auto& button = recentButtons_[size_t(i)];
            if (!button || size_t(i) >= recentColors_.size()) continue;
            button->setBackgroundColor(colorFromHexValue(recentColors_[size_t(i)]));
            button->setEnabled(true);
        }
        break;
    default:
        break;
    }
}

void ZELColorPickerView::reloadRows(std::initializer_list<int> rows) {
    std::vector<ui::IndexPath> paths;
    for (int row : rows) paths.push_back({0, row});
    tableview_->reloadRowsAtIndexPaths(paths, ui::TableViewRowAnimation::None);
    // Rows not on show have nothing to reload; their controls still follow the colour.
    for (int row : rows) refresh(row);
}

// --- choices ---

void ZELColorPickerView::switchOff() {
    if (nocolorSwitch_ && nocolorSwitch_->isOn()) nocolorSwitch_->setOn(false, true);
    noColor_ = false;
}

void ZELColorPickerView::report(const graphics::Color& color) {
    if (delegate_) delegate_->colorPickerDidChangeSelection(color);
}

void ZELColorPickerView::chooseColorButton(int tag) {
    if (tag < 0 || (tag >= 10 && size_t(tag - 10) >= recentColors_.size())) return;
    switchOff();
    color_ = tag < 10 ? standardColor_[size_t(tag)] : colorFromHexValue(recentColors_[size_t(tag - 10)]);
    reloadRows({3, 4, 5, 6});
    report(color_);
}

void ZELColorPickerView::sliderValueChanged(int tag, float value) {
    switchOff();
    const ZELRGBColor rgb = Util::rgbColorFromColor(color_);
    float parts[3] = {rgb.redFraction, rgb.greenFraction, rgb.blueFraction};
    parts[std::clamp(tag - 3, 0, 2)] = value / 255.0f;
    color_ = Color::rgb(parts[0], parts[1], parts[2], color_.alpha());
    reloadRows({6});
    report(color_);
}

void ZELColorPickerView::hexTextEntered(const std::string& text) {
    const std::string clean = upper(trimmed(text));
    if (actifText_) actifText_->setText(clean);
    if (!isValidHexValue(clean)) {
        reloadRows({6});
        return;
    }
    switchOff();
    color_ = colorFromHexValue(clean);
    reloadRows({3, 4, 5, 6});
    report(color_);
}

void ZELColorPickerView::switchChanged(bool on) {
    if (on) {
        noColor_ = true;
        report(Color::clear());
        return;
    }
    // The field normally holds the current colour; text that is no colour keeps the current one.
    const std::string text = actifText_ ? upper(trimmed(actifText_->text())) : std::string();
    if (isValidHexValue(text)) color_ = colorFromHexValue(text);
    noColor_ = false;
    report(color_);
}

void ZELColorPickerView::textFieldDidEndEditing(ui::TextField& field) {
    field.resignFirstResponder();
    hexTextEntered(field.text());
}

bool ZELColorPickerView::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ZELColorPickerView::saveColors() {
    const std::string hex = hexValueFromColor(color_);
    if (std::find(recentColors_.begin(), recentColors_.end(), hex) != recentColors_.end()) return;
    const bool full = recentColors_.size() >= kMostRecent;
    recentColors_.insert(recentColors_.begin(), hex);
    if (full) recentColors_.resize(kMostRecent);
    auto list = foundation::Array::make();
    for (const auto& entry : recentColors_) list->addObject(foundation::str(entry));
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(list, colorKey_);
    defaults.synchronize();
    reloadRows({8});
}
