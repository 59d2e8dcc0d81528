#include "editing/ZELTextMarkAnnotationEditor.h"

#include <mutex>
#include <utility>

#include "PDFEngines/ZELPDFDocument.h"
#include "PDFEngines/ZELPDFPage.h"
#include "editing/ZELUndoManager.h"
#include "editing/values/ZELPDFRectValues.h"
#include "platform/foundation/Array.h"
#include "platform/ui/TapGestureRecognizer.h"

ZELTextMarkAnnotationEditor::ZELTextMarkAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation,
                                                         ZELEditorPageView* pageView, bool isNew)
    : ZELAnnotationEditor(frame, std::move(annotation), pageView, isNew) {
    oldQuadPoint_ = currentQuadPoints();
    // Double taps are swallowed: the single tap waits until a second tap is ruled out.
    auto doubleTap = std::make_shared<ui::TapGestureRecognizer>([](ui::GestureRecognizer&) {});
    doubleTap->setNumberOfTapsRequired(2);
    for (const auto& recognizer : gestureRecognizers())
        if (dynamic_cast<ui::TapGestureRecognizer*>(recognizer.get())) recognizer->requireGestureRecognizerToFail(doubleTap);
    addGestureRecognizer(doubleTap);
}

foundation::ArrayPtr ZELTextMarkAnnotationEditor::currentQuadPoints() const {
    if (!annotation_) return nullptr;
    const auto quads = foundation::cast<foundation::Array>(annotation_->objectForKey("QuadPoints"));
    return quads ? foundation::cast<foundation::Array>(quads->copy()) : nullptr;
}

bool ZELTextMarkAnnotationEditor::pageInFile() const {
    const auto target = page();
    return target && target->isPageInPDFFile();
}

ZELTextSelection* ZELTextMarkAnnotationEditor::selectionFor(const std::shared_ptr<ZELPDFPage>& target) {
    if (!target || !target->isPageInPDFFile()) return nullptr;
    if (textSelection_) return textSelection_.get();
    const auto document = target->document();
    if (!document) return nullptr;
    textSelection_ = document->newTextSelection();
    return textSelection_.get();
}

ZELTextSelection* ZELTextMarkAnnotationEditor::textSelection() { return selectionFor(page()); }

void ZELTextMarkAnnotationEditor::prepareForCreating() {
    // The text of the pages a drag may start on is read on workers, so that the first drag
    // need not read it.
    std::vector<ZELEditorPageView*> views;
    if (pageView_) views.push_back(pageView_);
    else if (documentController_) views = documentController_->loadedEditorPageViews();
    for (ZELEditorPageView* view : views) {
        const auto target = view ? view->page() : nullptr;
        if (ZELTextSelection* selection = selectionFor(target))
            selection->readAhead(target->pageNoInFile(), target->document());
    }
}

bool ZELTextMarkAnnotationEditor::isPageTextRead(const ZELPDFPage& target) const {
    return textSelection_ && target.isPageInPDFFile() && textSelection_->isPageTextRead(target.pageNoInFile());
}

void ZELTextMarkAnnotationEditor::updateAnnotationData() {
    selectedRects_.clear();
    const auto target = page();
    if (!annotation_ || !target) return;
    ZELTextSelection* selection = textSelection();
    if (!selection) return;
    const graphics::Point p1 = convertToPagePoint(startPoint_);
    const graphics::Point p2 = convertToPagePoint(endPoint_);
    if (!ZELIsFinitePoint(p1) || !ZELIsFinitePoint(p2)) return;
    const int pageNo = target->pageNoInFile();
    // A tap marks the word under it only: the selection would snap to the nearest word anywhere.
    if (p1.x == p2.x && p1.y == p2.y && !selection->isOverGlyphOnPage(pageNo, p1)) return;
    selection->selectWordOnPage(pageNo, p1);
    if (p1.x != p2.x || p1.y != p2.y) selection->selectUpToWordOnPage(pageNo, p2);
    const TextSel& result = selection->selectionResult();
    for (std::size_t i = 0; i < result.rects.size() && i < result.pages.size(); ++i)
        if (result.pages[i] == pageNo && !result.rects[i].isEmpty()) selectedRects_.push_back(result.rects[i]);
    if (selectedRects_.empty()) return;

    auto quads = oldQuadPoint_ ? foundation::cast<foundation::Array>(oldQuadPoint_->copy()) : foundation::Array::make();
    if (!quads) quads = foundation::Array::make();
    const auto added = ZELQuadPointsFromRects(selectedRects_);
    for (std::size_t i = 0; i < added->count(); ++i) quads->addObject(added->objectAtIndex(i));
    const auto boxes = ZELRectValuesFromQuadPoints(quads);
    std::unique_lock<std::recursive_mutex> lock(target->pageLock());
    annotation_->setObject(ZELPDFArrayFromRect(ZELUnionOfRects(boxes)), "Rect");
    annotation_->setObject(quads, "QuadPoints");
}

void ZELTextMarkAnnotationEditor::didCommitMarkup() {
    ++numberOfCreatedMarkupText_;
    canRedo_ = false;
    if (delegate_) {
        delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(true);
        delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(false);
    }
}

void ZELTextMarkAnnotationEditor::onTap(graphics::Point location) {
    if (!ZELIsFinitePoint(location)) return;
    if (editorState_ != 0) {
        ZELAnnotationEditor::onTap(location);
        return;
    }
    if (!annotation_) return;
    startPoint_ = endPoint_ = location;
    updateAnnotationData();
    // A tap that selects nothing changes nothing, the undo and redo buttons included.
    if (!hasSelection()) return;
    if (delegate_) delegate_->editorDidCreateAnnotation(*this, annotation_);
    isCreadted_ = true;
    if (shouldCreateNewAnnot()) {
        createNewAnnot();
        didCommitMarkup();
    }
}

void ZELTextMarkAnnotationEditor::dragging(ui::GestureRecognizerState state, graphics::Point location,
                                           graphics::Point) {
    using S = ui::GestureRecognizerState;
    if (isLocked_ || editorState_ != 0 || !annotation_ || !pageInFile()) return;
    if (state == S::Began) {
        dragging_ = false;
        if (!ZELIsFinitePoint(location)) return;
        dragging_ = true;
        startPoint_ = endPoint_ = location;
        updateAnnotationData();
        if (hasSelection() && !isCreadted_) {
            if (delegate_) delegate_->editorDidCreateAnnotation(*this, annotation_);
            isCreadted_ = true;
        }
        if (isCreadted_ && delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
        return;
    }
    if (!dragging_) return;
    const bool ends = state == S::Ended || state == S::Cancelled || state == S::Failed;
    if (ZELIsFinitePoint(location)) endPoint_ = location;
    if (!ends) {
        if (!ZELIsFinitePoint(location)) return;
        updateAnnotationData();
        if (hasSelection() && !isCreadted_) {
            if (delegate_) delegate_->editorDidCreateAnnotation(*this, annotation_);
            isCreadted_ = true;
        }
        if (isCreadted_ && delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
        return;
    }
    dragging_ = false;
    if (state != S::Ended) {
        dropGestureSelection();
        return;
    }
    oldQuadPoint_ = currentQuadPoints();
    if (isCreadted_ && shouldCreateNewAnnot()) {
        createNewAnnot();
        didCommitMarkup();
    }
}

void ZELTextMarkAnnotationEditor::dropGestureSelection() {
    selectedRects_.clear();
    if (!annotation_) return;
    const bool blank = !oldQuadPoint_ || oldQuadPoint_->empty();
    {
        const auto target = page();
        std::unique_lock<std::recursive_mutex> lock;
        if (target) lock = std::unique_lock(target->pageLock());
        if (blank) {
            annotation_->removeObjectForKey("QuadPoints");
            annotation_->setObject(ZELPDFArrayFromRect(graphics::Rect::zero()), "Rect");
        } else {
            annotation_->setObject(foundation::cast<foundation::Array>(oldQuadPoint_->copy()), "QuadPoints");
            annotation_->setObject(ZELPDFArrayFromRect(ZELUnionOfRects(ZELRectValuesFromQuadPoints(oldQuadPoint_))), "Rect");
        }
    }
    if (blank && isCreadted_) {
        isCreadted_ = false;
        shouldAddAnnotationWhenDone_ = false;
        annotation_->setIsEmpty(true);
    }
    if (delegate_) delegate_->editorDidUpdateAnnotation(*this, annotation_, ZELEditorUpdateActionChanged);
}

void ZELTextMarkAnnotationEditor::changeAnnot(ZELPDFAnnotationPtr next) {
    ZELAnnotationEditor::changeAnnot(std::move(next));
    isCreadted_ = false;
    startPoint_ = endPoint_ = {0, 0};
    selectedRects_.clear();
    oldQuadPoint_ = currentQuadPoints();
}

void ZELTextMarkAnnotationEditor::doUndo() {
    // Only markups this editor made are taken back, never records from before it opened.
    if (numberOfCreatedMarkupText_ <= 0) return;
    ZELUndoManager* history = documentController_ ? documentController_->undoManager() : nullptr;
    if (!history || !history->canUndo()) return;
    --numberOfCreatedMarkupText_;
    history->undoMarkupText(true);
    canRedo_ = true;
    if (delegate_) {
        delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(true);
        if (numberOfCreatedMarkupText_ <= 0) delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(false);
    }
}

void ZELTextMarkAnnotationEditor::doRedo() {
    ZELUndoManager* history = documentController_ ? documentController_->undoManager() : nullptr;
    if (!canRedo_ || !history || !history->canRedo()) return;
    ++numberOfCreatedMarkupText_;
    if (delegate_) delegate_->editorDidUpdateToolBarLayoutEnableUndoButton(true);
    history->redoMarkupText(true);
    canRedo_ = history->canRedo();
    if (!canRedo_ && delegate_) delegate_->editorDidUpdateToolBarLayoutEnableRedoButton(false);
}

void ZELTextMarkAnnotationEditor::doCancel() {
    auto keep = shared_from_this();
    if (numberOfCreatedMarkupText_ > 0) doUndo();
    ZELAnnotationEditor::doCancel();
}

bool ZELTextMarkAnnotationEditor::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    // The base assigns the page under the touch; its answer is not used.
    ZELAnnotationEditor::gestureRecognizerShouldBegin(recognizer);
    if (editorState_ == 0) return true;
    if (dynamic_cast<ui::TapGestureRecognizer*>(&recognizer)) return true;
    return recognizer.view() != this;
}
