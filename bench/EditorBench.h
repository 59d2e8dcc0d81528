#pragma once
// The document controller's part for an editor in a benchmark: its view is the window's root,
// and nothing is committed anywhere.
#include "editing/ZELAnnotationEditor.h"
#include "editing/ZELAnnotationEditorHosts.h"
#include "platform/graphics/Context.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"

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

// What the desktop host paints after a turn: the window's layers drawn again where they
// changed, then the tree composited only within the changed rectangle into a bitmap of the
// window's size. Answers whether the change could not be placed (the whole window painted).
inline bool repaintChanged(ui::View& window, uint64_t& seenWholeDamage) {
    window.layoutIfNeeded();
    window.layer().displayTreeIfNeeded();
    const graphics::Rect changed = ui::Layer::takeDamage(window.layer(), seenWholeDamage);
    if (changed.isNull() || changed.isEmpty()) return false;
    auto bitmap = graphics::Context::makeBitmap(window.bounds().size, ui::Screen::mainScreen().scale(), true);
    if (!bitmap) return false;
    bitmap->clipToRect(changed.intersection(window.bounds()));
    window.layer().renderInContext(*bitmap);
    return changed.isInfinite();
}

}  // namespace editorbench
