/*
 * Builds the tool bar from one member table, keeps it at the right edge of its superview and turns
 * touches into delegate calls. The constructor makes a button for each table entry, but only the
 * shown member of each group is put on the bar; the rest wait in groups_ until a long press lays
 * them out in a strip. Taps and strip picks both end in doButtonClick, which updates the stored
 * recent list before it tells the delegate. Showing and hiding first call updateLayout for the
 * present state, then slide by a relative distance, so that order matters.
 */
#include "viewer/document/ZELRightToolBarView.h"

#include <algorithm>
#include <cmath>

#include "app/settings/UserDefaultsKeys.h"
#include "components/glyphs/ZELNamedImage.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "tools/toolbar/ZELRightToolBarExtendView.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/bars/ZELToolbarViews.h"

namespace {

using Group = ZELRightToolBarView::Group;

// Group members in bar order, per idiom; -1 marks a pad's button outside the groups.
struct Member {
    int tag;
    int padGroup;  // -1: own button on a pad
    int phoneGroup;
};
// The order carries meaning. Within a group it fixes what a stored index refers to, and among the
// pad's own buttons it fixes own[0], own[1] and own[2] as tags 3, 20 and 6. Moving or inserting an
// entry therefore changes which tool a saved choice brings back, and may change the pad's bar.
constexpr Member kMembers[] = {
    {-4, Group::Markup, Group::Markup},   {-3, Group::Markup, Group::Markup},  {-2, Group::Markup, Group::Markup},
    {-1, Group::Markup, Group::Markup},   {5, Group::Markup, Group::Markup},   {0, Group::Shape, Group::Shape},
    {1, Group::Shape, Group::Shape},      {2, Group::Shape, Group::Shape},     {8, Group::Shape, Group::Shape},
    {7, Group::Shape, Group::Shape},      {3, -1, Group::Ink},                 {20, -1, Group::Ink},
    {13, Group::Ink, Group::Ink},         {14, Group::Ink, Group::Ink},        {4, Group::Freetext, Group::Freetext},
    {15, Group::Freetext, Group::Freetext}, {16, Group::Other, Group::Other},  {6, -1, Group::Other},
    {9, Group::Other, Group::Other},      {12, Group::Other, Group::Other},    {17, Group::Other, Group::Other},
};

bool isPhone() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone; }

// The tag is the button's identity: doButtonClick finds out from it which tool was tapped. The
// origin is provisional until placeButton or a strip sets it.
std::shared_ptr<ui::Button> newButton(int tag, const char* image, const char* label) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame(graphics::Rect(0, 0, ZELRightToolBarView::kButtonSize, ZELRightToolBarView::kButtonSize));
    button->setTag(tag);
    if (!ZELSetButtonImage(*button, image)) {
        // Without the bundle picture the button shows the tool's short name.
        button->setTitle(std::string(label), ui::ControlStateNormal);
        button->setTitleColor(graphics::Color::gray(0.25f), ui::ControlStateNormal);
        button->setTitleColor(graphics::Color::gray(0.7f), ui::ControlStateDisabled);
        button->titleLabel().setFont(graphics::Font::boldSystemFont(12));
    }
    return button;
}

}  // namespace

// --- the bar ---

ZELRightToolBarView::ZELRightToolBarView(graphics::Rect) {
    phone_ = isPhone();
    gap_ = phone_ ? 2 : 7;
    barWidth_ = phone_ ? 59 : 61;
    maxHeight_ = phone_ ? 415 : 703;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();

    std::vector<std::shared_ptr<ui::Button>> own;  // a pad's ink, highlighter, sound
    for (const Member& m : kMembers) {
        const int group = phone_ ? m.phoneGroup : m.padGroup;
        // For a pad's own button the group passed is just a filler, as makeToolButton reads it
        // only when `grouped` is true.
        auto button = makeToolButton(m.tag, group >= 0, static_cast<Group>(std::max(group, 0)));
        if (group >= 0) groups_[group].push_back(button);
        else own.push_back(button);
        // These two are kept whether or not they are the shown member of their group, so the
        // accessors can return a button that is not on the bar.
        if (m.tag == 16) stampButton_ = button;
        if (m.tag == 17) imageStampButton_ = button;
    }
    for (int g = 0; g < GroupCount; ++g) {
        // A stored index that names no member reads as the first.
        int64_t index = defaults.integerForKey(settings::activeButtonIndexKey(groupName(static_cast<Group>(g))));
        // The index counts within this idiom's list: 1 in the Ink group is tag 20 on a phone but
        // tag 14 on a pad.
        if (index < 0 || index >= static_cast<int64_t>(groups_[g].size())) index = 0;
        shown_[g] = groups_[g][static_cast<size_t>(index)];
    }

    // Undo and redo have handlers of their own and bypass doButtonClick, so they don't enter the
    // recent list. Both start disabled and nothing in this class enables them; that is done from
    // outside through undoButton() and redoButton().
    undoButton_ = newButton(kUndoTag, "undo_toolbar", "Undo");
    undoButton_->addHandler([this](ui::Control&) { undoAction(); }, ui::ControlEventTouchUpInside);
    undoButton_->setEnabled(false);
    redoButton_ = newButton(kRedoTag, "redo_toolbar", "Redo");
    redoButton_->addHandler([this](ui::Control&) { redoAction(); }, ui::ControlEventTouchUpInside);
    redoButton_->setEnabled(false);

    // The order here is the order from top to bottom, since placeButton works from the index.
    toolbarButtons_ = {undoButton_, redoButton_, shown_[Markup]};
    if (phone_) {
        toolbarButtons_.insert(toolbarButtons_.end(), {shown_[Ink], shown_[Shape], shown_[Freetext], shown_[Other]});
    } else {
        toolbarButtons_.insert(toolbarButtons_.end(),
                               {own[0], own[1], shown_[Ink], shown_[Shape], shown_[Freetext], own[2], shown_[Other]});
    }

    // naturalHeight() counts toolbarButtons_, so the list has to be complete by now. A phone's 7
    // buttons need 269 points and a pad's 10 need 431.
    const float natural = naturalHeight();
    const float height = natural < maxHeight_ ? natural : maxHeight_;
    setFrame(graphics::Rect(0, 0, barWidth_, height));

    background_ = std::make_shared<ZELToolbarBackgroundView>(graphics::Rect(kGrabberWidth, 0, barWidth_ + 2, height));
    background_->setAutoresizingMask(ui::ViewAutoresizingFlexibleHeight);
    addSubview(background_);

    grabber_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
    grabber_->setFrame(graphics::Rect(0, (height - 72) / 2, kGrabberWidth, 72));
    if (auto picture = ZELNamedImage("grabber_vertical")) grabber_->setBackgroundImage(picture, ui::ControlStateNormal);
    else grabber_->setBackgroundColor(graphics::Color::gray(0.6f));
    grabber_->layer().setCornerRadius(3);
    grabber_->setAutoresizingMask(ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    grabber_->addHandler([this](ui::Control&) { doShowIndicator(); }, ui::ControlEventTouchUpInside);
    addSubview(grabber_);

    // Buttons and marks go on the bar itself unless there is a scroll view. placeButton also tests
    // scrollView_, so the holder must be settled before the loop.
    ui::View* holder = this;
    if (natural >= maxHeight_) {
        scrollView_ = std::make_shared<ui::ScrollView>(graphics::Rect(kGrabberWidth, 5, barWidth_ - kGrabberWidth, height - 10));
        scrollView_->setClipsToBounds(true);
        scrollView_->setShowsHorizontalScrollIndicator(false);
        scrollView_->setShowsVerticalScrollIndicator(false);
        scrollView_->setContentSize({barWidth_ - kGrabberWidth, natural});
        addSubview(scrollView_);
        holder = scrollView_.get();
    }
    for (size_t i = 0; i < toolbarButtons_.size(); ++i) {
        placeButton(*toolbarButtons_[i], static_cast<int>(i));
        holder->addSubview(toolbarButtons_[i]);
        const int tag = toolbarButtons_[i]->tag();
        // Only buttons with a group behind them get a mark. Tags 3, 6 and 20 are the entries with
        // padGroup -1 in kMembers, so a change there has to be repeated here.
        const bool grouped = tag != kUndoTag && tag != kRedoTag && (phone_ || (tag != 3 && tag != 6 && tag != 20));
        if (!grouped) continue;
        // The mark is 10 high and starts 12 below the button's top, which centres it on the
        // 34-point button.
        auto mark = std::make_shared<ui::ImageView>(graphics::Rect(scrollView_ ? 0 : 17,
                                                                   2 * gap_ + 12 + i * (gap_ + kButtonSize), 7, 10));
        if (auto picture = ZELNamedImage("indicator_toolbar")) mark->setImage(picture);
        else mark->setBackgroundColor(graphics::Color::gray(0.55f));
        holder->addSubview(mark);
        indicators_.push_back(mark);
    }
    isShow_ = false;
}

ZELRightToolBarView::~ZELRightToolBarView() { delegate_ = nullptr; }

// The names follow the order of the enum and are part of the settings keys, so renaming one loses
// the choice users have stored for that group.
const char* ZELRightToolBarView::groupName(Group group) {
    static const char* names[] = {"Markup", "Shape", "Ink", "Freetext", "Other"};
    return names[group];
}

// That is 2 gaps above the first button, 1 between neighbours and 2 below the last: on a pad 21 +
// 10 * 41 = 431, on a phone 6 + 7 * 36 + 11 = 269.
float ZELRightToolBarView::naturalHeight() const {
    return 3 * gap_ + static_cast<float>(toolbarButtons_.size()) * (gap_ + kButtonSize) + (phone_ ? 11 : 0);
}

// A tag without tool info still yields a button, with "?" as its short name.
std::shared_ptr<ui::Button> ZELRightToolBarView::makeToolButton(int tag, bool grouped, Group group) {
    const ZELToolInfo* info = ZELToolInfoForTag(tag);
    auto button = newButton(tag, info ? info->image : "", info ? info->label : "?");
    button->addHandler([this](ui::Control& sender) { doButtonClick(static_cast<ui::Button&>(sender)); },
                       ui::ControlEventTouchUpInside);
    if (grouped) {
        auto press = std::make_shared<ui::LongPressGestureRecognizer>();
        // The group is captured, not the button, so each event looks up the member shown at that
        // moment. The location is given in the bar's coordinates, as handleGroupLongPress expects.
        press->addTarget([this, group](ui::GestureRecognizer& r) {
            handleGroupLongPress(group, r.state(), r.locationInView(this));
        });
        button->addGestureRecognizer(press);
    }
    return button;
}

// The undo, redo, grabber and indicator names repeat those in the constructor; a picture added
// there needs a line here to be made ahead too.
void ZELRightToolBarView::prepareImages() {
    auto prepare = [](const char* name) {
        for (ZELImageLook look : {ZELImageLook::Normal, ZELImageLook::Disabled, ZELImageLook::Highlighted})
            ZELNamedImage(name, look);
    };
    for (const Member& m : kMembers)
        if (const ZELToolInfo* info = ZELToolInfoForTag(m.tag)) prepare(info->image);
    prepare("undo_toolbar");
    prepare("redo_toolbar");
    ZELNamedImage("grabber_vertical");
    ZELNamedImage("indicator_toolbar");
}

// Unlike makeToolButton this adds no tap handler and no long press; the caller has to attach its
// own. Tags 3, 12 and 20 are refused although the bar itself has buttons for them.
std::shared_ptr<ui::Button> ZELRightToolBarView::buttonWithTag(int tag) {
    if (tag == 3 || tag == 10 || tag == 11 || tag == 12 || tag == 18 || tag == 19 || tag == 20) return nullptr;
    const ZELToolInfo* info = ZELToolInfoForTag(tag);
    if (!info) return nullptr;
    return newButton(tag, info->image, info->label);
}

// Centres the button in the part right of the grabber. On a pad that is x 21 in the bar, and the
// tops run 14, 55, 96 and so on; on a phone it is x 20 with tops 4, 40, 76. Inside the scroll view
// the grabber's width is already left out of the coordinates.
void ZELRightToolBarView::placeButton(ui::Button& button, int i) {
    const float x = scrollView_ ? std::floor((barWidth_ - kGrabberWidth - kButtonSize) / 2)
                                : std::floor((barWidth_ + kGrabberWidth - kButtonSize) / 2);
    button.setFrame(graphics::Rect(x, 2 * gap_ + i * (gap_ + kButtonSize), kButtonSize, kButtonSize));
}

void ZELRightToolBarView::layoutSubviews() {
    // updateLayout can change the bar's height on a phone; this keeps the grabber at mid-height.
    grabber_->setFrame(graphics::Rect(0, (bounds().size.height - 72) / 2, kGrabberWidth, 72));
}

// Puts the bar where isShow_ says, without animation: wholly inside the right edge, or with just
// the grabber's 15 points in view. Half of topPadding_ is added to y because that centres the bar
// in the area below the padding. Does nothing before the bar has a superview.
void ZELRightToolBarView::updateLayout() {
    ui::View* parent = superview();
    if (!parent) return;
    const graphics::Size s = parent->bounds().size;
    float w = frame().size.width, h = frame().size.height;
    const float x = isShow_ ? s.width - w : s.width - kGrabberWidth;
    float y = (s.height - h) / 2 + topPadding_ / 2;
    if (phone_) {
        const float natural = naturalHeight();
        // A phone's bar that doesn't fit shrinks to leave 65 points free, and grows back once its
        // natural height fits. In a parent 250 high it becomes 185 high at y 32; in one 480 high
        // it returns to 269 at y 105, with no top padding. Between the two cases it keeps its
        // height.
        if (h >= s.height) {
            h = s.height - 65;
            y = 32 + topPadding_ / 2;
        } else if (natural > h && natural <= s.height - 65) {
            h = natural;
            y = (s.height - 65 - natural) / 2 + 32 + topPadding_ / 2;
        }
    }
    setFrame(graphics::Rect(x, y, w, h));
}

// Moves by the width without the grabber, 46 on a pad and 44 on a phone, counted from the present
// frame. The frame must therefore stand in the opposite position first. isShow_ changes at once,
// not when the animation ends.
void ZELRightToolBarView::slide(bool in) {
    const float w = frame().size.width;
    const graphics::Rect target = frame().offset(in ? -(w - kGrabberWidth) : (w - kGrabberWidth), 0);
    ui::View::animate(0.3, [this, target] { setFrame(target); });
    isShow_ = in;
}

void ZELRightToolBarView::showToolBar() {
    visible_ = true;
    // Runs while isShow_ still has its old value, which gives slide() its starting point. In a
    // parent 1024 wide a pad's bar is put at x 1009 and then slides to 963. A bar already shown is
    // just laid out again.
    updateLayout();
    if (isShow_) return;
    slide(true);
}

void ZELRightToolBarView::hideToolBar() {
    visible_ = false;
    updateLayout();
    if (!isShow_) return;
    slide(false);
}

void ZELRightToolBarView::doShowIndicator() {
    if (isShow_) hideToolBar();
    else showToolBar();
    // The delay equals the slide's 0.3 s, so the delegate is asked once the bar has come to rest.
    // The weak pointer is tested before any member is read, as the bar may be gone by then.
    std::weak_ptr<ui::View> alive = shared_from_this();
    foundation::Timer::scheduledTimerWithTimeInterval(0.3, false, [this, alive](foundation::Timer&) {
        if (alive.lock() && delegate_) delegate_->rightToolBarViewMenuControllerIfNeed();
    });
}

void ZELRightToolBarView::doButtonClick(ui::Button& button) {
    const int tag = button.tag();
    // These four tags start their tool but stay out of the recent list. The list is updated even
    // when no delegate is set.
    if (tag != 18 && tag != 19 && tag != 12 && tag != 3) updateRecentButtonWithTag(tag);
    if (!delegate_) return;
    if (tag == 16 || tag == 17) {
        // A button's frame is in its superview's coordinates, and that may be the scroll view, so
        // it is converted to the bar's, which is what the delegate is promised.
        const graphics::Rect rect =
            button.superview() ? button.superview()->convertRectToView(button.frame(), this) : button.frame();
        if (tag == 16) delegate_->toolBarDidShowStampOption(this, rect);
        else delegate_->toolBarDidShowImageStampPicker(this, rect);
        return;
    }
    delegate_->toolBarDidCallActionAtIndex(tag);
}

// With 5, 0, 1, 2 stored, using 8 gives 8, 5, 0, 1, and using 1 gives 1, 5, 0, 2. A tag already
// present is taken out first, so nothing is dropped from the end.
std::vector<int> ZELRightToolBarView::recentListAfterUsing(std::vector<int> list, int tag) {
    auto last = std::find(list.rbegin(), list.rend(), tag);
    // A reverse iterator's base() points one element past it, so stepping on by one first gives
    // the forward iterator of the match itself.
    if (last != list.rend()) list.erase(std::next(last).base());
    else if (list.size() > 3) list.pop_back();
    list.insert(list.begin(), tag);
    return list;
}

// A missing list counts as empty, and stored entries that are not numbers are skipped.
void ZELRightToolBarView::updateRecentButtonWithTag(int tag) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    std::vector<int> list;
    if (auto stored = defaults.arrayForKey(settings::kRecentButtonKey))
        for (size_t i = 0; i < stored->count(); ++i)
            if (auto number = stored->objectAtIndexAs<foundation::Number>(i)) list.push_back(number->intValue());
    list = recentListAfterUsing(std::move(list), tag);
    auto array = foundation::Array::make();
    for (int t : list) array->addObject(foundation::Number::numberWithInt(t));
    defaults.setObject(array, settings::kRecentButtonKey);
    defaults.synchronize();
}

void ZELRightToolBarView::undoAction() {
    if (delegate_) delegate_->rightToolBarDidTapUndoButton();
}

void ZELRightToolBarView::redoAction() {
    if (delegate_) delegate_->rightToolBarDidTapRedoButton();
}

void ZELRightToolBarView::showExtraButton(const std::vector<std::shared_ptr<ui::Button>>& buttons,
                                          graphics::Point position) {
    // Drops an earlier strip first, so that at most one is open. The new one is a subview of the
    // bar, so `position` is in the bar's coordinates.
    hideExtraButton();
    extendView_ = std::make_shared<ZELRightToolBarExtendView>(graphics::Rect(position, {0, 0}));
    extendView_->setBackgroundView(std::make_shared<ZELToolbarBackgroundView>(graphics::Rect::zero()));
    extendView_->addButtons(buttons);
    addSubview(extendView_);
}

void ZELRightToolBarView::hideExtraButton() {
    if (!extendView_) return;
    // The buttons in the strip survive it, because groups_ owns them too.
    extendView_->removeFromSuperview();
    extendView_.reset();
}

// Began opens the strip, Changed lets it follow the finger, and the end of the press swaps in the
// button under the finger. Picking tag 8 in the Shape group, listed as 0, 1, 2, 8, 7, stores index
// 3. If no button is under the finger, the strip closes and the bar stays as it was.
void ZELRightToolBarView::handleGroupLongPress(Group group, ui::GestureRecognizerState state,
                                               graphics::Point location) {
    std::shared_ptr<ui::Button> shown = shown_[group];
    if (state == ui::GestureRecognizerState::Began) {
        std::vector<std::shared_ptr<ui::Button>> others;
        for (const auto& b : groups_[group])
            if (b != shown) others.push_back(b);
        const graphics::Rect anchor =
            shown->superview() ? shown->superview()->convertRectToView(shown->frame(), this) : shown->frame();
        showExtraButton(others, anchor.origin);
        return;
    }
    if (state == ui::GestureRecognizerState::Changed) {
        if (extendView_) extendView_->activeButtonAtPosition(convertPointToView(location, extendView_.get()));
        return;
    }
    ui::Button* picked =
        extendView_ ? extendView_->activeButtonAtPosition(convertPointToView(location, extendView_.get())) : nullptr;
    // The strip returns a plain pointer; the search finds the shared_ptr that owns the same
    // button. Null matches no member.
    std::shared_ptr<ui::Button> chosen;
    for (const auto& b : groups_[group])
        if (b.get() == picked) chosen = b;
    if (chosen) {
        ui::View* holder = shown->superview();
        // The holder and frame are read before the old button leaves, because the chosen one takes
        // over both.
        const graphics::Rect place = shown->frame();
        shown->removeFromSuperview();
        chosen->removeFromSuperview();
        chosen->setFrame(place);
        if (holder) holder->addSubview(chosen);
        // Keeps the list in step with the screen, with the chosen button at the old one's
        // position.
        std::replace(toolbarButtons_.begin(), toolbarButtons_.end(), shown, chosen);
        shown_[group] = chosen;
        const auto index = std::find(groups_[group].begin(), groups_[group].end(), chosen) - groups_[group].begin();
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setInteger(index, settings::activeButtonIndexKey(groupName(group)));
        defaults.synchronize();
        chosen->layer().setBorderColor(graphics::Color::clear());
        chosen->layer().setBorderWidth(0);
    }
    hideExtraButton();
    // Comes last so that the chosen button already sits on the bar: for the stamp tools
    // doButtonClick derives the rectangle from its superview and frame.
    if (chosen) doButtonClick(*chosen);
}
