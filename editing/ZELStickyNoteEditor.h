#pragma once
// The editor of a sticky note: a tap or a drag places the note icon and opens the note text
// editor; afterwards a pan moves the icon. The note's "Rect" is the "comment" icon's size at the
// zoom it was placed or moved at, centred on the note. Main thread only.

#include <string>

#include "editing/ZELAnnotationEditor.h"

class ZELStickyNoteEditor : public ZELAnnotationEditor, public ZELNoteTextEditorDelegate {
public:
    using ZELAnnotationEditor::ZELAnnotationEditor;

    void onTap(graphics::Point location) override;
    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    // Asks the document controller for the note text editor at the note's box.
    void doEditText() override;
    void updateAnnotationData() override;

    // --- ZELNoteTextEditorDelegate ---
    std::string getCurrentText() const override;
    void textViewEditingFinish() override;
    // Stores "Contents" (the HTML is not kept) and has the note drawn again.
    void updateTextContentForAnnotation(const std::string& text, const std::string& html) override;
    void textEditingCancelled() override;
    // Commits the note and closes the editor.
    void finishEditing();

    graphics::Point startPoint() const { return startPoint_; }

protected:
    // The text editor of the finished note closes; the blank note is placed afresh.
    void changeAnnot(ZELPDFAnnotationPtr next) override;

private:
    void place(graphics::Point location);

    graphics::Point startPoint_{0, 0};
    graphics::Point originStartPoint_{0, 0};
    bool textEditorOpen_ = false;
};
