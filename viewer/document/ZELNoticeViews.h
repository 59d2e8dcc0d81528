#pragma once
// Two notices of the document screen: a drop-down notice (title and detail on a dark band,
// shown and hidden with a slide, a tap asks its delegate whether to hide) and a toast (a short
// text that fades in at the bottom of a view and goes after a while). Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/GestureRecognizerDelegate.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class ZELDropdownNotice;
class ZELDropdownNoticeDelegate {
public:
    virtual ~ZELDropdownNoticeDelegate() = default;
    virtual bool dropdownViewShouldHide(ZELDropdownNotice& notice) = 0;
};

class ZELDropdownNotice : public ui::View, public ui::GestureRecognizerDelegate {
public:
    ZELDropdownNotice(graphics::Rect frame, std::string title, std::string detail);
    ZELDropdownNoticeDelegate* delegate() const { return delegate_; }
    void setDelegate(ZELDropdownNoticeDelegate* delegate) { delegate_ = delegate; }
    const std::string& title() const { return title_->text(); }
    const std::string& detail() const { return detail_->text(); }
    void setDetail(std::string detail) { detail_->setText(std::move(detail)); }
    // A view (a button) at the right end, centred in the band's height; the texts end before it.
    void setAccessoryView(std::shared_ptr<ui::View> view);
    void layoutSubviews() override;
    void showInView(ui::View& parent, graphics::Rect frame, bool animated);
    void hide(bool animated);
    // A tap: hides when the delegate agrees.
    void tapped();
    // A button on the notice (its Reload) keeps its own touches.
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) override;

private:
    ZELDropdownNoticeDelegate* delegate_ = nullptr;  // not owned
    std::shared_ptr<ui::Label> title_;
    std::shared_ptr<ui::Label> detail_;
    std::shared_ptr<ui::View> accessory_;
};

class ZELToastView : public ui::View {
public:
    static constexpr double kDuration = 2.0;
    // Shows the text at the bottom of `parent`; it removes itself after kDuration seconds.
    static std::shared_ptr<ZELToastView> show(ui::View& parent, const std::string& text);
    explicit ZELToastView(const std::string& text);
    const std::string& text() const { return label_->text(); }

private:
    std::shared_ptr<ui::Label> label_;
};
