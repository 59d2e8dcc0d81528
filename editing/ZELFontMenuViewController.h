#pragma once
// The font menu of the text editors: the 26 font names, one row each in its own face, in a
// scrolling list of 200 x 360; choosing one reports its index. Main thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

class ZELFontMenuViewController : public ui::ViewController {
public:
    explicit ZELFontMenuViewController(std::function<void(int)> chosen) : chosen_(std::move(chosen)) {}
    // The menu's names, in order.
    static const std::vector<std::string>& fontNames();
    void loadView() override;

private:
    std::function<void(int)> chosen_;
};
