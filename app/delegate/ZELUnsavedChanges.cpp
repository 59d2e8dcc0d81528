/*
 * Tells the user about refused writes and holds back a quit while any are outstanding. Two
 * observers put up an alert when a document save or a preferences write is refused. On quitting, a
 * check of both kinds either lets the application go or starts an asynchronous retry, which ends
 * in a reply to the application or in a question; the question can start the next retry, so the
 * two alternate until everything is written or the user gives up. Blocks that can run late and
 * need this object hold a weak pointer to its lifetime token.
 */
#include "app/delegate/ZELUnsavedChanges.h"

#include "app/util/Util.h"
#include "platform/data/ManagedDocument.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Number.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "store/files/ZELEntityFile.h"

using foundation::localizedString;

namespace {

// What the user is told of a document's changes its store refused, by why; "%@" its name.
std::string refusalMessage(data::WriteFailure failure) {
    // The texts promise different things: with no room the save follows once there is space,
    // read-only and I/O errors wait for the next change, and a conflict promises no retry at all.
    switch (failure) {
        case data::WriteFailure::NoRoom:
            return localizedString("The changes to \"%@\" could not be saved yet. The disk is full: they are kept and "
                                   "saved as soon as it takes them, so free some space.");
        case data::WriteFailure::ReadOnly:
            return localizedString("The changes to \"%@\" could not be saved yet. The disk is read-only: they are "
                                   "kept while Lumora Pro runs and tried again with the next change; quitting asks "
                                   "what to do with them.");
        case data::WriteFailure::IOError:
            return localizedString("The changes to \"%@\" could not be saved yet. The disk answered with an I/O "
                                   "error: they are kept while Lumora Pro runs and tried again with the next change; "
                                   "quitting asks what to do with them.");
        case data::WriteFailure::Conflict:
            return localizedString("The changes to \"%@\" could not be saved. Another program, or Lumora Pro in "
                                   "another home sharing the library, wrote into the document at the same moment: "
                                   "they are kept while Lumora Pro runs; quitting asks what to do with them.");
        // Also takes failure numbers that match no case, since the value arrives as a plain
        // integer.
        default:
            return localizedString("The changes to \"%@\" could not be saved yet. They are kept while Lumora Pro runs "
                                   "and tried again with the next change; quitting asks what to do with them.");
    }
}

}  // namespace

ZELUnsavedChanges::ZELUnsavedChanges() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Posted on the main queue.
    refusedObservation_ = center.addObserverForName(
        data::ManagedDocument::kSaveRefusedNotification, nullptr, [](const foundation::Notification& notification) {
            // Each part of the notification's info may be absent: without a path the name is
            // empty, without a failure number the general message is used.
            const auto info = notification.userInfo();
            const std::string* path = info ? info->textForKey(data::ManagedDocument::kPathKey) : nullptr;
            const std::string name = path ? ZELEntityFile(*path).fileName() : std::string();
            const auto failure = info ? info->objectForKeyAs<foundation::Number>(data::ManagedDocument::kFailureKey) : nullptr;
            Util::displayAlertWithMessage(
                foundation::withArgument(refusalMessage(failure ? data::WriteFailure(failure->intValue())
                                                                : data::WriteFailure::Other),
                                         name),
                0);
        });
    // Posted on the thread that tried the write.
    std::weak_ptr<int> alive = lifetime_;
    preferencesObservation_ = center.addObserverForName(
        foundation::UserDefaultsWriteFailedNotification, &foundation::UserDefaults::standardUserDefaults(),
        [alive](const foundation::Notification&) {
            // The alert belongs on the main thread, hence the hop; this object may be destroyed
            // before the block runs, and the expired token then drops the alert.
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
    // What is listed may be written by now (a try whose commit is in, not yet told, or room made
    // since the last try): tried once more, after what each document's queue runs, before asking.
    tryAgain();
    // False holds the quit: the retry reports through later main-queue blocks, which send the
    // reply or ask.
    return false;
}

void ZELUnsavedChanges::askBeforeQuitting() {
    std::weak_ptr<int> alive = lifetime_;
    question_ = ui::AlertView::showWithBlocks(
        localizedString("Lumora Pro"),
        localizedString("Some changes could not be saved yet. If the disk is full, free some space; if it is "
                        "read-only or failing, make it writable; then try again. If you quit now, they are lost."),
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
// A try that has not ended within kTryAgainSeconds asks.
void ZELUnsavedChanges::tryAgain() {
    std::weak_ptr<int> alive = lifetime_;
    // Shared by the timer and the retry, whichever answers first. If the writes take 7 seconds,
    // the timer asks at 5 and the result at 7 is ignored; if they end at 2 with nothing left, the
    // quit goes on and the timer finds the flag set. Each retry has its own flag.
    auto answered = std::make_shared<bool>(false);  // main thread
    auto answer = [this, alive, answered](bool ask) {
        if (alive.expired() || *answered) return;
        *answered = true;
        if (ask) askBeforeQuitting();
        else ui::Application::sharedApplication().replyToApplicationShouldTerminate(true);
    };
    foundation::dispatchAfter(kTryAgainSeconds, foundation::mainQueue(), [answer] { answer(true); });
    // Synchronizing may wait on a slow disk, so it runs off the main thread; the document saves
    // follow from the main queue once it has ended.
    foundation::dispatchAsync(foundation::globalQueue(), [answer] {
        foundation::UserDefaults::standardUserDefaults().synchronize();
        foundation::dispatchAsync(foundation::mainQueue(), [answer] {
            // The callback's own result is ignored: it comes from the document saves, whereas the
            // check made here also covers the preferences.
            data::ManagedDocument::retryRefusedSaves([answer](bool) { answer(anyUnwritten()); });
        });
    });
}
