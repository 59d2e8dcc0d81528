/*
 * Builds a small panel with two buttons and passes each press to the delegate, together with the
 * annotation, page and page number set beforehand. Nothing is recorded or played here. The
 * annotation and page are held weakly and locked only at the moment of the press, so the delegate
 * receives null for one that has been destroyed since.
 */
#include "pageview/soundui/ZELRecordingOptionController.h"

#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"

void ZELRecordingOptionController::loadView() {
    auto view = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
    view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                              ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    view->setBackgroundColor(graphics::Color::gray(236.0f / 255.0f, 1));
    // The handler copies the member pointer, because it runs long after this lambda's parameters
    // are gone.
    const auto addButton = [&](graphics::Rect frame, const char* image, const char* title, void (ZELRecordingOptionController::*action)()) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(frame);
        button->setImage(ZELBundleImage(image), ui::ControlStateNormal);
        button->setTitle(foundation::localizedString(title), ui::ControlStateNormal);
        button->addHandler([this, action](ui::Control&) { (this->*action)(); }, ui::ControlEventTouchUpInside);
        view->addSubview(button);
    };
    addButton({5, 5, 40, 40}, "Music_Record", "Record", &ZELRecordingOptionController::doRecord);
    addButton({50, 5, 40, 40}, "Music_Folder", "iPod", &ZELRecordingOptionController::doSelectAudio);
    setView(std::move(view));
    // Fits the buttons with a margin of 5: the second ends at 50 + 40 = 90, giving a width of 95,
    // and both end at 5 + 40 = 45, giving a height of 50.
    setContentSizeForViewInPopover({95, 50});
}

void ZELRecordingOptionController::doRecord() {
    if (delegate_) delegate_->ZELRecordingOptionControllerDidStartRecord(soundAnnotation_.lock(), soundPage_.lock(), soundPageNumber_);
}

void ZELRecordingOptionController::doSelectAudio() {
    if (delegate_)
        delegate_->ZELRecordingOptionControllerDidShowMusicLibrary(soundAnnotation_.lock(), soundPage_.lock(), soundPageNumber_);
}

bool ZELRecordingOptionController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait;
}
