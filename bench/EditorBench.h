#pragma once
// The document controller's part for an editor in a benchmark: its view is the window's root,
// and nothing is committed anywhere.
#include <chrono>
#include <memory>

#include "PageViewBench.h"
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

using pageviewbench::repaintChanged;
using pageviewbench::WindowPicture;

// The window's rectangle that the page view's editing layer covers.
template <class PageView>
graphics::Rect editingArea(PageView& view, ui::View& window) {
    const auto layer = view.imageView()->editingLayer();
    if (!layer) return window.bounds();
    return view.imageView()->convertRectToView(layer->frame(), &window);
}

}  // namespace editorbench
