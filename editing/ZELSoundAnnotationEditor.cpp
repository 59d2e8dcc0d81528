#include "editing/ZELSoundAnnotationEditor.h"

#include <algorithm>
#include <cmath>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "app/util/Util.h"
#include "editing/values/ZELPDFRectValues.h"
#include "pageview/drawers/ZELBundleImage.h"
#include "pageview/soundui/ZELSoundPlayerController.h"
#include "pageview/soundui/ZELSoundStream.h"
#include "ZUDLib/Common/ZUDLoadingView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/icloud/Ubiquity.h"
#include "platform/foundation/Localization.h"

ZELSoundAnnotationEditor::~ZELSoundAnnotationEditor() {
    if (timer_) timer_->invalidate();
}

void ZELSoundAnnotationEditor::onTap(graphics::Point location) {
    if (!ZELIsFinitePoint(location)) return;
    if (editorState_ != 0) {
        ZELAnnotationEditor::onTap(location);
        return;
    }
    startPoint_ = location;
    updateAnnotationData();
    delegate_->editorDidCreateAnnotation(*this, annotation_);
    delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionCreated);
    editorState_ = 1;
    delegate_->editorRecordAudio(*this);
}

void ZELSoundAnnotationEditor::dragging(ui::GestureRecognizerState state, graphics::Point location,
                                        graphics::Point translation) {
    if (isLocked_ || !ZELIsFinitePoint(location) || !ZELIsFinitePoint(translation)) return;
    using State = ui::GestureRecognizerState;
    if (state == State::Began && editorState_ == 1) {
        if (startPoint_.x == 0 && startPoint_.y == 0) {
            const graphics::Rect menu = menuRect();
            startPoint_ = {menu.midX(), menu.midY()};
        }
        originStartPoint_ = startPoint_;
        beginResizeOrMoving();
    } else if (state == State::Began && editorState_ == 0) {
        startPoint_ = location;
        updateAnnotationData();
        delegate_->editorDidCreateAnnotation(*this, annotation_);
        delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionCreated);
        delegate_->editorRecordAudio(*this);
    } else if (state == State::Changed && editorState_ == 1) {
        startPoint_ = {originStartPoint_.x + translation.x, originStartPoint_.y + translation.y};
        resizeOrMovingAnnotation();
    } else if (state == State::Ended) {
        if (editorState_ == 1) endResizeOrMoving();
        editorState_ = 1;
    }
}

void ZELSoundAnnotationEditor::updateAnnotationData() {
    if (!annotation_) return;
    const graphics::Rect box = iconRectOnPage(startPoint_, "Speaker");
    const auto target = page();
    if (target) {
        std::lock_guard lock(target->pageLock());
        annotation_->setObject(ZELPDFArrayFromRect(box), "Rect");
    } else {
        annotation_->setObject(ZELPDFArrayFromRect(box), "Rect");
    }
}

void ZELSoundAnnotationEditor::editorSaveRecordAudioWithData(const std::string& path,
                                                             const std::shared_ptr<foundation::Dictionary>& soundDict) {
    const auto target = page();
    if (!target || !annotation_) return;
    const auto stream = target->addStreamObjectWithDataAtPath(path, soundDict);
    if (!stream) return;
    auto reference = ZELIndirectObject::make(stream->num(), stream->gen(), nullptr);
    reference->setObjectID(stream->objectID());
    {
        std::lock_guard lock(target->pageLock());
        annotation_->setObject(reference, "Sound");
    }
    delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
    delegate_->editorDidFinishEditing(*this);
}

void ZELSoundAnnotationEditor::doPlaySound() {
    const auto target = page();
    if (!annotation_ || !annotation_->objectForKey("Sound")) return;
    const ZELSoundSource source = target ? ZELSoundSourceOfAnnotation(*target, *annotation_) : ZELSoundSource{};
    const bool present = !source.path.empty() && foundation::fileExistsAtPath(source.path);
    if (const auto status = source.path.empty() || present ? std::nullopt : icloud::itemStatus(source.path);
        status && !status->isDownloaded) {
        // Still in the cloud: download under the loading indicator, then play.
        auto loading = ZUDLoadingView::defaultLoadingView();
        loading->loadingTitle(foundation::localizedString(kSoundDownloadingTitle)).show();
        std::weak_ptr<ui::View> weak = weak_from_this();
        foundation::globalQueue()->async([weak, source, loading] {
            icloud::FileCoordinator coordinator;
            const auto error = coordinator.coordinateReadingItemAtPath(source.path, [](const std::string&) {});
            foundation::mainQueue()->async([weak, source, loading, failed = error.has_value()] {
                loading->close();
                if (failed) {
                    Util::displayAlertWithMessage(foundation::localizedString(kSoundDownloadErrorMessage), 0);
                    return;
                }
                if (auto editor = std::static_pointer_cast<ZELSoundAnnotationEditor>(weak.lock())) editor->playSound(source);
            });
        });
        return;
    }
    if (!present) {
        Util::displayAlertWithMessage(foundation::localizedString(kSoundLoadErrorMessage), 0);
        return;
    }
    playSound(source);
}

void ZELSoundAnnotationEditor::playSound(const ZELSoundSource& source) {
    auto& player = ZELSoundPlayerController::shareInstance();
    media::MediaError error;
    if (!player.startPlayingSoundAtPath(source.path, source.rawFormat, &error)) {
        const bool noOutput = error.code == media::MediaErrorCode::NoOutputDevice ||
                              error.code == media::MediaErrorCode::CategoryNotAllowed;
        Util::displayAlertWithMessage(foundation::localizedString(noOutput ? kNoSoundOutputMessage : kSoundLoadErrorMessage), 0);
        return;
    }
    if (documentController_) {
        const float y = std::floor(documentController_->tabBarVisibleHeight()) + 45;
        player.showInView(&documentController_->view(), {55, y});
    }
    if (timer_) timer_->invalidate();
    std::weak_ptr<ui::View> weak = weak_from_this();
    timer_ = foundation::Timer::scheduledTimerWithTimeInterval(0.5, true, [weak](foundation::Timer& timer) {
        auto editor = std::static_pointer_cast<ZELSoundAnnotationEditor>(weak.lock());
        if (!editor) {
            timer.invalidate();
            return;
        }
        editor->timerFired(timer);
    });
}

void ZELSoundAnnotationEditor::doStopSound() { ZELSoundPlayerController::shareInstance().stop(); }

void ZELSoundAnnotationEditor::timerFired(foundation::Timer& timer) {
    const double remaining = ZELSoundPlayerController::shareInstance().remainingTime();
    if (remaining <= 0) {
        timer.invalidate();
        if (annotPropertiesToolbar_) annotPropertiesToolbar_->updatePlayTime(0);
    } else if (annotPropertiesToolbar_) {
        annotPropertiesToolbar_->updatePlayTime(remaining);
    }
}
