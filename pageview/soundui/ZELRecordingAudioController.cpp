/*
 * Records a sound note to a temporary file, then either turns it into the sound stream of a PDF
 * annotation or discards it. loadView builds the stop button and activates the audio session,
 * start creates the recorder, and a press on the button only reaches the delegate. stopRecoding
 * has to run before saving, because saving reads the temporary file back from disk. Failures in
 * start and in saving go through fail, which stops the recorder, shows an alert and cancels the
 * note.
 */
#include "pageview/soundui/ZELRecordingAudioController.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "app/util/Util.h"
#include "library/filehelper/ZELFileHelper.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioSession.h"
#include "platform/media/G711.h"
#include "platform/ui/Button.h"

namespace {

// Shared by the recorder settings, the check on the file read back and the stream's dictionary, so
// the three stay in step.
constexpr double kRecordingRate = 8000;

// Milliseconds since 1 January 2001.
double millisecondsSinceReferenceDate() {
    using namespace std::chrono;
    // Seconds from the Unix epoch to 1 January 2001, subtracted before scaling to milliseconds: a
    // clock of 978307201.5 s gives 1500.
    constexpr double kReferenceOffset = 978307200.0;
    return (duration<double>(system_clock::now().time_since_epoch()).count() - kReferenceOffset) * 1000.0;
}

}  // namespace

ZELRecordingAudioController::~ZELRecordingAudioController() { stopRecoding(); }

graphics::Rect ZELRecordingAudioController::indicatorFrame() const { return {30, topPading_ + 20, 50, 50}; }

void ZELRecordingAudioController::loadView() {
    auto view = std::make_shared<ui::View>(indicatorFrame());
    view->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight |
                              ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    view->setBackgroundColor(graphics::Color::clear());
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame({0, 0, 50, 50});
    button->setImage(ZELBundleImage("recording"), ui::ControlStateNormal);
    button->addHandler([this](ui::Control&) { doStopRecord(); }, ui::ControlEventTouchUpInside);
    view->addSubview(button);
    setView(std::move(view));
    // The session is activated here and not in start, so the view is expected to be loaded before
    // recording begins.
    auto& session = media::AudioSession::sharedInstance();
    session.setCategory(media::AudioSession::Category::PlayAndRecord, &error_);
    session.setActive(true, &error_);
}

void ZELRecordingAudioController::showRecodingIndicatorInView(ui::View* view) {
    if (view) view->addSubview(viewPtr());
}

void ZELRecordingAudioController::hideRecodingIndicator() {
    if (isViewLoaded()) view()->removeFromSuperview();
}

void ZELRecordingAudioController::updateLayout(bool animated) {
    auto shown = viewPtr();
    const graphics::Rect frame = indicatorFrame();
    if (animated) ui::View::animate(0.25, [shown, frame] { shown->setFrame(frame); });
    else shown->setFrame(frame);
}

bool ZELRecordingAudioController::start() {
    const std::string folder = foundation::temporaryDirectory();
    foundation::createDirectoryAtPath(folder);
    char name[64];
    std::snprintf(name, sizeof name, "%.0f.%s", millisecondsSinceReferenceDate(), "aif");
    recordedTmpFile_ = folder + "/" + name;

    recorder_ = media::AudioRecorder::make(recordedTmpFile_, media::RecorderSettings{kRecordingRate, 16, 1}, &error_);
    if (recorder_) {
        recorder_->setDelegate(this);
        if (recorder_->prepareToRecord(&error_) && recorder_->record(&error_)) return true;
    }
    // The message is picked before fail runs, because fail calls stopRecoding, which passes error_
    // to the session again. Any error other than an unwritable file is reported as a missing
    // microphone.
    fail(error_.code == media::MediaErrorCode::CannotWriteFile ? kRecordingNotSavedMessage : kNoMicrophoneMessage);
    return false;
}

void ZELRecordingAudioController::doStopRecord() {
    if (delegate_) delegate_->recordingAudioDidEditingFinish(*this);
}

// Does nothing without a recorder, so the destructor and fail may call it after an earlier stop.
// The raw delegate pointer is cleared before the release because recorder_ is shared, and another
// owner could keep the recorder alive longer than this controller.
void ZELRecordingAudioController::stopRecoding() {
    if (!recorder_) return;
    recorder_->stop();
    media::AudioSession::sharedInstance().setActive(false, &error_);
    recorder_->setDelegate(nullptr);
    recorder_.reset();
}

// Stopping comes first so that the recorder has finished with the temporary file before cancelling
// removes it.
void ZELRecordingAudioController::fail(const char* message) {
    stopRecoding();
    Util::displayAlertWithMessage(foundation::localizedString(message), 0);
    ZELRecordingAudioControllerDidCancelSoundAnnotation();
}

bool ZELRecordingAudioController::ZELRecordingAudioControllerDidSaveSoundAnnotation() {
    const auto document = soundPage_ ? soundPage_->document() : nullptr;
    if (!document || !soundAnnotation_) {
        fail(kRecordingNotSavedMessage);
        return false;
    }
    // The recording's 16-bit samples, stored as their A-law codes.
    const auto sound = media::readSoundFile(recordedTmpFile_, std::nullopt);
    if (!sound || sound->channels != 1 || sound->sampleRate != kRecordingRate) {
        fail(kRecordingNotSavedMessage);
        return false;
    }
    // A-law packs each 16-bit sample into one byte, so five seconds at 8000 Hz give 40000 codes,
    // and that count is also the stream length.
    const std::vector<uint8_t> codes = media::alawEncode(sound->samples);
    const std::string folder = document->resourcePath();
    foundation::createDirectoryAtPath(folder);
    const std::string target = folder + "/" + ZELFileHelper::randomFileNameWithExtension("au");
    if (!foundation::writeFileAtomically(target, codes)) {
        fail(kRecordingNotSavedMessage);
        return false;
    }
    const auto stream = soundPage_->addStreamObjectWithDataAtPath(
        target, ZELPDFPage::soundDictionaryWithLength(static_cast<int>(codes.size()), "ALaw", static_cast<int>(kRecordingRate)));
    if (!stream) {
        foundation::removeItemAtPath(target);
        fail(kRecordingNotSavedMessage);
        return false;
    }
    // The recording is deleted only once the stream exists; on the earlier failures, cancelling
    // removes it.
    foundation::removeItemAtPath(recordedTmpFile_);
    // The annotation gets a reference carrying the stream's number, generation and object ID, not
    // the stream itself.
    auto reference = ZELIndirectObject::make(stream->num(), stream->gen(), nullptr);
    reference->setObjectID(stream->objectID());
    {
        std::lock_guard lock(soundPage_->pageLock());
        soundAnnotation_->setObject(reference, "Sound");
    }
    soundPage_->updateAnnotation(soundAnnotation_);
    return true;
}

// The page and the annotation may be unset and the path is empty before start, so the two removals
// are guarded separately. The recorder is not stopped here.
void ZELRecordingAudioController::ZELRecordingAudioControllerDidCancelSoundAnnotation() {
    if (soundPage_ && soundAnnotation_) soundPage_->removeAnnotation(soundAnnotation_);
    if (!recordedTmpFile_.empty()) foundation::removeItemAtPath(recordedTmpFile_);
}

bool ZELRecordingAudioController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return orientation == ui::InterfaceOrientation::Portrait;
}
