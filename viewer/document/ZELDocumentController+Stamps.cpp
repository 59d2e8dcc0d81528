// The reader's stamps (the picker, named and image stamps, saved custom stamps), signatures (the
// pad and placing its ink) and the recent-tools popover of a long press.
#include <atomic>
#include <cstdio>

#include "PDFEngines/ZELPDFPage.h"
#include "ZUDLib/Common/ZUDExtra.h"
#include "app/services/ZELAnalyticsClient.h"
#include "app/settings/UserDefaultsKeys.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELEditorFactory.h"
#include "editing/ZELStampEditor.h"
#include "editing/builder/ZELAnnotationBuilder.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "viewer/document/ZELAnnotationToolTag.h"
#include "viewer/document/ZELDocumentController.h"
#include "viewer/document/ZELRightToolBarView.h"

namespace {

// The named-stamp hint is shown once per run, whatever the document.
std::atomic<bool> gNamedStampHintShown{false};
// Counts stamp pictures queued for writing but not finished. The main thread raises it and a
// background worker lowers it, hence the atomic.
std::atomic<int> gPendingStampWrites{0};

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

}  // namespace

// Zero means that each queued write has ended, whether or not it succeeded.
int ZELDocumentController::pendingStampWrites() { return gPendingStampWrites.load(); }

// An empty member selects the default folder. The picker and the saving of custom stamps both ask
// here, so a saved stamp lands in the folder the picker is given.
std::string ZELDocumentController::stampsDirectory() const {
    return stampsDirectory_.empty() ? ZELStampStyleController::defaultStampsDirectory() : stampsDirectory_;
}

void ZELDocumentController::dismissPopover(bool animated) {
    if (!popoverController_) return;
    // The member is emptied before the popover is told to go, so a nested call finds nothing to
    // dismiss. With the delegate cleared, closing from code is not mistaken for the user leaving
    // the popover.
    auto popover = std::move(popoverController_);
    popover->setDelegate(nullptr);
    popover->dismissPopoverAnimated(animated);
}

// Cuts the ties of sheets, popover and pickers to this controller, so that none of them calls back
// to it afterwards.
void ZELDocumentController::releaseStampAndSoundScreens() {
    for (auto* sheet : {sizeSheet_.get(), imageSourceSheet_.get(), saveRecordSheet_.get()}) {
        if (!sheet) continue;
        // The delegate goes first; otherwise the dismissal below could arrive as the user's
        // answer.
        sheet->setDelegate(nullptr);
        if (sheet->isVisible()) sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    }
    dismissPopover(false);
    if (imagePicker_) imagePicker_->setPickerDelegate(nullptr);
    if (soundPicker_) soundPicker_->setPickerDelegate(nullptr);
}

// --- the stamp picker ---

void ZELDocumentController::toolBarDidShowStampOption(ui::View* from, graphics::Rect rect) {
    if (!isViewLoaded()) return;
    auto picker = std::make_shared<ZELStampStyleController>(stampsDirectory());
    picker->setDelegate(this);
    // A rectangle given with a source view is in that view's coordinates. Without one it must
    // already be in this screen's coordinates, which is how the recent-tools action passes it.
    if (from) rect = from->convertRectToView(rect, view());
    picker->setPopupPosition(rect);
    auto navigation = std::make_shared<ui::NavigationController>(picker);
    dismissPopover(false);
    // The pad shows the picker in a popover that this screen must hold; other devices present it
    // modally.
    if (isPad()) {
        popoverController_ = std::make_shared<ui::PopoverController>(navigation);
        popoverController_->setDelegate(this);
        popoverController_->presentPopoverFromRect(rect, view(), ui::PopoverArrowDirectionAny, true);
    } else {
        presentViewController(navigation, true);
    }
}

void ZELDocumentController::createStampAnnotationWithName(const std::string& name) {
    ZELAnalyticsClient::logEvent("MakeStamp");
    // The tips setting is tested first, so a run with tips off does not use up the hint. The
    // exchange returns the old value, so only the first call shows the toast.
    if (bEnableTips_ && !gNamedStampHintShown.exchange(true))
        showToast(foundation::localizedString("Tap where you want to place the stamp"));
    if (isPad()) dismissPopover(true);
    // The rectangle is empty because the place is not known yet: the user taps it afterwards.
    auto stamp = ZELAnnotationBuilder::stampAnnotationWithRect(graphics::Rect::zero(), graphics::Color::rgb(1, 1, 0, 1), name);
    if (!stamp) return;
    // Runs only after the stamp was made, so a failure above leaves the editor in use untouched.
    if (activeEditor_) activeEditor_->doDone();
    auto editor = ZELEditorFactory::editorForAnnot(stamp, canvas_ ? canvas_->bounds() : graphics::Rect(), nullptr, true);
    if (!editor) return;
    editor->presentEditorInDocument(&editorHost());
    // Presenting may already have made the editor active through its host. It is set here only if
    // that left none.
    if (!activeEditor_) setActiveAnnotationEditor(editor);
}

void ZELDocumentController::createCustomStampAnnotationWithImage(const graphics::ImagePtr& image) {
    if (isPad()) dismissPopover(true);
    ZELAnalyticsClient::logEvent("MakeStamp");
    if (bEnableTips_) showToast(foundation::localizedString("Tap where you want to place your stamp"));
    // A null image ends the placing here, with the current editor unchanged. The size sheet may
    // pass one if the scaling gives nothing.
    if (!image) return;
    auto stamp = ZELAnnotationBuilder::customStampAnnotationWithRect(graphics::Rect::zero(), nullptr);
    if (!stamp) return;
    if (activeEditor_) activeEditor_->doDone();
    auto editor = ZELEditorFactory::editorForAnnot(stamp, canvas_ ? canvas_->bounds() : graphics::Rect(), nullptr, true);
    auto stampEditor = std::dynamic_pointer_cast<ZELStampEditor>(editor);
    if (!stampEditor) return;
    // The editor gets its picture before it is presented; the annotation was built without one.
    stampEditor->setStampImage(image);
    editor->presentEditorInDocument(&editorHost());
    if (!activeEditor_) setActiveAnnotationEditor(editor);
}

// The position must be in the coordinates of this screen's view, where the pad anchors its
// popover. The save wish is kept in a member until the size sheet is answered.
void ZELDocumentController::createCustomStampAnnotationWithImageByTakePhoto(bool camera, graphics::Rect position,
                                                                            bool save) {
    if (!isViewLoaded()) return;
    dismissPopover(false);
    needSaveCustomStamp_ = save;
    imagePicker_ = std::make_shared<ui::ImagePickerController>();
    // No camera here: the photo library stands in for it.
    const auto source = camera && ui::ImagePickerController::isSourceTypeAvailable(ui::ImagePickerControllerSourceType::Camera)
                            ? ui::ImagePickerControllerSourceType::Camera
                            : ui::ImagePickerControllerSourceType::PhotoLibrary;
    imagePicker_->setSourceType(source);
    imagePicker_->setPickerDelegate(this);
    if (isPad()) {
        popoverController_ = std::make_shared<ui::PopoverController>(imagePicker_);
        popoverController_->setDelegate(this);
        popoverController_->presentPopoverFromRect(position, view(), ui::PopoverArrowDirectionAny, true);
    } else {
        presentViewController(imagePicker_, true);
    }
}

// Serves the sound picker and the image picker, and tells them apart by address.
void ZELDocumentController::imagePickerController(ui::ImagePickerController& picker, const ui::ImagePickerInfo& info) {
    if (&picker == soundPicker_.get()) {
        // A sound file for the new sound note.
        auto keep = soundPicker_;
        // The argument refers to the object that the member owns, so the local copy keeps it alive
        // while it is dismissed and the member reset.
        soundPicker_->dismissViewControllerAnimated(true);
        soundPicker_.reset();
        // On success the editor stays open and waits for the converted sound. A wrong media type
        // or a refused file cancels the new note at once.
        if (info.mediaType != ui::ImagePickerMediaTypeAudio || !exportItem(info.path))
            if (activeEditor_) activeEditor_->doCancel();
        return;
    }
    // Without a picture the picker simply stays open.
    if (!info.originalImage) return;
    // Upright as the camera held it, then fitted.
    selectedStampImage_ = ZUDExtra::rotateAndScaleFromCameraWithMaxSize(info.originalImage, 1024);
    // The picker stays open under this sheet and is closed when the sheet is answered. The
    // prepared picture waits in its member until then.
    sizeSheet_ = std::make_shared<ui::ActionSheet>(
        std::string(), this, foundation::localizedString("Cancel"), std::nullopt,
        std::vector<std::string>{foundation::localizedString("Small Size"), foundation::localizedString("Medium Size"),
                                 foundation::localizedString("Large Size")});
    sizeSheet_->setTag(kImageSizeSheetTag);
    sizeSheet_->showInView(picker.view());
}

void ZELDocumentController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    if (&picker == soundPicker_.get()) {
        // Back to the two sources for the same note.
        auto keep = soundPicker_;
        soundPicker_->dismissViewControllerAnimated(false);
        soundPicker_.reset();
        // The editor was not cancelled, so the source choice can open again on the same note.
        if (activeEditor_) pageViewDoRecordAudio(*activeEditor_);
        return;
    }
    if (isPad()) dismissPopover(true);
    else if (imagePicker_) imagePicker_->dismissViewControllerAnimated(true);
    imagePicker_.reset();
}

void ZELDocumentController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    // Turns the sheet's button index into a position among the other buttons, with -1 for Cancel.
    // If Cancel is 0 and the first other button 1, button 3 gives choice 2, the large size.
    const int choice = buttonIndex == sheet.cancelButtonIndex() ? -1 : buttonIndex - sheet.firstOtherButtonIndex();
    if (sheet.tag() == kImageSizeSheetTag) {
        sizeSheet_.reset();
        // The picker is closed whatever the answer, Cancel included, before the choice is looked
        // at.
        if (isPad()) dismissPopover(true);
        else if (imagePicker_) imagePicker_->dismissViewControllerAnimated(true);
        imagePicker_.reset();
        if (choice < 0 || choice > 2 || !selectedStampImage_) return;
        graphics::ImagePtr image = selectedStampImage_;
        const float w = image->size().width;
        // The limits derive from the width of the prepared picture. For a width of 1000, medium
        // passes 500 and small passes 250; large keeps the picture as it is.
        if (choice == 1) image = ZUDExtra::scaleWithMaxSize(image, w * 50 / 100);
        else if (choice == 0) image = ZUDExtra::scaleWithMaxSize(image, w * 25 / 100);
        if (needSaveCustomStamp_ && image) {
            // Cleared at once, so that one request saves one stamp.
            needSaveCustomStamp_ = false;
            char name[64];
            // Named after the current time to the millisecond, so a time of 1700000000.25 gives
            // stamp_1700000000.250.png. The leading slash joins it to the folder.
            std::snprintf(name, sizeof name, "/stamp_%.3f.png", foundation::Date::now()->timeIntervalSince1970());
            const std::string directory = stampsDirectory();
            const std::string path = directory + name;
            // Raised before the work is queued, so that a reader of the count cannot see zero
            // while a write is still waiting.
            ++gPendingStampWrites;
            foundation::dispatchAsync(foundation::globalQueue(foundation::DispatchQueue::Priority::Background),
                                      [image, directory, path] {
                                          if (!foundation::isDirectoryAtPath(directory))
                                              foundation::createDirectoryAtPath(directory, false);
                                          // The encoding also happens on the worker. The block has
                                          // its own copies of picture and paths and does not use
                                          // the controller, so the screen may close meanwhile.
                                          const auto bytes = image->pngData();
                                          // A failed write is silent: the stamp is placed all the same.
                                          if (!bytes.empty()) foundation::writeFileAtomically(path, bytes);
                                          // Lowered after failed writes and empty encodings too;
                                          // otherwise the count would never return to zero.
                                          --gPendingStampWrites;
                                      });
        }
        // Placing does not wait for the write, so the user can go on at once.
        createCustomStampAnnotationWithImage(image);
        return;
    }
    if (sheet.tag() == kSaveRecordSheetTag) {
        saveRecordSheet_.reset();
        // Only while a recording runs; "Continue" goes on recording.
        const int answer = buttonIndex - sheet.firstOtherButtonIndex();
        // The recording may have ended by other means while the question was open. There is
        // nothing left to stop then.
        if (!recorderController_) return;
        if (answer == 0) stopSoundRecording(false);
        else if (answer == 2) stopSoundRecording(true);
        return;
    }
    if (sheet.tag() == kImageStampSourceSheetTag) {
        imageSourceSheet_.reset();
        if (choice < 0) return;
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        // The place for the picker was left in the settings. It is read and then removed, so that
        // it serves a single choice.
        const graphics::Rect rect = ZELRectFromPDFArray(
            foundation::cast<foundation::Array>(defaults.objectForKey(settings::kZELStampImagePositionKey)));
        defaults.removeObjectForKey(settings::kZELStampImagePositionKey);
        defaults.synchronize();
        // Choice 0 opens the photo library and choice 1 asks for the camera. Stamps made this way
        // are not saved in the stamps folder.
        if (choice == 0 || choice == 1) createCustomStampAnnotationWithImageByTakePhoto(choice == 1, rect, false);
    }
}

// --- signatures ---

void ZELDocumentController::addMySignatureAtTouchPoint(ZELPDFPageView& pageView, graphics::Point point) {
    // Differs from addCustomSignatureAtTouchPoint only in the pad's mode. Both leave the placing
    // to signatureControllerCreateSignature.
    auto pad = std::make_shared<ZELSignatureController>(ZELSignatureModeMine);
    pad->setCustomSignatureTouchPoint(point);
    pad->setPageView(&pageView);
    pad->setDelegate(this);
    presentViewController(pad, true);
}

void ZELDocumentController::addCustomSignatureAtTouchPoint(ZELPDFPageView& pageView, graphics::Point point) {
    auto pad = std::make_shared<ZELSignatureController>(ZELSignatureModeCustomer);
    pad->setCustomSignatureTouchPoint(point);
    pad->setPageView(&pageView);
    pad->setDelegate(this);
    presentViewController(pad, true);
}

void ZELDocumentController::signatureControllerCreateSignature(ZELSignatureController& pad,
                                                               const foundation::DataPtr& data, graphics::Point point) {
    // The pad's page view only while it is still loaded.
    ZELPDFPageView* pageView = currentPageView();
    // The pad's pointer may be stale, so it is only compared with the loaded views and not
    // followed. If none matches, the current page view takes the signature.
    for (ZELPDFPageView* loaded : loadedPageViews())
        if (loaded == pad.pageView()) pageView = loaded;
    // Dismissing may release the last other hold on the pad, so it is kept alive until the method
    // returns.
    auto keep = pad.shared_from_this();
    if (presentedViewController() == &pad) dismissViewControllerAnimated(false);
    // Tested after the dismissal, so the pad closes even when there is no page or no ink to place.
    if (!pageView || !pageView->page() || !data) return;
    auto signature = ZELAnnotationBuilder::signatureAnnotationWithTouchPoint(point, graphics::Color::rgb(1, 0, 0, 1), 2,
                                                                             data, pageView->page());
    if (!signature) return;
    pageView->page()->addAnnotation(signature);
    pageView->redrawInkAnnots();
    // Registered as an addition after the signature is on the page, so that undo takes it off
    // again. The buttons are then updated to match the new undo state.
    undoManager().registerUndoWithObject(signature, pageView->page(), ZELUndoActionAdded, false);
    updateRedoUndoButtonState();
}

// --- recent tools ---

void ZELDocumentController::showRecentToolAtPosition(ZELPDFPageView& pageView, graphics::Rect rect) {
    if (!isViewLoaded()) return;
    dismissPopover(true);
    // The origin of the rectangle is the touch point in the page view's coordinates. It comes back
    // in recentToolViewControllerDidCallAction, which converts it for the chosen tool.
    auto recent = std::make_shared<ZELRecentToolViewController>(rect.origin, &ZELRightToolBarView::buttonWithTag);
    recent->setDelegate(this);
    recent->setPageView(&pageView);
    popoverController_ = std::make_shared<ui::PopoverController>(recent);
    popoverController_->setDelegate(this);
    popoverController_->presentPopoverFromRect(pageView.convertRectToView(rect, view()), view(),
                                               ui::PopoverArrowDirectionAny, true);
}

void ZELDocumentController::recentToolViewControllerDidCallAction(ZELRecentToolViewController& controller, int tool,
                                                                  graphics::Point touchPoint) {
    // The popover holds the controller, and dismissPopover lets the popover go. This copy keeps
    // the controller valid for the rest of the method.
    auto keep = controller.shared_from_this();
    ui::View* shown = controller.pageView();
    dismissPopover(true);
    ZELPDFPageView* pageView = nullptr;
    // The remembered view is matched by address against the loaded ones before it is used, since
    // its page may have been unloaded while the popover was open.
    for (ZELPDFPageView* loaded : loadedPageViews())
        if (loaded == shown) pageView = loaded;
    if (!pageView) return;
    const graphics::Point pagePoint = pageView->convertToPagePoint(touchPoint);
    // Tools that place something need the point in page coordinates. Those that open a popover
    // need a small rectangle in the screen's view instead.
    const graphics::Rect pressed = pageView->convertRectToView({touchPoint.x, touchPoint.y, 3, 3}, view());
    switch (tool) {
    case ZELAnnotationToolTagInk: pageView->drawInkAtPoint(pagePoint); break;
    case ZELAnnotationToolTagSignature: pageView->mySignatureAtPoint(pagePoint); break;
    case ZELAnnotationToolTagStamp: toolBarDidShowStampOption(nullptr, pressed); break;
    case ZELAnnotationToolTagImageStamp: toolBarDidShowImageStampPicker(nullptr, pressed); break;
    case ZELAnnotationToolTagPaste: pageView->pasteAnnotationAtPoint(pagePoint); break;
    case ZELAnnotationToolTagCustomerSignature: pageView->customSignatureAtPoint(pagePoint); break;
    // Tools without a place on the page go the same way as a tap in the tool bar.
    default: toolBarDidCallActionAtIndex(tool); break;
    }
}
