#include "editing/ZELLinkAnnotationEditor.h"

ZELLinkAnnotationEditor::ZELLinkAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation,
                                                 ZELEditorPageView* pageView, bool isNew)
    : ZELEightControlPointAnnotationEditor(frame, std::move(annotation), pageView, isNew) {
    isTextLink_ = annotation_ && annotation_->objectForKey("QuadPoints") != nullptr;
}

void ZELLinkAnnotationEditor::dragging(ui::GestureRecognizerState state, graphics::Point location,
                                       graphics::Point translation) {
    if (isTextLink_) return;
    ZELEightControlPointAnnotationEditor::dragging(state, location, translation);
}

void ZELLinkAnnotationEditor::showControlPoint() {
    if (isTextLink_) return;
    ZELEightControlPointAnnotationEditor::showControlPoint();
}

void ZELLinkAnnotationEditor::didFinishCreatingAnnotation() {
    if (delegate() && annotation_ && !annotation_->isEmpty()) delegate()->editorDidShowViewForCreateLink(*this);
}

void ZELLinkAnnotationEditor::editorDidShowViewForCreateLink(ZELAnnotationEditor& editor) {
    if (documentController()) documentController()->presentCreateLinkScreen(editor, false);
}

void ZELLinkAnnotationEditor::doEditLink() {
    if (documentController() && annotation_) documentController()->presentCreateLinkScreen(*this, true);
}

void ZELLinkAnnotationEditor::ZELCreateLinkControllerDidUpdateLinkAnnotation(const ZELPDFAnnotationPtr& annotation,
                                                                              bool editingMode) {
    if (!editingMode || annotation != annotation_ || !documentController()) return;
    documentController()->editorDidCommitAnnotation(*this, annotation_, false, backupAnnotation_);
    backupAnnotation_ = annotation_->saveAnnotation();
}

void ZELLinkAnnotationEditor::ZELCreateLinkControllerDidCancelCreateLinkAnnotation(const ZELPDFAnnotationPtr&) {
    doCancel();
}
