#pragma once
// One tab of the strip: a curved outline filled in the selected or unselected colour, a close
// cross (not on flipped tabs, which hang from the top edge) and the title, cut at the tail.
#include <memory>
#include <string>

#include "platform/graphics/Path.h"
#include "platform/ui/GestureRecognizerDelegate.h"
#include "platform/ui/View.h"
#include "viewer/tabs/TavTabStyle.h"

namespace ui {
class Button;
class Label;
class TapGestureRecognizer;
}

class TavTabView;

class TavTabViewDelegate {
public:
    virtual ~TavTabViewDelegate() = default;
    virtual void didTapTabView(TavTabView& tab) = 0;
    virtual void didTapDeleteButton(TavTabView& /*tab*/) {}
};

class TavTabView : public ui::View, public ui::GestureRecognizerDelegate {
public:
    TavTabView(graphics::Rect frame, const std::string& title, bool flip = false);

    // The close button; null on flipped tabs.
    ui::Button* crossBtn() const { return crossBtn_.get(); }
    ui::Label& titleLabel() const { return *titleLabel_; }
    TavTabViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TavTabViewDelegate* delegate) { delegate_ = delegate; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    const std::shared_ptr<TavTabStyle>& style() const { return style_; }
    void setStyle(std::shared_ptr<TavTabStyle> style);
    bool isFlipped() const { return flipped_; }
    void setFlipped(bool flipped);

    // Geometry in the tab's own coordinates, following its current height.
    graphics::Rect tabRect() const;
    graphics::Rect closeBox() const;
    graphics::Path makeTabPath() const;
    graphics::Path newCrossPath() const;

    // The tap recogniser's action: a tap on the cross closes, elsewhere selects.
    void onTap(ui::GestureRecognizer& recognizer);
    // The close button's action.
    void deleteTap();

    void drawRect(graphics::Context& context, graphics::Rect rect) override;
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch& touch) override;

    static constexpr float sectionWidth = 25;

private:
    void configureTitleLabel();

    std::shared_ptr<ui::Button> crossBtn_;
    std::shared_ptr<ui::Label> titleLabel_;
    TavTabViewDelegate* delegate_ = nullptr;
    std::shared_ptr<TavTabStyle> style_;
    bool selected_ = false;
    bool flipped_ = false;
};

// The bar drawn under the tabs; the selected tab merges with it.
class TavTabsFooterView : public ui::View {
public:
    explicit TavTabsFooterView(graphics::Rect frame, std::shared_ptr<TavTabStyle> style = TavTabStyle::defaultStyle());
    const std::shared_ptr<TavTabStyle>& style() const { return style_; }
    void setStyle(std::shared_ptr<TavTabStyle> style);
    void drawRect(graphics::Context& context, graphics::Rect rect) override;

private:
    std::shared_ptr<TavTabStyle> style_;
};
