#pragma once
#include <string>
#include <utility>

#include "pageview/drawers/ZELAnnotationDrawer.h"

// Paints a Text annotation that is no reply as a tinted note icon of constant screen size.
class ZELStickyNoteDrawer : public ZELAnnotationDrawer {
public:
    explicit ZELStickyNoteDrawer(ZELPDFAnnotationPtr annotation);
    void drawContent(graphics::Context& context) override;

    const std::string& Name() const { return name_; }
    const std::string& State() const { return state_; }
    const std::string& StateModel() const { return stateModel_; }
    // The tint gradient's colours at 0 and 1 for a note colour.
    static std::pair<graphics::Color, graphics::Color> gradientColors(const graphics::Color& noteColor);

    const char* className() const override { return "ZELStickyNoteDrawer"; }

private:
    std::string name_ = "Note";
    std::string state_;
    std::string stateModel_;
};
