#include "editing/ZELEditorFactory.h"

#include "editing/ZELSoundAnnotationEditor.h"

std::shared_ptr<ZELAnnotationEditor> ZELEditorFactory::editorForAnnot(const ZELPDFAnnotationPtr& annotation,
                                                                      graphics::Rect editorFrame,
                                                                      ZELEditorPageView* pageView, bool isNew) {
    if (!annotation) return nullptr;
    std::shared_ptr<ZELAnnotationEditor> editor;
    if (annotation->subtype() == "Sound")
        editor = std::make_shared<ZELSoundAnnotationEditor>(editorFrame, annotation, pageView, isNew);
    if (editor) editor->setEditorState(isNew ? 0 : 1);
    return editor;
}
