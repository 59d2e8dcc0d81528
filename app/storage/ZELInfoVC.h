#pragma once
// The information page about iCloud storage: the bundled page "iCloud-info.html" laid out as
// text in a view that fills the screen, without bouncing. Nothing is loaded from outside the
// bundle. Turns to every orientation. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace ui {
class TextView;
}

class ZELInfoVC : public ui::ViewController {
public:
    // The text of an XHTML page: tags dropped, block ends as line breaks, the five XML entities
    // decoded; script and style contents are left out.
    static std::string textOfPage(const std::string& xhtml);

    ui::TextView* webView() const { return webView_.get(); }
    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

private:
    std::shared_ptr<ui::TextView> webView_;
};
