#pragma once
// The editor of Ink annotations (freehand ink and the free-hand highlighter). While creating,
// every drag adds a stroke and every tap a dot; realistic ink gives each point a width factor
// from the drag's speed. Strokes have their own undo and redo. An existing annotation is moved
// and resized with the eight handles, every point mapped onto the new rectangle.
// The "InkList" and "InkWidthList" arrays are shared with the annotation: the drag fills the
// very arrays the annotation holds. Main thread only.

#include <memory>
#include <vector>

#include "editing/ZELEightControlPointAnnotationEditor.h"
#include "platform/foundation/Array.h"

// Strokes (flat arrays x0 y0 x1 y1 ...) mapped from rectangle `from` onto `to`, as new arrays of
// float numbers. An axis of `from` without extent keeps its scale 1.
foundation::ArrayPtr ZELTransformInkList(const foundation::ArrayPtr& inkList, graphics::Rect from, graphics::Rect to);

// Width factor of a point drawn at `speed` window points per second: K / speed within
// [0.5, 1.5] (0.7 when still), K = 150, or 100 and times 0.8 on the magnified pad; then blended
// 0.2 : 0.8 with `previous` when there is one (negative: none).
float ZELInkWidthFactor(float speed, bool zoomMode, float previous);

class ZELInkAnnotationEditor : public ZELEightControlPointAnnotationEditor {
public:
    ZELInkAnnotationEditor(graphics::Rect frame, ZELPDFAnnotationPtr annotation, ZELEditorPageView* pageView, bool isNew);

    // On: a new empty "InkWidthList" and opacity 1; off: the width list is removed.
    void setRealisticMode(bool realistic) override;
    bool isRealistic() const { return realistic_; }
    // While the magnified writing pad drives the editor: no live reports, no page changes.
    void setZoomMode(bool zoomMode) { zoomMode_ = zoomMode; }
    bool isZoomMode() const { return zoomMode_; }
    bool shouldContinuousAnnotating() const override { return !zoomMode_; }

    void dragging(ui::GestureRecognizerState state, graphics::Point location, graphics::Point translation) override;
    void onTap(graphics::Point location) override;
    // Width factor for the current drag velocity (dragVelocity()).
    float extractSize();
    void updateAnnotationData() override;
    // Editing: every point mapped from the old "Rect" onto `rect` (a resized side at least 20
    // points at fit zoom; a side only moved keeps its length).
    void updateAnnotationRect(graphics::Rect rect) override;
    // A tap's growth to a handle's size: the "Rect" alone grows, the strokes stay as drawn.
    void updateAnnotationCGRectWhenFinish(graphics::Rect rect) override;

    void registerInkListForUndoWithNewObject(bool newObject);
    void registerInkListForRedo();
    // One step back (undo) or forward; nothing when that list is empty.
    void stepNow(bool undo);
    void doUndo() override;
    void doRedo() override;
    bool canUndo() const override { return !undoList_.empty(); }
    bool canRedo() const override { return !redoList_.empty(); }

    // "Rect" = the drawer's bounding box of the strokes, without minimum size or margin.
    void updateBoundingBox();

    // --- ZELAnnotationEditorDelegate ---
    using ZELAnnotationEditor::editorDidFinishEditing;
    // Creating: "Rect" from the strokes (at least 10 wide and high, grown by the line width),
    // then committed; editing: committed.
    void editorDidFinishEditing(ZELAnnotationEditor& editor) override;
    void editorDidCreateAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation) override;
    void editorDidUpdateAnnotation(ZELAnnotationEditor& editor, const ZELPDFAnnotationPtr& annotation, int action) override;

    const foundation::ArrayPtr& strokeList() const { return strokeList_; }
    const foundation::ArrayPtr& widthList() const { return widthList_; }

protected:
    void changeAnnot(ZELPDFAnnotationPtr next) override;

private:
    struct Step {
        std::vector<foundation::ObjectPtr> ink;
        std::vector<foundation::ObjectPtr> widths;
        bool hasWidths = false;
    };
    Step currentStep() const;
    void applyStep(const Step& step);
    // Appends the page point of `viewPoint` (and its width factor when realistic).
    void appendPoint(graphics::Point viewPoint, float width);
    void report();
    void ensureStrokeList();

    foundation::ArrayPtr strokeList_;
    foundation::ArrayPtr widthList_;
    foundation::ArrayPtr currentStroke_;
    foundation::ArrayPtr currentWidths_;
    bool realistic_ = false;
    bool zoomMode_ = false;
    bool strokeAdded_ = false;
    bool drawing_ = false;
    graphics::Point lastViewPoint_{0, 0};
    std::vector<Step> undoList_;
    std::vector<Step> redoList_;
};
