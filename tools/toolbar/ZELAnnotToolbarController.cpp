#include "tools/toolbar/ZELAnnotToolbarController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "app/services/ZELAnalyticsClient.h"
#include "components/glyphs/ZELNamedImage.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELSoundAnnotationEditor.h"
#include "pageview/soundui/ZELSoundPlayerController.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "tools/style/ZELToolStyleApplier.h"
#include "tools/style/ZELToolStyleDefaults.h"
#include "viewer/bars/ZELToolbarViews.h"

namespace {

using graphics::Color;

constexpr float kButton = 34;
constexpr float kGrabber = 15;
const float kGrey = 0.466667f;

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() != ui::UserInterfaceIdiom::Phone; }

std::string stringOf(const foundation::ObjectPtr& value) {
    const auto text = foundation::cast<foundation::String>(value);
    return text ? text->value() : std::string();
}

// "h:mm a" today, "EEE h:mm a" within a week, "MMM d h:mm a" this year, else with the year.
std::string displayDate(const foundation::DatePtr& date) {
    if (!date) return {};
    const auto now = foundation::Date::now();
    foundation::DateFormatter day("yyyy-MM-dd");
    const auto startOfToday = day.dateFromString(day.stringFromDate(*now));
    const double when = date->timeIntervalSinceReferenceDate();
    const char* pattern = "MMM d, yyyy h:mm a";
    if (startOfToday && when > startOfToday->timeIntervalSinceReferenceDate())
        pattern = "h:mm a";
    else if (when > now->timeIntervalSinceReferenceDate() - 7 * 24 * 3600)
        pattern = "EEE h:mm a";
    else if (foundation::DateFormatter("yyyy").stringFromDate(*date) >= foundation::DateFormatter("yyyy").stringFromDate(*now))
        pattern = "MMM d h:mm a";
    return foundation::DateFormatter(pattern).stringFromDate(*date);
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

ZELAnnotToolbarController::ZELAnnotToolbarController(ZELAnnotationEditor& editor, float topPadding)
    : editor_(editor), topPadding_(topPadding) {
    const auto annotation = editingAnnotation();
    inkHighlighter_ = annotation && annotation->objectForKey("InkHighlighter") != nullptr;
    buildControls();
}

ZELAnnotToolbarController::~ZELAnnotToolbarController() {
    dismissPopover();
    if (sheet_) sheet_->setDelegate(nullptr);
}

std::shared_ptr<ZELPDFAnnotation> ZELAnnotToolbarController::editingAnnotation() const { return editor_.annotation(); }

const std::string& ZELAnnotToolbarController::title() const { return titleLabel_->text(); }

int ZELAnnotToolbarController::rememberedInkMode() const {
    const auto annotation = editingAnnotation();
    const auto value = annotation ? ZELToolStyleDefaults::styleValueForKey(ZELToolStyleDefaults::kNormalRealisticInk, *annotation)
                                  : nullptr;
    const auto number = foundation::cast<foundation::Number>(value);
    return number ? number->intValue() : 0;
}

float ZELAnnotToolbarController::panelHeight() const { return isPad() ? 65 : 61; }

std::shared_ptr<ui::Button> ZELAnnotToolbarController::addButton(const std::string& image, int tag,
                                                                 void (ZELAnnotToolbarController::*action)()) {
    auto button = std::make_shared<ui::Button>(graphics::Rect{width_, 0, kButton, kButton});
    ZELSetButtonImage(*button, image);
    button->setTag(tag);
    // Tagged buttons act by their tag, which an ink editing mode may change.
    if (tag != 0)
        button->addHandler([this](ui::Control& sender) { perform(sender.tag()); }, ui::ControlEventTouchUpInside);
    else
        button->addHandler([this, action](ui::Control&) { (this->*action)(); }, ui::ControlEventTouchUpInside);
    controls_.push_back(button);
    width_ += kButton + 5;
    return button;
}

void ZELAnnotToolbarController::buildControls() {
    if (built_) return;
    built_ = true;
    const auto annotation = editingAnnotation();
    if (!annotation) return;
    const int state = editor_.editorState();
    const std::string& subtype = annotation->subtype();
    const int type = annotation->type();
    const bool markup = annotation->isMarkupAnnotation();
    const bool pad = isPad();

    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setNumberOfLines(2);
    titleLabel_->setTextColor(Color::rgb(kGrey, kGrey, kGrey, 1));
    titleLabel_->setFont(graphics::Font::boldSystemFont(pad ? 13 : 12));
    const float titleWidth = state == 1 ? (pad ? 150.0f : 126.0f) : (pad ? 80.0f : 70.0f);
    titleLabel_->setFrame({width_, -4, titleWidth, pad ? 40.0f : 36.0f});
    if (state == 1) {
        titleLabel_->setTextAlignment(graphics::TextAlignment::Left);
        titleLabel_->setText("\U0001F466 " + stringOf(annotation->objectForKey("T")) + "\n\U0001F552 " +
                             displayDate(annotation->lastModifiedDate()));
    } else {
        titleLabel_->setTextAlignment(graphics::TextAlignment::Center);
        std::string text;
        if (subtype == "FreeText")
            text = stringOf(annotation->objectForKey("IT")) == "FreeTextCallout" ? "CALLOUT" : "FREETEXT";
        else if (inkHighlighter_)
            text = foundation::localizedString("HIGHLIGHTER-TOOL");
        else
            text = foundation::localizedString(upper(subtype) + "-TOOL");
        if (markup) text += " " + foundation::localizedString("PDF TEXT");
        titleLabel_->setText(text);
    }
    controls_.push_back(titleLabel_);
    width_ += titleWidth + 5;

    if (subtype == "Ink" && !inkHighlighter_ && state == 0) {
        auto segment = std::make_shared<ui::SegmentedControl>(
            std::vector<std::string>{foundation::localizedString("Normal"), foundation::localizedString("Realistic")});
        segment->setFrame({width_, 2.5f, 78, 29});
        segment->setImage(ZELNamedImage("annot-unrealistic"), 0);
        segment->setImage(ZELNamedImage("annot-realistic"), 1);
        segment->setTag(ZELAnnotToolbarTagInkSegment);
        segment->setTintColor(Color::rgb(236 / 255.0f, 236 / 255.0f, 236 / 255.0f, 1));
        segment->setSelectedSegmentIndex(1);
        titleLabel_->setText("REALISTIC INK");
        const int mode = rememberedInkMode();
        if (mode != 1) {
            segment->setSelectedSegmentIndex(mode);
            editor_.setRealisticMode(false);
            titleLabel_->setText("NORMAL INK");
        } else {
            // The remembered realistic mode holds for the strokes too, not only for the title.
            editor_.setRealisticMode(true);
        }
        segment->addHandler(
            [this](ui::Control& c) { doRealisticInk(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex()); },
            ui::ControlEventValueChanged);
        controls_.push_back(segment);
        width_ += 83;
    }

    const bool opacityOffered = annotation->hasOpacity() && rememberedInkMode() == 0;
    if (annotation->hasBorder() || annotation->hasLineEndingStyle() || markup || annotation->hasFillColor() ||
        opacityOffered || (state == 1 && !markup))
        appearance_ = addButton("lines", 0, &ZELAnnotToolbarController::showToolbarPicker);
    if (state == 1 && subtype == "Sound") {
        sound_ = addButton("audio_play", ZELAnnotToolbarTagSound, &ZELAnnotToolbarController::doPlay);
        sound_->setImage(ZELNamedImage("audio_stop"), ui::ControlStateSelected);
        playTime_ = std::make_shared<ui::Label>(graphics::Rect{width_, 0, 60, pad ? 40.0f : 36.0f});
        playTime_->setFont(graphics::Font::systemFont(20));
        playTime_->setTextAlignment(graphics::TextAlignment::Center);
        playTime_->setTextColor(Color::rgb(kGrey, kGrey, kGrey, 1));
        playTime_->setBackgroundColor(Color::clear());
        playTime_->setText("00:00");
        controls_.push_back(playTime_);
        width_ += 65;
    }
    if (subtype == "FreeText" || subtype == "Text")
        addButton("page_edit", ZELAnnotToolbarTagEditText, &ZELAnnotToolbarController::doEdit)->setEnabled(state == 1);
    if (subtype == "Link" && state == 1) addButton("link_toolbar", ZELAnnotToolbarTagEditLink, &ZELAnnotToolbarController::doEditLink);
    if (state == 1) {
        addButton("annotationDelete", ZELAnnotToolbarTagDelete, &ZELAnnotToolbarController::doDelete);
        addButton("annot-comment", ZELAnnotToolbarTagComment, &ZELAnnotToolbarController::doComment);
    }
    const bool strokes = type == ZELPDFAnnotationTypeEraseInk || type == ZELPDFAnnotationTypeLassoInk || subtype == "Ink" ||
                         subtype == "Polygon" || subtype == "PolyLine" || markup;
    if (state == 0 && strokes) {
        addButton("undo", ZELAnnotToolbarTagUndo, &ZELAnnotToolbarController::doTapUndo)->setEnabled(false);
        addButton("redo", ZELAnnotToolbarTagRedo, &ZELAnnotToolbarController::doTapRedo)->setEnabled(false);
    }

    auto done = std::make_shared<ui::Button>(graphics::Rect{width_, pad ? 1.5f : 1.0f, pad ? 52.0f : 60.0f, 30});
    done->setTitle(foundation::localizedString("Done"), ui::ControlStateNormal);
    done->setTitleColor(Color::white(), ui::ControlStateNormal);
    done->titleLabel().setFont(graphics::Font::boldSystemFont(13));
    done->setBackgroundColor(Color::rgb(25 / 255.0f, 123 / 255.0f, 206 / 255.0f, 1));
    done->layer().setCornerRadius(5);
    done->setTag(ZELAnnotToolbarTagDone);
    done->addHandler([this](ui::Control&) { doTapDone(); }, ui::ControlEventTouchUpInside);
    controls_.push_back(done);
    width_ += done->frame().width() + 5;
}

void ZELAnnotToolbarController::loadView() {
    const float h = panelHeight();
    float w = width_ + 10;
    if (!isPad()) w = std::min(w, ui::Screen::mainScreen().bounds().width() - 5);
    auto panel = std::make_shared<ui::View>(graphics::Rect{0, topPadding_, w, h});
    // The shared panel; its lower edge sits the grabber's height above the view's bottom.
    auto background = std::make_shared<ZELToolbarBackgroundView>(graphics::Rect{0, -kGrabber, w, h});
    background->setStyle(1);
    background->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    panel->addSubview(background);
    auto grabber = std::make_shared<ui::Button>(graphics::Rect{w / 2 - 34, h - kGrabber, 69, kGrabber});
    grabber->setBackgroundColor(Color::rgb(236 / 255.0f, 236 / 255.0f, 236 / 255.0f, 0.95f));
    grabber->setTitle("\u2303", ui::ControlStateNormal);
    grabber->setTitleColor(Color::rgb(kGrey, kGrey, kGrey, 1), ui::ControlStateNormal);
    grabber->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin);
    grabber->addHandler([this](ui::Control&) { slide(!collapsed_); }, ui::ControlEventTouchUpInside);
    panel->addSubview(grabber);
    const float y0 = std::floor((h - kButton - kGrabber) / 2);
    // A long toolbar on the phone scrolls sideways; Done stays fixed at the right.
    if (!isPad() && width_ >= 320 && !controls_.empty()) {
        scroller_ = std::make_shared<ui::ScrollView>(graphics::Rect{5, 0, w - 67, h - kGrabber});
        scroller_->setContentSize({width_ - 57, kButton});
        scroller_->setScrollEnabled(true);
        scroller_->setPagingEnabled(false);
        scroller_->setBounces(true);
        scroller_->setDirectionalLockEnabled(true);
        scroller_->setShowsHorizontalScrollIndicator(true);
        scroller_->setIndicatorStyle(ui::ScrollViewIndicatorStyle::White);
        panel->addSubview(scroller_);
    }
    for (const auto& control : controls_) {
        auto frame = control->frame();
        frame.origin.y += y0;
        const bool fixed = scroller_ && control == controls_.back();
        frame.origin.x = fixed ? w - 57 : frame.origin.x + 5;
        control->setFrame(frame);
        if (fixed) control->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        (scroller_ && !fixed ? static_cast<ui::View&>(*scroller_) : *panel).addSubview(control);
    }
    setView(panel);
    if (const auto annotation = editingAnnotation(); annotation && annotation->isNew())
        ZELToolStyleDefaults::restorePrevSelectedValue(*annotation);
    finishPlay_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        kFinishPlaySoundNotification, nullptr, [this](const foundation::Notification&) {
            if (sound_) sound_->setSelected(false);
        });
}

// --- placing ---

void ZELAnnotToolbarController::showToolbarInView(ui::View& host) {
    host.addSubview(viewPtr());
    collapsed_ = true;
    layoutToolbar();
    slide(false);
}

void ZELAnnotToolbarController::hideToolbarInView(ui::View&) {
    dismissPopover();
    if (isViewLoaded()) view()->removeFromSuperview();
}

void ZELAnnotToolbarController::layoutToolbar() {
    if (!isViewLoaded()) return;
    ui::View* panel = view();
    ui::View* host = panel->superview();
    if (!host) return;
    auto frame = panel->frame();
    if (scroller_) {
        frame.size.width = std::min(host->bounds().width(), width_ + 10);
        auto scrolled = scroller_->frame();
        scrolled.size.width = frame.width() - 67;
        scroller_->setFrame(scrolled);
    }
    frame.origin.x = host->bounds().maxX() - frame.width();
    frame.origin.y = host->bounds().minY() + topPadding_ - (collapsed_ ? panelHeight() - kGrabber : 0);
    panel->setFrame(frame);
}

void ZELAnnotToolbarController::slide(bool collapse) {
    layoutToolbar();
    if (collapse == collapsed_ || !isViewLoaded()) return;
    const float by = (collapse ? -1.0f : 1.0f) * (panelHeight() - kGrabber);
    auto frame = view()->frame();
    frame.origin.y += by;
    ui::View::animate(0.3, 0, 0, [panel = viewPtr(), frame] { panel->setFrame(frame); });
    collapsed_ = collapse;
}

ui::View* ZELAnnotToolbarController::findToolbarButtonWithTag(int tag) {
    for (const auto& control : controls_)
        if (control->tag() == tag && tag != 0) return control.get();
    return nullptr;
}

void ZELAnnotToolbarController::setUndoButtonEnabled(bool enabled) {
    if (auto* button = stepButton(false)) button->setEnabled(enabled);
}

void ZELAnnotToolbarController::setRedoButtonEnabled(bool enabled) {
    if (auto* button = stepButton(true)) button->setEnabled(enabled);
}

ui::Control* ZELAnnotToolbarController::stepButton(bool redo) {
    return dynamic_cast<ui::Control*>(findToolbarButtonWithTag(redo ? ZELAnnotToolbarTagRedo : ZELAnnotToolbarTagUndo));
}

void ZELAnnotToolbarController::updatePlayTime(double seconds) {
    if (!playTime_) return;
    const int whole = int(seconds);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", whole / 60, whole % 60);
    playTime_->setText(text);
}

void ZELAnnotToolbarController::updateToolbarLayoutWithEditMode(int mode) {
    const auto annotation = editingAnnotation();
    if (!annotation || annotation->subtype() != "Ink") return;
    if (mode == 0) {
        if (auto* segment = dynamic_cast<ui::Control*>(findToolbarButtonWithTag(ZELAnnotToolbarTagInkSegment)))
            segment->setEnabled(false);
        return;
    }
    struct Swap {
        int from, to;
        const char* image;
    };
    const bool toUndo = mode >= 1 && mode <= 3;
    if (!toUndo && mode != 4) return;
    const Swap swaps[] = {toUndo ? Swap{ZELAnnotToolbarTagDelete, ZELAnnotToolbarTagUndo, "undo"}
                                 : Swap{ZELAnnotToolbarTagUndo, ZELAnnotToolbarTagDelete, "annotationDelete"},
                          toUndo ? Swap{ZELAnnotToolbarTagComment, ZELAnnotToolbarTagRedo, "redo"}
                                 : Swap{ZELAnnotToolbarTagRedo, ZELAnnotToolbarTagComment, "annot-comment"}};
    for (const Swap& swap : swaps) {
        auto* button = dynamic_cast<ui::Button*>(findToolbarButtonWithTag(swap.from));
        if (!button) continue;
        button->setTag(swap.to);
        ZELSetButtonImage(*button, swap.image);
        button->setEnabled(swap.to == ZELAnnotToolbarTagUndo ? editor_.canUndo()
                           : swap.to == ZELAnnotToolbarTagRedo ? editor_.canRedo()
                                                               : true);
    }
}

// --- actions ---

void ZELAnnotToolbarController::perform(int tag) {
    switch (tag) {
    case ZELAnnotToolbarTagUndo: doTapUndo(); break;
    case ZELAnnotToolbarTagRedo: doTapRedo(); break;
    case ZELAnnotToolbarTagDelete: doDelete(); break;
    case ZELAnnotToolbarTagComment: doComment(); break;
    case ZELAnnotToolbarTagSound: doPlay(); break;
    case ZELAnnotToolbarTagEditText: doEdit(); break;
    case ZELAnnotToolbarTagEditLink: doEditLink(); break;
    default: break;
    }
}

void ZELAnnotToolbarController::dismissPopover() {
    retired_.reset();
    if (!popover_) return;
    auto popover = std::move(popover_);
    popover->setDelegate(nullptr);
    popover->dismissPopoverAnimated(false);
}

void ZELAnnotToolbarController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double) {
    if (orientation != ui::Application::sharedApplication().statusBarOrientation()) dismissPopover();
}

void ZELAnnotToolbarController::doTapDone() {
    dismissPopover();
    editor_.doDone();
}

void ZELAnnotToolbarController::doDelete() {
    dismissPopover();
    if (sheet_) sheet_->setDelegate(nullptr);
    sheet_ = std::make_shared<ui::ActionSheet>(foundation::localizedString("Do you want to delete this annotation?"),
                                               static_cast<ui::ActionSheetDelegate*>(this),
                                               std::nullopt, foundation::localizedString("Delete"),
                                               std::vector<std::string>{foundation::localizedString("Cancel")});
    sheet_->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    ui::View* button = findToolbarButtonWithTag(ZELAnnotToolbarTagDelete);
    if (isPad() && button) sheet_->showFromRect(button->frame(), view(), true);
    else if (isViewLoaded() && view()->superview()) sheet_->showInView(view()->superview());
}

void ZELAnnotToolbarController::actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) {
    if (index != 0) return;
    dismissPopover();
    editor_.doDelete();
}

void ZELAnnotToolbarController::doComment() {
    ZELAnalyticsClient::logEvent("AccessThreadComments");
    dismissPopover();
    editor_.doShowComment();
}

void ZELAnnotToolbarController::doEdit() {
    dismissPopover();
    editor_.doEditText();
}

void ZELAnnotToolbarController::doEditLink() {
    dismissPopover();
    editor_.doEditLink();
}

void ZELAnnotToolbarController::doTapUndo() { editor_.doUndo(); }
void ZELAnnotToolbarController::doTapRedo() { editor_.doRedo(); }

void ZELAnnotToolbarController::doPlay() {
    auto* sound = dynamic_cast<ZELSoundAnnotationEditor*>(&editor_);
    if (!sound || !sound_) return;
    if (!sound_->isSelected()) sound->doPlaySound();
    else sound->doStopSound();
    sound_->setSelected(!sound_->isSelected());
}

void ZELAnnotToolbarController::doRealisticInk(int segment) {
    dismissPopover();
    editor_.setRealisticMode(segment != 0);
    titleLabel_->setText(segment != 0 ? "REALISTIC INK" : "NORMAL INK");
    ZELToolStyleApplier(editingAnnotation()).applyNormalRealisticInkSegmentIndex(segment);
}

void ZELAnnotToolbarController::showToolbarPicker() {
    dismissPopover();
    const auto annotation = editingAnnotation();
    if (!annotation) return;
    const bool markup = annotation->isMarkupAnnotation();
    const bool opacity = annotation->hasOpacity() && rememberedInkMode() == 0;
    std::vector<int> types;
    float height = 0;
    const auto add = [&](int type, float h) { types.push_back(type), height += h; };
    if (annotation->hasBorder() && annotation->subtype() != "Ink") add(ZELAppearanceTypeLineStyle, 88);
    if (annotation->hasBorder()) add(ZELAppearanceTypeThickness, 88);
    if (annotation->hasLineEndingStyle()) add(ZELAppearanceTypeArrowStyle, 88);
    if (annotation->hasBorder() || markup || annotation->type() == ZELPDFAnnotationTypeText) add(ZELAppearanceTypeColor, 220);
    if (annotation->hasFillColor()) add(ZELAppearanceTypeBackgroundColor, 220);
    if (opacity) add(ZELAppearanceTypeOpacity, 132);
    if (editor_.editorState() == 1 && !markup) add(ZELAppearanceTypeLock, 88);

    picker_ = std::make_shared<ZELAppearancePickerViewController>(types);
    picker_->allowZeroThickness(annotation->allowZeroBorder());
    if (inkHighlighter_) picker_->setLineWidthScale(2);
    picker_->setCurrentLineColor(annotation->borderColor());
    picker_->setCurrentBackgroundColor(annotation->fillColor());
    picker_->highlightCurrentArrowStyle(annotation->endingStyleIndex());
    const std::string& subtype = annotation->subtype();
    picker_->highlightCurrentLineStyle(annotation->lineStyleIndex(),
                                       subtype == "Square" || subtype == "Circle" || subtype == "FreeText");
    picker_->setLineWidth(annotation->hasBorder() ? annotation->borderWidth() : 2.0f);
    picker_->setOpacity(opacity ? annotation->opacity() * 100 : 100);
    const auto lock = foundation::cast<foundation::Number>(annotation->objectForKey("Lock"));
    picker_->setLockAnnotation(lock && lock->boolValue());
    picker_->setContentSizeForViewInPopover({300, std::min(height, 450.0f)});
    picker_->setDelegate(this);
    auto navigation = std::make_shared<ui::NavigationController>(picker_);
    if (!isPad()) {
        // A modal screen with its own Done; without a delegate the phone has no picker.
        if (delegate_) delegate_->annotToolbarControllerPresentViewController(navigation);
        return;
    }
    navigation->setContentSizeForViewInPopover({300, std::min(height, 450.0f)});
    popover_ = std::make_shared<ui::PopoverController>(navigation);
    popover_->setDelegate(this);
    // Every control but the appearance button stays usable while the picker is open.
    std::vector<std::weak_ptr<ui::View>> usable;
    for (const auto& control : controls_)
        if (control != appearance_) usable.push_back(control);
    popover_->setPassthroughViews(std::move(usable));
    if (appearance_ && isViewLoaded())
        popover_->presentPopoverFromRect(appearance_->frame(), view(), ui::PopoverArrowDirectionAny, true);
}

// --- style choices ---

template <class Apply>
void ZELAnnotToolbarController::applyStyle(Apply apply) {
    const auto annotation = editingAnnotation();
    if (!annotation) return;
    if (!annotation->isEmpty() && needAsk_ && editor_.shouldCreateNewAnnot()) {
        // The finished annotation keeps its style; the blank one that follows takes the new one.
        editor_.createNewAnnot();
        ZELToolStyleApplier styling(editingAnnotation());
        apply(styling);
        return;
    }
    ZELToolStyleApplier styling(annotation);
    apply(styling);
    editor_.didUpdateAnnotationProperties();
}

void ZELAnnotToolbarController::appearancePickerDidSelectColor(const graphics::Color& color, int kind) {
    if (kind == 0) applyStyle([&](ZELToolStyleApplier& s) { s.applyBorderColor(color); });
    else if (kind == 1) applyStyle([&](ZELToolStyleApplier& s) { s.applyFillColor(color); });
}

void ZELAnnotToolbarController::appearancePickerDidSelectArrowStyle(int index) {
    applyStyle([&](ZELToolStyleApplier& s) { s.applyLineEndingStyle(index); });
}

void ZELAnnotToolbarController::appearancePickerDidSelectLineStyle(int index) {
    applyStyle([&](ZELToolStyleApplier& s) { s.applyBorderStyle(index); });
}

void ZELAnnotToolbarController::appearancePickerDidSelectLineWidth(float width) {
    applyStyle([&](ZELToolStyleApplier& s) { s.applyBorderThickness(width); });
}

void ZELAnnotToolbarController::appearancePickerDidSelectOpacity(float percentage) {
    applyStyle([&](ZELToolStyleApplier& s) { s.applyOpacity(percentage); });
}

void ZELAnnotToolbarController::appearancePickerDidLockAnnotation(bool) { editor_.doLockAnnotation(); }
