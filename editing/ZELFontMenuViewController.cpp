/*
 * Builds the scrolling list of font rows and hands the picked row's position to the callback given
 * at construction. The 26 rows of 40 points make 1040 points of content behind a 360-point window.
 */
#include "editing/ZELFontMenuViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

// Built once, on the first call; the reference stays good for later callers.
const std::vector<std::string>& ZELFontMenuViewController::fontNames() {
    static const std::vector<std::string> names{
        "AcademyEngravedLetPlain", "AmericanTypewriter", "Baskerville", "BodoniSvtyTwoITCTT", "Chalkboard SE",
        "Chalkduster", "Cochin", "Copperplate", "Courier", "Futura", "Georgia", "GillSans", "STHeitiSC",
        "Helvetica", "HelveticaNeue", "HoeflerText", "Marion", "MarkerFelt", "Noteworthy", "Optima", "Palatino",
        "Papyrus", "SnellRoundhand", "Thonburi", "Trebuchet", "Verdana"};
    return names;
}

void ZELFontMenuViewController::loadView() {
    const auto& names = fontNames();
    auto scroll = std::make_shared<ui::ScrollView>(graphics::Rect{0, 0, 200, 360});
    constexpr float row = 40;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto button = std::make_shared<ui::Button>(graphics::Rect{0, float(i) * row, 200, row});
        button->setTitle(names[i], ui::ControlStateNormal);
        button->titleLabel().setFont(graphics::Font(names[i], 17));
        button->setTitleColor(graphics::Color::black(), ui::ControlStateNormal);
        // The reported number is a position in fontNames(), so reordering that list changes what
        // it means. An empty callback would throw here, on the tap.
        button->addHandler([this, i](ui::Control&) { chosen_(int(i)); }, ui::ControlEventTouchUpInside);
        scroll->addSubview(button);
    }
    scroll->setContentSize({200, float(names.size()) * row});
    setView(scroll);
}
