#pragma once
// State shared between the document model and the home screen: the package path of a document
// whose first page changed, so that the home screen reloads its preview once. The state sets it
// itself when a document posts "ZELPDFDocumentFirstPageChanged". Thread-safe.
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/NotificationToken.h"

class ZELGlobalState {
public:
    static ZELGlobalState& shareState();

    std::optional<std::string> needUpdateDocumentThumbnail() const;
    void setNeedUpdateDocumentThumbnail(std::optional<std::string> path);
    // Answers the path and clears it, in one step.
    std::optional<std::string> takeNeedUpdateDocumentThumbnail();

    // Kept for its callers; nothing reads it.
    std::optional<std::string> needUpdatedTimeLabel() const;
    void setNeedUpdatedTimeLabel(std::optional<std::string> text);

private:
    ZELGlobalState();
    mutable std::mutex mutex_;
    std::optional<std::string> needUpdateDocumentThumbnail_;
    std::optional<std::string> needUpdatedTimeLabel_;
    foundation::NotificationToken firstPageObservation_;
};
