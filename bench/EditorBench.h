#pragma once
// The document controller's part for an editor in a benchmark: its view is the window's root,
// and nothing is committed anywhere.
#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELAnnotationEditorHosts.h"

namespace editorbench {

struct Host : ZELEditorDocumentController {
    explicit Host(ui::View& root) : root(root) {}
    ui::View& view() override { return root; }
    ui::View* canvas() override { return nullptr; }
    float tabBarVisibleHeight() const override { return 0; }
    void pageViewDoRecordAudio(ZELAnnotationEditor&) override {}
    void editorDidCommitAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&, bool, const foundation::DataPtr&) override {}
    void endEditingAnnotation(ZELAnnotationEditor&, const ZELPDFAnnotationPtr&) override {}
    ui::View& root;
};

}  // namespace editorbench
