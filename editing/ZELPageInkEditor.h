#pragma once
// What the page-wide ink eraser and lasso share: they edit no annotation of their own (a pseudo
// annotation that never joins a page) but every Ink annotation of the page under the finger.
// An annotation whose last stroke goes leaves the page (and the store) with its replies, whole.
// They keep whole-page snapshots of that ink for their own undo and redo (each annotation's
// strokes and whether it is on the page), write the page's ink when leaving a page and on Done,
// and on Cancel put back the ink of the current page as it was when they arrived on it, in
// memory and in the store. An annotation still off its page when they end is a removal in the
// document's undo history. Main thread only.

#include <memory>
#include <vector>

#include "editing/ZELAnnotationEditor.h"
#include "platform/ui/ActivityIndicatorView.h"

class ZELPageInkEditor : public ZELAnnotationEditor {
public:
    ZELPageInkEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView, bool isNew);

    // The first page view under a touch: the page's ink is collected.
    bool assignPageViewAtTouchPoint(graphics::Point point) override;
    // Leaving a page: a snapshot of it is recorded and its ink written.
    void changePageView(ZELEditorPageView* pageView) override;
    bool shouldContinuousAnnotating() const override { return true; }
    std::shared_ptr<ZELAnnotationDrawer> editingDrawer() override { return nullptr; }

    void doUndo() override;
    void doRedo() override;
    bool canUndo() const override { return !undoList_.empty(); }
    bool canRedo() const override { return !redoList_.empty(); }
    // Writes every changed Ink annotation of the current page, with the author and date unless
    // it is back as it was when the editor arrived.
    void saveChange();
    void doCancel() override;
    using ZELAnnotationEditor::editorDidFinishEditing;
    void editorDidFinishEditing(ZELAnnotationEditor& editor) override;

    void registerDataForUndo(bool emptyRedo);
    void registerDataForRedo();

    const std::vector<ZELPDFAnnotationPtr>& inkAnnotations() const { return inkAnnotations_; }
    bool needRedrawWhenCancel() const { return needRedrawWhenCancel_; }
    // Spins while a finished gesture is being applied.
    const ui::ActivityIndicatorView& activityIndicator() const { return *activityIndicator_; }

protected:
    struct Snapshot {
        std::shared_ptr<ZELPDFPage> page;
        std::vector<foundation::DataPtr> snapshot;
        std::vector<ZELPDFAnnotationPtr> inkAnnotations;
        std::vector<foundation::DataPtr> originalAnnotList;
        std::vector<bool> shown;  // on the page, for each of inkAnnotations
    };
    // The Ink annotations of the current page and their saved data.
    void collectInk();
    virtual void didCollectInk() {}
    // Before leaving the page or restoring a snapshot.
    virtual void willChangeInk() {}
    // After a snapshot was put back (action: undo or redo).
    virtual void didRestoreSnapshot(int action);
    Snapshot takeSnapshot() const;
    // False (the snapshot dropped) when its page is not shown any more.
    bool restore(const Snapshot& snapshot, int action);
    // Whether an annotation of inkAnnotations_ is on the current page: taken off, it keeps its
    // strokes for undo.
    bool isShown(const ZELPDFAnnotationPtr& annotation) const;
    // Takes the annotation, with its replies, off the current page and out of the store, or puts
    // them back.
    void takeOffPage(const ZELPDFAnnotationPtr& annotation);
    void putOnPage(const ZELPDFAnnotationPtr& annotation);
    // Records the removal of each annotation still off its page in the document's undo history.
    void recordTakenOff();
    // The indicator centred on `rect` (editor coordinates), spinning in front of everything.
    void startActivity(graphics::Rect rect);
    void stopActivity();

    std::vector<ZELPDFAnnotationPtr> inkAnnotations_;
    std::vector<foundation::DataPtr> originalAnnotList_;
    std::vector<Snapshot> undoList_;
    std::vector<Snapshot> redoList_;
    bool needRedrawWhenCancel_ = false;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    // Each annotation taken off a page, with the replies that left with it.
    struct Taken {
        ZELPDFAnnotationPtr annotation;
        std::shared_ptr<ZELPDFPage> page;
        std::vector<ZELPDFAnnotationPtr> replies;
    };
    std::vector<Taken> taken_;
};
