#pragma once
// The colour picker's table: ten fixed swatches, a "No Color" switch, red, green and blue
// sliders, a field for six hexadecimal digits with a preview, and the five most recent colours
// of a list named by the user default "Color_Key". Every choice goes to the delegate at once.
// Main thread only.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace ui {
class Button;
class Slider;
class Switch;
}  // namespace ui

class ZELColorPickerViewDelegate {
public:
    virtual ~ZELColorPickerViewDelegate() = default;
    virtual void colorPickerDidChangeSelection(const graphics::Color& color) = 0;
};

inline constexpr const char* kZELColorKey = "Color_Key";

class ZELColorPickerView : public ui::View,
                           private ui::TableViewDataSource,
                           private ui::TableViewDelegate,
                           private ui::TextFieldDelegate {
public:
    // A missing colour is taken as the clear colour.
    ZELColorPickerView(std::optional<graphics::Color> color, graphics::Rect frame);
    ~ZELColorPickerView() override;

    const graphics::Color& color() const { return color_; }
    void setColor(const graphics::Color& color) { color_ = color; }
    const std::string& colorKey() const { return colorKey_; }
    void setColorKey(std::string key) { colorKey_ = std::move(key); }
    ZELColorPickerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELColorPickerViewDelegate* delegate) { delegate_ = delegate; }
    bool noColor() const { return noColor_; }
    const std::vector<std::string>& recentColors() const { return recentColors_; }
    const std::array<graphics::Color, 10>& standardColors() const { return standardColor_; }

    // The current colour enters the front of the recent list (unless already anywhere in it),
    // which keeps at most six entries, and the list is stored.
    void saveColors();

    // "RRGGBB" of the colour's 8-bit components (truncated); alpha is left out.
    static std::string hexValueFromColor(const std::optional<graphics::Color>& color);
    static std::string hexValueFromRgbColor(int red, int green, int blue);
    static graphics::Color colorFromHexValue(std::string_view hex);
    // Exactly six upper-case hexadecimal digits once white space is trimmed.
    static bool isValidHexValue(std::string_view text);
    static bool stringIsValid(std::string_view text, std::string_view characterSet);

    // --- controls (also what a touch on them does) ---
    void chooseColorButton(int tag);
    void switchChanged(bool on);
    void sliderValueChanged(int tag, float value);
    void hexTextEntered(const std::string& text);

    ui::TableView& tableView() { return *tableview_; }
    ui::Switch* noColorSwitch() const { return nocolorSwitch_.get(); }
    ui::TextField* hexField() const { return actifText_.get(); }
    ui::Slider* slider(int tag) const;
    ui::View* preview() const { return preview_.get(); }
    // Tags 10 to 14.
    ui::Button* recentButton(int index) const;

private:
    int numberOfRowsInSection(ui::TableView&, int) override { return 9; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;
    std::optional<float> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return 40.0f; }
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    std::shared_ptr<ui::TableViewCell> makeCell(int row);
    void refresh(int row);
    void reloadRows(std::initializer_list<int> rows);
    void switchOff();
    void report(const graphics::Color& color);

    bool noColor_ = false;
    std::array<graphics::Color, 10> standardColor_;
    std::shared_ptr<ui::TableView> tableview_;
    std::vector<std::string> recentColors_;
    std::shared_ptr<ui::Switch> nocolorSwitch_;
    std::shared_ptr<ui::TextField> actifText_;
    std::shared_ptr<ui::View> preview_;
    std::array<std::shared_ptr<ui::Slider>, 3> sliders_;
    std::array<std::shared_ptr<ui::Button>, 5> recentButtons_;
    ZELColorPickerViewDelegate* delegate_ = nullptr;
    std::string colorKey_ = "Fill-Color";
    graphics::Color color_;
};
