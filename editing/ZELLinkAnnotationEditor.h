#pragma once
// The editor of a link annotation: the eight-handle editor, except that a link laid over text
// (one with /QuadPoints) can be neither moved nor resized and shows no handles. A newly drawn
// rectangle and the toolbar's link command open the create-link screen through the document
// controller. Main thread only.
#include "editing/ZELCreateLinkControllerDelegate.h"
#include "editing/ZELEightControlPointAnnotationEditor.h"

class ZELLinkAnnotationEditor : public ZELEightControlPointAnnotationEditor, public ZELCreateLinkControllerDelegate {
public:
    ZELLinkAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView, bool isNew);

    bool isTextLink() const { return isTextLink_; }

    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    void showControlPoint() override;
    void didFinishCreatingAnnotation() override;
    void editorDidShowViewForCreateLink(ZELAnnotationEditor& editor) override;
    // The create-link screen in edit mode, this editor its delegate.
    void doEditLink() override;

    // Done in edit mode records the change for undo (the link as it was before is the step).
    void ZELCreateLinkControllerDidUpdateLinkAnnotation(const ZELPDFAnnotationPtr& annotation, bool editingMode) override;
    void ZELCreateLinkControllerDidCancelCreateLinkAnnotation(const ZELPDFAnnotationPtr& annotation) override;

private:
    bool isTextLink_ = false;
};
