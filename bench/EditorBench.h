#pragma once
// The document controller's part for an editor in a benchmark: its view is the window's root,
// and nothing is committed anywhere.
#include <chrono>
#include <memory>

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

// The window's picture kept from turn to turn, as the desktop host keeps it.
struct WindowPicture {
    std::unique_ptr<graphics::Context> bitmap;
    graphics::Rect area = graphics::Rect::null();
};

// What the desktop host paints after a turn: the window's layers drawn again where they
// changed, then the tree composited only within the changed rectangle. The picture covers
// `area` of the window (window points; the peers draw into a fresh bitmap of that size too):
// a fresh bitmap each turn, or, given `kept`, one kept across turns and cleared within the
// changed rectangle first, as the host does. Answers whether the change could not be placed
// (the whole window painted); adds the time the layers took to draw again (before
// compositing) to `displaySeconds`.
inline bool repaintChanged(ui::View& window, uint64_t& seenWholeDamage, graphics::Rect area,
                           double* displaySeconds = nullptr, WindowPicture* kept = nullptr) {
    const auto began = std::chrono::steady_clock::now();
    window.layoutIfNeeded();
    window.layer().displayTreeIfNeeded();
    if (displaySeconds)
        *displaySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const graphics::Rect changed = ui::Layer::takeDamage(window.layer(), seenWholeDamage);
    if (changed.isNull() || changed.isEmpty() || area.isEmpty()) return false;
    std::unique_ptr<graphics::Context> fresh;
    graphics::Context* bitmap = nullptr;
    if (kept && kept->bitmap && kept->area == area) {
        bitmap = kept->bitmap.get();
    } else {
        fresh = graphics::Context::makeBitmap(area.size, ui::Screen::mainScreen().scale(), true);
        if (!fresh) return false;
        fresh->translateCTM(-area.origin.x, -area.origin.y);
        bitmap = fresh.get();
    }
    bitmap->saveGState();
    bitmap->clipToRect(changed.intersection(window.bounds()));
    if (kept && !fresh) bitmap->clearRect(changed.intersection(window.bounds()));
    window.layer().renderInContext(*bitmap);
    bitmap->restoreGState();
    if (kept && fresh) {
        kept->bitmap = std::move(fresh);
        kept->area = area;
    }
    return changed.isInfinite();
}

// The window's rectangle that the page view's editing layer covers.
template <class PageView>
graphics::Rect editingArea(PageView& view, ui::View& window) {
    const auto layer = view.imageView()->editingLayer();
    if (!layer) return window.bounds();
    return view.imageView()->convertRectToView(layer->frame(), &window);
}

}  // namespace editorbench
