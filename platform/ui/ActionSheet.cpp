#include "platform/ui/ActionSheet.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Context.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/PopoverController.h"

namespace ui {

namespace {

constexpr float margin = 10;

// Keeps shown sheets alive until dismissed.
std::vector<std::shared_ptr<ActionSheet>>& shownSheets() {
    static std::vector<std::shared_ptr<ActionSheet>> sheets;
    return sheets;
}

}  // namespace

ActionSheet::ActionSheet(std::string title, ActionSheetDelegate* delegate, std::optional<std::string> cancel,
                         std::optional<std::string> destructive, std::vector<std::string> others)
    : View({0, 0, padWidth, 0}), title_(std::move(title)), delegate_(delegate), titleLabel_(std::make_shared<Label>()) {
    setOpaque(false);
    setContentMode(ViewContentModeRedraw);
    if (destructive) {
        destructiveIndex_ = 0;
        titles_.push_back(std::move(*destructive));
    }
    for (auto& o : others) titles_.push_back(std::move(o));
    if (cancel) {
        cancelIndex_ = numberOfButtons();
        titles_.push_back(std::move(*cancel));
    }
    titleLabel_->setText(title_);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
    titleLabel_->setTextColor(graphics::Color::gray(0.85f));
    titleLabel_->setFont(graphics::Font::systemFont(13));
    addSubview(titleLabel_);
}

ActionSheet::~ActionSheet() = default;

int ActionSheet::addButtonWithTitle(std::string title) {
    titles_.push_back(std::move(title));
    return numberOfButtons() - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? titles_[static_cast<size_t>(index)] : std::string();
}

void ActionSheet::setCancelButtonIndex(int index) { cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1; }

int ActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

Button* ActionSheet::buttonAtIndex(int index) const {
    return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<size_t>(index)].get() : nullptr;
}

void ActionSheet::rebuild() {
    for (auto& b : buttons_)
        if (b) b->removeFromSuperview();
    buttons_.clear();
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (inPanel_ && i == cancelIndex_) {
            buttons_.push_back(nullptr);
            continue;
        }
        auto b = std::make_shared<Button>(graphics::Rect{}, ButtonType::Custom);
        b->setTitle(titles_[static_cast<size_t>(i)], ControlStateNormal);
        b->titleLabel().setFont(graphics::Font::boldSystemFont(18));
        b->setTitleColor(i == destructiveIndex_ || i == cancelIndex_ ? graphics::Color::white() : graphics::Color::black(),
                         ControlStateNormal);
        b->addHandler([this, i](Control&) { selectButtonAtIndex(i); }, ControlEventTouchUpInside);
        buttons_.push_back(b);
        addSubview(b);
    }
}

float ActionSheet::heightFor(float width) const {
    float y = margin;
    if (!title_.empty()) y += titleLabel_->sizeThatFits({width - 2 * margin, 1000}).height + margin;
    for (auto& b : buttons_)
        if (b) y += buttonHeight + 8;
    if (!inPanel_ && cancelIndex_ >= 0) y += 8;
    return y + margin - 8;
}

void ActionSheet::layoutSubviews() {
    graphics::Rect b = bounds();
    float w = b.size.width - 2 * margin;
    float y = margin;
    if (!title_.empty()) {
        float h = titleLabel_->sizeThatFits({w, 1000}).height;
        titleLabel_->setFrame({margin, y, w, h});
        y += h + margin;
    }
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i == cancelIndex_) continue;
        if (auto* btn = buttonAtIndex(i)) {
            btn->setFrame({margin, y, w, buttonHeight});
            y += buttonHeight + 8;
        }
    }
    // The cancel button last, set apart.
    if (auto* cancel = buttonAtIndex(cancelIndex_)) cancel->setFrame({margin, y + 8, w, buttonHeight});
}

void ActionSheet::drawRect(graphics::Context& c, graphics::Rect) {
    if (!inPanel_) {
        c.setFillColor(graphics::Color::rgb(0.12f, 0.14f, 0.2f, 0.94f));
        c.fillRect(bounds());
    }
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto* btn = buttonAtIndex(i);
        if (!btn) continue;
        c.setFillColor(i == destructiveIndex_ ? graphics::Color::rgb(0.85f, 0.15f, 0.15f)
                       : i == cancelIndex_    ? graphics::Color::gray(0.2f)
                                              : graphics::Color::gray(0.88f));
        c.fillRect(btn->frame());
    }
}

void ActionSheet::present(bool inPanel, std::optional<graphics::Rect> target, View* view) {
    if (visible_) return;
    auto self = std::static_pointer_cast<ActionSheet>(weak_from_this().lock());
    if (!self) return;
    inPanel_ = inPanel;
    rebuild();
    if (delegate_) delegate_->willPresentActionSheet(*this);
    overlay_ = Overlay::show(inPanel ? std::nullopt : std::optional<graphics::Color>(graphics::Color::gray(0, 0.4f)));
    if (!overlay_) return;
    visible_ = true;
    shownSheets().push_back(self);
    source_ = target && view ? view->weak_from_this() : std::weak_ptr<View>();
    sourceRect_ = target && view ? target : std::nullopt;
    if (sourceRect_) target_ = view->convertRectToView(*sourceRect_, overlay_.get());
    if (inPanel) {
        overlay_->setOutsideTouch([this] {
            auto keep = weak_from_this().lock();
            // A tap outside counts as the cancel button.
            if (delegate_) delegate_->actionSheetClickedButtonAtIndex(*this, cancelIndex_);
            dismissWithClickedButtonIndex(cancelIndex_, true);
        });
    } else {
        overlay_->addSubview(self);
    }
    place();
    // Placed again after each lay-out of the interface (a resize or turn).
    std::weak_ptr<ActionSheet> weakSheet = self;
    overlay_->setDidLayout([weakSheet] {
        if (auto sheet = weakSheet.lock()) sheet->place();
    });
    layoutIfNeeded();
    std::weak_ptr<ActionSheet> weak = self;
    foundation::RunLoop::main().addTimer(0.2, 0, [weak] {
        if (auto s = weak.lock(); s && s->visible_ && s->delegate_) s->delegate_->didPresentActionSheet(*s);
    });
}

void ActionSheet::place() {
    if (!overlay_) return;
    const graphics::Size area = overlay_->bounds().size;
    if (!inPanel_) {
        const float h = heightFor(area.width);
        View::performWithoutAnimation([&] { setFrame({0, area.height - h, area.width, h}); });
        return;
    }
    // The rectangle pointed at moves with its view; the centre stays the centre.
    if (!sourceRect_) target_ = {area.width / 2, area.height / 2, 0, 0};
    else if (auto source = source_.lock(); source && source->window() && source->window() == overlay_->window())
        target_ = source->convertRectToView(*sourceRect_, overlay_.get());
    const graphics::Size size{padWidth, heightFor(padWidth)};
    const PopoverPlacement p = PopoverController::place(target_, size, popoverArea(area), PopoverArrowDirectionAny);
    View::performWithoutAnimation([&] { setFrame({{0, 0}, p.content.size}); });
    if (panel_) {
        placePopoverPanel(*panel_, p);
    } else if (auto self = weak_from_this().lock()) {
        panel_ = makePopoverPanel(self, p);
        overlay_->addSubview(panel_);
    }
}

void ActionSheet::showInView(View* view) {
    bool pad = Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    present(pad, std::nullopt, view);
}

void ActionSheet::showFromRect(graphics::Rect rect, View* view, bool) {
    bool pad = Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    present(pad, rect, view);
}

void ActionSheet::showFromBarButtonItem(BarButtonItem& item, bool animated) {
    View& v = item.view();
    showFromRect(v.bounds(), &v, animated);
}

void ActionSheet::dismissWithClickedButtonIndex(int buttonIndex, bool) {
    if (!visible_) return;
    auto self = weak_from_this().lock();
    if (delegate_) delegate_->actionSheetWillDismissWithButtonIndex(*this, buttonIndex);
    visible_ = false;
    if (overlay_) {
        overlay_->setOutsideTouch({});
        overlay_->setDidLayout({});
        removeFromSuperview();
        overlay_->dismiss();
        overlay_.reset();
    }
    panel_.reset();
    std::erase_if(shownSheets(), [this](auto& s) { return s.get() == this; });
    if (delegate_) delegate_->actionSheetDidDismissWithButtonIndex(*this, buttonIndex);
}

void ActionSheet::selectButtonAtIndex(int buttonIndex) {
    if (!visible_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return;
    auto self = weak_from_this().lock();
    if (delegate_) delegate_->actionSheetClickedButtonAtIndex(*this, buttonIndex);
    dismissWithClickedButtonIndex(buttonIndex, true);
}

}  // namespace ui
