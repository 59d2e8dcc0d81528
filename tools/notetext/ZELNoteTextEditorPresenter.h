#pragma once
// Shows the note text editor for the document screen: on the pad layout in a popover pointing
// at the note (a floating panel over the window), on the phone layout full screen from the
// presenting controller. One at a time; a new one replaces the old. Main thread only.

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/ui/PopoverController.h"

namespace ui {
class View;
class ViewController;
}  // namespace ui
class ZELAnnotationEditor;
class ZELNoteTextEditorDelegate;
class ZELTextEditorController;

class ZELNoteTextEditorPresenter {
public:
    ~ZELNoteTextEditorPresenter();

    // `anchor` is the note's box in `editor`; the keyboard opens at once when `showKeyboard`.
    void present(ZELAnnotationEditor& editor, ZELNoteTextEditorDelegate& note, graphics::Rect anchor, bool showKeyboard,
                 ui::ViewController& presenting);
    // Closes and releases the screen; nothing when none is shown.
    void dismiss();

    ZELTextEditorController* controller() const { return controller_.get(); }
    ui::PopoverController* popover() const { return popover_.get(); }

private:
    std::shared_ptr<ZELTextEditorController> controller_;
    std::shared_ptr<ui::PopoverController> popover_;
};
