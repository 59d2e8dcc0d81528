#pragma once
#include <string>

#include "pageview/drawers/ZELAnnotationDrawer.h"

// Paints a Sound annotation as a speaker icon of constant screen size.
class ZELSoundDrawer : public ZELAnnotationDrawer {
public:
    explicit ZELSoundDrawer(ZELPDFAnnotationPtr annotation);
    void drawContent(graphics::Context& context) override;
    const std::string& Name() const { return name_; }

    const char* className() const override { return "ZELSoundDrawer"; }

private:
    std::string name_ = "Speaker";
};
