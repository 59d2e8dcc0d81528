#pragma once
// What the user is told of writes the disk refused: a document's edit its store could not write
// (kept and tried again, data::ManagedDocument), the preferences whose write keeps failing
// (foundation::UserDefaults), and, at quit while either is unwritten, a question: try again,
// which quits once everything is written, or quit anyway and lose it. Main thread only.
#include <memory>

#include "platform/foundation/NotificationToken.h"

namespace ui {
class AlertView;
}

class ZELUnsavedChanges {
public:
    ZELUnsavedChanges();
    ~ZELUnsavedChanges();
    ZELUnsavedChanges(const ZELUnsavedChanges&) = delete;
    ZELUnsavedChanges& operator=(const ZELUnsavedChanges&) = delete;

    // Some document or the preferences hold changes a write refused.
    static bool anyUnwritten();
    // For the application's applicationShouldTerminate: true when nothing is unwritten; else it
    // tries the writes again and quits once they went through, or asks, and answers the held quit
    // (ui::Application::replyToApplicationShouldTerminate).
    bool shouldTerminate();
    // How long a try of the unwritten changes may run before the question comes.
    static constexpr double kTryAgainSeconds = 5;

private:
    void askBeforeQuitting();
    void tryAgain();

    foundation::NotificationToken refusedObservation_;
    foundation::NotificationToken preferencesObservation_;
    std::shared_ptr<ui::AlertView> question_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
