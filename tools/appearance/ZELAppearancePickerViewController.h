#pragma once
// The "Properties" screen that styles the annotation being made or edited: the sections the
// property toolbar asks for (line colour, fill colour, width, line style, arrow style,
// opacity, lock), each choice reported to the delegate at once. Each colour kind keeps a list
// of recent colours in the user defaults; "Other..." opens the colour picker. The picker never
// touches the annotation. Main thread only.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "tools/colorpicker/ZELColorPickerViewController.h"

namespace ui {
class Button;
class Label;
class Slider;
class Switch;
class ScrollView;
}  // namespace ui

enum ZELAppearanceType : int {
    ZELAppearanceTypeColor = 0,
    ZELAppearanceTypeBackgroundColor = 1,
    ZELAppearanceTypeThickness = 2,
    ZELAppearanceTypeLineStyle = 3,
    ZELAppearanceTypeArrowStyle = 4,
    ZELAppearanceTypeOpacity = 5,
    ZELAppearanceTypeLock = 6,
};

class ZELAppearancePickerViewControllerDelegate {
public:
    virtual ~ZELAppearancePickerViewControllerDelegate() = default;
    // Kind 0 line colour, 1 fill colour; the clear colour is no colour.
    virtual void appearancePickerDidSelectColor(const graphics::Color& color, int kind) = 0;
    virtual void appearancePickerDidSelectArrowStyle(int index) = 0;
    virtual void appearancePickerDidSelectLineStyle(int index) = 0;
    virtual void appearancePickerDidSelectLineWidth(float width) = 0;
    virtual void appearancePickerDidSelectOpacity(float percentage) = 0;
    virtual void appearancePickerDidLockAnnotation(bool locked) = 0;
};

inline constexpr const char* kZELRecentLineColors = "RecentLineColors";
inline constexpr const char* kZELRecentBackgroundColors = "RecentBackgroundColors";
// A recent entry for no colour; no hex colour, so it never reads back as black.
inline constexpr const char* kZELRecentNoColor = "NONE";

class ZELAppearancePickerViewController : public ui::ViewController,
                                          private ui::TableViewDataSource,
                                          private ui::TableViewDelegate,
                                          private ZELColorPickerDelegate {
public:
    explicit ZELAppearancePickerViewController(std::vector<int> types);
    ~ZELAppearancePickerViewController() override;

    ZELAppearancePickerViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELAppearancePickerViewControllerDelegate* delegate) { delegate_ = delegate; }

    // --- set before showing ---
    void allowZeroThickness(bool allow);
    void setLineWidthScale(float scale) { lineWidthScale_ = scale; }
    void setCurrentLineColor(const std::optional<graphics::Color>& color) { showCurrent(0, color); }
    void setCurrentBackgroundColor(const std::optional<graphics::Color>& color) { showCurrent(1, color); }
    void highlightCurrentArrowStyle(int index);
    void highlightCurrentLineStyle(int index, bool allowCloudStyle);
    void setLineWidth(float width);
    void setOpacity(float percentage);
    void setLockAnnotation(bool locked) { locked_ = locked; }

    // --- choices (what a touch on each control does) ---
    void chooseLineSwatch(int index);
    void chooseFillSwatch(int tag);
    void chooseRecent(int kind, int position);
    void chooseLineStyle(int position);
    void chooseArrowStyle(int position);
    void widthSliderMoved(float value);
    void choosePercent(int index);
    void opacitySliderMoved(float value);
    void lockSwitched(bool on);
    // "Other...": the colour picker for the kind, pushed onto the navigation controller.
    void showOtherColor(int kind);
    // Back from the colour screen: its colour is saved in the kind's list and reported.
    void finishOtherColor();

    const std::vector<int>& types() const { return types_; }
    const std::vector<std::string>& recentColors(int kind) const { return recent_[size_t(kind & 1)]; }
    // The recent buttons of a kind, front first.
    const std::vector<std::shared_ptr<ui::Button>>& recentButtons(int kind) const { return recentButtons_[size_t(kind & 1)]; }
    const std::vector<std::shared_ptr<ui::Button>>& lineStyleButtons() const { return lineStyleButtons_; }
    const std::vector<std::shared_ptr<ui::Button>>& arrowButtons() const { return arrowButtons_; }
    const std::array<std::shared_ptr<ui::Button>, 5>& percentButtons() const { return percentButtons_; }
    ui::Slider& widthSlider() const { return *widthSlider_; }
    ui::Label& widthLabel() const { return *widthLabel_; }
    ui::Slider& opacitySlider() const { return *opacitySlider_; }
    ui::Label& opacityLabel() const { return *opacityLabel_; }
    ui::TableView* tableView() const { return table_.get(); }
    ZELColorPickerViewController* otherColorPicker() const { return other_.get(); }

    // The colour of a recent entry (the clear colour for no colour); none for other text.
    static std::optional<graphics::Color> colorFromRecentEntry(const std::string& entry);
    static std::string recentEntryFromColor(const graphics::Color& color);

    static constexpr std::array<float, 13> kWidths{0, 0.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    int numberOfSectionsInTableView(ui::TableView&) override { return int(types_.size()); }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::optional<float> heightForRowAtIndexPath(ui::TableView&, ui::IndexPath path) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath path) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override;
    void colorPickerDidChangeColor(ZELColorPickerViewController& picker, const graphics::Color& color) override;

    std::shared_ptr<ui::Button> recentButton(int kind, const graphics::Color& color);
    void loadRecent(int kind);
    void saveRecent(int kind, const graphics::Color& color);
    void placeRecent(int kind);
    void showCurrent(int kind, const std::optional<graphics::Color>& color);
    void highlight(const std::vector<std::shared_ptr<ui::Button>>& set, int position, bool clearOthers);
    void showWidth();

    std::vector<int> types_;
    ZELAppearancePickerViewControllerDelegate* delegate_ = nullptr;
    std::vector<graphics::Color> lineColors_, fillColors_;
    std::vector<std::shared_ptr<ui::Button>> lineSwatches_, fillSwatches_, lineStyleButtons_, arrowButtons_;
    std::array<std::shared_ptr<ui::Button>, 5> percentButtons_;
    std::shared_ptr<ui::Slider> widthSlider_, opacitySlider_;
    std::shared_ptr<ui::Label> widthLabel_, opacityLabel_;
    std::array<std::vector<std::string>, 2> recent_;
    std::array<std::vector<std::shared_ptr<ui::Button>>, 2> recentButtons_;
    std::array<std::shared_ptr<ui::ScrollView>, 2> recentScroll_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ZELColorPickerViewController> other_;
    int otherKind_ = 0;
    std::optional<graphics::Color> pendingOther_;
    float lineWidthScale_ = 1;
    bool locked_ = false;
};
