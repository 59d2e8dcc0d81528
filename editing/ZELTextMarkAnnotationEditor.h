#pragma once
// The editor of highlights, underlines, strike-outs and squiggly lines. While creating, a tap
// selects the word under it and a drag selects from word to word; each selection becomes one
// markup committed to the page at once, and the editor goes on with a blank markup of the same
// kind and style. The property toolbar's undo and redo step through the markups made this way
// through the document's history. An existing markup opened by a tap can be restyled, deleted
// or committed; its text is not changed. Main thread only.

#include <memory>
#include <vector>

#include "PDFEngines/ZELTextSelection.h"
#include "editing/ZELAnnotationEditor.h"
#include "platform/foundation/Array.h"

class ZELTextMarkAnnotationEditor : public ZELAnnotationEditor {
public:
    ZELTextMarkAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView,
                                bool isNew);

    // The editor's own selection over the document; null on a page that is not in the file.
    ZELTextSelection* textSelection();
    // The page's text is at hand: presented to create, the editor starts reading the text of its
    // page, or of every page shown when it has none yet, on workers.
    bool isPageTextRead(const ZELPDFPage& page) const;
    // Quad points and Rect from the selection running from the word at the start point to the
    // word at the end point, after the quad points the annotation had before the gesture.
    void updateAnnotationData() override;

    void onTap(graphics::Point location) override;
    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    // Markups have no edit menu.
    void showMenu() override {}
    // Takes back the newest markup of this editor first, then drops the blank one.
    void doCancel() override;
    void doUndo() override;
    void doRedo() override;
    bool canUndo() const override { return numberOfCreatedMarkupText_ > 0; }
    bool canRedo() const override { return canRedo_; }

    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

    int numberOfCreatedMarkupText() const { return numberOfCreatedMarkupText_; }
    graphics::Point startPoint() const { return startPoint_; }
    graphics::Point endPoint() const { return endPoint_; }

protected:
    void changeAnnot(ZELPDFAnnotationPtr next) override;
    void prepareForCreating() override;

private:
    // The selection's rectangles on the editor's page after the last updateAnnotationData.
    bool hasSelection() const { return !selectedRects_.empty(); }
    // Counts a committed markup and enables undo; a new markup ends what could be redone.
    void didCommitMarkup();
    // A drag cancelled or failed: the markup goes back to its quads before the drag, and a blank
    // one is blank again; nothing is committed.
    void dropGestureSelection();
    bool pageInFile() const;
    // The selection over the page's document, made on first need; null for a page not in the file.
    ZELTextSelection* selectionFor(const std::shared_ptr<ZELPDFPage>& target);
    foundation::ArrayPtr currentQuadPoints() const;

    graphics::Point startPoint_{0, 0};
    graphics::Point endPoint_{0, 0};
    std::unique_ptr<ZELTextSelection> textSelection_;
    bool isCreadted_ = false;
    foundation::ArrayPtr oldQuadPoint_;
    std::vector<graphics::Rect> selectedRects_;
    int numberOfCreatedMarkupText_ = 0;
    bool canRedo_ = false;
    // A drag that began on a page in the file; later events of another drag are ignored.
    bool dragging_ = false;
};
