/*
 * Keeps two stacks of records, newest at the back, and moves the same record between them: undo
 * applies the back of the undo stack and hands it to the redo stack, and redo does the reverse.
 * Applying a record also rewrites it where needed, so that it then fits the opposite step. A
 * record that leaves both stacks for good passes through dropped(), which may delete the stream of
 * a sound note. It has to be off the stacks by then, because referenced() searches them to learn
 * whether another record still needs the note.
 */
#include "editing/ZELUndoManager.h"

#include <algorithm>
#include <mutex>

#include "PDFEngines/ZELPDFPage.h"
#include "PDFEngines/model/ZELStreamObject.h"
#include "app/settings/UserDefaultsKeys.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr int kDefaultUndoSteps = 10;

// A snapshot that is null or a single annotation gives an empty list, so callers can pass the
// snapshot of a record whatever its action.
std::vector<ZELPDFAnnotationPtr> annotationsOf(const foundation::ObjectPtr& snapshot) {
    std::vector<ZELPDFAnnotationPtr> list;
    if (const auto array = foundation::cast<foundation::Array>(snapshot))
        for (const auto& item : *array)
            if (auto annotation = std::dynamic_pointer_cast<ZELPDFAnnotation>(item)) list.push_back(annotation);
    return list;
}

// Compares pointers, so a copy with the same contents does not count as being on the page.
bool isOnPage(ZELPDFPage& page, const ZELPDFAnnotationPtr& annotation) {
    const auto all = page.annotations();
    return std::find(all.begin(), all.end(), annotation) != all.end();
}

bool onDeletedPage(const ZELPDFTrackPtr& track) { return track->page && track->page->pageNumber() < 0; }

}  // namespace

ZELUndoManager::ZELUndoManager() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    const int64_t steps = defaults.integerForKey(settings::kZELMaxUndoSteps);
    if (steps <= 0) {
        defaults.setInteger(kDefaultUndoSteps, settings::kZELMaxUndoSteps);
        defaults.synchronize();
        maxUndoSteps_ = kDefaultUndoSteps;
    } else {
        // The cap of 1048576 keeps the 64-bit setting from overflowing the int.
        maxUndoSteps_ = int(std::min<int64_t>(steps, 1 << 20));
    }
}

ZELUndoManager::~ZELUndoManager() { dropAll(); }

void ZELUndoManager::dropAll() {
    // Both stacks are emptied before the first dropped() call; with the records still in place
    // referenced() would find them and no stream would be deleted.
    auto undo = std::move(undoStack_);
    auto redo = std::move(redoStack_);
    undoStack_.clear();
    redoStack_.clear();
    for (const auto& track : undo) dropped(track);
    for (const auto& track : redo) dropped(track);
}

// A removal must be registered while the replies are still on the page, since they are looked up
// there. When an editor adds an annotation and then removes it, the removal replaces the add
// record, which leaves one step instead of two.
void ZELUndoManager::registerUndoWithObject(const ZELPDFAnnotationPtr& annotation,
                                            const std::shared_ptr<ZELPDFPage>& page, int action, bool throughEditor) {
    if (!annotation) return;
    // An unrelated earlier step stays undoable; only a record of this same annotation gives way.
    if (throughEditor && (action == ZELUndoActionRemoved || action == ZELUndoActionAdded) && !undoStack_.empty() &&
        undoStack_.back()->target == annotation)
        removeLastUndo();
    auto track = std::make_shared<ZELPDFTrack>();
    track->action = action;
    track->page = page;
    track->target = annotation;
    track->snapshort = annotation->copyAnnotation();
    // A removal takes the annotation's replies with it, and its undo brings them back.
    if (action == ZELUndoActionRemoved && page) track->created = page->loadCommentForAnnotation(annotation);
    push(std::move(track));
}

std::vector<ZELPDFAnnotationPtr> ZELUndoManager::removeWithReplies(ZELPDFPage& page, const ZELPDFAnnotationPtr& annotation) {
    // The list is taken before anything leaves the page, so a reply to a reply can still be traced
    // through the reply it answers.
    auto replies = page.loadCommentForAnnotation(annotation);
    for (const auto& reply : replies) page.removeAnnotation(reply);
    page.removeAnnotation(annotation);
    return replies;
}

// A null target returns before the redo stack is touched. The elements of an array snapshot stay
// the same objects, because undoing a merge puts those very annotations back on the page and
// referenced() looks for them by pointer.
void ZELUndoManager::registerUndoWithObject(const foundation::ObjectPtr& snapshot, const ZELPDFAnnotationPtr& target,
                                            const std::shared_ptr<ZELPDFPage>& page, int action, bool,
                                            std::vector<ZELPDFAnnotationPtr> created) {
    if (!target) return;
    auto redo = std::move(redoStack_);
    redoStack_.clear();
    for (const auto& track : redo) dropped(track);
    auto track = std::make_shared<ZELPDFTrack>();
    track->action = action;
    track->page = page;
    track->target = target;
    // An annotation is copied deeply, an array shallowly.
    if (const auto array = foundation::cast<foundation::Array>(snapshot))
        track->snapshort = foundation::Array::make(std::vector<foundation::ObjectPtr>(array->begin(), array->end()));
    else if (snapshot)
        track->snapshort = snapshot->copy();
    track->created = std::move(created);
    push(std::move(track));
}

void ZELUndoManager::registerEditorCommit(const ZELPDFAnnotationPtr& annotation,
                                          const std::shared_ptr<ZELPDFPage>& page, bool added,
                                          const foundation::DataPtr& backup) {
    if (!annotation) return;
    if (added) {
        registerUndoWithObject(annotation, page, ZELUndoActionAdded, false);
        return;
    }
    // The annotation already holds the edited values, so its earlier state is rebuilt by restoring
    // the backup into a copy. If that fails, nothing is recorded and the redo stack stays as it
    // is.
    auto before = annotation->copyAnnotation();
    if (!before || !backup || !before->restoreAnnotation(*backup)) return;
    registerUndoWithObject(before, annotation, page, ZELUndoActionEdited, false);
}

void ZELUndoManager::push(ZELPDFTrackPtr track) {
    std::vector<ZELPDFTrackPtr> over;
    // A loop, because redo puts records straight onto the undo stack and can take it past the
    // limit: with a limit of 10 and 11 records, two go and the new one makes 10 again.
    while (!undoStack_.empty() && int(undoStack_.size()) >= maxUndoSteps_) {
        over.push_back(undoStack_.front());
        undoStack_.erase(undoStack_.begin());
    }
    undoStack_.push_back(std::move(track));
    // Runs after the new record is in place, so a sound note that record refers to keeps its
    // stream.
    for (const auto& old : over) dropped(old);
    if (documentController_) documentController_->updateRedoUndoButtonState();
}

// One record of a live page anywhere in the stack is enough, since undo first drops the records of
// deleted pages lying above it.
bool ZELUndoManager::canUndo() const {
    return std::any_of(undoStack_.begin(), undoStack_.end(), [](const auto& track) { return !onDeletedPage(track); });
}

bool ZELUndoManager::canRedo() const {
    return std::any_of(redoStack_.begin(), redoStack_.end(), [](const auto& track) { return !onDeletedPage(track); });
}

// Clears just the run at the top; a deleted page's record below a live one stays until it comes to
// the top itself.
void ZELUndoManager::dropDeletedPagesOnTop(std::vector<ZELPDFTrackPtr>& stack) {
    while (!stack.empty() && onDeletedPage(stack.back())) {
        auto track = stack.back();
        stack.pop_back();
        dropped(track);
    }
}

// The record does not go to the redo stack, and the buttons are not refreshed here; when
// registering, the push that follows does that.
void ZELUndoManager::removeLastUndo() {
    if (undoStack_.empty()) return;
    auto track = undoStack_.back();
    undoStack_.pop_back();
    dropped(track);
}

void ZELUndoManager::removeAllActions() {
    dropAll();
    if (documentController_) documentController_->updateRedoUndoButtonState();
}

// Matches by pointer: the copy kept as the snapshot of an add or an edit is a different object and
// does not count.
bool ZELUndoManager::referenced(const ZELPDFAnnotationPtr& annotation) const {
    const auto refers = [&](const ZELPDFTrackPtr& track) {
        if (track->target == annotation) return true;
        const auto merged = annotationsOf(track->snapshort);
        return std::find(merged.begin(), merged.end(), annotation) != merged.end();
    };
    return std::any_of(undoStack_.begin(), undoStack_.end(), refers) ||
           std::any_of(redoStack_.begin(), redoStack_.end(), refers);
}

// A sound note off its page keeps its stream while a record may bring it back; the last record
// to go takes the stream with it.
void ZELUndoManager::dropped(const ZELPDFTrackPtr& track) {
    if (!track || !track->page) return;
    std::vector<ZELPDFAnnotationPtr> candidates{track->target};
    const auto merged = annotationsOf(track->snapshort);
    candidates.insert(candidates.end(), merged.begin(), merged.end());
    for (const auto& annotation : candidates) {
        if (!annotation || annotation->subtype() != "Sound" || referenced(annotation)) continue;
        if (!isOnPage(*track->page, annotation)) deleteSoundStream(*track->page, *annotation);
    }
}

void ZELUndoManager::deleteSoundStream(ZELPDFPage& page, const ZELPDFAnnotation& annotation) {
    const auto sound = foundation::cast<ZELIndirectObject>(annotation.objectForKey("Sound"));
    if (!sound || sound->objectID().empty()) return;
    // The stream to delete is named by a new object with the same number, generation and object
    // ID; its contents are not needed.
    auto stream = ZELStreamObject::make(sound->num(), sound->gen(), nullptr);
    stream->setObjectID(sound->objectID());
    page.deleteStreamObject(stream);
}

void ZELUndoManager::exchange(ZELPDFTrack& track) {
    auto& page = *track.page;
    const auto old = std::dynamic_pointer_cast<ZELPDFAnnotation>(track.snapshort);
    if (!old) return;
    {
        std::lock_guard lock(page.pageLock());
        // Target and snapshot trade states, so one routine serves both directions. If an edit took
        // the width from 2 to 5, the snapshot holds 2; undo leaves 5 in the snapshot and 2 in the
        // target, and redo swaps them back. The copy must come before the merge overwrites the
        // target.
        track.snapshort = track.target->copyAnnotation();
        track.target->mergeAnnotData(*old);
    }
    page.updateAnnotation(track.target, false);
}

void ZELUndoManager::notify(const ZELPDFTrack& track, bool markupText) {
    if (!documentController_) return;
    documentController_->documentDidRedrawAnnotationOfPage(track.page->pageNumber(), track.target, markupText);
    documentController_->updateRedoUndoButtonState();
}

// Undo and redo of one record: `forward` redoes it. Records of an unknown action stay put.
bool ZELUndoManager::apply(ZELPDFTrack& track, bool forward, bool markupText) {
    if (!track.page || !track.target) return false;
    auto& page = *track.page;
    switch (track.action) {
    case ZELUndoActionRemoved:
    case ZELUndoActionAdded:
        // Undoing an add and redoing a removal take the annotation off the page.
        if ((track.action == ZELUndoActionAdded) != forward) {
            if (!forward && !markupText && track.target->subtype() == "Sound" && documentController_)
                documentController_->removeRecordingControllerIfNeed();
            // The reply list is taken afresh, so replies written after the record was made also
            // come back with the annotation.
            track.created = removeWithReplies(page, track.target);
        } else {
            page.addAnnotation(track.target);
            for (const auto& reply : track.created) page.addAnnotation(reply);
        }
        return true;
    case ZELUndoActionEdited:
        exchange(track);
        return true;
    case ZELUndoActionMerged:
        // The two branches mirror each other: redo swaps the merged annotations for the target and
        // its replies, and undo takes the same steps backwards.
        if (forward) {
            for (const auto& annotation : annotationsOf(track.snapshort)) page.removeAnnotation(annotation);
            page.addAnnotation(track.target);
            for (const auto& reply : track.created) page.addAnnotation(reply);
        } else {
            for (const auto& reply : track.created) page.removeAnnotation(reply);
            page.removeAnnotation(track.target);
            for (const auto& annotation : annotationsOf(track.snapshort)) page.addAnnotation(annotation);
        }
        return true;
    default:
        return false;
    }
}

void ZELUndoManager::undoMarkupText(bool markupText) {
    dropDeletedPagesOnTop(undoStack_);
    if (undoStack_.empty()) return;
    const auto track = undoStack_.back();
    // The record is popped after it has been applied, so one that apply() refuses keeps its place.
    // notify() comes last because the buttons depend on the stacks as they are after the move.
    if (!apply(*track, false, markupText)) return;
    undoStack_.pop_back();
    redoStack_.push_back(track);
    notify(*track, markupText);
}

void ZELUndoManager::redoMarkupText(bool markupText) {
    dropDeletedPagesOnTop(redoStack_);
    if (redoStack_.empty()) return;
    const auto track = redoStack_.back();
    if (!apply(*track, true, markupText)) return;
    redoStack_.pop_back();
    // Does not go through push(), so no older record is dropped to make room.
    undoStack_.push_back(track);
    notify(*track, markupText);
}
