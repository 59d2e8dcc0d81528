#pragma once
// The undo and redo history of annotation changes of one open document. Each step is a record
// of its action, the page, the target annotation and a snapshot; undo and redo apply the step to
// the page, which stores it at once, and tell the document controller to redraw. Records of a
// page deleted from the document do not count: undo and redo drop them and go on to the next.
// Main thread only.

#include <memory>
#include <vector>

#include "PDFEngines/annotation/ZELPDFAnnotation.h"
#include "editing/ZELAnnotationEditorHosts.h"
#include "platform/foundation/Data.h"

class ZELPDFPage;

enum ZELUndoAction : int {
    ZELUndoActionRemoved = 0,
    ZELUndoActionAdded = 1,
    ZELUndoActionEdited = 2,
    ZELUndoActionMerged = 3,
};

// One step. For a merge the snapshot is the array of the annotations merged away and `created`
// the replies the merge added to the page; for an add or a removal `created` holds the replies
// that left the page with the annotation.
struct ZELPDFTrack {
    int action = 0;
    std::shared_ptr<ZELPDFPage> page;
    ZELPDFAnnotationPtr target;
    foundation::ObjectPtr snapshort;
    std::vector<ZELPDFAnnotationPtr> created;
};
using ZELPDFTrackPtr = std::shared_ptr<ZELPDFTrack>;

class ZELUndoManager {
public:
    // The depth is read from "ZELMaxUndoSteps"; none or not positive writes 10 back.
    ZELUndoManager();
    // Closing the document: sound streams no record needs any more are removed.
    ~ZELUndoManager();
    ZELUndoManager(const ZELUndoManager&) = delete;
    ZELUndoManager& operator=(const ZELUndoManager&) = delete;

    ZELUndoDocumentController* documentController() const { return documentController_; }
    void setDocumentController(ZELUndoDocumentController* controller) { documentController_ = controller; }
    int maxUndoSteps() const { return maxUndoSteps_; }

    // Actions 0 and 1; the redo stack stays. Through an editor the newest record is dropped
    // first when it is about the same annotation.
    void registerUndoWithObject(const ZELPDFAnnotationPtr& annotation, const std::shared_ptr<ZELPDFPage>& page,
                                int action, bool throughEditor);
    // Actions 2 (snapshot: the annotation before the change), 3 (snapshot: an array of the
    // merged annotations; `created`: the replies the merge added) and 0 for an annotation already
    // off its page (`created`: the replies that left with it). Empties the redo stack.
    void registerUndoWithObject(const foundation::ObjectPtr& snapshot, const ZELPDFAnnotationPtr& target,
                                const std::shared_ptr<ZELPDFPage>& page, int action, bool throughEditor,
                                std::vector<ZELPDFAnnotationPtr> created = {});
    // What an editor's commit reports: added (action 1), or changed from `backup`, a
    // saveAnnotation snapshot of the dictionary before (action 2).
    void registerEditorCommit(const ZELPDFAnnotationPtr& annotation, const std::shared_ptr<ZELPDFPage>& page,
                              bool added, const foundation::DataPtr& backup);

    void undo() { undoMarkupText(false); }
    void redo() { redoMarkupText(false); }
    // `markupText`: the text-markup editor undoes its own markups (an open editor stays, a
    // recording is not touched).
    void undoMarkupText(bool markupText);
    void redoMarkupText(bool markupText);
    // Records of a page deleted from the document are passed over (and dropped) by undo and
    // redo: nothing of them would show.
    bool canUndo() const;
    bool canRedo() const;
    void removeLastUndo();
    void removeAllActions();

    const std::vector<ZELPDFTrackPtr>& undoStack() const { return undoStack_; }
    const std::vector<ZELPDFTrackPtr>& redoStack() const { return redoStack_; }

    // Takes the annotation and every reply to it (and reply to a reply) off the page; answers the
    // replies.
    static std::vector<ZELPDFAnnotationPtr> removeWithReplies(ZELPDFPage& page, const ZELPDFAnnotationPtr& annotation);
    // Removes the stream a sound note's "Sound" entry refers to.
    static void deleteSoundStream(ZELPDFPage& page, const ZELPDFAnnotation& annotation);

private:
    void dropAll();
    bool apply(ZELPDFTrack& track, bool forward, bool markupText);
    void push(ZELPDFTrackPtr track);
    void dropDeletedPagesOnTop(std::vector<ZELPDFTrackPtr>& stack);
    void dropped(const ZELPDFTrackPtr& track);
    bool referenced(const ZELPDFAnnotationPtr& annotation) const;
    void exchange(ZELPDFTrack& track);
    void notify(const ZELPDFTrack& track, bool markupText);

    std::vector<ZELPDFTrackPtr> undoStack_;
    std::vector<ZELPDFTrackPtr> redoStack_;
    int maxUndoSteps_ = 10;
    ZELUndoDocumentController* documentController_ = nullptr;
};
