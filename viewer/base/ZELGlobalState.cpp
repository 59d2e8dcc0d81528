#include "viewer/base/ZELGlobalState.h"

#include <filesystem>

#include "PDFEngines/ZELPDFDocument.h"
#include "platform/foundation/NotificationCenter.h"

ZELGlobalState& ZELGlobalState::shareState() {
    static ZELGlobalState* state = new ZELGlobalState;  // lives for the whole run
    return *state;
}

ZELGlobalState::ZELGlobalState() {
    firstPageObservation_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
        ZELPDFDocument::kFirstPageChangedNotification, nullptr, [this](const foundation::Notification& note) {
            auto* document = static_cast<const ZELPDFDocument*>(note.object());
            if (!document) return;
            setNeedUpdateDocumentThumbnail(std::filesystem::path(document->filePath()).parent_path().string());
        });
}

std::optional<std::string> ZELGlobalState::needUpdateDocumentThumbnail() const {
    std::lock_guard lock(mutex_);
    return needUpdateDocumentThumbnail_;
}

void ZELGlobalState::setNeedUpdateDocumentThumbnail(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    needUpdateDocumentThumbnail_ = std::move(path);
}

std::optional<std::string> ZELGlobalState::takeNeedUpdateDocumentThumbnail() {
    std::lock_guard lock(mutex_);
    return std::exchange(needUpdateDocumentThumbnail_, std::nullopt);
}

std::optional<std::string> ZELGlobalState::needUpdatedTimeLabel() const {
    std::lock_guard lock(mutex_);
    return needUpdatedTimeLabel_;
}

void ZELGlobalState::setNeedUpdatedTimeLabel(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    needUpdatedTimeLabel_ = std::move(text);
}
