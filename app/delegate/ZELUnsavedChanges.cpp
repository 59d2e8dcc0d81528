#include "app/delegate/ZELUnsavedChanges.h"

#include "app/util/Util.h"
#include "platform/data/ManagedDocument.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "store/files/ZELEntityFile.h"

using foundation::localizedString;

ZELUnsavedChanges::ZELUnsavedChanges() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Posted on the main queue.
    refusedObservation_ = center.addObserverForName(
        data::ManagedDocument::kSaveRefusedNotification, nullptr, [](const foundation::Notification& notification) {
            const auto info = notification.userInfo();
            const std::string* path = info ? info->textForKey(data::ManagedDocument::kPathKey) : nullptr;
            const std::string name = path ? ZELEntityFile(*path).fileName() : std::string();
            Util::displayAlertWithMessage(
                foundation::withArgument(localizedString("The changes to \"%@\" could not be saved yet. They are kept "
                                                         "and saved as soon as the disk takes them: if it is full, "
                                                         "free some space."),
                                         name),
                0);
        });
    // Posted on the thread that tried the write.
    std::weak_ptr<int> alive = lifetime_;
    preferencesObservation_ = center.addObserverForName(
        foundation::UserDefaultsWriteFailedNotification, &foundation::UserDefaults::standardUserDefaults(),
        [alive](const foundation::Notification&) {
            foundation::dispatchAsync(foundation::mainQueue(), [alive] {
                if (alive.expired()) return;
                Util::displayAlertWithMessage(
                    localizedString("The preferences could not be saved (recent documents, open tabs, settings). They "
                                    "are kept and saved as soon as the disk takes them: if it is full, free some space."),
                    0);
            });
        });
}

ZELUnsavedChanges::~ZELUnsavedChanges() = default;

bool ZELUnsavedChanges::anyUnwritten() {
    return !data::ManagedDocument::documentsHoldingRefusedChanges().empty() ||
           foundation::UserDefaults::standardUserDefaults().hasUnwrittenChanges();
}

bool ZELUnsavedChanges::shouldTerminate() {
    if (!anyUnwritten()) return true;
    askBeforeQuitting();
    return false;
}

void ZELUnsavedChanges::askBeforeQuitting() {
    std::weak_ptr<int> alive = lifetime_;
    question_ = ui::AlertView::showWithBlocks(
        localizedString("Lumora Pro"),
        localizedString("Some changes could not be saved yet. If the disk is full, free some space and try again; "
                        "if you quit now, they are lost."),
        localizedString("Try Again"), {localizedString("Quit Anyway")},
        [](int) { ui::Application::sharedApplication().replyToApplicationShouldTerminate(true); },
        [this, alive] {
            if (!alive.expired()) tryAgain();
        });
    // Return and Escape try again; only a click quits and loses the changes.
    question_->setDestructiveButtonIndex(question_->firstOtherButtonIndex());
}

// The preferences are written on a worker, the documents' changes each on its queue; then the
// quit goes on, or the question comes back.
void ZELUnsavedChanges::tryAgain() {
    std::weak_ptr<int> alive = lifetime_;
    foundation::dispatchAsync(foundation::globalQueue(), [this, alive] {
        foundation::UserDefaults::standardUserDefaults().synchronize();
        foundation::dispatchAsync(foundation::mainQueue(), [this, alive] {
            if (alive.expired()) return;
            data::ManagedDocument::retryRefusedSaves([this, alive](bool) {
                if (alive.expired()) return;
                if (anyUnwritten()) askBeforeQuitting();
                else ui::Application::sharedApplication().replyToApplicationShouldTerminate(true);
            });
        });
    });
}
