#include "ZUDLib/Common/SAVUILabelHelper.h"

#include "platform/ui/Label.h"

graphics::Size SAVUILabelHelper::maximumTextSize(const ui::Label& label) {
    if (label.text().empty()) return {};
    return label.font().sizeOfString(label.text(), label.bounds().width(), label.lineBreakMode());
}
