// The reader's sound notes: the two sources (a recording, or a sound file chosen in the music
// folder), the recording bar with its save question, and the conversion of a chosen file into
// the note's samples (11025 Hz, mono, 8-bit signed, bare) on a serial queue.
#include <cmath>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "ZUDLib/Common/ZUDLoadingView.h"
#include "app/settings/UserDefaultsKeys.h"
#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELSoundAnnotationEditor.h"
#include "library/filehelper/ZELFileHelper.h"
#include "pageview/ZELPDFPageView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioFileConverter.h"
#include "platform/ui/Device.h"
#include "viewer/document/ZELDocumentController.h"

namespace {

// Rate used twice: exportItem converts the chosen file to it, and updateSoundAnnotation writes it
// into the note's sound dictionary. The two must agree, or the note plays at the wrong speed. One
// sample is one byte, so ten seconds take 110250 bytes.
constexpr int kNoteSampleRate = 11025;

// Keeps the recording state in the settings and writes it out at once. It is set only after the
// bar has started, and cleared by each of the methods that end a recording.
void setRecording(bool recording) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setBool(recording, settings::kRecording_Sound);
    defaults.synchronize();
}

bool isPad() { return ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad; }

// "Accept" 0, "Continue" 1, "Delete" 2; no cancel button.
std::shared_ptr<ui::ActionSheet> makeSaveRecordSheet(ui::ActionSheetDelegate* delegate, int tag) {
    // The sheet has no cancel title, so its answers are counted from the first other button
    // instead of being compared with a cancel index.
    auto sheet = std::make_shared<ui::ActionSheet>(
        foundation::localizedString("Do you want to save this record?"), delegate, std::nullopt, std::nullopt,
        std::vector<std::string>{foundation::localizedString("Accept"), foundation::localizedString("Continue"),
                                 foundation::localizedString("Delete")});
    // actionSheetClickedButtonAtIndex serves several sheets and tells them apart by this tag
    // alone.
    sheet->setTag(tag);
    return sheet;
}

}  // namespace

// --- the sources ---

void ZELDocumentController::pageViewDoRecordAudio(ZELAnnotationEditor& editor) {
    // Also called by imagePickerControllerDidCancel, to offer the sources again for the note that
    // is still being edited.
    if (!isViewLoaded()) return;
    auto options = std::make_shared<ZELRecordingOptionController>();
    options->setSoundAnnotation(editor.annotation());
    options->setSoundPage(editor.page());
    options->setSoundPageNumber(currentPage_);
    options->setDelegate(this);
    // dismissPopover takes the delegate off first, so closing an older popover here cannot reach
    // popoverControllerShouldDismissPopover and cancel the note about to be recorded.
    dismissPopover(false);
    popoverController_ = std::make_shared<ui::PopoverController>(options);
    popoverController_->setDelegate(this);
    popoverController_->presentPopoverFromRect(editor.convertRectToView(editor.menuRect(), view()), view(),
                                               ui::PopoverArrowDirectionAny, true);
}

// Asked for every popover that has this screen as its delegate, stamps and recent tools included,
// so the content is checked before a note is touched.
bool ZELDocumentController::popoverControllerShouldDismissPopover(ui::PopoverController& popover) {
    // Leaving the sources without a choice drops the new, empty note.
    const bool options = dynamic_cast<ZELRecordingOptionController*>(popover.contentViewController()) != nullptr;
    // Once a recording runs, the note belongs to it and must stay. The editor's type is checked
    // too, so that an open editor of another kind is not cancelled.
    if (options && !recorderController_ && dynamic_cast<ZELSoundAnnotationEditor*>(activeEditor_.get()))
        activeEditor_->doCancel();
    return true;
}

// --- recording ---

void ZELDocumentController::ZELRecordingOptionControllerDidStartRecord(const std::shared_ptr<ZELPDFAnnotation>& annotation,
                                                                       const std::shared_ptr<ZELPDFPage>& page,
                                                                       int pageNumber) {
    dismissPopover(true);
    if (recorderController_) recorderController_->hideRecodingIndicator();
    recorderController_.reset();
    auto bar = std::make_shared<ZELRecordingAudioController>();
    bar->setSoundAnnotation(annotation);
    bar->setSoundPage(page);
    bar->setSoundPageNumber(pageNumber);
    bar->setDelegate(this);
    // A visible tab bar pushes the bar down by its whole points, so a height of 44.5 gives 44.
    // Without a delegate, or with the tab bar hidden, the bar starts at the top.
    bar->setTopPading(delegate_ && !delegate_->isTabbarHidden() ? std::trunc(delegate_->tabBarHeight()) : 0);
    recorderController_ = bar;
    bar->showRecodingIndicatorInView(view());
    // The bar is shown before it starts, so a refused start has to undo the showing and the member
    // as well. The local pointer keeps the bar alive meanwhile.
    if (!bar->start()) {
        // The bar has said why and dropped the note; its editor must not add it soundless.
        bar->hideRecodingIndicator();
        recorderController_.reset();
        if (dynamic_cast<ZELSoundAnnotationEditor*>(activeEditor_.get())) activeEditor_->doCancel();
        return;
    }
    // Reached only after a successful start; the failing path returns above without touching the
    // setting.
    setRecording(true);
}

// Only asks the question. The answer comes to actionSheetClickedButtonAtIndex, which calls
// stopSoundRecording for Accept and Delete and does nothing for Continue.
void ZELDocumentController::recordingAudioDidEditingFinish(ZELRecordingAudioController& recorder) {
    dismissPopover(true);
    saveRecordSheet_ = makeSaveRecordSheet(this, kSaveRecordSheetTag);
    // A frame is in its superview's coordinates, so the superview converts it. A bar without a
    // superview has its frame used as it is.
    if (isPad() && recorder.isViewLoaded())
        saveRecordSheet_->showFromRect(recorder.view()->superview()
                                           ? recorder.view()->superview()->convertRectToView(recorder.view()->frame(), view())
                                           : recorder.view()->frame(),
                                       view(), true);
    else
        saveRecordSheet_->showInView(view());
}

// The same question, anchored to a rectangle in the page view's own coordinates, which is
// converted to the screen's view on the pad.
void ZELDocumentController::askForSaveSoundAtPosition(ZELPDFPageView& pageView, graphics::Rect rect) {
    dismissPopover(true);
    saveRecordSheet_ = makeSaveRecordSheet(this, kSaveRecordSheetTag);
    if (isPad()) saveRecordSheet_->showFromRect(pageView.convertRectToView(rect, view()), view(), true);
    else saveRecordSheet_->showInView(view());
}

void ZELDocumentController::stopSoundRecording(bool cancel) {
    // The local copy keeps the bar alive to the end, because its page number is still needed after
    // the note is saved or cancelled and the member is reset near the end.
    auto bar = recorderController_;
    if (!bar) return;
    bar->stopRecoding();
    if (cancel) {
        bar->ZELRecordingAudioControllerDidCancelSoundAnnotation();
        // A deleted recording leaves no empty note behind in its open editor either.
        if (dynamic_cast<ZELSoundAnnotationEditor*>(activeEditor_.get())) activeEditor_->doCancel();
    } else {
        bar->ZELRecordingAudioControllerDidSaveSoundAnnotation();
    }
    // Redraws the note's page so that it shows the saved or removed sound. If that page is not
    // loaded, nothing is redrawn.
    for (ZELPDFPageView* pageView : loadedPageViews())
        if (pageView->pageNumber() == bar->soundPageNumber()) pageView->redrawGraphicAnnots();
    bar->hideRecodingIndicator();
    recorderController_.reset();
    setRecording(false);
}

// Saves without asking. closeDocument uses it while the page views are about to go, so there is no
// redraw. The setting is cleared even when no recording runs.
void ZELDocumentController::saveSoundAnnotationIfNeed() {
    if (auto bar = recorderController_) {
        bar->stopRecoding();
        bar->ZELRecordingAudioControllerDidSaveSoundAnnotation();
        bar->hideRecodingIndicator();
        recorderController_.reset();
    }
    setRecording(false);
}

// Ends the recording without calling either the save or the cancel step of the bar.
void ZELDocumentController::removeRecordingControllerIfNeed() {
    if (auto bar = recorderController_) {
        bar->stopRecoding();
        bar->hideRecodingIndicator();
        recorderController_.reset();
    }
    setRecording(false);
}

// --- a sound file in place of the music library ---

void ZELDocumentController::ZELRecordingOptionControllerDidShowMusicLibrary(const std::shared_ptr<ZELPDFAnnotation>&,
                                                                            const std::shared_ptr<ZELPDFPage>&, int) {
    dismissPopover(true);
    // The note itself is not handed on: the chosen file goes to the active editor. The member also
    // lets the shared picker callbacks recognise this picker by its address.
    soundPicker_ = std::make_shared<ui::ImagePickerController>(ui::ImagePickerMediaKind::Audio);
    soundPicker_->setPickerDelegate(this);
    presentViewController(soundPicker_, true);
}

// Returns false if nothing was started, and the caller then cancels the note. True means that the
// conversion runs and that updateSoundAnnotation reports its result later, good or bad.
bool ZELDocumentController::exportItem(const std::string& path) {
    if (!dynamic_cast<ZELSoundAnnotationEditor*>(activeEditor_.get()) || path.empty()) return false;
    auto loading = ZUDLoadingView::makeWithActivityIndicatorTitle(foundation::localizedString("Loading..."));
    loading->show();
    loadingView_ = loading;
    // A fresh file each time: nothing of the chosen file's name or tags reaches a path.
    const std::string converted =
        foundation::temporaryDirectory() + "/" + ZELFileHelper::randomFileNameWithExtension("raw");
    // The screen may be gone before the conversion ends. The worker does not use the controller,
    // and the main-queue step tests this shared flag before it does.
    auto alive = alive_;
    auto queue = foundation::DispatchQueue::makeSerial("assetWriterQueue");
    queue->async([this, alive, path, converted] {
        const auto sound = media::convertSoundFile(path, kNoteSampleRate);
        bool written = false;
        // A failed conversion, an empty one and a failed write all leave the flag false and end as
        // the empty path below.
        if (sound && !sound->samples.empty()) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(sound->samples.data());
            written = foundation::writeFileAtomically(converted, std::span<const uint8_t>(bytes, sound->samples.size()));
        }
        foundation::dispatchAsync(foundation::mainQueue(), [this, alive, converted, written] {
            if (!*alive) {
                // No controller is left to take over the temporary file, so it is removed here.
                foundation::removeItemAtPath(converted);
                return;
            }
            // The empty path must be passed on too, because updateSoundAnnotation is also what
            // closes the loading view.
            if (written) updateSoundAnnotation(converted);
            else updateSoundAnnotation("");
        });
    });
    return true;
}

// Takes over the temporary file: it is either moved into the document's resource folder or
// removed. An empty path means that the conversion failed.
void ZELDocumentController::updateSoundAnnotation(const std::string& path) {
    // Looked up again, because the active editor may have changed while the file was converted.
    auto* editor = dynamic_cast<ZELSoundAnnotationEditor*>(activeEditor_.get());
    std::string destination;
    if (!path.empty() && editor && document_) {
        destination = document_->resourcePath() + "/" + ZELFileHelper::randomFileNameWithExtension("au");
        if (!foundation::moveItemAtPath(path, destination)) destination.clear();
    }
    if (!path.empty() && destination.empty()) foundation::removeItemAtPath(path);
    if (loadingView_) loadingView_->dismissWithClickedButtonIndex(0, false);
    loadingView_.reset();
    // Measured after the move, so the length is that of the file the note will use. A missing size
    // or a size of zero counts as a failure.
    const auto length = destination.empty() ? std::nullopt : foundation::fileSizeAtPath(destination);
    if (!length || *length == 0 || !editor) {
        // Reported, and the new note leaves no trace.
        if (!destination.empty()) foundation::removeItemAtPath(destination);
        if (isViewLoaded()) {
            infoAlert_ = std::make_shared<ui::AlertView>(
                foundation::localizedString("Lumora Pro"), foundation::localizedString("The sound file cannot be used."),
                nullptr, foundation::localizedString("OK"), std::vector<std::string>{});
            infoAlert_->show();
        }
        if (activeEditor_) activeEditor_->doCancel();
        return;
    }
    // The byte count goes into the sound dictionary as the length. Five seconds at this rate are
    // 55125 bytes.
    editor->editorSaveRecordAudioWithData(
        destination, ZELPDFPage::soundDictionaryWithLength(int(*length), "Signed", kNoteSampleRate));
}
