#include "editing/ZELPageInkEditor.h"

#include <algorithm>
#include <mutex>

#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELUndoManager.h"
#include "platform/ui/Device.h"

namespace {

// Puts saved data back; an annotation that changed by it is marked for writing.
void restoreInk(const ZELPDFAnnotationPtr& annotation, const foundation::DataPtr& data) {
    if (!annotation || !data) return;
    const auto before = annotation->saveAnnotation();
    if (!annotation->restoreAnnotation(*data)) return;
    const auto after = annotation->saveAnnotation();
    if (!before || !after || before->bytes() != after->bytes()) annotation->setHasChange(true);
}

}  // namespace

ZELPageInkEditor::ZELPageInkEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView,
                                   bool isNew)
    : ZELAnnotationEditor(frame, std::move(annotation), pageView, isNew) {
    inkAnnotations_.reserve(10);
    originalAnnotList_.reserve(10);
    const bool pad = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(pad ? ui::ActivityIndicatorViewStyle::WhiteLarge
                                                                         : ui::ActivityIndicatorViewStyle::Gray);
    activityIndicator_->setColor(graphics::Color::gray(1.0f / 3));
    activityIndicator_->setHidesWhenStopped(true);
    addSubview(activityIndicator_);
    if (pageView_) collectInk();
}

void ZELPageInkEditor::startActivity(graphics::Rect rect) {
    activityIndicator_->setCenter({rect.midX(), rect.midY()});
    activityIndicator_->startAnimating();
    bringSubviewToFront(activityIndicator_.get());
}

void ZELPageInkEditor::stopActivity() { activityIndicator_->stopAnimating(); }

bool ZELPageInkEditor::isShown(const ZELPDFAnnotationPtr& annotation) const {
    const auto target = page();
    if (!target) return false;
    const auto shown = target->graphicAnnotations();
    return std::find(shown.begin(), shown.end(), annotation) != shown.end();
}

void ZELPageInkEditor::takeOffPage(const ZELPDFAnnotationPtr& annotation) {
    const auto target = page();
    if (!target || !isShown(annotation)) return;
    taken_.push_back({annotation, target, ZELUndoManager::removeWithReplies(*target, annotation)});
}

void ZELPageInkEditor::putOnPage(const ZELPDFAnnotationPtr& annotation) {
    const auto target = page();
    if (!target || isShown(annotation)) return;
    target->addAnnotation(annotation);
    const auto taken =
        std::find_if(taken_.begin(), taken_.end(), [&](const Taken& entry) { return entry.annotation == annotation; });
    if (taken == taken_.end()) return;
    for (const auto& reply : taken->replies) target->addAnnotation(reply);
    taken_.erase(taken);
}

void ZELPageInkEditor::recordTakenOff() {
    ZELUndoManager* undo = documentController_ ? documentController_->undoManager() : nullptr;
    if (undo)
        for (const Taken& entry : taken_)
            undo->registerUndoWithObject(entry.annotation, entry.annotation, entry.page, ZELUndoActionRemoved, false,
                                         entry.replies);
    taken_.clear();
}

bool ZELPageInkEditor::assignPageViewAtTouchPoint(graphics::Point point) {
    const bool had = pageView_ != nullptr;
    const bool begins = ZELAnnotationEditor::assignPageViewAtTouchPoint(point);
    if (!had && pageView_) collectInk();
    return begins;
}

void ZELPageInkEditor::collectInk() {
    inkAnnotations_.clear();
    originalAnnotList_.clear();
    const auto target = page();
    if (!target) return;
    std::lock_guard lock(target->pageLock());
    for (const auto& annotation : target->graphicAnnotations())
        if (annotation && annotation->type() == ZELPDFAnnotationTypeInk) {
            inkAnnotations_.push_back(annotation);
            originalAnnotList_.push_back(annotation->saveAnnotation());
        }
    didCollectInk();
}

void ZELPageInkEditor::changePageView(ZELEditorPageView* pageView) {
    if (pageView == pageView_) return;
    willChangeInk();
    registerDataForUndo(false);
    saveChange();
    ZELAnnotationEditor::changePageView(pageView);
    collectInk();
}

ZELPageInkEditor::Snapshot ZELPageInkEditor::takeSnapshot() const {
    Snapshot s;
    s.page = page();
    s.inkAnnotations = inkAnnotations_;
    s.originalAnnotList = originalAnnotList_;
    std::unique_lock<std::recursive_mutex> lock;
    if (s.page) lock = std::unique_lock(s.page->pageLock());
    for (const auto& annotation : inkAnnotations_) {
        s.snapshot.push_back(annotation->saveAnnotation());
        s.shown.push_back(isShown(annotation));
    }
    return s;
}

void ZELPageInkEditor::registerDataForUndo(bool emptyRedo) {
    if (emptyRedo) {
        redoList_.clear();
        if (delegate_) delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(false);
    }
    undoList_.push_back(takeSnapshot());
    if (delegate_) delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(true);
}

void ZELPageInkEditor::registerDataForRedo() {
    redoList_.push_back(takeSnapshot());
    if (delegate_) delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(true);
}

bool ZELPageInkEditor::restore(const Snapshot& s, int action) {
    ZELEditorPageView* found = nullptr;
    if (documentController_)
        for (ZELEditorPageView* candidate : documentController_->loadedEditorPageViews())
            if (candidate && s.page && candidate->page() == s.page) found = candidate;
    if (!found && pageView_ && s.page && pageView_->page() == s.page) found = pageView_;
    if (!found) return false;
    pageView_ = found;
    inkAnnotations_ = s.inkAnnotations;
    originalAnnotList_ = s.originalAnnotList;
    {
        std::lock_guard lock(s.page->pageLock());
        for (std::size_t i = 0; i < s.snapshot.size() && i < inkAnnotations_.size(); ++i)
            restoreInk(inkAnnotations_[i], s.snapshot[i]);
    }
    for (std::size_t i = 0; i < s.shown.size() && i < inkAnnotations_.size(); ++i) {
        if (s.shown[i]) putOnPage(inkAnnotations_[i]);
        else takeOffPage(inkAnnotations_[i]);
    }
    didRestoreSnapshot(action);
    return true;
}

void ZELPageInkEditor::didRestoreSnapshot(int) {
    if (pageView_) pageView_->redrawGraphicAnnots();
}

void ZELPageInkEditor::doUndo() {
    if (undoList_.empty()) return;
    willChangeInk();
    registerDataForRedo();
    const Snapshot s = undoList_.back();
    undoList_.pop_back();
    if (restore(s, ZELEditorUpdateActionUndo)) saveChange();
    if (undoList_.empty() && delegate_) delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(false);
}

void ZELPageInkEditor::doRedo() {
    if (redoList_.empty()) return;
    willChangeInk();
    registerDataForUndo(false);
    const Snapshot s = redoList_.back();
    redoList_.pop_back();
    if (restore(s, ZELEditorUpdateActionRedo)) saveChange();
    if (redoList_.empty() && delegate_) delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(false);
}

void ZELPageInkEditor::saveChange() {
    const auto target = page();
    if (!target) return;
    for (std::size_t i = 0; i < inkAnnotations_.size(); ++i) {
        const auto& annotation = inkAnnotations_[i];
        // Ink put back as it was on arrival keeps who changed it and when, so a file's own ink
        // undone is the file's again.
        const auto now = annotation->hasChange() ? annotation->saveAnnotation() : nullptr;
        const bool asArrived = now && i < originalAnnotList_.size() && originalAnnotList_[i] &&
                               now->isEqual(*originalAnnotList_[i]);
        target->updateAnnotation(annotation, !asArrived);
    }
}

void ZELPageInkEditor::editorDidFinishEditing(ZELAnnotationEditor& editor) {
    willChangeInk();
    saveChange();
    recordTakenOff();
    if (needRedrawWhenCancel_ && pageView_) pageView_->redrawAnnotationInBackground(nullptr);
    ZELAnnotationEditor::editorDidFinishEditing(editor, true);
}

void ZELPageInkEditor::doCancel() {
    auto keep = shared_from_this();
    willChangeInk();
    if (const auto target = page()) {
        {
            std::lock_guard lock(target->pageLock());
            for (std::size_t i = 0; i < inkAnnotations_.size() && i < originalAnnotList_.size(); ++i)
                restoreInk(inkAnnotations_[i], originalAnnotList_[i]);
        }
        for (const auto& annotation : inkAnnotations_) putOnPage(annotation);
        // The store agrees with what is shown, so a reopened document shows no cancelled change.
        saveChange();
    }
    // Ink taken off the pages left before stays off them.
    recordTakenOff();
    if (needRedrawWhenCancel_ && pageView_) pageView_->redrawAnnotationInBackground(nullptr);
    if (delegate_) delegate_->editorDidCancel(*this);
}
