#pragma once
// Picks and makes the editor of an annotation by its kind.

#include <memory>

#include "editing/ZELAnnotationEditor.h"

class ZELEditorFactory {
public:
    ZELEditorFactory() = delete;

    // A new editor in state 0 for a new annotation and 1 otherwise; null for kinds without one.
    static std::shared_ptr<ZELAnnotationEditor> editorForAnnot(const ZELPDFAnnotationPtr& annotation,
                                                               graphics::Rect editorFrame, ZELEditorPageView* pageView,
                                                               bool isNew);
};
